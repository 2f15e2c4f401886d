// Lights and cameras of the document. Nodes find them by id later and give them their
// transforms. A light starts from the colour, attenuation and cone of its standard
// technique; the values a modelling tool keeps in its own extra technique (red,
// green, blue, energy, spot size and blend) override them.
#include <cmath>

#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_camera.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_light.h"

namespace vantrel {

namespace {

// Sets AValue from the child's number when there is one.
void ReadOptionalSingle(TXMLNode* AParent, std::string_view AChild, float& AValue) {
  // A missing child or text that does not parse as a number leaves AValue untouched, so the value
  // the caller already holds stays in place.
  if (TXMLNode* LNode = dae::FindChildElement(AParent, AChild)) {
    float LValue;
    if (dae::TryReadSingle(dae::NodeText(LNode), LValue)) AValue = LValue;
  }
}

// AFound is set to the child even when that child is empty, but true comes back only when it has
// content. So an empty <directional/> fails the test, and the next kind is tried.
bool HasChildElement(TXMLNode* AParent, std::string_view AChild, TXMLNode*& AFound) {
  AFound = dae::FindChildElement(AParent, AChild);
  return AFound && AFound->HasChildNodes();
}

// Multiplying by this turns degrees into radians; for example, 90 degrees becomes about 1.5708.
constexpr float KDegrees = float(M_PI / 180.0);

}  // namespace

// Each light is released from its unique_ptr and handed to AddLight. Nodes look lights up later by
// id.
void TDAEModel::ReadLibraryLights(IXMLLibrary_lights_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LLights = ALibrary->Get_Light();
  for (int I = 0, N = LLights->Count(); I < N; ++I) AddLight(ReadLight(LLights->Items(I).get()).release());
}

std::unique_ptr<TLightDef> TDAEModel::ReadLight(IXMLLight_type* ALight) {
  TDAEElementScope LScope(this, ALight);
  auto LLight = std::make_unique<TLightDef>(nullptr);
  LLight->SetId(ALight->Get_Id());
  TXMLNode* LCommon = dae::FindChildElement(ALight, "technique_common");
  TXMLNode* LKind = nullptr;
  // Directional is tested first, then spot. Anything else, including an ambient light, a point
  // light or an empty directional element, becomes Point.
  if (HasChildElement(LCommon, "directional", LKind))
    LLight->LightType = TLightType::Directional;
  else if (HasChildElement(LCommon, "spot", LKind))
    LLight->LightType = TLightType::Spot;
  else
    LLight->LightType = TLightType::Point;
  // The point element is fetched only here because the tests above never asked for it. For an
  // ambient light LKind stays null, which sends the colour lookup below to <ambient>.
  if (LLight->LightType == TLightType::Point) LKind = dae::FindChildElement(LCommon, "point");
  // Directional lights read no attenuation and keep whatever TLightDef holds.
  if (LLight->LightType != TLightType::Directional) {
    ReadOptionalSingle(LKind, "constant_attenuation", LLight->ConstantAttenuation);
    ReadOptionalSingle(LKind, "linear_attenuation", LLight->LinearAttenuation);
    ReadOptionalSingle(LKind, "quadratic_attenuation", LLight->QuadraticAttenuation);
  }
  if (LLight->LightType == TLightType::Spot) {
    // The angle and exponent are stored as the document gives them, with no unit conversion. The
    // extra technique below may replace both.
    ReadOptionalSingle(LKind, "falloff_angle", LLight->SpotCutOff);
    ReadOptionalSingle(LKind, "falloff_exponent", LLight->SpotExponent);
  }
  // The standard colour (an "ambient" light has its colour there too), opaque.
  TAlphaColorF LColor(0, 0, 0, 1);
  // This applies only when no kind element was found. Point, spot and directional lights take
  // their colour from their own element.
  if (!LKind) LKind = dae::FindChildElement(LCommon, "ambient");
  if (TXMLNode* LColorNode = dae::FindChildElement(LKind, "color")) {
    // Only the first three numbers count, and alpha stays 1: "1 0 0 0.5" gives opaque red. Fewer
    // than three numbers leave the colour black.
    const std::vector<float> LValues = ParseFloatArray(dae::NodeText(LColorNode), 32);
    if (LValues.size() >= 3) LColor = TAlphaColorF(LValues[0], LValues[1], LValues[2], 1);
  }
  // The tool's own values; a light may have none.
  TXMLNode* LExtra = dae::FindChildElement(ALight, "extra");
  // The technique's profile is not checked; its children are read by name alone.
  if (TXMLNode* LTechnique = dae::FindChildElement(LExtra, "technique")) {
    TDAEElementScope LTechniqueScope(this, LTechnique);
    TXMLNodeList LChildren = LTechnique->ChildNodes();
    for (int I = 0, N = LChildren.Count(); I < N; ++I) {
      XMLPtr<TXMLNode> LChild = LChildren[I];
      if (LChild->NodeType() != TNodeType::ntElement) continue;
      const std::string_view LName = LChild->LocalName();
      // Names match with letter case ignored. red, green and blue replace single channels of the
      // standard colour, so a technique holding only <energy> keeps that colour. spotsize and
      // spotblend overwrite the cone values read above.
      float* LTarget = SameText(LName, "red")         ? &LColor.R
                       : SameText(LName, "green")     ? &LColor.G
                       : SameText(LName, "blue")      ? &LColor.B
                       : SameText(LName, "spotsize")  ? &LLight->SpotCutOff
                       : SameText(LName, "spotblend") ? &LLight->SpotExponent
                       : SameText(LName, "energy")    ? &LLight->Intensity
                                                      : nullptr;
      // Children with any other name are ignored.
      if (!LTarget) continue;
      TDAEElementScope LValueScope(this, LChild.get());
      *LTarget = dae::ReadSingle(dae::NodeText(LChild.get()));
    }
  }
  // The colour is assigned last so that it includes the channels from the extra technique.
  LLight->Diffuse = LColor;
  return LLight;
}

// Cameras are released to AddCamera in document order. Nodes find them later by id.
void TDAEModel::ReadLibraryCameras(IXMLLibrary_cameras_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LCameras = ALibrary->Get_Camera();
  for (int I = 0, N = LCameras->Count(); I < N; ++I) AddCamera(ReadCamera(LCameras->Items(I).get()).release());
}

std::unique_ptr<TCameraDef> TDAEModel::ReadCamera(IXMLCamera_type* ACamera) {
  TDAEElementScope LScope(this, ACamera);
  auto LCamera = std::make_unique<TCameraDef>(nullptr);
  LCamera->SetId(ACamera->Get_Id());
  // Only the optics' common technique is read; other profiles are ignored.
  TXMLNode* LCommon = dae::FindChildElement(dae::FindChildElement(ACamera, "optics"), "technique_common");
  TXMLNode* LProjection = nullptr;
  const char* LX;
  const char* LY;
  // A perspective camera reads angles in degrees and an orthographic one reads magnifications. LX
  // and LY name the pair that both the reads and the derivation below use.
  if (HasChildElement(LCommon, "perspective", LProjection)) {
    LCamera->_Type = TCameraType::PerspectiveCamera;
    LX = "xfov";
    LY = "yfov";
  } else if (HasChildElement(LCommon, "orthographic", LProjection)) {
    LCamera->_Type = TCameraType::OrthographicCamera;
    LX = "xmag";
    LY = "ymag";
  } else {
    // An empty projection element counts as absent, so an empty <perspective/> falls through to
    // this exception.
    throw Exception("unsupported camera type");
  }
  TDAEElementScope LProjectionScope(this, LProjection);
  // This is recorded before any reading so the derivation below can tell whether the document
  // itself gave the ratio.
  const bool LHasAspect = dae::FindChildElement(LProjection, "aspect_ratio") != nullptr;
  // FOV takes the horizontal value only. A vertical value given alone is turned into a horizontal
  // one below.
  ReadOptionalSingle(LProjection, LX, LCamera->FOV);
  ReadOptionalSingle(LProjection, "aspect_ratio", LCamera->AspectRatio);
  ReadOptionalSingle(LProjection, "znear", LCamera->NearPlane);
  ReadOptionalSingle(LProjection, "zfar", LCamera->FarPlane);
  // The format allows the vertical extent alone (or both without aspect ratio): the
  // horizontal one follows from it and the aspect ratio.
  float LXValue = 0, LYValue = 0;
  const bool LHasX = dae::FindChildElement(LProjection, LX) &&
                     dae::TryReadSingle(dae::NodeText(dae::FindChildElement(LProjection, LX)), LXValue);
  const bool LHasY = dae::FindChildElement(LProjection, LY) &&
                     dae::TryReadSingle(dae::NodeText(dae::FindChildElement(LProjection, LY)), LYValue);
  const bool LPerspective = LCamera->_Type == TCameraType::PerspectiveCamera;
  // Example: a perspective camera with xfov 90 and yfov 60 gives tan(45°)/tan(30°) = 1/0.577 ≈
  // 1.732. An orthographic camera with xmag 4 and ymag 2 gives 2. The test against zero keeps the
  // division defined.
  if (LHasX && LHasY && !LHasAspect && LYValue != 0) {
    LCamera->AspectRatio = LPerspective
                               ? std::tan(LXValue * KDegrees / 2) / std::tan(LYValue * KDegrees / 2)
                               : LXValue / LYValue;
  } else if (!LHasX && LHasY) {
    // Without aspect_ratio a ratio of 1 is assumed. Example: yfov 60 with aspect 1.5 gives
    // 2·atan(0.577·1.5) = 2·atan(0.866) ≈ 81.8 degrees. An orthographic ymag of 2 with aspect 1.5
    // gives 3.
    const float LAspect = LHasAspect ? LCamera->AspectRatio : 1.0f;
    LCamera->FOV = LPerspective ? 2 * std::atan(std::tan(LYValue * KDegrees / 2) * LAspect) / KDegrees
                                : LYValue * LAspect;
  }
  return LCamera;
}

}  // namespace vantrel
