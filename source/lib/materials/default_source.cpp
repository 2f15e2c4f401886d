// The default material source: construction, the published settings, the bitmap pool's
// upkeep, the pass inputs and the behaviours.
#include <algorithm>

#include "lib/context/texturing.h"
#include "lib/materials/behaviour.h"
#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/material_pass.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The %d is filled with MaxPoolEntries, both by RefreshTextures before a sync and by
// AddBitmapToPool when a single new entry would not fit.
constexpr char SPoolFull[] = "failed to add bitmap to pool - maximum number of textures in pool reached = %d";
constexpr char SNoEntryName[] = "failed to add bitmap to pool - no entry name supplied!";
constexpr char STexture0NotActivated[] = "Texture0 not activated in material";
constexpr char SNormalMapNotActivated[] = "NormalMapTexture not activated in material";
constexpr char SDisplacementMapNotActivated[] = "DisplacementMapTexture not activated in material";
// Looked up by name at run time in FindModel; when no class is registered under it, FindModel
// finds nothing.
constexpr char SModelClassName[] = "Vantrel.Model.TVantrelModel";

// The first hook function node of ABuilder's functions section.
template <class T>
T* HookNode(TVantrelNodeBuilder* ABuilder) {
  // Any missing link in the builder, globals, functions chain gives null, so the shader accessors
  // can return null instead of failing.
  if (!ABuilder || !ABuilder->Globals() || !ABuilder->Globals()->Functions()) return nullptr;
  return ABuilder->Globals()->Functions()->FindNode<T>();
}

// The hook's default lines, whose text a form need not hold.
bool IsDefaultHook(const TStringList* ALines) {
  // A null list counts as default. Otherwise it is default only with exactly three lines, an empty
  // second line and "}" as the third; the first line is not checked. For example "void Hook() {",
  // "", "}" is default, so the Stored predicates below leave it out of the form.
  return !ALines || (ALines->Count() == 3 && ALines->Strings(1).empty() && ALines->Strings(2) == "}");
}

// A missing hook reads as empty text, so the published getter always has a string to give.
std::string HookText(const TStringList* ALines) { return ALines ? ALines->Text() : std::string(); }

// Turns streamed text back into lines for the hook setters, which take a list.
TStringList LinesOf(const std::string& AText) {
  TStringList L;
  L.SetText(AText);
  return L;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life cycle

TClass TVantrelDefaultMaterialSource::ClassInfo() {
  using S = TVantrelDefaultMaterialSource;
  // Built once on first call as a function-local static, so registering and unregistering the
  // class share the same TClass. The shader hooks are published as text through lambdas, and each
  // is written only when its Stored predicate finds non-default lines. The pass references and the
  // two powers have no Default.
  static const TClass LInfo =
      TClassBuilder<S>("TVantrelDefaultMaterialSource", "Vantrel.Material.Default", TMaterialSource::ClassInfo())
          .Property("ShadingModel", &S::ShadingModel, &S::SetShadingModel)
          .Default(TVantrelShadingModel::smBlinnPhong)
          .Property("ShadingIntensity", &S::ShadingIntensity, &S::SetShadingIntensity)
          .Default(1.0f)
          .Property("Brightness", &S::Brightness, &S::SetBrightness)
          .Default(1.0f)
          .Property("MeasureTime", &S::MeasureTime, &S::SetMeasureTime)
          .Default(false)
          .Property("Color", &TypeInfoAlphaColor, &S::Color, &S::SetColor)
          .Default(TAlphaColor(0xFFFFFFFF))
          .Property("Diffuse", &TypeInfoAlphaColor, &S::Diffuse, &S::SetDiffuse)
          .Default(TAlphaColor(0xFFFFFFFF))
          .Property("Emissive", &TypeInfoAlphaColor, &S::Emissive, &S::SetEmissive)
          .Default(TAlphaColor(0xFF000000))
          .Property("Ambient", &TypeInfoAlphaColor, &S::Ambient, &S::SetAmbient)
          .Default(TAlphaColor(0xFF808080))
          .Property("Specular", &TypeInfoAlphaColor, &S::Specular, &S::SetSpecular)
          .Default(TAlphaColor(0xFFBFBFBF))
          .Property("ClippingColor", &TypeInfoAlphaColor, &S::ClippingColor, &S::SetClippingColor)
          .Default(TAlphaColor(0))
          .Property("Shininess", &S::Shininess, &S::SetShininess)
          .Default(32.0f)
          .Property("NormalIntensity", &S::NormalIntensity, &S::SetNormalIntensity)
          .Default(1.0f)
          .Property("InverseNormalMapping", &S::InverseNormalMapping, &S::SetInverseNormalMapping)
          .Default(false)
          .Property("ParallaxLevels", &S::ParallaxLevels, &S::SetParallaxLevels)
          .Default(int32_t(16))
          .Property("MetallicBias", &S::MetallicBias, &S::SetMetallicBias)
          .Default(0.25f)
          .Property("RoughnessBias", &S::RoughnessBias, &S::SetRoughnessBias)
          .Default(0.75f)
          .Property("AOBias", &S::AOBias, &S::SetAOBias)
          .Default(1.0f)
          .Property("NearLimit", &S::NearLimit, &S::SetNearLimit)
          .Default(1.0f)
          .Property("FarLimit", &S::FarLimit, &S::SetFarLimit)
          .Default(1000.0f)
          .Property("Shadows", &S::Shadows, &S::SetShadows)
          .Default(false)
          .Property("ShadowMethod", &S::ShadowMethod, &S::SetShadowMethod)
          .Default(TVantrelShadowMethod::ShadowMapping)
          .Property("MainShadowMapPass", &S::MainShadowMapPass, &S::SetMainShadowMapPass)
          .Property("DepthPass", &S::DepthPass, &S::SetDepthPass)
          .Property("Reflections", &S::Reflections, &S::SetReflections)
          .Default(false)
          .Property("Refractions", &S::Refractions, &S::SetRefractions)
          .Default(false)
          .Property("Environment", &S::Environment, &S::SetEnvironment)
          .Default(false)
          .Property("ReflectionPass", &S::ReflectionPass, &S::SetReflectionPass)
          .Property("RefractionPass", &S::RefractionPass, &S::SetRefractionPass)
          .Property("EnvironmentPass", &S::EnvironmentPass, &S::SetEnvironmentPass)
          .Property("ReflectionPower", &S::ReflectionPower, &S::SetReflectionPower)
          .Property("RefractionPower", &S::RefractionPower, &S::SetRefractionPower)
          .Property(
              "VertexShader", [](const S& A) { return HookText(A.VertexShader()); },
              [](S& A, const std::string& V) { A.SetVertexShader(LinesOf(V)); })
          .Stored([](const S& A) { return !IsDefaultHook(A.VertexShader()); })
          .Property(
              "SurfaceShader", [](const S& A) { return HookText(A.SurfaceShader()); },
              [](S& A, const std::string& V) { A.SetSurfaceShader(LinesOf(V)); })
          .Stored([](const S& A) { return !IsDefaultHook(A.SurfaceShader()); })
          .Property("Behaviours", &S::Behaviours, &S::SetBehaviours)
          .Property("Bitmaps", &S::Bitmaps, &S::SetBitmaps)
          .Build();
  return LInfo;
}

// Order matters: the base creates the material first, so the pool and texture refresh below
// already have a material to work with.
void TVantrelDefaultMaterialSource::Construct(TComponent* AOwner) {
  // Creates the material (CreateMaterial) and hooks its changes.
  TMaterialSource::Construct(AOwner);
  // The pass inputs start empty; SetInput and Notification fill and clear them later.
  FInputs.Clear();
  CreateBitmapPool();
  // While streaming from a form, Loaded does this refresh after all properties are read, so the
  // pool read from the form is not reshaped before it is complete.
  if (!IsLoading()) RefreshTextures();
  // The handler captures this; the id is kept so the destructor can unsubscribe before the object
  // goes.
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](const TObject*, const TMessageBase&) { DoOnContextReset(); });
}

