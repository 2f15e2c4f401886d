// What a default material reads of the render passes that feed its pass textures. The
// render-pass controllers (a layer above the materials) implement it; a material source
// keeps its passes as components and reaches them through this interface, so that the
// materials need none of the passes' code.
#pragma once

#include <cstdint>

#include "platform/fmx/types3d.h"

namespace vantrel {

class TComponent;
class TContext3D;
class TTexture;

// The pass classes whose textures and matrices the apply steps take.
enum class TVantrelMaterialPassKind : uint8_t {
  Other,
  SMStoreDepth,   // shadow map: stored depth
  VSMStoreDepth,  // variance shadow map: stored depth and its square
  VSMBlur,        // variance shadow map: the blurred moments of its input pass
  CustomDepth,    // the depth map
  Reflection,
  Refraction,
  Environment
};

class IVantrelMaterialPass {
 public:
  virtual ~IVantrelMaterialPass() = default;
  virtual TVantrelMaterialPassKind MaterialPassKind() const = 0;
  // The pass runs (the controller's Enabled).
  virtual bool PassEnabled() const = 0;
  // The texture the pass renders into; may be null.
  virtual TTexture* GetOutputTexture() = 0;
  // The matrix that maps a world point into the pass's texture (with the 0..1 bias when
  // AUseBias).
  virtual TMatrix3D GetTextureMatrix(TContext3D* AContext, bool AUseBias) = 0;
  // The pass whose output this one processes; may be null.
  virtual TComponent* GetInputPass() const = 0;
};

}  // namespace vantrel
