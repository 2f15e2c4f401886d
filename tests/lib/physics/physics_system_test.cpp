// The physics system: defaults and clamps, bodies made for controls, the demo's set-up run
// headless, pose copies through the main-thread queue, thread switching, removals while
// copies are queued, remote commands, contacts and joints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "lib/context/context_gles_test_support.h"
#include "lib/formats/model.h"
#include "lib/physics/physics.h"
#include "lib/physics/rigid/collider_capsule.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/scene/capsule.h"
#include "lib/scene/cube.h"
#include "physics_test_support.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

class PhysicsSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    FSystem = New<TVantrelPhysicsSystem>(FRoot.get());
  }
  void TearDown() override {
    FRoot.reset();
    DrainQueue();
  }
  template <class T = TControl3D>
  T* Control(float W, float H, float D, const TPoint3D& APos = {}) {
    auto* C = New<T>(FRoot.get());
    C->SetSize(W, H, D);
    C->Position()->SetPoint(APos);
    return C;
  }
  // A fixed step, so that simulated time does not follow the clock.
  void StepFor(float ASeconds) {
    FSystem->Engine()->SetFixedDeltaTime(1.0f / 33.0f);
    for (int I = 0; I < int(ASeconds * 33.0f + 0.5f); ++I) FSystem->Step();
  }

  TObjectPtr<TComponent> FRoot;
  TVantrelPhysicsSystem* FSystem = nullptr;
};

TEST_F(PhysicsSystemTest, DefaultsAndClamps) {
  EXPECT_FALSE(FSystem->Active());
  EXPECT_FALSE(FSystem->Async());
  EXPECT_EQ(FSystem->Accuracy(), 10);
  EXPECT_FALSE(FSystem->HitTest());
  EXPECT_EQ(FSystem->Width(), 500);
  TRigidScene& S = *FSystem->Engine();
  EXPECT_EQ(S.Gravity(), TRigidVec3(0, 9.81f, 0));
  EXPECT_NEAR(S.LastDeltaTime(), 1.0f / 33.0f, 1e-6f);
  EXPECT_TRUE(S.AllowSleep());
  EXPECT_TRUE(S.EnableFriction());
  EXPECT_EQ(S.Bounds().Min, TRigidVec3(-250, -250, -250));
  EXPECT_EQ(S.Bounds().Max, TRigidVec3(250, 250, 250));
  EXPECT_EQ(FSystem->Colliders()->Count(), 0);
  EXPECT_EQ(FSystem->Joints()->Count(), 0);

  for (auto [In, Out] : {std::pair{0, 1}, {100, 25}, {-3, 1}, {7, 7}}) {
    FSystem->SetAccuracy(In);
    EXPECT_EQ(FSystem->Accuracy(), Out) << In;
  }
  // The size is the world's extent.
  FSystem->SetSize(100, 40, 60);
  EXPECT_EQ(S.Bounds().Max, TRigidVec3(50, 20, 30));

  const TVantrelColliderSettings C = TVantrelColliderSettings::Create(eKinematicBody);
  EXPECT_EQ(C._Type, eKinematicBody);
  EXPECT_EQ(C.LinearDamping, 0.5f);
  EXPECT_EQ(C.AngularDamping, 0.2f);
  EXPECT_EQ(C.Layers, 1);
  EXPECT_TRUE(C.AllowSleep && C.Active);
  EXPECT_FALSE(C.AllowSubColliders || C.Data.Sensor || C.LockRotAxisX || C.LockMoveAxisZ);
  EXPECT_EQ(C.Data.Friction, 0.4f);
  EXPECT_EQ(C.Data.Restitution, 0.2f);
  EXPECT_EQ(C.Data.Density, 1.0f);
  EXPECT_EQ(C.MaxLinearVelocity, TPoint3D());

  EXPECT_EQ(RaisedMessage([&] { FSystem->LoadFromDefinition(nullptr); }),
            "not supported yet to load TVantrelPhysicsSystem from definition");
}

