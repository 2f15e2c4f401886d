// The layered material: draws one mesh once more per layer, each time with the layer's
// material source, blended over what the layers before it drew. The material itself only
// draws a neutral base pass (depth and position, no colour); applying it tells the engine
// context that a layered draw is under way, and the context's batch draw repeats the draw
// for every layer. Made in code (AddLayer) or by the material factory, not by forms.
#pragma once

#include <string>

#include "lib/context/layered_material.h"
#include "lib/materials/default.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/material.h"

namespace vantrel {

class TVantrelLayeredMaterialItem : public TCollectionItem, public ILayeredMaterialItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  // Not owned; null once the source was freed.
  TMaterialSource* Material() const override { return FMaterial; }
  void SetMaterial(TMaterialSource* AValue) { FMaterial = AValue; }
  // The name and the material reference of another layer item.
  void Assign(TPersistent* ASource) override;
  // Forgets the material when it is the removed component.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);

 private:
  std::string FName;
  TMaterialSource* FMaterial = nullptr;
};

class TVantrelLayeredMaterialCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelLayeredMaterialItem* Items(int AIndex) const {
    return static_cast<TVantrelLayeredMaterialItem*>(TCollection::Items(AIndex));
  }
  // Passed to every item in order.
  void Notification(TComponent* AComponent, TOperation AOperation);
};

class TVantrelLayeredMaterialSource;

class TVantrelLayeredMaterial : public TCustomMaterial, public ILayeredMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  virtual void Construct(TVantrelLayeredMaterialSource* ASource);
  TVantrelLayeredMaterialSource* Source() const { return FSource; }
  int GetMaterialsCount() const override;
  // Null outside 0 .. count - 1.
  ILayeredMaterialItem* GetMaterialItem(TVantrelContext* AContext, int AIndex) override;
  TVantrelLayeredMaterialItem* GetMaterialItem(int AIndex) const;

 protected:
  // Registers the base pass's two shaders ("Layered-<address>.fvs" and ".fps").
  void DoInitialize() override;
  // Binds the base pass and makes this the context's layered material; EInvalidCast on a
  // context that is not the engine's.
  void DoApply(TContext3D* AContext) override;
  // Forgets the source (and with it the layers), which went while a draw held the material.
  void DoOrphan() override { FSource = nullptr; }

 private:
  TVantrelLayeredMaterialSource* FSource = nullptr;
};

class TVantrelLayeredMaterialSource : public TMaterialSource, public IVantrelMaterialDefinitionHolder {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  ~TVantrelLayeredMaterialSource() override;

  TVantrelLayeredMaterialCollection* Materials() const { return FMaterials; }
  // Copies the items of AValue.
  void SetMaterials(TVantrelLayeredMaterialCollection* AValue);
  // A new last layer.
  TVantrelLayeredMaterialItem* AddLayer(const std::string& AName, TMaterialSource* AMaterial);

 protected:
  TMaterial* CreateMaterial() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TVantrelLayeredMaterialCollection* FMaterials = nullptr;
};

}  // namespace vantrel
