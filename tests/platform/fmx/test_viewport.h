// A viewport stand-in for tests of 3D controls: it hands its controls a context, a camera
// and its own 2D control (Object), keeps the lights that join it, and counts the frames
// asked of it.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/fmx/controls3d.h"

namespace vantrel::testing {

class TTestViewport : public IViewport3D {
 public:
  TObject* GetObject() override { return Object; }
  TContext3D* GetContext() override { return Context; }
  bool GetUsingDesignCamera() override { return false; }
  TCamera* GetCamera() override { return Camera; }
  TCamera* GetCurrentCamera() override { return Camera; }
  void SetCamera(TCamera* ACamera) override { Camera = ACamera; }
  float GetViewportScale() override { return 1; }
  int GetLightCount() override { return int(Lights.size()); }
  TLight* GetLight(int AIndex) override { return Lights.at(size_t(AIndex)); }
  void AddLight(TLight* ALight) override { Lights.push_back(ALight); }
  void RemoveLight(TLight* ALight) override { std::erase(Lights, ALight); }
  TPointF ScreenToLocal(const TPointF& APoint) override { return APoint; }
  TPointF LocalToScreen(const TPointF& APoint) override { return APoint; }
  void NeedRender() override { ++Renders; }

  TObject* Object = nullptr;
  TContext3D* Context = nullptr;
  TCamera* Camera = nullptr;
  std::vector<TLight*> Lights;
  int Renders = 0;
};

}  // namespace vantrel::testing
