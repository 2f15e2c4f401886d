// Collider and joint prefabs: their defaults, the velocity bounds that follow their
// position properties, copies, forgotten controls, and the bodies and joints the system
// makes and removes from them.
#include <gtest/gtest.h>

#include <limits>

#include "lib/physics/physics.h"
#include "physics_test_support.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

class PhysicsPrefabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    FSystem = New<TVantrelPhysicsSystem>(FRoot.get());
  }
  TControl3D* Control(const TPoint3D& APos = {}) {
    auto* C = New<TDummy>(FRoot.get());
    C->Position()->SetPoint(APos);
    return C;
  }
  TVantrelPhysicsColliderPrefab* Collider(TControl3D* AControl, TVantrelPhysicsColliderKind AKind,
                                          TRigidBodyType AType = eDynamicBody) {
    auto* P = FSystem->Colliders()->Add();
    P->SetControl(AControl);
    P->SetKind(AKind);
    P->SetBodyType(AType);
    return P;
  }
  TObjectPtr<TComponent> FRoot;
  TVantrelPhysicsSystem* FSystem = nullptr;
};

TEST_F(PhysicsPrefabTest, NewPrefabsReadTheirDefaults) {
  auto* P = FSystem->Colliders()->Add();
  EXPECT_EQ(P->Kind(), ckBox);
  EXPECT_EQ(P->Control(), nullptr);
  EXPECT_EQ(P->BodyType(), eStaticBody);
  EXPECT_EQ(P->LinearDamping(), 0.5f);
  EXPECT_EQ(P->AngularDamping(), 0.2f);
  EXPECT_EQ(P->Slop(), 0.0f);
  EXPECT_EQ(P->Layers(), 1);
  EXPECT_TRUE(P->AllowSleep());
  EXPECT_TRUE(P->Active());
  EXPECT_EQ(P->Friction(), 0.4f);
  EXPECT_EQ(P->Restitution(), 0.2f);
  EXPECT_EQ(P->Density(), 1.0f);
  EXPECT_FALSE(P->Sensor());
  EXPECT_FALSE(P->AllowSubColliders());
  EXPECT_EQ(P->MaxAngularVelocity()->Point(), TPoint3D());

  // Any coordinate of a bound reaches Settings at once.
  P->MaxLinearVelocity()->SetY(5);
  EXPECT_EQ(P->Settings().MaxLinearVelocity, TPoint3D(0, 5, 0));
  P->MinAngularVelocity()->SetPoint({-1, -2, -3});
  EXPECT_EQ(P->Settings().MinAngularVelocity, TPoint3D(-1, -2, -3));

  auto* J = FSystem->Joints()->Add();
  const TRigidJoint R = J->Joint();
  EXPECT_TRUE(R.Enabled);
  EXPECT_EQ(R.JointType, TRigidJointType::Fixed);
  EXPECT_EQ(R.Stiffness, 100.0f);
  EXPECT_EQ(R.Damping, 1.0f);
  EXPECT_EQ(R.RestLength, 2.0f);
  constexpr float LMax = std::numeric_limits<float>::max();
  EXPECT_EQ(R.BreakForce, TRigidVec3(LMax, LMax, LMax));
  EXPECT_EQ(R.BreakTorque, TRigidVec3(LMax, LMax, LMax));
  EXPECT_EQ(R.Axis, TRigidVec3(0, 1, 0));
  EXPECT_EQ(R.BodyA, nullptr);
  EXPECT_EQ(J->Motor(), TRigidJointMotorType::NoMotor);
  EXPECT_EQ(J->DisplayName(), "");
  J->Axis()->SetPoint({0, 2, 0});
  EXPECT_EQ(J->Joint().Axis, TRigidVec3(0, 1, 0));
}