// The component's box is the world's extent wherever the component is: moved, scaled or
// turned (also to the value it has), the bounds follow as they follow a resize, and a form
// that keeps the default size reads back the world where its component stands.
TEST_F(PhysicsSystemTest, TheWorldsBoundsFollowTheComponentsPlace) {
  const auto LExpectBounds = [](TVantrelPhysicsSystem& ASystem, const TRigidVec3& AMin, const TRigidVec3& AMax) {
    const TRigidAABB& B = ASystem.Engine()->Bounds();
    for (int I = 0; I < 3; ++I) {
      EXPECT_NEAR(B.Min[I], AMin[I], 1e-3f) << "min " << I;
      EXPECT_NEAR(B.Max[I], AMax[I], 1e-3f) << "max " << I;
    }
  };
  const struct {
    const char* Name;
    std::function<void(TVantrelPhysicsSystem&)> Place;
    TRigidVec3 Min, Max;
  } LCases[] = {
      {"moved", [](TVantrelPhysicsSystem& S) { S.Position()->SetX(100); }, {-150, -250, -250}, {350, 250, 250}},
      {"moved to where it is", [](TVantrelPhysicsSystem& S) { S.Position()->SetX(100); }, {-150, -250, -250},
       {350, 250, 250}},
      {"moved on all axes", [](TVantrelPhysicsSystem& S) { S.Position()->SetPoint({-50, 20, 300}); },
       {-300, -230, 50}, {200, 270, 550}},
      {"scaled", [](TVantrelPhysicsSystem& S) { S.Scale()->SetY(2); }, {-300, -480, 50}, {200, 520, 550}},
      {"back home, resized and turned a quarter about Y",
       [](TVantrelPhysicsSystem& S) {
         S.Position()->SetPoint({0, 0, 0});
         S.Scale()->SetY(1);
         S.SetSize(100, 40, 60);
         S.RotationAngle()->SetY(90);
       },
       {-30, -20, -50}, {30, 20, 50}},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    LCase.Place(*FSystem);
    LExpectBounds(*FSystem, LCase.Min, LCase.Max);
  }

  FSystem->RotationAngle()->SetY(0);
  FSystem->SetSize(500, 500, 500);
  FSystem->Position()->SetX(100);
  FSystem->SetName("Physics");
  const std::string LText = TWriter::WriteComponent(FRoot.get());
  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRoot.get());
  auto* LRead = dynamic_cast<TVantrelPhysicsSystem*>(LRoot->FindComponent("Physics"));
  ASSERT_NE(LRead, nullptr);
  SCOPED_TRACE(LText);
  LExpectBounds(*LRead, {-150, -250, -250}, {350, 250, 250});
}

// The world's bounds and the bodies are in one space, the world's: a physics system under
// a moved, then scaled, parent has its box where it stands in the world as bounds, and a
// body is inside or outside by where its collider is (a control's body keeps its origin
// at the world's origin). Bodies of controls in the box keep falling; one beside it sleeps.
TEST_F(PhysicsSystemTest, UnderAMovedParentTheBoundsAreWhereTheBodiesAre) {
  auto* LParent = Control(1, 1, 1, {1000, 0, 0});
  FSystem->SetParent(LParent);
  const TRigidAABB& B = FSystem->Engine()->Bounds();
  EXPECT_EQ(B.Min, TRigidVec3(750, -250, -250));
  EXPECT_EQ(B.Max, TRigidVec3(1250, 250, 250));
  auto* LInside = Control(2, 2, 2, {100, 0, 0});
  auto* LBeside = Control(2, 2, 2, {300, 0, 0});
  for (TControl3D* C : {LInside, LBeside}) {
    C->SetParent(LParent);
    FSystem->AddSphereCollider(C, TVantrelColliderSettings::Create(eDynamicBody));
  }
  const TRigidAABB& LBall = BodyOf(LInside)->GetFirstCollider()->WorldAABB();
  for (int I = 0; I < 3; ++I) {
    EXPECT_LE(B.Min[I], LBall.Min[I]) << I;
    EXPECT_GE(B.Max[I], LBall.Max[I]) << I;
  }
  FSystem->SetActive(true);
  StepFor(0.5f);
  DrainQueue();
  EXPECT_TRUE(BodyOf(LInside)->IsAwake());
  EXPECT_GT(LInside->AbsolutePosition().Y, 0.5f) << "falls";
  EXPECT_NEAR(LInside->AbsolutePosition().X, 1100, 1e-3f);
  EXPECT_FALSE(BodyOf(LBeside)->IsAwake());
  EXPECT_EQ(LBeside->AbsolutePosition().Y, 0.0f);

  // Scaled, the parent takes the box with it: the body beside is inside now, and woken,
  // it stays awake.
  LParent->Scale()->SetX(2);
  EXPECT_NEAR(B.Min.X, 500, 1e-3f);
  EXPECT_NEAR(B.Max.X, 1500, 1e-3f);
  BodyOf(LBeside)->SetToAwake();
  StepFor(0.5f);
  EXPECT_TRUE(BodyOf(LBeside)->IsAwake());
}

