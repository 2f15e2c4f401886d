// The base scene control: unique and qualified names, the child dictionary and its
// searches, definitions, boxes, translucency states, and the component helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <string>

#include "lib/scene/controls.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "support/test_support.h"
#include "lib/scene/transform.h"
#include "platform/fmx/recording_context3d.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {


using testing::RaisedMessage;

class ControlsTest : public ::testing::Test {
 protected:
  template <class T = TVantrelControl>
  T* Make(TFmxObject* AParent = nullptr, const std::string& AQualifiedName = "") {
    T* LControl = New<T>(FRoot.get());
    if (AParent) LControl->SetParent(AParent);
    if (!AQualifiedName.empty()) LControl->SetQualifiedName(AQualifiedName);
    return LControl;
  }
  TObjectPtr<TComponent> FRoot{New<TComponent>(static_cast<TComponent*>(nullptr))};
};

TEST_F(ControlsTest, NamesStayUniqueByFallingBackToGeneratedOnes) {
  auto* A = Make();
  A->SetName("Box");
  auto* B = Make<TVantrelMesh>();
  B->SetName("Box");
  EXPECT_EQ(A->Name(), "Box");
  EXPECT_TRUE(testing::IsGeneratedName(B->Name(), "VantrelMesh_")) << B->Name();
  // Its own name, given again while it has an owner, is taken: a new one is generated.
  A->SetName("Box");
  EXPECT_TRUE(testing::IsGeneratedName(A->Name(), "VantrelControl_")) << A->Name();
  // A name the global hook refuses is replaced too; when no candidate passes, the name stays.
  auto LSaved = IsUniqueGlobalComponentNameProc;
  IsUniqueGlobalComponentNameProc = [](const TComponent*, const std::string& AName) { return AName != "Taken"; };
  auto* C = Make();
  C->SetName("Taken");
  EXPECT_NE(C->Name(), "Taken");
  IsUniqueGlobalComponentNameProc = [](const TComponent*, const std::string&) { return false; };
  const std::string LBefore = C->Name();
  C->SetName("Other");
  EXPECT_EQ(C->Name(), LBefore);
  IsUniqueGlobalComponentNameProc = LSaved;
  // New controls are opaque and take part in frustum culling.
  EXPECT_TRUE(C->Opaque());
  EXPECT_TRUE(C->FrustumCullingCheck());
}

TEST_F(ControlsTest, QualifiedNamesKeyTheParentsDictionary) {
  auto* LParent = Make(nullptr, "Root");
  auto* A = Make(LParent, "a");
  auto* B = Make(LParent, "b");
  EXPECT_EQ(LParent->Controls().Count(), 2);
  EXPECT_EQ(LParent->GetControlName(B), "b");

  // A key held by another control is refused; nothing changes.
  EXPECT_EQ(RaisedMessage([&] { B->SetQualifiedName("a"); }), "control \"a\" already exists in Root");
  EXPECT_EQ(B->QualifiedName(), "b");
  EXPECT_EQ(*LParent->Controls().Find("b"), B);
  EXPECT_EQ(*LParent->Controls().Find("a"), A);

  // A rename moves the key; the old one does not linger.
  B->SetQualifiedName("c");
  EXPECT_FALSE(LParent->Controls().ContainsKey("b"));
  EXPECT_EQ(*LParent->Controls().Find("c"), B);
  B->SetQualifiedName("c");  // the same name again changes nothing
  EXPECT_EQ(LParent->Controls().Count(), 2);

  // Extra keys may map to a control; removing it by control drops all of them.
  LParent->AddControl("alias", B);
  EXPECT_EQ(RaisedMessage([&] { LParent->AddControl("alias", A); }), "control \"alias\" already exists in Root");
  LParent->RemoveControl(static_cast<const TVantrelControl*>(B));
  EXPECT_EQ(LParent->Controls().Count(), 1);
  LParent->RemoveControl("missing");  // no error

  // A control that goes away leaves every dictionary that held it.
  LParent->AddControl("b1", B);
  LParent->AddControl("b2", B);
  auto* LOther = Make(nullptr, "Other");
  LOther->AddControl("borrowed", B);
  B->Free();
  EXPECT_EQ(LParent->Controls().Count(), 1);
  EXPECT_TRUE(LOther->Controls().IsEmpty());
  A->Free();
  EXPECT_TRUE(LParent->Controls().IsEmpty());
}

