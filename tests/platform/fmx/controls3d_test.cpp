// 3D controls: absolute matrices through parent changes, the order of drawing and events
// against a recording context, the viewport link and lights, ray casts and picking,
// cameras and proxies.
#include "platform/fmx/controls3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/mesh.h"
#include "recording_context3d.h"
#include "test_viewport.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::TRecordingContext3D;
using testing::TTestViewport;

using testing::Pi;


// Writes what the context holds when it is asked to draw into the context's call log.
class TProbe3D : public TControl3D {
 protected:
  void Render() override {
    auto* LContext = static_cast<TRecordingContext3D*>(Context());
    LContext->Calls.push_back("Render " + Name());
    Matrices.push_back(LContext->CurrentMatrix());
    Opacities.push_back(LContext->CurrentOpacity());
  }

 public:
  std::vector<TMatrix3D> Matrices;
  std::vector<float> Opacities;
};

template <class T = TProbe3D>
T* Make(TFmxObject* AParent, const char* AName, const TPoint3D& APosition = {}) {
  T* LControl = New<T>(static_cast<TComponent*>(nullptr));
  LControl->SetName(AName);
  LControl->Position()->SetPoint(APosition);
  if (AParent) LControl->SetParent(AParent);
  return LControl;
}

class Controls3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FContext.reset(New<TRecordingContext3D>(nullptr, 100, 100, TMultisample::None, true));
    FViewport.Context = FContext.get();
    FRoot.reset(Make<TDummy>(nullptr, "Root"));
    FRoot->SetNewViewport(&FViewport);
  }
  void TearDown() override { FRoot.reset(); }

  TObjectPtr<TRecordingContext3D> FContext;
  TTestViewport FViewport;
  TObjectPtr<TDummy> FRoot;
};

TEST_F(Controls3DTest, AbsoluteMatricesFollowParentChanges) {
  TProbe3D* P = Make(FRoot.get(), "P", {10, 0, 0});
  TProbe3D* C = Make(P, "C", {1, 2, 3});
  TProbe3D* G = Make(C, "G", {0, 0, 1});
  EXPECT_EQ(C->AbsolutePosition(), TPoint3D(11, 2, 3));
  EXPECT_EQ(G->AbsolutePosition(), TPoint3D(11, 2, 4));

  P->Position()->SetX(20);
  EXPECT_EQ(G->AbsolutePosition(), TPoint3D(21, 2, 4));
  P->Scale()->SetPoint({2, 2, 2});
  EXPECT_EQ(C->AbsolutePosition(), TPoint3D(22, 4, 6));
  EXPECT_EQ(G->AbsolutePosition(), TPoint3D(22, 4, 8));

  // A quarter turn about Z keeps lengths, maps the X axis onto the Y axis, and is the
  // rotation of the quaternion about that axis.
  P->RotationAngle()->SetZ(90);
  const TPoint3D LTurned = TPoint3D(2, 4, 6) * TMatrix3D(TQuaternion3D(TPoint3D(0, 0, 1), Pi / 2));
  EXPECT_EQ(C->AbsolutePosition(), TPoint3D(20, 0, 0) + LTurned);
  EXPECT_NEAR((C->AbsolutePosition() - TPoint3D(20, 0, 0)).Length(), TPoint3D(2, 4, 6).Length(), 1e-4);
  EXPECT_NEAR(std::fabs(P->AbsoluteLeft().Y), 2, 1e-5);
  EXPECT_EQ(G->AbsoluteMatrix() * G->InvAbsoluteMatrix(), TMatrix3D::Identity);

  // Moving a subtree to another parent.
  TProbe3D* Q = Make(FRoot.get(), "Q", {0, -5, 0});
  C->SetParent(Q);
  EXPECT_EQ(C->AbsolutePosition(), TPoint3D(1, -3, 3));
  EXPECT_EQ(G->AbsolutePosition(), TPoint3D(1, -3, 4));

  // An absolute position set under a turned, scaled parent is where the control ends up.
  G->SetParent(P);
  G->SetAbsolutePosition({3, 7, -2});
  EXPECT_EQ(G->AbsolutePosition(), TPoint3D(3, 7, -2));
}

