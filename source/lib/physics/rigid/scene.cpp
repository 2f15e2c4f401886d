// The physics world and its simulation step.
#include "lib/physics/rigid/scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/rtl/class_registry.h"

namespace vantrel {

using Guard = std::lock_guard<std::recursive_mutex>;

void TRigidContactListener::BeginContact(TRigidContactConstraint*) {}
void TRigidContactListener::EndContact(TRigidContactConstraint*) {}

bool TRigidQueryCallback::ReportShape(TRigidCollider*) { return false; }

namespace {

int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class TSceneQueryWrapperKind { sqwtAABB, sqwtPoint, sqwtRayCast };

// Turns the tree's leaves into the colliders a scene query reports.
class TSceneQueryWrapper : public TRigidQueryCallbackObject {
 public:
  TSceneQueryWrapper(TSceneQueryWrapperKind AKind, TRigidQueryCallback& ACallback, TRigidBroadPhase& ABroadPhase)
      : FKind(AKind), FCallback(ACallback), FBroadPhase(ABroadPhase) {}
  TRigidAABB FAABB;
  TRigidVec3 FPoint;
  TRigidRaycastData* FRayCast = nullptr;

  bool TreeCallBack(int32_t AIndex) override {
    auto* C = static_cast<TRigidCollider*>(FBroadPhase.GetTree().GetUserData(AIndex));
    if (!C) return true;
    // Queries run under the physics lock (the caller's), with the tree's lock held: the
    // body's own lock ranks above the tree's and is not taken here.
    const TRigidTransform& Tx = C->Body()->GetTransformRef();
    switch (FKind) {
      case TSceneQueryWrapperKind::sqwtAABB: {
        TRigidAABB Box;
        C->ComputeAABB(Tx, Box);
        return RigidAABBOverlap(Box, FAABB) ? FCallback.ReportShape(C) : true;
      }
      case TSceneQueryWrapperKind::sqwtPoint:
        return C->TestPoint(Tx, FPoint) ? FCallback.ReportShape(C) : true;
      case TSceneQueryWrapperKind::sqwtRayCast:
        return C->Raycast(Tx, FRayCast) ? FCallback.ReportShape(C) : true;
    }
    return false;
  }

 private:
  TSceneQueryWrapperKind FKind;
  TRigidQueryCallback& FCallback;
  TRigidBroadPhase& FBroadPhase;
};

bool SceneInBounds(const void* AScene, const TRigidVec3& P) {
  return static_cast<const TRigidScene*>(AScene)->PointInBounds(P);
}

}  // namespace

TClass TRigidScene::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TRigidScene>("TRigidScene", "Vantrel.Physics.Rigid.Scene", TObject::ClassInfo()).Build();
  return LInfo;
}

TRigidScene::TRigidScene(float ADeltaTime, const TRigidVec3& AGravity, bool AUseThread, int32_t AIterations,
                         TRigidBodyOwner* AOwner)
    : FOwner(AOwner),
      FContactManager(std::make_unique<TRigidContactManager>()),
      FGravity(AGravity),
      FDeltaTime(ADeltaTime),
      FIterations(AIterations) {
  if (AUseThread) FThread = std::make_unique<TRigidSimulationThread>(this);
}

TRigidScene::~TRigidScene() {
  // The thread goes first, joined outside any lock.
  FThread.reset();
  // A scene that goes reports nothing: its listener's owner may be going with it.
  FContactManager->SetContactListener(nullptr);
  // The wake handlers the removal runs may make bodies, and may raise: the scene empties
  // until no body is left, whatever they do.
  while (FBodyList) TRigidFirstError().Run([&] { RemoveAllBodies(); });
  FContactManager.reset();
}

TRigidBody* TRigidScene::CreateBody(const TRigidBodyDef& ADef) {
  Guard G(FLock);
  auto* B = new TRigidBody(ADef, this);
  B->SetPrevBody(nullptr);
  B->SetNextBody(FBodyList);
  if (FBodyList) FBodyList->SetPrevBody(B);
  FBodyList = B;
  ++FBodyCount;
  return B;
}