TEST_F(ControlsTest, MoveControlToCarriesKeyOwnerAndParent) {
  auto* LFrom = Make(nullptr, "From");
  auto* LTo = New<TVantrelControl>(static_cast<TComponent*>(nullptr));
  TObjectPtr<TVantrelControl> LToGuard(LTo);
  LTo->SetQualifiedName("To");
  auto* LChild = Make(LFrom, "child");
  LChild->SetName("Child");
  LFrom->MoveControlTo(LChild, LTo);
  EXPECT_TRUE(LFrom->Controls().IsEmpty());
  EXPECT_EQ(*LTo->Controls().Find("child"), LChild);
  EXPECT_EQ(LChild->Owner(), LTo);
  EXPECT_EQ(LChild->Parent(), LTo);

  // A control without a key still changes owner and parent.
  auto* LLoose = Make(LFrom);
  LFrom->MoveControlTo(LLoose, LTo);
  EXPECT_EQ(LLoose->Owner(), LTo);
  EXPECT_EQ(LLoose->Parent(), LTo);

  // A key the new owner holds, or a component name it uses, is refused; all stays.
  auto* LClash = Make(LFrom, "child");
  EXPECT_NE(RaisedMessage([&] { LFrom->MoveControlTo(LClash, LTo); }), "");
  EXPECT_EQ(*LFrom->Controls().Find("child"), LClash);
  EXPECT_EQ(LClash->Owner(), FRoot.get());
  LClash->SetQualifiedName("other");
  LClash->SetName("Clash");
  LChild->SetName("Clash");  // LTo owns "Clash" now (under its own name rule the child got it)
  ASSERT_EQ(LChild->Name(), "Clash");
  EXPECT_NE(RaisedMessage([&] { LFrom->MoveControlTo(LClash, LTo); }), "");
  EXPECT_EQ(*LFrom->Controls().Find("other"), LClash);
  EXPECT_FALSE(LTo->Controls().ContainsKey("other"));
  EXPECT_EQ(LClash->Parent(), LFrom);
}

TEST_F(ControlsTest, DeepSearchesFollowTheDictionaries) {
  auto* LRoot = Make(nullptr, "Root");
  auto* A = Make(LRoot, "a");
  auto* LSub = Make<TVantrelMesh>(A, "sub");
  auto* LRef = Make<TVantrelMesh>(LRoot, "ref");
  LRef->SetReferencedName("sub");
  EXPECT_EQ(LRoot->FindControlByDeepSearch("sub"), LSub);
  EXPECT_EQ(LRoot->FindControlByDeepSearch("nothing"), nullptr);
  // An empty name finds nothing, even a control keyed by it.
  LRoot->AddControl("", A);
  EXPECT_EQ(LRoot->FindControlByDeepSearch(""), nullptr);
  LRoot->RemoveControl("");

  TVantrelFoundControls LFound;
  LRoot->FindControlsByDeepSearch("sub", &LFound);
  ASSERT_EQ(LFound.Count(), 2);
  EXPECT_FALSE(*LFound.Find(static_cast<TComponent*>(LSub)));  // by key
  EXPECT_TRUE(*LFound.Find(static_cast<TComponent*>(LRef)));   // by referenced name
  EXPECT_EQ(RaisedMessage([&] { LRoot->FindControlsByDeepSearch("sub", nullptr); }), "result list not assigned");
  EXPECT_THROW(LRoot->FindControlsByDeepSearch("sub", &LFound), EListError);  // already there
  LRoot->FindControlsByDeepSearch("", nullptr);                               // nothing to do

  TTransformDef LDef;
  LSub->SetDef(&LDef);
  EXPECT_EQ(LRoot->FindControlByDefDeepSearch(&LDef), LSub);
  EXPECT_EQ(LRoot->FindControlByDefDeepSearch(nullptr), nullptr);
  LSub->SetDef(nullptr);
}

TEST_F(ControlsTest, DefinitionsBoxesAndTranslucency) {
  auto* C = Make();
  TTransformDef LDef;
  EXPECT_THROW(C->LoadFromDefinition(&LDef), EAbstractError);
  EXPECT_THROW(C->StoreToDefinition(&LDef), EAbstractError);

  // The box in the control's own space; the absolute one goes through the matrix once.
  C->SetSize(2, 4, 6);
  C->Position()->SetPoint({10, 0, 0});
  EXPECT_EQ(C->GetBoundingBox(), TBoundingBox(TPoint3D(-1, -2, -3), TPoint3D(1, 2, 3)));
  EXPECT_EQ(C->GetAbsoluteBoundingBox(), TBoundingBox(TPoint3D(9, -2, -3), TPoint3D(11, 2, 3)));

  // Destroying all but some classes of owned components.
  auto* LOwner = Make();
  New<TVantrelMesh>(static_cast<TComponent*>(LOwner));
  New<TVantrelTransform>(static_cast<TComponent*>(LOwner));
  New<TVantrelControl>(static_cast<TComponent*>(LOwner));
  LOwner->DestroyComponentsButIgnoreClass({TVantrelTransform::ClassInfo()});
  ASSERT_EQ(LOwner->ComponentCount(), 2);  // the mesh is a transform too
  LOwner->DestroyComponentsButIgnoreClass({});
  EXPECT_EQ(LOwner->ComponentCount(), 0);
}

