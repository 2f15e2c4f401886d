// Material, texture, sampler, shader, light and camera definitions.
#include <cstdint>

#include "lib/defs/def_types.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// Reads and writes material, sampler, texture, shader, light and camera definitions as JSON
// objects, and manages the lists a material owns. A TMaterialDef creates its texture, shader,
// behaviour-reference, extension and sub-material lists on first use. Its FromJSON builds each
// child from the matching array, and its ToJSON writes only the lists that exist. A TTextureDef
// reaches its picture through FAssetRef, which it resolves while reading via the service in
// TTextureAssetService::Current, either sharing an asset the package or model already holds or
// creating one and importing its file. When asked for a bitmap, it turns the asset's shared
// picture in place or keeps a private copy when another texture has already fixed that picture in
// a different orientation.
TTextureAssetService* TTextureAssetService::Current = nullptr;
// When set, CopyBitmap creates copies of this class; when null, it uses TTextureBitmap.
TClass TTextureDef::BitmapInstanceClass = nullptr;

// A null object gives null, but a non-null object without ITextureAsset raises instead of giving
// null, so a null result always means "no asset".
ITextureAsset* TextureAssetOf(TObject* AObject) {
  if (!AObject) return nullptr;
  auto* LAsset = dynamic_cast<ITextureAsset*>(AObject);
  if (!LAsset) RaiseInvalidCast();
  return LAsset;
}

namespace {

// ToJSON indexes these tables by enum ordinal and FromJSON matches text against them, so each
// table's order must follow its enumeration's ordinals.
const char* const CTextureKindNames[] = {"Texture2D", "Texture3D", "CubeMap", "ImageTexture3D", "Array2D"};
const char* const CWrapNames[] = {"Clamp", "ClampToEdge", "ClampToBorder", "Repeated", "MirroredRepeat"};
const char* const CShaderKindNames[] = {"VertexShader", "PixelShader", "GeometryShader"};
const char* const CLanguageNames[] = {"GLSL", "HLSL", "MSL"};
const char* const CLightTypeNames[] = {"Directional", "Point", "Spot"};

// Packs R, G, B and A into the four components of a TVector3D and writes them space-separated; the
// sampler reads the string back with StrToVector3D as X, Y, Z, W.
std::string ColorToStr(const TAlphaColorF& C) { return Vector3DToStr(TVector3D(C.R, C.G, C.B, C.A), true, ' '); }

// An ordinal read from a file that names no value: the default, and a log line.
template <class E>
E OrdinalOrDefault(int32_t AValue, int ACount, E ADefault, const char* AWhat) {
  // Accepts the half-open range [0, ACount): with ACount 18, values 0 to 17 pass, while 18 or -1
  // log and yield ADefault.
  if (AValue >= 0 && AValue < ACount) return static_cast<E>(AValue);
  Log.d("<WARNING> TMaterialDef.FromJSON - invalid %s %d, using default", AWhat, AValue);
  return ADefault;
}

// The match is case-insensitive against the sampler names CWrapNames writes; "ClampToEdge", like
// any unknown text, reaches ClampToEdge through the final fallback, so written values round-trip.
TVantrelTextureWrap SamplerWrapFromText(const std::string& AText) {
  const std::string L = LowerCase(AText);
  if (L == "clamp") return TVantrelTextureWrap::Clamp;
  if (L == "clamptoborder") return TVantrelTextureWrap::ClampToBorder;
  if (L == "repeated") return TVantrelTextureWrap::Repeated;
  if (L == "mirroredrepeat") return TVantrelTextureWrap::MirroredRepeat;
  return TVantrelTextureWrap::ClampToEdge;
}

// The GL-style wrap names a texture's own "WrapS"/"WrapT" use.
TVantrelTextureWrap StrToTextureWrap(const std::string& AText) {
  // Unlike the sampler names, these use underscores and "repeat"; "clamp_to_edge" and any unknown
  // text both end at ClampToEdge.
  const std::string L = LowerCase(AText);
  if (L == "clamp") return TVantrelTextureWrap::Clamp;
  if (L == "clamp_to_border") return TVantrelTextureWrap::ClampToBorder;
  if (L == "repeat") return TVantrelTextureWrap::Repeated;
  if (L == "mirrored_repeat") return TVantrelTextureWrap::MirroredRepeat;
  return TVantrelTextureWrap::ClampToEdge;
}

// Gives null when the key is absent, so callers skip that section and leave their list as it was.
const TJSONArray* SectionArray(const TJSONObject* AValue, std::string_view AKey) {
  const TJSONValue* LValue = AValue->GetValue(AKey);
  return LValue ? &LValue->AsType<TJSONArray>() : nullptr;
}

// A null list writes no key at all, while an existing but empty list writes an empty array.
template <class T>
void WriteList(TJSONObject& AJSON, const char* AKey, const TObjectList<T>* AList) {
  if (!AList) return;
  auto LArray = std::make_unique<TJSONArray>();
  for (T* LItem : *AList) LArray->Add(LItem->ToJSON());
  AJSON.AddPair(AKey, std::move(LArray));
}

// Appends to the list, creating it only when the array exists; items already in the list stay, so
// reading into the same object twice duplicates them.
template <class TList>
void ReadExtensions(TModelDef* AModel, const TJSONObject* AValue, std::unique_ptr<TList>& AList) {
  const TJSONArray* LArray = SectionArray(AValue, "Extensions");
  if (!LArray) return;
  if (!AList) AList = std::make_unique<TList>(true);
  for (const auto& LItem : *LArray) {
    auto LExtension = std::make_unique<TExtensionDef>();
    LExtension->FromJSON(AModel, &LItem->AsType<TJSONObject>());
    // The unique_ptr frees the extension if its FromJSON throws; ownership passes to the list only
    // once it is fully read.
    AList->Add(LExtension.release());
  }
}

template <class TList>
void RemoveMatching(TList* AList, const std::function<bool(const typename std::remove_pointer_t<
                                                              decltype(AList->Items(0))>*)>& AMatch) {
  if (!AList) return;
  for (int I = AList->Count() - 1; I >= 0; --I)
    if (AMatch(AList->Items(I))) AList->Delete(I);
}

// A copy of ABitmap of the class texture definitions hand out.
TObjectPtr<TBitmap> CopyBitmap(TBitmap* ABitmap) {
  // A class set in BitmapInstanceClass wins over TTextureBitmap.
  const TClass LClass = TTextureDef::BitmapInstanceClass ? TTextureDef::BitmapInstanceClass
                                                         : TTextureBitmap::ClassInfo();
  TObjectPtr<TObject> LObject(LClass->Create());
  auto* LBitmap = dynamic_cast<TBitmap*>(LObject.get());
  if (!LBitmap) RaiseInvalidCast();
  // Ownership leaves LObject only after the cast succeeded; if RaiseInvalidCast throws, LObject
  // still frees the created object.
  LObject.release();
  TObjectPtr<TBitmap> LResult(LBitmap);
  // Assign copies the picture's content into the new object, so later flips on the copy leave
  // ABitmap untouched.
  LResult->Assign(ABitmap);
  return LResult;
}

// Turns a picture from the orientation AFrom to ATo (flips relative to the loaded picture).
void Reorient(TBitmap* ABitmap, TTextureFlippings AFrom, TTextureFlippings ATo) {
  // An axis is flipped only when the two sets disagree on it, since a flip undoes itself: going
  // from {Vertical} to {Vertical, Horizontal} runs FlipHorizontal alone.
  if (AFrom.Contains(TTextureFlipping::Vertical) != ATo.Contains(TTextureFlipping::Vertical))
    ABitmap->FlipVertical();
  if (AFrom.Contains(TTextureFlipping::Horizontal) != ATo.Contains(TTextureFlipping::Horizontal))
    ABitmap->FlipHorizontal();
}

}  // namespace