TEST_F(Controls3DTest, RotationAboutTheCentreAndIncrementalAngles) {
  TProbe3D* A = Make(FRoot.get(), "A", {5, 0, 0});
  A->RotationCenter()->SetPoint({1, 0, 0});
  A->RotationAngle()->SetZ(180);
  // The centre stays where it is; the local origin swings round it.
  EXPECT_EQ(A->LocalToAbsolute3D({1, 0, 0}), TPoint3D(6, 0, 0));
  EXPECT_EQ(A->LocalToAbsolute3D({0, 0, 0}), TPoint3D(7, 0, 0));

  // Turning in steps ends where one step ends; a reset undoes it without notices.
  TProbe3D* B = Make(FRoot.get(), "B");
  TProbe3D* D = Make(FRoot.get(), "D");
  B->RotationAngle()->SetX(30);
  B->RotationAngle()->SetX(75);
  B->RotationAngle()->SetY(-20);
  D->RotationAngle()->SetPoint({75, -20, 0});
  EXPECT_EQ(B->LocalMatrix(), D->LocalMatrix());
  const int LRenders = FViewport.Renders;
  B->ResetRotationAngle();
  EXPECT_EQ(B->LocalMatrix(), TMatrix3D::Identity);
  EXPECT_EQ(B->RotationAngle()->Point(), TPoint3D());
  EXPECT_GT(FViewport.Renders, LRenders);  // the control asked for a new frame
}

TEST_F(Controls3DTest, RenderOrderAndEvents) {
  TProbe3D* A = Make(FRoot.get(), "A", {1, 0, 0});
  TProbe3D* A1 = Make(A, "A1", {0, 1, 0});
  TProbe3D* B = Make(FRoot.get(), "B");
  TProbe3D* Hidden = Make(FRoot.get(), "Hidden");
  Make(Hidden, "UnderHidden");
  TProbe3D* Solid = Make(FRoot.get(), "Solid");
  Hidden->SetVisible(false);
  Solid->SetOpaque(true);  // opaque children are drawn before the others
  B->SetZWrite(false);
  B->SetTwoSide(true);
  A->SetOpacity(0.5f);
  A1->SetOpacity(0.5f);
  for (TProbe3D* P : {A, A1, B, Solid})
    P->OnRender = [P](TObject* ASender, TContext3D* AContext) {
      EXPECT_EQ(ASender, P);
      static_cast<TRecordingContext3D*>(AContext)->Calls.push_back("OnRender " + P->Name());
    };

  FContext->Calls.clear();
  FRoot->RenderInternal();
  std::vector<std::string> LOrder;
  for (const std::string& L : FContext->Calls)
    if (L.starts_with("Render") || L.starts_with("OnRender")) LOrder.push_back(L);
  const std::vector<std::string> LExpected = {"Render Solid", "OnRender Solid", "Render A", "Render A1",
                                              "OnRender A1",  "OnRender A",     "Render B", "OnRender B"};
  EXPECT_EQ(LOrder, LExpected);

  // The states come before the drawing they are for.
  auto LStatesBefore = [&](const std::string& ARender) {
    auto LIt = std::find(FContext->Calls.begin(), FContext->Calls.end(), ARender);
    return std::vector<std::string>(LIt - 3, LIt);
  };
  EXPECT_EQ(LStatesBefore("Render B"), (std::vector<std::string>{Format("State %d", int(cs3DScene)),
                                                                 Format("State %d", int(csZWriteOff)),
                                                                 Format("State %d", int(csAllFace))}));
  EXPECT_EQ(LStatesBefore("Render A"), (std::vector<std::string>{Format("State %d", int(cs3DScene)),
                                                                 Format("State %d", int(csZWriteOn)),
                                                                 Format("State %d", int(csFrontFace))}));
  // Each control draws with its own absolute matrix and opacity.
  ASSERT_EQ(A1->Matrices.size(), 1u);
  EXPECT_EQ(A1->Matrices[0], A1->AbsoluteMatrix());
  EXPECT_EQ(TPoint3D(A1->Matrices[0].m41, A1->Matrices[0].m42, A1->Matrices[0].m43), TPoint3D(1, 1, 0));
  EXPECT_FLOAT_EQ(A1->Opacities[0], 0.25f);

  // An emptied rendering list draws no children until it is rebuilt.
  FRoot->ClearRenderingList();
  FContext->Calls.clear();
  FRoot->RenderInternal();
  EXPECT_TRUE(std::none_of(FContext->Calls.begin(), FContext->Calls.end(),
                           [](const std::string& L) { return L.starts_with("Render"); }));
}