TEST_F(PhysicsSystemTest, ShapesFollowTheControlsSizeAndScale) {
  const auto S = TVantrelColliderSettings::Create(eDynamicBody);
  // A sphere takes half the largest side.
  auto* LBall = Control(2, 5, 3, {1, 2, 3});
  FSystem->AddSphereCollider(LBall, S);
  auto* LSphere = dynamic_cast<TRigidSphereCollider*>(BodyOf(LBall)->GetFirstCollider());
  ASSERT_NE(LSphere, nullptr);
  EXPECT_FLOAT_EQ(LSphere->Radius(), 2.5f);
  EXPECT_EQ(LSphere->Local().Position, TRigidVec3(1, 2, 3));
  EXPECT_EQ(LSphere->UserData(), static_cast<void*>(LBall));
  EXPECT_EQ(LSphere->UserDataType(), TControl3D::ClassInfo());
  EXPECT_EQ(BodyOf(LBall)->UserDataType(), TControl3D::ClassInfo());

  // A capsule prefab spans the control's whole height: 1 wide and 4 high gives radius 0.5
  // and a segment of 3 between the caps.
  auto* LPillar = Control(1, 4, 1);
  auto* P = FSystem->Colliders()->Add();
  P->SetControl(LPillar);
  P->SetKind(ckCapsule);
  FSystem->SetActive(true);
  auto* LCapsule = dynamic_cast<TRigidCapsuleCollider*>(BodyOf(LPillar)->GetFirstCollider());
  ASSERT_NE(LCapsule, nullptr);
  EXPECT_FLOAT_EQ(LCapsule->Radius(), 0.5f);
  EXPECT_FLOAT_EQ(LCapsule->Height(), 3.0f);
  // Asked for directly: radius 1.5 and length 5 leave a segment of 2; a scaled control
  // scales both, the caps by the X scale.
  auto* LOther = Control(1, 1, 1);
  FSystem->AddCapsuleCollider(LOther, S, 1.5f, 5);
  LCapsule = dynamic_cast<TRigidCapsuleCollider*>(BodyOf(LOther)->GetFirstCollider());
  EXPECT_FLOAT_EQ(LCapsule->Radius(), 1.5f);
  EXPECT_FLOAT_EQ(LCapsule->Height(), 2.0f);
  FSystem->RemoveCollider(LOther);
  LOther->Scale()->SetPoint({2, 3, 2});
  FSystem->AddCapsuleCollider(LOther, S, 1.5f, 5);
  LCapsule = dynamic_cast<TRigidCapsuleCollider*>(BodyOf(LOther)->GetFirstCollider());
  EXPECT_FLOAT_EQ(LCapsule->Radius(), 3.0f);
  EXPECT_FLOAT_EQ(LCapsule->Height(), 15.0f - 6.0f);

  // On a capsule primitive the prefab is the capsule drawn: its radius, its height.
  auto* LDrawn = Control<TVantrelCapsule>(1, 2, 1);
  P = FSystem->Colliders()->Add();
  P->SetControl(LDrawn);
  P->SetKind(ckCapsule);
  FSystem->SetActive(false);
  FSystem->SetActive(true);
  LCapsule = dynamic_cast<TRigidCapsuleCollider*>(BodyOf(LDrawn)->GetFirstCollider());
  ASSERT_NE(LCapsule, nullptr);
  const TBoundingBox LDrawnBox = LDrawn->GetBoundingBox();
  EXPECT_NEAR(LDrawnBox.Height(), 2, 1e-4);
  EXPECT_NEAR(LCapsule->Radius() * 2, LDrawnBox.Width(), 1e-3);
  EXPECT_NEAR(LCapsule->Height() + 2 * LCapsule->Radius(), LDrawnBox.Height(), 1e-4);

  // A box on a mesh sits on its geometry's box; a mesh control writes poses back as a
  // scene control.
  auto* LCube = Control<TVantrelCube>(2, 4, 6, {0, -10, 0});
  FSystem->AddBoxCollider(LCube, S);
  const TRigidCollider* LBox = BodyOf(LCube)->GetFirstCollider();
  EXPECT_NEAR(LBox->e().X, 1.0f, 1e-4f);
  EXPECT_NEAR(LBox->e().Y, 2.0f, 1e-4f);
  EXPECT_NEAR(LBox->e().Z, 3.0f, 1e-4f);
  EXPECT_EQ(LBox->UserDataType(), TVantrelControl::ClassInfo());
}