TVantrelDefaultMaterialSource::~TVantrelDefaultMaterialSource() {
  // Unsubscribing comes first, so a context reset sent during teardown cannot reach
  // DoOnContextReset.
  TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
  if (FBitmaps) {
    // The material stays until the base frees it: its texture entries let go of the
    // pictures' textures as the entries go.
    FBitmaps->OnUpdate = nullptr;
    FreeAndNil(FBitmaps);
  }
  // Each non-null input stops sending free notifications here, so a pass freed later does not call
  // back into this destroyed object.
  for (auto& LPair : FInputs)
    if (LPair.Value) RemoveFreeNotification(LPair.Value);
  FInputs.Clear();
}

void TVantrelDefaultMaterialSource::Loaded() {
  TMaterialSource::Loaded();
  // A form whose switches want more entries than its pool can take still loads: what did
  // not fit is reported by name, and the material then reports what it cannot sample.
  try {
    // RefreshTextures throws when the planned entries do not fit; here the exception is logged
    // instead, and loading goes on.
    RefreshTextures();
  } catch (const Exception& E) {
    // The message is prefixed with the material's SourceTitle when a material exists, and with the
    // component's Name otherwise.
    Log.d("%s - %s", DefaultMaterial() ? DefaultMaterial()->SourceTitle() : Name(), E.Message());
  }
}

// The material factory the base calls; the material is created with this source as its argument.
TMaterial* TVantrelDefaultMaterialSource::CreateMaterial() { return New<TVantrelDefaultMaterial>(this); }

TVantrelDefaultMaterialSource* TVantrelDefaultMaterialSource::CreateFromDefinition(TComponent* AOwner,
                                                                                   TCustomDef* ADef) {
  // Only material definitions are accepted; any other definition returns null before anything is
  // created.
  if (!dynamic_cast<TMaterialDef*>(ADef)) return nullptr;
  auto* LSource = New<TVantrelDefaultMaterialSource>(AOwner);
  LSource->LoadFromDefinition(ADef);
  return LSource;
}

// Walks up the Parent chain to the first object of the model class, or returns null.
TFmxObject* TVantrelDefaultMaterialSource::FindModel() const {
  TClass LModelClass = GetClass(SModelClassName);
  if (!LModelClass) return nullptr;
  TFmxObject* LObject = Parent();
  // An unparented source starts from its Owner instead, when the owner is an FMX object.
  if (!LObject) LObject = dynamic_cast<TFmxObject*>(Owner());
  for (; LObject; LObject = LObject->Parent())
    if (LObject->InheritsFrom(LModelClass)) return LObject;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Forwarded settings

#define VANTREL_FORWARD(AType, AProperty, ADefault)                                              \
  AType TVantrelDefaultMaterialSource::AProperty() const {                                      \
    return DefaultMaterial() ? DefaultMaterial()->AProperty() : ADefault;                       \
  }                                                                                             \
  void TVantrelDefaultMaterialSource::Set##AProperty(AType AValue) {                            \
    if (DefaultMaterial()) DefaultMaterial()->Set##AProperty(AValue);                           \
  }

