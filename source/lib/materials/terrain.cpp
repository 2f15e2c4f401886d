/*
 * Builds a material that colours a mesh by height bands. Each source picture
 * (TVantrelTerrainBitmap) carries a band, which it saves to and loads from a texture definition's
 * "Terrain" extension; copying a picture into the material's TVantrelTerrainTexture hands the band
 * over. The material swaps the fragment shader's base-colour node for one that calls a generated
 * TerrainSurf, which adds up one TerrainBand call per element of the PoolTexture sampler array.
 * DoApply writes each band into its slot's _Feature before the default apply runs. The source
 * keeps its array pictures next to each other in the pool so they line up with consecutive slots.
 */
#include "lib/materials/terrain.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "lib/defs/def_types.h"
#include "lib/materials/default_glsl_text.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Key of the definition extension that holds a picture's band; the source also adds it to material
// definitions as a mark.
constexpr char STerrainExtension[] = "Terrain";

// The bands add up unnormalised. A fade width of 0 or less is no fade (no division by it);
// only the material's 16 texture slots are read. Slot i's band samples its own picture,
// handed in as a sampler.
constexpr char STerrainBand[] =
    "vec4 TerrainBand(in sampler2D p_Picture, in int i, in vec2 p_TexCoord){\n"
    "  float l_Y = vars.v_VertPos.y;\n"
    "  float l_MinH = _Material[0]._Texture[i]._Feature.x;\n"
    "  float l_MaxH = _Material[0]._Texture[i]._Feature.y;\n"
    "  vec2 l_Tiling = _Material[0]._Texture[i]._Tiling;\n"
    "  vec2 l_UV = vec2(mod(p_TexCoord.x * l_Tiling.x, 1.0), mod(p_TexCoord.y * l_Tiling.y, 1.0));\n"
    "  if ((l_Y <= l_MinH) && (l_Y >= l_MaxH))\n"
    "    return tex2D(p_Picture, l_UV);\n"
    "  float l_LowT = _Material[0]._Texture[i]._Feature.z;\n"
    "  float l_HighT = _Material[0]._Texture[i]._Feature.w;\n"
    "  float l_Factor = 0.0;\n"
    "  bool l_Inside = false;\n"
    "  if ((l_LowT > 0.0) && (l_Y <= l_MinH + l_LowT) && (l_Y >= l_MinH)){\n"
    "    l_Inside = true;\n"
    "    l_Factor = 1.0 - abs(l_MinH - l_Y) / l_LowT;\n"
    "  }\n"
    "  if ((l_HighT > 0.0) && (l_Y >= l_MaxH - l_HighT) && (l_Y <= l_MaxH)){\n"
    "    l_Inside = true;\n"
    "    l_Factor = 1.0 - abs(l_MaxH - l_Y) / l_HighT;\n"
    "  }\n"
    "  if (l_Inside)\n"
    "    return l_Factor * tex2D(p_Picture, l_UV);\n"
    "  return vec4(0.0, 0.0, 0.0, 0.0);\n"
    "}\n"
    "\n";

// The sampler array's declared length: "PoolTexture[N]" among the builder's samplers; 0
// when it declares none.
int PoolTextureCount(const TVantrelNodeBuilder& ABuilder) {
  constexpr std::string_view SArray = "PoolTexture[";
  // The uniform texture section lists, by id, every sampler the builder declares.
  const TVantrelCompositeNode* LSection = ABuilder.Globals()->Uniforms()->Textures();
  for (int I = 0; I < LSection->Count(); ++I) {
    const std::string& LId = LSection->Nodes()[size_t(I)]->Id();
    if (!LId.starts_with(SArray)) continue;
    int LCount = 0;
    // Only the first id that starts with the prefix counts. from_chars reads the digits and stops
    // at the closing bracket, so "PoolTexture[4]" gives 4; if no digits follow, LCount stays 0.
    std::from_chars(LId.data() + SArray.size(), LId.data() + LId.size(), LCount);
    return LCount;
  }
  return 0;
}

// An entry the material declares as an element of the sampler array (one of the terrain's
// pictures): neither supplied by a pass nor kept out of the array.
template <class TEntry>
bool IsArrayMember(const TEntry* AEntry) {
  // Serves both texture entries and bitmap entries, since both offer these two flags.
  return !AEntry->IsDynamic() && !AEntry->IgnoreInArray();
}