TEST_F(ControlsTest, TranslucentControlsTestDepthWithoutWritingIt) {
  TObjectPtr<testing::TRecordingContext3D> LContext(
      New<testing::TRecordingContext3D>(nullptr, 64, 64, TMultisample::None, true));
  testing::TTestViewport LViewport;
  LViewport.Context = LContext.get();
  auto* C = Make();
  C->SetNewViewport(&LViewport);
  auto Draw = [&] {
    LContext->Calls.clear();
    C->RenderInternal();
    return std::count(LContext->Calls.begin(), LContext->Calls.end(), Format("State %d", int(csZTestOn)));
  };
  EXPECT_EQ(Draw(), 0);  // opaque
  C->SetOpaque(false);
  EXPECT_EQ(Draw(), 1);
  EXPECT_EQ(LContext->Calls.back(), Format("State %d", int(csAllFace)));
  C->SetZWrite(false);
  EXPECT_EQ(Draw(), 0);  // no depth to protect
}

TEST_F(ControlsTest, PickingReportsTheRayAndTheHit) {
  TObjectPtr<testing::TRecordingContext3D> LContext(
      New<testing::TRecordingContext3D>(nullptr, 100, 100, TMultisample::None, true));
  testing::TTestViewport LViewport;
  LViewport.Context = LContext.get();
  auto* LScene = Make();
  LScene->SetNewViewport(&LViewport);
  auto* LCamera = New<TCamera>(FRoot.get());
  LCamera->SetParent(LScene);
  LCamera->Position()->SetPoint({0, 0, -10});
  LViewport.Camera = LCamera;
  LContext->SetCameraMatrix(LCamera->CameraMatrix());
  auto* LMesh = Make<TVantrelMesh>(LScene);
  LMesh->LoadFromDefinition(testing::NewCubeDef("Cube"));
  LMesh->SetHitTest(true);

  TVector3D LPos, LDir;
  TPoint3D LHit;
  // A child answers: the scene gives it back without a ray of its own.
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(ObjectAtPointWithRay(LScene, {50, 50}, LPos, LDir, LHit), LMesh);
  EXPECT_EQ(LHit, TPoint3D::Zero);
  // Asked itself, the mesh reports the ray and where it meets the near face.
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(ObjectAtPointWithRay(LMesh, {50, 50}, LPos, LDir, LHit), LMesh);
  EXPECT_EQ(LHit, TPoint3D(0, 0, -0.5f));
  EXPECT_NEAR(LDir.Z, 1, 1e-3);
  EXPECT_NEAR(TControl3D::GlobalDistance, 9.5f, 1e-3);
  // A farther hit than the one registered is not taken; a miss is nothing.
  EXPECT_EQ(ObjectAtPointWithRay(LMesh, {50, 50}, LPos, LDir, LHit), nullptr);
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(ObjectAtPointWithRay(LMesh, {2, 2}, LPos, LDir, LHit), nullptr);
  LMesh->SetHitTest(false);
  TControl3D::ResetPick(TProjection::Camera);
  EXPECT_EQ(ObjectAtPointWithRay(LMesh, {50, 50}, LPos, LDir, LHit), nullptr);
}

