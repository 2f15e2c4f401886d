/*
 * Provides the enum descriptors and the pool entries that carry textures into materials. A bitmap
 * pool entry owns a TVantrelTextureBitmap and keeps its format, wrap and filter settings in
 * FSettings. It mirrors each change into the bitmap inside a BeginSetup/EndSetup bracket, and most
 * property setters then call Changed, which makes the owning TVantrelBitmapPool run DoUpdate for
 * that entry. A texture pool entry only refers to a texture: AssignTo from a bitmap entry hands it
 * the bitmap's texture along with the name, tiling and settings. The bitmap pool adds an array
 * flag, an update event and a removal callback.
 */
#include "lib/materials/types.h"

#include "lib/context/texturing.h"
#include "lib/defs/def_types.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// A bracket of settings on a texture bitmap, closed also when a setting raises.
class TBitmapSetup {
 public:
  // EndSetup runs in the destructor, so the bracket closes on every exit from the scope, including
  // by exception. A null bitmap turns both ends into no-ops.
  explicit TBitmapSetup(TVantrelTextureBitmap* ABitmap) : FBitmap(ABitmap) {
    if (FBitmap) FBitmap->BeginSetup();
  }
  ~TBitmapSetup() {
    if (FBitmap) FBitmap->EndSetup();
  }
  // Copying is deleted so that no two objects can close the same bracket.
  TBitmapSetup(const TBitmapSetup&) = delete;
  TBitmapSetup& operator=(const TBitmapSetup&) = delete;

 private:
  TVantrelTextureBitmap* FBitmap;
};

