/*
 * Implements the layered kind. A source owns a collection of items, each naming a layer and
 * pointing at another material source, and it makes layered materials that read the layers back
 * through that source. Each material registers its own shader pair when it initializes; applying
 * it binds them and hands the material to the engine context. Free notifications pass from the
 * source through the collection to each item, so a layer whose source is freed drops its pointer
 * instead of keeping a dangling one.
 */
#include "lib/materials/layered.h"

#include <cstdint>

#include "lib/context/context.h"
#include "platform/fmx/shader.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// RegisterStage puts this in front of both stage texts, so each stage starts with the version
// line.
constexpr char SPrefix[] = "#version 430\r\n\r\n\r\n";

// The clip position is built by dotting each of the four matrix rows with the homogeneous vertex,
// and it is also passed on to the fragment stage.
constexpr char SVertexText[] =
    "uniform vec4 _MVPMatrix[4];\r\n"
    "in vec3 a_Position;\r\n"
    "out vec4 v_WorldProjViewVertPos;\r\n"
    "void main(){\r\n"
    "  vec4 p = vec4(a_Position, 1.0);\r\n"
    "  vec4 l_Position = vec4(dot(_MVPMatrix[0], p), dot(_MVPMatrix[1], p), dot(_MVPMatrix[2], p), "
    "dot(_MVPMatrix[3], p));\r\n"
    "  gl_Position = l_Position;\r\n"
    "  v_WorldProjViewVertPos = l_Position;\r\n"
    "}\r\n";

// Writes zero to the colour, alpha, normal and emissive targets. The position target gets the
// interpolated clip xyz, with the fragment's depth in w.
constexpr char SFragmentText[] =
    "in vec4 v_WorldProjViewVertPos;\r\n"
    "layout(location = 0) out vec4 o_Albedo;\r\n"
    "layout(location = 1) out float o_Alpha;\r\n"
    "layout(location = 2) out vec4 o_Position;\r\n"
    "layout(location = 3) out vec3 o_Normals;\r\n"
    "layout(location = 4) out vec3 o_Emissive;\r\n"
    "void main(){\r\n"
    "  o_Albedo = vec4(0.0, 0.0, 0.0, 0.0);\r\n"
    "  o_Alpha = 0.0;\r\n"
    "  o_Position = vec4(v_WorldProjViewVertPos.xyz, gl_FragCoord.z);\r\n"
    "  o_Normals = vec3(0.0);\r\n"
    "  o_Emissive = vec3(0.0);\r\n"
    "}\r\n";

// Registers one GLSL stage under AName with the shader manager and returns what the manager gives
// back.
TContextShader* RegisterStage(const std::string& AName, TContextShaderKind AKind, const char* AText,
                              std::vector<TContextShaderVariable> AVariables) {
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(std::string(SPrefix) + AText),
                            std::move(AVariables))});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Items

TClass TVantrelLayeredMaterialItem::ClassInfo() {
  using I = TVantrelLayeredMaterialItem;
  static const TClass LInfo =
      TClassBuilder<I>("TVantrelLayeredMaterialItem", "Vantrel.Material.Layered", TCollectionItem::ClassInfo())
          .Property("DisplayName", &I::DisplayName, &I::SetDisplayName)
          .Property("Material", &I::Material, &I::SetMaterial)
          .Build();
  return LInfo;
}

void TVantrelLayeredMaterialItem::Assign(TPersistent* ASource) {
  // Copies the pointer only, because the item never owns the material; any other kind of source is
  // left to the base Assign.
  if (auto* LSource = dynamic_cast<TVantrelLayeredMaterialItem*>(ASource)) {
    FName = LSource->FName;
    FMaterial = LSource->FMaterial;
    return;
  }
  TCollectionItem::Assign(ASource);
}

void TVantrelLayeredMaterialItem::Notification(TComponent* AComponent, TOperation AOperation) {
  // Only the removal of this exact component clears the pointer; other notifications are ignored.
  if (AOperation == opRemove && AComponent && AComponent == FMaterial) FMaterial = nullptr;
}

TClass TVantrelLayeredMaterialCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelLayeredMaterialCollection>("TVantrelLayeredMaterialCollection",
                                                                               "Vantrel.Material.Layered",
                                                                               TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelLayeredMaterialCollection::Notification(TComponent* AComponent, TOperation AOperation) {
  for (int I = 0; I < Count(); ++I) Items(I)->Notification(AComponent, AOperation);
}

// ---------------------------------------------------------------------------------------
// Material

TClass TVantrelLayeredMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelLayeredMaterial>("TVantrelLayeredMaterial",
                                                                     "Vantrel.Material.Layered",
                                                                     TCustomMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelLayeredMaterial::Construct(TVantrelLayeredMaterialSource* ASource) {
  TCustomMaterial::Construct();
  FSource = ASource;
}

void TVantrelLayeredMaterial::DoInitialize() {
  // The instance address, written as a decimal string, keeps the shader names of each live
  // material apart.
  const std::string LKey = std::to_string(static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
  FVertexShader = RegisterStage("Layered-" + LKey + ".fvs", TContextShaderKind::VertexShader, SVertexText,
                                {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  FPixelShader = RegisterStage("Layered-" + LKey + ".fps", TContextShaderKind::PixelShader, SFragmentText, {});
}

void TVantrelLayeredMaterial::DoApply(TContext3D* AContext) {
  // The base apply runs first, and only then is the context told that a layered draw is under way.
  TCustomMaterial::DoApply(AContext);
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) RaiseInvalidCast();
  LContext->SetCurrentLayeredMaterial(this);
}

int TVantrelLayeredMaterial::GetMaterialsCount() const {
  // Gives zero while orphaned or before a collection exists, which also makes every index fail the
  // range check below.
  return FSource && FSource->Materials() ? FSource->Materials()->Count() : 0;
}

TVantrelLayeredMaterialItem* TVantrelLayeredMaterial::GetMaterialItem(int AIndex) const {
  if (AIndex < 0 || AIndex >= GetMaterialsCount()) return nullptr;
  return FSource->Materials()->Items(AIndex);
}

ILayeredMaterialItem* TVantrelLayeredMaterial::GetMaterialItem(TVantrelContext* AContext, int AIndex) {
  (void)AContext;
  return GetMaterialItem(AIndex);
}

// ---------------------------------------------------------------------------------------
// Source

TClass TVantrelLayeredMaterialSource::ClassInfo() {
  using S = TVantrelLayeredMaterialSource;
  static const TClass LInfo =
      TClassBuilder<S>("TVantrelLayeredMaterialSource", "Vantrel.Material.Layered", TMaterialSource::ClassInfo())
          .Property("Materials", &S::Materials, &S::SetMaterials)
          .Build();
  return LInfo;
}

void TVantrelLayeredMaterialSource::Construct(TComponent* AOwner) {
  TMaterialSource::Construct(AOwner);
  // The collection is owned by this source and freed in the destructor. Its items are created as
  // TVantrelLayeredMaterialItem, which the casts in Items and AddLayer rely on.
  FMaterials = New<TVantrelLayeredMaterialCollection>(static_cast<TPersistent*>(this),
                                                      TVantrelLayeredMaterialItem::ClassInfo());
}

TVantrelLayeredMaterialSource::~TVantrelLayeredMaterialSource() { FreeAndNil(FMaterials); }

TMaterial* TVantrelLayeredMaterialSource::CreateMaterial() { return New<TVantrelLayeredMaterial>(this); }

void TVantrelLayeredMaterialSource::SetMaterials(TVantrelLayeredMaterialCollection* AValue) {
  // A null value, or the current collection, skips the copy. The loop still subscribes to every
  // layer's source, so copied items are cleared when their source goes.
  if (AValue && AValue != FMaterials) FMaterials->Assign(AValue);
  for (int I = 0; I < FMaterials->Count(); ++I)
    if (TMaterialSource* LMaterial = FMaterials->Items(I)->Material()) FreeNotification(LMaterial);
}

TVantrelLayeredMaterialItem* TVantrelLayeredMaterialSource::AddLayer(const std::string& AName,
                                                                     TMaterialSource* AMaterial) {
  // Add appends, so the new item becomes the last layer.
  auto* LItem = static_cast<TVantrelLayeredMaterialItem*>(FMaterials->Add());
  LItem->SetDisplayName(AName);
  LItem->SetMaterial(AMaterial);
  // A layer's source may go before the layered one: the layer then lets go of it.
  if (AMaterial) FreeNotification(AMaterial);
  return LItem;
}

void TVantrelLayeredMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  TMaterialSource::Notification(AComponent, AOperation);
  // The null check covers a notification that arrives when no collection exists, for example after
  // the destructor's FreeAndNil.
  if (FMaterials) FMaterials->Notification(AComponent, AOperation);
}

}  // namespace vantrel
