// What the scene tests share besides the context tests' helpers (the shared GL context,
// GLSL stages, pixel checks): mesh definitions to load, and a lit material that draws a
// mesh's instances with the context's first light.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/defs/def_types.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/fmx/test_viewport.h"
#include "platform/rtl/sysutils.h"

namespace vantrel::testing {

// A unit cube centred on the origin (24 vertices with normals, 36 indices), as the
// vertex and index buffers of a new standalone mesh definition.
TMeshDef* NewCubeDef(const std::string& AId, TCustomDef* AOwner = nullptr);
// Two triangles spanning 0..4 on X and 0..2 on Y at Z 0.
TMeshDef* NewQuadDef(const std::string& AId, TCustomDef* AOwner = nullptr);
// A vertex group of AOwner's vertices drawing AIndices, added to AOwner's children.
TVertexGroupDef* NewVertexGroupDef(const std::string& AId, TTransformDef* AOwner,
                                   const std::vector<uint32_t>& AIndices);

// Lambert shading of one colour by the context's first shader light, each instance placed
// by its instance matrix (the mesh's own matrix is instance 0).
class TInstancedLitMaterial : public TCustomMaterial {
 public:
  TAlphaColor Color = 0xFFFFFFFF;

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;
};

class TInstancedLitMaterialSource : public TMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TInstancedLitMaterial* Lit() const { return static_cast<TInstancedLitMaterial*>(Material()); }

 protected:
  TMaterial* CreateMaterial() override { return New<TInstancedLitMaterial>(); }
};

// An ASize x ASize map of rolling hills, its brightest ring near the centre.
inline TObjectPtr<TBitmap> HillsMap(int ASize = 512) {
  TObjectPtr<TBitmap> LMap(New<TBitmap>());
  LMap->SetSize(ASize, ASize);
  for (int Y = 0; Y < ASize; ++Y)
    for (int X = 0; X < ASize; ++X) {
      const double U = double(X) / ASize - 0.5, V = double(Y) / ASize - 0.5;
      const double H = 0.5 + 0.25 * std::sin(U * 12) * std::cos(V * 9) + 0.25 * std::cos(std::hypot(U, V) * 8);
      const auto R = uint8_t(std::clamp(H, 0.0, 1.0) * 255);
      LMap->SetPixel(X, Y, MakeAlphaColor(R, R, R));
    }
  return LMap;
}

}  // namespace vantrel::testing