void TRigidScene::UnlinkBody(TRigidBody* ABody) {
  if (ABody->GetPrevBody()) ABody->GetPrevBody()->SetNextBody(ABody->GetNextBody());
  if (ABody->GetNextBody()) ABody->GetNextBody()->SetPrevBody(ABody->GetPrevBody());
  if (FBodyList == ABody) FBodyList = ABody->GetNextBody();
  --FBodyCount;
}

void TRigidScene::RemoveBody(TRigidBody* ABody) {
  if (!ABody) return;
  Guard G(FLock);
  RigidAssert(FBodyCount > 0, "TRigidScene.RemoveBody: no body in the scene");
  RigidAssert(ABody->Scene() == this, "TRigidScene.RemoveBody: body of another scene");
  if (ABody->FLeaving) return;  // already on its way out
  ABody->FLeaving = true;
  AskRemoval({TPendingRemoval::pkBody, ABody, nullptr});
}

void TRigidScene::AskRemoval(const TPendingRemoval& ARemoval) {
  FPendingRemovals.push_back(ARemoval);
  if (FWalkDepth == 0) Walk([] {});
}

void TRigidScene::DeleteBody(TRigidBody* ABody) {
  TRigidFirstError Error;
  Error.Run([&] { ABody->RemoveAllCollidersNow(); });
  // Joints other bodies hold to this one would point at a freed body.
  for (TRigidBody* B : FJointBodies)
    if (B != ABody) B->RemoveJointsWith(ABody);
  if (const int32_t I = ABody->FJointBodyIndex; I >= 0) {
    TRigidBody* Last = FJointBodies.back();
    FJointBodies[static_cast<size_t>(I)] = Last;
    Last->FJointBodyIndex = I;
    FJointBodies.pop_back();
    ABody->FJointBodyIndex = -1;
  }
  FreeBody(ABody, Error);
  Error.Raise();
}

void TRigidScene::FreeBody(TRigidBody* ABody, TRigidFirstError& AError) {
  UnlinkBody(ABody);
  // The last word on the body: whoever keeps it somewhere forgets it now, however the
  // removal came.
  if (FOwner) AError.Run([&] { FOwner->BodyFreed(ABody); });
  delete ABody;
}

void TRigidScene::RemoveAllBodies() {
  Guard G(FLock);
  // Marked now, so that a body created later in the walk (or by a handler the removal
  // runs) is not taken; one already leaving goes by its own request.
  if (++FAllBodiesCalls == 0) ++FAllBodiesCalls;  // 0 marks no call
  const uint32_t Call = FAllBodiesCalls;
  for (TRigidBody* B = FBodyList; B; B = B->GetNextBody())
    if (!B->FLeaving) {
      B->FLeaving = true;
      B->FLeavesWithAll = Call;
    }
  AskRemoval({TPendingRemoval::pkAllBodies, nullptr, nullptr, Call});
}

void TRigidScene::DeleteBodiesLeavingWithAll(uint32_t ACall) {
  const auto Goes = [ACall](const TRigidBody* B) { return B && B->FLeavesWithAll == ACall; };
  std::vector<TRigidBody*> Going;
  for (TRigidBody* B = FBodyList; B; B = B->GetNextBody())
    if (Goes(B)) Going.push_back(B);
  // Their colliders first: ending the touches and waking the bodies runs handlers, which
  // may make bodies and joints (to these among others).
  TRigidFirstError Error;
  for (TRigidBody* B : Going) Error.Run([&] { B->RemoveAllCollidersNow(); });
  // Then the joints that staying bodies hold to them; their own joints go with them.
  size_t Kept = 0;
  for (TRigidBody* B : FJointBodies) {
    if (Goes(B)) {
      B->FJointBodyIndex = -1;
      continue;
    }
    {
      std::lock_guard<std::recursive_mutex> BodyGuard(B->FLock);
      std::erase_if(B->FJoints, [&](const std::unique_ptr<TRigidJoint>& J) { return Goes(J->BodyA) || Goes(J->BodyB); });
    }
    B->FJointBodyIndex = static_cast<int32_t>(Kept);
    FJointBodies[Kept++] = B;
  }
  FJointBodies.resize(Kept);
  for (TRigidBody* B : Going) FreeBody(B, Error);
  Error.Raise();
}