TEST_F(Controls3DTest, MeshDrawsItsTrianglesWithTheMeshMatrix) {
  TCustomMesh* M = Make<TCustomMesh>(FRoot.get(), "Mesh", {0, 0, 4});
  TVertexBuffer& V = M->Data()->VertexBuffer();
  V.SetLength(3);
  V.SetVertices(0, {0, 0, 0});
  V.SetVertices(1, {2, 0, 0});
  V.SetVertices(2, {0, 4, 0});
  M->Data()->IndexBuffer().SetLength(3);
  for (int I = 0; I < 3; ++I) M->Data()->IndexBuffer().SetIndices(I, I);
  M->SetWrapMode(TMeshWrapMode::Original);
  FContext->Calls.clear();
  M->RenderInternal();
  EXPECT_NE(std::find(FContext->Calls.begin(), FContext->Calls.end(), "Batch 2 3/3"), FContext->Calls.end());
  EXPECT_EQ(FContext->CurrentMatrix(), M->AbsoluteMatrix());

  // Stretched into its 1 x 1 x 1 box: the data's box is centred and scaled to it.
  M->SetWrapMode(TMeshWrapMode::Stretch);
  EXPECT_EQ(TPoint3D(2, 4, 0) * M->GetMeshMatrix(), TPoint3D(0.5f, 0.5f, 0));
  // The ray cast uses the placed triangle: straight down the Z axis through its middle.
  TPoint3D LHit;
  ASSERT_TRUE(M->RayCastIntersectAbsolute({-0.25f, -0.25f, -10}, {0, 0, 1}, LHit));
  EXPECT_EQ(LHit, TPoint3D(-0.25f, -0.25f, 4));
  EXPECT_FALSE(M->RayCastIntersectAbsolute({0.4f, 0.4f, -10}, {0, 0, 1}, LHit));
}

TEST_F(Controls3DTest, ViewportLinkAndLights) {
  TDummy* Group = Make<TDummy>(nullptr, "Group");
  TLight* L = Make<TLight>(Group, "Light");
  EXPECT_EQ(L->Viewport(), nullptr);
  Group->SetParent(FRoot.get());
  EXPECT_EQ(L->Viewport(), &FViewport);
  EXPECT_EQ(FViewport.Lights, std::vector<TLight*>{L});
  L->SetParent(nullptr);
  EXPECT_EQ(L->Viewport(), nullptr);
  EXPECT_TRUE(FViewport.Lights.empty());
  L->SetParent(Group);
  EXPECT_EQ(FViewport.Lights.size(), 1u);
  L->Free();
  EXPECT_TRUE(FViewport.Lights.empty());

  const int LRenders = FViewport.Renders;
  Group->Position()->SetY(3);
  EXPECT_GT(FViewport.Renders, LRenders);
  // Inside an update bracket changes wait for its end.
  FRoot->BeginUpdate();
  const int LBefore = FViewport.Renders;
  Group->Position()->SetY(4);
  Group->SetOpacity(0.5f);
  EXPECT_EQ(FViewport.Renders, LBefore);
  FRoot->EndUpdate();
  EXPECT_GT(FViewport.Renders, LBefore);
  EXPECT_EQ(Group->AbsolutePosition(), TPoint3D(0, 4, 0));
}

TEST_F(Controls3DTest, LightAndCameraFollowTheirPose) {
  TDummy* Turn = Make<TDummy>(FRoot.get(), "Turn", {0, 0, 5});
  Turn->RotationAngle()->SetY(90);
  TLight* L = Make<TLight>(Turn, "Light", {0, 0, 1});
  L->SetLightType(TLightType::Spot);
  L->SetSpotCutOff(30);
  const TLightDescription D = L->LightDescription();
  const TPoint3D LTurnedZ = TPoint3D(0, 0, 1) * TMatrix3D(TQuaternion3D(TPoint3D(0, 1, 0), Pi / 2));
  EXPECT_EQ(D.Position, TPoint3D(0, 0, 5) + LTurnedZ);
  EXPECT_EQ(D.Direction, LTurnedZ);
  EXPECT_EQ(D.LightType, TLightType::Spot);
  EXPECT_EQ(D.SpotCutOff, 30);

  // Looking at a target puts it on the view's -Z axis at its distance.
  TCamera* Cam = Make<TCamera>(FRoot.get(), "Camera", {3, -4, 1});
  TDummy* Target = Make<TDummy>(FRoot.get(), "Target", {-2, 6, 8});
  Cam->SetTarget(Target);
  const TPoint3D LSeen = Target->AbsolutePosition() * Cam->CameraMatrix();
  EXPECT_EQ(LSeen, TPoint3D(0, 0, -Target->AbsolutePosition().Distance(Cam->AbsolutePosition())));
  Target->Free();
  EXPECT_EQ(Cam->Target(), nullptr);
  // Without a target the camera looks along its own +Z axis.
  const TPoint3D LAhead = Cam->AbsolutePosition() + Cam->AbsoluteDirection() * 7;
  EXPECT_EQ(LAhead * Cam->CameraMatrix(), TPoint3D(0, 0, -7));
}

