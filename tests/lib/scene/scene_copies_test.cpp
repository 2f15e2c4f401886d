// Copies of every kind of scene object: each copy is edited, then source and copy are
// freed in either order. The source must come out unchanged (geometry, definitions,
// settings), the model the source came from must gain nothing, and nothing may be freed
// twice or leak (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/scene/camera.h"
#include "lib/scene/capsule.h"
#include "lib/scene/cube.h"
#include "lib/scene/light.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "lib/scene/sky_box.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "lib/scene/transform.h"

namespace vantrel {
namespace {

// Everything of a subtree that a copy could disturb, as text: per control its class, name
// and definition, and for meshes their geometry (definition and mesh data, sums of the
// positions), for cameras and lights their settings and their definition's.
void Describe(TFmxObject* AObject, std::ostringstream& AOut) {
  AOut << AObject->ClassName() << ' ' << AObject->Name();
  auto LPositions = [&AOut](const char* AWhat, const TVertexBuffer* ABuffer) {
    if (!ABuffer) return;
    double LSum = 0;
    for (int I = 0; ABuffer->HasFormat(TVertexFormat::Vertex) && I < ABuffer->Length(); ++I) {
      const TPoint3D P = ABuffer->Vertices(I);
      LSum += P.X + 2.0 * P.Y + 3.0 * P.Z;
    }
    AOut << ' ' << AWhat << ' ' << ABuffer->Length() << '/' << LSum;
  };
  if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AObject)) {
    AOut << " def " << LMesh->Def();
    if (auto* LDef = dynamic_cast<TMeshDef*>(LMesh->Def())) {
      LPositions("defvertices", LDef->GetVertexSource());
      AOut << " static " << LDef->IsStatic();
    }
    LPositions("data", &LMesh->MeshData()->VertexBuffer());
    AOut << " size " << LMesh->Width() << 'x' << LMesh->Height() << 'x' << LMesh->Depth();
  }
  if (auto* LCamera = dynamic_cast<TVantrelCamera*>(AObject))
    AOut << " fov " << LCamera->FOV() << " def " << LCamera->Def() << " deffov " << LCamera->Def()->FOV;
  if (auto* LLight = dynamic_cast<TVantrelLight*>(AObject))
    AOut << " intensity " << LLight->Intensity() << " def " << LLight->Def() << " defintensity "
         << LLight->Def()->Intensity;
  AOut << '\n';
  for (TFmxObject* LChild : AObject->ChildList()) Describe(LChild, AOut);
}

std::string Describe(TFmxObject* AObject) {
  std::ostringstream LOut;
  Describe(AObject, LOut);
  return LOut.str();
}

template <class T>
T* Add(TComponent* AOwner, TFmxObject* AParent) {
  T* L = New<T>(AOwner);
  L->SetParent(AParent);
  return L;
}

// A camera and a light owned by and parented to AHolder, with settings of their own.
void AddCameraAndLight(TVantrelControl* AHolder) {
  auto* LCamera = Add<TVantrelCamera>(AHolder, AHolder);
  LCamera->SetFOV(60);
  LCamera->Def()->FOV = 61;
  auto* LLight = Add<TVantrelLight>(AHolder, AHolder);
  LLight->SetIntensity(3);
  LLight->Def()->Intensity = 4;
}

template <class T>
T* FirstChild(TFmxObject* AObject) {
  for (TFmxObject* LChild : AObject->ChildList())
    if (auto* L = dynamic_cast<T*>(LChild)) return L;
  return nullptr;
}

TMeshDef* GeometryOf(TVantrelControl* AControl) { return static_cast<TMeshDef*>(AControl->Def()); }

struct TCopyCase {
  const char* Name;
  // The control to copy, made under ARoot (owner) for AModel (used by the cases that belong to one).
  std::function<TVantrelControl*(TComponent* ARoot, TModelDef* AModel)> Make;
  // Changes the copy in the way that used to reach the source.
  std::function<void(TVantrelControl* ACopy)> Edit;
  // What the edited copy must show (the source is compared as a whole).
  std::function<void(TVantrelControl* ASource, TVantrelControl* ACopy)> Check;
};

