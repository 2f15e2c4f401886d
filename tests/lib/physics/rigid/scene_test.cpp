// The physics scene: settings, queries, body removal, and the simulation thread
// (start, pause, resume, stop while the main thread works on the scene).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "platform/rtl/sysutils.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

TEST(RigidScene, InactiveSceneDoesNothing) {
  TRigidScene S(1.0f / 60, {0, 9.81f, 0}, false, 10);
  TRigidBody* B = AddBody(S, eDynamicBody, {0, 0, 0});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  int Events = 0;
  S.OnBeginStep = S.OnEndStep = S.OnBeginUpdate = S.OnEndUpdate = [&](void*) { ++Events; };
  S.Step();
  S.Update();
  EXPECT_EQ(Events, 0);
  EXPECT_EQ(B->WorldCenter(), TRigidVec3(0, 0, 0));
  // Active: the first measured step has no time and moves nothing, yet fires its events.
  S.SetActive(true);
  S.Step();
  EXPECT_EQ(S.LastDeltaTime(), 0.0f);
  EXPECT_EQ(B->WorldCenter(), TRigidVec3(0, 0, 0));
  EXPECT_EQ(Events, 2);
}

TEST(RigidScene, Settings) {
  TRigidScene S(1.0f / 60, {0, 9.81f, 0}, false, 100);
  EXPECT_EQ(S.Iterations(), 100);  // the constructor keeps its value
  S.SetIterations(0);
  EXPECT_EQ(S.Iterations(), 1);
  S.SetIterations(100);
  EXPECT_EQ(S.Iterations(), 25);
  // Bounds: the lower faces are inside, the upper ones outside.
  EXPECT_TRUE(S.PointInBounds({-100, 0, 0}));
  EXPECT_FALSE(S.PointInBounds({100, 0, 0}));
  EXPECT_TRUE(S.PointInBounds({-100, -100, -100}));
  EXPECT_FALSE(S.PointInBounds({0, 0, 100}));
  // Turning sleep off wakes everybody.
  TRigidBody* B = AddBody(S, eDynamicBody, {0, 0, 0});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  B->SetToSleep(true);
  ASSERT_FALSE(B->IsAwake());
  S.SetAllowSleep(false);
  EXPECT_TRUE(B->IsAwake());
  // Enumeration hands the same data on from call to call.
  AddBody(S, eStaticBody, {1, 0, 0});
  int Count = 0;
  S.EnumerateBodies(&Count, [](TRigidBody*, void*, void*& AData) { ++*static_cast<int*>(AData); });
  EXPECT_EQ(Count, 2);
}

class TReportAll : public TRigidQueryCallback {
 public:
  std::vector<TRigidCollider*> Seen;
  bool ReportShape(TRigidCollider* C) override {
    Seen.push_back(C);
    return true;
  }
};

TEST(RigidScene, Queries) {
  auto S = MakeScene();
  TRigidBody* A = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidCollider* Box = AddBox(A, {1, 1, 1});
  TRigidBody* B = AddBody(*S, eDynamicBody, {1.6f, 0, 0});
  TRigidCollider* Ball = AddSphere(B, 0.5f);
  TReportAll All;
  // Both leaves are preselected around (0.95, 0, 0); only the box contains it.
  S->QueryPoint(All, {0.95f, 0, 0});
  ASSERT_EQ(All.Seen.size(), 1u);
  EXPECT_EQ(All.Seen[0], Box);
  All.Seen.clear();
  S->QueryAABB(All, {{0.9f, -0.1f, -0.1f}, {1.2f, 0.1f, 0.1f}});
  EXPECT_EQ(All.Seen.size(), 2u);
  // The base callback stops after the first collider.
  TRigidQueryCallback First;
  S->QueryAABB(First, {{0.9f, -0.1f, -0.1f}, {1.2f, 0.1f, 0.1f}});
  All.Seen.clear();
  TRigidRaycastData Ray;
  Ray.Set({10, 0, 0}, {-1, 0, 0}, 20);
  S->RayCast(All, Ray);
  EXPECT_EQ(All.Seen.size(), 2u);
  (void)Ball;
}

TEST(RigidScene, ASleepingBodyMovedBySetterIsPutInPlaceByTheNextStep) {
  // Moving the centre or turning the body leaves the broad phase alone; the next step puts
  // the body in place there, asleep or not.
  auto S = MakeScene();
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {20, 0.5f, 20});
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 2.0f);
  ASSERT_FALSE(B->IsAwake());
  B->SetWorldCenter({8, -0.5f, 0});
  S->Step();
  TReportAll All;
  S->QueryPoint(All, {8, -0.5f, 0});
  ASSERT_EQ(All.Seen.size(), 1u);
  EXPECT_EQ(All.Seen[0], B->GetFirstCollider());
  EXPECT_NEAR(B->GetTransform().Position.X, 8.0f, 1e-5f);
}