TEST_F(PhysicsSystemTest, PrefabKindsThatMakeNoBody) {
  auto* LParticle = Control(1, 1, 1);
  auto* LPlain = Control(1, 1, 1);
  FSystem->Colliders()->Add()->SetControl(LParticle);
  FSystem->Colliders()->Items(0)->SetKind(ckParticle);
  FSystem->Colliders()->Add()->SetControl(LPlain);
  FSystem->Colliders()->Items(1)->SetKind(ckMesh);
  FSystem->SetActive(true);
  EXPECT_EQ(LParticle->TagObject(), nullptr);
  EXPECT_EQ(LPlain->TagObject(), nullptr);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);

  // A particle is made only on request, and handed back rather than stored.
  TRigidBody* LBody = nullptr;
  FSystem->AddParticleCollider(LParticle, TControl3D::ClassInfo(), TVantrelColliderSettings::Create(eDynamicBody),
                               TMatrix3D::CreateTranslation({4, 5, 6}), 0.3f, LBody);
  ASSERT_NE(LBody, nullptr);
  EXPECT_EQ(LParticle->TagObject(), nullptr);
  EXPECT_EQ(LBody->GetFirstCollider()->Local().Position, TRigidVec3(4, 5, 6));
  FSystem->AddParticleCollider(nullptr, TControl3D::ClassInfo(), TVantrelColliderSettings::Create(eDynamicBody),
                               TMatrix3D::Identity, 0.3f, LBody);
  EXPECT_EQ(LBody, nullptr);
}

TEST_F(PhysicsSystemTest, RotatedControlKeepsItsPoseThroughTheCopyBack) {
  FSystem->Engine()->SetGravity({0, 0, 0});
  auto* LBox = Control<TVantrelCube>(2, 1, 1, {3, -4, 5});
  LBox->RotationAngle()->SetPoint({20, 35, -50});
  const TMatrix3D LBefore = LBox->AbsoluteMatrix();
  auto* P = FSystem->Colliders()->Add();
  P->SetControl(LBox);
  P->SetBodyType(eDynamicBody);
  FSystem->SetActive(true);
  // Held awake and still: the copy writes back the pose the body was made with.
  FSystem->RemoteBodyVelocity(LBox, {}, true);
  StepFor(0.1f);
  DrainQueue();
  const TMatrix3D LAfter = LBox->AbsoluteMatrix();
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 3; ++C) EXPECT_NEAR(LAfter.m[R][C], LBefore.m[R][C], 2e-3f) << R << "," << C;

  // Placed again from the control's own pose (turned about its vertical axis, as the
  // character controller turns its capsule), the body still hands it back unchanged.
  LBox->ResetRotationAngle();
  LBox->RotationAngle()->SetPoint({0, 70, 0});
  LBox->Position()->SetPoint({-2, 1, 4});
  const TMatrix3D LTurned = LBox->AbsoluteMatrix();
  FSystem->RemoteMeshTransform(LBox);
  FSystem->RemoteBodyVelocity(LBox, {}, true);
  FSystem->RemoteBodyAngularVelocity(LBox, {});
  StepFor(0.1f);
  DrainQueue();
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 3; ++C) EXPECT_NEAR(LBox->AbsoluteMatrix().m[R][C], LTurned.m[R][C], 2e-3f) << R << "," << C;
}