// Runs after the default builder is made, so these changes are laid over whatever defines it set.
// TERRAINMAP switches on the terrain nodes below, and USE_TEXTURE0 is dropped because the pictures
// come through the array.
void ApplyTerrainDefines(TVantrelNodeBuilder* ABuilder) {
  AddBuilderDefines(ABuilder, {"TERRAINMAP", "USE_TEXTURE"});
  ABuilder->RemoveDefine("USE_SPECULAR");
  ABuilder->RemoveDefine("USE_TEXTURE0");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entries and pools

TClass TVantrelTerrainTexture::ClassInfo() {
  // Built once, on the first call, as a function-local static. It registers the four band fields
  // as properties that go straight through the inline accessors, which notify nobody.
  static const TClass LInfo = TClassBuilder<TVantrelTerrainTexture>("TVantrelTerrainTexture", "Vantrel.Material.Terrain",
                                                                    TVantrelTexturePoolEntry::ClassInfo())
                                  .Property("MinHeight", &TVantrelTerrainTexture::MinHeight,
                                            &TVantrelTerrainTexture::SetMinHeight)
                                  .Property("MaxHeight", &TVantrelTerrainTexture::MaxHeight,
                                            &TVantrelTerrainTexture::SetMaxHeight)
                                  .Property("LowTransition", &TVantrelTerrainTexture::LowTransition,
                                            &TVantrelTerrainTexture::SetLowTransition)
                                  .Property("HighTransition", &TVantrelTerrainTexture::HighTransition,
                                            &TVantrelTerrainTexture::SetHighTransition)
                                  .Build();
  return LInfo;
}

// The base copy runs first (name, tiling, texture, settings); the band goes over only when the
// destination is also a terrain texture.
void TVantrelTerrainTexture::AssignTo(TPersistent* ADest) {
  TVantrelTexturePoolEntry::AssignTo(ADest);
  if (auto* LDest = dynamic_cast<TVantrelTerrainTexture*>(ADest)) LDest->FBand = FBand;
}

TClass TVantrelTerrainTexturePool::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTerrainTexturePool>(
                                  "TVantrelTerrainTexturePool", "Vantrel.Material.Terrain",
                                  TVantrelTexturePool::ClassInfo())
                                  .Build();
  return LInfo;
}

TClass TVantrelTerrainBitmap::ClassInfo() {
  using B = TVantrelTerrainBitmap;
  // The defaults of 0 agree with the initial values of a fresh TVantrelTerrainBand.
  static const TClass LInfo =
      TClassBuilder<B>("TVantrelTerrainBitmap", "Vantrel.Material.Terrain", TVantrelBitmapPoolEntry::ClassInfo())
          .Property("MinHeight", &B::MinHeight, &B::SetMinHeight)
          .Default(0.0f)
          .Property("MaxHeight", &B::MaxHeight, &B::SetMaxHeight)
          .Default(0.0f)
          .Property("LowTransition", &B::LowTransition, &B::SetLowTransition)
          .Default(0.0f)
          .Property("HighTransition", &B::HighTransition, &B::SetHighTransition)
          .Default(0.0f)
          .Build();
  return LInfo;
}

// Each band setter calls Changed, which makes the owning bitmap pool run DoUpdate for this entry.
void TVantrelTerrainBitmap::SetMinHeight(float AValue) {
  FBand.MinHeight = AValue;
  Changed();
}

void TVantrelTerrainBitmap::SetMaxHeight(float AValue) {
  FBand.MaxHeight = AValue;
  Changed();
}

void TVantrelTerrainBitmap::SetLowTransition(float AValue) {
  FBand.LowTransition = AValue;
  Changed();
}

void TVantrelTerrainBitmap::SetHighTransition(float AValue) {
  FBand.HighTransition = AValue;
  Changed();
}

void TVantrelTerrainBitmap::AssignTo(TPersistent* ADest) {
  TVantrelBitmapPoolEntry::AssignTo(ADest);
  // The destination is checked as a TVantrelTerrainTexture, whose FBand is reachable through the
  // friend declaration; this is how a source picture's band reaches the material's texture entry.
  if (auto* LDest = dynamic_cast<TVantrelTerrainTexture*>(ADest)) LDest->FBand = FBand;
}