TEST(RigidScene, RemovingABodyDropsEveryJointToIt) {
  auto S = MakeScene();
  TRigidBody* A = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidBody* B = AddBody(*S, eDynamicBody, {3, 0, 0});
  AddBox(A, {0.5f, 0.5f, 0.5f});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  A->AddJoint(TRigidJoint::Create(TRigidJointType::StiffSpring, A, B, {}, {}));
  B->AddJoint(TRigidJoint::Create(TRigidJointType::StiffSpring, B, A, {}, {}));
  S->RemoveBody(B);
  EXPECT_TRUE(A->Joints().empty());
  Simulate(*S, 0.1f);  // no joint reaches the freed body
  EXPECT_NO_THROW(S->RemoveBody(nullptr));
}

// A box resting on a wide floor, a second box on top of it: one island of two bodies.
struct TStackScene {
  std::unique_ptr<TRigidScene> S = MakeScene();
  TRigidBody* Floor;
  TRigidBody* Lower;
  TRigidBody* Upper;
  TStackScene() {
    Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
    AddBox(Floor, {10, 0.5f, 10});
    Lower = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
    AddBox(Lower, {0.5f, 0.5f, 0.5f});
    Upper = AddBody(*S, eDynamicBody, {0, -1.5f, 0});
    AddBox(Upper, {0.5f, 0.5f, 0.5f});
  }
  // Steps until both boxes sleep.
  void Rest() {
    for (int i = 0; i < 600 && (Lower->IsAwake() || Upper->IsAwake()); ++i) S->Step();
    EXPECT_FALSE(Lower->IsAwake() || Upper->IsAwake());
  }
};

// A wake handler that raises the first time it runs.
TRigidNotifyEvent RaiseOnce(const char* AMessage) {
  return [AMessage, Raised = false](void*) mutable {
    if (!std::exchange(Raised, true)) throw Exception(AMessage);
  };
}

class TRemovingListener : public TRigidContactListener {
 public:
  std::function<void(TRigidContactConstraint*)> OnBegin, OnEnd;
  int Begins = 0, Ends = 0;
  void BeginContact(TRigidContactConstraint* C) override {
    ++Begins;
    if (OnBegin) OnBegin(C);
  }
  void EndContact(TRigidContactConstraint* C) override {
    ++Ends;
    if (OnEnd) OnEnd(C);
  }
};