TEST_F(PhysicsSystemTest, RemoveColliderClearsTheSlotAndFreesOnlyBodies) {
  auto* LControl = Control(1, 1, 1);
  TObjectPtr<TComponent> LStranger(New<TComponent>(static_cast<TComponent*>(nullptr)));
  LControl->SetTagObject(LStranger.get());
  FSystem->RemoveCollider(LControl);
  EXPECT_EQ(LControl->TagObject(), nullptr);
  EXPECT_EQ(LStranger->Name(), "");  // still there

  FSystem->AddBoxCollider(LControl, TVantrelColliderSettings::Create(eStaticBody));
  ASSERT_NE(BodyOf(LControl), nullptr);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 1);
  FSystem->RemoveCollider(BodyOf(LControl));
  // The control no longer points at the freed body.
  EXPECT_EQ(LControl->TagObject(), nullptr);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);
}

TEST_F(PhysicsSystemTest, MeshCollidersNeedADefinition) {
  auto* LCube = Control<TVantrelCube>(1, 1, 1);
  TCustomDef* LDef = LCube->Def();
  LCube->SetDef(nullptr);
  EXPECT_EQ(RaisedMessage([&] { FSystem->AddMeshCollider(LCube, TVantrelColliderSettings::Create(eStaticBody)); }),
            "failed to add mesh collider - model mesh has no definition set");
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);
  // Given back, so that the cube frees it.
  LCube->SetDef(LDef);
  FSystem->AddMeshCollider(LCube, TVantrelColliderSettings::Create(eStaticBody));
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 1);
}

TEST_F(PhysicsSystemTest, AModelGivesItsFirstMeshOrAllOfThem) {
  auto* LModel = New<TVantrelModel>(FRoot.get());
  const auto S = TVantrelColliderSettings::Create(eStaticBody);
  EXPECT_EQ(RaisedMessage([&] { FSystem->AddMeshCollider(LModel, S); }),
            "failed to add mesh collider - model do not contain meshes");
  TVantrelCube* LParts[2];
  for (int I = 0; I < 2; ++I) {
    LParts[I] = Control<TVantrelCube>(2, 2, 2, {float(4 * I), 0, 0});
    LParts[I]->SetParent(LModel);
  }
  ASSERT_EQ(LModel->Meshes().size(), 2u);
  FSystem->AddMeshCollider(LModel, S);
  EXPECT_NE(BodyOf(LParts[0]), nullptr);
  EXPECT_EQ(BodyOf(LParts[1]), nullptr);
  EXPECT_EQ(LModel->TagObject(), nullptr);
  // With sub-colliders the walk gives every mesh below the model a body of its own.
  FSystem->RemoveCollider(LParts[0]);
  auto LAll = S;
  LAll.AllowSubColliders = true;
  FSystem->AddTerrainCollider(LModel, LAll);
  EXPECT_NE(BodyOf(LParts[0]), nullptr);
  EXPECT_NE(BodyOf(LParts[1]), nullptr);
  EXPECT_EQ(LModel->TagObject(), nullptr);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 2);
}