TEST_F(PhysicsPrefabTest, AWrittenFormReadsBackTheSameSystem) {
  TControl3D* C = Control();
  C->SetName("Ball");
  // A coordinate is written when it differs from its point's own default, 0 included.
  C->Scale()->SetY(0);
  auto* P = Collider(C, ckSphere);
  P->SetDensity(0.25f);
  P->MaxLinearVelocity()->SetY(5);
  auto* J = FSystem->Joints()->Add();
  J->SetControlA(C);
  J->SetDisplayName("spring");
  J->Axis()->SetPoint({1, 0, 0});
  FSystem->SetName("Physics");
  const std::string LText = TWriter::WriteComponent(FRoot.get());
  // Active, Async and Accuracy have no default: they are always written.
  EXPECT_NE(LText.find("Active = False"), std::string::npos) << LText;
  EXPECT_NE(LText.find("Async = False"), std::string::npos);
  EXPECT_NE(LText.find("Accuracy = 10"), std::string::npos);
  EXPECT_EQ(LText.find("Scale.X"), std::string::npos);

  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRoot.get());
  auto* LSystem = dynamic_cast<TVantrelPhysicsSystem*>(LRoot->FindComponent("Physics"));
  ASSERT_NE(LSystem, nullptr);
  ASSERT_EQ(LSystem->Colliders()->Count(), 1);
  const TVantrelPhysicsColliderPrefab* Q = LSystem->Colliders()->Items(0);
  EXPECT_EQ(Q->Control(), LRoot->FindComponent("Ball"));
  EXPECT_EQ(Q->Kind(), ckSphere);
  EXPECT_EQ(Q->Density(), 0.25f);
  EXPECT_EQ(Q->Settings().MaxLinearVelocity, TPoint3D(0, 5, 0));
  ASSERT_EQ(LSystem->Joints()->Count(), 1);
  EXPECT_EQ(LSystem->Joints()->Items(0)->DisplayName(), "spring");
  EXPECT_EQ(LSystem->Joints()->Items(0)->Axis()->Point(), TPoint3D(1, 0, 0));
  EXPECT_EQ(LSystem->Joints()->Items(0)->ControlA(), Q->Control());
  EXPECT_EQ(Q->Control()->Scale()->Point(), TPoint3D(1, 0, 1));
}

TEST_F(PhysicsPrefabTest, CopiesKeepEverythingAndOtherKindsAreRefused) {
  TControl3D* C = Control();
  auto* P = Collider(C, ckSphere);
  P->SetDensity(0.01f);
  P->SetSensor(true);
  P->MaxLinearVelocity()->SetPoint({1, 2, 3});
  TObjectPtr<TVantrelPhysicsColliderPrefabs> LCopy(
      New<TVantrelPhysicsColliderPrefabs>(FSystem, TVantrelPhysicsColliderPrefab::ClassInfo()));
  LCopy->Assign(FSystem->Colliders());
  ASSERT_EQ(LCopy->Count(), 1);
  TVantrelPhysicsColliderPrefab* Q = LCopy->Items(0);
  EXPECT_EQ(Q->Control(), C);
  EXPECT_EQ(Q->Kind(), ckSphere);
  EXPECT_EQ(Q->Density(), 0.01f);
  EXPECT_TRUE(Q->Sensor());
  EXPECT_EQ(Q->Settings().MaxLinearVelocity, TPoint3D(1, 2, 3));
  // The bound's property shows what Settings holds, so a stored copy keeps it.
  EXPECT_EQ(Q->MaxLinearVelocity()->Point(), TPoint3D(1, 2, 3));

  auto* J = FSystem->Joints()->Add();
  J->SetDisplayName("hinge");
  J->Anchor()->SetPoint({1, 0, 0});
  auto* K = FSystem->Joints()->Add();
  K->Assign(J);
  EXPECT_EQ(K->DisplayName(), "hinge");
  EXPECT_EQ(K->Anchor()->Point(), TPoint3D(1, 0, 0));

  EXPECT_THROW(J->Assign(P), EConvertError);
}

TEST_F(PhysicsPrefabTest, AFreedControlIsForgottenAndItsBodyStays) {
  TControl3D* A = Control({0, 0, 0});
  TControl3D* B = Control({3, 0, 0});
  Collider(A, ckBox);
  auto* J = FSystem->Joints()->Add();
  J->SetControlA(A);
  J->SetControlB(B);
  FSystem->SetActive(true);
  ASSERT_EQ(FSystem->Engine()->BodyCount(), 1);
  TRigidBody* LBody = BodyOf(A);
  A->Free();
  EXPECT_EQ(FSystem->Colliders()->Items(0)->Control(), nullptr);
  EXPECT_EQ(J->ControlA(), nullptr);
  EXPECT_EQ(J->ControlB(), B);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 1);
  // The body no longer names the freed control.
  EXPECT_EQ(LBody->UserData(), nullptr);
  EXPECT_EQ(LBody->GetFirstCollider()->UserData(), nullptr);
  // Deactivation takes every body its prefabs made.
  FSystem->SetActive(false);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);
}