void TVantrelTerrainBitmap::LoadFromDefinition(TCustomDef* ADef) {
  // The base load comes first. Then, for a texture definition that has a "Terrain" extension, each
  // key present is read as a single-precision value. A missing key leaves its field as it was; a
  // missing extension leaves the whole band untouched.
  TVantrelBitmapPoolEntry::LoadFromDefinition(ADef);
  auto* LDef = dynamic_cast<TTextureDef*>(ADef);
  const TExtensionDef* LExtension = LDef ? LDef->GetExtension(STerrainExtension) : nullptr;
  if (!LExtension) return;
  const auto Read = [LExtension](const char* AKey, auto ASetter) {
    if (const TValue* V = LExtension->Properties().Find(std::string(AKey))) ASetter(V->AsSingle());
  };
  // Because the values go through the setters, each key found sends one Changed notice, so a load
  // sends up to four.
  Read("MinHeight", [this](float V) { SetMinHeight(V); });
  Read("MaxHeight", [this](float V) { SetMaxHeight(V); });
  Read("LowTransition", [this](float V) { SetLowTransition(V); });
  Read("HighTransition", [this](float V) { SetHighTransition(V); });
}

void TVantrelTerrainBitmap::StoreToDefinition(TCustomDef* ADef) {
  TVantrelBitmapPoolEntry::StoreToDefinition(ADef);
  auto* LDef = dynamic_cast<TTextureDef*>(ADef);
  if (!LDef) return;
  // The extension is created on the first store and reused after that.
  TExtensionDef* LExtension = LDef->GetExtension(STerrainExtension);
  if (!LExtension) LExtension = LDef->AddExtension(STerrainExtension);
  TProperties& P = LExtension->Properties();
  // AddOrSetValue overwrites earlier values, so storing twice still leaves one set of four keys;
  // the floats are widened to double for TValue.
  P.AddOrSetValue("MinHeight", TValue::From(double(FBand.MinHeight)));
  P.AddOrSetValue("MaxHeight", TValue::From(double(FBand.MaxHeight)));
  P.AddOrSetValue("LowTransition", TValue::From(double(FBand.LowTransition)));
  P.AddOrSetValue("HighTransition", TValue::From(double(FBand.HighTransition)));
}

TClass TVantrelTerrainBitmapPool::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTerrainBitmapPool>(
                                  "TVantrelTerrainBitmapPool", "Vantrel.Material.Terrain",
                                  TVantrelBitmapPool::ClassInfo())
                                  .Build();
  return LInfo;
}

// ---------------------------------------------------------------------------------------
// Shader nodes

// The pictures from the first slot on, slot first + k with element k of the sampler array,
// while the slot is below first + _PoolTextures and 16. Each element is named by a constant
// index: llvmpipe's compiler crashed on a sampler array indexed by a variable in a program
// that also samples a cube map.
void TVantrelGLSLTerrainMapFuncNode::WriteText(std::string& AText) const {
  // Without the define the function is not emitted at all, and the base-colour node falls back as
  // well, so nothing calls TerrainSurf.
  if (!Has("TERRAINMAP")) return;
  glsl_text::Put(AText, STerrainBand);
  glsl_text::Put(AText,
                 "vec4 TerrainSurf(in vec2 p_TexCoord){\n"
                 "  vec4 l_Color = vec4(0.0, 0.0, 0.0, 0.0);\n"
                 "  int l_First = _Material[0]._PoolTexturesOffset;\n"
                 "  int l_End = min(l_First + _Material[0]._PoolTextures, 16);\n");
  // The number of calls comes from the declared array length, capped at the slot count. The shader
  // guard then drops elements that would run past slot 16. Example: with PoolTexture[3] and
  // _PoolTexturesOffset 14, l_End is min(17, 16) = 16, so elements 0 and 1 are sampled for slots
  // 14 and 15, and element 2 is skipped.
  const int LCount = std::min(PoolTextureCount(*Builder()), MaxTextureSlots);
  for (int K = 0; K < LCount; ++K) {
    const std::string LIndex = std::to_string(K);
    glsl_text::Line(AText, "  if (l_First + ", LIndex, " < l_End)");
    glsl_text::Line(AText, "    l_Color += TerrainBand(_PoolTexture[", LIndex, "], l_First + ", LIndex, ", p_TexCoord);");
  }
  glsl_text::Put(AText,
                 "  return l_Color;\n"
                 "}\n"
                 "\n");
}

