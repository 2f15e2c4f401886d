#include "lib/materials/behaviour.h"

#include <cstdlib>

#include "lib/context/shader.h"
#include "lib/defs/def_types.h"
#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/paths.h"

namespace vantrel {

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

TVantrelMaterialBehaviour::~TVantrelMaterialBehaviour() { FDef = nullptr; }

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
  // A behaviour hands the same block again at every registration: only another one
  // releases the held one.
  if (FUBO && FUBO != AUBO && FUBOSize > 0) std::free(FUBO);
  FUBO = AUBO;
  FUBOSize = AUBO ? AUBOSize : 0;
}

void TVantrelMaterialBehaviourItem::OnRegisterUniformBuffer(TMaterial* AMaterial, TContext3D* AContext,
                                                             TShaderProgram* AProgram) {
  (void)AMaterial;
  (void)AContext;
  if (!FBehaviour) return;
  std::string LName;
  void* LUBO = nullptr;
  int32_t LSize = 0;
  if (!FBehaviour->DoOnRegisterUniformBuffer(LName, LUBO, LSize)) return;
  SetUBO(LUBO, LSize);
  if (AProgram) AProgram->RegisterUniformBuffer(LName, FUBO, FUBOSize);
}

void TVantrelMaterialBehaviourItem::OnUpdateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) {
  if (FBehaviour) FBehaviour->DoOnUpdateShader(ABuilder, AKind);
}

void TVantrelMaterialBehaviourItem::Apply(TMaterial* AMaterial, TContext3D* AContext) {
  if (!FBehaviour) return;
  if (!FBehaviour->FInitialized) FBehaviour->DoOnInitializeUniformBuffer(AMaterial, FBehaviour->FInitialized);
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

// ---------------------------------------------------------------------------------------

void InitializeMaterialBehaviour() { RegisterClass(TVantrelMaterialBehaviour::ClassInfo()); }

void FinalizeMaterialBehaviour() { UnRegisterClass(TVantrelMaterialBehaviour::ClassInfo()); }

}  // namespace vantrel