TEST_F(PhysicsPrefabTest, JointsAreRecordedOnBodyAOnce) {
  TControl3D* A = Control({0, 0, 0});
  TControl3D* B = Control({3, 0, 0});
  Collider(A, ckBox);
  Collider(B, ckSphere);
  auto* J = FSystem->Joints()->Add();
  J->SetControlA(A);
  J->SetControlB(B);
  J->SetJointType(TRigidJointType::StiffSpring);
  for (int LRound = 0; LRound < 2; ++LRound) {
    // The second activation (the scene paused meanwhile) makes the bodies and joint anew.
    FSystem->SetActive(true);
    TRigidBody* LA = BodyOf(A);
    TRigidBody* LB = BodyOf(B);
    ASSERT_EQ(LA->Joints().size(), 1u);
    EXPECT_EQ(LB->Joints().size(), 0u);
    EXPECT_EQ(LA->Joints()[0]->BodyA, LA);
    EXPECT_EQ(LA->Joints()[0]->BodyB, LB);
    EXPECT_EQ(LA->Joints()[0]->JointType, TRigidJointType::StiffSpring);
    FSystem->Engine()->SetActive(false);
  }

  // A control whose slot holds something else: that joint is left out with a warning,
  // and activation goes on.
  TObjectPtr<TComponent> LStranger(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TControl3D* C = Control({6, 0, 0});
  C->SetTagObject(LStranger.get());
  auto* K = FSystem->Joints()->Add();
  K->SetControlA(C);
  K->SetControlB(A);
  K->SetDisplayName("odd");
  TLogCapture LLog;
  FSystem->SetActive(true);
  EXPECT_TRUE(FSystem->Active());
  EXPECT_TRUE(LLog.Contains("joint \"odd\" skipped"));
  EXPECT_EQ(K->Joint().BodyA, nullptr);
  EXPECT_EQ(BodyOf(A)->Joints().size(), 1u);
}

TEST_F(PhysicsPrefabTest, DeactivationRemovesTheJointOnlyOfItsPrefab) {
  // Both bodies are the application's; a joint prefab joins them.
  TControl3D* A = Control({0, 0, 0});
  TControl3D* B = Control({3, 0, 0});
  FSystem->AddBoxCollider(A, TVantrelColliderSettings::Create(eDynamicBody));
  FSystem->AddSphereCollider(B, TVantrelColliderSettings::Create(eDynamicBody));
  TRigidBody* LA = BodyOf(A);
  TRigidBody* LB = BodyOf(B);
  auto* J = FSystem->Joints()->Add();
  J->SetControlA(A);
  J->SetControlB(B);
  FSystem->SetActive(true);
  ASSERT_EQ(LA->Joints().size(), 1u);
  LA->AddJoint(TRigidJoint::Create(TRigidJointType::Hinge, LA, LB, {}, {0, 1, 0}));
  LB->AddJoint(TRigidJoint::Create(TRigidJointType::Magnet, LB, LA, {}, {0, 1, 0}));
  FSystem->SetActive(false);
  ASSERT_EQ(LA->Joints().size(), 1u);
  EXPECT_EQ(LA->Joints()[0]->JointType, TRigidJointType::Hinge);
  EXPECT_EQ(LB->Joints().size(), 1u);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 2);
}

TEST_F(PhysicsPrefabTest, SubCollidersAreMadeForChildrenAndRemovedWithTheirPrefab) {
  TControl3D* LParent = Control({0, 0, 0});
  for (int I = 0; I < 3; ++I) {
    auto* LChild = New<TDummy>(FRoot.get());
    LChild->SetParent(LParent);
    LChild->Position()->SetX(float(2 * I + 2));
  }
  auto* P = Collider(LParent, ckBox);
  P->SetAllowSubColliders(true);
  FSystem->SetActive(true);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 4);
  for (TFmxObject* C : LParent->ChildList()) EXPECT_NE(BodyOf(C), nullptr);
  // Activating again (the scene paused meanwhile) builds them once, not twice.
  FSystem->Engine()->SetActive(false);
  FSystem->SetActive(true);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 4);
  FSystem->SetActive(false);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);
  for (TFmxObject* C : LParent->ChildList()) EXPECT_EQ(C->TagObject(), nullptr);
}