const std::vector<TCopyCase>& CopyCases() {
  static const std::vector<TCopyCase> LCases = {
      {"transform with camera and light",
       [](TComponent* ARoot, TModelDef*) {
         auto* LRig = New<TVantrelTransform>(ARoot);
         AddCameraAndLight(LRig);
         return static_cast<TVantrelControl*>(LRig);
       },
       [](TVantrelControl* ACopy) {
         FirstChild<TVantrelCamera>(ACopy)->Def()->FOV = 10;
         FirstChild<TVantrelLight>(ACopy)->Def()->Intensity = 7;
       },
       [](TVantrelControl* ASource, TVantrelControl* ACopy) {
         auto* LCamera = FirstChild<TVantrelCamera>(ACopy);
         auto* LLight = FirstChild<TVantrelLight>(ACopy);
         ASSERT_TRUE(LCamera && LLight);
         // Equal settings, definitions of their own.
         EXPECT_EQ(LCamera->FOV(), 60);
         EXPECT_EQ(LLight->Intensity(), 3);
         EXPECT_NE(LCamera->Def(), FirstChild<TVantrelCamera>(ASource)->Def());
         EXPECT_NE(LLight->Def(), FirstChild<TVantrelLight>(ASource)->Def());
       }},
      {"cube",
       [](TComponent* ARoot, TModelDef*) {
         auto* LCube = New<TVantrelCube>(ARoot);
         LCube->SetSubdivisionsDepth(2);
         return static_cast<TVantrelControl*>(LCube);
       },
       [](TVantrelControl* ACopy) { static_cast<TVantrelCube*>(ACopy)->SetSubdivisionsWidth(4); },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         // 4 x (2·4·2 + 2·2·1 + 2·4·1) quads' corners.
         EXPECT_EQ(GeometryOf(ACopy)->GetVertexSource()->Length(), 4 * (16 + 4 + 8));
       }},
      {"sphere",
       [](TComponent* ARoot, TModelDef*) { return static_cast<TVantrelControl*>(New<TVantrelSphere>(ARoot)); },
       [](TVantrelControl* ACopy) { static_cast<TVantrelSphere*>(ACopy)->SetSubdivisionsAxes(8); },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         EXPECT_EQ(GeometryOf(ACopy)->GetVertexSource()->Length(), 9 * 13 - 1);
       }},
      {"capsule",
       [](TComponent* ARoot, TModelDef*) {
         auto* LCapsule = New<TVantrelCapsule>(ARoot);
         LCapsule->SetSegments(6);
         return static_cast<TVantrelControl*>(LCapsule);
       },
       [](TVantrelControl* ACopy) {
         static_cast<TVantrelCapsule*>(ACopy)->SetRings(3);
         ACopy->SetHeight(3);
       },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         EXPECT_EQ(GeometryOf(ACopy)->GetVertexSource()->Length(), 2 * 3 * 6 + 2);
       }},
      {"terrain",
       [](TComponent* ARoot, TModelDef*) {
         auto* LTerrain = New<TVantrelTerrain>(ARoot);
         LTerrain->BeginUpdate();
         LTerrain->SetXYResolution(4, 4);
         LTerrain->SetHeightMap(testing::HillsMap(16).get());
         LTerrain->EndUpdate();
         return static_cast<TVantrelControl*>(LTerrain);
       },
       [](TVantrelControl* ACopy) { static_cast<TVantrelTerrain*>(ACopy)->SetXYResolution(8, 8); },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         EXPECT_EQ(GeometryOf(ACopy)->GetVertexSource()->Length(), 81);
       }},
      {"sky box",
       [](TComponent* ARoot, TModelDef*) { return static_cast<TVantrelControl*>(New<TVantrelSkyBox>(ARoot)); },
       [](TVantrelControl* ACopy) { static_cast<TVantrelSkyBox*>(ACopy)->SetSubdivisionsHeight(3); },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         EXPECT_EQ(GeometryOf(ACopy)->GetVertexSource()->Length(), 4 * (2 + 2 * 3 + 2 * 3));
       }},
      {"model mesh with camera and light",
       [](TComponent* ARoot, TModelDef* AModel) {
         auto* LMesh = New<TVantrelMesh>(ARoot);
         LMesh->LoadFromDefinition(testing::NewCubeDef("Body", AModel));
         AddCameraAndLight(LMesh);
         return static_cast<TVantrelControl*>(LMesh);
       },
       [](TVantrelControl* ACopy) {
         FirstChild<TVantrelCamera>(ACopy)->SetFOV(20);
         FirstChild<TVantrelLight>(ACopy)->SetIntensity(9);
       },
       [](TVantrelControl* ASource, TVantrelControl* ACopy) {
         // The model's definitions are shared, not multiplied.
         EXPECT_EQ(ACopy->Def(), ASource->Def());
         EXPECT_EQ(FirstChild<TVantrelCamera>(ACopy)->Def(), FirstChild<TVantrelCamera>(ASource)->Def());
         EXPECT_EQ(FirstChild<TVantrelLight>(ACopy)->Def(), FirstChild<TVantrelLight>(ASource)->Def());
         EXPECT_EQ(FirstChild<TVantrelCamera>(ACopy)->FOV(), 20);
       }},
      {"mesh with vertex groups",
       [](TComponent* ARoot, TModelDef*) {
         TMeshDef* LBody = testing::NewCubeDef("Body");
         testing::NewVertexGroupDef("Face", LBody, {0, 1, 2, 3, 4, 5});
         auto* LMesh = New<TVantrelMesh>(ARoot);
         LMesh->LoadFromDefinition(LBody);
         return static_cast<TVantrelControl*>(LMesh);
       },
       [](TVantrelControl* ACopy) { static_cast<TVantrelMesh*>(ACopy)->SetCoordinates({{9, 9, 9}}); },
       [](TVantrelControl*, TVantrelControl* ACopy) {
         auto* LCopy = static_cast<TVantrelMesh*>(ACopy);
         auto* LGroup = FirstChild<TVantrelVertexGroup>(LCopy);
         ASSERT_NE(LGroup, nullptr);
         // The copied group draws its own parent's vertices, edits included.
         EXPECT_EQ(&LGroup->MeshData()->VertexBuffer(), &LCopy->MeshData()->VertexBuffer());
         EXPECT_EQ(LGroup->MeshData()->VertexBuffer().Vertices(0), TPoint3D(9, 9, 9));
         EXPECT_EQ(LGroup->MeshData()->IndexBuffer().Length(), 6);
       }},
  };
  return LCases;
}

