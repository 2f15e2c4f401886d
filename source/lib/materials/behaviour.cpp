#include "lib/materials/behaviour.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "lib/context/shader.h"
#include "lib/defs/def_types.h"
#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

// The holders of every shared uniform block, not locked: blocks are handed, taken and let
// go on the drawing thread (see DoOnRegisterUniformBuffer). Never destroyed: items and behaviours may still let blocks go while the program ends.
std::unordered_map<void*, int>& BlockHolders() {
  static auto* LHolders = new std::unordered_map<void*, int>();
  return *LHolders;
}

void HoldBlock(void* ABlock, int32_t ASize) {
  if (ABlock && ASize > 0) ++BlockHolders()[ABlock];
}

void LetBlockGo(void* ABlock, int32_t ASize) {
  if (!ABlock || ASize <= 0) return;
  auto It = BlockHolders().find(ABlock);
  if (It == BlockHolders().end() || --It->second > 0) return;
  BlockHolders().erase(It);
  std::free(ABlock);
}

// Holds ANew of ANewSize in place of AHeld of AHeldSize. The same block handed again stays
// held once (a size of 0 then keeps the size it was held with).
void ExchangeBlock(void*& AHeld, int32_t& AHeldSize, void* ANew, int32_t ANewSize) {
  if (ANew && ANew == AHeld) {
    if (AHeldSize <= 0) {
      HoldBlock(ANew, ANewSize);
      AHeldSize = ANewSize;
    } else if (ANewSize > 0) {
      AHeldSize = ANewSize;
    }
    return;
  }
  HoldBlock(ANew, ANewSize);
  LetBlockGo(AHeld, AHeldSize);
  AHeld = ANew;
  AHeldSize = ANew ? ANewSize : 0;
}

// An item calling a handler of its behaviour, which may free the item or the behaviour:
// their going marks every call of them running on the same thread (calls may nest).
class TItemCall {
 public:
  explicit TItemCall(const TVantrelMaterialBehaviourItem* AItem)
      : FItem(AItem), FBehaviour(AItem->Behaviour()), FOuter(GInnermost) {
    GInnermost = this;
  }
  ~TItemCall() { GInnermost = FOuter; }
  TItemCall(const TItemCall&) = delete;
  TItemCall& operator=(const TItemCall&) = delete;
  // Whether the handler left nothing more to do: it freed the item, the item's behaviour
  // (the item then forgot it) or AMaterial's source (orphaning AMaterial).
  bool Ended(const TMaterial* AMaterial) const {
    return FGone || !FItem->Behaviour() || (AMaterial && AMaterial->Orphaned());
  }
  // The behaviour called, null when it went during the call.
  TVantrelMaterialBehaviour* Behaviour() const { return FBehaviour; }
  static void ItemGoes(const TVantrelMaterialBehaviourItem* AItem) {
    for (TItemCall* C = GInnermost; C; C = C->FOuter)
      if (C->FItem == AItem) C->FGone = true;
  }
  static void BehaviourGoes(const TVantrelMaterialBehaviour* ABehaviour) {
    for (TItemCall* C = GInnermost; C; C = C->FOuter)
      if (C->FBehaviour == ABehaviour) C->FBehaviour = nullptr;
  }

 private:
  static inline thread_local TItemCall* GInnermost = nullptr;
  const TVantrelMaterialBehaviourItem* FItem;
  TVantrelMaterialBehaviour* FBehaviour;
  TItemCall* FOuter;
  bool FGone = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// TVantrelMaterialBehaviour

TClass TVantrelMaterialBehaviour::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelMaterialBehaviour>("TVantrelMaterialBehaviour", "Vantrel.Material.Behaviour",
                                               TFmxObject::ClassInfo())
          .Event("OnAttached", &TVantrelMaterialBehaviour::OnAttached)
          .Event("OnDetached", &TVantrelMaterialBehaviour::OnDetached)
          .Build();
  return LInfo;
}

void TVantrelMaterialBehaviour::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  FDef = nullptr;
  FUniqueID = TGUID::NewGuid().ToString();
}

TVantrelMaterialBehaviour::~TVantrelMaterialBehaviour() {
  TItemCall::BehaviourGoes(this);
  FDef = nullptr;
  HandedUBO(nullptr, 0);
}

void TVantrelMaterialBehaviour::HandedUBO(void* AUBO, int32_t AUBOSize) {
  ExchangeBlock(FHandedUBO, FHandedUBOSize, AUBO, AUBOSize);
}

void TVantrelMaterialBehaviour::DoOnInitializeUniformBuffer(TMaterial* AMaterial, bool& AInitialized) {
  (void)AMaterial;
  AInitialized = true;
}

void TVantrelMaterialBehaviour::LoadFromDefinition(TCustomDef* ADef) {
  if (auto* LDef = dynamic_cast<TMaterialBehaviourDef*>(ADef)) FUniqueID = LDef->Id();
}

void TVantrelMaterialBehaviour::StoreToDefinition(TCustomDef* ADef) {
  if (ADef) ADef->SetId(FUniqueID);
}

// ---------------------------------------------------------------------------------------
// TVantrelMaterialBehaviourItem

TClass TVantrelMaterialBehaviourItem::ClassInfo() {
  using I = TVantrelMaterialBehaviourItem;
  static const TClass LInfo =
      TClassBuilder<I>("TVantrelMaterialBehaviourItem", "Vantrel.Material.Behaviour", TCollectionItem::ClassInfo())
          .Property("DisplayName", &I::DisplayName, &I::SetDisplayName)
          .Property("Behaviour", &I::Behaviour, &I::SetBehaviour)
          .Build();
  return LInfo;
}