// ---------------------------------------------------------------------------
// TSamplerDef

std::unique_ptr<TJSONObject> TSamplerDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  LResult->AddPair("Kind", CTextureKindNames[int(TextureKind)]);
  // The three format fields are written as plain integers, while kind, filters and wraps go out as
  // names.
  LResult->AddPair("InternalFormat", int64_t(InternalFormat));
  LResult->AddPair("Format", int64_t(Format));
  LResult->AddPair("DataType", int64_t(DataType));
  LResult->AddPair("BorderColor", ColorToStr(BorderColor));
  LResult->AddPair("MinFilter", MinFilter == TTextureFilter::Nearest ? "Nearest" : "Linear");
  LResult->AddPair("MagFilter", MagFilter == TTextureFilter::Nearest ? "Nearest" : "Linear");
  LResult->AddPair("WrapS", CWrapNames[int(WrapS)]);
  LResult->AddPair("WrapT", CWrapNames[int(WrapT)]);
  LResult->AddPair("WrapR", CWrapNames[int(WrapR)]);
  return LResult;
}

void TSamplerDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  const std::string LKind = LowerCase(ReadJSONString(AValue, "Kind", "Texture2D"));
  // Texture2D is preset, so the loop starts at ordinal 1; unknown or missing text leaves
  // Texture2D, and the comparison ignores case.
  TextureKind = TVantrelTextureKind::Texture2D;
  for (int I = 1; I < 5; ++I)
    if (LKind == LowerCase(CTextureKindNames[I])) TextureKind = static_cast<TVantrelTextureKind>(I);
  // Each of the three integers takes its literal default only when its key is missing.
  InternalFormat = ReadJSONInteger(AValue, "InternalFormat", 59);
  Format = ReadJSONInteger(AValue, "Format", 4);
  DataType = ReadJSONInteger(AValue, "DataType", 1);
  const std::string LBorder = ReadJSONString(AValue, "BorderColor", "");
  // A missing or empty border string leaves BorderColor as it was.
  if (!LBorder.empty()) {
    const TVector3D V = StrToVector3D(LBorder);
    BorderColor = {V.X, V.Y, V.Z, V.W};
  }
  // Only keys carrying text change a filter; any text other than "nearest" in any case, such as
  // "Bilinear", gives Linear.
  for (auto [LKey, LFilter] : {std::pair{"MinFilter", &MinFilter}, std::pair{"MagFilter", &MagFilter}}) {
    const std::string LText = ReadJSONString(AValue, LKey, "");
    if (!LText.empty()) *LFilter = LowerCase(LText) == "nearest" ? TTextureFilter::Nearest : TTextureFilter::Linear;
  }
  // This reads WrapR too, with the sampler's own names, unlike the GL-style WrapS/WrapT on the
  // texture.
  for (auto [LKey, LWrap] : {std::pair{"WrapS", &WrapS}, std::pair{"WrapT", &WrapT}, std::pair{"WrapR", &WrapR}}) {
    const std::string LText = ReadJSONString(AValue, LKey, "");
    if (!LText.empty()) *LWrap = SamplerWrapFromText(LText);
  }
}

// ---------------------------------------------------------------------------
// TTextureDef

TTextureDef::TTextureDef(TMaterialDef* AMaterial, TColorChannelDef AChannel, TObject* AAsset, bool AIsAssetOwner)
    : Channel(AChannel), FMaterial(AMaterial) {
  // The owner flag comes after the asset: a caller handing an asset over marks it
  // standalone itself.
  SetAssetRef(AAsset);
  IsAssetOwner = AIsAssetOwner;
}

TTextureDef::~TTextureDef() = default;

void TTextureDef::SetAssetRef(TObject* AValue) {
  // The asset cast runs first, so an object of the wrong class raises before any state changes.
  ITextureAsset* LAsset = TextureAssetOf(AValue);
  // The private copy and its flip state were made from the old asset, so they are dropped only
  // when the reference really changes; setting the same object again keeps them.
  if (AValue != FAssetRef) {
    FOwnBitmap.reset();
    FFlipState = {};
  }
  FAssetRef = AValue;
  // A null value or a texture with no material or model stores the reference without registering
  // it.
  if (!LAsset || !FMaterial || !FMaterial->Model()) return;
  // The standalone mark depends on IsAssetOwner as it is at this call, which is why the
  // constructor assigns the flag only afterwards.
  if (IsAssetOwner) LAsset->SetIsStandalone(true);
  FMaterial->Model()->RegisterTextureAsset(AValue);
}

