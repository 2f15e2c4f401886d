// Material behaviours: form components that extend every default material they are
// attached to. A behaviour may put nodes and defines into both shader builders, bring a
// uniform block of its own and refresh it at every apply. Each default material owns a
// collection of items, one per attached behaviour; applications derive their behaviours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/fmx/classes.h"
#include "platform/fmx/fmx_object.h"
#include "platform/fmx/shader.h"

namespace vantrel {

class TContext3D;
class TCustomDef;
class TMaterial;
class TMaterialBehaviourDef;
class TShaderProgram;
class TVantrelNodeBuilder;
class TVantrelMaterialBehaviourItem;

class TVantrelMaterialBehaviour : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A new unique id.
  void Construct(TComponent* AOwner) override;
  ~TVantrelMaterialBehaviour() override;

  const std::string& UniqueID() const { return FUniqueID; }
  TMaterialBehaviourDef* Def() const { return FDef; }
  void SetDef(TMaterialBehaviourDef* AValue) { FDef = AValue; }
  bool Initialized() const { return FInitialized; }
  // The sender is the material the behaviour was attached to or detached from.
  TNotifyEvent OnAttached;
  TNotifyEvent OnDetached;

  // The behaviour's own address as a number.
  virtual uintptr_t GetReferenceID() const { return reinterpret_cast<uintptr_t>(this); }
  // True when the behaviour has a uniform block: its name, its memory and its size in
  // bytes. The memory is allocated with std::malloc. A block of a size above 0 is shared
  // once handed over: the behaviour (for the block it handed last) and every item that
  // took it hold it, one behaviour attached to several materials hands the same block to
  // each of their items, and the block is freed once, when the last of its holders lets
  // it go: an item when it takes another block or is freed, the behaviour when it hands
  // another block or is freed. So a behaviour may hand the same block again at every
  // registration, to any number of materials, and keep writing it while it is attached.
  // A block handed with a size of 0 or less is taken by no item (see SetUBO). Blocks are
  // registered, taken and let go on the drawing thread, which draws and frees the materials
  // and their behaviours: the count of a block's holders is not locked.
  virtual bool DoOnRegisterUniformBuffer(std::string& AName, void*& AUBO, int32_t& AUBOSize) = 0;
  // Once before the first apply; sets AInitialized.
  virtual void DoOnInitializeUniformBuffer(TMaterial* AMaterial, bool& AInitialized);
  virtual void DoOnCreateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) = 0;
  virtual void DoOnUpdateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) = 0;
  virtual void DoOnRemoveShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) = 0;
  // Per apply, for example writing the block behind the item's UBO.
  virtual void Apply(TMaterial* AMaterial, TContext3D* AContext, TVantrelMaterialBehaviourItem* AItem) = 0;
  // The unique id from the definition's Id, and back.
  virtual void LoadFromDefinition(TCustomDef* ADef);
  virtual void StoreToDefinition(TCustomDef* ADef);

 private:
  friend class TVantrelMaterialBehaviourItem;
  // Holds the block it handed last (see DoOnRegisterUniformBuffer).
  void HandedUBO(void* AUBO, int32_t AUBOSize);
  TMaterialBehaviourDef* FDef = nullptr;
  void* FHandedUBO = nullptr;
  int32_t FHandedUBOSize = 0;
  std::string FUniqueID;
  bool FInitialized = false;
};

// One behaviour attached to one material.
class TVantrelMaterialBehaviourItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  TVantrelMaterialBehaviour* Behaviour() const { return FBehaviour; }
  // The old behaviour's remove hooks and OnDetached, the new one's create hooks and
  // OnAttached, then the material is rebuilt. Nothing without a collection or a material,
  // or when AValue is the current behaviour; EInvalidCast for a material that is not a
  // default material.
  void SetBehaviour(TVantrelMaterialBehaviour* AValue);
  void* UBO() const { return FUBO; }
  int32_t UBOSize() const { return FUBOSize; }
  // Holds the block (a block of a size above 0 is shared by all who took it, see
  // TVantrelMaterialBehaviour::DoOnRegisterUniformBuffer) and lets the one held before go.
  // A size of 0 or less takes no block: the item then holds none (UBO null, size 0).
  void SetUBO(void* AUBO, int32_t AUBOSize);

  // The behaviour's block, when it has one of a size above 0, taken and registered with AProgram (nothing
  // more when the handler freed the item, the behaviour or the material's source).
  void OnRegisterUniformBuffer(TMaterial* AMaterial, TContext3D* AContext, TShaderProgram* AProgram);
  void OnUpdateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind);
  // Initialises the behaviour once, then its Apply; not that when the initialisation freed
  // the item, the behaviour or the material's source (orphaning AMaterial).
  void Apply(TMaterial* AMaterial, TContext3D* AContext);
  // Forgets the behaviour when it is the removed component (no hooks run).
  virtual void Notification(TComponent* AComponent, TOperation AOperation);

 protected:
  // To another item: the name and the behaviour reference, without hooks.
  void AssignTo(TPersistent* ADest) override;

 private:
  std::string FName;
  TVantrelMaterialBehaviour* FBehaviour = nullptr;
  void* FUBO = nullptr;
  int32_t FUBOSize = 0;
};

class TVantrelMaterialBehaviourCollection : public TCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelMaterialBehaviourItem* Items(int AIndex) const {
    return static_cast<TVantrelMaterialBehaviourItem*>(TCollection::Items(AIndex));
  }
  TVantrelMaterialBehaviourItem* Add() { return static_cast<TVantrelMaterialBehaviourItem*>(TCollection::Add()); }
  TMaterial* Material() const { return FMaterial; }
  void SetMaterial(TMaterial* AValue) { FMaterial = AValue; }
  // Passed to every item in order.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  // AProc with each item there now, in order, when it is still there at its turn (AProc
  // may remove and add items, or clear the collection); stops when AProc answers false.
  void ForEachItem(const std::function<bool(TVantrelMaterialBehaviourItem*)>& AProc);
  // Every item forgets its behaviour (no hooks run): for a material whose source, which
  // hears of the behaviours' going, went first.
  void ForgetBehaviours();

 private:
  TMaterial* FMaterial = nullptr;
};

void InitializeMaterialBehaviour();
void FinalizeMaterialBehaviour();

}  // namespace vantrel