// A ground made from raw mesh data, as a mesh and as a terrain collider, wound both ways:
// it holds a falling sphere exactly when its face normals (as the mesh data computes them)
// point up, against gravity; wound the other way the sphere falls through, and the log
// says why when the collider is made.
TEST_F(PhysicsSystemTest, AMeshGroundHoldsOnTheSideItsNormalsPointToAndAWrongWindingIsLogged) {
  using TAdd = void (TVantrelPhysicsSystem::*)(TCustomMesh*, const TVantrelColliderSettings&);
  const struct {
    const char* Name;
    TAdd Add;
    std::vector<uint32_t> Indices;
  } LCases[] = {
      {"mesh, wound 0 1 2", &TVantrelPhysicsSystem::AddMeshCollider, {0, 1, 2, 0, 2, 3}},
      {"mesh, wound 0 2 1", &TVantrelPhysicsSystem::AddMeshCollider, {0, 2, 1, 0, 3, 2}},
      {"terrain, wound 0 1 2", &TVantrelPhysicsSystem::AddTerrainCollider, {0, 1, 2, 0, 2, 3}},
      {"terrain, wound 0 2 1", &TVantrelPhysicsSystem::AddTerrainCollider, {0, 2, 1, 0, 3, 2}},
  };
  int LHeld = 0;
  for (const auto& C : LCases) {
    SetUp();
    auto* LGround = Control<TCustomMesh>(1, 1, 1, {0, 5, 0});
    LGround->SetWrapMode(TMeshWrapMode::Original);
    TMeshData& LData = *LGround->Data();
    LData.VertexBuffer().SetLength(4);
    const TPoint3D LCorners[] = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    for (int I = 0; I < 4; ++I) LData.VertexBuffer().SetVertices(I, LCorners[I]);
    LData.IndexBuffer().SetLength(6);
    for (int I = 0; I < 6; ++I) LData.IndexBuffer().SetIndices(I, C.Indices[size_t(I)]);
    const TPoint3D LNormal = LData.CalcFaceNormals(false)[0];
    const TRigidVec3 G = FSystem->Engine()->Gravity();
    const bool LFacesUp = LNormal.X * G.X + LNormal.Y * G.Y + LNormal.Z * G.Z < 0;
    TLogCapture LLog;
    (FSystem->*C.Add)(LGround, TVantrelColliderSettings::Create(eStaticBody));
    EXPECT_EQ(LLog.Contains("mostly point down, the way gravity pulls"), !LFacesUp) << C.Name;
    auto* LBall = Control(1, 1, 1);
    FSystem->AddSphereCollider(LBall, TVantrelColliderSettings::Create(eDynamicBody));
    FSystem->SetAsync(false);
    FSystem->SetActive(true);
    StepFor(3);
    DrainQueue();
    if (LFacesUp) {
      ++LHeld;
      EXPECT_NEAR(LBall->Position()->Y(), 4.5f, 0.05f) << C.Name << ": resting on the ground";
    } else {
      EXPECT_GT(LBall->Position()->Y(), 6.0f) << C.Name << ": through the ground";
    }
    TearDown();
  }
  EXPECT_EQ(LHeld, 2) << "one winding of each kind holds";
}

TEST_F(PhysicsSystemTest, RemoteCommands) {
  auto* LA = Control(1, 1, 1, {0, 0, 0});
  auto* LB = Control(1, 1, 1, {3, 0, 0});
  auto S = TVantrelColliderSettings::Create(eDynamicBody);
  FSystem->AddBoxCollider(LA, S);
  FSystem->AddBoxCollider(LB, S);
  TRigidBody* A = BodyOf(LA);
  TRigidBody* B = BodyOf(LB);
  B->AddJoint(TRigidJoint::Create(TRigidJointType::BallAndSocket, B, A, {}, {0, 1, 0}));
  A->SetToSleep(true);
  B->SetToSleep(true);

  // A direct force replaces the accumulated one and adds no torque.
  A->ApplyLinearForce({5, 0, 0});
  FSystem->RemoteBodyForce(LA, {0, 10, 0}, true);
  EXPECT_EQ(A->Force(), TRigidVec3(0, 10 * A->Mass(), 0));
  EXPECT_EQ(A->Torque(), TRigidVec3());
  // Both woke: A directly, B as the body holding a joint to it.
  EXPECT_TRUE(A->IsAwake());
  EXPECT_TRUE(B->IsAwake());

  // A velocity adds to the stored one, clamped to the body's limits.
  FSystem->RemoteBodyVelocity(A, {1, 0, 0}, true);
  FSystem->RemoteBodyVelocity(A, {5, 1, 0}, false);
  EXPECT_EQ(A->LinearVelocity(), TRigidVec3(6, 1, 0));
  FSystem->RemoteBodyAngularVelocity(LA, {0, 1, 0});
  EXPECT_EQ(A->AngularVelocity(), TRigidVec3(0, 1, 0));
  FSystem->RemoteBodyTransform(LA, {7, 8, 9}, TPoint3D());
  EXPECT_EQ(A->GetFirstCollider()->Local().Position, TRigidVec3(7, 8, 9));
  // A control without a body, or with something else in its slot, is left alone.
  auto* LNone = Control(1, 1, 1);
  FSystem->RemoteBodyImpulse(LNone, {1, 1, 1});
  FSystem->RemoteMeshTransform(LNone);
}