// Returns one of three things: a fresh copy the caller owns (ADoClone), the asset's shared picture
// turned to this texture's Flipping, or a copy this texture keeps in FOwnBitmap.
TBitmap* TTextureDef::GetAssetBitmapInstance(bool ADoClone) {
  ITextureAsset* LAsset = TextureAssetOf(FAssetRef);
  if (!LAsset) return nullptr;
  TBitmap* LShared = LAsset->Bitmap();
  // A picture that is missing or empty throws, so the asset must be imported before the first
  // call.
  if (!LShared || LShared->IsEmpty())
    throw Exception("failed to request bitmap instance of texture asset - texture was not loaded physically yet");
  // release() hands the new copy to the caller, who must free it; FOwnBitmap is not touched.
  if (ADoClone) return CopyBitmap(LShared).release();
  if (LAsset->Cached() && LAsset->IsStandalone()) {
    // Such a picture is always copied; the texture keeps the copy, since a caller that
    // asked for no copy does not free what it gets.
    if (!FOwnBitmap) FOwnBitmap = CopyBitmap(LShared);
    return FOwnBitmap.get();
  }
  // The orientation record lives on the asset, so every texture sharing that asset sees and
  // changes the same record.
  TTextureBitmapOrientation& LOrientation = LAsset->BitmapOrientation();
  // The shared picture may be turned in place when no texture has fixed it yet, or when its fixed
  // flips already equal this texture's, in which case Reorient does nothing.
  if (!LOrientation.Fixed || LOrientation.Flips == Flipping) {
    Reorient(LShared, LOrientation.Flips, Flipping);
    // Fixing the orientation makes later textures with other flips take the copy path instead of
    // turning the shared picture again.
    LOrientation = {true, Flipping};
    // The shared picture now serves this texture, so a private copy from an earlier call is no
    // longer needed.
    FOwnBitmap.reset();
    FFlipState = Flipping;
    ApplyWraps(LShared);
    return LShared;
  }
  // Another texture has fixed the shared picture in a different orientation: turning
  // it would turn that texture's picture too, so this one gets a copy of its own.
  if (!FOwnBitmap || FFlipState != Flipping) {
    FOwnBitmap = CopyBitmap(LShared);
    Reorient(FOwnBitmap.get(), LOrientation.Flips, Flipping);
  }
  FFlipState = Flipping;
  // Wraps are applied on every call, so sampler changes made since the last call still reach the
  // picture.
  ApplyWraps(FOwnBitmap.get());
  return FOwnBitmap.get();
}

void TTextureDef::ApplyWraps(TBitmap* ABitmap) const {
  // Only bitmaps that implement ITextureBitmapWraps receive the sampler's three wraps; others are
  // left as they are.
  if (auto* LWraps = dynamic_cast<ITextureBitmapWraps*>(ABitmap))
    LWraps->SetTextureWraps(FSampler.WrapS, FSampler.WrapT, FSampler.WrapR);
}

// There is no duplicate check, so one id can be added twice; the list is created on first use.
TExtensionDef* TTextureDef::AddExtension(const std::string& AId) {
  if (!FExtensions) FExtensions = std::make_unique<TExtensionDefList>(true);
  auto* LExtension = new TExtensionDef();
  LExtension->SetId(AId);
  FExtensions->Add(LExtension);
  return LExtension;
}

TExtensionDef* TTextureDef::GetExtension(std::string_view AId) const {
  return FExtensions ? FExtensions->FindExtensionById(AId) : nullptr;
}

void TTextureDef::RemoveExtension(std::string_view AId) {
  // Removes only the single extension GetExtension finds; other extensions with the same id
  // remain.
  if (TExtensionDef* LExtension = GetExtension(AId)) FExtensions->Remove(LExtension);
}

void TTextureDef::ClearExtensions() {
  if (FExtensions) FExtensions->Clear();
}

int64_t TTextureDef::GetSize() const {
  // A size estimate: the base size, plus the list object and each extension's own size when a list
  // exists.
  int64_t LSize = TCustomDef::GetSize();
  if (FExtensions) {
    LSize += int64_t(sizeof(TExtensionDefList));
    for (TExtensionDef* LExtension : *FExtensions) LSize += LExtension->GetSize();
  }
  return LSize;
}

TObject* TTextureDef::GetAssetsPackage() const {
  // A missing material throws, but a material without a model only gives null.
  if (!FMaterial) throw Exception("failed to get package - material of TTextureDef not assigned");
  return FMaterial->Model() ? FMaterial->Model()->Package() : nullptr;
}

std::unique_ptr<TJSONObject> TTextureDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  // The channel goes out as its integer ordinal, matching the 0 to 17 range FromJSON accepts.
  LResult->AddPair("Channel", int64_t(int(Channel)));
  LResult->AddPair("Flipping", TextureFlippingsToStr(Flipping));
  LResult->AddPair("Tiling", PointFToStr(Tiling, ' '));
  LResult->AddPair("IsDynamic", IsDynamic);
  LResult->AddPair("IgnoreInArray", IgnoreInArray);
  LResult->AddPair("Destination", Destination == TContextShaderKind::VertexShader ? "VertexShader" : "PixelShader");
  LResult->AddPair("Sampler", FSampler.ToJSON());
  // A live asset is preferred; otherwise the object kept when no service could hold the asset is
  // written back; otherwise JSON null.
  if (ITextureAsset* LAsset = TextureAssetOf(FAssetRef))
    LResult->AddPair("Asset", LAsset->ToJSON());
  else if (FAssetJSON)
    LResult->AddPair("Asset", FAssetJSON->Clone());
  else
    LResult->AddPair("Asset", std::make_unique<TJSONNull>());
  WriteList(*LResult, "Extensions", FExtensions.get());
  return LResult;
}

void TTextureDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // Channels outside 0 to 17 fall back to Diffuse with a log line.
  Channel = OrdinalOrDefault(ReadJSONInteger(AValue, "Channel", 0), 18, TColorChannelDef::Diffuse, "channel");
  const std::string LFlipping = ReadJSONString(AValue, "Flipping", "");
  // A missing Flipping clears the set rather than keeping the previous flips.
  Flipping = LFlipping.empty() ? TTextureFlippings() : StrToTextureFlippings(LFlipping);
  // These GL-style wraps are read before the nested Sampler object, so a WrapS or WrapT in
  // "Sampler" overrides them.
  if (const std::string LWrap = ReadJSONString(AValue, "WrapS", ""); !LWrap.empty())
    FSampler.WrapS = StrToTextureWrap(LWrap);
  if (const std::string LWrap = ReadJSONString(AValue, "WrapT", ""); !LWrap.empty())
    FSampler.WrapT = StrToTextureWrap(LWrap);
  if (const std::string LTiling = ReadJSONString(AValue, "Tiling", ""); !LTiling.empty())
    Tiling = StrToPointF(LTiling);
  IsDynamic = ReadJSONBoolean(AValue, "IsDynamic", false);
  IgnoreInArray = ReadJSONBoolean(AValue, "IgnoreInArray", false);
  // Any text other than "vertexshader", in any case, selects PixelShader.
  Destination = LowerCase(ReadJSONString(AValue, "Destination", "PixelShader")) == "vertexshader"
                    ? TContextShaderKind::VertexShader
                    : TContextShaderKind::PixelShader;
  if (IsJSONValueOfClass<TJSONObject>(AValue, "Sampler"))
    FSampler.FromJSON(AModel, &AValue->GetValue("Sampler")->AsType<TJSONObject>());
  // The null that ToJSON writes for a texture without an asset is not an object, so it is skipped
  // here.
  if (IsJSONValueOfClass<TJSONObject>(AValue, "Asset")) {
    const TJSONObject* LAsset = &AValue->GetValue("Asset")->AsType<TJSONObject>();
    if (!HasJSONValue(LAsset, "Type")) throw Exception("failed to load asset - type not set");
    const std::string LType = ReadJSONText(LAsset, "Type", "");
    // Only these two type names are accepted; any other name throws, and so does a missing Type.
    if (LType != "Vantrel.AssetsManager.TVantrelTextureAsset" && LType != "TVantrelTextureAsset")
      throw Exception(Format("TextureDef contains a not compatible asset: %s", LType));
    ResolveAsset(LAsset);
  }
  ReadExtensions(AModel, AValue, FExtensions);
}

void TTextureDef::ResolveAsset(const TJSONObject* AValue) {
  // A missing Id reads as the empty GUID.
  const TGUID LId = ReadJSONGUID(AValue, "Id", TGUID());
  TTextureAssetService* LService = TTextureAssetService::Current;
  TObject* LPackage = LService ? GetAssetsPackage() : nullptr;
  TModelDef* LModel = FMaterial ? FMaterial->Model() : nullptr;
  if (!LService || !LModel) {
    // Nothing can hold an asset here: keep the object as read, to be written back.
    FAssetJSON.reset(static_cast<TJSONObject*>(AValue->Clone().release()));
    return;
  }
  // Relative or missing files are looked for beside the model file.
  const std::string LModelFolder = ExtractFilePath(LModel->Filename);

  // With a package, the asset is looked up by id in the model's own asset; a hit is shared through
  // SetAssetRef, and IsAssetOwner stays as it was.
  if (LPackage) {
    TObject* LOwner = LModel->Asset();
    if (TObject* LFound = LService->GetOwnerAssetFromId(LPackage, LOwner, TTextureAssetService::TextureGroup, LId)) {
      SetAssetRef(LFound);
      return;
    }
    // When the id is not found, an empty asset is added under it and referenced before its JSON is
    // read, so the package holds it even if the import later fails.
    TObject* LNew = LService->AddEmptyAsset(LPackage, LOwner, TTextureAssetService::TextureGroup, LId);
    if (!LNew)
      throw Exception(Format("failed to load asset %s - the package has no texture assets group", LId.ToString()));
    ITextureAsset* LAsset = TextureAssetOf(LNew);
    SetAssetRef(LNew);
    LAsset->FromJSON(AValue);
    std::string LPath = LAsset->OriginalFilename();
    // A stored path that no longer exists is retried by file name in the model's folder:
    // "/tex/wood.png" with the model in "/models/" becomes "/models/wood.png".
    if (!FileExists(LPath)) LPath = LModelFolder + ExtractFileName(LPath);
    if (FileExists(LPath))
      LAsset->ImportFromFile(LPath);
    else
      LAsset->ImportFromStream(LPath, nullptr);
    return;
  }

  // Without a package, a temporary asset is read from the JSON so the model can compare it with
  // the assets it already holds.
  TObjectPtr<TObject> LNew(LService->CreateTextureAsset());
  ITextureAsset* LAsset = TextureAssetOf(LNew.get());
  LAsset->FromJSON(AValue);
  if (TObject* LFound = LModel->TryGetTextureAsset(LNew.get())) {
    // The model already holds this picture: share it.
    IsAssetOwner = false;
    // Frees the temporary asset, since the shared one is used instead.
    LNew.reset();
    FOwnBitmap.reset();
    FFlipState = {};
    FAssetRef = LFound;
    return;
  }
  // The owner flag is set before SetAssetRef, so the new asset gets marked standalone and
  // registered with the model.
  IsAssetOwner = true;
  SetAssetRef(LNew.release());
  std::string LPath = LAsset->OriginalFilename();
  // Only a relative folder is prefixed: "tex/wood.png" becomes the model folder plus
  // "tex/wood.png", while absolute paths stay as read.
  if (IsRelativePath(ExtractFilePath(LPath))) LPath = LModelFolder + LPath;
  LAsset->ImportFromStream(LPath, nullptr);
}

// ---------------------------------------------------------------------------
// TShaderDef

std::unique_ptr<TJSONObject> TShaderDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  // Kinds with ordinal 3 or above write no "Kind" key, and reading such an object leaves Kind
  // unchanged.
  if (int(Kind) < 3) LResult->AddPair("Kind", CShaderKindNames[int(Kind)]);
  LResult->AddPair("Language", CLanguageNames[int(Language)]);
  std::string LText;
  // Every line, the last included, ends with CR LF: {"a","b"} gives "a\r\nb\r\n", which FromJSON
  // splits back into two lines with no trailing empty one.
  for (const std::string& LLine : SourceCode) LText += LLine + "\r\n";
  LResult->AddPair("SourceCode", LText);
  return LResult;
}

void TShaderDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // The comparison ignores case; a missing or unknown kind leaves Kind as it was.
  const std::string LKind = UpperCase(ReadJSONString(AValue, "Kind", ""));
  for (int I = 0; I < 3; ++I)
    if (LKind == UpperCase(CShaderKindNames[I])) Kind = static_cast<TShaderDefKind>(I);
  // The table names are already upper case, so a plain comparison suffices; a missing key gives
  // GLSL, while unknown text leaves Language unchanged.
  const std::string LLanguage = UpperCase(ReadJSONString(AValue, "Language", "GLSL"));
  for (int I = 0; I < 3; ++I)
    if (LLanguage == CLanguageNames[I]) Language = static_cast<TShaderLanguage>(I);
  // Splits on CR, LF or CR LF, counting CR LF as one break: "a\r\n\nb" gives "a", "" and "b", and
  // empty text gives no lines.
  SourceCode.clear();
  const std::string LText = ReadJSONString(AValue, "SourceCode", "");
  size_t LStart = 0;
  while (LStart < LText.size()) {
    size_t LEnd = LText.find_first_of("\r\n", LStart);
    if (LEnd == std::string::npos) LEnd = LText.size();
    SourceCode.push_back(LText.substr(LStart, LEnd - LStart));
    // Skipping the LF after a CR keeps a CR LF pair from producing an extra empty line.
    if (LEnd < LText.size() && LText[LEnd] == '\r' && LEnd + 1 < LText.size() && LText[LEnd + 1] == '\n') ++LEnd;
    LStart = LEnd + 1;
  }
}

// ---------------------------------------------------------------------------
// TMaterialDef

TMaterialDef::TMaterialDef(TModelDef* AModel, const std::string& AId) : FModel(AModel) {
  SetId(AId);
  // Registration needs a non-empty id; sub-materials are built with an empty id, so they register
  // later in their own FromJSON.
  if (FModel && !AId.empty()) FModel->AddMaterial(AId, this);
}

// Takes ownership of ATexDef without checking for a repeated channel; GetTexture then returns the
// first texture on a channel.
TTextureDef* TMaterialDef::AddTexture(TTextureDef* ATexDef) {
  if (!FTextures) FTextures = std::make_unique<TObjectList<TTextureDef>>(true);
  FTextures->Add(ATexDef);
  return ATexDef;
}

TTextureDef* TMaterialDef::AddTexture(TColorChannelDef AChannel, TObject* AAsset, bool AIsAssetOwner) {
  // Passing this material lets the texture reach the model, so the asset is registered with it.
  return AddTexture(new TTextureDef(this, AChannel, AAsset, AIsAssetOwner));
}

TTextureDef* TMaterialDef::GetTexture(TColorChannelDef AChannel) const {
  if (FTextures)
    for (TTextureDef* LTexture : *FTextures)
      if (LTexture->Channel == AChannel) return LTexture;
  return nullptr;
}

void TMaterialDef::ClearTextures() {
  if (FTextures) FTextures->Clear();
}

TShaderDef* TMaterialDef::AddShader(const std::string& AId, TShaderDefKind AKind, std::string_view ASourceCode,
                                    TShaderLanguage ALanguage) {
  if (!FShaders) FShaders = std::make_unique<TObjectList<TShaderDef>>(true);
  auto LShader = std::make_unique<TShaderDef>();
  LShader->SetId(AId);
  LShader->Kind = AKind;
  LShader->Language = ALanguage;
  TJSONObject LSource;
  LSource.AddPair("SourceCode", std::string(ASourceCode));
  // Split into lines the same way a read shader is.
  TShaderDef LLines;
  LLines.FromJSON(nullptr, &LSource);
  LShader->SourceCode = std::move(LLines.SourceCode);
  // If Add throws, LShader still frees the shader; after a successful Add, the list owns it.
  FShaders->Add(LShader.get());
  return LShader.release();
}

TShaderDef* TMaterialDef::GetShader(std::string_view AId) const {
  // Returns the first shader with that id.
  if (FShaders)
    for (TShaderDef* LShader : *FShaders)
      if (LShader->Id() == AId) return LShader;
  return nullptr;
}

TShaderDef* TMaterialDef::GetShader(TShaderDefKind AKind) const {
  // Returns the first shader of that kind, even when several exist.
  if (FShaders)
    for (TShaderDef* LShader : *FShaders)
      if (LShader->Kind == AKind) return LShader;
  return nullptr;
}

void TMaterialDef::RemoveShader(std::string_view AId) {
  RemoveMatching(FShaders.get(), [AId](const TShaderDef* S) { return S->Id() == AId; });
}

void TMaterialDef::RemoveShaders(TShaderDefKind AKind) {
  RemoveMatching(FShaders.get(), [AKind](const TShaderDef* S) { return S->Kind == AKind; });
}

void TMaterialDef::ClearShaders() {
  if (FShaders) FShaders->Clear();
}

TBehaviourRefDef* TMaterialDef::AddMaterialBehaviourRef(const std::string& ADisplayName, TBehaviourDef* ABehaviour) {
  // An empty display name or a null behaviour adds nothing and gives null.
  if (ADisplayName.empty() || !ABehaviour) return nullptr;
  if (!FBehaviourRefs) FBehaviourRefs = std::make_unique<TObjectList<TBehaviourRefDef>>(true);
  auto* LRef = new TBehaviourRefDef();
  // The reference takes its id from the behaviour, so lookups by id match the behaviour's id.
  LRef->SetId(ABehaviour->Id());
  LRef->SetDisplayName(ADisplayName);
  LRef->SetReference(ABehaviour);
  FBehaviourRefs->Add(LRef);
  return LRef;
}

namespace {

// Searches from the end, so among references with the same id, name or target, the one added last
// wins.
template <class F>
TBehaviourRefDef* LastRefMatching(const TObjectList<TBehaviourRefDef>* AList, F&& AMatch) {
  if (AList)
    for (int I = AList->Count() - 1; I >= 0; --I)
      if (AMatch(AList->Items(I))) return AList->Items(I);
  return nullptr;
}

}  // namespace

TBehaviourRefDef* TMaterialDef::GetMaterialBehaviourRef(std::string_view AUniqueID) const {
  return LastRefMatching(FBehaviourRefs.get(), [AUniqueID](const TBehaviourRefDef* R) { return R->Id() == AUniqueID; });
}

