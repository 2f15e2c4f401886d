// What the batch draw needs of a layered material: a material that draws its primitives
// once as they are and then once more per layer, each layer through its own material,
// blended over the first. The materials library implements these classes; applying such
// a material stores it in the context as its current layered material, and the next draw
// takes it from there and clears it.
#pragma once

namespace vantrel {

class TMaterialSource;
class TVantrelContext;

class ILayeredMaterialItem {
 public:
  virtual ~ILayeredMaterialItem() = default;
  // The layer's material source; may be null (the layer is then skipped).
  virtual TMaterialSource* Material() const = 0;
};

class ILayeredMaterial {
 public:
  virtual ~ILayeredMaterial() = default;
  // The number of layers, 0 when there are none.
  virtual int GetMaterialsCount() const = 0;
  // The layer at AIndex, null outside 0 .. count - 1.
  virtual ILayeredMaterialItem* GetMaterialItem(TVantrelContext* AContext, int AIndex) = 0;
};

}  // namespace vantrel