void TRigidScene::RemoveColliderOf(TRigidBody* ABody, const TRigidCollider* ACollider) {
  Guard G(FLock);
  RigidAssert(ABody->ContainsCollider(ACollider), "TRigidBody.RemoveCollider: collider not found");
  if (ABody->FLeaving) return;  // it goes with its body
  AskRemoval({TPendingRemoval::pkCollider, ABody, ACollider});
}

void TRigidScene::RemoveAllCollidersOf(TRigidBody* ABody) {
  Guard G(FLock);
  if (ABody->FLeaving) return;
  AskRemoval({TPendingRemoval::pkAllColliders, ABody, nullptr});
}

// In the order asked. A collider's removal was asked for before any removal of its body
// (a leaving body takes no more requests), so its body is still there. Each request
// leaves the queue before it runs, and every one runs whatever the others raise: none
// is done twice, none is left behind.
void TRigidScene::FlushRemovals() {
  TRigidFirstError Error;
  std::vector<TPendingRemoval> Batch;
  while (!FPendingRemovals.empty()) {
    Batch.clear();
    Batch.swap(FPendingRemovals);  // what these removals' handlers ask for, in the next batch
    for (const TPendingRemoval& R : Batch)
      Error.Run([&] {
        switch (R.Kind) {
          case TPendingRemoval::pkBody:
            DeleteBody(R.Body);
            break;
          case TPendingRemoval::pkCollider:
            if (!R.Body->FLeaving && R.Body->ContainsCollider(R.Collider)) R.Body->RemoveColliderNow(R.Collider);
            break;
          case TPendingRemoval::pkAllColliders:
            if (!R.Body->FLeaving) R.Body->RemoveAllCollidersNow();
            break;
          case TPendingRemoval::pkAllBodies:
            DeleteBodiesLeavingWithAll(R.AllBodiesCall);
            break;
        }
      });
  }
  Error.Raise();
}

void TRigidScene::NoteJointBody(TRigidBody* ABody) {
  Guard G(FLock);
  if (ABody->FJointBodyIndex >= 0) return;
  ABody->FJointBodyIndex = static_cast<int32_t>(FJointBodies.size());
  FJointBodies.push_back(ABody);
}

void TRigidScene::EnumerateBodies(void* AData, const TIterateRigidBodyProc& AProc) {
  Walk([&] {
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) AProc(B, B->UserData(), AData);
  });
}

void TRigidScene::SetAllowSleep(bool AValue) {
  Walk([&] {
    FAllowSleep = AValue;
    if (!AValue)
      for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) B->SetToAwake();
  });
}

void TRigidScene::SetEnableFriction(bool AValue) {
  Guard G(FLock);
  FEnableFriction = AValue;
}

void TRigidScene::SetGravity(const TRigidVec3& AValue) {
  Guard G(FLock);
  FGravity = AValue;
}

void TRigidScene::SetBounds(const TRigidAABB& AValue) {
  Guard G(FLock);
  FBounds = AValue;
}

void TRigidScene::SetIterations(int32_t AValue) {
  Guard G(FLock);
  FIterations = RigidClampTo(1, 25, AValue);
}

void TRigidScene::SetNewCollider(bool AValue) {
  Guard G(FLock);
  FNewCollider = AValue;
}

void TRigidScene::SetContactListener(TRigidContactListener* AListener) {
  Guard G(FLock);
  FContactManager->SetContactListener(AListener);
}

bool TRigidScene::IsThreaded() const { return FThread != nullptr; }

float TRigidScene::DeltaTime() {
  const int64_t Tick = TickMs();
  float Result = 0.0f;
  {
    Guard G(FLock);
    if (FLastTick != 0) Result = static_cast<float>(Tick - FLastTick) / 1000.0f;
    // A clock that went backwards measures nothing; a stall is cut to the longest step.
    Result = RigidClampTo(0.0f, MaxDeltaTime, Result);
    FLastTick = Tick;
    FDeltaTime = Result;
  }
  return Result;
}