TEST_F(ControlsTest, ComponentTreeHelpers) {
  auto* A = Make();
  A->SetName("A");
  auto* B = New<TVantrelMesh>(static_cast<TComponent*>(A));
  B->SetName("B");
  auto* C = New<TVantrelTransform>(static_cast<TComponent*>(B));
  C->SetName("C");
  FRoot->SetName("Root");
  EXPECT_EQ(FindComponentDeepSearch(FRoot.get(), "Root"), FRoot.get());
  EXPECT_EQ(FindComponentDeepSearch(FRoot.get(), "C"), C);
  EXPECT_EQ(FindComponentDeepSearch(FRoot.get(), "c"), nullptr);  // case counts
  EXPECT_EQ(FindComponentDeepSearchByClass(FRoot.get(), TVantrelTransform::ClassInfo()), B);
  EXPECT_EQ(FindComponentDeepSearchByFilter(FRoot.get(), nullptr), nullptr);
  std::vector<TComponent*> LAll;
  FindAllComponentsByClass(FRoot.get(), TVantrelControl::ClassInfo(), LAll);
  FindAllComponentsByClass(FRoot.get(), TVantrelControl::ClassInfo(), LAll);
  EXPECT_EQ(LAll, (std::vector<TComponent*>{A, B, C, A, B, C}));
  EXPECT_EQ(LogComponentHierarchy(FRoot.get(), "  "),
            "  Root (TComponent)\r\n    A (TVantrelControl)\r\n        B (TVantrelMesh)\r\n"
            "                C (TVantrelTransform)\r\n");
  EXPECT_EQ(LogComponentHierarchy(A, ""), "A (TVantrelControl)\r\nB (TVantrelMesh)\r\nC (TVantrelTransform)\r\n");
  EnableDesigning(A);
  EXPECT_TRUE(C->IsDesigning());
  DisableDesigning(A);
  EXPECT_FALSE(C->IsDesigning());

  // Upward: the parent chain, from the owner when there is no parent.
  C->SetParent(B);
  B->SetParent(A);
  EXPECT_EQ(FindComponentUpwards(C, TVantrelMesh::ClassInfo()), B);
  EXPECT_EQ(FindComponentUpwards(C, TVantrelControl::ClassInfo()), B);
  EXPECT_EQ(FindComponentUpwards(C, std::string("Vantrel.Controls.TVantrelControl")), B);
  EXPECT_EQ(FindComponentUpwards(C, std::string("Vantrel.Nowhere.TNothing")), nullptr);
  EXPECT_EQ(FindViewport(C), nullptr);
  EXPECT_EQ(FindTopOwner(C), A);
  EXPECT_EQ(FindTopOwner(A), nullptr);
  auto* LUnparented = New<TVantrelControl>(static_cast<TComponent*>(B));
  EXPECT_EQ(FindComponentUpwards(LUnparented, TVantrelControl::ClassInfo()), B);
}

TEST_F(ControlsTest, StreamFieldTextReadsWhatItCanAndWritesEnUsNumbers) {
  struct TCase {
    const char* Text;
    TPoint3D Expected;
    bool Complete;
  };
  const TCase LCases[] = {
      {"(1,2.5,-3)", {1, 2.5f, -3}, true},
      {"(1,2)", {1, 2, 9}, false},       // Z keeps its value
      {"(1.5,x,3)", {1.5f, 9, 9}, false},  // stops at the first bad number
      {"()", {9, 9, 9}, false},
      {"(1e2, 2 ,3)", {100, 2, 3}, true},
  };
  for (const TCase& L : LCases) {
    TPoint3D P(9, 9, 9);
    TLogCapture LLog;
    EXPECT_EQ(ReadFieldText(L.Text, {&P.X, &P.Y, &P.Z}), L.Complete) << L.Text;
    EXPECT_EQ(P, L.Expected) << L.Text;
    EXPECT_EQ(LLog.Contains("<WARNING> malformed field text"), !L.Complete) << L.Text;
  }
  int32_t W = 0, H = 0, D = 0;
  EXPECT_TRUE(ReadFieldText("(2.5,3.5,1.2)", {&W, &H, &D}, true));  // halves to even
  EXPECT_EQ(std::vector<int32_t>({W, H, D}), std::vector<int32_t>({2, 4, 1}));
  EXPECT_FALSE(ReadFieldText("(2.5,3,1)", {&W, &H}, false));
  EXPECT_EQ(FieldText({1, 2.5, -3}), "(1,2.5,-3)");
  EXPECT_EQ(FieldText({0.1f}), "(0.100000001490116)");
  EXPECT_EQ(FieldText({4, 5, 6}), "(4,5,6)");
}

// A vector field written with the largest, infinite and not-a-number floats reads back
// to the same values; a number past the largest float is still refused.
TEST_F(ControlsTest, StreamFieldTextReadsBackEveryFloatItWrites) {
  constexpr float LMax = std::numeric_limits<float>::max();
  constexpr float LInf = std::numeric_limits<float>::infinity();
  const TVector3D LWritten(LMax, -LMax, LInf, -LInf);
  TVector3D LRead(0, 0, 0, 0);
  EXPECT_TRUE(ReadFieldText(FieldText({LWritten.X, LWritten.Y, LWritten.Z, LWritten.W}),
                            {&LRead.X, &LRead.Y, &LRead.Z, &LRead.W}));
  EXPECT_EQ(LRead.X, LMax);
  EXPECT_EQ(LRead.Y, -LMax);
  EXPECT_EQ(LRead.Z, LInf);
  EXPECT_EQ(LRead.W, -LInf);
  float LNaN = 0, LSmall = 0;
  EXPECT_TRUE(ReadFieldText(FieldText({std::nan(""), std::numeric_limits<float>::denorm_min()}), {&LNaN, &LSmall}));
  EXPECT_TRUE(std::isnan(LNaN));
  EXPECT_EQ(LSmall, std::numeric_limits<float>::denorm_min());
  float LOver = 7;
  TLogCapture LLog;
  EXPECT_FALSE(ReadFieldText("(3.5E38)", {&LOver}));
  EXPECT_EQ(LOver, 7);
}

}  // namespace
}  // namespace vantrel