TBehaviourRefDef* TMaterialDef::GetMaterialBehaviourRef(const TBehaviourDef* ABehaviour) const {
  return LastRefMatching(FBehaviourRefs.get(),
                         [ABehaviour](const TBehaviourRefDef* R) { return R->Reference() == ABehaviour; });
}

TBehaviourRefDef* TMaterialDef::GetMaterialBehaviourRefByDisplayName(std::string_view ADisplayName) const {
  return LastRefMatching(FBehaviourRefs.get(),
                         [ADisplayName](const TBehaviourRefDef* R) { return R->DisplayName() == ADisplayName; });
}

void TMaterialDef::RemoveMaterialBehaviourRef(std::string_view AId) {
  RemoveMatching(FBehaviourRefs.get(), [AId](const TBehaviourRefDef* R) { return R->Id() == AId; });
}

void TMaterialDef::RemoveMaterialBehaviourRef(const TBehaviourDef* ABehaviour) {
  RemoveMatching(FBehaviourRefs.get(), [ABehaviour](const TBehaviourRefDef* R) { return R->Reference() == ABehaviour; });
}

void TMaterialDef::ClearMaterialBehaviourRefs() {
  if (FBehaviourRefs) FBehaviourRefs->Clear();
}

TExtensionDef* TMaterialDef::AddExtension(const std::string& AId) {
  if (!FExtensions) FExtensions = std::make_unique<TExtensionDefList>(true);
  auto* LExtension = new TExtensionDef();
  LExtension->SetId(AId);
  FExtensions->Add(LExtension);
  return LExtension;
}

TExtensionDef* TMaterialDef::GetExtension(std::string_view AId) const {
  // Searches from the end and returns the last added extension with that id.
  if (FExtensions)
    for (int I = FExtensions->Count() - 1; I >= 0; --I)
      if (FExtensions->Items(I)->Id() == AId) return FExtensions->Items(I);
  return nullptr;
}

void TMaterialDef::RemoveExtension(std::string_view AId) {
  RemoveMatching(FExtensions.get(), [AId](const TExtensionDef* E) { return E->Id() == AId; });
}

void TMaterialDef::ClearExtensions() {
  if (FExtensions) FExtensions->Clear();
}

namespace {
void CheckLayered(const TMaterialDef& AMaterial, const char* AVerb) {
  // Raises unless Kind is mkLayered, so Kind must be set before any sub-material is added or
  // looked up.
  if (AMaterial.Kind != TMaterialDefKind::mkLayered)
    throw Exception(Format("cannot %s none layered material - set \"<TMaterialDef>.Kind\" at first to "
                           "\"TMaterialDefKind.Layered\"",
                           AVerb));
}
}  // namespace

void TMaterialDef::AddLayeredMaterial(TMaterialDef* AMaterial) {
  CheckLayered(*this, "add submaterial to");
  if (!FMaterials) FMaterials = std::make_unique<TObjectList<TMaterialDef>>(true);
  // Takes ownership of AMaterial; ids are not checked for repeats.
  FMaterials->Add(AMaterial);
}

TMaterialDef* TMaterialDef::GetLayeredMaterial(std::string_view AId) const {
  CheckLayered(*this, "get submaterial of");
  if (FMaterials)
    for (TMaterialDef* LMaterial : *FMaterials)
      if (LMaterial->Id() == AId) return LMaterial;
  return nullptr;
}

TMaterialDef* TMaterialDef::GetLayeredMaterialByIndex(int AIdx) const {
  CheckLayered(*this, "get submaterial of");
  // An index outside 0 to Count-1, or no list, gives null, but a non-layered material raises
  // first.
  if (!FMaterials || AIdx < 0 || AIdx >= FMaterials->Count()) return nullptr;
  return FMaterials->Items(AIdx);
}

// Drops the whole list and the sub-materials it owns; the next add creates a new list.
void TMaterialDef::ClearLayeredMaterials() { FMaterials.reset(); }

int64_t TMaterialDef::GetSize() const {
  int64_t LSize = TCustomDef::GetSize();
  // Generic over all five list types: each existing list adds its own object size plus the sizes
  // of its items.
  auto Add = [&LSize](const auto* AList) {
    if (!AList) return;
    LSize += int64_t(sizeof(*AList));
    for (const auto* LItem : *AList) LSize += LItem->GetSize();
  };
  Add(FTextures.get());
  Add(FShaders.get());
  Add(FBehaviourRefs.get());
  Add(FExtensions.get());
  Add(FMaterials.get());
  return LSize;
}

std::unique_ptr<TJSONObject> TMaterialDef::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  J->AddPair("Type", TypeName);
  // The model is written by id only; reading does not use this key.
  J->AddPair("Model", FModel ? FModel->Id() : std::string());
  J->AddPair("Kind", int64_t(int(Kind)));
  // These shading flags are written only for custom materials, and FromJSON reads them only then,
  // so for other kinds they keep their current values.
  if (Kind == TMaterialDefKind::mkCustom) {
    J->AddPair("ShadingModel", int64_t(int(ShadingModel)));
    J->AddPair("UseTexturing", UseTexturing);
    J->AddPair("UseTexture0", UseTexture0);
    J->AddPair("UseLighting", UseLighting);
    J->AddPair("UseVertexColor", UseVertexColor);
    J->AddPair("UseSpecular", UseSpecular);
  }
  J->AddPair("UseOpacity", UseOpacity);
  J->AddPair("Opacity", double(Opacity));
  J->AddPair("DoubleSided", DoubleSided);
  J->AddPair("Diffuse", ColorToStr(Diffuse));
  J->AddPair("Ambient", ColorToStr(Ambient));
  J->AddPair("Emissive", ColorToStr(Emissive));
  J->AddPair("Specular", ColorToStr(Specular));
  J->AddPair("SpecPow", double(SpecPow));
  J->AddPair("Brightness", double(Brightness));
  J->AddPair("ReflectionColor", ColorToStr(ReflectionColor));
  J->AddPair("ReflectionPower", double(ReflectionPower));
  J->AddPair("UseReflection", UseReflection);
  J->AddPair("RefractionColor", ColorToStr(RefractionColor));
  J->AddPair("RefractionPower", double(RefractionPower));
  J->AddPair("UseRefraction", UseRefraction);
  J->AddPair("Metallic", double(Metallic));
  J->AddPair("Roughness", double(Roughness));
  J->AddPair("AO", double(AO));
  J->AddPair("UseClipping", UseClipping);
  J->AddPair("Clipping", ColorToStr(Clipping));
  J->AddPair("UseAlphaCutoff", UseAlphaCutoff);
  J->AddPair("AlphaCutoff", double(AlphaCutoff));
  J->AddPair("ParallaxOcclusionMapping", ParallaxOcclusionMapping);
  J->AddPair("ParallaxLevels", int64_t(ParallaxLevels));
  J->AddPair("NormalIntensity", double(NormalIntensity));
  J->AddPair("Tonemapping", int64_t(int(Tonemapping)));
  J->AddPair("TonemappingExposure", double(TonemappingExposure));
  WriteList(*J, "Textures", FTextures.get());
  WriteList(*J, "Shaders", FShaders.get());
  WriteList(*J, "BehaviourRefs", FBehaviourRefs.get());
  WriteList(*J, "Extensions", FExtensions.get());
  WriteList(*J, "Materials", FMaterials.get());
  return J;
}

void TMaterialDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // When "Type" appears more than once, the last one counts; a value that is not a string gives an
  // empty TypeName.
  const TJSONValue* LType = AValue->GetLastValue("Type");
  TypeName = LType && LType->TryAs<TJSONString>() ? LType->AsType<TJSONString>().Text() : std::string();
  // Registration uses the model given at construction and the id just read, so a material built
  // with an empty id registers here.
  if (FModel && !Id().empty()) FModel->AddMaterial(Id(), this);
  // F and C fall back to the current value for a missing key, while B always falls back to false.
  auto F = [AValue](const char* AKey, float ADefault) { return float(ReadJSONFloat(AValue, AKey, ADefault)); };
  auto B = [AValue](const char* AKey) { return ReadJSONBoolean(AValue, AKey, false); };
  auto C = [AValue](const char* AKey, const TAlphaColorF& ADefault) { return ReadJSONAlphaColorF(AValue, AKey, ADefault); };
  Kind = OrdinalOrDefault(ReadJSONInteger(AValue, "Kind", 0), 11, TMaterialDefKind::mkDefault, "kind");
  if (Kind == TMaterialDefKind::mkCustom) {
    ShadingModel = OrdinalOrDefault(ReadJSONInteger(AValue, "ShadingModel", 0), 4, TVantrelShadingModel::smLambert,
                                    "shading model");
    UseTexturing = B("UseTexturing");
    UseTexture0 = B("UseTexture0");
    UseLighting = B("UseLighting");
    UseVertexColor = B("UseVertexColor");
    UseSpecular = B("UseSpecular");
  }
  UseOpacity = B("UseOpacity");
  // Opacity falls back to 1, not to its current value.
  Opacity = F("Opacity", 1);
  DoubleSided = B("DoubleSided");
  Diffuse = C("Diffuse", Diffuse);
  Ambient = C("Ambient", Ambient);
  Emissive = C("Emissive", Emissive);
  Specular = C("Specular", Specular);
  SpecPow = F("SpecPow", SpecPow);
  Brightness = F("Brightness", Brightness);
  ReflectionColor = C("ReflectionColor", ReflectionColor);
  ReflectionPower = F("ReflectionPower", ReflectionPower);
  UseReflection = B("UseReflection");
  RefractionColor = C("RefractionColor", RefractionColor);
  RefractionPower = F("RefractionPower", RefractionPower);
  UseRefraction = B("UseRefraction");
  Metallic = F("Metallic", Metallic);
  Roughness = F("Roughness", Roughness);
  AO = F("AO", AO);
  Clipping = C("Clipping", Clipping);
  // An explicit "UseClipping" wins; otherwise clipping is on when the clipping colour has any
  // alpha: alpha 0.5 gives true, 0 gives false.
  UseClipping = HasJSONValue(AValue, "UseClipping") ? B("UseClipping") : Clipping.A > 0;
  // AlphaCutoff, NormalIntensity and TonemappingExposure fall back to 0, not to their current
  // values.
  AlphaCutoff = F("AlphaCutoff", 0);
  UseAlphaCutoff = B("UseAlphaCutoff");
  ParallaxOcclusionMapping = B("ParallaxOcclusionMapping");
  // A missing level count gives 16.
  ParallaxLevels = ReadJSONInteger(AValue, "ParallaxLevels", 16);
  NormalIntensity = F("NormalIntensity", 0);
  Tonemapping = OrdinalOrDefault(ReadJSONInteger(AValue, "Tonemapping", 0), 11, TVantrelTonemapping::tmNone,
                                 "tone mapping");
  TonemappingExposure = F("TonemappingExposure", 0);
  if (const TJSONArray* LArray = SectionArray(AValue, "Textures")) {
    if (!FTextures) FTextures = std::make_unique<TObjectList<TTextureDef>>(true);
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      // Each texture is built with this material so its asset resolution can reach the model; the
      // Diffuse channel is only a placeholder until FromJSON reads "Channel".
      auto LTexture = std::make_unique<TTextureDef>(this, TColorChannelDef::Diffuse, nullptr, false);
      LTexture->FromJSON(AModel, &LObject);
      FTextures->Add(LTexture.release());
    }
  }
  if (const TJSONArray* LArray = SectionArray(AValue, "Shaders")) {
    if (!FShaders) FShaders = std::make_unique<TObjectList<TShaderDef>>(true);
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto LShader = std::make_unique<TShaderDef>();
      LShader->FromJSON(AModel, &LObject);
      FShaders->Add(LShader.release());
    }
  }
  if (const TJSONArray* LArray = SectionArray(AValue, "BehaviourRefs")) {
    if (!FBehaviourRefs) FBehaviourRefs = std::make_unique<TObjectList<TBehaviourRefDef>>(true);
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto LRef = std::make_unique<TBehaviourRefDef>();
      LRef->FromJSON(AModel, &LObject);
      FBehaviourRefs->Add(LRef.release());
    }
  }
  ReadExtensions(AModel, AValue, FExtensions);
  if (const TJSONArray* LArray = SectionArray(AValue, "Materials")) {
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      // The check runs per item, so an empty "Materials" array is accepted for any kind, while a
      // non-empty one raises unless the Kind read above is mkLayered.
      CheckLayered(*this, "add submaterial to");
      // The empty id keeps the constructor from registering the sub-material; its FromJSON
      // registers it once its id is read.
      auto LMaterial = std::make_unique<TMaterialDef>(FModel, "");
      LMaterial->FromJSON(AModel, &LObject);
      AddLayeredMaterial(LMaterial.release());
    }
  }
}