void TRigidScene::SetDeltaTime(float AValue) {
  Guard G(FLock);
  FDeltaTime = AValue;
}

void TRigidScene::SetFixedDeltaTime(float AValue) {
  Guard G(FLock);
  FFixedDeltaTime = AValue;
}

bool TRigidScene::Active() const { return FThread ? !FThread->Suspended() : FSyncActive.load(); }

void TRigidScene::SetActive(bool AValue) {
  {
    Guard G(FLock);
    if (AValue && !FSyncActive) FLastTick = 0;
    FSyncActive = AValue;
  }
  if (!FThread) return;
  if (!AValue) FThread->SetSuspended(true);
  else if (!FThread->Started()) FThread->Start();
  else FThread->SetSuspended(false);
}

void TRigidScene::SetThread(std::unique_ptr<TRigidSimulationThread> AThread) {
  ExchangeThread(std::move(AThread)).reset();  // stops and joins, with no lock held
}

std::unique_ptr<TRigidSimulationThread> TRigidScene::ExchangeThread(std::unique_ptr<TRigidSimulationThread> AThread) {
  SetActive(false);
  std::unique_ptr<TRigidSimulationThread> Old;
  {
    Guard G(FLock);
    Old = std::move(FThread);
    FThread = std::move(AThread);
  }
  if (Old) Old->Terminate();
  return Old;
}

void TRigidSimulationThread::Execute() {
  while (FScene && !Terminated()) {
    CheckSuspended();
    if (Terminated()) break;
    if (FScene->FSyncActive) {
      FScene->Step();
      if (AutoUpdate()) FScene->Update();
    }
    SleepUnlessTerminated(static_cast<uint32_t>(std::max(0, Interval())));
  }
}

void TRigidScene::Step() {
  if (!FSyncActive) return;
  float Dt;
  if (FFixedDeltaTime > 0.0f) {
    Guard G(FLock);
    FDeltaTime = Dt = FFixedDeltaTime;
  } else {
    Dt = DeltaTime();
  }
  if (OnBeginStep) OnBeginStep(this);
  // The whole step runs under the physics lock, so that the main thread's changes
  // (transforms, bodies, colliders) never meet the narrow phase half way; the handlers it
  // runs may remove bodies and colliders, which waits for its end.
  Walk([&] {
    if (FNewCollider) {
      FContactManager->FindNewContacts();
      FNewCollider = false;
    }
    FContactManager->TestCollisions();

    // Anti-gravity joints act on both their bodies, which may sit in different islands:
    // their forces go in before any island integrates.
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) {
      if (B->HasFlag(eIsland)) B->RemoveFlag(RigidState(eIsland));
      const TRigidBodyStates F = B->Flags();
      if ((F & RigidState(eAwake)) && (F & RigidState(eDynamic)) && (F & RigidState(eActive)))
        B->SolveJointsGravity(-FGravity, Dt);
    }
    FIsland.Reserve(FBodyCount, FContactManager->ContactCount());
    FIsland.AllowSleep = FAllowSleep;
    FIsland.EnableFriction = FEnableFriction;
    FIsland.DeltaTime = Dt;
    FIsland.Gravity = FGravity;
    FIsland.Iterations = FIterations;
    FIsland.InBounds = &SceneInBounds;
    FIsland.Scene = this;
    FStack.resize(FBodyCount);
    for (TRigidBody* Seed = FBodyList; Seed; Seed = Seed->GetNextBody()) {
      const TRigidBodyStates F = Seed->Flags();
      if ((F & RigidState(eIsland)) || !(F & RigidState(eAwake)) || (F & RigidState(eStatic))) continue;
      FIsland.Clear();
      int32_t StackCount = 0;
      FStack[StackCount++] = Seed;
      Seed->AddFlag(RigidState(eIsland));
      while (StackCount > 0) {
        TRigidBody* B = FStack[--StackCount];
        FIsland.Add(B);
        B->SetToAwake();
        if (B->HasFlag(eStatic)) continue;
        int32_t Touching = B->TouchingEdges();
        for (TRigidContactEdge* E = B->GetFirstContactEdge(); E && Touching > 0; E = E->Next, --Touching) {
          TRigidContactConstraint* C = E->Constraint;
          if (!C || C->HasFlag(ccIsland) || !C->HasFlag(ccColliding)) continue;
          if (C->A->Sensor() || C->B->Sensor()) continue;
          C->Flags |= ccIsland;
          FIsland.Add(C);
          TRigidBody* Other = E->Other;
          if (Other->HasFlag(eIsland)) continue;
          RigidAssert(static_cast<size_t>(StackCount) < FStack.size(), "TRigidScene.Step: island stack overflow");
          FStack[StackCount++] = Other;
          Other->AddFlag(RigidState(eIsland));
        }
      }
      RigidAssert(FIsland.BodyCount > 0, "TRigidScene.Step: empty island");
      FIsland.Initialize();
      FIsland.Solve();
      // The island's moving bodies take their new places in the broad phase here.
      for (int32_t i = 0; i < FIsland.BodyCount; ++i) {
        TRigidBody* B = FIsland.Bodies[i];
        if (B->HasFlag(eStatic)) B->RemoveFlag(RigidState(eIsland));
        else B->SynchronizeProxies();
      }
    }
    // Every other body sleeps or is static and has not moved, unless a setter moved or
    // turned it since: one that left the broad phase alone is put in place, and the bodies
    // of its contacts wake (while both bodies of a pair sleep, the pair is not tested, and
    // what rested on the body would hang where it was).
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) {
      if (B->Unplaced()) B->SynchronizeProxies();
      if (B->Moved()) B->WakeContacts();
    }
    FContactManager->FindNewContacts();
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) B->ClearForces();
  });
  if (OnEndStep) OnEndStep(this);
}

