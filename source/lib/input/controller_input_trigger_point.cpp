#include "lib/input/controller_input_trigger_point.h"

#include <algorithm>
#include <limits>

#include "lib/utils/math.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/log.h"

namespace vantrel {

const TEnumTypeInfo* GetTypeInfo(const TVantrelTriggerPointKind*) {
  static const TEnumTypeInfo LInfo("TVantrelTriggerPointKind", {"StaticTriggerPoint", "DynamicTriggerPoint"},
                                   sizeof(TVantrelTriggerPointKind));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TVantrelTriggerPoint::ClassInfo() {
  using T = TVantrelTriggerPoint;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelTriggerPoint", "Vantrel.Controller.Input.TriggerPoint", TCollectionItem::ClassInfo())
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Default("")
          .Property("Enabled", &T::Enabled, &T::SetEnabled)
          .Default(true)
          .Property("Kind", &T::Kind, &T::SetKind)
          .Default(TVantrelTriggerPointKind::StaticTriggerPoint)
          .Property("LookInDirection", &T::LookInDirection, &T::SetLookInDirection)
          .Default(true)
          .Property("Control", &T::Control, &T::SetControl)
          .Property("Position", &T::Position, &T::SetPosition)
          .Property("Tolerance", &T::Tolerance, &T::SetTolerance)
          .Default(5.0f)
          .Property("Distance", &T::Distance, &T::SetDistance)
          .Default(1.0f)
          .Property("Tag", &T::Tag, &T::SetTag)
          .Default(int32_t(0))
          .Event("OnTriggered", &T::OnTriggered)
          .Event("OnUnTriggered", &T::OnUnTriggered)
          .Build();
  return LInfo;
}

void TVantrelTriggerPoint::Construct(TCollection* ACollection) {
  FPosition.reset(New<TPosition3D>());
  TCollectionItem::Construct(ACollection);
}

void TVantrelTriggerPoint::AfterConstruction() {
  TCollectionItem::AfterConstruction();
  FEnabled = true;
  FKind = TVantrelTriggerPointKind::StaticTriggerPoint;
  FLookInDirection = true;
  FTolerance = 5.0f;
  FDistance = 1.0f;
}

void TVantrelTriggerPoint::BeforeDestruction() {
  // However the point goes, the manager no longer remembers it.
  if (TVantrelTriggerPointManager* LManager = Manager())
    if (LManager->FLastTriggerPoint == this) LManager->FLastTriggerPoint = nullptr;
  TCollectionItem::BeforeDestruction();
}

TVantrelTriggerPoint::~TVantrelTriggerPoint() = default;

void TVantrelTriggerPoint::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelTriggerPoint*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  FEnabled = LSource->FEnabled;
  FKind = LSource->FKind;
  FLookInDirection = LSource->FLookInDirection;
  SetControl(LSource->FControl);
  FPosition->Assign(LSource->FPosition.get());
  FTolerance = LSource->FTolerance;
  FDistance = LSource->FDistance;
  Data = LSource->Data;
  FTag = LSource->FTag;
  OnTriggered = LSource->OnTriggered;
  OnUnTriggered = LSource->OnUnTriggered;
}

void TVantrelTriggerPoint::SetDisplayName(const std::string& AValue) {
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
}

TVantrelTriggerPointManager* TVantrelTriggerPoint::Manager() const {
  return Collection() ? dynamic_cast<TVantrelTriggerPointManager*>(Collection()->GetOwner()) : nullptr;
}

void TVantrelTriggerPoint::SetControl(TControl3D* AValue) {
  FControl = AValue;
  if (AValue)
    if (TVantrelTriggerPointManager* LManager = Manager()) LManager->FreeNotification(AValue);
}

void TVantrelTriggerPoint::SetPosition(TPosition3D* AValue) { FPosition->Assign(AValue); }

void TVantrelTriggerPoint::SetTolerance(float AValue) { FTolerance = ClampSingle(AValue, 0, 100); }

void TVantrelTriggerPoint::SetDistance(float AValue) { FDistance = ClampSingle(AValue, 0, 1000); }

TPoint3D TVantrelTriggerPoint::ScenePosition() const {
  return FControl ? FControl->AbsolutePosition() + FPosition->Point() : FPosition->Point();
}

bool TVantrelTriggerPoint::IsLookingTowards(const TPoint3D& AViewPos, const TPoint3D& AViewDir, float& ADistance) {
  ADistance = 0;
  if (!FEnabled) return false;
  const TPoint3D LPoint = ScenePosition();
  if (FKind != TVantrelTriggerPointKind::StaticTriggerPoint && FKind != TVantrelTriggerPointKind::DynamicTriggerPoint)
    throw Exception("undefined trigger point kind: static or dynamic are only supported");
  const float LDistance = AViewPos.Distance(LPoint);
  if (FLookInDirection) {
    // The view ray passes within Tolerance of the point, at the point's range.
    if (!(FDistance > LDistance) || (AViewPos + AViewDir * LDistance).Distance(LPoint) > FTolerance) return false;
  } else {
    const float LTolerance = ClampSingle(FTolerance, 0, 1);
    if (LTolerance >= 1 && FDistance > 0 && !FWarnedAlwaysInReach) {
      FWarnedAlwaysInReach = true;
      Log.d("<WARNING> trigger point \"%s\" is in reach at any distance: a tolerance of %g without view direction",
            FName, double(FTolerance));
    }
    if (!(FDistance > LDistance * (1 - LTolerance))) return false;
  }
  ADistance = LDistance;
  return true;
}

void TVantrelTriggerPoint::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation == opRemove && AComponent == FControl) FControl = nullptr;
}

