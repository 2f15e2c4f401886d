// Joints: creation, the spring's numbers, breaking, anti-gravity, cycles and degenerate
// settings.
#include <gtest/gtest.h>

#include <cmath>

#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

class RigidJoints : public ::testing::Test {
 protected:
  void SetUp() override {
    Scene = MakeScene(0.02f);
    Scene->SetGravity({});
    A = AddBody(*Scene, eDynamicBody, {0, 0, 0});
    B = AddBody(*Scene, eDynamicBody, {3, 0, 0});
    AddSphere(A, 0.5f);
    AddSphere(B, 0.5f);
  }
  std::unique_ptr<TRigidScene> Scene;
  TRigidBody* A;
  TRigidBody* B;
};

TEST_F(RigidJoints, CreationDefaults) {
  const TRigidJoint J = TRigidJoint::Create(TRigidJointType::Hinge, A, B, {1, 0, 0}, {0, 2, 0});
  EXPECT_TRUE(J.Enabled);
  EXPECT_EQ(J.BreakForce.X, RigidMaxSingle);
  EXPECT_EQ(J.Axis, TRigidVec3(0, 2, 0));  // kept as given
  EXPECT_EQ(J.Swap().BodyA, B);
  EXPECT_EQ(J.Swap().Anchor, J.Anchor);
  PRigidJoint P = A->AddJoint(TRigidJointType::StiffSpring, B, {}, {0, 2, 0});
  EXPECT_FALSE(P->Enabled);  // does nothing until enabled
  EXPECT_EQ(P->Axis, TRigidVec3(0, 1, 0));
  P->Stiffness = 10;
  P->RestLength = 2;
  A->SolveJoints(nullptr, {}, 0.02f);
  EXPECT_EQ(A->LinearVelocity(), TRigidVec3());
}

TEST_F(RigidJoints, SpringPullsByStiffnessTimesStretch) {
  TRigidJoint J = TRigidJoint::Create(TRigidJointType::StiffSpring, A, B, {}, {});
  J.Stiffness = 10;
  J.RestLength = 2;
  PRigidJoint P = A->AddJoint(J);
  P->Solve(nullptr, {}, 0.02f);
  // normalised(A - B) * -10 * (3 - 2) * 0.02 = 0.2 towards B for A, the opposite for B.
  EXPECT_NEAR(A->LinearVelocity().X, 0.2f, 1e-6f);
  EXPECT_NEAR(B->LinearVelocity().X, -0.2f, 1e-6f);
}

TEST_F(RigidJoints, BreakingComparesMagnitudes) {
  TRigidJoint J = TRigidJoint::Create(TRigidJointType::StiffSpring, A, B, {}, {});
  J.BreakForce = {-5, -5, -5};
  PRigidJoint P = A->AddJoint(J);
  int Broken = 0;
  A->OnJointBreakForce = [&](TRigidBody* Body, PRigidJoint Joint) {
    EXPECT_EQ(Body, A);
    EXPECT_EQ(Joint, P);
    ++Broken;
  };
  A->ApplyConstraintForce({4, 0, 0});
  P->Solve(nullptr, {}, 0.02f);
  EXPECT_TRUE(P->Enabled);
  A->ApplyConstraintForce({2, 0, 0});
  P->Solve(nullptr, {}, 0.02f);
  EXPECT_FALSE(P->Enabled);
  EXPECT_EQ(Broken, 1);
  P->Solve(nullptr, {}, 0.02f);  // a broken joint stays in the list, doing nothing
  EXPECT_EQ(Broken, 1);
  EXPECT_EQ(A->Joints().size(), 1u);
}

TEST_F(RigidJoints, AntiGravityCancelsGravity) {
  Scene->SetGravity({0, 9.81f, 0});
  TRigidJoint J = TRigidJoint::Create(TRigidJointType::StiffSpring, A, B, {}, {});
  J.AntiGravity = true;
  J.RestLength = 3;
  A->AddJoint(J);
  A->SetLinearDamping(0);
  B->SetLinearDamping(0);
  PRigidJoint P = A->Joints()[0].get();
  P->ApplyInvGravity({0, -9.81f, 0}, 0.0f);  // no time: nothing
  EXPECT_EQ(A->Force(), TRigidVec3());
  Simulate(*Scene, 0.5f);
  EXPECT_NEAR(A->WorldCenter().Y, 0.0f, 1e-4f);
  EXPECT_NEAR(B->WorldCenter().Y, 0.0f, 1e-4f);
}