// ---------------------------------------------------------------------------
// The demo's set-up.

// A handler on the simulation thread may remove bodies through the scene, which changes
// the system's links there: controls that go meanwhile on the main thread read those links
// under the lock (the thread sanitizer build sees an unlocked read).
TEST_F(PhysicsSystemTest, ControlsGoWhileTheSimulationThreadRemovesBodies) {
  FSystem->SetAsync(true);
  std::atomic<int> LRemovals{0};
  FSystem->SetOnEndStep([&](TObject*) {
    if (FSystem->Engine()->BodyCount() == 0) return;
    FSystem->Engine()->RemoveAllBodies();
    ++LRemovals;
  });
  FSystem->SetActive(true);
  for (int I = 0; I < 5; ++I) {
    TControl3D* LBall = Control(1, 1, 1, {0, -10, 0});
    FSystem->AddSphereCollider(LBall, TVantrelColliderSettings::Create(eDynamicBody));
    const int LBefore = LRemovals.load();
    while (LRemovals.load() == LBefore) Control(1, 1, 1)->Free();
    LBall->Free();
  }
  FSystem->SetActive(false);
  FSystem->SetOnEndStep(nullptr);
  EXPECT_EQ(FSystem->Engine()->BodyCount(), 0);
}

TEST(PhysicsDemoTest, TheSphereComesToRestOnTheTerrainWithinTenSeconds) {
  TDemoPhysics D = LoadDemoPhysics();
  ASSERT_NE(D.System, nullptr);
  ASSERT_NE(D.Terrain, nullptr);
  ASSERT_NE(D.Sphere, nullptr);
  EXPECT_FALSE(D.System->Active());
  EXPECT_TRUE(D.System->Async());
  ASSERT_EQ(D.System->Colliders()->Count(), 2);
  EXPECT_EQ(D.System->Colliders()->Items(1)->Density(), 0.01f);
  EXPECT_EQ(D.System->Colliders()->Items(0)->Control(), D.Terrain);

  // The terrain's grid lives in its definition after its rebuild; its collider takes it
  // from there.
  const TRigidMeshData LGrid = RigidMeshDataOf(*D.Terrain);
  EXPECT_EQ(LGrid.Vertices.size(), 65u * 65u);
  EXPECT_EQ(LGrid.Indices.size(), 64u * 64u * 6u);

  // Headless and reproducible: stepped here with the scene's fixed step.
  D.System->SetAsync(false);
  D.System->Engine()->SetFixedDeltaTime(1.0f / 33.0f);
  D.System->SetActive(true);
  ASSERT_TRUE(D.System->Active());
  TRigidBody* LBall = BodyOf(D.Sphere);
  ASSERT_NE(LBall, nullptr);
  ASSERT_NE(BodyOf(D.Terrain), nullptr);
  const TMatrix3D LTerrainBefore = D.Terrain->AbsoluteMatrix();
  const float LStartY = D.Sphere->Position()->Y();
  for (int I = 0; I < 330; ++I) {
    D.System->Step();
    DrainQueue();
  }
  const TPoint3D P = D.Sphere->AbsolutePosition();
  const float LGround = SurfaceY(*D.Terrain, P.X, P.Z);
  ASSERT_FALSE(std::isnan(LGround));
  EXPECT_GT(P.Y, LStartY + 10);
  // Resting: on the surface (a radius above it), still, and the control where the body is.
  EXPECT_NEAR(P.Y, LGround - 2.5f, 0.15f);
  EXPECT_LT(RigidVecLength(LBall->LinearVelocity()), 0.05f);
  const TRigidVec3 W = LBall->GetFirstCollider()->GetWorldTransform(LBall->GetTransform()).Position;
  EXPECT_NEAR(P.X, W.X, 1e-3f);
  EXPECT_NEAR(P.Y, W.Y, 1e-3f);
  EXPECT_NEAR(P.Z, W.Z, 1e-3f);
  // The terrain never moves.
  EXPECT_TRUE(D.Terrain->AbsoluteMatrix() == LTerrainBefore);

  D.System->SetActive(false);
  EXPECT_EQ(D.Sphere->TagObject(), nullptr);
  EXPECT_EQ(D.Terrain->TagObject(), nullptr);
  EXPECT_EQ(D.System->Engine()->BodyCount(), 0);
}

