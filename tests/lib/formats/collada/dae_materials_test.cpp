// Effects, materials and their binding to meshes; lights and cameras.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dae_test_support.h"
#include "lib/formats/assets_manager.h"
#include "platform/rtl/streams.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::DAESquareGeometry;
using testing::LoadDAE;
using ::testing::HasSubstr;

// Builds a material element that points at an effect through a fragment URL, so Material("m", "e")
// gives a material "m" whose instance_effect url is "#e".
std::string Material(const std::string& AId, const std::string& AEffect) {
  return "<material id=\"" + AId + "\"><instance_effect url=\"#" + AEffect + "\"/></material>";
}

// Wraps the given technique markup in profile_COMMON inside an effect element carrying the given
// id.
std::string Effect(const std::string& AId, const std::string& ATechnique) {
  return "<effect id=\"" + AId + "\"><profile_COMMON>" + ATechnique + "</profile_COMMON></effect>";
}

// The material always names effect "e", so the effect passed in must carry that id for the lookup
// to find it.
TMaterialDef* ImportedMaterial(const std::string& AEffect) {
  // The model lives in a function-static so that the material pointer returned below can still be
  // used after the call; each new call's assignment replaces, and so destroys, the model from the
  // call before.
  static std::unique_ptr<TDAEModel> LModel;
  LModel = LoadDAE("<library_effects>" + AEffect + "</library_effects><library_materials>" + Material("m", "e") +
                   "</library_materials>");
  return LModel->GetMaterial("m");
}

// One row of the effect table: Name becomes the test's suffix through the name generator at the
// end of the instantiation, and Kind, Diffuse and Specular are what the imported material must
// hold.
struct TEffectCase {
  const char* Name;
  std::string Effect;
  TMaterialDefKind Kind;
  TAlphaColorF Diffuse, Specular;
};

class DAEEffects : public ::testing::TestWithParam<TEffectCase> {};

TEST_P(DAEEffects, GiveTheMaterialItsKindAndColours) {
  // ASSERT_TRUE stops the test before the field checks if no material "m" came out, so a null
  // pointer is never read.
  TMaterialDef* M = ImportedMaterial(GetParam().Effect);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->Kind, GetParam().Kind);
  EXPECT_EQ(M->Diffuse, GetParam().Diffuse);
  EXPECT_EQ(M->Specular, GetParam().Specular);
}

// The specular colour has three components only, and the cases that read it expect alpha 1, so a
// missing fourth component is taken as opaque.
const std::string kPhong = "<phong><diffuse><color>0.8 0.2 0.2 1</color></diffuse><specular><color>0.5 0.5 0.5</color>"
                           "</specular></phong>";
const std::string kLambert = "<lambert><diffuse><color>0.1 0.2 0.3 1</color></diffuse></lambert>";
// These are the colours a material keeps when the effect gives it none that are read, as the cases
// with a two-number colour and with only a GLSL profile show.
const TAlphaColorF kWhite(1, 1, 1, 1), kDefaultSpecular(0.25f, 0.25f, 0.25f, 1);