// A form stores a light's colour by name, as it does every colour.
TEST(LightStreamTest, TheColourStreamsByName) {
  TObjectPtr<TLight> LLight(New<TLight>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent("object L: TLight\n  Color = claLime\nend\n", LLight.get());
  EXPECT_EQ(LLight->Color(), TAlphaColors::Lime);
  EXPECT_NE(TWriter::WriteComponent(LLight.get()).find("Color = claLime"), std::string::npos);
}

// A form whose handlers log the drag events of its 3D controls.
class TDragForm : public TForm {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TDragForm>("TDragForm", "Tests", TForm::ClassInfo())
                                    .Method("BoxDragEnter", &TDragForm::BoxDragEnter)
                                    .Method("BoxDragLeave", &TDragForm::BoxDragLeave)
                                    .Method("BoxDragOver", &TDragForm::BoxDragOver)
                                    .Method("BoxDragDrop", &TDragForm::BoxDragDrop)
                                    .Method("BoxDragEnd", &TDragForm::BoxDragEnd)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void BoxDragEnter(TObject* ASender, const TDragObject& AData, const TPointF& APoint) {
    Log(ASender, Format("enter %s %.0f,%.0f", SourceName(AData).c_str(), APoint.X, APoint.Y));
  }
  void BoxDragLeave(TObject* ASender) { Log(ASender, "leave"); }
  void BoxDragOver(TObject* ASender, const TDragObject& AData, const TPointF& APoint, TDragOperation& AOperation) {
    Log(ASender, Format("over %s %.0f,%.0f", SourceName(AData).c_str(), APoint.X, APoint.Y));
    AOperation = TDragOperation::Copy;
  }
  void BoxDragDrop(TObject* ASender, const TDragObject& AData, const TPointF& APoint) {
    Log(ASender, Format("drop %d files %.0f,%.0f", int(AData.Files.size()), APoint.X, APoint.Y));
  }
  void BoxDragEnd(TObject* ASender) { Log(ASender, "end"); }
  std::vector<std::string> Journal;

 private:
  static std::string SourceName(const TDragObject& AData) {
    auto* LSource = dynamic_cast<TComponent*>(AData.Source);
    return LSource ? LSource->Name() : std::string("nothing");
  }
  void Log(TObject* ASender, const std::string& AText) {
    Journal.push_back(static_cast<TComponent*>(ASender)->Name() + " " + AText);
  }
};

// The five drag events are published: a form that sets them loads, binds them, and
// writes them back.
TEST(Controls3DDragTest, AFormThatSetsTheDragEventsLoadsAndWritesThemBack) {
  const bool LOwnDummy = GetClass("TDummy") == nullptr;
  RegisterClasses({TDragForm::ClassInfo(), TDummy::ClassInfo()});
  std::string LText =
      "object DragForm: TDragForm\n"
      "  object Box: TDummy\n"
      "    OnDragEnter = BoxDragEnter\n"
      "    OnDragLeave = BoxDragLeave\n"
      "    OnDragOver = BoxDragOver\n"
      "    OnDragDrop = BoxDragDrop\n"
      "    OnDragEnd = BoxDragEnd\n"
      "  end\n"
      "  object Other: TDummy\n"
      "  end\n"
      "end\n";
  for (int LPass = 0; LPass < 2; ++LPass) {
    RegisterFormResource("TDragForm", LText);
    TObjectPtr<TDragForm> LForm(New<TDragForm>(nullptr));
    auto* LBox = dynamic_cast<TDummy*>(LForm->FindComponent("Box"));
    auto* LOther = dynamic_cast<TDummy*>(LForm->FindComponent("Other"));
    ASSERT_TRUE(LBox && LOther);
    const TDragObject LData{LOther, {"a.v3d", "b.v3d"}, TValue()};
    TDragOperation LOperation = TDragOperation::None;
    LBox->DragEnter(LData, {10, 20});
    LBox->DragOver(LData, {11, 21}, LOperation);
    LBox->DragDrop(LData, {12, 22});
    LBox->DragLeave();
    LBox->DragEnd();
    EXPECT_EQ(LOperation, TDragOperation::Copy);
    const std::vector<std::string> LExpected = {"Box enter Other 10,20", "Box over Other 11,21",
                                                "Box drop 2 files 12,22", "Box leave", "Box end"};
    EXPECT_EQ(LForm->Journal, LExpected);
    // A control without handlers takes every drag event quietly.
    LOperation = TDragOperation::Move;
    EXPECT_NO_THROW(LOther->DragEnter(LData, {0, 0}));
    EXPECT_NO_THROW(LOther->DragOver(LData, {0, 0}, LOperation));
    EXPECT_NO_THROW(LOther->DragDrop(LData, {0, 0}));
    EXPECT_NO_THROW(LOther->DragLeave());
    EXPECT_NO_THROW(LOther->DragEnd());
    EXPECT_EQ(LOperation, TDragOperation::Move);
    // The second pass reads what the first one wrote.
    const std::string LWritten = TWriter::WriteComponent(LForm.get());
    for (const char* LLine : {"OnDragEnter = BoxDragEnter", "OnDragLeave = BoxDragLeave", "OnDragOver = BoxDragOver",
                              "OnDragDrop = BoxDragDrop", "OnDragEnd = BoxDragEnd"})
      EXPECT_NE(LWritten.find(LLine), std::string::npos) << LLine;
    LText = LWritten;
  }
  UnregisterFormResource("TDragForm");
  UnRegisterClass(TDragForm::ClassInfo());
  if (LOwnDummy) UnRegisterClass(TDummy::ClassInfo());
}

TEST_F(Controls3DTest, RayCastsAndPicking) {
  // A box 2 x 4 x 6, scaled by 2 on X and turned: hits agree with the closed form.
  TProbe3D* Box = Make(FRoot.get(), "Box", {0, 0, 10});
  Box->SetSize(2, 4, 6);
  TPoint3D LHit;
  ASSERT_TRUE(Box->RayCastIntersectAbsolute({0, 0, 0}, {0, 0, 1}, LHit));
  EXPECT_EQ(LHit, TPoint3D(0, 0, 7));
  ASSERT_TRUE(Box->RayCastIntersectAbsolute({-10, 1.5f, 10}, {1, 0, 0}, LHit));
  EXPECT_EQ(LHit, TPoint3D(-1, 1.5f, 10));
  EXPECT_FALSE(Box->RayCastIntersectAbsolute({-10, 2.5f, 10}, {1, 0, 0}, LHit));
  EXPECT_FALSE(Box->RayCastIntersectAbsolute({0, 0, 20}, {0, 0, 1}, LHit));  // behind the start
  ASSERT_TRUE(Box->RayCastIntersectAbsolute({0, 0, 10}, {0, 0, 1}, LHit));   // from inside: the exit
  EXPECT_EQ(LHit, TPoint3D(0, 0, 13));
  Box->Scale()->SetX(2);
  Box->RotationAngle()->SetY(90);  // X now spans Z: 2 x 2 = 4 deep
  ASSERT_TRUE(Box->RayCastIntersectAbsolute({0, 0, 0}, {0, 0, 1}, LHit));
  EXPECT_EQ(LHit, TPoint3D(0, 0, 8));

  // Picking through the middle of the context from a camera behind both boxes: the
  // nearer one wins, unless it does not take hits.
  TCamera* Cam = Make<TCamera>(FRoot.get(), "Camera", {0, 0, -10});
  FViewport.Camera = Cam;
  FContext->SetCameraMatrix(Cam->CameraMatrix());
  TProbe3D* Near = Make(FRoot.get(), "Near", {0, 0, 0});
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(FRoot->ObjectAtPoint({50, 50}), Near);
  Near->SetHitTest(false);
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(FRoot->ObjectAtPoint({50, 50}), Box);
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(FRoot->ObjectAtPoint({2, 2}), nullptr);
}

TEST_F(Controls3DTest, ProxyDrawsItsSourceInItsOwnPlace) {
  TProbe3D* Source = Make(FRoot.get(), "Source", {1, 0, 0});
  TProxyObject* Proxy = Make<TProxyObject>(FRoot.get(), "Proxy", {5, 0, 0});
  Proxy->SetSourceObject(Source);
  Source->Matrices.clear();
  Proxy->RenderInternal();
  ASSERT_EQ(Source->Matrices.size(), 1u);
  EXPECT_EQ(Source->Matrices[0].m41, 5);
  EXPECT_EQ(Source->AbsolutePosition(), TPoint3D(1, 0, 0));  // given back afterwards
  Source->Free();
  EXPECT_EQ(Proxy->SourceObject(), nullptr);
  EXPECT_NO_THROW(Proxy->RenderInternal());
}

}  // namespace
}  // namespace vantrel
