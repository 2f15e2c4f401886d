// The material factory: turns a mesh definition's material reference into a material
// source component, reusing the source already made for the same material definition, and
// a material definition into a new source of the kind the definition names, with the
// definition's colours, switches and pictures.
#pragma once

namespace vantrel {

class TComponent;
class TMaterialDef;
class TMaterialRefDef;
class TMaterialSource;
class TModelDef;

class TVantrelMaterial {
 public:
  TVantrelMaterial() = delete;

  // The source for a mesh definition's material reference: one made earlier for the same
  // definition among the components below AOwner's model (or AOwner), else a new one owned
  // by AOwner. Null without model or reference, or for an id the model does not know.
  static TMaterialSource* CreateMaterial(TComponent* AOwner, TModelDef* AModel, TMaterialRefDef* ADef);
  // A new source for ADef, owned and parented by AOwner and not stored with forms; null
  // for null. A picture whose asset is not loaded raises, leaving the source made so far
  // with its owner.
  static TMaterialSource* CreateMaterial(TComponent* AOwner, TMaterialDef* ADef);
};

// The factory is the meshes' material factory while the unit is started.
void InitializeMaterial();
void FinalizeMaterial();

}  // namespace vantrel