TEST(RigidScene, HandlersRunByAStepOrAnUpdateMayRemoveBodiesAndColliders) {
  // A handler fired while the scene walks its bodies removes what the walk still holds:
  // the removal waits for the walk's end. Each case: what the handler removes, and the
  // bodies left (floor included) once the scene stepped on.
  struct TCase {
    const char* Name;
    std::function<void(TStackScene&)> Arm;
    int Left;
  };
  const std::vector<TCase> Cases = {
      {"OnSleep removes its own body",
       [](TStackScene& T) { T.Lower->OnSleep = [&T](void*) { T.S->RemoveBody(T.Lower); }; }, 2},
      {"OnSleep removes the other body of the island, which sleeps after it",
       [](TStackScene& T) {
         T.Lower->OnSleep = [&T](void*) {
           if (T.Upper) T.S->RemoveBody(T.Upper);
           T.Upper = nullptr;
         };
       },
       2},
      {"OnSleep removes every body",
       [](TStackScene& T) { T.Lower->OnSleep = [&T](void*) { T.S->RemoveAllBodies(); }; }, 0},
      {"OnSleep removes the colliders of both bodies",
       [](TStackScene& T) {
         T.Lower->OnSleep = [&T](void*) {
           if (!T.Upper->GetFirstCollider()) return;
           T.Upper->RemoveCollider(T.Upper->GetFirstCollider());
           T.Lower->RemoveAllColliders();
         };
       },
       3},
      {"OnWakeup, met by the island search, removes the body that woke it",
       [](TStackScene& T) {
         Simulate(*T.S, 2.0f);
         ASSERT_FALSE(T.Upper->IsAwake());
         T.Upper->OnWakeup = [&T](void*) {
           if (T.Lower) T.S->RemoveBody(T.Lower);
           T.Lower = nullptr;
         };
         T.Lower->ApplyLinearImpulse({0.1f, 0, 0});
       },
       2},
      {"OnUpdate removes its body",
       [](TStackScene& T) {
         T.Upper->OnUpdate = [&T](void*, const TRigidCollider*) { T.S->RemoveBody(T.Upper); };
         T.S->Update();
       },
       2},
      {"an enumeration removes every body it meets",
       [](TStackScene& T) {
         T.S->EnumerateBodies(T.S.get(), [](TRigidBody* B, void*, void*& AScene) {
           static_cast<TRigidScene*>(AScene)->RemoveBody(B);
         });
       },
       0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStackScene T;
    C.Arm(T);
    Simulate(*T.S, 2.0f);
    EXPECT_EQ(T.S->BodyCount(), C.Left);
    int Listed = 0;
    for (TRigidBody* B = T.S->FirstBody(); B; B = B->GetNextBody()) {
      ++Listed;
      EXPECT_TRUE(std::isfinite(B->WorldCenter().Y));
    }
    EXPECT_EQ(Listed, C.Left);
  }
}

TEST(RigidScene, ABodyThatLeavesTheBoundsRemovesItselfWhenItSleeps) {
  auto S = MakeScene();
  S->SetBounds({{-10, -10, -10}, {10, 10, 10}});
  TRigidBody* Keep = AddBody(*S, eDynamicBody, {5, 0, 0});
  AddSphere(Keep, 0.5f);
  Keep->SetGravityScale(0);
  TRigidBody* Falling = AddBody(*S, eDynamicBody, {0, 8, 0});
  AddSphere(Falling, 0.5f);
  int Sleeps = 0;
  Falling->OnSleep = [&](void* ASender) {
    ++Sleeps;
    auto* B = static_cast<TRigidBody*>(ASender);
    if (!S->PointInBounds(B->GetTransformRef().Position)) S->RemoveBody(B);
  };
  Simulate(*S, 2.0f);
  EXPECT_EQ(Sleeps, 1);
  EXPECT_EQ(S->BodyCount(), 1);
  EXPECT_EQ(S->FirstBody(), Keep);
}

TEST(RigidScene, AContactListenerThatRemovesABodyHearsNoMoreOfIt) {
  auto S = MakeScene();
  TRemovingListener L;
  S->SetContactListener(&L);
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {10, 0.5f, 10});
  AddBox(AddBody(*S, eStaticBody, {1.5f, -0.5f, 0}), {0.5f, 1.0f, 0.5f});
  // A coin falls into the corner of the floor and a wall: two touches in one step.
  TRigidBody* Coin = AddBody(*S, eDynamicBody, {0.6f, -0.3f, 0});
  AddSphere(Coin, 0.4f);
  L.OnBegin = [&](TRigidContactConstraint* C) { S->RemoveBody(C->BodyA == Coin || C->BodyB == Coin ? Coin : nullptr); };
  Simulate(*S, 1.0f);
  EXPECT_EQ(L.Begins, 1);
  EXPECT_EQ(S->BodyCount(), 2);
}