void TVantrelGLSLTerrainMapBaseColorNode::WriteText(std::string& AText) const {
  if (!Has("TERRAINMAP")) {
    TVantrelGLSLGetBaseColorNode::WriteText(AText);
    return;
  }
  // TerrainSurf uses the first set of texture coordinates. Alpha is taken from the summed colour,
  // so where fades overlap their alphas add up too.
  glsl_text::Line(AText, "  LOCALS.BaseColor = TerrainSurf(vars.v_TexCoord0);");
  glsl_text::Line(AText, "  LOCALS.Alpha = LOCALS.BaseColor.a;");
}

// ---------------------------------------------------------------------------------------
// Material

TClass TVantrelTerrainMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTerrainMaterial>("TVantrelTerrainMaterial",
                                                                     "Vantrel.Material.Terrain",
                                                                     TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelTerrainMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  // Lighting and texturing are on, and the single base texture is off, because the terrain colour
  // comes from the array.
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexture0(false);
  SetUseTexturing(true);
  SetShadingModel(TVantrelShadingModel::smLambert);
}

void TVantrelTerrainMaterial::CreateVertexShaderBuilder() {
  TVantrelDefaultMaterial::CreateVertexShaderBuilder();
  // The vertex builder gets the same defines, so both stages agree on TERRAINMAP.
  ApplyTerrainDefines(VertexShaderNode());
}

void TVantrelTerrainMaterial::CreateFragmentShaderBuilder() {
  TVantrelDefaultMaterial::CreateFragmentShaderBuilder();
  TVantrelGLSLFragmentShader* LBuilder = FragmentShaderNode();
  ApplyTerrainDefines(LBuilder);
  // The node is declared among the global functions so that TerrainSurf exists ahead of the
  // surface code that calls it.
  LBuilder->Globals()->Functions()->AddNew<TVantrelGLSLTerrainMapFuncNode>();
  TVantrelSurfaceShaderNode* LSurface = LBuilder->SurfaceShader();
  // With no surface shader the function is still declared, but nothing calls it.
  if (!LSurface) return;
  // The terrain node takes the place of the ordinary base-colour node, so later surface steps
  // still find LOCALS.BaseColor set. When no such node exists, the terrain node goes first.
  const int32_t LIndex = LSurface->IndexOf<TVantrelGLSLGetBaseColorNode>();
  if (LIndex >= 0) {
    LSurface->Delete(LIndex);
    LSurface->Insert(LIndex, std::make_unique<TVantrelGLSLTerrainMapBaseColorNode>(LBuilder));
  } else {
    LSurface->Insert(0, std::make_unique<TVantrelGLSLTerrainMapBaseColorNode>(LBuilder));
  }
}

void TVantrelTerrainMaterial::CreateTexturePool() {
  // Made once, while the material is constructed.
  FTextures = New<TVantrelTerrainTexturePool>(static_cast<TPersistent*>(this), TVantrelTerrainTexture::ClassInfo());
  // Declaring the pool as an array groups its entries into the one sampler array that the
  // generated shader indexes.
  FTextures->SetDeclareAsArray(true);
}

void TVantrelTerrainMaterial::DoApply(TContext3D* AContext) {
  if (FTextures) {
    TVantrelShaderMaterial& M = ShaderData().Material;
    // The array's elements take the slots from the first one on (the source keeps them
    // side by side), wherever standard entries put it.
    M._PoolTexturesOffset = 0;
    // The offset is the pool index of the first array member; with no member it stays 0. Example:
    // entries [dynamic, A, B] give offset 1, and slots 1 and 2 then get the bands of A and B.
    for (int I = 0; I < FTextures->Count(); ++I)
      if (IsArrayMember(FTextures->Items(I))) {
        M._PoolTexturesOffset = I;
        break;
      }
    const int LEnd = std::min(FTextures->Count(), MaxTextureSlots);
    // Bands are written only from the offset up to the slot cap. Entries that are not terrain
    // textures, or that are dynamic, leave their slot's _Feature as it was. The four band values
    // land in _Feature x, y, z and w, the order in which TerrainBand reads them.
    for (int I = std::max(M._PoolTexturesOffset, 0); I < LEnd; ++I) {
      auto* LEntry = dynamic_cast<TVantrelTerrainTexture*>(FTextures->Items(I));
      if (!LEntry || LEntry->IsDynamic()) continue;
      const TVantrelTerrainBand& B = LEntry->Band();
      M._Texture[I]._Feature = TVector3D(B.MinHeight, B.MaxHeight, B.LowTransition, B.HighTransition);
    }
  }
  // The default apply runs after the features are set, so it works with the filled shader data.
  TVantrelDefaultMaterial::DoApply(AContext);
}

