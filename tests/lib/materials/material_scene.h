// A small lit scene for the material tests: a sphere of radius 1 at the origin, seen by a
// camera on +Z, lit by one directional light from the camera's side and above-left, drawn
// through the engine's context into an offscreen target. Pictures are read back as 8-bit
// pixels; the helpers measure the regions the tests compare.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/test_viewport.h"

namespace vantrel::testing {

inline constexpr TAlphaColor SceneBackground = 0xFF000000;

// A standalone definition of a UV sphere of radius 1: ASlices around Y, AStacks from pole
// to pole, with normals, texture coordinates (u around, v from the top down), tangents
// (along u) and binormals (along v). Front faces turn clockwise as the camera sees them.
// With AColors, every vertex also gets a colour: AColors(position). With AOwner (a
// transform definition) the sphere becomes its child.
inline TMeshDef* NewSphereDef(int ASlices = 48, int AStacks = 32,
                              std::function<TAlphaColorF(const TPoint3D&)> AColors = {},
                              TTransformDef* AOwner = nullptr) {
  constexpr float Pi = std::numbers::pi_v<float>;
  TVertexFormats LFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0,
                          TVertexFormat::BiNormal, TVertexFormat::Tangent};
  if (AColors) LFormats.Include(TVertexFormat::ColorF0);
  TVertexBuffer V(LFormats, (ASlices + 1) * (AStacks + 1));
  int I = 0;
  for (int S = 0; S <= AStacks; ++S) {
    const float LPhi = Pi * float(S) / float(AStacks);  // 0 at the top (Y = -1 is up)
    for (int L = 0; L <= ASlices; ++L, ++I) {
      const float LTheta = 2 * Pi * float(L) / float(ASlices);
      const TPoint3D P(std::sin(LPhi) * std::sin(LTheta), -std::cos(LPhi), std::sin(LPhi) * std::cos(LTheta));
      V.SetVertices(I, P);
      V.SetNormals(I, P);
      V.SetTexCoord0(I, TPointF(float(L) / float(ASlices), float(S) / float(AStacks)));
      V.SetTangents(I, TPoint3D(std::cos(LTheta), 0, -std::sin(LTheta)));
      V.SetBiNormals(I, TPoint3D(std::cos(LPhi) * std::sin(LTheta), std::sin(LPhi), std::cos(LPhi) * std::cos(LTheta)));
      if (AColors) V.SetColorF(0, I, AColors(P));
    }
  }
  TIndexBuffer X(ASlices * AStacks * 6, TIndexFormat::UInt32);
  int K = 0;
  for (int S = 0; S < AStacks; ++S)
    for (int L = 0; L < ASlices; ++L) {
      const uint32_t A = uint32_t(S * (ASlices + 1) + L), B = A + uint32_t(ASlices + 1);
      for (uint32_t N : {A, B, A + 1, A + 1, B, B + 1}) X.SetIndices(K++, N);
    }
  auto* LDef = new TMeshDef(AOwner);
  LDef->SetId("Sphere");
  LDef->SetVertices(&V);
  LDef->SetIndices(&X);
  if (AOwner) AOwner->AddChild(LDef);
  return LDef;
}

// A picture of AWidth x AHeight whose pixel (x, y) is AColor(x, y).
template <class F>
TObjectPtr<TBitmap> MakePicture(int AWidth, int AHeight, F AColor) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(AWidth, AHeight));
  for (int Y = 0; Y < AHeight; ++Y)
    for (int X = 0; X < AWidth; ++X) LBitmap->SetPixel(X, Y, AColor(X, Y));
  return LBitmap;
}

// Luminance of an 8-bit colour, 0..255.
inline float Luma(TAlphaColor C) {
  return 0.2126f * float((C >> 16) & 0xFF) + 0.7152f * float((C >> 8) & 0xFF) + 0.0722f * float(C & 0xFF);
}

class MaterialSceneTest : public GLContextFixture {
 protected:
  static constexpr int Size = 96;