TClass TVantrelTriggerPointCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTriggerPointCollection>("TVantrelTriggerPointCollection",
                                                                           "Vantrel.Controller.Input.TriggerPoint",
                                                                           TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// ---------------------------------------------------------------------------

TClass TVantrelTriggerPointManager::ClassInfo() {
  using T = TVantrelTriggerPointManager;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelTriggerPointManager", "Vantrel.Controller.Input.TriggerPoint", TComponent::ClassInfo())
          .Property("Enabled", &T::Enabled, &T::SetEnabled)
          .Default(true)
          .Property("Items", &T::Items, &T::SetItems)
          .Property("RelatedControl", &T::RelatedControl, &T::SetRelatedControl)
          .Build();
  return LInfo;
}

void TVantrelTriggerPointManager::AfterConstruction() {
  TComponent::AfterConstruction();
  FEnabled = true;
  FItems.reset(New<TVantrelTriggerPointCollection>(this, TVantrelTriggerPoint::ClassInfo()));
}

TVantrelTriggerPointManager::~TVantrelTriggerPointManager() {
  FLastTriggerPoint = nullptr;
  FItems.reset();
}

void TVantrelTriggerPointManager::SetItems(TVantrelTriggerPointCollection* AValue) { FItems->Assign(AValue); }

void TVantrelTriggerPointManager::SetRelatedControl(TControl3D* AValue) {
  FRelatedControl = AValue;
  if (AValue) FreeNotification(AValue);
}

TVantrelTriggerPoint* TVantrelTriggerPointManager::AddTriggerPoint(const std::string& AName, const TPoint3D& APos,
                                                                   float ATolerance, float ADistance) {
  TVantrelTriggerPoint* LPoint = FItems->Add();
  LPoint->SetKind(TVantrelTriggerPointKind::StaticTriggerPoint);
  LPoint->SetControl(nullptr);
  LPoint->SetDisplayName(AName);
  LPoint->Position()->SetPoint(APos);
  LPoint->SetTolerance(ATolerance);
  LPoint->SetDistance(ADistance);
  return LPoint;
}

TVantrelTriggerPoint* TVantrelTriggerPointManager::AddTriggerPoint(const std::string& AName, TControl3D* ACtrl,
                                                                   const TPoint3D& AOfs, float ATolerance,
                                                                   float ADistance) {
  TVantrelTriggerPoint* LPoint = FItems->Add();
  LPoint->SetKind(TVantrelTriggerPointKind::DynamicTriggerPoint);
  LPoint->SetControl(ACtrl);
  LPoint->SetDisplayName(AName);
  LPoint->Position()->SetPoint(AOfs);
  LPoint->SetTolerance(ATolerance);
  LPoint->SetDistance(ADistance);
  return LPoint;
}

void TVantrelTriggerPointManager::RemoveTriggerPoint(const std::string& AName) {
  for (int I = 0; I < FItems->Count(); ++I) {
    if (FItems->Items(I)->DisplayName() != AName) continue;
    FItems->Delete(I);  // forgets it as the last found point, too
    return;
  }
}

void TVantrelTriggerPointManager::ClearTriggerPoints() {
  FItems->Clear();
  FLastTriggerPoint = nullptr;
}

bool TVantrelTriggerPointManager::ClosestTriggerPoint(const TPoint3D& AViewPos, const TPoint3D& AViewDir,
                                                      TVantrelTriggerPoint*& APoint, float& ADistance) {
  APoint = nullptr;
  ADistance = 0;
  if (!FEnabled || FItems->Count() == 0) return false;
  TVantrelTriggerPoint* LFound = nullptr;
  float LNearest = std::numeric_limits<float>::max();
  for (int I = 0; I < FItems->Count(); ++I) {
    TVantrelTriggerPoint* LPoint = FItems->Items(I);
    float LDistance = 0;
    if (LPoint->IsLookingTowards(AViewPos, AViewDir, LDistance) && LDistance < LNearest) {
      LFound = LPoint;
      LNearest = LDistance;
    }
  }
  // The handlers may remove points (the found one too) or free the manager: a point
  // that went is no longer found, and nothing here is touched once the manager went.
  const TAlive LSelf(FLifeToken);
  const TAlive LFoundAlive(LFound ? LFound->LifeToken() : FLifeToken);
  TVantrelTriggerPoint* LLast = FLastTriggerPoint;
  if (LLast && LLast != LFound && LLast->OnUnTriggered) {
    const TVantrelOnTriggeredPointEvent LEvent = LLast->OnUnTriggered;
    LEvent(this, AViewPos, AViewDir, LLast, AViewPos.Distance(LLast->ScenePosition()));
    if (!LSelf) return false;
  }
  if (!LFound || !LFoundAlive) {
    FLastTriggerPoint = nullptr;
    return false;
  }
  FLastTriggerPoint = LFound;
  APoint = LFound;  // set before the event, which may read them
  ADistance = LNearest;
  if (const TVantrelOnTriggeredPointEvent LEvent = LFound->OnTriggered) {
    LEvent(this, AViewPos, AViewDir, LFound, LNearest);
    if (!LFoundAlive) {  // a point that removed itself is not handed on
      APoint = nullptr;
      ADistance = 0;
      return false;
    }
  }
  return true;
}

void TVantrelTriggerPointManager::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  if (AComponent == FRelatedControl) FRelatedControl = nullptr;
  if (FItems)
    for (int I = 0; I < FItems->Count(); ++I) FItems->Items(I)->Notification(AComponent, AOperation);
}

void InitializeTriggerPoints() {
  RegisterClasses({TVantrelTriggerPointCollection::ClassInfo(), TVantrelTriggerPoint::ClassInfo(),
                   TVantrelTriggerPointManager::ClassInfo()});
}

void FinalizeTriggerPoints() {
  UnRegisterClass(TVantrelTriggerPointManager::ClassInfo());
  UnRegisterClass(TVantrelTriggerPoint::ClassInfo());
  UnRegisterClass(TVantrelTriggerPointCollection::ClassInfo());
}

}  // namespace vantrel