// The cases show several rules. A "standard" technique with lambert gives a phong material with
// lambert's diffuse and the default specular. A "lambert" sid makes the kind lambert but still
// takes phong's colours. A colour of two numbers is ignored, and a lone profile_GLSL falls back to
// phong with the defaults.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DAEEffects,
    ::testing::Values(
        TEffectCase{"CommonPhong", Effect("e", "<technique sid=\"common\">" + kPhong + "</technique>"),
                    TMaterialDefKind::mkPhong, {0.8f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        // With "common" the last filled of lambert, blinn, phong decides; the first
        // colour read stays with its map.
        TEffectCase{"CommonLambertAndPhong", Effect("e", "<technique sid=\"common\">" + kLambert + kPhong + "</technique>"),
                    TMaterialDefKind::mkPhong, {0.8f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        TEffectCase{"StandardLambert", Effect("e", "<technique sid=\"standard\">" + kLambert + "</technique>"),
                    TMaterialDefKind::mkPhong, {0.1f, 0.2f, 0.3f, 1}, kDefaultSpecular},
        TEffectCase{"LambertSidReadsPhongSpecular", Effect("e", "<technique sid=\"lambert\">" + kPhong + "</technique>"),
                    TMaterialDefKind::mkLambert, {0.8f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        TEffectCase{"ShortColourChangesNothing",
                    Effect("e", "<technique sid=\"blinn\"><blinn><diffuse><color>1 2</color></diffuse></blinn></technique>"),
                    TMaterialDefKind::mkBlinnPhong, kWhite, kDefaultSpecular},
        TEffectCase{"OnlyGlsl", "<effect id=\"e\"><profile_GLSL/></effect>", TMaterialDefKind::mkPhong, kWhite,
                    kDefaultSpecular}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A material whose instance_effect names an effect the document lacks makes the load throw
// EDAEError. The message names the missing URL and the material element located by its id.
TEST(DAEMaterials, UnknownEffectFails) {
  try {
    LoadDAE("<library_materials>" + Material("m", "nothing") + "</library_materials>");
    // Reached only if LoadDAE returns, and any other exception type escapes the catch and fails
    // the test anyway.
    FAIL();
  } catch (const EDAEError& E) {
    EXPECT_THAT(E.Message(), HasSubstr("Effekt-ID #nothing nicht gefunden. Datei ist beschädigt."));
    EXPECT_THAT(E.Message(), HasSubstr("element /COLLADA/library_materials/material[@id='m']"));
  }
}

// The triangles ask for "Material-1", and the binding's symbol is filled in through %s, so the
// same document is loaded once with a symbol that differs only in case and once with the exact
// symbol.
TEST(DAEMaterials, TheMeshItselfMatchesTheSymbolExactly) {
  const std::string LBody =
      "<library_effects>" + Effect("e", "<technique sid=\"phong\">" + kPhong + "</technique>") +
      "</library_effects><library_materials>" + Material("Red", "e") + "</library_materials>" +
      DAESquareGeometry("<triangles count=\"1\" material=\"Material-1\"><input semantic=\"VERTEX\" "
                        "source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>") +
      "<library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#g\"><bind_material>"
      "<technique_common><instance_material symbol=\"%s\" target=\"#Red\"/></technique_common></bind_material>"
      "</instance_geometry></node></visual_scene></library_visual_scenes>";
  // With "material-1" nothing binds: the mesh keeps its own symbol as material id and references
  // no material of the model.
  auto LModel = LoadDAE(Format(LBody, "material-1"));
  EXPECT_EQ(LModel->FindMesh("g", true)->Material()->Id(), "Material-1");
  EXPECT_EQ(LModel->FindMesh("g", true)->Material()->Reference(), nullptr);
  // With the exact symbol the mesh takes the target's id "Red" and points at the model's material
  // of that id.
  LModel = LoadDAE(Format(LBody, "Material-1"));
  EXPECT_EQ(LModel->FindMesh("g", true)->Material()->Id(), "Red");
  EXPECT_EQ(LModel->FindMesh("g", true)->Material()->Reference(), LModel->GetMaterial("Red"));
}

// Unlike the top mesh above, the triangle groups below it match the binding's symbol without
// regard to case.
TEST(DAEMaterials, BindingsReachSubMeshesWithoutRegardToCase) {
  const std::string LTriangles =
      "<triangles count=\"1\" material=\"%s\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p>"
      "</triangles>";
  const std::string LBody =
      "<library_effects>" + Effect("e", "<technique sid=\"phong\">" + kPhong + "</technique>") +
      "</library_effects><library_materials>" + Material("Red", "e") + "</library_materials>" +
      DAESquareGeometry(Format(LTriangles, "x") + Format(LTriangles, "material-1")) +
      "<library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#g\"><bind_material>"
      "<technique_common><instance_material symbol=\"Material-1\" target=\"#Red\"/></technique_common></bind_material>"
      "</instance_geometry></node></visual_scene></library_visual_scenes>";
  auto LModel = LoadDAE(LBody);
  TDAEMesh* G = LModel->FindMesh("g", true);
  // The children come in the order of the triangle groups in the document, so index 1 is the
  // "material-1" group; the cast takes the child to be a TMeshDef.
  auto* LSecond = static_cast<TMeshDef*>(G->Children()->Items(1));
  EXPECT_EQ(LSecond->Material()->Id(), "Red");
  EXPECT_EQ(LSecond->Material()->Reference(), LModel->GetMaterial("Red"));
  // A group that no binding names keeps its own symbol as material id.
  EXPECT_EQ(static_cast<TMeshDef*>(G->Children()->Items(0))->Material()->Id(), "x");
}

// Two geometries with empty meshes and no bind_material at all both end with the model's one
// default material.
TEST(DAEMaterials, MeshesWithoutBindingShareOneDefaultMaterial) {
  const std::string LBody =
      "<library_geometries><geometry id=\"first\"><mesh/></geometry><geometry id=\"second\"><mesh/></geometry>"
      "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#first\"/>"
      "<instance_geometry url=\"#second\"/></node></visual_scene></library_visual_scenes>";
  auto LModel = LoadDAE(LBody);
  TMaterialDef* LDefault = LModel->DefaultMaterial();
  ASSERT_TRUE(LDefault);
  // The default's id is "default-" followed by the id of the first geometry, here "first".
  EXPECT_EQ(LDefault->Id(), "default-first");
  // Each colour channel is 211/255, about 0.827, with alpha 1.
  EXPECT_EQ(LDefault->Diffuse, TAlphaColorF(211 / 255.0f, 211 / 255.0f, 211 / 255.0f, 1));
  EXPECT_EQ(LModel->FindMesh("first", true)->Material()->Reference(), LDefault);
  EXPECT_EQ(LModel->FindMesh("second", true)->Material()->Reference(), LDefault);
}

// ---------------------------------------------------------------------------
// Lights and cameras

TLightDef* ImportedLight(const std::string& ALight) {
  // The same function-static pattern as for materials: the returned light stays usable until the
  // next call replaces the model.
  static std::unique_ptr<TDAEModel> LModel;
  LModel = LoadDAE("<library_lights><light id=\"l\">" + ALight + "</light></library_lights>");
  return LModel->FindLightById("l");
}

// The technique_common values are read first, and then the "blender" extra overrides colour,
// intensity and the spot cone; an unknown <other> element is passed over without failing the load.
TEST(DAELights, StandardValuesThenTheToolsExtras) {
  TLightDef* L = ImportedLight(
      "<technique_common><spot><color>0.2 0.2 0.2</color><falloff_angle>30</falloff_angle></spot></technique_common>"
      "<extra><technique profile=\"blender\"><red>1</red><GREEN>0.5</GREEN><blue>0</blue><energy>10</energy>"
      "<spotsize>45</spotsize><spotblend>0.15</spotblend><other>x</other></technique></extra>");
  EXPECT_EQ(L->LightType, TLightType::Spot);
  // The extra's red, GREEN and blue replace the standard 0.2 grey. The upper-case GREEN is still
  // read as green, so these tag names are matched without regard to case.
  EXPECT_EQ(L->Diffuse, TAlphaColorF(1, 0.5f, 0, 1));
  // The extra's energy becomes Intensity.
  EXPECT_EQ(L->Intensity, 10);
  // The cone's size is its cut-off; the blend its exponent.
  EXPECT_EQ(L->SpotCutOff, 45);
  // Spotsize 45 wins over the standard falloff_angle 30, and spotblend becomes the exponent.
  EXPECT_EQ(L->SpotExponent, 0.15f);

  // Without extras the standard colour serves, opaque.
  L = ImportedLight("<technique_common><directional><color>0.5 0.6 0.7</color></directional></technique_common>");
  // With no extra the colour comes from technique_common with alpha set to 1.
  EXPECT_EQ(L->LightType, TLightType::Directional);
  EXPECT_EQ(L->Diffuse, TAlphaColorF(0.5f, 0.6f, 0.7f, 1));
  // Without an energy value the intensity is 100.
  EXPECT_EQ(L->Intensity, 100);

  L = ImportedLight("<technique_common><ambient><color>1 1 1</color></ambient></technique_common>");
  // An ambient light is imported as a point light.
  EXPECT_EQ(L->LightType, TLightType::Point);

  // Three attenuations: one valid, one empty and one written with a decimal comma.
  L = ImportedLight(
      "<technique_common><point><constant_attenuation>1</constant_attenuation><linear_attenuation/>"
      "<quadratic_attenuation>0,5</quadratic_attenuation></point></technique_common>");
  // Only the valid value is taken.
  EXPECT_EQ(L->ConstantAttenuation, 1);
  EXPECT_EQ(L->LinearAttenuation, 0);  // empty: the default stays
  // Numbers have a decimal point: "0,5" is no number, and the default stays.
  EXPECT_EQ(L->QuadraticAttenuation, TLightDef(nullptr).QuadraticAttenuation);
  // A point light with no color element ends with opaque black.
  EXPECT_EQ(L->Diffuse, TAlphaColorF(0, 0, 0, 1));
}

// Unlike the standard elements, whose unreadable numbers are skipped, a tool extra's number goes
// through a conversion that throws EConvertError and fails the whole load.
TEST(DAELights, AToolsValueWithADecimalCommaFailsTheLoad) {
  try {
    ImportedLight("<technique_common><point/></technique_common><extra><technique profile=\"blender\">"
                  "<energy>0,5</energy></technique></extra>");
    FAIL() << "loaded";
  } catch (const EConvertError& E) {
    EXPECT_THAT(E.Message(), HasSubstr("'0,5' is not a valid floating point value"));
  }
}

// Same function-static pattern: the camera is wrapped in optics/technique_common, and the argument
// supplies only the projection element.
TCameraDef* ImportedCamera(const std::string& AProjection) {
  static std::unique_ptr<TDAEModel> LModel;
  LModel = LoadDAE("<library_cameras><camera id=\"c\"><optics><technique_common>" + AProjection +
                   "</technique_common></optics></camera></library_cameras>");
  return LModel->FindCameraById("c");
}

TEST(DAECameras, ProjectionsAndTheirExtents) {
  TCameraDef* C = ImportedCamera(
      "<perspective><xfov>49.1</xfov><aspect_ratio>1.777</aspect_ratio><znear>0.1</znear><zfar>100</zfar>"
      "</perspective>");
  // A perspective element gives a perspective camera, and each of its values is stored as written.
  EXPECT_EQ(C->_Type, TCameraType::PerspectiveCamera);
  EXPECT_EQ(C->FOV, 49.1f);
  EXPECT_EQ(C->AspectRatio, 1.777f);
  EXPECT_EQ(C->NearPlane, 0.1f);
  EXPECT_EQ(C->FarPlane, 100);
  // Only the vertical angle: the horizontal one follows from the aspect ratio.
  C = ImportedCamera("<perspective><yfov>90</yfov><aspect_ratio>2</aspect_ratio></perspective>");
  // Worked number: yfov 90 has tan(45°) = 1, and times aspect 2 this gives 2. The horizontal angle
  // is then 2·atan(2), about 126.87 degrees.
  EXPECT_NEAR(C->FOV, 2 * std::atan(2.0) * 180 / M_PI, 1e-3);
  C = ImportedCamera("<perspective><xfov>90</xfov><yfov>90</yfov></perspective>");
  // With both angles given, the aspect ratio comes from them, and equal angles give 1; the
  // tolerance allows for float rounding.
  EXPECT_NEAR(C->AspectRatio, 1, 1e-5);
  // A decimal comma makes no number: that value is skipped, the others are taken.
  C = ImportedCamera("<perspective><xfov>49,1</xfov><znear>0,1</znear><zfar>100</zfar></perspective>");
  // The expected values come from a freshly built TCameraDef, so the check holds whatever the
  // defaults are.
  EXPECT_EQ(C->FOV, TCameraDef(nullptr).FOV);
  EXPECT_EQ(C->NearPlane, TCameraDef(nullptr).NearPlane);
  EXPECT_EQ(C->FarPlane, 100);
  // An orthographic camera keeps its xmag, 4 here, in the FOV field.
  C = ImportedCamera("<orthographic><xmag>4</xmag><znear>1</znear></orthographic>");
  EXPECT_EQ(C->_Type, TCameraType::OrthographicCamera);
  EXPECT_EQ(C->FOV, 4);
  // An empty technique_common names no projection, and the load throws with "unsupported camera
  // type".
  try {
    ImportedCamera("");
    FAIL();
  } catch (const Exception& E) {
    EXPECT_THAT(E.Message(), HasSubstr("unsupported camera type"));
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// ---------------------------------------------------------------------------
// Textures

class DAETextures : public ::testing::Test {
 protected:
  // Each test gets a 2×2 single-colour PNG at "maps x/a.png" in its own temporary directory; the
  // space in the folder name lets the tests try both escaped and unescaped paths.
  void SetUp() override {
    TObjectPtr<TBitmap> LPicture(New<TBitmap>(2, 2));
    LPicture->Clear(0xFF00FF00);
    std::filesystem::create_directories(FDir / "maps x");
    LPicture->SaveToFile((FDir / "maps x" / "a.png").string());
  }
  // The document is given the path "m.dae" inside the temporary directory, so relative image paths
  // resolve next to the test picture and error messages name "m.dae".
  std::unique_ptr<TDAEModel> Load(const std::string& ABody) {
    const std::string LPath = (FDir / "m.dae").string();
    auto LModel = std::make_unique<TDAEModel>();
    testing::LoadDAE(*LModel, testing::DAEDocument(ABody), testing::AllOptions(LPath), LPath);
    return LModel;
  }
  // Returns null when the material has no diffuse texture, and otherwise the asset that texture
  // refers to.
  static TObject* DiffuseAsset(TDAEModel& AModel, const std::string& AMaterial = "m") {
    TTextureDef* LTexture = AModel.GetMaterial(AMaterial)->GetTexture(TColorChannelDef::Diffuse);
    return LTexture ? LTexture->AssetRef() : nullptr;
  }
  testing::TempDir FDir;
};

// The COLLADA 1.4 chain: sampler "tex1-sampler" reads surface "surf", whose init_from names image
// id "tex1".
const std::string kCommonChain =
    "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>tex1</init_from></surface></newparam>"
    "<newparam sid=\"tex1-sampler\"><sampler2D><source>surf</source></sampler2D></newparam>";

// The profile params go before the technique, AExtra goes inside the technique after phong, and
// materials "m" and "m2" both instance effect "e".
std::string TexturedEffect(const std::string& AParams, const std::string& ATexture, const std::string& AExtra = "") {
  return "<library_effects><effect id=\"e\"><profile_COMMON>" + AParams +
         "<technique sid=\"common\"><phong><diffuse><texture texture=\"" + ATexture +
         "\" texcoord=\"UV\"/></diffuse></phong>" + AExtra + "</technique></profile_COMMON></effect></library_effects>"
         "<library_materials><material id=\"m\"><instance_effect url=\"#e\"/></material><material id=\"m2\">"
         "<instance_effect url=\"#e\"/></material></library_materials>";
}

TEST_F(DAETextures, TheChainFromSamplerToImageInBothSchemaVersions) {
  // COLLADA 1.4: sampler -> surface -> image id; the path escaped, relative to the document.
  auto LModel = Load("<library_images><image id=\"tex1\" name=\"Tex1\"><init_from>maps%20x/a.png</init_from></image>"
                     "</library_images>" + TexturedEffect(kCommonChain, "tex1-sampler"));
  // Exactly one image is listed even though two materials use it.
  ASSERT_EQ(LModel->ImageList().size(), 1u);
  TObject* LAsset = DiffuseAsset(*LModel);
  ASSERT_NE(LAsset, nullptr);
  // The asset's file name is the bare "a.png", with the folder and the %20 escape gone.
  EXPECT_EQ(TextureAssetOf(LAsset)->Filename(), "a.png");
  // Two materials of one effect share the picture the model made; it goes with the model.
  EXPECT_EQ(DiffuseAsset(*LModel, "m2"), LAsset);
  EXPECT_TRUE(TextureAssetOf(LAsset)->IsStandalone());
  // FindTexture finds the image by its id and by the sampler's sid, in any case; "Tex1", which is
  // only the image's name attribute, is not among the names tried.
  for (const char* LName : {"tex1", "TEX1", "Tex1-Sampler", "tex1-sampler"})
    EXPECT_EQ(LModel->FindTexture(LName), LModel->ImageList()[0].get()) << LName;
  EXPECT_EQ(LModel->FindTexture(""), nullptr);

  // COLLADA 1.5: init_from/ref and a sampler's instance_image; an absolute file URL.
  const std::string LUrl = "file://" + (FDir / "maps x" / "a.png").string();
  // The file URL carries the absolute path with its space unescaped.
  LModel = Load("<library_images><image id=\"img\"><init_from><ref>" + LUrl + "</ref></init_from></image>"
                "</library_images>" +
                TexturedEffect("<newparam sid=\"smp\"><sampler2D><instance_image url=\"#img\"/></sampler2D></newparam>",
                               "smp"));
  EXPECT_NE(DiffuseAsset(*LModel), nullptr);

  // An image declared inside the profile (COLLADA 1.4 allows it there).
  std::string LProfileImage = TexturedEffect(kCommonChain, "tex1-sampler");
  // The image element is placed directly before the first newparam, that is, inside
  // profile_COMMON.
  LProfileImage.insert(LProfileImage.find("<newparam"),
                       "<image id=\"tex1\"><init_from>maps x/a.png</init_from></image>");
  LModel = Load(LProfileImage);
  EXPECT_NE(DiffuseAsset(*LModel), nullptr);

  // A texture naming the image itself, without any sampler.
  LModel = Load("<library_images><image id=\"img\"><init_from>maps x/a.png</init_from></image></library_images>" +
                TexturedEffect("", "img"));
  // The texture attribute names the image id directly, and the picture is still found.
  EXPECT_NE(DiffuseAsset(*LModel), nullptr);
}

// A picture the document names but nobody has fails the model, naming the picture and
// its image element: without a package as the picture's import would fail, in a package
// as a texture the package does not hold (and the package keeps nothing of the load).
TEST_F(DAETextures, AMissingPictureFailsTheLoad) {
  // The backslashed absolute path names no file on this system, and the messages quote it exactly
  // as written.
  const std::string LBody = "<library_images><image id=\"tex1\"><init_from>C:\\maps\\gone.png</init_from></image>"
                            "</library_images>" + TexturedEffect(kCommonChain, "tex1-sampler");
  try {
    Load(LBody);
    // ADD_FAILURE, unlike FAIL, does not return, so the package half below still runs.
    ADD_FAILURE() << "loaded";
  } catch (const EFOpenError& E) {
    EXPECT_THAT(E.Message(), HasSubstr("Cannot open file \"C:\\maps\\gone.png\"."));
    EXPECT_THAT(E.Message(), HasSubstr("[file \"m.dae\", element /COLLADA/library_images/image[@id='tex1']]"));
  }

  // The same document is saved as a file so that the package can import it by path.
  const std::string LFile = (FDir / "gone.dae").string();
  TStringStream(testing::DAEDocument(LBody)).SaveToFile(LFile);
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  try {
    LPackage->AddAssetFromFile(LFile);
    ADD_FAILURE() << "filed";
  } catch (const Exception& E) {
    // Inside a package the wording changes to "texture ... not found", but the same file and
    // element context is appended.
    EXPECT_THAT(E.Message(), HasSubstr("texture \"C:\\maps\\gone.png\" not found [file \"gone.dae\", "
                                       "element /COLLADA/library_images/image[@id='tex1']]"));
  }
  EXPECT_EQ(LPackage->FindAsset("gone.dae", false), nullptr);
}

TEST_F(DAETextures, PipesAndDevicesAreNoFiles) {
  // Reading a pipe waits for a writer, and a device may never end: a document that
  // names one, as a picture or as a file of its nodes, finds no file there (and fails
  // without waiting).
  const std::string LPipe = (FDir / "maps x" / "pipe.png").string();
  const std::string LPipeDocument = (FDir / "parts.dae").string();
  // Both named pipes must be created, or the test stops; the mode 0600 allows only the owner.
  ASSERT_EQ(::mkfifo(LPipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(LPipeDocument.c_str(), 0600), 0);
  // A pipe given by a relative path and a device given by an absolute path are both expected to be
  // refused as missing files.
  for (const char* LPath : {"maps x/pipe.png", "/dev/zero"}) {
    SCOPED_TRACE(LPath);
    try {
      Load(std::string("<library_images><image id=\"tex1\"><init_from>") + LPath +
           "</init_from></image></library_images>" + TexturedEffect(kCommonChain, "tex1-sampler"));
      ADD_FAILURE() << "loaded";
    } catch (const EFOpenError& E) {
      EXPECT_THAT(E.Message(), HasSubstr("No such file or directory"));
    }
  }
  // An instance_node pointing into "parts.dae", which is a pipe, gives "Mesh-ID ... nicht
  // gefunden" instead of waiting for a writer.
  try {
    Load("<library_visual_scenes><visual_scene id=\"s\"><node><instance_node url=\"parts.dae#wheel\"/></node>"
         "</visual_scene></library_visual_scenes>");
    FAIL() << "no error";
  } catch (const EDAEError& E) {
    EXPECT_THAT(E.Message(), HasSubstr("Mesh-ID parts.dae#wheel nicht gefunden"));
  }
}

TEST_F(DAETextures, DisplacementMakesNormalAndBumpMaps) {
  const std::string LImages =
      "<library_images><image id=\"tex1\"><init_from>maps x/a.png</init_from></image></library_images>";
  const std::string LDisplacement =
      "<extra><technique profile=\"x\"><displacement><texture texture=\"tex1-sampler\"/></displacement></technique>"
      "</extra>";
  // The diffuse texture names "nothing", which no sampler has, yet the load succeeds, and only the
  // displacement extra supplies a picture; the material becomes a normal-map material with a
  // Normal texture.
  auto LModel = Load(LImages + TexturedEffect(kCommonChain, "nothing", LDisplacement));
  EXPECT_EQ(LModel->GetMaterial("m")->Kind, TMaterialDefKind::mkNormalMap);
  EXPECT_NE(LModel->GetMaterial("m")->GetTexture(TColorChannelDef::Normal), nullptr);
  std::string LWithSpecular = TexturedEffect(kCommonChain, "nothing", LDisplacement);
  // Adding a specular texture to the same effect turns the kind into a bump map.
  LWithSpecular.insert(LWithSpecular.find("</phong>"), "<specular><texture texture=\"tex1-sampler\"/></specular>");
  LModel = Load(LImages + LWithSpecular);
  EXPECT_EQ(LModel->GetMaterial("m")->Kind, TMaterialDefKind::mkBumpMap);
}

TEST(DAERealTextures, TheDucksPictureComesWithItsMaterial) {
  const std::string LPath = "/usr/share/assimp/models/Collada/duck.dae";
  // The test is skipped, not failed, when the system's model package is absent.
  if (!std::filesystem::exists(LPath)) GTEST_SKIP() << "the model package is not installed";
  TDAEModel LModel;
  LModel.LoadFromFile(LPath, testing::AllOptions(LPath));
  int LTextured = 0;
  // Exactly one material of the duck has a diffuse texture, and its asset's file is "duckCM.tga".
  for (const auto& LPair : LModel.Materials())
    if (TTextureDef* LTexture = LPair.Value->GetTexture(TColorChannelDef::Diffuse)) {
      ++LTextured;
      EXPECT_EQ(TextureAssetOf(LTexture->AssetRef())->Filename(), "duckCM.tga");
    }
  EXPECT_EQ(LTextured, 1);
}

}  // namespace
}  // namespace vantrel