// ---------------------------------------------------------------------------------------
// Source

TClass TVantrelTerrainMaterialSource::ClassInfo() {
  using S = TVantrelTerrainMaterialSource;
  // Built once, through a lambda, so the builder can be passed to the shared switch publishers and
  // extended with the two terrain properties before Build.
  static const TClass LInfo = [] {
    TClassBuilder<S> B("TVantrelTerrainMaterialSource", "Vantrel.Material.Terrain",
                       TVantrelDefaultMaterialSource::ClassInfo());
    PublishTextureSwitches(PublishLightingSwitches(B))
        .Property("UseVertexColor", &S::UseVertexColor, &S::SetUseVertexColor)
        .Property("UseColorClipping", &S::UseColorClipping, &S::SetUseColorClipping);
    return B.Build();
  }();
  return LInfo;
}

void TVantrelTerrainMaterialSource::Construct(TComponent* AOwner) {
  TVantrelDefaultMaterialSource::Construct(AOwner);
  // Uses the same switch settings as the material's Construct, minus the shading model.
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexture0(false);
  SetUseTexturing(true);
}

void TVantrelTerrainMaterialSource::CreateBitmapPool() {
  // The pool is made only once, but BindBitmapPool runs on every call.
  if (!FBitmaps) {
    FBitmaps =
        New<TVantrelTerrainBitmapPool>(static_cast<TPersistent*>(this), TVantrelTerrainBitmap::ClassInfo());
    FBitmaps->SetDeclareAsArray(true);
  }
  BindBitmapPool();
}

void TVantrelTerrainMaterialSource::DoOnBitmapsUpdate(TObject* ASender) {
  // Reordering is skipped while PlanningPool() reports true; the default update runs either way.
  if (FBitmaps && !PlanningPool()) {
    // Every picture after the first moves up behind the one before it; the entries that
    // stood between them follow the last picture.
    int LNext = -1;
    for (int I = 0; I < FBitmaps->Count(); ++I) {
      TVantrelBitmapPoolEntry* LEntry = FBitmaps->Items(I);
      if (!IsArrayMember(LEntry)) continue;
      // Example: [A, X, B, C] where X is not a member. A sets LNext to 1. B, at index 2, moves to
      // 1, giving [A, B, X, C], and LNext becomes 2. C, at index 3, moves to 2, giving [A, B, C,
      // X]. Moving an entry down shifts the skipped entries up by one, so index I+1 always holds
      // the next unvisited entry.
      if (LNext >= 0 && I != LNext) LEntry->SetIndex(LNext);
      LNext = (LNext >= 0 ? LNext : I) + 1;
    }
  }
  TVantrelDefaultMaterialSource::DoOnBitmapsUpdate(ASender);
}

void TVantrelTerrainMaterialSource::StoreToDefinition(TCustomDef* ADef) {
  // Only material definitions get the mark, and only once; the base store then runs on the same
  // definition.
  if (auto* LDef = dynamic_cast<TMaterialDef*>(ADef); LDef && !LDef->GetExtension(STerrainExtension))
    LDef->AddExtension(STerrainExtension);
  TVantrelDefaultMaterialSource::StoreToDefinition(ADef);
}

// The source creates terrain materials, and each one makes its own terrain texture pool.
TMaterial* TVantrelTerrainMaterialSource::CreateMaterial() { return New<TVantrelTerrainMaterial>(this); }

// Only the source class is registered here; the entry, pool and material classes are not.
void InitializeMaterialTerrain() { RegisterClass(TVantrelTerrainMaterialSource::ClassInfo()); }

void FinalizeMaterialTerrain() { UnRegisterClass(TVantrelTerrainMaterialSource::ClassInfo()); }

}  // namespace vantrel