// ---------------------------------------------------------------------------
// TLightDef, TCameraDef

TLightDef::TLightDef(TTransformDef* AOwner) : TTransformDef(AOwner) {
  // Registers with the model only when GetModel finds one.
  if (TModelDef* LModel = GetModel()) LModel->AddLight(this);
}

// Builds the component name from the "Light_" prefix.
std::string TLightDef::GetQualifiedComponentName() { return SanitizedComponentName("Light_"); }

bool TLightDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject*) {
  // Only the owner is resolved here; the JSON argument is not used, and the result is always true.
  LateResolveOwner(AModel);
  return true;
}

std::unique_ptr<TJSONObject> TLightDef::ToJSON() const {
  auto J = TTransformDef::ToJSON();
  J->AddPair("Owner", FOwner ? FOwner->Id() : std::string());
  J->AddPair("LightType", CLightTypeNames[int(LightType)]);
  J->AddPair("Direction", Point3DToStr(Direction, ' '));
  J->AddPair("Diffuse", ColorToStr(Diffuse));
  J->AddPair("Ambient", ColorToStr(Ambient));
  J->AddPair("Specular", ColorToStr(Specular));
  J->AddPair("Intensity", double(Intensity));
  J->AddPair("ConstantAttenuation", double(ConstantAttenuation));
  J->AddPair("LinearAttenuation", double(LinearAttenuation));
  J->AddPair("QuadraticAttenuation", double(QuadraticAttenuation));
  J->AddPair("ScatteringIntensity", double(ScatteringIntensity));
  J->AddPair("ScatteringExposure", double(ScatteringExposure));
  J->AddPair("ScatteringDecay", double(ScatteringDecay));
  J->AddPair("ScatteringDensity", double(ScatteringDensity));
  J->AddPair("SpotCutOff", double(SpotCutOff));
  J->AddPair("SpotExponent", double(SpotExponent));
  return J;
}

void TLightDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // Matching is exact and case-sensitive; a missing or unknown type gives Point.
  const std::string LType = ReadJSONString(AValue, "LightType", "");
  LightType = TLightType::Point;
  for (int I = 0; I < 3; ++I)
    if (LType == CLightTypeNames[I]) LightType = static_cast<TLightType>(I);
  Direction = ReadJSONPoint3D(AValue, "Direction", Direction);
  Diffuse = ReadJSONAlphaColorF(AValue, "Diffuse", Diffuse);
  Ambient = ReadJSONAlphaColorF(AValue, "Ambient", Ambient);
  Specular = ReadJSONAlphaColorF(AValue, "Specular", Specular);
  // Each float keeps its current value when its key is missing.
  for (auto [LKey, LField] : {std::pair{"Intensity", &Intensity}, std::pair{"ConstantAttenuation", &ConstantAttenuation},
                              std::pair{"LinearAttenuation", &LinearAttenuation},
                              std::pair{"QuadraticAttenuation", &QuadraticAttenuation},
                              std::pair{"SpotCutOff", &SpotCutOff}, std::pair{"SpotExponent", &SpotExponent},
                              std::pair{"ScatteringIntensity", &ScatteringIntensity},
                              std::pair{"ScatteringExposure", &ScatteringExposure},
                              std::pair{"ScatteringDecay", &ScatteringDecay},
                              std::pair{"ScatteringDensity", &ScatteringDensity}})
    *LField = float(ReadJSONFloat(AValue, LKey, *LField));
}

TCameraDef::TCameraDef(TTransformDef* AOwner) : TTransformDef(AOwner) {
  // Registers with the model only when GetModel finds one.
  if (TModelDef* LModel = GetModel()) LModel->AddCamera(this);
}

// Builds the component name from the "Camera_" prefix.
std::string TCameraDef::GetQualifiedComponentName() { return SanitizedComponentName("Camera_"); }

bool TCameraDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject*) {
  LateResolveOwner(AModel);
  return true;
}

std::unique_ptr<TJSONObject> TCameraDef::ToJSON() const {
  auto J = TTransformDef::ToJSON();
  J->AddPair("Owner", FOwner ? FOwner->Id() : std::string());
  // Only two names are written, and FromJSON checks for "Orthographic" alone.
  J->AddPair("Type", _Type == TCameraType::OrthographicCamera ? "Orthographic" : "Perspective");
  J->AddPair("Target", Target);
  J->AddPair("FOV", double(FOV));
  J->AddPair("AspectRatio", double(AspectRatio));
  J->AddPair("NearPlane", double(NearPlane));
  J->AddPair("FarPlane", double(FarPlane));
  return J;
}

void TCameraDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // The owner is kept as an id, and the pointer is cleared so it stays empty until
  // LateResolveFromJSON runs LateResolveOwner.
  FOwnerId = ReadJSONString(AValue, "Owner", "");
  FOwner = nullptr;
  const TJSONValue* LType = AValue->GetLastValue("Type");
  // Uses the last "Type" value; only the exact text "Orthographic" selects an orthographic camera,
  // and anything else, or a missing key, gives perspective.
  _Type = LType && LType->Value() == "Orthographic" ? TCameraType::OrthographicCamera : TCameraType::PerspectiveCamera;
  // Target and the four floats keep their current values when their keys are missing.
  Target = ReadJSONString(AValue, "Target", Target);
  FOV = float(ReadJSONFloat(AValue, "FOV", FOV));
  AspectRatio = float(ReadJSONFloat(AValue, "AspectRatio", AspectRatio));
  NearPlane = float(ReadJSONFloat(AValue, "NearPlane", NearPlane));
  FarPlane = float(ReadJSONFloat(AValue, "FarPlane", FarPlane));
}

}  // namespace vantrel