class SceneCopiesTest : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(SceneCopiesTest, ACopyIsItsOwnAndLeavesTheSourceAndTheModelAlone) {
  const TCopyCase& LCase = CopyCases()[std::get<0>(GetParam())];
  const bool LSourceFirst = std::get<1>(GetParam());
  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LModel = new TModelDef();
  TVantrelControl* LSource = LCase.Make(LRoot.get(), LModel);
  const int LCameras = LModel->Cameras() ? LModel->Cameras()->Count() : 0;
  const int LLights = LModel->Lights() ? LModel->Lights()->Count() : 0;
  const std::string LBefore = Describe(LSource);

  auto* LCopy = static_cast<TVantrelControl*>(LSource->Duplicate(LRoot.get(), false));
  ASSERT_NE(LCopy, nullptr);
  ASSERT_NE(LCopy, LSource);
  LCase.Edit(LCopy);
  LCase.Check(LSource, LCopy);
  EXPECT_EQ(Describe(LSource), LBefore);
  EXPECT_EQ(LModel->Cameras() ? LModel->Cameras()->Count() : 0, LCameras);
  EXPECT_EQ(LModel->Lights() ? LModel->Lights()->Count() : 0, LLights);

  // A copy of the copy is a third object of its own: editing and freeing it leaves both alone.
  const std::string LCopyBefore = Describe(LCopy);
  auto* LCopyOfCopy = static_cast<TVantrelControl*>(LCopy->Duplicate(LRoot.get(), false));
  ASSERT_NE(LCopyOfCopy, nullptr);
  LCase.Edit(LCopyOfCopy);
  LCase.Check(LCopy, LCopyOfCopy);
  LCopyOfCopy->Free();
  EXPECT_EQ(Describe(LCopy), LCopyBefore);
  EXPECT_EQ(Describe(LSource), LBefore);

