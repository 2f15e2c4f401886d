// Trigger points: spots in the scene that react when a viewer (a character or a camera)
// comes close to them or looks at them. A point is fixed in the scene or follows a 3D
// control at an offset. The manager finds the nearest point in reach of a view position
// and direction, raises that point's OnTriggered, and OnUnTriggered on the point found
// the time before once the viewer has left it. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/fmx/classes.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/value.h"
#include "lib/utils/life_token.h"

namespace vantrel {

class TControl3D;
class TPosition3D;
class TVantrelTriggerPoint;
class TVantrelTriggerPointManager;

enum class TVantrelTriggerPointKind : uint8_t { StaticTriggerPoint, DynamicTriggerPoint };
const TEnumTypeInfo* GetTypeInfo(const TVantrelTriggerPointKind*);

using TVantrelOnTriggeredPointEvent =
    std::function<void(TVantrelTriggerPointManager* ASender, const TPoint3D& APos, const TPoint3D& AViewDir,
                       TVantrelTriggerPoint* APoint, float ADistance)>;

class TVantrelTriggerPoint : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  ~TVantrelTriggerPoint() override;
  // Copies every setting (Tolerance and Distance as stored), Data, Tag and the handlers.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  TVantrelTriggerPointKind Kind() const { return FKind; }
  void SetKind(TVantrelTriggerPointKind AValue) { FKind = AValue; }
  // Reach by view ray (true) or by distance alone (false).
  bool LookInDirection() const { return FLookInDirection; }
  void SetLookInDirection(bool AValue) { FLookInDirection = AValue; }
  // The control a dynamic point follows (not owned; cleared when it goes away).
  TControl3D* Control() const { return FControl; }
  void SetControl(TControl3D* AValue);
  // The position in the scene, or the offset from the control's absolute position.
  virtual TPosition3D* GetPosition() const { return FPosition.get(); }
  virtual void SetPosition(TPosition3D* AValue);
  TPosition3D* Position() const { return GetPosition(); }
  float Tolerance() const { return FTolerance; }
  // Clamped to 0..100.
  virtual void SetTolerance(float AValue);
  float Distance() const { return FDistance; }
  // Clamped to 0..1000.
  virtual void SetDistance(float AValue);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t AValue) { FTag = AValue; }
  // Free for the owner.
  TValue Data;
  TVantrelOnTriggeredPointEvent OnTriggered;
  TVantrelOnTriggeredPointEvent OnUnTriggered;

  // Where the point is in the scene now.
  TPoint3D ScenePosition() const;
  // Whether the viewer reaches the point, and at which distance (0 when not).
  virtual bool IsLookingTowards(const TPoint3D& AViewPos, const TPoint3D& AViewDir, float& ADistance);
  // The manager's removal notice: forgets the control when it goes away.
  void Notification(TComponent* AComponent, TOperation AOperation);
  TVantrelTriggerPointManager* Manager() const;
  const TLifeToken& LifeToken() const { return FLifeToken; }

 private:
  TLifeToken FLifeToken;
  std::string FName;
  bool FEnabled = true;
  TVantrelTriggerPointKind FKind = TVantrelTriggerPointKind::StaticTriggerPoint;
  bool FLookInDirection = true;
  TControl3D* FControl = nullptr;
  TObjectPtr<TPosition3D> FPosition;
  float FTolerance = 5.0f;
  float FDistance = 1.0f;
  int32_t FTag = 0;
  bool FWarnedAlwaysInReach = false;
};

class TVantrelTriggerPointCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelTriggerPoint* Items(int AIndex) const {
    return static_cast<TVantrelTriggerPoint*>(TCollection::Items(AIndex));
  }
  TVantrelTriggerPoint* Add() { return static_cast<TVantrelTriggerPoint*>(TCollection::Add()); }
};

class TVantrelTriggerPointManager : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  ~TVantrelTriggerPointManager() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  TVantrelTriggerPointCollection* Items() const { return FItems.get(); }
  virtual void SetItems(TVantrelTriggerPointCollection* AValue);
  // A control the owner associates with the points; only cleared when it goes away.
  TControl3D* RelatedControl() const { return FRelatedControl; }
  void SetRelatedControl(TControl3D* AValue);
  // The point found by the previous call, or null.
  TVantrelTriggerPoint* LastTriggerPoint() const { return FLastTriggerPoint; }

  virtual TVantrelTriggerPoint* AddTriggerPoint(const std::string& AName, const TPoint3D& APos, float ATolerance,
                                                float ADistance);
  virtual TVantrelTriggerPoint* AddTriggerPoint(const std::string& AName, TControl3D* ACtrl, const TPoint3D& AOfs,
                                                float ATolerance, float ADistance);
  // Deletes the first point of exactly that name.
  virtual void RemoveTriggerPoint(const std::string& AName);
  virtual void ClearTriggerPoints();
  // The nearest point in reach (the first of equally near ones), raising the events.
  virtual bool ClosestTriggerPoint(const TPoint3D& AViewPos, const TPoint3D& AViewDir, TVantrelTriggerPoint*& APoint,
                                   float& ADistance);

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TVantrelTriggerPoint;
  TLifeToken FLifeToken;
  bool FEnabled = true;
  TObjectPtr<TVantrelTriggerPointCollection> FItems;
  TControl3D* FRelatedControl = nullptr;
  TVantrelTriggerPoint* FLastTriggerPoint = nullptr;
};

void InitializeTriggerPoints();
void FinalizeTriggerPoints();

}  // namespace vantrel