// A body made for a prefab may leave through the published scene, the way the scene's own
// users remove bodies (from a contact handler too): its control forgets it, so switching
// off, the remote commands and the next body made touch nothing freed and no other body.
TEST_F(PhysicsPrefabTest, ABodyRemovedThroughTheSceneIsForgotten) {
  enum TWay { wRemoveBody, wRemoveAllBodies, wFromAContactHandler, wAllFromAContactHandler };
  for (TWay LWay : {wRemoveBody, wRemoveAllBodies, wFromAContactHandler, wAllFromAContactHandler}) {
    SetUp();
    TControl3D* LBall = Control({0, -1.2f, 0});
    TControl3D* LFloor = Control({0, 0, 0});
    Collider(LBall, ckSphere);
    Collider(LFloor, ckBox, eStaticBody);
    FSystem->SetActive(true);
    TRigidBody* LBody = BodyOf(LBall);
    ASSERT_NE(LBody, nullptr);
    int LRemoved = 0;
    FSystem->OnBeginContact = [&](PRigidContactConstraint, TRigidBody*, TRigidBody*) {
      if (LRemoved++) return;
      if (LWay == wFromAContactHandler) FSystem->Engine()->RemoveBody(LBody);
      else FSystem->Engine()->RemoveAllBodies();
    };
    switch (LWay) {
      case wRemoveBody: FSystem->Engine()->RemoveBody(LBody); break;
      case wRemoveAllBodies: FSystem->Engine()->RemoveAllBodies(); break;
      default:
        FSystem->Engine()->SetFixedDeltaTime(1.0f / 60.0f);
        for (int I = 0; I < 60 && !LRemoved; ++I) FSystem->Step();
        ASSERT_EQ(LRemoved, 1) << LWay;
    }
    EXPECT_EQ(LBall->TagObject(), nullptr) << LWay;
    // The next body made must not be taken for the freed one.
    TControl3D* LOther = Control({5, 0, 0});
    FSystem->AddSphereCollider(LOther, TVantrelColliderSettings::Create(eDynamicBody));
    TRigidBody* LOtherBody = BodyOf(LOther);
    ASSERT_NE(LOtherBody, nullptr);
    FSystem->RemoteBodyImpulse(LBall, {0, -100, 0});
    FSystem->RemoteBodyVelocity(LBall, {0, -100, 0}, true);
    EXPECT_EQ(LOtherBody->LinearVelocity(), TRigidVec3()) << LWay;
    FSystem->RemoveCollider(LBall);
    EXPECT_EQ(LOther->TagObject(), LOtherBody) << LWay;
    FSystem->SetActive(false);
    EXPECT_EQ(LOther->TagObject(), LOtherBody) << LWay;
    FSystem->OnBeginContact = nullptr;
    FRoot.reset();
  }
}

// Switching the system off or on removes the prefabs' bodies, which ends their touches:
// a contact handler that then clears or deletes prefabs, or frees their controls, leaves
// the switch working on what is left.
TEST_F(PhysicsPrefabTest, AContactHandlerThatEditsThePrefabsWhileTheSystemSwitches) {
  enum TEdit { eClear, eDeleteFirst, eDeleteLast, eFreeControls };
  for (const bool LOn : {false, true})
    for (TEdit LEdit : {eClear, eDeleteFirst, eDeleteLast, eFreeControls}) {
      SetUp();
      TControl3D* LFloor = Control({0, 0, 0});
      TControl3D* LBall = Control({0, -1.1f, 0});
      Collider(LFloor, ckBox, eStaticBody);
      Collider(LBall, ckSphere);
      FSystem->SetActive(true);
      FSystem->Engine()->SetFixedDeltaTime(1.0f / 60.0f);
      bool LTouch = false;
      FSystem->OnBeginContact = [&](PRigidContactConstraint, TRigidBody*, TRigidBody*) { LTouch = true; };
      for (int I = 0; I < 60 && !LTouch; ++I) FSystem->Step();
      ASSERT_TRUE(LTouch);
      int LEnds = 0;
      FSystem->OnEndContact = [&](PRigidContactConstraint, TRigidBody*, TRigidBody*) {
        if (LEnds++) return;
        switch (LEdit) {
          case eClear: FSystem->Colliders()->Clear(); break;
          case eDeleteFirst: FSystem->Colliders()->Delete(0); break;
          case eDeleteLast: FSystem->Colliders()->Delete(FSystem->Colliders()->Count() - 1); break;
          case eFreeControls:
            LFloor->Free();
            LBall->Free();
            break;
        }
      };
      FSystem->SetActive(LOn);
      EXPECT_EQ(LEnds, 1) << LOn << " " << LEdit;
      // What is left is whole: switching again works, and off leaves no prefab body.
      FSystem->SetActive(true);
      FSystem->SetActive(false);
      for (int I = 0; I < FSystem->Colliders()->Count(); ++I)
        if (TControl3D* C = FSystem->Colliders()->Items(I)->Control()) {
          EXPECT_EQ(C->TagObject(), nullptr);
        }
      FSystem->OnBeginContact = nullptr;
      FSystem->OnEndContact = nullptr;
      FRoot.reset();
    }
}

}  // namespace
}  // namespace vantrel