  // Either can go first; what stays keeps working.
  if (LSourceFirst) {
    LSource->Free();
    LCase.Edit(LCopy);
    (void)Describe(LCopy);
    LCopy->Free();
  } else {
    LCopy->Free();
    EXPECT_EQ(Describe(LSource), LBefore);
    LSource->Free();
  }
  EXPECT_EQ(LModel->Cameras() ? LModel->Cameras()->Count() : 0, LCameras);
  EXPECT_EQ(LModel->Lights() ? LModel->Lights()->Count() : 0, LLights);
  delete LModel;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SceneCopiesTest,
                         ::testing::Combine(::testing::Range<size_t>(0, CopyCases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& AInfo) {
                           std::string LName = CopyCases()[std::get<0>(AInfo.param)].Name;
                           for (char& C : LName)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return LName + (std::get<1>(AInfo.param) ? "_SourceFreedFirst" : "_CopyFreedFirst");
                         });

// A copy of a camera or light that shows its own standalone definition gets one of its
// own holding the same values, not the defaults of a new one.
TEST(OwnDefinitionCopyTest, ACopiedCameraOrLightsOwnDefinitionHoldsTheSourcesValues) {
  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LRig = New<TVantrelTransform>(LRoot.get());
  auto* LCamera = Add<TVantrelCamera>(LRig, LRig);
  TCameraDef& C = *LCamera->Def();
  C.SetId("Eye");
  C.SetTransform(TMatrix3D::CreateTranslation(TPoint3D(1, 2, 3)));
  C.Properties().AddOrSetValue("Note", TValue::From(std::string("kept")));
  C._Type = TCameraType::OrthographicCamera;
  C.Target = "Rig";
  C.FOV = 61;
  C.AspectRatio = 1.25f;
  C.NearPlane = 0.5f;
  C.FarPlane = 250;
  auto* LLight = Add<TVantrelLight>(LRig, LRig);
  TLightDef& L = *LLight->Def();
  L.SetId("Lamp");
  L.SetTransform(TMatrix3D::CreateTranslation(TPoint3D(0, -5, 0)));
  L.LightType = TLightType::Spot;
  L.Direction = TPoint3D(0, 0, 1);
  L.Diffuse = TAlphaColorF(1, 0.5f, 0.25f, 1);
  L.Ambient = TAlphaColorF(0.1f, 0.2f, 0.3f, 1);
  L.Specular = TAlphaColorF(0.5f, 0.5f, 0.5f, 1);
  L.Intensity = 4;
  L.ConstantAttenuation = 2;
  L.LinearAttenuation = 0.5f;
  L.QuadraticAttenuation = 0.25f;
  L.ScatteringIntensity = 3;
  L.ScatteringExposure = 0.5f;
  L.ScatteringDecay = 1.5f;
  L.ScatteringDensity = 2;
  L.SpotCutOff = 30;
  L.SpotExponent = 8;

  auto* LCopy = static_cast<TVantrelControl*>(LRig->Duplicate(LRoot.get(), false));
  auto* LCameraCopy = FirstChild<TVantrelCamera>(LCopy);
  auto* LLightCopy = FirstChild<TVantrelLight>(LCopy);
  ASSERT_TRUE(LCameraCopy && LLightCopy);
  ASSERT_NE(LCameraCopy->Def(), LCamera->Def());
  ASSERT_NE(LLightCopy->Def(), LLight->Def());
  EXPECT_EQ(LCameraCopy->Def()->FOV, 61);
  EXPECT_EQ(LLightCopy->Def()->Intensity, 4);
  EXPECT_EQ(LCameraCopy->Def()->ToJSON()->ToJSON(), LCamera->Def()->ToJSON()->ToJSON());
  EXPECT_EQ(LLightCopy->Def()->ToJSON()->ToJSON(), LLight->Def()->ToJSON()->ToJSON());
  // Still their own: the source goes, the copy's definitions stay.
  LRig->Free();
  EXPECT_EQ(LCameraCopy->Def()->Target, "Rig");
  EXPECT_EQ(LLightCopy->Def()->SpotExponent, 8);
}

}  // namespace
}  // namespace vantrel
