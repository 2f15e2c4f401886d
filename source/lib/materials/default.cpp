#include "lib/materials/default.h"

namespace vantrel {

TVantrelShaderData TVantrelShaderData::Create() {
  TVantrelShaderData D;
  D.ShadingModel = 2;  // smBlinnPhong
  D.ShadingIntensity = 1.0f;
  D.Brightness = 1.0f;
  D.ViewSize = TVector3D(0, 0, 1.0f, 1000.0f);
  D.ClippingPlane = TVector3D(0, 0, 0, 0);
  D.Material = TVantrelShaderMaterial::Create();
  D.FogMode = 3;
  D.FogDensity = 0.001f;
  D.FogStart = 100.0f;
  D.FogEnd = 500.0f;
  D.FogColor = TAlphaColorF(0, 0, 0, 1);
  return D;
}

}  // namespace vantrel