  void SetUp() override {
    GLContextFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(Size, Size), nullptr);
    FViewport.Context = FContext;
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    TLightDescription LLight;
    // From the camera's side, above and to the left: the upper left of the sphere is lit.
    LLight.Direction = TPoint3D(0.45f, 0.45f, -1).Normalize();
    FContext->AddLight(LLight);
  }
  void TearDown() override {
    FRoot.reset();
    GLContextFixture::TearDown();
  }

  TVantrelMesh* MakeSphere(TMaterialSource* ASource, TMeshDef* ADef = nullptr) {
    auto* LMesh = New<TVantrelMesh>(FRoot.get());
    LMesh->LoadFromDefinition(ADef ? ADef : NewSphereDef());
    LMesh->SetMaterialSource(ASource);
    LMesh->SetNewViewport(&FViewport);
    return LMesh;
  }

  // One frame of AMesh, saved as APng (when given) in the test's folder.
  TObjectPtr<TBitmap> Draw(TVantrelMesh* AMesh, const std::string& APng = {}) {
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(SceneBackground);
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({0, 0, 4}, {0, 0, 0}, {0, -1, 0}));
    FContext->SetCameraAngleOfView(45);
    AMesh->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    FContext->CopyToBitmap(LBitmap.get());
    if (!APng.empty()) SaveOpaque(*LBitmap, APng);
    return LBitmap;
  }

  // The picture as a person sees the frame: colour without the alpha the targets keep.
  static void SaveOpaque(const TBitmap& ABitmap, const std::string& APng) {
    TObjectPtr<TBitmap> LCopy(New<TBitmap>(ABitmap.Width(), ABitmap.Height()));
    for (int Y = 0; Y < ABitmap.Height(); ++Y)
      for (int X = 0; X < ABitmap.Width(); ++X) LCopy->SetPixel(X, Y, ABitmap.GetPixel(X, Y) | 0xFF000000);
    LCopy->SaveToFile(APng);
  }

  // The pixel where the world point shows.
  TAlphaColor PixelAt(const TBitmap& ABitmap, const TPoint3D& AWorld) {
    const TPoint3D P = FContext->WorldToScreen(TProjection::Camera, AWorld);
    return ABitmap.GetPixel(std::clamp(int(P.X), 0, Size - 1), std::clamp(int(P.Y), 0, Size - 1));
  }
  // The point of the sphere's front half seen at direction (AX, AY) from its centre, as
  // fractions of the radius (Y down).
  static TPoint3D OnSphere(float AX, float AY) {
    return {AX, AY, std::sqrt(std::max(0.0f, 1 - AX * AX - AY * AY))};
  }
  float LumaAt(const TBitmap& ABitmap, float AX, float AY) { return Luma(PixelAt(ABitmap, OnSphere(AX, AY))); }
  // The sum of luminance steps between neighbouring pixels along the row through the
  // sphere point (AX, AY), from AFromX to AToX: how much detail the row shows.
  float RowDetail(const TBitmap& ABitmap, float AFromX, float AToX, float AY) {
    const TPoint3D A = FContext->WorldToScreen(TProjection::Camera, OnSphere(AFromX, AY));
    const TPoint3D B = FContext->WorldToScreen(TProjection::Camera, OnSphere(AToX, AY));
    float LSum = 0;
    for (int X = int(std::min(A.X, B.X)); X < int(std::max(A.X, B.X)); ++X)
      LSum += std::abs(Luma(ABitmap.GetPixel(X + 1, int(A.Y))) - Luma(ABitmap.GetPixel(X, int(A.Y))));
    return LSum;
  }
  // The brightest luminance of the picture.
  static float MaxLuma(const TBitmap& ABitmap) {
    float L = 0;
    for (int Y = 0; Y < ABitmap.Height(); ++Y)
      for (int X = 0; X < ABitmap.Width(); ++X) L = std::max(L, Luma(ABitmap.GetPixel(X, Y)));
    return L;
  }

  TTestViewport FViewport;
  TObjectPtr<TComponent> FRoot;
};

}  // namespace vantrel::testing
