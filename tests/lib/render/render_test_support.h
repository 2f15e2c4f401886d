// What the render tests share: whether the shared GL context could be made, a form with a
// viewport and a small lit scene (a red sphere in front of the camera, one directional
// light from the camera's side), and helpers that read the pictures the tests assert on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "lib/materials/lambert.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "lib/utils/timer.h"
#include "support/pump.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/forms.h"
#include "lib/context/texturing.h"
#include "support/test_support.h"

namespace vantrel::testing {

extern bool SharedContextReady;

// Luminance of an 8-bit colour, 0..255.
inline float Luma(TAlphaColor C) {
  return 0.2126f * float((C >> 16) & 0xFF) + 0.7152f * float((C >> 8) & 0xFF) + 0.0722f * float(C & 0xFF);
}
inline int Red(TAlphaColor C) { return int((C >> 16) & 0xFF); }
inline int Green(TAlphaColor C) { return int((C >> 8) & 0xFF); }
inline int Blue(TAlphaColor C) { return int(C & 0xFF); }

// A picture pixel by pixel (alpha included), left to right and top to bottom.
inline std::vector<TAlphaColor> Pixels(const TBitmap& ABitmap) {
  std::vector<TAlphaColor> LPixels;
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) LPixels.push_back(ABitmap.GetPixel(X, Y));
  return LPixels;
}
inline std::vector<TAlphaColor> FramePixels(const TVantrelViewport& AViewport) {
  return Pixels(*AViewport.FrameBitmap());
}

// The picture as a person sees it (alpha dropped), written to the test's folder.
inline void SaveOpaque(const TBitmap& ABitmap, const std::string& APng) {
  TObjectPtr<TBitmap> LCopy(New<TBitmap>(ABitmap.Width(), ABitmap.Height()));
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) LCopy->SetPixel(X, Y, ABitmap.GetPixel(X, Y) | 0xFF000000);
  LCopy->SaveToFile(APng);
}

class ViewportTest : public ::testing::Test {
 protected:
  static constexpr int FormWidth = 96;
  static constexpr int FormHeight = 72;

  void SetUp() override {
    if (!SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    FForm = New<TForm>(static_cast<TComponent*>(&Application()));
    FForm->SetClientSize(FormWidth, FormHeight);
    FViewport = New<TVantrelViewport>(FForm);
  }
  void TearDown() override { FreeAndNil(FForm); }

  // A camera 4 units in front of the origin looking at it, a light from the camera's side
  // and a red sphere of diameter 2 at the origin; the viewport looks through that camera.
  void MakeScene(TAlphaColor AColor = 0xFFFF0000) {
    FCamera = New<TVantrelCamera>(FForm);
    FCamera->SetParent(FViewport);
    FCamera->Position()->SetPoint(TPoint3D(0, 0, -4));
    FViewport->SetCamera(FCamera);
    FViewport->SetUsingDesignCamera(false);
    FLight = New<TVantrelLight>(FForm);
    FLight->SetLightType(TLightType::Directional);
    FLight->SetParent(FViewport);
    FMaterial = New<TVantrelLambertMaterialSource>(FForm);
    FMaterial->SetUseTexture0(false);
    FMaterial->SetColor(AColor);
    FSphere = New<TVantrelSphere>(FForm);
    FSphere->SetSubdivisionsAxes(32);
    FSphere->SetSubdivisionsHeight(24);
    FSphere->SetSize(2, 2, 2);
    FSphere->SetMaterialSource(FMaterial);
    FSphere->SetParent(FViewport);
  }

  // A sphere or a box of the given size at APos with a plain Lambert material of its own.
  template <class TShape>
  TShape* Add(TAlphaColor AColor, TPoint3D APos, TPoint3D ASize, TVantrelLambertMaterialSource** AMaterial = nullptr) {
    auto* M = New<TVantrelLambertMaterialSource>(FForm);
    M->SetUseTexture0(false);
    M->SetColor(AColor);
    auto* S = New<TShape>(FForm);
    S->SetSize(ASize.X, ASize.Y, ASize.Z);
    S->Position()->SetPoint(APos);
    S->SetMaterialSource(M);
    S->SetParent(FViewport);
    if (AMaterial) *AMaterial = M;
    return S;
  }

  // One frame rendered at once (no timer), as a manual render does it.
  TVantrelTextureBitmap* RenderOnce() {
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetManualRendering(true);
    FViewport->RenderManual();
    return FViewport->FrameBitmap();
  }

  TAlphaColor Centre() const {
    const TBitmap* B = FViewport->FrameBitmap();
    return B->GetPixel(B->Width() / 2, B->Height() / 2);
  }
  TAlphaColor Corner() const { return FViewport->FrameBitmap()->GetPixel(1, 1); }

  TForm* FForm = nullptr;
  TVantrelViewport* FViewport = nullptr;
  TVantrelCamera* FCamera = nullptr;
  TVantrelLight* FLight = nullptr;
  TVantrelLambertMaterialSource* FMaterial = nullptr;
  TVantrelSphere* FSphere = nullptr;
};

}  // namespace vantrel::testing