// Each expansion forwards to the material. Without a material, the getter returns the third
// argument and the setter does nothing, so a value set then is not kept. These fallbacks are not
// the published defaults: Shininess reads 0 here, but its default is 32.
VANTREL_FORWARD(bool, MeasureTime, false)
VANTREL_FORWARD(float, Shininess, 0.0f)
VANTREL_FORWARD(float, NormalIntensity, 0.0f)
VANTREL_FORWARD(bool, InverseNormalMapping, false)
VANTREL_FORWARD(int32_t, ParallaxLevels, 0)
VANTREL_FORWARD(float, MetallicBias, 0.0f)
VANTREL_FORWARD(float, RoughnessBias, 0.0f)
VANTREL_FORWARD(float, AOBias, 0.0f)
VANTREL_FORWARD(bool, UseLighting, false)
VANTREL_FORWARD(bool, UseSpecular, false)
VANTREL_FORWARD(bool, UseTexturing, false)
VANTREL_FORWARD(bool, UseDisplacementMapping, false)
VANTREL_FORWARD(bool, UseNormalMapping, false)
VANTREL_FORWARD(bool, UseSpecularMapping, false)
VANTREL_FORWARD(bool, UseEmissiveTexture, false)
VANTREL_FORWARD(bool, UseDepthMap, false)
VANTREL_FORWARD(bool, UseParallaxOcclusion, false)
VANTREL_FORWARD(bool, UsePBRAlbedoTexture, false)
VANTREL_FORWARD(bool, UsePBRMetallicTexture, false)
VANTREL_FORWARD(bool, UsePBRRoughnessTexture, false)
VANTREL_FORWARD(bool, UsePBRAOTexture, false)
VANTREL_FORWARD(bool, UsePBREmissiveTexture, false)
VANTREL_FORWARD(bool, UsePBRSpecularTexture, false)
VANTREL_FORWARD(bool, UseVertexColor, false)
VANTREL_FORWARD(bool, UseColorClipping, false)
VANTREL_FORWARD(float, AlphaCutoff, 0.0f)
VANTREL_FORWARD(bool, UseAlphaCutoff, false)
VANTREL_FORWARD(TVantrelTonemapping, Tonemapping, TVantrelTonemapping::tmNone)
VANTREL_FORWARD(float, TonemappingExposure, 0.0f)
VANTREL_FORWARD(float, NearLimit, 0.0f)
VANTREL_FORWARD(float, FarLimit, 0.0f)
VANTREL_FORWARD(TVantrelShadingModel, ShadingModel, TVantrelShadingModel::smBlinnPhong)
VANTREL_FORWARD(float, ShadingIntensity, 0.0f)
VANTREL_FORWARD(float, Brightness, 0.0f)
VANTREL_FORWARD(float, ReflectionPower, 0.0f)
VANTREL_FORWARD(float, RefractionPower, 0.0f)
VANTREL_FORWARD(bool, Reflections, false)
VANTREL_FORWARD(bool, Refractions, false)
VANTREL_FORWARD(bool, Environment, false)

#undef VANTREL_FORWARD

#define VANTREL_FORWARD_COLOR(AProperty, AMaterialProperty)                                           \
  TAlphaColorF TVantrelDefaultMaterialSource::AProperty() const {                                    \
    return DefaultMaterial() ? DefaultMaterial()->AMaterialProperty() : TAlphaColorF();              \
  }                                                                                                   \
  void TVantrelDefaultMaterialSource::Set##AProperty(const TAlphaColorF& AValue) {                  \
    if (DefaultMaterial()) DefaultMaterial()->Set##AMaterialProperty(AValue);                        \
  }

VANTREL_FORWARD_COLOR(EmissiveF, Emissive)
VANTREL_FORWARD_COLOR(AmbientF, Ambient)
VANTREL_FORWARD_COLOR(DiffuseF, Diffuse)
VANTREL_FORWARD_COLOR(SpecularF, Specular)
VANTREL_FORWARD_COLOR(ClippingColorF, ClippingColor)

#undef VANTREL_FORWARD_COLOR

bool TVantrelDefaultMaterialSource::UseTexture0() const {
  // False while there is no material.
  return DefaultMaterial() && DefaultMaterial()->UseTexture0();
}

void TVantrelDefaultMaterialSource::SetUseTexture0(bool AValue) {
  // The material's switch brings the pool in step.
  if (DefaultMaterial()) DefaultMaterial()->SetUseTexture0(AValue);
}

bool TVantrelDefaultMaterialSource::Shadows() const { return DefaultMaterial() && DefaultMaterial()->Shadows(); }

void TVantrelDefaultMaterialSource::SetShadows(bool AValue) {
  if (DefaultMaterial()) DefaultMaterial()->SetShadows(AValue);
}

TVantrelShadowMethod TVantrelDefaultMaterialSource::ShadowMethod() const {
  // With no material this reads ShadowMapping, the published default.
  return DefaultMaterial() ? DefaultMaterial()->ShadowMethod() : TVantrelShadowMethod::ShadowMapping;
}

void TVantrelDefaultMaterialSource::SetShadowMethod(TVantrelShadowMethod AValue) {
  if (DefaultMaterial()) DefaultMaterial()->SetShadowMethod(AValue);
}

TVector3D TVantrelDefaultMaterialSource::Displacement() const {
  // Reads the material's shader data field directly; the setter below writes that field directly
  // as well, with no DoChange call in this code.
  return DefaultMaterial() ? DefaultMaterial()->ShaderData().Material._Displacement : TVector3D();
}