TEST(PhysicsDemoTest, OnTheSimulationThreadCopiesReachTheMainThreadThroughItsQueue) {
  TDemoPhysics D = LoadDemoPhysics();
  // Both events come on the simulation thread.
  std::atomic<int> LBegins{0};
  std::atomic<int> LSteps{0};
  D.System->OnBeginContact = [&](PRigidContactConstraint C, TRigidBody* A, TRigidBody* B) {
    EXPECT_TRUE(C && A && B);
    ++LBegins;
  };
  D.System->SetOnEndStep([&](TObject* ASender) {
    EXPECT_EQ(ASender, D.System->Engine());
    ++LSteps;
  });
  // Dropped from 7.5 units above the bowl's floor, so that the landing comes soon.
  D.Sphere->Position()->SetY(25);
  D.System->SetActive(true);
  ASSERT_TRUE(D.System->Active());
  ASSERT_TRUE(D.System->Engine()->IsThreaded());
  const float LStartY = D.Sphere->Position()->Y();
  const TMatrix3D LTerrainBefore = D.Terrain->AbsoluteMatrix();
  // The thread steps every 33 ms: the sphere lands after about 1.2 s (on a busy machine
  // in fewer, longer steps, each at most a tenth of a second).
  testing::ServeUntil([&] { return LBegins.load() > 0; });
  EXPECT_GT(D.Sphere->Position()->Y(), LStartY + 5);
  EXPECT_GT(LSteps.load(), 10);
  EXPECT_GE(LBegins.load(), 1);
  EXPECT_TRUE(D.Terrain->AbsoluteMatrix() == LTerrainBefore);

  // Switching the thread off and on leaves the system inactive; activation runs it again.
  D.System->SetAsync(false);
  EXPECT_FALSE(D.System->Active());
  EXPECT_FALSE(D.System->Async());
  D.System->SetActive(true);
  EXPECT_TRUE(D.System->Active());
  D.System->SetAsync(true);
  EXPECT_FALSE(D.System->Active());
  D.System->SetActive(true);
  EXPECT_TRUE(D.System->Active());
  const int LBefore = LSteps.load();
  testing::SleepUntil([&] { return LSteps.load() > LBefore; });
  // Off while the lock is held: the old thread is joined once the lock is let go.
  D.System->Block();
  D.System->SetAsync(false);
  D.System->Unblock();
  EXPECT_FALSE(D.System->Async());
  D.System->SetActive(false);
  DrainQueue();
}

TEST(PhysicsDemoTest, RemovalsWhileCopiesAreQueuedTouchNothingFreed) {
  // A falling sphere on the thread queues a copy every step; nobody drains them here.
  TDemoPhysics D = LoadDemoPhysics();
  D.System->SetActive(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The control goes: its body stays, but no copy reaches it.
  D.Sphere->Free();
  D.Sphere = nullptr;
  DrainQueue();
  EXPECT_EQ(D.System->Engine()->BodyCount(), 2);
  EXPECT_EQ(D.System->Colliders()->Items(1)->Control(), nullptr);

  // Another sphere; its body goes while copies are queued.
  auto* LBall = New<TVantrelSphere>(D.Root.get());
  LBall->Position()->SetY(-30);
  D.System->AddSphereCollider(LBall, TVantrelColliderSettings::Create(eDynamicBody));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const float LY = LBall->Position()->Y();
  D.System->RemoveCollider(LBall);
  DrainQueue();
  EXPECT_EQ(LBall->Position()->Y(), LY);

  // The system goes while copies are queued (and the thread is running).
  D.System->AddSphereCollider(LBall, TVantrelColliderSettings::Create(eDynamicBody));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  D.System->Free();
  EXPECT_EQ(LBall->TagObject(), nullptr);
  DrainQueue();
  EXPECT_EQ(D.Terrain->TagObject(), nullptr);
}

}  // namespace
}  // namespace vantrel
