// Contact manager.
#include "lib/physics/rigid/contact_manager.h"

#include <algorithm>
#include <cmath>

#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/collider_particle.h"
#include "lib/physics/rigid/math.h"
#include "lib/physics/rigid/scene.h"

namespace vantrel {

namespace {

bool IsParticle(const TRigidCollider* C) { return C->Kind() == TRigidShapeKind::Particle; }
bool DetectsCollisions(const TRigidCollider* C) {
  return static_cast<const TRigidParticleCollider*>(C)->CollisionDetection();
}

void ResetRecord(TRigidContactConstraint& C) {
  C.A = C.B = nullptr;
  C.BodyA = C.BodyB = nullptr;
  C.EdgeA = {};
  C.EdgeB = {};
  C.Next = C.Prev = nullptr;
  C.Friction = C.Restitution = 0.0f;
  C.Manifold.A = C.Manifold.B = nullptr;
  C.Manifold.Normal = {0.0f, 0.0f, 1.0f};
  C.Manifold.ContactCount = 0;
  C.Manifold.Sensor = C.Manifold.UserHandled = false;
  C.Manifold.MeshCache().Mesh = nullptr;
  C.Flags = 0;
  C.OnBeforeSolving = nullptr;
  C.OnAfterSolving = nullptr;
  C.OnAfterContactsDetected = nullptr;
}

// Gives every new point the impulses of the old point that was the same point one step
// ago: the one with its feature key, or else the nearest unclaimed one within the contact
// margin (a corner that a clipping plane cut in one step and not in the next keeps its
// load). Each old point serves one new point at most.
void CarryImpulses(TRigidManifold& M, const TRigidContact* AOld, int32_t AOldCount, const TRigidVec3& AOldT0,
                   const TRigidVec3& AOldT1) {
  bool Claimed[RigidMaxContacts] = {};
  int8_t Found[RigidMaxContacts];
  uint8_t Noted[RigidMaxContacts];
  for (int32_t i = 0; i < M.ContactCount; ++i) {
    TRigidContact& P = M.Contacts[i];
    P.NormalImpulse = 0.0f;
    P.TangentImpulse[0] = P.TangentImpulse[1] = 0.0f;
    Noted[i] = P.WarmStarted;
    P.WarmStarted = 0;
    Found[i] = -1;
    for (int32_t j = 0; j < AOldCount; ++j)
      if (!Claimed[j] && AOld[j].FeaturePair.Key == P.FeaturePair.Key) {
        Claimed[j] = true;
        Found[i] = static_cast<int8_t>(j);
        break;
      }
  }
  for (int32_t i = 0; i < M.ContactCount; ++i) {
    if (Found[i] >= 0) continue;
    float Best = RigidContactMargin * RigidContactMargin;
    for (int32_t j = 0; j < AOldCount; ++j) {
      const float D = RigidVecLengthSq(AOld[j].Position - M.Contacts[i].Position);
      if (!Claimed[j] && D <= Best) {
        Best = D;
        Found[i] = static_cast<int8_t>(j);
      }
    }
    if (Found[i] >= 0) Claimed[Found[i]] = true;
  }
  for (int32_t i = 0; i < M.ContactCount; ++i) {
    if (Found[i] < 0) continue;
    TRigidContact& P = M.Contacts[i];
    const TRigidContact& O = AOld[Found[i]];
    P.NormalImpulse = O.NormalImpulse;
    // The old friction impulse, turned onto the new tangents.
    const TRigidVec3 Friction = AOldT0 * O.TangentImpulse[0] + AOldT1 * O.TangentImpulse[1];
    P.TangentImpulse[0] = RigidVecDot(Friction, M.TangentVectors[0]);
    P.TangentImpulse[1] = RigidVecDot(Friction, M.TangentVectors[1]);
    P.WarmStarted = static_cast<uint8_t>(std::max<int>(Noted[i], (Noted[i] + 1) % 256));
  }
}

// A body's edges: those of constraints with points first (TouchingEdges of them), then the
// rest. An edge enters right behind the touching ones, or at the head when it touches.
void LinkEdge(TRigidContactEdge& E, TRigidBody* ABody, bool ATouching) {
  TRigidContactEdge** Link = ABody->GetFirstContactEdgePtr();
  TRigidContactEdge* Prev = nullptr;
  int32_t& Touching = *ABody->GetTouchingEdgesPtr();
  if (ATouching) {
    ++Touching;
  } else {
    for (int32_t i = 0; i < Touching && *Link; ++i) {
      Prev = *Link;
      Link = &Prev->Next;
    }
  }
  E.Prev = Prev;
  E.Next = *Link;
  if (E.Next) E.Next->Prev = &E;
  *Link = &E;
}

void UnlinkEdge(TRigidContactEdge& E, TRigidBody* ABody, bool ATouching) {
  if (E.Prev) E.Prev->Next = E.Next;
  if (E.Next) E.Next->Prev = E.Prev;
  TRigidContactEdge** Head = ABody->GetFirstContactEdgePtr();
  if (*Head == &E) *Head = E.Next;
  E.Prev = E.Next = nullptr;
  if (ATouching) --*ABody->GetTouchingEdgesPtr();
}

// Moves both edges of a constraint whose points came or went (the caller checked that they did).
void Relink(TRigidContactConstraint& C, bool AWasTouching) {
  const bool Touching = C.HasFlag(ccColliding);
  UnlinkEdge(C.EdgeA, C.BodyA, AWasTouching);
  UnlinkEdge(C.EdgeB, C.BodyB, AWasTouching);
  LinkEdge(C.EdgeA, C.BodyA, Touching);
  LinkEdge(C.EdgeB, C.BodyB, Touching);
}

}  // namespace

TRigidContactManager::TRigidContactManager() : FBroadphase(std::make_unique<TRigidBroadPhase>(this)) {
  FStack.reserve(512);
}

TRigidContactManager::~TRigidContactManager() {
  FBroadphase.reset();
  ClearStack();
}

void TRigidContactManager::SetContactListener(TRigidContactListener* AListener) {
  std::lock_guard Guard(FLock);
  FContactListener = AListener;
}

void TRigidContactManager::Push(TRigidContactConstraint* AContact) {
  if (!AContact) RigidRaise("failed to push unassigned contact to stack");
  std::lock_guard Guard(FLock);
  FStack.push_back(AContact);
}

TRigidContactConstraint* TRigidContactManager::Pop() {
  std::lock_guard Guard(FLock);
  if (FStack.empty()) return nullptr;
  TRigidContactConstraint* C = FStack.back();
  FStack.pop_back();
  return C;
}

void TRigidContactManager::ClearStack() {
  std::lock_guard Guard(FLock);
  FStack.clear();
  FRecords.clear();
  FRecordsUsed = 0;
  FOrder.clear();
  FOrderHoles = 0;
  FContactList = nullptr;
  FContactCount = 0;
}

TRigidContactConstraint* TRigidContactManager::AddContact(TRigidCollider* A, TRigidCollider* B,
                                                          TRigidContactConstraintKinds AFlags) {
  if (!A || !B || !A->Body() || !B->Body()) return nullptr;
  std::lock_guard Guard(FLock);
  TRigidBody* BodyA = A->Body();
  TRigidBody* BodyB = B->Body();
  if (!BodyA->CanCollide(BodyB) || BodyA->Leaving() || BodyB->Leaving()) return nullptr;
  for (TRigidContactEdge* E = BodyA->GetFirstContactEdge(); E; E = E->Next) {
    if (E->Other != BodyB || !E->Constraint) continue;
    const TRigidContactConstraint* C = E->Constraint;
    // The broad phase orders pairs by leaf id, so the same pair may come as (B, A).
    const bool Same = (C->A == A && C->B == B) || (C->A == B && C->B == A);
    if (!Same) continue;
    if (AFlags & ccUserHandled) break;
    return nullptr;
  }
  TRigidContactConstraint* C = Pop();
  if (!C) {
    if (FRecordsUsed % RecordBlock == 0) FRecords.push_back(std::make_unique<TRigidContactConstraint[]>(RecordBlock));
    C = &FRecords.back()[FRecordsUsed++ % RecordBlock];
  }
  ResetRecord(*C);
  C->A = A;
  C->B = B;
  C->BodyA = BodyA;
  C->BodyB = BodyB;
  C->Manifold.SetPair(A, B);
  C->Flags = AFlags;
  C->Friction = std::sqrt(A->Friction() * B->Friction());
  C->Restitution = std::max(A->Restitution(), B->Restitution());
  C->Manifold.UserHandled = (AFlags & ccUserHandled) != 0;
  std::for_each(C->Manifold.Contacts, C->Manifold.Contacts + C->Manifold.Capacity(), [](TRigidContact& P) { P.WarmStarted = 0; });
  C->Prev = nullptr;
  C->Next = FContactList;
  if (FContactList) FContactList->Prev = C;
  FContactList = C;
  ++FChanges;
  C->OrderIndex = static_cast<int32_t>(FOrder.size());
  FOrder.push_back(C);
  C->EdgeA.Constraint = C;
  C->EdgeA.Other = BodyB;
  LinkEdge(C->EdgeA, BodyA, C->HasFlag(ccColliding));
  C->EdgeB.Constraint = C;
  C->EdgeB.Other = BodyA;
  LinkEdge(C->EdgeB, BodyB, C->HasFlag(ccColliding));
  ++FContactCount;
  // The pair is whole before the wake handlers run; both run whatever the first does.
  TRigidFirstError Error;
  Error.Run([&] { BodyA->SetToAwake(); });
  Error.Run([&] { BodyB->SetToAwake(); });
  Error.Raise();
  return C;
}

void TRigidContactManager::Detach(TRigidContactConstraint* AContact) {
  const bool Touching = AContact->HasFlag(ccColliding);
  UnlinkEdge(AContact->EdgeA, AContact->BodyA, Touching);
  UnlinkEdge(AContact->EdgeB, AContact->BodyB, Touching);
  if (AContact->Prev) AContact->Prev->Next = AContact->Next;
  if (AContact->Next) AContact->Next->Prev = AContact->Prev;
  if (FContactList == AContact) FContactList = AContact->Next;
  AContact->Next = AContact->Prev = nullptr;
  FOrder[AContact->OrderIndex] = nullptr;
  AContact->OrderIndex = -1;
  ++FOrderHoles;
  --FContactCount;
  ++FChanges;
}

void TRigidContactManager::Retire(TRigidContactConstraint* AContact, bool ATell, TRigidFirstError& AError) {
  if (ATell) AError.Run([&] { EndTouch(AContact); });
  TRigidBody* A = AContact->BodyA;
  TRigidBody* B = AContact->BodyB;
  AError.Run([&] { A->SetToAwake(); });
  AError.Run([&] { B->SetToAwake(); });
  ResetRecord(*AContact);
  Push(AContact);
}

void TRigidContactManager::RemoveContact(TRigidContactConstraint* AContact) {
  // A recycled record has no bodies; one on its way out is in no list any more.
  if (!AContact || !AContact->BodyA || !AContact->BodyB || AContact->OrderIndex < 0) return;
  const auto Remove = [&] {
    std::lock_guard Guard(FLock);
    if (!AContact->BodyA || AContact->OrderIndex < 0) return;
    TRigidFirstError Error;
    Detach(AContact);
    Retire(AContact, false, Error);
    Error.Raise();
  };
  // The wake handlers run as part of a walk of the scene: a body one of them removes goes
  // once both are woken, not under the other's wake.
  if (TRigidScene* Scene = AContact->BodyA->Scene()) Scene->Walk(Remove);
  else Remove();
}

void TRigidContactManager::EndTouch(TRigidContactConstraint* AContact) {
  if (FContactListener && (AContact->Flags & ccColliding)) FContactListener->EndContact(AContact);
}

template <class P>
void TRigidContactManager::RemovePairsOf(TRigidBody* ABody, P APicked) {
  std::lock_guard Guard(FLock);
  TRigidFirstError Error;
  std::vector<TRigidContactConstraint*> Gone;
  for (;;) {
    for (TRigidContactEdge* E = ABody->GetFirstContactEdge(); E;) {
      TRigidContactConstraint* C = E->Constraint;
      E = E->Next;  // taken before this edge leaves the list
      if (!APicked(C)) continue;
      Detach(C);
      Gone.push_back(C);
    }
    if (Gone.empty()) break;
    const uint64_t Changes = FChanges;
    for (TRigidContactConstraint* C : Gone) Retire(C, true, Error);
    Gone.clear();
    // Only a handler that added or removed pairs meanwhile may have made another one of
    // the body's that is picked: the list is walked again.
    if (FChanges == Changes) break;
  }
  Error.Raise();
}

void TRigidContactManager::RemoveContactsFromBody(TRigidBody* ABody) {
  RemovePairsOf(ABody, [](const TRigidContactConstraint*) { return true; });
}

void TRigidContactManager::RemoveContactsFromCollider(TRigidBody* ABody, const TRigidCollider* ACollider) {
  RemovePairsOf(ABody, [ACollider](const TRigidContactConstraint* C) { return C->A == ACollider || C->B == ACollider; });
}

void TRigidContactManager::RemoveFromBroadphase(TRigidBody* ABody) {
  std::lock_guard Guard(FLock);
  for (TRigidCollider* C = ABody->GetFirstCollider(); C; C = C->Next()) FBroadphase->RemoveCollider(C);
}

void TRigidContactManager::FindNewContacts() {
  std::lock_guard Guard(FLock);
  FBroadphase->UpdatePairs();
}

void TRigidContactManager::CompactOrder() {
  int32_t Kept = 0;
  for (TRigidContactConstraint* C : FOrder)
    if (C) {
      C->OrderIndex = Kept;
      FOrder[Kept++] = C;
    }
  FOrder.resize(Kept);
  FOrderHoles = 0;
}

void TRigidContactManager::TestCollisions() {
  std::lock_guard Guard(FLock);
  thread_local std::vector<TRigidContact> OldPoints;
  if (FOrderHoles > 64 && FOrderHoles > static_cast<int32_t>(FOrder.size()) / 4) CompactOrder();
  // From the head of the list on; constraints added meanwhile (by a listener) wait for
  // the next step, as they would at the head of the list.
  constexpr int32_t Ahead = 8;
  for (int32_t i = static_cast<int32_t>(FOrder.size()) - 1; i >= 0; --i) {
    // The first two cache lines of a record a few places ahead: flags, bodies, links.
    if (i >= Ahead && FOrder[i - Ahead]) {
      __builtin_prefetch(FOrder[i - Ahead]);
      __builtin_prefetch(reinterpret_cast<const char*>(FOrder[i - Ahead]) + 64);
    }
    TRigidContactConstraint* C = FOrder[i];
    if (!C) continue;
    if (C->Flags & ccIsland) C->Flags &= ~ccIsland;
    if (!C->BodyA->IsAwake() && !C->BodyB->IsAwake()) continue;
    // A body asked to leave during this step reports nothing more; it goes at the step's end.
    if (C->BodyA->Leaving() || C->BodyB->Leaving()) continue;
    const bool Unwanted =
        (IsParticle(C->A) && IsParticle(C->B) && (!DetectsCollisions(C->A) || !DetectsCollisions(C->B))) ||
        !C->BodyA->CanCollide(C->BodyB) ||
        !FBroadphase->TestOverlap(C->A->BroadPhaseIndex(), C->B->BroadPhaseIndex());
    if (Unwanted) {
      // A pair that drifts apart within one step still ends its touch, so that every
      // begin has its end. It leaves the lists before the listener and the wake handlers
      // run: one that raises still sees it go (it would hear the same end again at the
      // next step).
      TRigidFirstError Error;
      Detach(C);
      Retire(C, true, Error);
      Error.Raise();
      continue;
    }
    TRigidManifold& M = C->Manifold;
    const int32_t OldCount = M.ContactCount;
    OldPoints.assign(M.Contacts, M.Contacts + OldCount);
    const TRigidVec3 OldT0 = M.TangentVectors[0], OldT1 = M.TangentVectors[1];
    if (C->OnBeforeSolving) C->OnBeforeSolving(this, C);
    const bool WasTouching = C->HasFlag(ccColliding);
    C->SolveCollision();
    if (C->HasFlag(ccColliding) != WasTouching) {
      Relink(*C, WasTouching);
      ++FChanges;
    }
    // The tangents serve only the points: a pair without any keeps its last ones.
    if (M.ContactCount > 0) RigidOrthonormalBasis(M.Normal, M.TangentVectors[0], M.TangentVectors[1]);
    if (C->OnAfterSolving) C->OnAfterSolving(this, C);
    if (!M.UserHandled && M.ContactCount > 0) CarryImpulses(M, OldPoints.data(), OldCount, OldT0, OldT1);
    if (C->OnAfterContactsDetected) C->OnAfterContactsDetected(this, C);
    if (FContactListener) {
      if ((C->Flags & ccColliding) && !(C->Flags & ccWasColliding)) FContactListener->BeginContact(C);
      else if ((C->Flags & ccWasColliding) && !(C->Flags & ccColliding)) FContactListener->EndContact(C);
    }
  }
}

void TRigidContactManager::RenderContacts(PRigidRender ARender) {
  if (!ARender) return;
  std::lock_guard Guard(FLock);
  ARender->SetScale(10, 10, 10);
  for (TRigidContactConstraint* C = FContactList; C; C = C->Next) {
    if (!(C->Flags & ccColliding)) continue;
    for (int32_t i = 0; i < C->Manifold.ContactCount; ++i) {
      const TRigidContact& P = C->Manifold.Contacts[i];
      const float c = (255.0f - P.WarmStarted) / 255.0f;
      ARender->SetPenColor(1.0f - c, c, c, 1.0f);
      ARender->SetPenPosition(P.Position);
      ARender->Point();
      const float g = C->BodyA->IsAwake() ? 1.0f : 0.2f;
      ARender->SetPenColor(g, g, g, 1.0f);
      ARender->SetPenPosition(P.Position);
      const TRigidVec3 To = P.Position + P.Normal * 0.5f;
      ARender->Line(To.X, To.Y, To.Z);
    }
  }
  ARender->SetScale(1, 1, 1);
}

}  // namespace vantrel
