// The physics world: a list of bodies, one contact manager with its broad phase,
// gravity, solver iterations and world bounds. Step advances the world by one time
// step; the scene is stepped by its caller or by its own simulation thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/contact_manager.h"
#include "lib/physics/rigid/island.h"

namespace vantrel {

// Receives contact begin and end on the stepping thread, with the contact manager's
// lock held: a handler that needs the main thread queues its work.
class TRigidContactListener {
 public:
  virtual ~TRigidContactListener() = default;
  virtual void BeginContact(TRigidContactConstraint* AContact);
  virtual void EndContact(TRigidContactConstraint* AContact);
};

// Receives the colliders a scene query meets; the result says whether the query goes on.
class TRigidQueryCallback {
 public:
  virtual ~TRigidQueryCallback() = default;
  virtual bool ReportShape(TRigidCollider* ABox);
};

using TIterateRigidBodyProc = std::function<void(TRigidBody* ABody, void* AUserData, void*& AData)>;

class TRigidScene {
 public:
  // A measured step never exceeds this, so that a stall does not integrate its whole length.
  static constexpr float MaxDeltaTime = 0.1f;

  TRigidScene(float ADeltaTime, const TRigidVec3& AGravity, bool AUseThread, int32_t AIterations);
  ~TRigidScene();
  TRigidScene(const TRigidScene&) = delete;
  TRigidScene& operator=(const TRigidScene&) = delete;

  // Bodies. The scene owns them.
  TRigidBody* CreateBody(const TRigidBodyDef& ADef);
  // Also removes every joint another body holds to this one.
  void RemoveBody(TRigidBody* ABody);
  void RemoveAllBodies();
  void Shutdown() { RemoveAllBodies(); }
  TRigidBody* FirstBody() const { return FBodyList; }
  int32_t BodyCount() const { return FBodyCount; }
  void EnumerateBodies(void* AData, const TIterateRigidBodyProc& AProc);

  // Settings.
  bool AllowSleep() const { return FAllowSleep; }
  void SetAllowSleep(bool AValue);
  bool EnableFriction() const { return FEnableFriction; }
  void SetEnableFriction(bool AValue);
  const TRigidVec3& Gravity() const { return FGravity; }
  void SetGravity(const TRigidVec3& AValue);
  // Bounds as a box: X from Left to Right, Y from Top to Bottom, Z from Near to Far.
  const TRigidAABB& Bounds() const { return FBounds; }
  void SetBounds(const TRigidAABB& AValue);
  int32_t Iterations() const { return FIterations; }
  void SetIterations(int32_t AValue);
  void SetNewCollider(bool AValue);
  void SetContactListener(TRigidContactListener* AListener);
  TRigidContactManager& GetContactManager() { return *FContactManager; }
  bool IsThreaded() const;
  // Measures the time since the last measurement (0 the first time) and restarts it.
  float DeltaTime();
  float LastDeltaTime() const { return FDeltaTime; }
  void SetDeltaTime(float AValue);
  // A fixed time step for every Step instead of the measured one; 0 measures again.
  void SetFixedDeltaTime(float AValue);
  float FixedDeltaTime() const { return FFixedDeltaTime; }
  bool Active() const;
  void SetActive(bool AValue);

  // Simulation.
  void Step();
  void Update();

  // Queries; the caller serialises them with the simulation (the physics lock).
  void QueryAABB(TRigidQueryCallback& ACallback, const TRigidAABB& AABB);
  void QueryPoint(TRigidQueryCallback& ACallback, const TRigidVec3& APoint);
  void RayCast(TRigidQueryCallback& ACallback, TRigidRaycastData& ARayCast);
  bool PointInBounds(const TRigidVec3& APoint) const;

  void Render(PRigidRender ARender);

  // The physics lock: re-entrant; every change of the scene from outside holds it.
  std::recursive_mutex& Lock() { return FLock; }

  TRigidNotifyEvent OnBeginStep, OnEndStep, OnBeginUpdate, OnEndUpdate;

 private:
  void UnlinkBody(TRigidBody* ABody);

  std::recursive_mutex FLock;
  std::unique_ptr<TRigidContactManager> FContactManager;
  int32_t FBodyCount = 0;
  TRigidBody* FBodyList = nullptr;
  TRigidVec3 FGravity;
  int64_t FLastTick = 0;
  float FDeltaTime = 0.0f;
  float FFixedDeltaTime = 0.0f;
  int32_t FIterations = 10;
  bool FNewCollider = false;
  bool FAllowSleep = true;
  bool FEnableFriction = true;
  TRigidAABB FBounds{{-100, -100, -100}, {100, 100, 100}};
  bool FSyncActive = false;
  TRigidIsland FIsland;
  std::vector<TRigidBody*> FStack;
};

}  // namespace vantrel