// A handler, an enumeration or a contact listener that removes bodies and then raises, or
// a body's OnWakeup that raises when a removal or a step ends its pair: the exception
// leaves, the removals asked for are done once (not again by the next walk), no pair is
// left naming what went or half removed, and the scene goes on stepping, is emptied and
// freed whole.
TEST(RigidScene, RemovalsSurviveHandlersThatRaise) {
  struct TCase {
    const char* Name;
    std::function<void(TStackScene&, TRemovingListener&)> Arm;
    std::function<void(TStackScene&)> Run;  // raises
    int Left;  // bodies left (floor included) right after the exception
    int Ends;  // EndContact calls during the run, each ended touch once (-1: not counted)
  };
  // The stack sleeps; the lower box raises when it is woken.
  const auto RestThenRaiseOnWakeup = [](TStackScene& T, TRemovingListener&) {
    T.Rest();
    T.Lower->OnWakeup = RaiseOnce("OnWakeup fails");
  };
  const std::vector<TCase> Cases = {
      {"OnSleep removes its body, then raises",
       [](TStackScene& T, TRemovingListener&) {
         T.Lower->OnSleep = [&T](void*) {
           T.S->RemoveBody(T.Lower);
           throw Exception("handler fails after removing");
         };
       },
       [](TStackScene& T) { Simulate(*T.S, 10.0f); }, 2, -1},
      {"an enumeration removes a body, then raises", [](TStackScene&, TRemovingListener&) {},
       [](TStackScene& T) {
         T.S->EnumerateBodies(nullptr, [&T](TRigidBody* B, void*, void*&) {
           if (B != T.Upper) return;
           T.S->RemoveBody(B);
           throw Exception("enumeration fails after removing");
         });
       },
       2, 0},
      {"OnUpdate removes both boxes, the listener raises at the second touch's end",
       [](TStackScene& T, TRemovingListener& L) {
         Simulate(*T.S, 0.2f);  // both touches begin
         L.OnEnd = [N = 0](TRigidContactConstraint*) mutable {
           if (++N == 2) throw Exception("listener fails at an end");
         };
         T.Upper->SetToAwake();
         T.Upper->OnUpdate = [&T](void*, const TRigidCollider*) {
           T.S->RemoveBody(T.Lower);
           T.S->RemoveBody(T.Upper);
         };
       },
       [](TStackScene& T) { T.S->Update(); }, 1, 2},
      {"a listener raises at every touch's end while RemoveAllBodies ends them",
       [](TStackScene& T, TRemovingListener& L) {
         Simulate(*T.S, 0.2f);
         L.OnEnd = [](TRigidContactConstraint*) { throw Exception("listener fails at every end"); };
       },
       [](TStackScene& T) { T.S->RemoveAllBodies(); }, 0, 2},
      // The removal wakes the sleeping box it ends a pair of, and the box's handler raises.
      {"OnWakeup raises while the floor's collider goes",
       RestThenRaiseOnWakeup,
       [](TStackScene& T) { T.Floor->RemoveCollider(T.Floor->GetFirstCollider()); }, 3, 1},
      {"OnWakeup raises while the floor goes",
       RestThenRaiseOnWakeup,
       [](TStackScene& T) { T.S->RemoveBody(T.Floor); }, 2, 1},
      {"OnWakeup raises while RemoveAllBodies empties the scene",
       RestThenRaiseOnWakeup,
       [](TStackScene& T) { T.S->RemoveAllBodies(); }, 0, 2},
      // A kinematic ball beside the sleeping stack leaves; the step drops its pair with the
      // lower box, which wakes, and the box's handler raises.
      {"OnWakeup raises while a step drops a pair",
       [](TStackScene& T, TRemovingListener&) {
         TRigidBody* Ball = AddBody(*T.S, eKinematicBody, {1.2f, -0.5f, 0});
         AddSphere(Ball, 0.5f);
         T.Rest();
         T.Lower->OnWakeup = RaiseOnce("OnWakeup fails");
         Ball->SetLinearVelocity({30, 0, 0});
       },
       [](TStackScene& T) { Simulate(*T.S, 1.0f); }, 4, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStackScene T;
    TRemovingListener L;
    T.S->SetContactListener(&L);
    C.Arm(T, L);
    const int Ends = L.Ends;
    EXPECT_THROW(C.Run(T), Exception);
    if (C.Ends >= 0) {
      EXPECT_EQ(L.Ends - Ends, C.Ends) << "each touch ends once";
    }
    EXPECT_EQ(T.S->BodyCount(), C.Left);
    ExpectContactsWhole(*T.S);
    int Listed = 0;
    for (TRigidBody* B = T.S->FirstBody(); B; B = B->GetNextBody(), ++Listed) EXPECT_FALSE(B->Leaving());
    EXPECT_EQ(Listed, C.Left);
    // The scene steps on, and nothing is removed a second time.
    L.OnEnd = nullptr;
    Simulate(*T.S, 0.5f);
    EXPECT_EQ(T.S->BodyCount(), C.Left);
    ExpectContactsWhole(*T.S);
    T.S->RemoveAllBodies();
    EXPECT_EQ(T.S->BodyCount(), 0);
    T.S->SetContactListener(nullptr);
    T.S.reset();
  }
}

// "Reset the level" from a handler: the bodies there when RemoveAllBodies was asked for
// go, those the handler makes after it stay, at the walk's end as with a removal that
// runs at once.
TEST(RigidScene, RemoveAllBodiesTakesOnlyTheBodiesThereWhenAskedFor) {
  struct TLevel {
    TRigidBody* Ground = nullptr;
    TRigidBody* Ball = nullptr;
    void Build(TRigidScene& S) {
      Ground = AddBody(S, eStaticBody, {0, 0.5f, 0});
      AddBox(Ground, {5, 0.5f, 5});
      Ball = AddBody(S, eDynamicBody, {0, -3, 0});
      AddSphere(Ball, 0.5f);
    }
  };
  // Joints that do nothing, but must never point at a freed body: an old one between the
  // old bodies, and the new ball's to the new ground and to an old body.
  const auto Idle = [](TRigidBody* A, TRigidBody* B) {
    TRigidJoint J = TRigidJoint::Create(TRigidJointType::StiffSpring, A, B, {}, {});
    J.Enabled = false;
    A->AddJoint(J);
  };
  {
    SCOPED_TRACE("a handler resets the level when the ball sleeps");
    TStackScene T;
    Idle(T.Lower, T.Upper);
    TLevel Level;
    T.Upper->OnSleep = [&](void*) {
      if (Level.Ball) return;
      T.S->RemoveAllBodies();
      Level.Build(*T.S);
      Idle(Level.Ball, Level.Ground);
      Idle(Level.Ball, T.Lower);
    };
    for (int i = 0; i < 600 && !Level.Ball; ++i) T.S->Step();
    ASSERT_TRUE(Level.Ball);
    ASSERT_EQ(T.S->BodyCount(), 2);
    EXPECT_FALSE(Level.Ball->Leaving());
    ASSERT_EQ(Level.Ball->Joints().size(), 1u) << "the joint to the old body went with it";
    EXPECT_EQ(Level.Ball->Joints()[0]->BodyB, Level.Ground);
    Simulate(*T.S, 2.0f);
    EXPECT_NEAR(Level.Ball->WorldCenter().Y, -0.5f, 0.05f) << "the new ball rests on the new ground";
  }
  {
    SCOPED_TRACE("a listener makes a body while RemoveAllBodies ends the touches");
    TStackScene T;
    TRemovingListener L;
    T.S->SetContactListener(&L);
    Simulate(*T.S, 0.2f);
    TLevel Level;
    L.OnEnd = [&](TRigidContactConstraint*) {
      if (Level.Ball) return;
      Level.Build(*T.S);
      Idle(Level.Ball, Level.Ground);
      Idle(Level.Ball, T.Lower);  // made while the old bodies go: goes with them
    };
    T.S->RemoveAllBodies();
    ASSERT_TRUE(Level.Ball);
    EXPECT_EQ(T.S->BodyCount(), 2);
    ASSERT_EQ(Level.Ball->Joints().size(), 1u) << "the joint to the old body went with it";
    EXPECT_EQ(Level.Ball->Joints()[0]->BodyB, Level.Ground);
    Simulate(*T.S, 1.0f);
    EXPECT_TRUE(std::isfinite(Level.Ball->WorldCenter().Y));
    T.S->SetContactListener(nullptr);
  }
}

// A body on its way out takes no new collider: one added by a handler that runs while it
// leaves would stay in the broad phase after the body is freed.
TEST(RigidScene, ALeavingBodyTakesNoCollider) {
  for (const bool All : {true, false}) {
    SCOPED_TRACE(All ? "RemoveAllBodies" : "RemoveBody from a handler the step runs");
    TStackScene T;
    TRemovingListener L;
    T.S->SetContactListener(&L);
    Simulate(*T.S, 0.2f);
    int Refused = 0;
    L.OnEnd = [&](TRigidContactConstraint*) {
      for (TRigidBody* B : {T.Lower, T.Upper})
        if (B->Leaving()) {
          try {
            AddSphere(B, 3.0f);
          } catch (const Exception& E) {
            EXPECT_NE(std::string(E.Message()).find("being removed"), std::string::npos) << E.Message();
            ++Refused;
          }
        }
    };
    if (All) {
      T.S->RemoveAllBodies();
    } else {
      T.Upper->OnUpdate = [&](void*, const TRigidCollider*) { T.S->RemoveBody(T.Lower); };
      T.S->Step();
      T.S->Update();
    }
    L.OnEnd = nullptr;  // the bodies it names may be gone
    EXPECT_GT(Refused, 0);
    // The place where the colliders would have stayed is stepped through again.
    TRigidBody* Ball = AddBody(*T.S, eDynamicBody, {0, -1, 0});
    AddSphere(Ball, 0.5f);
    Simulate(*T.S, 0.5f);
    T.S->SetContactListener(nullptr);
  }
}

// The scene's owner hears of every body the scene frees, once, before it goes, however the
// removal comes: at once, deferred from a handler, all at once, or with the scene.
TEST(RigidScene, ItsOwnerHearsOfEveryBodyItFrees) {
  struct TOwner final : TRigidBodyOwner {
    std::vector<std::pair<TRigidBody*, void*>> Freed;
    void BodyFreed(TRigidBody* ABody) override { Freed.emplace_back(ABody, ABody->UserData()); }
  } Owner;
  int Tags[4] = {};
  std::vector<TRigidBody*> Bodies;
  {
    TRigidScene S(1.0f / 60, {0, 9.81f, 0}, false, 10, &Owner);
    for (int& Tag : Tags) {
      Bodies.push_back(AddBody(S, eDynamicBody, {static_cast<float>(Bodies.size()) * 3, 0, 0}));
      AddBox(Bodies.back(), {0.5f, 0.5f, 0.5f});
      Bodies.back()->SetUserData(&Tag);
    }
    S.RemoveBody(Bodies[0]);
    ASSERT_EQ(Owner.Freed.size(), 1u);
    // From a handler the step runs: heard when the walk ends, not before.
    S.SetActive(true);
    S.SetFixedDeltaTime(1.0f / 60);
    Bodies[2]->OnUpdate = [&](void*, const TRigidCollider*) {
      S.RemoveBody(Bodies[1]);
      EXPECT_EQ(Owner.Freed.size(), 1u);
    };
    S.Step();
    S.Update();
    Bodies[2]->OnUpdate = nullptr;
    ASSERT_EQ(Owner.Freed.size(), 2u);
    S.RemoveAllBodies();
    ASSERT_EQ(Owner.Freed.size(), 4u);
    TRigidBody* Last = AddBody(S, eDynamicBody, {0, 0, 0});
    AddSphere(Last, 0.5f);
    Bodies.push_back(Last);
  }
  ASSERT_EQ(Owner.Freed.size(), 5u);
  EXPECT_EQ(Owner.Freed[0], std::make_pair(Bodies[0], static_cast<void*>(&Tags[0])));
  EXPECT_EQ(Owner.Freed[1], std::make_pair(Bodies[1], static_cast<void*>(&Tags[1])));
  EXPECT_EQ(Owner.Freed[4].first, Bodies[4]);
}

// Freeing the scene wakes the sleeping bodies whose touches end: their handlers may make
// bodies (freed too, not left behind) and may raise (the scene is freed all the same).
TEST(RigidScene, TheSceneFreesWhatItsHandlersMakeOrRaiseWhileItGoes) {
  struct TCase {
    const char* Name;
    bool Makes, Raises;
  };
  for (const TCase& C : {TCase{"makes a body", true, false}, TCase{"raises", false, true},
                         TCase{"makes a body, then raises", true, true}}) {
    SCOPED_TRACE(C.Name);
    // Every handler holds a copy: all are gone once every body is freed.
    const auto Token = std::make_shared<int>(0);
    int Made = 0;
    {
      TStackScene T;
      T.Rest();
      T.Upper->OnWakeup = [&T, &C, &Made, Token](void*) {
        if (C.Makes && Made++ == 0) {
          TRigidBody* B = AddBody(*T.S, eDynamicBody, {50, 0, 0});
          AddSphere(B, 0.5f);
          B->OnSleep = [Token](void*) {};
        }
        if (C.Raises) throw Exception("OnWakeup fails");
      };
    }
    EXPECT_EQ(Made, C.Makes ? 1 : 0);
    EXPECT_EQ(Token.use_count(), 1) << "a body made while the scene went was not freed";
  }
}

// RemoveContact wakes both bodies of the pair; a wake handler that removes the other body
// has it go after both woke, not under the other's wake.
TEST(RigidScene, RemoveContactWakesBothBodiesBeforeARemovalTheirHandlersAskFor) {
  TStackScene T;
  T.Rest();
  int Woken = 0;
  T.Lower->OnWakeup = [&](void*) {
    ++Woken;
    T.S->RemoveBody(T.Upper);
  };
  T.Upper->OnWakeup = [&](void*) {
    ++Woken;
    T.S->RemoveBody(T.Lower);
  };
  TRigidContactConstraint* Pair = nullptr;
  for (TRigidContactEdge* E = T.Upper->GetFirstContactEdge(); E; E = E->Next)
    if (E->Other == T.Lower) Pair = E->Constraint;
  ASSERT_TRUE(Pair);
  T.S->GetContactManager().RemoveContact(Pair);
  EXPECT_EQ(Woken, 2);
  EXPECT_EQ(T.S->BodyCount(), 1);
  ExpectContactsWhole(*T.S);
}

// The pairs new leaves make are all made, even when one of them wakes a body whose handler
// raises: the broad phase does not find them again until their bodies move.
TEST(RigidScene, ANewPairWhoseWakeHandlerRaisesLeavesNoOtherPairOut) {
  auto S = MakeScene();
  // The sleeper's leaf comes first, so its pair with the new box comes before the floor's.
  TRigidBody* Sleeper = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
  AddBox(Sleeper, {0.5f, 0.5f, 0.5f});
  TRigidBody* Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
  AddBox(Floor, {20, 0.5f, 20});
  for (int i = 0; i < 600 && Sleeper->IsAwake(); ++i) S->Step();
  ASSERT_FALSE(Sleeper->IsAwake());
  Sleeper->OnWakeup = RaiseOnce("OnWakeup fails");
  AddBox(AddBody(*S, eDynamicBody, {1.2f, -0.5f, 0}), {0.5f, 0.5f, 0.5f});
  std::vector<TRigidBody*> Boxes;
  for (int i = 0; i < 6; ++i) {
    Boxes.push_back(AddBody(*S, eDynamicBody, {-10.0f + 3.0f * static_cast<float>(i), -0.5f, 8}));
    AddBox(Boxes.back(), {0.5f, 0.5f, 0.5f});
  }
  EXPECT_THROW(S->Step(), Exception);
  ExpectContactsWhole(*S);
  for (TRigidBody* B : Boxes) {
    int Pairs = 0;
    for (TRigidContactEdge* E = B->GetFirstContactEdge(); E; E = E->Next) Pairs += E->Other == Floor;
    EXPECT_EQ(Pairs, 1) << "a box without its pair with the floor";
  }
}

TEST(RigidSimulationThread, StepsPausesAndResumesWithoutIntegratingThePause) {
  // What the step handler writes to is declared before the scene, so that it outlives the
  // scene's thread, which steps on until the scene goes.
  std::mutex M;
  std::vector<float> Dts;
  TRigidScene S(1.0f / 60, {0, 9.81f, 0}, true, 10);
  ASSERT_TRUE(S.IsThreaded());
  S.Thread()->SetInterval(2);
  TRigidBody* B = AddBody(S, eDynamicBody, {0, 0, 0});
  AddSphere(B, 0.5f);
  B->SetLinearDamping(0);
  S.OnEndStep = [&](void*) {
    std::lock_guard G(M);
    Dts.push_back(S.LastDeltaTime());
  };
  EXPECT_FALSE(S.Active());
  S.SetActive(true);
  EXPECT_TRUE(S.Active());
  auto WaitSteps = [&](size_t N) {
    return testing::SleepUntil([&] {
      std::lock_guard G(M);
      return Dts.size() >= N;
    });
  };
  ASSERT_TRUE(WaitSteps(5));
  S.SetActive(false);
  EXPECT_FALSE(S.Active());
  size_t Before;
  {
    std::lock_guard G(M);
    Before = Dts.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard G(M);
    EXPECT_LE(Dts.size(), Before + 1) << "at most the step in progress finishes";
    Before = Dts.size();
  }
  const auto LResumed = std::chrono::steady_clock::now();
  S.SetActive(true);
  ASSERT_TRUE(WaitSteps(Before + 2));
  const float LSinceResume = std::chrono::duration<float>(std::chrono::steady_clock::now() - LResumed).count();
  std::lock_guard G(M);
  // The first step after resuming measures from the resume, not from the pause, and the
  // next one no more than the time since the resume (however slow a loaded machine makes
  // it): the 300 ms pause is in neither.
  EXPECT_EQ(Dts[Before], 0.0f);
  EXPECT_LE(Dts[Before + 1], LSinceResume + 0.001f);
}

TEST(RigidSimulationThread, StressMainThreadChangesWhileStepping) {
  auto S = std::make_unique<TRigidScene>(1.0f / 60, TRigidVec3(0, 9.81f, 0), true, 10);
  S->Thread()->SetInterval(0);
  S->SetFixedDeltaTime(1.0f / 60);
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {20, 0.5f, 20});
  std::vector<TRigidBody*> Bodies;
  std::mt19937 R(5);
  std::uniform_real_distribution<float> P(-5, 5);
  auto Spawn = [&] {
    std::lock_guard G(S->Lock());
    TRigidBody* B = AddBody(*S, eDynamicBody, {P(R), -1 - std::fabs(P(R)), P(R)});
    if (R() % 2) {
      AddBox(B, {0.4f, 0.4f, 0.4f});
    } else {
      AddSphere(B, 0.4f);
    }
    Bodies.push_back(B);
  };
  for (int i = 0; i < 30; ++i) Spawn();
  std::atomic<int> Begins{0};
  class TListener : public TRigidContactListener {
   public:
    explicit TListener(std::atomic<int>& ACount) : FCount(ACount) {}
    void BeginContact(TRigidContactConstraint*) override { ++FCount; }
    std::atomic<int>& FCount;
  } Listener(Begins);
  S->SetContactListener(&Listener);
  S->SetActive(true);
  // A second and a half of changes, and on until the first contact (a busy machine steps
  // the falling bodies slowly).
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int Round = 0;
  while (std::chrono::steady_clock::now() < End || Begins.load() == 0) {
    ++Round;
    // Forces and impulses take only the body's own lock.
    Bodies[R() % Bodies.size()]->ApplyLinearForce({P(R), -20, P(R)});
    Bodies[R() % Bodies.size()]->ApplyLinearImpulse({0, -1, 0});
    (void)Bodies[R() % Bodies.size()]->WorldCenter();
    // So do the setters that leave the placing to the step, which wakes the bodies around.
    Bodies[R() % Bodies.size()]->AddWorldCenter({0, -0.01f, 0});
    Bodies[R() % Bodies.size()]->SetQuaternion(TRigidQuaternion({0, 1, 0}, P(R)));
    Bodies[R() % Bodies.size()]->SetTransform(TRigidQuaternion({1, 0, 0}, P(R)).ToMat3());
    if (Round % 7 == 0) {
      std::lock_guard G(S->Lock());
      const size_t I = R() % Bodies.size();
      S->RemoveBody(Bodies[I]);
      Bodies.erase(Bodies.begin() + static_cast<std::ptrdiff_t>(I));
    }
    if (Round % 7 == 3) Spawn();
    if (Round % 50 == 0) S->SetActive(false);
    if (Round % 50 == 5) S->SetActive(true);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GT(Begins.load(), 0);
  // Destroyed while running: the thread is stopped and joined first.
  S.reset();
}

// On its own thread the scene's step raises through the handler; the thread ends with
// that exception, the removal the handler asked for is done, and the scene is freed whole
// when its owner goes.
TEST(RigidSimulationThread, AHandlerThatRemovesABodyAndRaisesEndsTheThreadWithTheSceneWhole) {
  struct TCase {
    const char* Name;
    bool Raises;  // the sleeping box's own handler raises after removing it
    bool TopRaises;  // a box resting on it raises when the removal wakes it
    const char* Message;
    int Left;
  };
  for (const TCase& C : {TCase{"OnSleep removes its body, then raises", true, false, "handler fails after removing", 2},
                         TCase{"the removal wakes a body whose OnWakeup raises", false, true, "OnWakeup fails", 3}}) {
    SCOPED_TRACE(C.Name);
    auto S = std::make_unique<TRigidScene>(1.0f / 60, TRigidVec3(0, 9.81f, 0), true, 10);
    S->Thread()->SetInterval(1);
    S->SetFixedDeltaTime(1.0f / 60);
    TRigidBody* Box;
    {
      std::lock_guard G(S->Lock());
      AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {10, 0.5f, 10});
      Box = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
      AddBox(Box, {0.5f, 0.5f, 0.5f});
      AddSphere(AddBody(*S, eDynamicBody, {4, -0.5f, 0}), 0.5f);
      if (C.TopRaises) {
        TRigidBody* Top = AddBody(*S, eDynamicBody, {0, -1.5f, 0});
        AddBox(Top, {0.5f, 0.5f, 0.5f});
        Top->OnWakeup = RaiseOnce("OnWakeup fails");
      }
      Box->OnSleep = [&S, Box, &C](void*) {
        S->RemoveBody(Box);
        if (C.Raises) throw Exception("handler fails after removing");
      };
    }
    S->SetActive(true);
    ASSERT_TRUE(testing::SleepUntil([&] { return S->Thread()->Finished(); }));
    try {
      std::rethrow_exception(S->Thread()->FatalException());
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), C.Message);
    }
    EXPECT_EQ(S->BodyCount(), C.Left);
    for (TRigidBody* B = S->FirstBody(); B; B = B->GetNextBody()) EXPECT_NE(B, Box);
    ExpectContactsWhole(*S);
    S.reset();
  }
}