// A limited hinge turns its body's spin back when the angles it checks (the body's Euler
// angles in degrees, plus the spin it keeps: the body's spin times the axis, component by
// component) leave their limits: a limit on any one axis holds, whatever the axes before
// it show inside theirs.
TEST_F(RigidJoints, ALimitOnEachAxisOfALimitedHingeHolds) {
  constexpr float Turned = 0.3f, Spin = 2.0f;
  for (const TRigidVec3& Axis :
       {TRigidVec3(1, 0, 0), TRigidVec3(0, 1, 0), TRigidVec3(0, 0, 1), TRigidVec3(0, 0.6f, 0.8f)}) {
    const TRigidVec3 Kept(Axis.X * Axis.X * Spin, Axis.Y * Axis.Y * Spin, Axis.Z * Axis.Z * Spin);
    const TRigidVec3 E = TRigidQuaternion(Axis, Turned).Normalize().ToEulerianAngles() + Kept;
    for (int Limited = -1; Limited < 3; ++Limited) {  // -1: every axis inside its limits
      if (Limited >= 0 && std::fabs(E[Limited]) < 1e-3f) continue;  // an axis at 0 is not checked
      SCOPED_TRACE(::testing::Message() << "hinge axis (" << Axis.X << ", " << Axis.Y << ", " << Axis.Z
                                        << "), checked angles (" << E.X << ", " << E.Y << ", " << E.Z
                                        << "), limited axis " << Limited);
      A->ClearJoints();
      TRigidJoint J = TRigidJoint::Create(TRigidJointType::LimitedHinge, A, B, {}, Axis);
      J.MinValue = {-1000, -1000, -1000};
      J.MaxValue = {1000, 1000, 1000};
      if (Limited >= 0) {
        J.MinValue[Limited] = E[Limited] + 1;
        J.MaxValue[Limited] = E[Limited] + 2;
      }
      PRigidJoint P = A->AddJoint(J);
      A->SetQuaternion(TRigidQuaternion(Axis, Turned));
      A->SetLinearVelocity({});
      A->SetAngularVelocity(Axis * Spin);
      P->Solve(nullptr, {}, 0.02f);
      ExpectVec(A->AngularVelocity(), Limited >= 0 ? Kept * -1.0f : Kept);
    }
  }
}

TEST_F(RigidJoints, RemovalFindsEitherOrder) {
  B->AddJoint(TRigidJoint::Create(TRigidJointType::Magnet, B, A, {}, {}));
  A->RemoveJoint(TRigidJointType::Magnet, B);
  EXPECT_EQ(B->Joints().size(), 1u) << "only the holder's list is searched";
  B->RemoveJoint(TRigidJointType::Magnet, A);
  EXPECT_TRUE(B->Joints().empty());
}

TEST_F(RigidJoints, CyclesAndDegenerateSettingsStayFinite) {
  // A holds a joint to B and B one to A: waking follows the cycle once.
  A->AddJoint(TRigidJoint::Create(TRigidJointType::Magnet, A, B, {}, {}));
  B->AddJoint(TRigidJoint::Create(TRigidJointType::Magnet, B, A, {}, {}));
  A->SetToSleep(true);
  B->SetToSleep(true);
  A->ReactivateJointBodies();
  EXPECT_TRUE(A->IsAwake());
  EXPECT_TRUE(B->IsAwake());
  // A magnet without stiffness does not pull (and divides by nothing).
  Simulate(*Scene, 0.2f);
  EXPECT_TRUE(RigidVecIsFinite(A->WorldCenter()));
  EXPECT_TRUE(RigidVecIsFinite(B->WorldCenter()));
  // Every joint type runs without producing NaN, hinges included (w a hair above 1).
  for (auto Type : {TRigidJointType::Fixed, TRigidJointType::BallAndSocket, TRigidJointType::Hinge,
                    TRigidJointType::LimitedHinge, TRigidJointType::Prismatic, TRigidJointType::StiffSpring,
                    TRigidJointType::Magnet, TRigidJointType::Buoyancy}) {
    A->ClearJoints();
    B->ClearJoints();
    TRigidJoint J = TRigidJoint::Create(Type, A, B, {0, 0, 0}, {0, 0, 1});
    J.Motor = TRigidJointMotorType::VelocityMotor;
    J.MotorForce = {0, 0, 1};
    A->AddJoint(J);
    *A->GetQuaternionRef() = TRigidQuaternion(0, 0, 0, 1.0000001f);
    Simulate(*Scene, 0.1f);
    EXPECT_TRUE(RigidVecIsFinite(A->WorldCenter())) << static_cast<int>(Type);
    EXPECT_TRUE(RigidVecIsFinite(A->AngularVelocity())) << static_cast<int>(Type);
  }
  // A joint whose other body lost its colliders does nothing.
  A->ClearJoints();
  A->AddJoint(TRigidJoint::Create(TRigidJointType::Fixed, A, B, {}, {}));
  B->RemoveAllColliders();
  EXPECT_NO_THROW(Simulate(*Scene, 0.05f));
}

}  // namespace
}  // namespace vantrel