void TVantrelDefaultMaterialSource::SetDisplacement(const TVector3D& AValue) {
  if (DefaultMaterial()) DefaultMaterial()->ShaderData().Material._Displacement = AValue;
}

// Index 0, 1 and 2 pick X, Y and Z; any other index, 3 or -1 or 7 alike, picks W.
float TVantrelDefaultMaterialSource::DisplacementComponent(int AIndex) const {
  const TVector3D D = Displacement();
  return AIndex == 0 ? D.X : AIndex == 1 ? D.Y : AIndex == 2 ? D.Z : D.W;
}

// Read, modify, write: the whole vector is copied, one component is changed through the same index
// mapping, and the vector is stored back.
void TVantrelDefaultMaterialSource::SetDisplacementComponent(int AIndex, float AValue) {
  TVector3D D = Displacement();
  (AIndex == 0 ? D.X : AIndex == 1 ? D.Y : AIndex == 2 ? D.Z : D.W) = AValue;
  SetDisplacement(D);
}

// Returns the hook node's own list, so a caller edits the shader lines in place. It is null when
// the material, the node or the hook function is missing.
TStringList* TVantrelDefaultMaterialSource::VertexShader() const {
  auto* LNode = DefaultMaterial() ? HookNode<TVantrelVertexShaderFuncNode>(
                                        DefaultMaterial()->VertexShaderNode())
                                  : nullptr;
  return LNode ? &LNode->SourceCode() : nullptr;
}

void TVantrelDefaultMaterialSource::SetVertexShader(const TStringList& AValue) {
  // Without a hook the value is dropped. DoChange after Assign lets the material know its hook
  // text changed.
  if (TStringList* LLines = VertexShader()) {
    LLines->Assign(AValue);
    DefaultMaterial()->DoChange();
  }
}

// Same lookup as VertexShader, but for the surface hook in the fragment shader node.
TStringList* TVantrelDefaultMaterialSource::SurfaceShader() const {
  auto* LNode = DefaultMaterial() ? HookNode<TVantrelSurfaceShaderFuncNode>(
                                        DefaultMaterial()->FragmentShaderNode())
                                  : nullptr;
  return LNode ? &LNode->SourceCode() : nullptr;
}

void TVantrelDefaultMaterialSource::SetSurfaceShader(const TStringList& AValue) {
  if (TStringList* LLines = SurfaceShader()) {
    LLines->Assign(AValue);
    DefaultMaterial()->DoChange();
  }
}

// Null while the source is being destroyed, so Notification and the behaviour methods leave the
// material's collection alone during teardown.
TVantrelMaterialBehaviourCollection* TVantrelDefaultMaterialSource::Behaviours() const {
  return !IsDestroying() && DefaultMaterial() ? DefaultMaterial()->Behaviours() : nullptr;
}

void TVantrelDefaultMaterialSource::SetBehaviours(TVantrelMaterialBehaviourCollection* AValue) {
  // Copies the items into the material's own collection. A null value, or the collection itself,
  // changes nothing.
  if (TVantrelMaterialBehaviourCollection* LOwn = Behaviours(); LOwn && AValue && AValue != LOwn) LOwn->Assign(AValue);
}

// ---------------------------------------------------------------------------------------
// Pictures

TVantrelBitmapPoolEntry* TVantrelDefaultMaterialSource::FindBitmapEntryByName(const std::string& AName) const {
  // Linear search by display name; the first match wins, and there is no match without a pool.
  if (!FBitmaps) return nullptr;
  for (int I = 0; I < FBitmaps->Count(); ++I)
    if (FBitmaps->Items(I)->DisplayName() == AName) return FBitmaps->Items(I);
  return nullptr;
}

TBitmap* TVantrelDefaultMaterialSource::FindBitmapByName(const std::string& AName) const {
  TVantrelBitmapPoolEntry* LEntry = FindBitmapEntryByName(AName);
  return LEntry ? LEntry->Bitmap() : nullptr;
}

// A missing entry gives null in the designer but throws AMessage at run time. For example, reading
// Texture while Texture0 is not allowed throws STexture0NotActivated outside the designer.
TBitmap* TVantrelDefaultMaterialSource::EntryBitmap(const std::string& AName, const char* AMessage) const {
  if (TVantrelBitmapPoolEntry* LEntry = FindBitmapEntryByName(AName)) return LEntry->Bitmap();
  if (IsDesigning()) return nullptr;
  throw Exception(AMessage);
}

void TVantrelDefaultMaterialSource::SetEntryBitmap(const std::string& AName, const char* AMessage, TBitmap* AValue) {
  // Assigns into the entry's existing bitmap rather than replacing it; with no entry in the
  // designer nothing happens.
  if (TBitmap* LBitmap = EntryBitmap(AName, AMessage)) LBitmap->Assign(AValue);
}

TBitmap* TVantrelDefaultMaterialSource::Texture() const { return EntryBitmap("Texture0", STexture0NotActivated); }

void TVantrelDefaultMaterialSource::SetTexture(TBitmap* AValue) {
  // In the designer, the first picture given while Texture0 is absent refreshes the pool. If
  // Texture0 is still not allowed after that, the call returns quietly instead of throwing.
  if (IsDesigning() && AValue && !FindBitmapEntryByName("Texture0") && DefaultMaterial()) {
    RefreshTextures();
    if (!FindBitmapEntryByName("Texture0")) return;
  }
  SetEntryBitmap("Texture0", STexture0NotActivated, AValue);
}