TEST(RigidSimulationThread, AMeshReplacedWhileTheSceneStepsOnItsThread) {
  auto S = std::make_unique<TRigidScene>(1.0f / 60, TRigidVec3(0, 9.81f, 0), true, 10);
  S->Thread()->SetInterval(0);
  S->SetFixedDeltaTime(1.0f / 60);
  TRigidTerrainCollider* T;
  std::vector<TRigidBody*> Balls;
  {
    std::lock_guard G(S->Lock());
    T = AddTerrain(AddBody(*S, eStaticBody, {0, 0, 0}), HeightMapMesh(41, 0.5f, FlatHeight));
    for (int i = 0; i < 8; ++i) {
      Balls.push_back(AddBody(*S, eDynamicBody, {i * 2.0f - 7.0f, -0.6f - 0.3f * i, 1.0f}));
      AddSphere(Balls.back(), 0.5f);
    }
  }
  const TRigidMeshData Fine = HeightMapMesh(41, 0.5f, FlatHeight), Coarse = HeightMapMesh(3, 10.0f, FlatHeight);
  S->SetActive(true);
  for (int Round = 0; Round < 200; ++Round) {
    T->SetMesh(Round % 2 ? Fine : Coarse, TMatrix3D::Identity);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  S->SetActive(false);
  std::lock_guard G(S->Lock());
  for (TRigidBody* B : Balls) {
    EXPECT_TRUE(std::isfinite(B->WorldCenter().X) && std::isfinite(B->WorldCenter().Y));
    EXPECT_LT(B->WorldCenter().Y, 0.0f) << "fell through";
  }
}

}  // namespace
}  // namespace vantrel
