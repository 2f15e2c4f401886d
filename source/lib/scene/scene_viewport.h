// What scene objects ask of the viewport that shows them, beyond the platform's
// IViewport3D: the viewport implements it. A terrain placed directly in the viewport asks
// for a new render list after rebuilding its geometry; a character moves its scene inside
// the viewport's update bracket and asks for a frame only when something moved.
#pragma once

namespace vantrel {

class IVantrelSceneViewport {
 public:
  virtual ~IVantrelSceneViewport() = default;
  // The list of controls the viewport draws is made again before the next frame.
  virtual void RebuildRenderingList() = 0;
  // The update bracket: changes inside it ask for no frame.
  virtual void BeginUpdate() = 0;
  // Ends the bracket; the viewport's camera updates when it must and the viewport repaints.
  virtual void EndUpdate() = 0;
  // Ends the bracket without a repaint.
  virtual void EndUpdateWithoutInvalidate() = 0;
};

}  // namespace vantrel