void TRigidScene::Update() {
  if (!FSyncActive) return;
  Walk([&] {
    if (OnBeginUpdate) OnBeginUpdate(this);
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) B->Update();
    if (OnEndUpdate) OnEndUpdate(this);
  });
}

void TRigidScene::QueryAABB(TRigidQueryCallback& ACallback, const TRigidAABB& AABB) {
  TSceneQueryWrapper W(TSceneQueryWrapperKind::sqwtAABB, ACallback, FContactManager->GetBroadPhase());
  W.FAABB = AABB;
  FContactManager->GetBroadPhase().GetTree().Query(W, AABB);
}

void TRigidScene::QueryPoint(TRigidQueryCallback& ACallback, const TRigidVec3& APoint) {
  TSceneQueryWrapper W(TSceneQueryWrapperKind::sqwtPoint, ACallback, FContactManager->GetBroadPhase());
  W.FPoint = APoint;
  const TRigidVec3 H(0.5f, 0.5f, 0.5f);
  FContactManager->GetBroadPhase().GetTree().Query(W, TRigidAABB{APoint - H, APoint + H});
}

void TRigidScene::RayCast(TRigidQueryCallback& ACallback, TRigidRaycastData& ARayCast) {
  TSceneQueryWrapper W(TSceneQueryWrapperKind::sqwtRayCast, ACallback, FContactManager->GetBroadPhase());
  W.FRayCast = &ARayCast;
  FContactManager->GetBroadPhase().GetTree().Query(W, ARayCast);
}

bool TRigidScene::PointInBounds(const TRigidVec3& APoint) const {
  for (int i = 0; i < 3; ++i) {
    const bool Lower = APoint[i] > FBounds.Min[i] || std::fabs(APoint[i] - FBounds.Min[i]) <= 1e-4f;
    if (!Lower || !(APoint[i] < FBounds.Max[i])) return false;
  }
  return true;
}

void TRigidScene::Render(PRigidRender ARender) {
  {
    Guard G(FLock);
    FContactManager->GetBroadPhase().GetTree().Render(ARender);
    for (TRigidBody* B = FBodyList; B; B = B->GetNextBody()) B->Render(ARender);
  }
  FContactManager->RenderContacts(ARender);
}

}  // namespace vantrel