// Kinds whose R wrap the bitmap takes.
bool HasDepthWrap(TVantrelTextureKind AKind) {
  // Here only these two kinds have a third wrap axis; the three-value SetTextureWrapping and
  // SetExtendedProperties use this check.
  return AKind == TVantrelTextureKind::Texture3D || AKind == TVantrelTextureKind::ImageTexture3D;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Enumeration types.

const TEnumTypeInfo* GetTypeInfo(const TVantrelShadowMethod*) {
  // Each descriptor is a function-local static made on the first call, so every call returns the
  // same pointer. The unnamed pointer parameter only selects the overload, so a null pointer of
  // the enum type is enough.
  static const TEnumTypeInfo LInfo("TVantrelShadowMethod", {"ShadowMapping", "VarianceShadowMapping"},
                                   sizeof(TVantrelShadowMethod));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelShadingModel*) {
  static const TEnumTypeInfo LInfo("TVantrelShadingModel", {"smLambert", "smPhong", "smBlinnPhong", "smPBR"},
                                   sizeof(TVantrelShadingModel));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelTonemapping*) {
  static const TEnumTypeInfo LInfo(
      "TVantrelTonemapping",
      {"tmNone", "tmExposure", "tmNarkowicz", "tmHill", "tmHillBoost", "tmReinhard", "tmLumaBasedReinhard",
       "tmWhitePreservingLumaBasedReinhard", "tmRomBinDaHouse", "tmFilmic", "tmUncharted2"},
      sizeof(TVantrelTonemapping));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureKind*) {
  static const TEnumTypeInfo LInfo("TVantrelTextureKind",
                                   {"Texture2D", "Texture3D", "CubeMap", "ImageTexture3D", "Array2D"},
                                   sizeof(TVantrelTextureKind));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureWrap*) {
  static const TEnumTypeInfo LInfo("TVantrelTextureWrap",
                                   {"Clamp", "ClampToEdge", "ClampToBorder", "Repeated", "MirroredRepeat"},
                                   sizeof(TVantrelTextureWrap));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureDataType*) {
  static const TEnumTypeInfo LInfo("TVantrelTextureDataType",
                                   {"dtByte", "dtUnsignedByte", "dtShort", "dtUnsignedShort", "dtInt",
                                    "dtUnsignedInt", "dtFloat", "dtHalfFloat", "dt2Bytes", "dt3Bytes", "dt4Bytes",
                                    "dtDouble"},
                                   sizeof(TVantrelTextureDataType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TPixelFormatEx*) {
  static const TEnumTypeInfo LInfo(
      "TPixelFormatEx",
      {"None",        "RGB",          "RGBA",       "BGR",          "BGRA",          "RGBA16",       "BGR_565",
       "BGRA4",       "BGR4",         "BGR5_A1",    "BGR5",         "BGR10_A2",      "RGB10_A2",     "L",
       "LA",          "LA4",          "L16",        "Alpha",        "R16F",          "RG16F",        "RGBA16F",
       "R32F",        "RG32F",        "RGBA32F",    "R",            "R8",            "R8_SNORM",     "RedInteger",
       "R8UI",        "R8I",          "R16UI",      "R16I",         "R32UI",         "R32I",         "RG",
       "RG8",         "RG8_SNORM",    "RGInteger",  "RG8UI",        "RG8I",          "RG16UI",       "RG16I",
       "RG32UI",      "RG32I",        "RGB8",       "SRGB8",        "RGB565",        "RGB8_SNORM",   "R11F_G11F_B10F",
       "RGB9_E5",     "RGB16F",       "RGB32F",     "RGBInteger",   "RGB8UI",        "RGB8I",        "RGB16UI",
       "RGB16I",      "RGB32UI",      "RGB32I",     "RGBA8",        "SRGB8_ALPHA8",  "RGBA8_SNORM",  "RGB5_A1",
       "RGBA4",       "RGBAInteger",  "RGBA8UI",    "RGBA8I",       "RGB10_A2UI",    "RGBA16UI",     "RGBA16I",
       "RGBA32I",     "RGBA32UI",     "StencilIndex", "Depth",      "Depth16",       "Depth24",      "Depth32",
       "Depth24Stencil8", "Depth32Stencil8", "DepthStencil"},
      sizeof(TPixelFormatEx));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TContextShaderKind*) {
  static const TEnumTypeInfo LInfo("TContextShaderKind", {"VertexShader", "PixelShader"}, sizeof(TContextShaderKind));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TTextureFilter*) {
  static const TEnumTypeInfo LInfo("TTextureFilter", {"Nearest", "Linear"}, sizeof(TTextureFilter));
  return &LInfo;
}

// ---------------------------------------------------------------------------------------
// TVantrelTexturePoolEntry

TClass TVantrelTexturePoolEntry::ClassInfo() {
  // Registers the texture entry's five properties, none with a default.
  static const TClass LInfo =
      TClassBuilder<TVantrelTexturePoolEntry>("TVantrelTexturePoolEntry", "Vantrel.Material.Types",
                                              TCollectionItem::ClassInfo())
          .Property("Tiling", &TVantrelTexturePoolEntry::Tiling, &TVantrelTexturePoolEntry::SetTiling)
          .Property("Texture", &TVantrelTexturePoolEntry::Texture, &TVantrelTexturePoolEntry::SetTexture)
          .Property("IsDynamic", &TVantrelTexturePoolEntry::IsDynamic, &TVantrelTexturePoolEntry::SetIsDynamic)
          .Property("IgnoreInArray", &TVantrelTexturePoolEntry::IgnoreInArray,
                    &TVantrelTexturePoolEntry::SetIgnoreInArray)
          .Property("ShaderKind", &TVantrelTexturePoolEntry::ShaderKind, &TVantrelTexturePoolEntry::SetShaderKind)
          .Build();
  return LInfo;
}

void TVantrelTexturePoolEntry::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
}

// The name is also kept in FName, which AssignTo copies.
void TVantrelTexturePoolEntry::SetDisplayName(const std::string& AValue) {
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
}

// Changes the settings only; there is no bitmap to mirror them into, and nobody is notified.
void TVantrelTexturePoolEntry::SetPixelFormat(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps,
                                              TPixelFormatEx AFormat, TVantrelTextureDataType ADataType) {
  FSettings.TextureKind = ATextureKind;
  FSettings.InternalFormat = AComps;
  FSettings.Format = AFormat;
  FSettings.DataType = ADataType;
}

void TVantrelTexturePoolEntry::AssignTo(TPersistent* ADest) {
  // Any other kind of destination falls back to the collection item's own AssignTo. Between
  // texture entries the texture reference itself is copied, so both entries then point at the same
  // texture.
  auto* LDest = dynamic_cast<TVantrelTexturePoolEntry*>(ADest);
  if (!LDest) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  LDest->FName = FName;
  LDest->FTiling = FTiling;
  LDest->FTexture = FTexture;
  LDest->FSettings = FSettings;
}

// ---------------------------------------------------------------------------------------
// TVantrelTexturePool

TClass TVantrelTexturePool::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTexturePool>("TVantrelTexturePool", "Vantrel.Material.Types",
                                                                 TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

int TVantrelTexturePool::IndexOfTexture(const TTexture* ATexture) const {
  // A null texture never matches, even when some entries hold none. Otherwise the result is the
  // first entry whose texture pointer is the same object, or -1.
  if (!ATexture) return -1;
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->Texture() == ATexture) return I;
  return -1;
}

// ---------------------------------------------------------------------------------------
// TVantrelBitmapPoolEntry

TClass TVantrelBitmapPoolEntry::ClassInfo() {
  using E = TVantrelBitmapPoolEntry;
  // TilingX and TilingY split the tiling point into two float properties that default to 1, and
  // the format defaults match what Construct sets. The Bitmap property reads the owned bitmap as a
  // TBitmap and writes through SetBitmap, which copies.
  static const TClass LInfo =
      TClassBuilder<E>("TVantrelBitmapPoolEntry", "Vantrel.Material.Types", TCollectionItem::ClassInfo())
          .Property("Name", &E::DisplayName, &E::SetDisplayName)
          .Property(
              "TilingX", [](const E& A) { return A.GetTilingValue(0); },
              [](E& A, float V) { A.SetTilingValue(0, V); })
          .Default(1.0f)
          .Property(
              "TilingY", [](const E& A) { return A.GetTilingValue(1); },
              [](E& A, float V) { A.SetTilingValue(1, V); })
          .Default(1.0f)
          .Property("IsDynamic", &E::IsDynamic, &E::SetIsDynamic)
          .Default(false)
          .Property("IgnoreInArray", &E::IgnoreInArray, &E::SetIgnoreInArray)
          .Default(false)
          .Property("ShaderKind", &E::ShaderKind, &E::SetShaderKind)
          .Default(TContextShaderKind::PixelShader)
          .Property("TextureKind", &E::TextureKind, &E::SetTextureKind)
          .Default(TVantrelTextureKind::Texture2D)
          .Property("Format", &E::Format, &E::SetFormat)
          .Default(TPixelFormatEx::BGRA)
          .Property("InternalFormat", &E::InternalFormat, &E::SetInternalFormat)
          .Default(TPixelFormatEx::RGBA8)
          .Property("DataType", &E::DataType, &E::SetDataType)
          .Default(dtUnsignedByte)
          .Property("WrapS", &E::WrapS, &E::SetWrapS)
          .Default(TVantrelTextureWrap::Clamp)
          .Property("WrapT", &E::WrapT, &E::SetWrapT)
          .Default(TVantrelTextureWrap::Clamp)
          .Property("WrapR", &E::WrapR, &E::SetWrapR)
          .Default(TVantrelTextureWrap::Clamp)
          .Property("MinFilter", &E::MinFilter, &E::SetMinFilter)
          .Default(TTextureFilter::Linear)
          .Property("MagFilter", &E::MagFilter, &E::SetMagFilter)
          .Default(TTextureFilter::Linear)
          .Property("BorderColor", &TypeInfoAlphaColor, &E::BorderColor, &E::SetBorderColor)
          .Default(0)
          .Property("ProtectFormatSettings", &E::ProtectFormatSettings, &E::SetProtectFormatSettings)
          .Default(false)
          .Property(
              "Bitmap", [](const E& A) { return static_cast<TBitmap*>(A.Bitmap()); },
              [](E& A, TBitmap* V) { A.SetBitmap(V); })
          .Build();
  return LInfo;
}

void TVantrelBitmapPoolEntry::Construct(TCollection* ACollection) {
  // The settings are filled in before the bitmap exists, so ApplyFormatToBitmap hands it these
  // formats at once. OnChange is hooked only after that call, so any change raised while applying
  // finds no handler.
  FSettings.InternalFormat = TPixelFormatEx::RGBA8;
  FSettings.Format = TPixelFormatEx::BGRA;
  FSettings.DataType = dtUnsignedByte;
  FBitmap = TVantrelTextureBitmap::Create();
  ApplyFormatToBitmap();
  FBitmap->OnChange = [this](TObject*) { Changed(); };
  TCollectionItem::Construct(ACollection);
  // Once the entry is in the collection, the pool is told about it; outside a TVantrelBitmapPool
  // nobody is notified.
  if (auto* LPool = dynamic_cast<TVantrelBitmapPool*>(Collection())) LPool->DoUpdate(this);
}

void TVantrelBitmapPoolEntry::BeforeDestruction() {
  // Out of the pool first: whoever holds the picture's GPU texture hears of it while the
  // texture still exists.
  TCollectionItem::BeforeDestruction();
  if (FBitmap) {
    // OnChange is cleared before the bitmap is freed, so nothing the bitmap raises while going
    // away calls back into this entry.
    FBitmap->OnChange = nullptr;
    FreeAndNil(FBitmap);
  }
}

void TVantrelBitmapPoolEntry::ApplyFormatToBitmap() {
  // Needs FBitmap, since the calls below dereference it. All five settings go through one setup
  // bracket.
  TBitmapSetup LSetup(FBitmap);
  FBitmap->SetKind(FSettings.TextureKind);
  FBitmap->SetProtectFormatSettings(FProtectFormatSettings);
  FBitmap->SetComponents(FSettings.InternalFormat);
  FBitmap->SetFormat(FSettings.Format);
  FBitmap->SetDataType(FSettings.DataType);
}

void TVantrelBitmapPoolEntry::Changed() {
  // Only an owning TVantrelBitmapPool is notified; an entry outside one changes without notice.
  if (auto* LPool = dynamic_cast<TVantrelBitmapPool*>(Collection())) LPool->DoUpdate(this);
}

void TVantrelBitmapPoolEntry::SetDisplayName(const std::string& AValue) {
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
  Changed();
}

void TVantrelBitmapPoolEntry::SetTiling(const TPointF& AValue) {
  FTiling = AValue;
  Changed();
}

void TVantrelBitmapPoolEntry::SetTilingValue(int AIndex, float AValue) {
  (AIndex == 0 ? FTiling.X : FTiling.Y) = AValue;
  // Index 0 sets X and any other index sets Y, so 1 and 2 both write Y.
  Changed();
}

// Copies into the owned bitmap instead of taking the pointer. Changed is not called directly; the
// bitmap's OnChange handler calls it if the bitmap reports a change.
void TVantrelBitmapPoolEntry::SetBitmap(TBitmap* AValue) { FBitmap->Assign(AValue); }

void TVantrelBitmapPoolEntry::SetTextureKind(TVantrelTextureKind AValue) {
  FSettings.TextureKind = AValue;
  ApplyFormatToBitmap();
  Changed();
}

void TVantrelBitmapPoolEntry::SetDataType(TVantrelTextureDataType AValue) {
  FSettings.DataType = AValue;
  ApplyFormatToBitmap();
  Changed();
}

void TVantrelBitmapPoolEntry::SetInternalFormat(TPixelFormatEx AValue) {
  FSettings.InternalFormat = AValue;
  // The format is adjusted to suit the new internal format, so the two are set together; the
  // bitmap then gets all the settings again before the pool hears of the change.
  FSettings.Format = TPixelFormatExHelper::CompatibleFormat(AValue, FSettings.Format);
  ApplyFormatToBitmap();
  Changed();
}

void TVantrelBitmapPoolEntry::SetFormat(TPixelFormatEx AValue) {
  // The format passes the same check against itself: it stays, a mismatch is only logged.
  FSettings.Format = TPixelFormatExHelper::CompatibleFormat(AValue, AValue);
  ApplyFormatToBitmap();
  Changed();
}

void TVantrelBitmapPoolEntry::SetWrapS(TVantrelTextureWrap AValue) {
  FSettings.Wrapping[0] = AValue;
  {
    // The bracket is scoped so that EndSetup runs before Changed; the pool is notified only after
    // the bitmap's setup has closed. The other wrap, filter and border setters follow the same
    // order.
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetWrapS(AValue);
  }
  Changed();
}

void TVantrelBitmapPoolEntry::SetWrapT(TVantrelTextureWrap AValue) {
  FSettings.Wrapping[1] = AValue;
  {
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetWrapT(AValue);
  }
  Changed();
}

void TVantrelBitmapPoolEntry::SetWrapR(TVantrelTextureWrap AValue) {
  FSettings.Wrapping[2] = AValue;
  {
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetWrapR(AValue);
  }
  Changed();
}

void TVantrelBitmapPoolEntry::SetMinFilter(TTextureFilter AValue) {
  FSettings.MinMagFilter[0] = AValue;
  {
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetMinFilter(AValue);
  }
  Changed();
}

void TVantrelBitmapPoolEntry::SetMagFilter(TTextureFilter AValue) {
  FSettings.MinMagFilter[1] = AValue;
  {
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetMagFilter(AValue);
  }
  Changed();
}

void TVantrelBitmapPoolEntry::SetBorderColor(TAlphaColor AValue) {
  // The colour is stored as floating-point components; StoreToDefinition converts BorderColor()
  // the same way.
  FSettings.BorderColor = TAlphaColorF::Create(AValue);
  {
    TBitmapSetup LSetup(FBitmap);
    FBitmap->SetBorderColor(FSettings.BorderColor);
  }
  Changed();
}

// There is nothing to read at this level; the terrain bitmap reads its extension after calling
// this.
void TVantrelBitmapPoolEntry::LoadFromDefinition(TCustomDef* ADef) { (void)ADef; }

void TVantrelBitmapPoolEntry::StoreToDefinition(TCustomDef* ADef) {
  // Only texture definitions are written; the name and the bitmap's contents are not stored here.
  // The enum formats go out as int32 values.
  auto* LDef = dynamic_cast<TTextureDef*>(ADef);
  if (!LDef) return;
  LDef->Tiling = Tiling();
  LDef->IsDynamic = IsDynamic();
  LDef->IgnoreInArray = IgnoreInArray();
  LDef->Destination = ShaderKind();
  TSamplerDef& LSampler = LDef->Sampler();
  LSampler.TextureKind = TextureKind();
  LSampler.InternalFormat = static_cast<int32_t>(InternalFormat());
  LSampler.Format = static_cast<int32_t>(Format());
  LSampler.DataType = static_cast<int32_t>(DataType());
  LSampler.WrapS = WrapS();
  LSampler.WrapT = WrapT();
  LSampler.WrapR = WrapR();
  LSampler.MinFilter = MinFilter();
  LSampler.MagFilter = MagFilter();
  LSampler.BorderColor = TAlphaColorF::Create(BorderColor());
}

void TVantrelBitmapPoolEntry::GetPixelFormat(TPixelFormatEx& AComps, TPixelFormatEx& AFormat,
                                             TVantrelTextureDataType& ADataType) const {
  AComps = FSettings.InternalFormat;
  AFormat = FSettings.Format;
  ADataType = FSettings.DataType;
}

void TVantrelBitmapPoolEntry::SetPixelFormatNoUpdate(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps,
                                                     TPixelFormatEx AFormat, TVantrelTextureDataType ADataType,
                                                     bool AProtectFormatSettings) {
  // A picture already made in these formats keeps them (the kind is not compared).
  if (FBitmap && !FBitmap->IsEmpty() && AComps == FSettings.InternalFormat && AFormat == FSettings.Format &&
      ADataType == FSettings.DataType)
    return;
  // Only the settings change: the bitmap keeps its formats until ApplyFormatToBitmap runs, and the
  // pool is not notified.
  FSettings.TextureKind = ATextureKind;
  FSettings.InternalFormat = AComps;
  FSettings.Format = AFormat;
  FSettings.DataType = ADataType;
  FProtectFormatSettings = AProtectFormatSettings;
}

void TVantrelBitmapPoolEntry::SetPixelFormat(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps,
                                             TPixelFormatEx AFormat, TVantrelTextureDataType ADataType,
                                             bool AProtectFormatSettings) {
  // A filled bitmap that already has the same three formats returns before any work, so the pool
  // is not notified either. Otherwise the settings are stored, pushed into the bitmap and
  // announced.
  if (FBitmap && !FBitmap->IsEmpty() && AComps == FSettings.InternalFormat && AFormat == FSettings.Format &&
      ADataType == FSettings.DataType)
    return;
  SetPixelFormatNoUpdate(ATextureKind, AComps, AFormat, ADataType, AProtectFormatSettings);
  ApplyFormatToBitmap();
  Changed();
}

void TVantrelBitmapPoolEntry::SetTextureWrapping(TVantrelTextureWrap AWrap) {
  // All three axes are set in FSettings, but the bitmap gets the R wrap only for kinds that
  // IsLayeredTextureKind accepts. None of the bulk setters from here on call Changed.
  FSettings.Wrapping[0] = FSettings.Wrapping[1] = FSettings.Wrapping[2] = AWrap;
  TBitmapSetup LSetup(FBitmap);
  FBitmap->SetWrapS(AWrap);
  FBitmap->SetWrapT(AWrap);
  if (IsLayeredTextureKind(FSettings.TextureKind)) FBitmap->SetWrapR(AWrap);
}

void TVantrelBitmapPoolEntry::SetTextureWrapping(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT,
                                                 TVantrelTextureWrap AWrapR) {
  // R is kept in FSettings for every kind, but it reaches the bitmap only for the two 3D kinds.
  FSettings.Wrapping[0] = AWrapS;
  FSettings.Wrapping[1] = AWrapT;
  FSettings.Wrapping[2] = AWrapR;
  TBitmapSetup LSetup(FBitmap);
  FBitmap->SetWrapS(AWrapS);
  FBitmap->SetWrapT(AWrapT);
  if (HasDepthWrap(FSettings.TextureKind)) FBitmap->SetWrapR(AWrapR);
}

void TVantrelBitmapPoolEntry::SetTextureMinMagFilter(TTextureFilter AMin, TTextureFilter AMag) {
  FSettings.MinMagFilter[0] = AMin;
  FSettings.MinMagFilter[1] = AMag;
  // Both filters are set inside one bracket.
  TBitmapSetup LSetup(FBitmap);
  FBitmap->SetMinFilter(AMin);
  FBitmap->SetMagFilter(AMag);
}

void TVantrelBitmapPoolEntry::SetExtendedProperties(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT,
                                                    TVantrelTextureWrap AWrapR, TTextureFilter AMin,
                                                    TTextureFilter AMag, TAlphaColor ABorder,
                                                    TTextureStyles AStyles) {
  // The styles go to the bitmap but are not recorded in FSettings, and StoreToDefinition does not
  // store them.
  FSettings.Wrapping[0] = AWrapS;
  FSettings.Wrapping[1] = AWrapT;
  FSettings.Wrapping[2] = AWrapR;
  FSettings.MinMagFilter[0] = AMin;
  FSettings.MinMagFilter[1] = AMag;
  FSettings.BorderColor = TAlphaColorF::Create(ABorder);
  TBitmapSetup LSetup(FBitmap);
  FBitmap->SetWrapS(AWrapS);
  FBitmap->SetWrapT(AWrapT);
  if (HasDepthWrap(FSettings.TextureKind)) FBitmap->SetWrapR(AWrapR);
  FBitmap->SetMinFilter(AMin);
  FBitmap->SetMagFilter(AMag);
  FBitmap->SetBorderColor(FSettings.BorderColor);
  FBitmap->SetStyle(AStyles);
}

void TVantrelBitmapPoolEntry::AssignTo(TPersistent* ADest) {
  // A texture entry is tried first. It gets the bitmap's texture pointer, not a copy of the
  // picture, and FProtectFormatSettings is not carried over.
  if (auto* LTexture = dynamic_cast<TVantrelTexturePoolEntry*>(ADest)) {
    LTexture->FName = FName;
    LTexture->FTiling = FTiling;
    LTexture->FSettings = FSettings;
    LTexture->FTexture = FBitmap->Texture();
    return;
  }
  if (auto* LBitmap = dynamic_cast<TVantrelBitmapPoolEntry*>(ADest)) {
    LBitmap->FName = FName;
    LBitmap->FTiling = FTiling;
    LBitmap->FSettings = FSettings;
    LBitmap->FProtectFormatSettings = FProtectFormatSettings;
    // The destination's formats are applied before the picture is copied in, so the copy lands in
    // a bitmap already set to the source's formats.
    LBitmap->ApplyFormatToBitmap();
    LBitmap->FBitmap->Assign(FBitmap);
    return;
  }
  TCollectionItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------
// TVantrelBitmapPool

TClass TVantrelBitmapPool::ClassInfo() {
  // DeclareAsArray defaults to false; the terrain pools switch it on when they are created.
  static const TClass LInfo =
      TClassBuilder<TVantrelBitmapPool>("TVantrelBitmapPool", "Vantrel.Material.Types", TOwnedCollection::ClassInfo())
          .Property("DeclareAsArray", &TVantrelBitmapPool::DeclareAsArray, &TVantrelBitmapPool::SetDeclareAsArray)
          .Default(false)
          .Event("OnUpdate", &TVantrelBitmapPool::OnUpdate)
          .Build();
  return LInfo;
}

void TVantrelBitmapPool::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TOwnedCollection::Notify(AItem, AAction);
  // Runs after the collection's own handling, and only for extraction. The item is cast
  // statically, so the pool must hold only bitmap entries.
  if (AAction == cnExtracting && OnRemoving) OnRemoving(static_cast<TVantrelBitmapPoolEntry*>(AItem));
}

}  // namespace vantrel
