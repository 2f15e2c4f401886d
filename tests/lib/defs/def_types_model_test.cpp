/*
 * Checks the definition tree's JSON reading and writing, the bookkeeping of its children, lights
 * and cameras, and its small value helpers. Vertex and BuildFullModel make models in memory. The
 * Expect helpers compare two trees field by field and recurse into children by position. Most
 * tests write a definition to text, read it back through ReadModel or FromJSON, and then compare
 * the result or write it again, so that the text has to stay the same. Error tests feed small
 * documents and match exact exception messages, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "lib/defs/def_types.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/sysutils.h"
#include "model_json.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::ParseObject;
using testing::DefsFixture;
using testing::ReadModel;

TVertexData Vertex(float X, float Y, float Z, int ATexSets, int AColors) {
  TVertexData V;
  V.Position = {X, Y, Z};
  V.Normal = {0, 0, 1};
  V.Tangent = {1, 0, 0};
  V.Binormal = {0, 1, 0};
  for (int I = 0; I < ATexSets; ++I) V.TexCoords.push_back({X + float(I), Y});
  for (int I = 0; I < AColors; ++I) V.Colors.push_back({0.25f, 0.5f, 0.75f, 1});
  return V;
}

// A model with every kind of definition the tree holds.
std::unique_ptr<TModelDef> BuildFullModel() {
  // Each definition is made with its parent as owner and then added to it, so the whole tree is
  // reached through the returned model.
  auto LModel = std::make_unique<TModelDef>();
  LModel->SetId("Robot");
  // The path holds a backslash and the title holds quotes and a backslash, characters that JSON
  // strings must escape, so the round trip covers the writer's escaping.
  LModel->Filename = "C:\\My Models\\a b.dae";
  LModel->MetaData()->SetTitle("Robot \"quoted\" \\ /");
  LModel->MetaData()->SetPolygons(12);
  LModel->MetaData()->SetMobileSuitable(true);
  LModel->MetaData()->SetTagAsFloat("Scale", 1.5);
  LModel->MetaData()->SetTagAsString("Id", "asset-42");  // a tag named as the frame's member

  TMaterialBehaviourDef* LBehaviour = LModel->AddNewMaterialBehaviour();
  LBehaviour->SetPrefabClass("TBlink");
  LBehaviour->Properties().Add("Speed", TValue::From(2.5));

  auto* LBody = new TMeshDef(LModel.get());
  LBody->SetId("Body");
  LBody->SetTransform(TMatrix3D::CreateTranslation(TPoint3D(1, 2, 3)));
  LBody->Properties().Add("Tag", TValue::From(std::string("metal")));
  // The colour is stored as an ordinal of the TAlphaColor type, and 5000000000 does not fit 32
  // bits. ExpectSameProperties compares type names as well as text, so both values must keep their
  // types through the text.
  LBody->Properties().Add("Paint", TValue::FromOrdinal(TypeInfoAlphaColor(), 0x80FF4020));
  LBody->Properties().Add("Serial", TValue::From(int64_t(5000000000)));
  LBody->Properties().Add("Count", TValue::From(int32_t(7)));
  LBody->Properties().Add("Offset", TValue::From(TPoint3D(1, 2, 3)));
  LBody->Properties().Add("Tint", TValue::From(TAlphaColorF(1, 0, 0, 1)));
  LBody->Properties().Add("Visible", TValue::From(true));
  // The four vertices form a unit quad, and the indices below cut it into the triangles 0-1-2 and
  // 0-2-3.
  std::vector<TVertexData> LVertices = {Vertex(0, 0, 0, 2, 1), Vertex(1, 0, 0, 2, 1), Vertex(1, 1, 0, 2, 1),
                                        Vertex(0, 1, 0, 2, 1)};
  LBody->AddVertices(LVertices, 0, 4);
  LBody->AddIndices(std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, 0, 6, 0);
  // Vertex 0 is recorded as standing for indices 0 and 3. ExpectSameTree compares this map key by
  // key.
  LBody->VertexIndexMap().AddIndex(0, 0);
  LBody->VertexIndexMap().AddIndex(0, 3);
  LBody->SetFaceOrientation(TFaceOrientation::TwoFace);
  // The instance points back to its mesh. After reading, ExpectSameTree requires each instance's
  // MeshRef to be the read mesh, not a mesh of the original tree.
  auto* LInstance = new TMeshInstanceDef(LBody);
  LInstance->SetId("Copy1");
  LInstance->Position = {5, 0, 0};
  LInstance->Scale = {2, 2, 2};
  LBody->Instances().Add(LInstance);
  LModel->AddMesh(LBody);

  // Packed colours and 16-bit indices, with a vertex group under it.
  auto* LArm = new TMeshDef(LBody);
  LArm->SetId("Arm");
  // This buffer holds packed Color0 instead of float colours, and ExpectSameBuffers compares it
  // byte for byte after the round trip.
  TVertexBuffer LPacked(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::Color0,
                                       TVertexFormat::TexCoord0},
                        3);
  for (int I = 0; I < 3; ++I) {
    LPacked.SetVertices(I, TPoint3D(float(I), 0.125f * float(I), -1));
    LPacked.SetNormals(I, TPoint3D(0, 1, 0));
    LPacked.SetColor0(I, 0xFF80402Fu + uint32_t(I));
    LPacked.SetTexCoord0(I, TPointF(0.1f * float(I), 0.9f));
  }
  LArm->SetVertices(&LPacked);
  LArm->SetVertexFormat(LPacked.Format());
  // The index source is made 16-bit before the indices are appended, so the Arm keeps UInt16
  // indices, and ExpectSameBuffers checks that format after reading.
  LArm->CreateIndexSource(TIndexFormat::UInt16);
  LArm->AppendIndices(std::vector<uint32_t>{2, 1, 0}, 0, 3, 0);
  LBody->AddMesh(LArm);
  // The vertex group shares the Arm's vertex source. After reading, the round-trip test checks
  // that sharing and that the Arm renders by vertex groups.
  auto* LGroup = new TVertexGroupDef(LArm);
  LGroup->SetId("ArmGroup");
  LGroup->AppendIndices(std::vector<uint32_t>{0, 1, 2}, 0, 3, 0);
  LArm->AddMesh(LGroup);

  auto* LSegment = new TSegmentDef(LModel.get());
  LSegment->SetId("Link");
  // The segment names Body only by its id. Reading must turn that id into the read Body, which is
  // checked through Reference().
  LSegment->SetReferenceId("Body");
  LModel->AddChild(LSegment);

  // The material is written after the meshes that use it.
  auto* LMaterial = new TMaterialDef(LModel.get(), "Steel");
  LMaterial->Kind = TMaterialDefKind::mkCustom;
  LMaterial->TypeName = "PBR";
  LMaterial->ShadingModel = TVantrelShadingModel::smPBR;
  LMaterial->UseSpecular = true;
  LMaterial->Diffuse = {0.5f, 0.25f, 0.125f, 1};
  LMaterial->ParallaxLevels = 8;
  LMaterial->Clipping = {0, 0, 0, 0.5f};
  LMaterial->UseClipping = true;
  // A single texture is enough here, because ExpectSameMaterial compares only the first one.
  TTextureDef* LTexture = LMaterial->AddTexture(TColorChannelDef::Normal, nullptr, false);
  LTexture->SetId("tex");
  LTexture->Flipping = {TTextureFlipping::Horizontal};
  LTexture->Tiling = {2, 3};
  LTexture->Sampler().WrapS = TVantrelTextureWrap::Repeated;
  LTexture->Sampler().MinFilter = TTextureFilter::Nearest;
  LTexture->AddExtension("Maps")->Properties().Add("Strength", TValue::From(0.75));
  // The source holds a CR LF line break, so its line ending must pass through the text unchanged.
  LMaterial->AddShader("vs", TShaderDefKind::VertexShader, "void main() {\r\n}", TShaderLanguage::GLSL);
  // After reading, the reference must find the read model's behaviour again, which
  // ExpectSameMaterial checks through Reference().
  LMaterial->AddMaterialBehaviourRef("Blink", LBehaviour);
  LMaterial->AddExtension("Shading")->Properties().Add("Mode", TValue::From(int32_t(2)));
  LBody->SetMaterialReference(LMaterial);
  LArm->SetMaterialReference(LMaterial);

  // The light and camera are never added explicitly. Made with the model as owner, they are listed
  // by it, as LightsAndCamerasAreListedOnce shows, and the round trip finds them by id.
  auto* LLight = new TLightDef(LModel.get());
  LLight->SetId("Sun");
  LLight->LightType = TLightType::Spot;
  LLight->Intensity = 50;
  LLight->Direction = {0, -1, 0};
  auto* LCamera = new TCameraDef(LModel.get());
  LCamera->SetId("Cam");
  LCamera->_Type = TCameraType::OrthographicCamera;
  LCamera->Target = "Body";
  LCamera->FOV = 60;
  return LModel;
}

// Vertex buffers are compared with memcmp over Size(), so every stored byte must match. Index
// buffers are compared value by value once their formats agree.
void ExpectSameBuffers(const TCustomMeshDef& A, const TCustomMeshDef& B) {
  // Either both definitions have a vertex source or neither has. ASSERT stops before a null source
  // could be dereferenced below.
  ASSERT_EQ(A.GetVertexSource() != nullptr, B.GetVertexSource() != nullptr);
  if (const TVertexBuffer* LA = A.GetVertexSource()) {
    const TVertexBuffer* LB = B.GetVertexSource();
    EXPECT_EQ(LA->Format(), LB->Format());
    ASSERT_EQ(LA->Length(), LB->Length());
    EXPECT_EQ(0, std::memcmp(LA->Buffer(), LB->Buffer(), LA->Size()));
  }
  ASSERT_EQ(A.GetIndexSource() != nullptr, B.GetIndexSource() != nullptr);
  if (const TIndexBuffer* LA = A.GetIndexSource()) {
    const TIndexBuffer* LB = B.GetIndexSource();
    EXPECT_EQ(LA->Format(), LB->Format());
    ASSERT_EQ(LA->Length(), LB->Length());
    for (int I = 0; I < LA->Length(); ++I) EXPECT_EQ(LA->Indices(I), LB->Indices(I));
  }
}

// Entries are matched by key rather than by position, so order may differ. Both the text and the
// type name must agree, so 7 stored as Integer and 7 stored as Int64 count as different.
void ExpectSameProperties(const TProperties& A, const TProperties& B) {
  ASSERT_EQ(A.Count(), B.Count());
  for (const auto& LPair : A) {
    const TValue* LOther = B.Find(LPair.Key);
    ASSERT_TRUE(LOther) << LPair.Key;
    EXPECT_EQ(LPair.Value.ToString(), LOther->ToString()) << LPair.Key;
    EXPECT_EQ(LPair.Value.TypeName(), LOther->TypeName()) << LPair.Key;
  }
}

// Walks both trees together and requires, at every node, the same class, id, owner id, all sixteen
// matrix entries and properties. Children are matched by index, so child order must survive the
// round trip.
void ExpectSameTree(const TTransformDef& A, const TTransformDef& B) {
  SCOPED_TRACE(A.Id());
  EXPECT_STREQ(A.ClassName(), B.ClassName());
  EXPECT_EQ(A.Id(), B.Id());
  EXPECT_EQ(A.OwnerId(), B.OwnerId());
  // I / 4 is the row and I % 4 the column, so I = 13 checks m[3][1].
  for (int I = 0; I < 16; ++I) EXPECT_EQ(A.Transform().m[I / 4][I % 4], B.Transform().m[I / 4][I % 4]);
  ExpectSameProperties(A.Properties(), B.Properties());
  if (auto* LA = dynamic_cast<const TCustomMeshDef*>(&A)) {
    auto* LB = dynamic_cast<const TCustomMeshDef*>(&B);
    ASSERT_TRUE(LB);
    EXPECT_EQ(LA->VertexFormat(), LB->VertexFormat());
    EXPECT_EQ(LA->FaceOrientation(), LB->FaceOrientation());
    ExpectSameBuffers(*LA, *LB);
    ASSERT_EQ(LA->Material() != nullptr, LB->Material() != nullptr);
    if (LA->Material()) {
      EXPECT_EQ(LA->Material()->Id(), LB->Material()->Id());
      // Carrying the material's id is not enough: the read reference has to be resolved to a
      // material object with that id.
      ASSERT_TRUE(LB->Material()->Reference()) << "material reference resolved";
      EXPECT_EQ(LB->Material()->Reference()->Id(), LA->Material()->Id());
    }
    ASSERT_EQ(LA->VertexIndexMap().Count(), LB->VertexIndexMap().Count());
    for (const auto& LPair : LA->VertexIndexMap()) EXPECT_EQ(LPair.Value, LB->VertexIndexMap().Items(LPair.Key));
    ASSERT_EQ(LA->Instances().Count(), LB->Instances().Count());
    for (int I = 0; I < LA->Instances().Count(); ++I) {
      EXPECT_EQ(LA->Instances().Items(I)->Id(), LB->Instances().Items(I)->Id());
      EXPECT_EQ(LA->Instances().Items(I)->Scale, LB->Instances().Items(I)->Scale);
      EXPECT_EQ(LA->Instances().Items(I)->Position, LB->Instances().Items(I)->Position);
      // Each read instance must point at LB, the mesh that holds it in the read tree.
      EXPECT_EQ(LB->Instances().Items(I)->MeshRef(), LB);
    }
  }
  if (auto* LA = dynamic_cast<const TSegmentDef*>(&A)) {
    EXPECT_EQ(LA->ReferenceId(), dynamic_cast<const TSegmentDef&>(B).ReferenceId());
  }
  ASSERT_EQ(A.ChildCount(), B.ChildCount());
  // The recursion reaches vertex groups and nested meshes such as Arm and ArmGroup.
  for (int I = 0; I < A.ChildCount(); ++I) ExpectSameTree(*A.Children()->Items(I), *B.Children()->Items(I));
}

// Compares the materials field by field and then their first texture, shader "vs", the behaviour
// ref "Blink" and the extensions. Only B's texture list, shader, ref and "Maps" extension are
// asserted before use; A's are dereferenced directly, so A must have them, as BuildFullModel's
// material does.
void ExpectSameMaterial(const TMaterialDef& A, const TMaterialDef& B) {
  SCOPED_TRACE(A.Id());
  EXPECT_EQ(A.TypeName, B.TypeName);
  EXPECT_EQ(A.Kind, B.Kind);
  EXPECT_EQ(A.ShadingModel, B.ShadingModel);
  EXPECT_EQ(A.UseTexturing, B.UseTexturing);
  EXPECT_EQ(A.UseSpecular, B.UseSpecular);
  EXPECT_EQ(A.Diffuse, B.Diffuse);
  EXPECT_EQ(A.Ambient, B.Ambient);
  EXPECT_EQ(A.Specular, B.Specular);
  EXPECT_EQ(A.SpecPow, B.SpecPow);
  EXPECT_EQ(A.Opacity, B.Opacity);
  EXPECT_EQ(A.Metallic, B.Metallic);
  EXPECT_EQ(A.UseClipping, B.UseClipping);
  EXPECT_EQ(A.Clipping, B.Clipping);
  EXPECT_EQ(A.ParallaxLevels, B.ParallaxLevels);
  EXPECT_EQ(A.Tonemapping, B.Tonemapping);
  ASSERT_TRUE(B.Textures());
  ASSERT_EQ(A.Textures()->Count(), B.Textures()->Count());
  const TTextureDef& TA = *A.Textures()->Items(0);
  const TTextureDef& TB = *B.Textures()->Items(0);
  EXPECT_EQ(TA.Channel, TB.Channel);
  EXPECT_EQ(TA.Flipping, TB.Flipping);
  EXPECT_EQ(TA.Tiling, TB.Tiling);
  EXPECT_EQ(TA.Sampler().WrapS, TB.Sampler().WrapS);
  EXPECT_EQ(TA.Sampler().MinFilter, TB.Sampler().MinFilter);
  // The read texture must point back to the material that was read, not to the original.
  EXPECT_EQ(TB.Material(), &B);
  ASSERT_TRUE(TB.GetExtension("Maps"));
  ExpectSameProperties(TA.GetExtension("Maps")->Properties(), TB.GetExtension("Maps")->Properties());
  ASSERT_TRUE(B.GetShader("vs"));
  EXPECT_EQ(A.GetShader("vs")->SourceCode, B.GetShader("vs")->SourceCode);
  ASSERT_TRUE(B.GetMaterialBehaviourRefByDisplayName("Blink"));
  EXPECT_TRUE(B.GetMaterialBehaviourRefByDisplayName("Blink")->Reference());
  ExpectSameProperties(A.GetExtension("Shading")->Properties(), B.GetExtension("Shading")->Properties());
}

// Writes the full model to text and reads it back. It then compares the tree, the material, the
// behaviour, the light, the camera and the metadata, and finally writes the read model again to
// require identical text.
TEST(ModelDef, FullModelRoundTripsFieldByField) {
  std::unique_ptr<TModelDef> LOriginal = BuildFullModel();
  const std::string LText = LOriginal->ToJSON()->ToString();
  std::unique_ptr<TModelDef> LRead = ReadModel(LText);

  EXPECT_EQ(LRead->Id(), "Robot");
  EXPECT_EQ(LRead->Filename, LOriginal->Filename);
  ExpectSameTree(*LOriginal, *LRead);
  ASSERT_TRUE(LRead->FindMaterialById("Steel"));
  ExpectSameMaterial(*LOriginal->FindMaterialById("Steel"), *LRead->FindMaterialById("Steel"));

  ASSERT_EQ(LRead->Behaviours().Count(), 1);
  EXPECT_STREQ(LRead->Behaviours().Items(0)->ClassName(), "TMaterialBehaviourDef");
  EXPECT_EQ(LRead->Behaviours().Items(0)->Id(), LOriginal->Behaviours().Items(0)->Id());
  EXPECT_EQ(LRead->Behaviours().Items(0)->PrefabClass(), "TBlink");
  ExpectSameProperties(LOriginal->Behaviours().Items(0)->Properties(), LRead->Behaviours().Items(0)->Properties());

  ASSERT_TRUE(LRead->FindLightById("Sun"));
  const TLightDef& LLight = *LRead->FindLightById("Sun");
  EXPECT_EQ(LLight.LightType, TLightType::Spot);
  EXPECT_EQ(LLight.Intensity, 50);
  EXPECT_EQ(LLight.Direction, TPoint3D(0, -1, 0));
  // ScatteringExposure and AspectRatio are never set in BuildFullModel, so these values must come
  // through the write and the read unchanged.
  EXPECT_EQ(LLight.ScatteringExposure, 0.0034f);
  EXPECT_EQ(LLight.GetOwnerRef(), LRead.get());
  ASSERT_TRUE(LRead->FindCameraById("Cam"));
  const TCameraDef& LCamera = *LRead->FindCameraById("Cam");
  EXPECT_EQ(LCamera._Type, TCameraType::OrthographicCamera);
  EXPECT_EQ(LCamera.Target, "Body");
  EXPECT_EQ(LCamera.FOV, 60);
  EXPECT_EQ(LCamera.AspectRatio, 1.777778f);
  EXPECT_EQ(LCamera.GetOwnerRef(), LRead.get()) << "owner found again by the late resolution";

  EXPECT_EQ(LRead->MetaData()->Title(), LOriginal->MetaData()->Title());
  EXPECT_EQ(LRead->MetaData()->Polygons(), 12);
  EXPECT_TRUE(LRead->MetaData()->MobileSuitable());
  EXPECT_EQ(LRead->MetaData()->GetTagAsFloat("Scale"), 1.5);
  EXPECT_EQ(LRead->MetaData()->GetTagAsString("Id"), "asset-42");
  EXPECT_EQ(LRead->MetaData()->Id(), LOriginal->MetaData()->Id());
  // The frame's own "Type" member must not appear among the metadata tags after reading.
  EXPECT_TRUE(LRead->MetaData()->GetTag("Type").IsEmpty()) << "the frame's Type is no tag";
  EXPECT_EQ(LRead->MetaData()->Tags().Count(), LOriginal->MetaData()->Tags().Count());

  auto* LSegment = dynamic_cast<TSegmentDef*>(LRead->FindChildById("Link", false));
  ASSERT_TRUE(LSegment);
  EXPECT_EQ(LSegment->Reference(), LRead->FindChildById("Body", false));
  // The lower-case "armgroup" is expected to find "ArmGroup", so this lookup does not depend on
  // case.
  auto* LGroup = dynamic_cast<TVertexGroupDef*>(LRead->FindChildById("armgroup", false));
  ASSERT_TRUE(LGroup);
  EXPECT_EQ(LGroup->GetVertexSource(), LRead->FindMeshById("Arm", true)->GetVertexSource());
  EXPECT_TRUE(LRead->FindMeshById("Arm", true)->RenderByVertexGroups());

  // Written again, the text is the same.
  EXPECT_EQ(LRead->ToJSON()->ToString(), LText);
}

TEST(ModelDef, GoldenTextOfASmallModel) {
  // The current locale is saved and a locale with a decimal comma is set while writing, so a
  // writer that followed the locale would differ from the golden text. It is restored before the
  // first assertion, which could return early. If the locale is not installed, setlocale fails and
  // the text is written in the current locale.
  const std::string LOld = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  auto LModel = std::make_unique<TModelDef>();
  LModel->SetId("Small");
  auto* LMesh = new TMeshDef(LModel.get());
  LMesh->SetId("Tri");
  LMesh->SetTransform(TMatrix3D::CreateTranslation(TPoint3D(0.5f, -1.25f, 2)));
  LMesh->AddVertices({Vertex(0, 0, 0, 1, 0), Vertex(1, 0, 0, 1, 0), Vertex(0, 1, 0, 1, 0)}, 0, 3);
  LMesh->AddIndices(std::vector<uint32_t>{0, 1, 2}, 0, 3, 0);
  LModel->AddMesh(LMesh);
  auto* LMaterial = new TMaterialDef(LModel.get(), "Red");
  LMaterial->Diffuse = {1, 0, 0, 1};
  LMaterial->AddTexture(TColorChannelDef::Diffuse, nullptr, false)->SetId("tex");
  LMesh->SetMaterialReference(LMaterial);
  const std::string LText = LModel->ToJSON()->ToString();
  std::setlocale(LC_ALL, LOld.c_str());
  const std::string LExpected = DefsFixture("small_model.json");
  ASSERT_FALSE(LExpected.empty());
  // The fixture ends with a newline that ToString does not write, so one is appended before
  // comparing.
  EXPECT_EQ(LText + "\n", LExpected);
  // The golden text reads back into the same text.
  EXPECT_EQ(ReadModel(LExpected)->ToJSON()->ToString(), LText);
}

TEST(ModelDef, MaterialDefinedAfterTheMeshStillResolves) {
  // The fixture lists a mesh's material after the mesh, so the reference can only be resolved once
  // all materials have been read. The fixture also holds the other cases checked below.
  const std::string LText = DefsFixture("late_material.json");
  std::unique_ptr<TModelDef> LModel = ReadModel(LText);
  TMeshDef* LMesh = LModel->FindMeshById("Quad", true);
  ASSERT_TRUE(LMesh->Material());
  EXPECT_EQ(LMesh->Material()->Reference(), LModel->FindMaterialById("Wood"));
  EXPECT_EQ(LMesh->Material()->Reference()->Diffuse, TAlphaColorF(0.5f, 0.25f, 0, 1));
  // A material reference to nothing stays empty without an error.
  TMeshDef* LOther = LModel->FindMeshById("Ghost", true);
  ASSERT_TRUE(LOther->Material());
  EXPECT_EQ(LOther->Material()->Reference(), nullptr);
  // A light child made through the class table is a child, not a model light.
  auto* LChildLight = dynamic_cast<TLightDef*>(LModel->FindChildById("Lamp", false));
  ASSERT_TRUE(LChildLight);
  EXPECT_EQ(LModel->FindLightById("Lamp"), nullptr);
  // Unknown and unqualified types become meshes.
  EXPECT_STREQ(LModel->FindChildById("Grouped", false)->ClassName(), "TMeshDef");
  EXPECT_STREQ(LModel->FindChildById("Lowercase", false)->ClassName(), "TMeshDef");
  // The first "Type" decides; a later "Owner" member is not the owner.
  EXPECT_STREQ(LModel->FindChildById("Twice", false)->ClassName(), "TSegmentDef");
  // "Meshes" adds children too; "Humanoids"-free documents read.
  EXPECT_TRUE(LModel->FindChildById("Extra", false));
}

// One bad document: its name for the trace, its JSON text and the message it must produce.
struct BadInput {
  const char* Name;
  const char* Json;
  const char* Message;  // empty: any Exception
};

// Each document must make ReadModel throw an Exception. Where a message is given it must match
// exactly, so these cases pin the wording of the reader's errors.
TEST(ModelDef, BadInputsGiveClearErrors) {
  // The expected lengths follow from the declared format and count. Two Vertex positions need 2 ×
  // 3 = 6 values, and 20000000 normals need 60000000 values. One Vertex takes 12 bytes of byte
  // text. 366666666 indices without a format are 16-bit, which makes 733333332 bytes. The 148-byte
  // vertex adds 12 each for position, normal, binormal and tangent, 16 for each of four float
  // colours, 8 for each of four texture sets and 4 for Color0. Vertex,Normal,TexCoord0 gives 12 +
  // 12 + 8 = 32.
  const BadInput Cases[] = {
      {"malformed", R"({"Id": "x", )", ""},
      {"children not an array of objects", R"({"Children": [1]})", "Invalid class typecast"},
      {"behaviour class", R"({"Behaviours": [{"Type": "TSoundBehaviourDef"}]})",
       "reading model data failed - unsupported behaviour class \"TSoundBehaviourDef\" found"},
      {"materials not an array", R"({"Materials": {}})", "Invalid class typecast"},
      {"metadata not an object", R"({"MetaData": []})", "Invalid class typecast"},
      {"vertices kind", R"({"VertexCount": 1, "VerticesDataType": "Values", "Vertices": []})",
       "invalid json data type for \"Vertices\""},
      {"indices kind", R"({"IndexCount": 1, "IndicesDataType": "Values", "Indices": {}})",
       "invalid json data type for \"Indices\""},
      {"short positions",
       R"({"VertexFormat": "Vertex", "VertexCount": 2, "VerticesDataType": "Values", "Vertices": {"Positions": [1, 2, 3]}})",
       "invalid json data length for \"Positions\" - 6 values expected, but 3 found"},
      {"oversized positions",
       R"({"VertexFormat": "Vertex", "VertexCount": 1, "VerticesDataType": "Values", "Vertices": {"Positions": [1, 2, 3, 4, 5, 6]}})",
       "invalid json data length for \"Positions\" - 3 values expected, but 6 found"},
      // Value arrays are checked against the count before the buffer is made, and a count
      // needs values: a document of a few bytes must not make a buffer of gigabytes.
      {"huge count without values",
       R"({"Type":"TMeshDef","Id":"m","VertexFormat":"Vertex,Normal,ColorF0,TexCoord0,BiNormal,Tangent",)"
       R"("VertexCount":20000000,"VerticesDataType":"Values","Vertices":{}})",
       "invalid json data length for \"Vertices\" - 20000000 vertices expected, but no values found"},
      {"largest count, empty arrays",
       R"({"VertexFormat": "Vertex", "VertexCount": 2147483647, "VerticesDataType": "Values",)"
       R"( "Vertices": {"Positions": [], "Normals": []}})",
       "invalid json data length for \"Vertices\" - 2147483647 vertices expected, but no values found"},
      // A declared component without its array is zeros, but the arrays present must back
      // the buffer: one array of a value a vertex cannot stand for a wide vertex.
      {"count backed by one small array",
       R"({"VertexFormat": "Vertex,Normal,ColorF0,ColorF1,ColorF2,ColorF3,TexCoord0,TexCoord1,TexCoord2,TexCoord3,)"
       R"(BiNormal,Tangent,Color0", "VertexCount": 4, "VerticesDataType": "Values", "Vertices": {"Color0": [0, 0, 0, 0]}})",
       "invalid json data length for \"Vertices\" - 4 vertices of 148 bytes expected, but the arrays of their "
       "components hold only 4 values"},
      {"count backed only by arrays of undeclared components",
       R"({"VertexFormat": "Vertex,Normal,TexCoord0", "VertexCount": 2, "VerticesDataType": "Values",)"
       R"( "Vertices": {"Color1": [0, 0], "Tangents": [0, 0, 1, 0, 0, 1]}})",
       "invalid json data length for \"Vertices\" - 2 vertices of 32 bytes expected, but the arrays of their "
       "components hold only 0 values"},
      {"huge count, short array",
       R"({"VertexFormat": "Vertex,Normal", "VertexCount": 20000000, "VerticesDataType": "Values",)"
       R"( "Vertices": {"Normals": [0, 0, 1]}})",
       "invalid json data length for \"Normals\" - 60000000 values expected, but 3 found"},
      {"short indices", R"({"IndexCount": 3, "IndicesDataType": "Values", "Indices": [0, 1]})",
       "invalid json data length for \"Indices\" - 3 values expected, but 2 found"},
      {"negative index", R"({"IndexCount": 1, "IndicesDataType": "Values", "Indices": [-1]})",
       "invalid vertex index -1 in \"Indices\""},
      {"byte text too long", R"({"VertexFormat": "Vertex", "VertexCount": 1, "Vertices": "1 2 3 4 5 6 7 8 9 10 11 12 13"})",
       "invalid json data length for \"Vertices\" - 12 bytes expected, but 13 found"},
      // A byte text that does not fill its count: a few bytes must not make a buffer of
      // hundreds of megabytes.
      {"byte text too short", R"({"VertexFormat": "Vertex", "VertexCount": 1, "Vertices": "1 2 3"})",
       "invalid json data length for \"Vertices\" - 12 bytes expected, but 3 found"},
      {"index count of few bytes", R"({"IndexCount": 366666666, "Indices": "0 1 2"})",
       "invalid json data length for \"Indices\" - 733333332 bytes expected, but 3 found"},
      {"index map key",
       R"({"IndexCount": 1, "IndicesDataType": "Values", "Indices": [0], "VertexIndexMap": {"12a": [1]}})",
       "unexpected value in VertexIndexMap - ordinal values expected, but \"12a\" found"},
      {"index map value kind",
       R"({"IndexCount": 1, "IndicesDataType": "Values", "Indices": [0], "VertexIndexMap": {"1": ["a"]}})",
       "Invalid class typecast"},
      {"filename coding", R"({"Filename": "a%zz"})", ""},
      {"layered material",
       R"({"Materials": [{"Id": "m", "Kind": 0, "Materials": [{"Id": "sub"}]}]})",
       "cannot add submaterial to none layered material - set \"<TMaterialDef>.Kind\" at first to "
       "\"TMaterialDefKind.Layered\""},
      {"duplicate material id", R"({"Materials": [{"Id": "m"}, {"Id": "m"}]})", ""},
      {"asset type", R"({"Materials": [{"Id": "m", "Textures": [{"Asset": {"Id": "x"}}]}]})",
       "failed to load asset - type not set"},
      {"asset class", R"({"Materials": [{"Id": "m", "Textures": [{"Asset": {"Type": "TSound"}}]}]})",
       "TextureDef contains a not compatible asset: TSound"},
      {"record type", R"({"Properties": [{"Name": "p", "Value": {"RecordType": "TQuad", "Value": []}}]})",
       "Unsupported RecordType \"TQuad\" found in JSONToRttiValue of TCustomDef"},
      {"record length", R"({"Properties": [{"Name": "p", "Value": {"RecordType": "TMatrix3D", "Value": [1, 2]}}]})",
       "Unexpected value type in RecordType \"TMatrix3D\" found in JSONToRttiValue of TCustomDef"},
      {"record value", R"({"Properties": [{"Name": "p", "Value": {"RecordType": "TPoint3D"}}]})",
       "Missing value in RecordType \"TPoint3D\" in JSONToRttiValue of TCustomDef"},
      {"unknown record without value", R"({"Properties": [{"Name": "p", "Value": {"RecordType": "TQuad"}}]})",
       "Missing value in RecordType \"TQuad\" in JSONToRttiValue of TCustomDef"},
      {"point element", R"({"Properties": [{"Name": "p", "Value": {"RecordType": "TPoint", "Value": [1, "a"]}}]})",
       "TCustomDef.JSONToRttiValue(TPoint) - unexpected value found \"[1,\"a\"]\""},
      {"duplicate property", R"({"Properties": [{"Name": "p", "Value": 1}, {"Name": " p ", "Value": 2}]})", ""},
      {"vertexdata smoothgroup", R"({"Materials": [{"Id": "m", "Kind": 7, "Materials": [1]}]})",
       "Invalid class typecast"},
  };
  // A case that reads without error records a failure. An exception not derived from Exception is
  // not caught here and fails the test too.
  for (const BadInput& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      ReadModel(C.Json);
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      if (*C.Message) {
        EXPECT_EQ(E.Message(), C.Message);
      }
    }
  }
}

// Files leave out arrays their writer never wrote (floating-point colours), or a mesh whose
// buffer holds fewer components than its format names writes only those: such a file reads,
// the missing components zero, and is written back the same.
TEST(ModelDef, DeclaredComponentsWithoutTheirArraysReadAsZeros) {
  // Only positions are given for a six-component format, and they back both vertices. The normals,
  // colours, texture coordinates, binormals and tangents must read as zeros instead of failing the
  // length checks.
  const std::string LText =
      R"({"Type": "Vantrel.DefTypes.TMeshDef", "VertexFormat": "Vertex,Normal,ColorF0,TexCoord0,BiNormal,Tangent",)"
      R"( "VertexCount": 2, "VerticesDataType": "Values", "Vertices": {"Positions": [1, 2, 3, 4, 5, 6]}})";
  TMeshDef LMesh;
  LMesh.FromJSON(nullptr, ParseObject(LText).get());
  ASSERT_TRUE(LMesh.GetVertexSource());
  EXPECT_EQ(LMesh.GetVertexSource()->Vertices(1), TPoint3D(4, 5, 6));
  EXPECT_EQ(LMesh.GetVertexSource()->ColorF(0, 1), TAlphaColorF(0, 0, 0, 0));
  EXPECT_EQ(LMesh.GetVertexSource()->Normals(0), TPoint3D(0, 0, 0));
  // Writing, reading and writing again must give the same text, so the zero-filled components that
  // are now written read back unchanged.
  const std::string LWritten = LMesh.ToJSON()->ToString();
  TMeshDef LRead;
  LRead.FromJSON(nullptr, ParseObject(LWritten).get());
  EXPECT_EQ(LRead.ToJSON()->ToString(), LWritten);
}

// The writer writes the format the definition names and the arrays of the buffer it
// holds, which may have fewer components: what it writes reads back (the positions kept,
// the components the buffer lacked zeros), and is written the same from then on.
TEST(ModelDef, AMeshWhoseBufferHoldsLessThanItsFormatReadsBack) {
  const char* const CAll =
      "Vertex,Normal,Color0,Color1,Color2,Color3,ColorF0,ColorF1,ColorF2,ColorF3,TexCoord0,TexCoord1,TexCoord2,"
      "TexCoord3,BiNormal,Tangent";
  struct TCase {
    const char* Format;
    const char* BufferFormat;
  };
  const TCase Cases[] = {
      {"Vertex,Normal,ColorF0,TexCoord0,BiNormal,Tangent", "Vertex"},
      {"Vertex,Normal,ColorF0,ColorF1,ColorF2,ColorF3,TexCoord0,BiNormal,Tangent", "Vertex"},
      {CAll, "Vertex"},
      {CAll, "Vertex,Normal"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Format) + " / " + C.BufferFormat);
    // Each case runs with 3 and with 24 vertices. The last position is checked, (23, 1, 2) for 24,
    // so the whole buffer must be read and not only its start.
    for (const int LCount : {3, 24}) {
      TMeshDef LMesh;
      LMesh.SetVertexFormat(StrToVertexFormats(C.Format));
      TVertexBuffer LBuffer(StrToVertexFormats(C.BufferFormat), LCount);
      for (int I = 0; I < LCount; ++I) LBuffer.SetVertices(I, TPoint3D(float(I), 1, 2));
      LMesh.SetVertices(&LBuffer);
      TMeshDef LRead;
      // The definition names a wider format than its buffer holds, and the reader must still
      // accept what the writer produced.
      ASSERT_NO_THROW(LRead.FromJSON(nullptr, ParseObject(LMesh.ToJSON()->ToString()).get()));
      ASSERT_TRUE(LRead.GetVertexSource());
      ASSERT_EQ(LRead.GetVertexSource()->Length(), LCount);
      EXPECT_EQ(LRead.GetVertexSource()->Vertices(LCount - 1), TPoint3D(float(LCount - 1), 1, 2));
      // Most buffer formats here have no normals, and in the Vertex,Normal case they were never
      // set, so zeros are expected either way.
      EXPECT_EQ(LRead.GetVertexSource()->Normals(0), TPoint3D(0, 0, 0));
      const std::string LWritten = LRead.ToJSON()->ToString();
      TMeshDef LAgain;
      LAgain.FromJSON(nullptr, ParseObject(LWritten).get());
      EXPECT_EQ(LAgain.ToJSON()->ToString(), LWritten);
    }
  }
}

// A buffer holding only texture coordinates or colours under a format that names every
// component is written so that it reads back, with the values it holds.
TEST(ModelDef, AMeshWithoutPositionsUnderTheWidestFormatReadsBack) {
  const TVertexFormats LAll = StrToVertexFormats(
      "Vertex,Normal,Color0,Color1,Color2,Color3,ColorF0,ColorF1,ColorF2,ColorF3,TexCoord0,TexCoord1,TexCoord2,"
      "TexCoord3,BiNormal,Tangent");
  // None of these buffers holds positions, only texture coordinates, packed colours or float
  // colours, under a definition format that names every component.
  for (const char* LBufferFormat : {"TexCoord0", "Color0", "ColorF0", "Color0,TexCoord0"}) {
    for (const int LCount : {3, 24}) {
      SCOPED_TRACE(std::string(LBufferFormat) + " " + std::to_string(LCount));
      TVertexBuffer LBuffer(StrToVertexFormats(LBufferFormat), LCount);
      for (int I = 0; I < LCount; ++I) {
        if (LBuffer.HasFormat(TVertexFormat::TexCoord0)) LBuffer.SetTexCoord0(I, TPointF(float(I), 0.5f));
        if (LBuffer.HasFormat(TVertexFormat::Color0)) LBuffer.SetColor0(I, TAlphaColor(0xFF102030u + uint32_t(I)));
        if (LBuffer.HasFormat(TVertexFormat::ColorF0)) LBuffer.SetColorF(0, I, TAlphaColorF{float(I), 0, 1, 1});
      }
      TMeshDef LMesh;
      LMesh.SetVertexFormat(LAll);
      LMesh.SetVertices(&LBuffer);
      TMeshDef LRead;
      ASSERT_NO_THROW(LRead.FromJSON(nullptr, ParseObject(LMesh.ToJSON()->ToString()).get()));
      const TVertexBuffer* LVertices = LRead.GetVertexSource();
      ASSERT_TRUE(LVertices);
      ASSERT_EQ(LVertices->Length(), LCount);
      const int L = LCount - 1;
      // Positions were never in the buffer, so the last vertex reads as the origin.
      EXPECT_EQ(LVertices->Vertices(L), TPoint3D(0, 0, 0));
      if (LBuffer.HasFormat(TVertexFormat::TexCoord0)) {
        EXPECT_EQ(LVertices->TexCoord(0, L), TPointF(float(L), 0.5f));
      }
      if (LBuffer.HasFormat(TVertexFormat::Color0)) {
        EXPECT_EQ(LVertices->Color(0, L), TAlphaColor(0xFF102030u + uint32_t(L)));
      }
      if (LBuffer.HasFormat(TVertexFormat::ColorF0)) {
        // Only the red channel of the float colour is compared, since it alone carries the vertex
        // number.
        EXPECT_EQ(LVertices->ColorF(0, L).R, float(L));
      }
      const std::string LWritten = LRead.ToJSON()->ToString();
      TMeshDef LAgain;
      LAgain.FromJSON(nullptr, ParseObject(LWritten).get());
      EXPECT_EQ(LAgain.ToJSON()->ToString(), LWritten);
    }
  }
}

TEST(ModelDef, SixteenBitIndicesAboveTheirRangeArePromoted) {
  // IndexFormat 0 declares 16-bit indices, but 70000 is above 65535. The reader is expected to
  // widen the buffer to UInt32 and keep 70000 rather than cut it down.
  std::string LText = R"({"IndexFormat": 0, "IndexCount": 3, "IndicesDataType": "Values", "Indices": [0, 70000, 2]})";
  std::unique_ptr<TModelDef> LModel = ReadModel(LText);
  ASSERT_TRUE(LModel->GetIndexSource());
  EXPECT_EQ(LModel->IndexFormat(), TIndexFormat::UInt32);
  EXPECT_EQ(LModel->GetIndexSource()->Indices(1), 70000u);
  // Without "IndexFormat" small indices stay 16-bit.
  LModel = ReadModel(R"({"IndexCount": 2, "IndicesDataType": "Values", "Indices": [1, 2]})");
  EXPECT_EQ(LModel->GetIndexSource()->Format(), TIndexFormat::UInt16);
}

// The vertex index map is written whenever a definition holds one, also without an index
// buffer; read back, it is there again (in either order of the members).
TEST(ModelDef, AVertexIndexMapWithoutIndicesSurvivesTheRoundTrip) {
  // The second text puts the map before an IndexCount of 2 that has no Indices array. In both
  // orders the map must come back with its two keys, and key 0 must hold 0 and 3.
  for (const char* LText : {R"({"IndexCount": 0, "VertexIndexMap": {"0": [0, 3], "7": [1]}})",
                            R"({"VertexIndexMap": {"0": [0, 3], "7": [1]}, "IndexCount": 2})"}) {
    std::unique_ptr<TModelDef> LModel = ReadModel(LText);
    ASSERT_EQ(LModel->VertexIndexMap().Count(), 2) << LText;
    EXPECT_EQ(LModel->VertexIndexMap().Items(0), (std::vector<uint32_t>{0, 3}));
    const std::string LWritten = LModel->ToJSON()->ToJSON();
    EXPECT_EQ(ReadModel(LWritten)->ToJSON()->ToJSON(), LWritten);
  }
}

TEST(ModelDef, ByteTextVerticesAndIndices) {
  // One vertex of format Vertex: 12 bytes, the float 1.0 three times.
  const std::string LText =
      R"({"VertexFormat": "Vertex", "VertexCount": 1, "Vertices": "0 0 128 63 0 0 128 63 0 0 128 63",
          "IndexFormat": 1, "IndexCount": 1, "Indices": "0 0 0 0"})";
  std::unique_ptr<TModelDef> LModel = ReadModel(LText);
  ASSERT_TRUE(LModel->GetVertexSource());
  EXPECT_EQ(LModel->GetVertexSource()->Vertices(0), TPoint3D(1, 1, 1));
  // IndexFormat 1 makes each index four bytes, so "0 0 0 0" is a single index of value 0.
  EXPECT_EQ(LModel->GetIndexSource()->Indices(0), 0u);
}

TEST(ModelDef, FloatColoursSurviveTheRoundTrip) {
  TMeshDef LMesh;
  // Two colours give the vertex ColorF0 and ColorF1 in the format AddVertices chooses. The second
  // colour must survive ToJSON and FromJSON on the JSON object itself, without text in between.
  LMesh.AddVertices({Vertex(0, 0, 0, 0, 2)}, 0, 1);
  ASSERT_TRUE(LMesh.VertexFormat().Contains(TVertexFormat::ColorF1));
  EXPECT_EQ(LMesh.GetVertexSource()->ColorF(1, 0), TAlphaColorF(0.25f, 0.5f, 0.75f, 1));
  TMeshDef LRead;
  LRead.FromJSON(nullptr, LMesh.ToJSON().get());
  EXPECT_EQ(LRead.GetVertexSource()->ColorF(1, 0), TAlphaColorF(0.25f, 0.5f, 0.75f, 1));
}

// "nan" or "inf" in the text would make a model file that no reader accepts: the
// writer refuses instead of reporting success.
TEST(ModelDef, NonFiniteVertexValuesAreNotWritten) {
  for (float LBad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    TMeshDef LMesh;
    // Only the second vertex holds the bad value, so the writer has to check past the first
    // vertex.
    LMesh.AddVertices({Vertex(0, 0, 0, 1, 0), Vertex(LBad, 1, 0, 1, 0)}, 0, 2);
    EXPECT_THROW(LMesh.ToJSON(), EJSONException);
  }
}

// A new mesh writes the six-component default format, IndexFormat 1, an empty Vertices object, a
// null Material and Owner, and no Children member at all. Once a child has been added and removed,
// an empty Children array is written.
TEST(ModelDef, NewMeshWritesItsDefaults) {
  TMeshDef LMesh;
  auto J = LMesh.ToJSON();
  EXPECT_EQ(J->GetValue("VertexFormat")->Value(), "Vertex,Normal,ColorF0,TexCoord0,BiNormal,Tangent");
  EXPECT_EQ(J->GetValue("IndexFormat")->Value(), "1");
  EXPECT_EQ(J->GetValue("Vertices")->ToString(), "{}");
  EXPECT_TRUE(J->GetValue("Material")->Null());
  EXPECT_EQ(J->GetValue("Owner")->Null(), true);
  EXPECT_EQ(J->GetValue("Children"), nullptr);
  TMeshDef LChild;
  LMesh.AddChild(new TMeshDef(&LMesh));
  // Adding a child that is already in the list is refused with -1.
  EXPECT_EQ(LMesh.AddChild(LMesh.Children()->Items(0)), -1);
  LMesh.RemoveChild(LMesh.Children()->Items(0));
  EXPECT_EQ(LMesh.ToJSON()->GetValue("Children")->ToString(), "[]");
}

TEST(TransformDef, TreeLookupsAndAbsoluteTransforms) {
  TModelDef LModel;
  auto* LHips = new TTransformDef(&LModel);
  LHips->SetId("Hips");
  // A quarter turn about Z. Combined with the leg's translation, it carries the leg's origin to
  // (0, 1) in the model.
  LHips->SetTransform(TMatrix3D::CreateRotationZ(float(M_PI / 2)));
  LModel.AddChild(LHips);
  auto* LLeg = new TTransformDef(LHips);
  LLeg->SetId("Leg");
  LLeg->SetTransform(TMatrix3D::CreateTranslation(TPoint3D(1, 0, 0)));
  LHips->AddChild(LLeg);
  auto* LDeepHips = new TTransformDef(LLeg);
  // A deeper node with the id "hips" in another case. A search from the model finds the shallow
  // Hips first, while a search from Hips finds this one, so the search does not match the node it
  // starts from.
  LDeepHips->SetId("hips");
  LLeg->AddChild(LDeepHips);

  // A leading # and a different case still find Hips.
  EXPECT_EQ(LModel.FindChildById("#HIPS", false), LHips);
  EXPECT_EQ(LHips->FindChildById("Hips", false), LDeepHips);
  // The model is not its own child, so looking up its own id gives null.
  EXPECT_EQ(LModel.FindChildById(LModel.Id(), false), nullptr);
  try {
    // With true as the second argument, a missing id throws instead of returning null.
    LModel.FindChildById("Tail", true);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "transform with id \"Tail\" not found");
  }
  EXPECT_EQ(LModel.FindDefById("Leg"), LLeg);
  EXPECT_EQ(LLeg->GetModel(), &LModel);
  // The leg's origin: moved by (1, 0, 0) in the hips' frame, then turned by 90 degrees.
  const TPoint3D P = TPoint3D(0, 0, 0) * LLeg->GetAbsoluteTransformation();
  EXPECT_NEAR(P.X, 0, 1e-6);
  EXPECT_NEAR(P.Y, 1, 1e-6);
  // Traverse stops a list when the procedure says so; deeper lists first.
  std::vector<std::string> LVisited;
  auto* LSecond = new TTransformDef(&LModel);
  LSecond->SetId("Second");
  LModel.AddChild(LSecond);
  auto* LThird = new TTransformDef(&LModel);
  LThird->SetId("Third");
  LModel.AddChild(LThird);
  LModel.Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    LVisited.push_back(AChild->Id());
    return AChild->Id() != "Second";
  });
  // Hips, Leg and hips are visited depth first. Returning false at Second stops the model's list,
  // so Third is never visited.
  EXPECT_EQ(LVisited, (std::vector<std::string>{"Hips", "Leg", "hips", "Second"}));
  // Two increments give the qualified name the suffix _Copy2.
  LLeg->IncCopyCount();
  LLeg->IncCopyCount();
  EXPECT_EQ(LLeg->GetQualifiedComponentName(), "Leg_Copy2");
}

// A long list of children answers as a short one: duplicates refused, extracted and
// removed children gone, vertex groups seen until the last one leaves.
// Whether the children list can be changed behind the node's back.
template <class TNode>
concept ChildrenEditableDirectly = requires(TNode& ANode, TTransformDef* AChild) { ANode.Children()->Remove(AChild); } ||
                                   requires(TNode& ANode, TTransformDef* AChild) { ANode.Children()->Add(AChild); } ||
                                   requires(TNode& ANode) { ANode.Children()->Clear(); };

// Forty parts make a long list, and the answers must match those of a short one. The concept must
// be false, so children can change only through the node's own methods.
TEST(TransformDef, LongChildListsKeepTheirAnswers) {
  EXPECT_FALSE(ChildrenEditableDirectly<TMeshDef>) << "the list would go out of step with the node's index";
  TMeshDef LMesh;
  std::vector<TMeshDef*> LParts;
  for (int I = 0; I < 40; ++I) {
    LParts.push_back(new TMeshDef(&LMesh));
    LMesh.AddMesh(LParts.back());
  }
  EXPECT_EQ(LMesh.AddChild(LParts[3]), -1);
  EXPECT_FALSE(LMesh.RenderByVertexGroups());
  auto* LGroup = new TVertexGroupDef(&LMesh);
  LMesh.AddMesh(LGroup);
  EXPECT_TRUE(LMesh.RenderByVertexGroups());
  EXPECT_EQ(LMesh.ExtractChild(LParts[5]), LParts[5]);
  EXPECT_EQ(LMesh.ExtractChild(LParts[5]), nullptr);
  // After the group was added and part 5 extracted, forty children remain, so part 5 comes back at
  // index 40.
  EXPECT_EQ(LMesh.AddChild(LParts[5]), 40);
  EXPECT_EQ(LMesh.AddChild(LParts[5]), -1);
  // Removing the only vertex group turns RenderByVertexGroups off again, leaving the forty parts.
  LMesh.RemoveMesh(LGroup);
  EXPECT_FALSE(LMesh.RenderByVertexGroups());
  EXPECT_EQ(LMesh.ChildCount(), 40);
  // After ClearChildren the next child is added at index 0, and adding the same child again is
  // still refused.
  LMesh.ClearChildren();
  auto* LAgain = new TMeshDef(&LMesh);
  EXPECT_EQ(LMesh.AddChild(LAgain), 0);
  EXPECT_EQ(LMesh.AddChild(LAgain), -1);
}

// Owners read by identifier never make a node its own owner: such a file is refused,
// naming the node, and what was read before frees cleanly.
TEST(TransformDef, OwnerLoopsReadFromJSONAreRefused) {
  const struct {
    const char* Text;
    std::vector<std::string> Named;  // any of these
  } CCases[] = {
      {R"({"Id":"M","Cameras":[{"Id":"C","Owner":"C"}]})", {"C"}},
      {R"({"Id":"M","Cameras":[{"Id":"A","Owner":"B"},{"Id":"B","Owner":"A"}]})", {"A", "B"}},
      {R"({"Id":"M","Owner":"M","Children":[{"Type":"Vantrel.DefTypes.TMeshDef","Id":"mesh"}]})", {"M"}},
  };
  // For a loop of two nodes either node may be named, depending on which one the reader meets
  // first.
  for (const auto& C : CCases) {
    try {
      ReadModel(C.Text);
      ADD_FAILURE() << "no error: " << C.Text;
    } catch (const Exception& E) {
      bool LNamed = false;
      for (const std::string& LId : C.Named)
        LNamed |= E.Message() == "reading model data failed - the owner of \"" + LId + "\" leads back to it";
      EXPECT_TRUE(LNamed) << E.Message();
    }
  }
  // Owners that end are read as before.
  auto LModel = ReadModel(R"({"Id":"M","Children":[{"Type":"Vantrel.DefTypes.TMeshDef","Id":"mesh"}],)"
                          R"("Cameras":[{"Id":"A","Owner":"B"},{"Id":"B","Owner":"mesh"}]})");
  // Camera A's owner chain runs through B and mesh to the model, so A finds the model.
  EXPECT_EQ(LModel->FindCameraById("A")->GetModel(), LModel.get());
}

// A light or camera is listed once, however it is added, and freed once with its model.
void ListIn(TModelDef& AModel, TLightDef* ADef) { AModel.AddLight(ADef); }
void ListIn(TModelDef& AModel, TCameraDef* ADef) { AModel.AddCamera(ADef); }
// Counts how often a definition appears in one list. A null list, which Lights() and Cameras() may
// return, counts as zero.
template <class TList>
int TimesIn(const TList* AList, const TTransformDef* ADef) {
  return AList ? int(std::count(AList->begin(), AList->end(), ADef)) : 0;
}

// Added to lists and children in any order, by any model, a light or camera has one
// holder, and freeing all frees it once.
template <class TDef>
void ExpectOneHolderWhicheverWayAdded() {
  // Two models, each holding one mesh. Members are initialised in declaration order, so A and B
  // exist before the meshes are made for them.
  struct TWorld {
    std::unique_ptr<TModelDef> A = std::make_unique<TModelDef>(), B = std::make_unique<TModelDef>();
    TMeshDef* MeshA = new TMeshDef(A.get());
    TMeshDef* MeshB = new TMeshDef(B.get());
    TWorld() {
      A->AddMesh(MeshA);
      B->AddMesh(MeshB);
    }
  };
  const struct {
    const char* Name;
    std::function<TDef*(TWorld&)> Build;
  } CCases[] = {
      {"made for B, a child of B's mesh, listed by B",
       [](TWorld& W) {
         auto* D = new TDef(W.B.get());
         W.MeshB->AddChild(D);
         ListIn(*W.B, D);
         return D;
       }},
      {"ownerless, listed by B, a child of B",
       [](TWorld& W) {
         auto* D = new TDef(nullptr);
         ListIn(*W.B, D);
         W.B->AddChild(D);
         return D;
       }},
      {"made for A, unlisted, listed by B, a child of B",
       [](TWorld& W) {
         auto* D = new TDef(W.A.get());
         W.A->UnlistLightOrCamera(D);
         ListIn(*W.B, D);
         W.B->AddChild(D);
         return D;
       }},
      {"ownerless, listed by A, then by B",
       [](TWorld& W) {
         auto* D = new TDef(nullptr);
         ListIn(*W.A, D);
         ListIn(*W.B, D);
         return D;
       }},
      {"a child of A's mesh, then of B's mesh, then of B",
       [](TWorld& W) {
         auto* D = new TDef(nullptr);
         W.MeshA->AddChild(D);
         W.MeshB->AddChild(D);
         W.B->AddChild(D);
         return D;
       }},
      {"a child of B's mesh, listed by A",
       [](TWorld& W) {
         auto* D = new TDef(W.MeshB);
         W.MeshB->AddChild(D);
         ListIn(*W.A, D);
         return D;
       }},
      {"listed by a model that let it go and was freed, then by B",
       [](TWorld& W) {
         auto* D = new TDef(nullptr);
         auto LGone = std::make_unique<TModelDef>();
         ListIn(*LGone, D);
         // Turning ownership off before Clear lets the list drop the definition without freeing
         // it, so D outlives LGone.
         if (auto* L = LGone->Lights()) L->SetOwnsObjects(false), L->Clear();
         if (auto* L = LGone->Cameras()) L->SetOwnsObjects(false), L->Clear();
         LGone.reset();
         ListIn(*W.B, D);
         W.MeshB->AddChild(D);
         return D;
       }},
  };
  for (const auto& C : CCases) {
    SCOPED_TRACE(std::string(TDef::StaticClassName()) + ": " + C.Name);
    TWorld W;
    TDef* D = C.Build(W);
    // Counts every light, camera and child list of both models and meshes, and exactly one of them
    // must hold the definition. Then both models are reset, which must free it without a second
    // free.
    int LHeld = 0;
    for (TModelDef* M : {W.A.get(), W.B.get()})
      LHeld += TimesIn(M->Lights(), D) + TimesIn(M->Cameras(), D) + TimesIn(M->Children(), D);
    for (TMeshDef* M : {W.MeshA, W.MeshB}) LHeld += TimesIn(M->Children(), D);
    EXPECT_EQ(LHeld, 1);
    W.A.reset();
    W.B.reset();
  }
}

TEST(ModelDef, LightsAndCamerasAreListedOnce) {
  auto LModel = std::make_unique<TModelDef>();
  LModel->AddLight(new TLightDef(LModel.get()));
  LModel->AddCamera(new TCameraDef(LModel.get()));
  // Adding the same light again leaves one entry.
  LModel->AddLight(LModel->GetLight(0));
  ASSERT_EQ(LModel->Lights()->Count(), 1);
  ASSERT_EQ(LModel->Cameras()->Count(), 1);

  auto* LMesh = new TMeshDef(LModel.get());
  LModel->AddMesh(LMesh);
  // Made with the mesh as owner, the light and camera are still listed by the model, which brings
  // the light count to 2.
  auto* LLight = new TLightDef(LMesh);
  auto* LCamera = new TCameraDef(LMesh);
  LMesh->SetId("body");
  LLight->SetId("lamp");
  EXPECT_EQ(LModel->Lights()->Count(), 2);
  EXPECT_EQ(LMesh->AddChild(LLight), 0) << "the tree takes the light over from the list";
  EXPECT_EQ(LMesh->AddChild(LCamera), 1);
  EXPECT_EQ(LModel->Lights()->Count(), 1);
  EXPECT_EQ(LModel->Cameras()->Count(), 1);
  EXPECT_EQ(LModel->FindDefById(LLight->Id()), LLight);
  // Listing the light again moves it from the mesh's children back to the model's list, so the
  // mesh keeps only the camera.
  LModel->AddLight(LLight);
  EXPECT_EQ(LMesh->ChildCount(), 1) << "and the list takes it back";
  EXPECT_EQ(LModel->Lights()->Count(), 2);
  LModel.reset();

  ExpectOneHolderWhicheverWayAdded<TLightDef>();
  ExpectOneHolderWhicheverWayAdded<TCameraDef>();
}

TEST(TransformDef, GroupTimestampAndMissingIdKeepsOld) {
  TGroupDef LGroup;
  LGroup.SetId("Asset");
  LGroup.Author = "me";
  LGroup.Timestamp = 45000.5;
  // Timestamp is written as a formatted date string, and reading it back must give the same
  // number.
  auto J = LGroup.ToJSON();
  EXPECT_EQ(J->GetValue("Timestamp")->Value(), "2023-03-15 12:00:00");
  TGroupDef LRead;
  LRead.FromJSON(nullptr, J.get());
  EXPECT_DOUBLE_EQ(LRead.Timestamp, 45000.5);
  EXPECT_EQ(LRead.Author, "me");
  auto LBad = ParseObject(R"({"Timestamp": "yesterday"})");
  // An unparsable timestamp reads as 0. A document without an Id leaves the id as it was.
  LRead.FromJSON(nullptr, LBad.get());
  EXPECT_EQ(LRead.Timestamp, 0);
  EXPECT_EQ(LRead.Id(), "Asset");
}

// Integers too large for their field are refused by name, never wrapped (a fuzzed
// ".v3d" held 5.8E223 as a mesh index).
TEST(DefReaders, IntegersOutsideTheirRangeAreRefused) {
  // 2147483648 is one above the largest 32-bit integer and -2147483649 one below the smallest,
  // while 2147483647.4 rounds down to the largest.
  auto J = ParseObject(
      R"({"huge": 5.78358E223, "big": 2147483648, "bigf": 2147483648.0, "low": -2147483649, "max": 2147483647.4,)"
      R"( "i64": 9.3E18})");
  for (const char* LKey : {"huge", "big", "bigf", "low"}) {
    SCOPED_TRACE(LKey);
    try {
      TCustomDef::ReadJSONInteger(J.get(), LKey, 0);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& E) {
      // The message quotes the number as it appears in the JSON value.
      EXPECT_EQ(E.Message(), "'" + J->GetValue(LKey)->Value() + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(TCustomDef::ReadJSONInteger(J.get(), "max", 0), 2147483647);
  // 9.3E18 is above the largest 64-bit integer, about 9.22E18, so even the 64-bit conversion
  // refuses it. 2147483648.0 fits and comes back whole.
  EXPECT_THROW(TCustomDef::JSONNumberToInteger(J->GetValue("i64")->AsType<TJSONNumber>()), EConvertError);
  EXPECT_EQ(TCustomDef::JSONNumberToInteger(J->GetValue("bigf")->AsType<TJSONNumber>()), 2147483648);
}

TEST(DefReaders, ValueKindsAndRounding) {
  auto J = ParseObject(R"({"a": 2.5, "b": 3.5, "c": "true", "d": 7, "e": "x\"y\\z/w", "f": null})");
  // Halves round to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  EXPECT_EQ(TCustomDef::ReadJSONInteger(J.get(), "a", 0), 2);
  EXPECT_EQ(TCustomDef::ReadJSONInteger(J.get(), "b", 0), 4);
  // The string "true" is not a JSON boolean, and a number is not a string, so both give the
  // default. ReadJSONText, by contrast, returns the number's text.
  EXPECT_EQ(TCustomDef::ReadJSONBoolean(J.get(), "c", false), false);
  EXPECT_EQ(TCustomDef::ReadJSONString(J.get(), "d", "def"), "def");
  EXPECT_EQ(TCustomDef::ReadJSONText(J.get(), "d", ""), "7");
  EXPECT_EQ(TCustomDef::ReadJSONString(J.get(), "e", ""), "x\"y\\z/w");
  EXPECT_TRUE(TCustomDef::HasJSONValue(J.get(), "f"));
  EXPECT_TRUE(TCustomDef::IsJSONValueOfClass<TJSONNumber>(J.get(), "d"));
  TCustomDef LBase;
  try {
    // The base class has no assets package, so it throws with the message checked below.
    LBase.GetAssetsPackage();
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TODO: override TCustomDef.GetAssetsPackage() in TCustomDef");
  }
}

TEST(Properties, TypedValuesRoundTrip) {
  TExtensionDef LExtension;
  TProperties& P = LExtension.Properties();
  P.Add("Float", TValue::From(2.0));
  P.Add("Half", TValue::From(2.5));
  P.Add("Int", TValue::From(int32_t(3)));
  P.Add("Matrix", TValue::From(TMatrix3D::CreateTranslation(TPoint3D(1, 2, 3))));
  P.Add("Vector", TValue::From(TVector3D(1, 2, 3, 4)));
  P.Add("Point", TValue::From(TPoint(3, -4)));
  P.Add("PointF", TValue::From(TPointF(0.5f, 1)));
  P.Add("Color", TValue::From(TAlphaColorF(0, 1, 0, 1)));
  P.Add("Text", TValue::From(std::string("a")));
  const auto J = LExtension.ToJSON();
  TExtensionDef LRead;
  LRead.FromJSON(nullptr, J.get());
  const TProperties& R = LRead.Properties();
  EXPECT_EQ(R.Items("Float").Kind(), TTypeKind::tkFloat) << "2.0 stays floating point";
  EXPECT_EQ(R.Items("Float").AsDouble(), 2.0);
  EXPECT_EQ(R.Items("Half").AsDouble(), 2.5);
  EXPECT_EQ(R.Items("Int").Kind(), TTypeKind::tkInteger);
  // CreateTranslation puts (1, 2, 3) in the fourth row, so m42 is 2.
  EXPECT_EQ(R.Items("Matrix").AsType<TMatrix3D>().m42, 2);
  EXPECT_EQ(R.Items("Vector").AsType<TVector3D>().W, 4);
  EXPECT_EQ(R.Items("Point").AsType<TPoint>().Y, -4);
  EXPECT_EQ(R.Items("PointF").AsType<TPointF>().X, 0.5f);
  EXPECT_EQ(R.Items("Color").AsType<TAlphaColorF>(), TAlphaColorF(0, 1, 0, 1));
  EXPECT_EQ(R.Items("Text").AsString(), "a");

  // Reading again replaces the nine earlier properties instead of adding to them. The padded name
  // is trimmed, the array and object values are kept as their JSON text, null as "null", and the
  // entry without a Name and the bare 5 are skipped, which leaves 4.
  auto LOther = ParseObject(R"({"Properties": [
      {"Name": " padded ", "Value": [1, 2]},
      {"Name": "red", "Value": {"RecordType": "TAlphaColor", "Value": [255, 0, 0, 255]}},
      {"Name": "obj", "Value": {"x": 1}},
      {"Name": "nil", "Value": null},
      {"Value": 1}, 5]})");
  LRead.FromJSON(nullptr, LOther.get());
  EXPECT_EQ(R.Count(), 4);
  EXPECT_EQ(R.Items("padded").AsString(), "[1,2]");
  EXPECT_EQ(R.Items("red").AsInt64(), 0xFFFF0000);
  EXPECT_EQ(R.Items("obj").AsString(), "{\"x\":1}");
  EXPECT_EQ(R.Items("nil").AsString(), "null");
  // A Properties member that is not an array clears the list.
  LRead.FromJSON(nullptr, ParseObject(R"({"Properties": {}})").get());
  EXPECT_EQ(R.Count(), 0);
}

// Colours and integers beyond 32 bits keep their type through the JSON form: a colour is
// written as its record, channel by channel, and reads back as a colour; a wide integer
// reads back whole. Written, read and written again, the text is the same.
TEST(Properties, ColoursAndWideIntegersKeepTheirType) {
  struct TCase {
    const char* Name;
    TValue Value;
    const char* Json;  // the "Value" member written
    const char* TypeName;  // of the value read back
  };
  // The channels are written as red, green, blue, alpha: 0x80102030 becomes [16, 32, 48, 128]. A
  // uint32 with the same bits as red reads back as Int64, not as a colour. Values above the signed
  // 64-bit range read back as UInt64.
  const TCase Cases[] = {
      {"opaque red", TValue::FromOrdinal(TypeInfoAlphaColor(), 0xFFFF0000),
       R"({"RecordType":"TAlphaColor","Value":[255,0,0,255]})", "TAlphaColor"},
      {"half-transparent colour", TValue::FromOrdinal(TypeInfoAlphaColor(), 0x80102030),
       R"({"RecordType":"TAlphaColor","Value":[16,32,48,128]})", "TAlphaColor"},
      {"above 32 bits", TValue::From(int64_t(5000000000)), "5000000000", "Int64"},
      {"below 32 bits", TValue::From(int64_t(-5000000000)), "-5000000000", "Int64"},
      {"largest", TValue::From(std::numeric_limits<int64_t>::max()), "9223372036854775807", "Int64"},
      {"an unsigned integer, no colour", TValue::From(uint32_t(0xFFFF0000)), "4294901760", "Int64"},
      {"unsigned above the signed range", TValue::From(uint64_t(9223372036854775808ull)), "9223372036854775808",
       "UInt64"},
      {"largest unsigned", TValue::From(std::numeric_limits<uint64_t>::max()), "18446744073709551615", "UInt64"},
      {"largest Integer", TValue::From(int32_t(2147483647)), "2147483647", "Integer"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TExtensionDef LExtension;
    LExtension.Properties().Add("p", C.Value);
    const std::string LText = LExtension.ToJSON()->ToString();
    // The expected member is searched for together with the closing brace, so "Value" must be the
    // last member of its object.
    EXPECT_NE(LText.find(std::string("\"Value\":") + C.Json + "}"), std::string::npos) << LText;
    TExtensionDef LRead;
    LRead.FromJSON(nullptr, ParseObject(LText).get());
    const TValue& R = LRead.Properties().Items("p");
    EXPECT_EQ(R.TypeName(), C.TypeName);
    EXPECT_EQ(R.AsInt64(), C.Value.AsInt64());
    EXPECT_EQ(LRead.ToJSON()->ToString(), LText);
  }
  TExtensionDef LRead;
  LRead.FromJSON(nullptr, ParseObject(R"({"Properties": [{"Name": "c", "Value":)"
                                      R"( {"RecordType": "TAlphaColor", "Value": [255, 0, 0, 255]}}]})")
                              .get());
  // A colour record read directly must give the packed colour 0xFFFF0000.
  EXPECT_EQ(LRead.Properties().Items("c").AsType<TAlphaColor>(), TAlphaColor(0xFFFF0000));
}

// The definition's own "Type" and "Id" come first; a tag of either name is written after
// them and read back as a tag, and the frame never turns into one: written, read back
// and written again, the text is the same.
TEST(MetaDef, TagsNamedAsTheFramesMembersSurviveASaveAndAReload) {
  TModelMetaDef LMeta;
  LMeta.SetId("meta");
  LMeta.SetTitle("Robot");
  LMeta.SetTagAsString("Id", "asset-42");
  LMeta.SetTagAsInt("Type", 7);
  const std::string LText = LMeta.ToJSON()->ToString();
  TModelMetaDef LRead;
  LRead.FromJSON(nullptr, ParseObject(LText).get());
  EXPECT_EQ(LRead.Id(), "meta");
  EXPECT_EQ(LRead.GetTagAsString("Id"), "asset-42");
  EXPECT_EQ(LRead.GetTagAsInt("Type"), 7);
  EXPECT_EQ(LRead.Title(), "Robot");
  // Title is held as a tag too, so Id, Type and Title make three.
  EXPECT_EQ(LRead.Tags().Count(), 3);
  EXPECT_EQ(LRead.ToJSON()->ToString(), LText) << "nothing written twice";
  // Two "Id" members: the first is the frame's, the second a tag.
  LRead.FromJSON(nullptr, ParseObject(R"({"Id": "first", "Type": "Vantrel.DefTypes.TModelMetaDef", "Id": "tag"})").get());
  EXPECT_EQ(LRead.Id(), "first");
  EXPECT_EQ(LRead.GetTagAsString("Id"), "tag");
  EXPECT_EQ(LRead.Tags().Count(), 1);
}

TEST(MetaDef, TagsAndTheirJSON) {
  TModelMetaDef LMeta;
  EXPECT_EQ(LMeta.Title(), "");
  EXPECT_EQ(LMeta.Polygons(), 0);
  EXPECT_FALSE(LMeta.MobileSuitable());
  LMeta.SetTagAsInt("Count", 5);
  // A 3-D point is refused as a tag value with an exception, and the count stays at 1.
  EXPECT_THROW(LMeta.SetTag("Point", TValue::From(TPoint3D(1, 2, 3))), Exception);
  EXPECT_EQ(LMeta.Tags().Count(), 1);
  EXPECT_EQ(LMeta.ToJSON()->GetValue("Count")->Value(), "5");

  auto J = ParseObject(R"({"Type": "Vantrel.DefTypes.TModelMetaDef", "Id": "meta", "s": "x", "i": 3, " f ": 1.5,
                     "b": true, "n": null})");
  // " f " is trimmed to f, null is skipped, and Type and Id belong to the frame, so s, i, f and b
  // remain as the four tags.
  LMeta.FromJSON(nullptr, J.get());
  EXPECT_EQ(LMeta.Id(), "meta");
  EXPECT_EQ(LMeta.Tags().Count(), 4) << "neither the frame nor null become tags";
  // The integer 3 is read as Int64.
  EXPECT_EQ(LMeta.GetTag("i").Kind(), TTypeKind::tkInt64);
  EXPECT_EQ(LMeta.GetTagAsFloat("f"), 1.5);
  EXPECT_TRUE(LMeta.GetTagAsBool("b"));
  const std::string LText = LMeta.ToJSON()->ToString();
  // If the first and last positions of "Type" agree, it was written only once.
  EXPECT_EQ(LText.find("\"Type\""), LText.rfind("\"Type\"")) << "written once";
}

// The hash is the CRC-32 of a 104-byte block: the four points, at most two texture
// coordinates and two colours, the smoothing group, the flag byte, zeros after them.
TEST(VertexData, HashIsTheCRC32OfItsBlock) {
  TVertexData V = Vertex(1, 2, 3, 0, 0);
  V.TexCoords = {{0.5f, 0.25f}};
  V.Colors = {{1, 0, 0, 1}};
  V.SmoothGroup = 7;
  V.Flags.Include(TVertexDataFlag::CalcTangents);
  // The expected values are fixed checksums of the block, so changing its layout or its field
  // order changes them.
  EXPECT_EQ(V.GetHash(), 776227222u);
  EXPECT_EQ(TVertexData::Create().GetHash(), 3609133615u);
}

TEST(VertexData, JSONHashAndEquality) {
  TVertexData V = Vertex(1, 2, 3, 3, 1);
  V.SmoothGroup = 4;
  TVertexData LRead;
  // FromJSON does not read flags, so the CalcNormals flag set beforehand stays.
  LRead.Flags.Include(TVertexDataFlag::CalcNormals);
  LRead.FromJSON(V.ToJSON().get());
  EXPECT_EQ(LRead.Position, V.Position);
  EXPECT_EQ(LRead.TexCoords, V.TexCoords);
  EXPECT_EQ(LRead.Colors, V.Colors);
  EXPECT_EQ(LRead.SmoothGroup, 4);
  EXPECT_TRUE(LRead.Flags.Contains(TVertexDataFlag::CalcNormals)) << "flags are not read";

  TVertexData LThird = V;
  // Only two texture sets enter the hash, so changing the third leaves the hash alone while Equals
  // still sees the difference.
  LThird.TexCoords[2] = {9, 9};
  EXPECT_EQ(LThird.GetHash(), V.GetHash());
  EXPECT_FALSE(LThird.Equals(V));
  TVertexData LFlagged = V;
  LFlagged.Flags.Include(TVertexDataFlag::CalcTangents);
  EXPECT_NE(LFlagged.GetHash(), V.GetHash());
  EXPECT_FALSE(LFlagged.Equals(V));
  TVertexData LNear = V;
  // A shift of 0.00005 in X still counts as equal.
  LNear.Position.X += 0.00005f;
  EXPECT_TRUE(LNear.Equals(V));

  // Each required member removed in turn must produce an error that names it in lower case.
  const char* const Missing[][2] = {{"Position", "position"}, {"Normal", "normal"}, {"Tangent", "tangent"},
                                    {"SmoothGroup", "smoothgroup"}};
  for (const auto& M : Missing) {
    auto J = V.ToJSON();
    J->RemovePair(M[0]);
    try {
      LRead.FromJSON(J.get());
      ADD_FAILURE() << M[0];
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), std::string("failed to load vertexdata from json - ") + M[1] + " not found");
    }
  }
  auto J = V.ToJSON();
  J->RemovePair("SmoothGroup");
  // SmoothGroup given as the string "1" instead of a number is refused.
  J->AddPair("SmoothGroup", "1");
  EXPECT_THROW(LRead.FromJSON(J.get()), Exception);

  TVertexIndexMap LMap;
  LMap.AddIndex(5, 7);
  LMap.AddIndex(5, 3);
  // A repeated index for the same vertex is ignored and the first order is kept, so the list is 7,
  // 3.
  LMap.AddIndex(5, 7);
  EXPECT_EQ(LMap.Items(5), (std::vector<uint32_t>{7, 3}));
  // Assign(nullptr) empties the map.
  LMap.Assign(nullptr);
  EXPECT_EQ(LMap.Count(), 0);
}

}  // namespace
}  // namespace vantrel