TBitmap* TVantrelDefaultMaterialSource::NormalMap() const {
  return EntryBitmap("NormalMapTexture", SNormalMapNotActivated);
}

void TVantrelDefaultMaterialSource::SetNormalMap(TBitmap* AValue) {
  SetEntryBitmap("NormalMapTexture", SNormalMapNotActivated, AValue);
}

TBitmap* TVantrelDefaultMaterialSource::DisplacementMap() const {
  return EntryBitmap("DisplacementMapTexture", SDisplacementMapNotActivated);
}

void TVantrelDefaultMaterialSource::SetDisplacementMap(TBitmap* AValue) {
  SetEntryBitmap("DisplacementMapTexture", SDisplacementMapNotActivated, AValue);
}

TPointF TVantrelDefaultMaterialSource::GetTextureTiling(int AIndex) const {
  // AIndex is not range-checked here. Without a pool the tiling reads as (0, 0).
  return FBitmaps ? FBitmaps->Items(AIndex)->Tiling() : TPointF(0, 0);
}

void TVantrelDefaultMaterialSource::SetTextureTiling(int AIndex, const TPointF& AValue) {
  if (!FBitmaps) return;
  FBitmaps->Items(AIndex)->SetTiling(AValue);
  // Rebuilding the material's texture list is what carries the new tiling to the material.
  DoOnBitmapsUpdate(this);
}

// ---------------------------------------------------------------------------------------
// Passes

IVantrelMaterialPass* TVantrelDefaultMaterialSource::InputPass(const std::string& AName) const {
  // Null when the name is absent, when its value is null, or when the component is not a material
  // pass.
  TComponent* const* LPass = FInputs.Find(AName);
  return LPass ? dynamic_cast<IVantrelMaterialPass*>(*LPass) : nullptr;
}

void TVantrelDefaultMaterialSource::SetInput(const std::string& AName, TComponent* AValue) {
  // The old component's slot is cleared before the scan, so the scan sees only the other names
  // that still refer to it.
  if (TComponent* const* LOld = FInputs.Find(AName); LOld && *LOld && *LOld != AValue) {
    TComponent* LPrevious = *LOld;
    FInputs.AddOrSetValue(AName, nullptr);
    // Still referred to under another name: keep hearing of it.
    bool LStillUsed = false;
    // The same component may feed several inputs, such as one pass used for reflection and
    // refraction.
    for (const auto& LPair : FInputs) LStillUsed = LStillUsed || LPair.Value == LPrevious;
    if (!LStillUsed) RemoveFreeNotification(LPrevious);
  }
  FInputs.AddOrSetValue(AName, AValue);
  // Registering lets Notification hear when the new pass is freed.
  if (AValue) FreeNotification(AValue);
}

TComponent* TVantrelDefaultMaterialSource::DepthPass() const {
  TComponent* const* P = FInputs.Find(std::string("DepthTexture"));
  return P ? *P : nullptr;
}

void TVantrelDefaultMaterialSource::SetDepthPass(TComponent* AValue) {
  // The material first: depth mapping refused for want of room changes no input either.
  if (DefaultMaterial()) DefaultMaterial()->SetDepthMapping(AValue != nullptr);
  SetInput("DepthTexture", AValue);
}

TComponent* TVantrelDefaultMaterialSource::ReflectionPass() const {
  TComponent* const* P = FInputs.Find(std::string("ReflectionTexture"));
  return P ? *P : nullptr;
}

void TVantrelDefaultMaterialSource::SetReflectionPass(TComponent* AValue) { SetInput("ReflectionTexture", AValue); }

TComponent* TVantrelDefaultMaterialSource::RefractionPass() const {
  TComponent* const* P = FInputs.Find(std::string("RefractionTexture"));
  return P ? *P : nullptr;
}

void TVantrelDefaultMaterialSource::SetRefractionPass(TComponent* AValue) { SetInput("RefractionTexture", AValue); }

TComponent* TVantrelDefaultMaterialSource::EnvironmentPass() const {
  TComponent* const* P = FInputs.Find(std::string("EnvironmentTexture"));
  return P ? *P : nullptr;
}

void TVantrelDefaultMaterialSource::SetEnvironmentPass(TComponent* AValue) { SetInput("EnvironmentTexture", AValue); }

TComponent* TVantrelDefaultMaterialSource::GetShadowMapPass(int AIndex) const {
  // ShadowMapInputName gives the input key for an index; SyncBitmapEntries uses the same names for
  // the shadow map pool entries.
  TComponent* const* P = FInputs.Find(ShadowMapInputName(AIndex));
  return P ? *P : nullptr;
}

void TVantrelDefaultMaterialSource::SetShadowMapPass(int AIndex, TComponent* AValue) {
  SetInput(ShadowMapInputName(AIndex), AValue);
}

void TVantrelDefaultMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  // The base runs first. After that, only removals of a real component matter here.
  TMaterialSource::Notification(AComponent, AOperation);
  if (AOperation != opRemove || !AComponent) return;
  // The behaviour collection gets the same removal, so its items drop a freed behaviour.
  if (TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours()) LBehaviours->Notification(AComponent, AOperation);
  // Every input that refers to the component lets go of it, whatever its index.
  std::vector<std::string> LNames;
  for (const auto& LPair : FInputs)
    if (LPair.Value == AComponent) LNames.push_back(LPair.Key);
  for (const std::string& LName : LNames) {
    // Depth goes through SetDepthPass so the material also turns depth mapping off. Other inputs
    // keep their key with a null value.
    if (LName == "DepthTexture")
      SetDepthPass(nullptr);
    else
      FInputs.AddOrSetValue(LName, nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// Behaviours

int TVantrelDefaultMaterialSource::IndexOfMaterialBehaviour(TVantrelMaterialBehaviour* ABehaviour) const {
  // Compares each item's behaviour pointer. The result is -1 when there is no collection, no
  // behaviour, or no match.
  TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours();
  if (!LBehaviours || !ABehaviour) return -1;
  for (int I = 0; I < LBehaviours->Count(); ++I)
    if (LBehaviours->Items(I)->Behaviour() == ABehaviour) return I;
  return -1;
}

bool TVantrelDefaultMaterialSource::MaterialBehaviourAttached(TFmxObject* ABehaviour) const {
  // An object that is not a material behaviour casts to null, which gives -1 and so false.
  return IndexOfMaterialBehaviour(dynamic_cast<TVantrelMaterialBehaviour*>(ABehaviour)) >= 0;
}

void TVantrelDefaultMaterialSource::AttachMaterialBehaviour(TFmxObject* ABehaviour) {
  auto* LBehaviour = dynamic_cast<TVantrelMaterialBehaviour*>(ABehaviour);
  TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours();
  // Non-behaviours, a missing collection and behaviours already attached are ignored, so attaching
  // twice adds one item.
  if (!LBehaviour || !LBehaviours || MaterialBehaviourAttached(LBehaviour)) return;
  TVantrelMaterialBehaviourItem* LItem = LBehaviours->Add();
  // The item is named "<source>_<behaviour>"; a source Mat1 and a behaviour Wave1 give
  // "Mat1_Wave1".
  LItem->SetDisplayName(Format("%s_%s", Name(), LBehaviour->Name()));
  // Registered before the item takes the behaviour, so freeing the behaviour reaches Notification,
  // which forwards the removal to the collection.
  FreeNotification(LBehaviour);
  LItem->SetBehaviour(LBehaviour);
}

void TVantrelDefaultMaterialSource::DetachMaterialBehaviour(TFmxObject* ABehaviour) {
  const int LIndex = IndexOfMaterialBehaviour(dynamic_cast<TVantrelMaterialBehaviour*>(ABehaviour));
  // Behaviours() is non-null here, because a non-negative index needs a collection.
  if (LIndex >= 0) Behaviours()->Delete(LIndex);
}

void TVantrelDefaultMaterialSource::ClearMaterialsBehaviours() {
  if (TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours()) LBehaviours->Clear();
}

// Items whose behaviour is null are left out, so the result can be shorter than the collection.
std::vector<TFmxObject*> TVantrelDefaultMaterialSource::MaterialBehaviours() const {
  std::vector<TFmxObject*> LResult;
  if (TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours())
    for (int I = 0; I < LBehaviours->Count(); ++I)
      if (TVantrelMaterialBehaviour* B = LBehaviours->Items(I)->Behaviour()) LResult.push_back(B);
  return LResult;
}

// ---------------------------------------------------------------------------------------
// Pool upkeep

void TVantrelDefaultMaterialSource::SetBitmaps(TVantrelBitmapPool* AValue) {
  // Makes sure a pool exists; a null value or the pool itself leaves the content as it is.
  if (!FBitmaps) CreateBitmapPool();
  if (AValue && AValue != FBitmaps) FBitmaps->Assign(AValue);
}

void TVantrelDefaultMaterialSource::CreateBitmapPool() {
  // The pool is created once, but BindBitmapPool runs on every call and sets the handlers again.
  if (!FBitmaps)
    FBitmaps = New<TVantrelBitmapPool>(static_cast<TPersistent*>(this), TVantrelBitmapPoolEntry::ClassInfo());
  BindBitmapPool();
}

void TVantrelDefaultMaterialSource::BindBitmapPool() {
  // Any pool update rebuilds the material's texture list from the entries.
  FBitmaps->OnUpdate = [this](TObject* ASender) { DoOnBitmapsUpdate(ASender); };
  FBitmaps->OnRemoving = [this](TVantrelBitmapPoolEntry* AEntry) {
    // The material's texture entries of the picture go before the picture's texture does.
    TVantrelDefaultMaterial* LMaterial = DefaultMaterial();
    // The match is by texture pointer, and only when the picture already has a texture; otherwise
    // there is nothing to drop.
    TTexture* LTexture = AEntry->Bitmap() ? AEntry->Bitmap()->ExistingTexture() : nullptr;
    if (!LMaterial || !LMaterial->Textures() || !LTexture) return;
    TVantrelTexturePool* LTextures = LMaterial->Textures();
    // Walks backwards so deleting an item does not skip the one after it.
    for (int I = LTextures->Count() - 1; I >= 0; --I)
      if (LTextures->Items(I)->Texture() == LTexture) LTextures->Delete(I);
  };
}

// The steps are: refresh the material's allowance, compute in a dry run the entry names a sync
// would leave, check room for them, and only then change the pool.
void TVantrelDefaultMaterialSource::RefreshTextures() {
  if (!DefaultMaterial()) return;
  DefaultMaterial()->UpdateTextureAllowance();
  // All or nothing: a pool that cannot take the entries stays as it is.
  if (!HasRoomFor(PlannedBitmapEntries().size())) throw Exception(Format(SPoolFull, MaxPoolEntries));
  SyncPlannedBitmapEntries();
}

// Entries are allowed up to the larger of MaxPoolEntries and the current count. For example, with
// N = MaxPoolEntries and a pool of N + 2 read from a form, a plan of N + 2 passes and a plan of N
// + 3 fails.
bool TVantrelDefaultMaterialSource::HasRoomFor(size_t AEntries) const {
  // A pool read with more entries than that (from a form) may keep them, but not grow.
  return AEntries <= size_t(std::max(MaxPoolEntries, FBitmaps ? FBitmaps->Count() : 0));
}

// Another name for RefreshTextures, with the same exception when the pool would overflow.
void TVantrelDefaultMaterialSource::UpdateDefaultBitmaps() { RefreshTextures(); }

// True only with a pool, outside loading and outside destruction.
bool TVantrelDefaultMaterialSource::KeepsPoolInStep() const { return FBitmaps && !IsLoading() && !IsDestroying(); }

std::vector<std::string> TVantrelDefaultMaterialSource::BitmapEntryNames() const {
  std::vector<std::string> LNames;
  if (FBitmaps)
    for (int I = 0; I < FBitmaps->Count(); ++I) LNames.push_back(FBitmaps->Items(I)->DisplayName());
  return LNames;
}

// Seeds the plan with the current entries as (name, kind) pairs, then runs the sync in plan mode,
// which edits this list instead of the pool. The pool stays untouched.
std::vector<std::string> TVantrelDefaultMaterialSource::PlannedBitmapEntries() {
  TPoolPlan LPlan;
  if (FBitmaps)
    for (int I = 0; I < FBitmaps->Count(); ++I)
      LPlan.emplace_back(FBitmaps->Items(I)->DisplayName(), FBitmaps->Items(I)->TextureKind());
  SyncBitmapEntriesAs(&LPlan, false);
  std::vector<std::string> LNames;
  for (const auto& LEntry : LPlan) LNames.push_back(LEntry.first);
  return LNames;
}

// Real mode with FPoolPlanned set, so AddBitmapToPool skips its own room check, which
// RefreshTextures has already made for the whole result.
void TVantrelDefaultMaterialSource::SyncPlannedBitmapEntries() { SyncBitmapEntriesAs(nullptr, true); }

// FPlan and FPoolPlanned are mode flags read by AddBitmapToPool, RemoveBitmapFromPool and
// DoOnBitmapsUpdate. They are reset on both the normal and the exception path, so later calls work
// on the real pool again.
void TVantrelDefaultMaterialSource::SyncBitmapEntriesAs(TPoolPlan* APlan, bool APlanned) {
  FPlan = APlan;
  FPoolPlanned = APlanned;
  try {
    SyncBitmapEntries();
  } catch (...) {
    FPlan = nullptr;
    FPoolPlanned = false;
    // Rethrown after the reset, so RefreshTextures' caller still sees the failure.
    throw;
  }
  FPlan = nullptr;
  FPoolPlanned = false;
}

void TVantrelDefaultMaterialSource::RemoveBitmapFromPool(const std::string& AName) {
  if (FPlan) {
    // In plan mode, removing only drops the planned name.
    std::erase_if(*FPlan, [&](const auto& AEntry) { return AEntry.first == AName; });
    return;
  }
  TVantrelBitmapPoolEntry* LEntry = FindBitmapEntryByName(AName);
  if (!LEntry) return;
  // Leaving the pool drops the material's texture entry of the picture (OnRemoving).
  LEntry->Free();
}

TVantrelBitmapPoolEntry* TVantrelDefaultMaterialSource::AddBitmapToPool(
    const std::string& AName, TPixelFormatEx AComps, TPixelFormatEx AFormat, TVantrelTextureDataType ADataType,
    bool AIsDynamic, bool AIgnoreInArray, bool AProtectFormatSettings, TContextShaderKind AShaderKind,
    TVantrelTextureKind AKind) {
  // In plan mode, a name with the same kind stays in place, a name with another kind moves to the
  // end with the new kind, and a new name is appended. Null is returned; nothing in this file uses
  // the result.
  if (FPlan) {
    if (AName.empty()) throw Exception(SNoEntryName);
    auto LPlanned =
        std::find_if(FPlan->begin(), FPlan->end(), [&](const auto& AEntry) { return AEntry.first == AName; });
    // For example, EnvironmentTexture planned as CubeMap and asked again as CubeMap is left where
    // it is.
    if (LPlanned != FPlan->end() && LPlanned->second == AKind) return nullptr;
    if (LPlanned != FPlan->end()) FPlan->erase(LPlanned);
    FPlan->emplace_back(AName, AKind);
    return nullptr;
  }
  if (!FBitmaps) CreateBitmapPool();
  // Only a new entry needs room: an entry already there can always be updated. A planned
  // upkeep knows that its result fits.
  TVantrelBitmapPoolEntry* LEntry = AName.empty() ? nullptr : FindBitmapEntryByName(AName);
  // The room check applies only to a new entry outside a planned sync, so on a full pool an empty
  // name gets the pool-full message rather than SNoEntryName.
  if (!LEntry && !FPoolPlanned && FBitmaps->Count() >= MaxPoolEntries)
    throw Exception(Format(SPoolFull, MaxPoolEntries));
  if (AName.empty()) throw Exception(SNoEntryName);
  // A changed kind means the entry is freed and a fresh one is added, for example when a Texture2D
  // entry must become a CubeMap.
  if (LEntry && LEntry->TextureKind() != AKind) {
    RemoveBitmapFromPool(AName);
    LEntry = nullptr;
  }
  if (!LEntry) {
    LEntry = FBitmaps->Add();
    LEntry->SetDisplayName(AName);
  }
  // These settings are applied on every call, to new and existing entries alike.
  LEntry->SetIsDynamic(AIsDynamic);
  LEntry->SetIgnoreInArray(AIgnoreInArray);
  LEntry->SetShaderKind(AShaderKind);
  LEntry->SetPixelFormat(AKind, AComps, AFormat, ADataType, AProtectFormatSettings);
  return LEntry;
}

// Does nothing without a material. Otherwise it goes through a fixed list of names, adding the
// entries the material's allowance permits and removing the rest.
void TVantrelDefaultMaterialSource::SyncBitmapEntries() {
  TVantrelDefaultMaterial* LMaterial = DefaultMaterial();
  if (!LMaterial) return;
  const TVantrelTextureAllowance& A = LMaterial->TextureAllowance();
  using F = TPixelFormatEx;
  constexpr auto PS = TContextShaderKind::PixelShader;
  constexpr auto VS = TContextShaderKind::VertexShader;
  constexpr auto T2D = TVantrelTextureKind::Texture2D;
  struct TRow {
    bool Allowed;
    const char* Name;
    F Format;
    bool Dynamic;
    bool IgnoreInArray;
    bool Protect;
    TContextShaderKind Shader;
    TVantrelTextureKind Kind;
  };
  // Each row pairs an allowance switch with its entry's settings. For example, with Texture0
  // allowed a BGRA pixel-shader entry is added or updated; with it off, the entry is removed.
  const TRow LRows[] = {
      {A.Texture0, "Texture0", F::BGRA, false, true, false, PS, T2D},
      {A.NormalMapTexture, "NormalMapTexture", F::RGBA, false, true, true, PS, T2D},
      {A.DisplacementMapTexture, "DisplacementMapTexture", F::RGBA, false, true, true, VS, T2D},
      {A.DepthTexture, "DepthTexture", F::BGRA, true, false, true, PS, T2D},
      {A.ReflectionTexture, "ReflectionTexture", F::RGBA, true, false, true, PS, T2D},
      {A.RefractionTexture, "RefractionTexture", F::RGBA, true, false, true, PS, T2D},
      {A.EnvironmentTexture, "EnvironmentTexture", F::RGBA, true, false, true, PS, TVantrelTextureKind::CubeMap},
  };
  for (const TRow& R : LRows) {
    if (R.Allowed)
      AddBitmapToPool(R.Name, F::RGBA8, R.Format, dtUnsignedByte, R.Dynamic, R.IgnoreInArray, R.Protect, R.Shader,
                      R.Kind);
    else
      RemoveBitmapFromPool(R.Name);
  }
  // Entries of shadow maps the shaders do not sample (pools of earlier versions kept eight)
  // go as well.
  for (int I = 0; I < 8; ++I) {
    // All eight names are visited. With shadow maps allowed, the indices below SampledShadowMaps
    // get entries and the rest are removed; with them off, all eight are removed.
    const std::string LName = ShadowMapInputName(I);
    if (A.ShadowMapTexture && I < SampledShadowMaps)
      AddBitmapToPool(LName, F::RGBA8, F::RGBA, dtUnsignedByte, true, false, true, PS, T2D);
    else
      RemoveBitmapFromPool(LName);
  }
  // Maps that some kinds keep whatever their defines say: a switch brings them to the
  // other materials, and none takes them away (they may hold the user's picture).
  if (A.SpecularMapTexture)
    AddBitmapToPool("SpecularMapTexture", F::RGBA8, F::BGRA, dtUnsignedByte, false, true, true, PS, T2D);
  // Like the specular map, it is only ever added here, never removed.
  if (A.POMTexture) AddBitmapToPool("POMTexture", F::RGBA8, F::RGBA, dtUnsignedByte, false, true, true, PS, T2D);
  // The material's textures are rebuilt once, at the end of the sync; in plan mode the call
  // returns at once.
  DoOnBitmapsUpdate(this);
}

void TVantrelDefaultMaterialSource::DoOnBitmapsUpdate(TObject* ASender) {
  (void)ASender;
  TVantrelDefaultMaterial* LMaterial = DefaultMaterial();
  // Skipped without a material and during a planned dry run, where the pool itself did not change.
  if (!LMaterial || FPlan) return;
  // The material's list is cleared and refilled with one texture item per pool entry, in pool
  // order.
  if (LMaterial->Textures()) LMaterial->Textures()->Clear();
  if (!FBitmaps) CreateBitmapPool();
  if (TVantrelTexturePool* LTextures = LMaterial->Textures()) {
    for (int I = 0; I < FBitmaps->Count(); ++I) {
      TVantrelBitmapPoolEntry* LEntry = FBitmaps->Items(I);
      LEntry->Bitmap()->UnsetTextureReference();
      LTextures->Add()->Assign(LEntry);
    }
  }
  // One change notification after the whole list is rebuilt.
  LMaterial->DoChange();
}

// After a context reset the material's texture list is rebuilt from the pool in the same way.
void TVantrelDefaultMaterialSource::DoOnContextReset() { DoOnBitmapsUpdate(this); }

// ---------------------------------------------------------------------------------------

void InitializeMaterialDefault() { RegisterClass(TVantrelDefaultMaterialSource::ClassInfo()); }

// Unregisters the same static class that InitializeMaterialDefault registered.
void FinalizeMaterialDefault() { UnRegisterClass(TVantrelDefaultMaterialSource::ClassInfo()); }

}  // namespace vantrel