void TVantrelMaterialBehaviourItem::BeforeDestruction() {
  TItemCall::ItemGoes(this);
  SetUBO(nullptr, 0);
  TCollectionItem::BeforeDestruction();
}

void TVantrelMaterialBehaviourItem::SetBehaviour(TVantrelMaterialBehaviour* AValue) {
  auto* LCollection = dynamic_cast<TVantrelMaterialBehaviourCollection*>(Collection());
  if (!LCollection || !LCollection->Material()) return;
  auto* LMaterial = dynamic_cast<TVantrelDefaultMaterial*>(LCollection->Material());
  if (!LMaterial) RaiseInvalidCast();
  // The same behaviour again would add its nodes a second time.
  if (AValue == FBehaviour) return;
  if (FBehaviour) {
    FBehaviour->DoOnRemoveShader(LMaterial->VertexShaderNode(), TContextShaderKind::VertexShader);
    FBehaviour->DoOnRemoveShader(LMaterial->FragmentShaderNode(), TContextShaderKind::PixelShader);
    if (FBehaviour->OnDetached) FBehaviour->OnDetached(LMaterial);
  }
  FBehaviour = AValue;
  if (AValue) {
    AValue->DoOnCreateShader(LMaterial->VertexShaderNode(), TContextShaderKind::VertexShader);
    AValue->DoOnCreateShader(LMaterial->FragmentShaderNode(), TContextShaderKind::PixelShader);
    if (AValue->OnAttached) AValue->OnAttached(LMaterial);
  }
  LMaterial->UpdateShaderProgram();
}

void TVantrelMaterialBehaviourItem::SetUBO(void* AUBO, int32_t AUBOSize) {
  // Without a size the block is not taken: an item never points at a block it does not hold.
  if (AUBOSize <= 0) AUBO = nullptr;
  ExchangeBlock(FUBO, FUBOSize, AUBO, AUBOSize);
}

void TVantrelMaterialBehaviourItem::OnRegisterUniformBuffer(TMaterial* AMaterial, TContext3D* AContext,
                                                             TShaderProgram* AProgram) {
  (void)AMaterial;
  (void)AContext;
  if (!FBehaviour) return;
  std::string LName;
  void* LUBO = nullptr;
  int32_t LSize = 0;
  const TItemCall LCall(this);
  if (!FBehaviour->DoOnRegisterUniformBuffer(LName, LUBO, LSize)) return;
  // The behaviour holds what it handed, also when its handler left the item nothing to do.
  if (TVantrelMaterialBehaviour* LBehaviour = LCall.Behaviour()) LBehaviour->HandedUBO(LUBO, LSize);
  if (LCall.Ended(AMaterial)) return;
  SetUBO(LUBO, LSize);
  if (AProgram && FUBO) AProgram->RegisterUniformBuffer(LName, FUBO, FUBOSize);
}

void TVantrelMaterialBehaviourItem::OnUpdateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) {
  if (FBehaviour) FBehaviour->DoOnUpdateShader(ABuilder, AKind);
}

void TVantrelMaterialBehaviourItem::Apply(TMaterial* AMaterial, TContext3D* AContext) {
  if (!FBehaviour) return;
  if (!FBehaviour->FInitialized) {
    const TItemCall LCall(this);
    FBehaviour->DoOnInitializeUniformBuffer(AMaterial, FBehaviour->FInitialized);
    if (LCall.Ended(AMaterial)) return;
  }
  FBehaviour->Apply(AMaterial, AContext, this);
}

void TVantrelMaterialBehaviourItem::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation == opRemove && AComponent && AComponent == FBehaviour) FBehaviour = nullptr;
}

void TVantrelMaterialBehaviourItem::AssignTo(TPersistent* ADest) {
  if (auto* LDest = dynamic_cast<TVantrelMaterialBehaviourItem*>(ADest)) {
    LDest->FName = FName;
    LDest->FBehaviour = FBehaviour;
    return;
  }
  TCollectionItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------
// TVantrelMaterialBehaviourCollection

TClass TVantrelMaterialBehaviourCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelMaterialBehaviourCollection>("TVantrelMaterialBehaviourCollection",
                                                         "Vantrel.Material.Behaviour", TCollection::ClassInfo())
          .Build();
  return LInfo;
}

void TVantrelMaterialBehaviourCollection::Notification(TComponent* AComponent, TOperation AOperation) {
  for (int I = 0; I < Count(); ++I) Items(I)->Notification(AComponent, AOperation);
}

void TVantrelMaterialBehaviourCollection::ForEachItem(
    const std::function<bool(TVantrelMaterialBehaviourItem*)>& AProc) {
  std::vector<int> LIds(static_cast<size_t>(Count()));
  for (int I = 0; I < Count(); ++I) LIds[size_t(I)] = Items(I)->ID();
  for (const int LId : LIds)
    if (auto* LItem = static_cast<TVantrelMaterialBehaviourItem*>(FindItemID(LId)); LItem && !AProc(LItem)) return;
}

void TVantrelMaterialBehaviourCollection::ForgetBehaviours() {
  for (int I = 0; I < Count(); ++I)
    if (TVantrelMaterialBehaviourItem* LItem = Items(I); LItem->Behaviour())
      LItem->Notification(LItem->Behaviour(), opRemove);
}

// ---------------------------------------------------------------------------------------

void InitializeMaterialBehaviour() { RegisterClass(TVantrelMaterialBehaviour::ClassInfo()); }

void FinalizeMaterialBehaviour() { UnRegisterClass(TVantrelMaterialBehaviour::ClassInfo()); }

}  // namespace vantrel
