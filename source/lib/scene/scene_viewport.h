// What scene objects ask of the viewport that shows them, beyond the platform's
// IViewport3D: the viewport implements it. A terrain placed directly in the viewport asks
// for a new render list after rebuilding its geometry.
#pragma once

namespace vantrel {

class IVantrelSceneViewport {
 public:
  virtual ~IVantrelSceneViewport() = default;
  // The list of controls the viewport draws is made again before the next frame.
  virtual void RebuildRenderingList() = 0;
};

}  // namespace vantrel
