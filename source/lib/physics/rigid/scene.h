// The physics world: a list of bodies, one contact manager with its broad phase,
// gravity, solver iterations and world bounds. Step advances the world by one time
// step; the scene is stepped by its caller or by its own simulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/contact_manager.h"
#include "lib/physics/rigid/island.h"
#include "platform/rtl/threads.h"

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

class TRigidScene;

// Whoever keeps the bodies of a scene somewhere: told of every body the scene frees, just
// before it goes (its colliders already gone), whichever call removed it; under the physics
// lock. It is given to the scene when the scene is made and stays for the scene's life, so
// nobody who reaches the scene later can take its place.
class TRigidBodyOwner {
 public:
  virtual ~TRigidBodyOwner() = default;
  virtual void BodyFreed(TRigidBody* ABody) = 0;
};

// Steps its scene every Interval milliseconds while the scene is active, then updates it
// (AutoUpdate). Pausing is cooperative: it happens between two steps, never inside one.
class TRigidSimulationThread : public TThread {
 public:
  explicit TRigidSimulationThread(TRigidScene* AScene) : FScene(AScene) {}
  ~TRigidSimulationThread() override { TerminateAndWait(); }
  bool AutoUpdate() const { return FAutoUpdate.load(); }
  void SetAutoUpdate(bool AValue) { FAutoUpdate.store(AValue); }
  int32_t Interval() const { return FInterval.load(); }
  void SetInterval(int32_t AValue) { FInterval.store(AValue); }

 protected:
  void Execute() override;

 private:
  TRigidScene* FScene;
  std::atomic<bool> FAutoUpdate{true};
  std::atomic<int32_t> FInterval{33};
};

using TIterateRigidBodyProc = std::function<void(TRigidBody* ABody, void* AUserData, void*& AData)>;

// A platform object: the sender of its step and update events.
class TRigidScene : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A measured step never exceeds this, so that a stall does not integrate its whole length.
  static constexpr float MaxDeltaTime = 0.1f;

  TRigidScene(float ADeltaTime, const TRigidVec3& AGravity, bool AUseThread, int32_t AIterations,
              TRigidBodyOwner* AOwner = nullptr);
  ~TRigidScene();
  TRigidScene(const TRigidScene&) = delete;
  TRigidScene& operator=(const TRigidScene&) = delete;

  // Bodies. The scene owns them.
  TRigidBody* CreateBody(const TRigidBodyDef& ADef);
  // Also removes every joint another body holds to this one, and ends the touches of its
  // colliders (EndContact for every pair with points). While the scene walks its bodies
  // (a step, an update, an enumeration: the handlers those run, OnSleep, OnWakeup, OnUpdate,
  // the contact listener, may remove bodies), the body stays until the walk's end, and
  // from then on in that step reports no contact. A walk that ends with an exception
  // still does the removals asked for before it; a contact listener that raises at a
  // touch's end does not stop a removal: its exception leaves once the removal is done.
  void RemoveBody(TRigidBody* ABody);
  // The bodies the scene holds now: those a handler makes after the call (in the same
  // walk, or while the removal ends the touches and wakes the bodies) stay; a joint such a
  // body holds to a body that goes is dropped.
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
  // With a thread: whether it is running (not paused); without one: whether Step works.
  bool Active() const;
  // Activation restarts the time measurement, so the first step after a pause does not
  // integrate the pause. Deactivation pauses the thread after its current step.
  void SetActive(bool AValue);
  TRigidSimulationThread* Thread() const { return FThread.get(); }
  // Replaces the thread (nullptr: step synchronously); the scene is deactivated first and
  // the old thread is stopped and joined outside the physics lock.
  void SetThread(std::unique_ptr<TRigidSimulationThread> AThread);
  // As SetThread, but the old thread is only asked to end and handed back: its owner
  // joins it (frees it) once it holds no lock that the thread's step may wait for.
  std::unique_ptr<TRigidSimulationThread> ExchangeThread(std::unique_ptr<TRigidSimulationThread> AThread);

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
  friend class TRigidSimulationThread;
  friend class TRigidBody;
  friend class TRigidContactManager;

  // A removal asked for during a walk, done at its end in the order asked.
  struct TPendingRemoval {
    enum TKind : uint8_t { pkBody, pkCollider, pkAllColliders, pkAllBodies } Kind;
    TRigidBody* Body;
    const TRigidCollider* Collider;
    uint32_t AllBodiesCall = 0;  // pkAllBodies: the bodies that call marked
  };

  // Runs AWork under the physics lock as one walk over the bodies: removals asked for
  // meanwhile wait for its end, and are done there even when AWork raises.
  template <class F>
  void Walk(F&& AWork);
  // Queues a removal; outside a walk it is done at once (as a walk of its own).
  void AskRemoval(const TPendingRemoval& ARemoval);
  // Does every queued removal once, those its handlers queue included, and raises the
  // first exception any of them raised.
  void FlushRemovals();
  void UnlinkBody(TRigidBody* ABody);
  void DeleteBody(TRigidBody* ABody);
  // Unlinks and frees a body whose colliders are gone; what the owner raises is kept
  // in AError.
  void FreeBody(TRigidBody* ABody, TRigidFirstError& AError);
  void DeleteBodiesLeavingWithAll(uint32_t ACall);
  void RemoveColliderOf(TRigidBody* ABody, const TRigidCollider* ACollider);
  void RemoveAllCollidersOf(TRigidBody* ABody);
  // ABody holds joints: its removal and every other body's look at its joints.
  void NoteJointBody(TRigidBody* ABody);

  std::recursive_mutex FLock;
  TRigidBodyOwner* const FOwner;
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
  std::atomic<bool> FSyncActive{false};
  TRigidIsland FIsland;
  std::vector<TRigidBody*> FStack;
  std::unique_ptr<TRigidSimulationThread> FThread;
  int32_t FWalkDepth = 0;
  uint32_t FAllBodiesCalls = 0;
  std::vector<TPendingRemoval> FPendingRemovals;
  // The bodies that hold joints (each knows its slot): a removed body's joints are looked
  // for there, not in every body.
  std::vector<TRigidBody*> FJointBodies;
};

template <class F>
void TRigidScene::Walk(F&& AWork) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  ++FWalkDepth;
  try {
    AWork();
  } catch (...) {
    // The removals asked for before the exception are owed all the same (their callers
    // were told they happen): done now, once. The walk's own exception is the one that
    // leaves.
    if (FWalkDepth == 1) TRigidFirstError().Run([&] { FlushRemovals(); });
    --FWalkDepth;
    throw;
  }
  // Still inside the walk: what the removals' own handlers remove queues behind them.
  TRigidFirstError Error;
  if (FWalkDepth == 1) Error.Run([&] { FlushRemovals(); });
  --FWalkDepth;
  Error.Raise();
}

}  // namespace vantrel
