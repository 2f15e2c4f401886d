/*
 * Names, sizes and maps pixel formats and texture data types, and defines the engine's GPU texture
 * and the texture bitmap that feeds it. The format table and the byte tables are indexed by enum
 * ordinal, so their row order must match the enums. The static ToValue entries pass through helper
 * objects held in global pointers. Those pointers start at abstract helpers that raise, so values
 * are only available once other helpers are installed. A texture copies its settings from another
 * texture or from a bitmap, and a bitmap keeps its own pixel buffer only when its format and data
 * type need something other than 4 bytes per pixel.
 */
#include "lib/context/texturing.h"

#include <cstdlib>
#include <cstring>

#include "platform/fmx/canvas.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

// One row per TPixelFormatEx ordinal: ToString reads Name, GetCorrespondingFormat reads Basis (the
// unsized transfer format) and GetCorrespondingDataType reads DataType.
struct TPixelFormatExRow {
  const char* Name;
  TPixelFormatEx Basis;
  TVantrelTextureDataType DataType;
};

using F = TPixelFormatEx;

// Row order is the enum order, since Row indexes by ordinal. IsIntegerTexture's ordinal ranges are
// the rows whose basis is an ...Integer format, so inserting a row shifts both.
constexpr TPixelFormatExRow PixelFormatExRows[PixelFormatExCount] = {
    {"None", F::None, dtUnsignedByte},
    {"RGB", F::RGB, dtUnsignedByte},
    {"RGBA", F::RGBA, dtUnsignedByte},
    {"BGR", F::BGR, dtUnsignedByte},
    {"BGRA", F::BGRA, dtUnsignedByte},
    {"RGBA16", F::RGBA, dtUnsignedShort},
    {"BGR_565", F::BGR, dtUnsignedByte},
    {"BGRA4", F::BGRA, dtUnsignedByte},
    {"BGR4", F::BGR, dtUnsignedByte},
    {"BGR5_A1", F::BGRA, dtUnsignedByte},
    {"BGR5", F::BGR, dtUnsignedByte},
    {"BGR10_A2", F::BGRA, dtUnsignedInt},
    {"RGB10_A2", F::RGBA, dtUnsignedInt},
    {"L", F::L, dtUnsignedByte},
    {"LA", F::LA, dtUnsignedByte},
    {"LA4", F::LA4, dtUnsignedByte},
    {"L16", F::L16, dtUnsignedShort},
    {"Alpha", F::Alpha, dtUnsignedByte},
    {"R16F", F::R, dtHalfFloat},
    {"RG16F", F::RG, dtHalfFloat},
    {"RGBA16F", F::RGBA, dtHalfFloat},
    {"R32F", F::R, dtFloat},
    {"RG32F", F::RG, dtFloat},
    {"RGBA32F", F::RGBA, dtFloat},
    {"R", F::R, dtUnsignedByte},
    {"R8", F::R, dtUnsignedByte},
    {"R8_SNORM", F::R, dtByte},
    {"RedInteger", F::RedInteger, dtInt},
    {"R8UI", F::RedInteger, dtUnsignedByte},
    {"R8I", F::RedInteger, dtByte},
    {"R16UI", F::RedInteger, dtUnsignedShort},
    {"R16I", F::RedInteger, dtShort},
    {"R32UI", F::RedInteger, dtUnsignedInt},
    {"R32I", F::RedInteger, dtInt},
    {"RG", F::RG, dtUnsignedByte},
    {"RG8", F::RG, dtUnsignedByte},
    {"RG8_SNORM", F::RG, dtByte},
    {"RGInteger", F::RGInteger, dtInt},
    {"RG8UI", F::RGInteger, dtUnsignedByte},
    {"RG8I", F::RGInteger, dtByte},
    {"RG16UI", F::RGInteger, dtUnsignedShort},
    {"RG16I", F::RGInteger, dtShort},
    {"RG32UI", F::RGInteger, dtUnsignedInt},
    {"RG32I", F::RGInteger, dtInt},
    {"RGB8", F::BGR, dtUnsignedByte},
    {"SRGB8", F::RGB, dtUnsignedByte},
    {"RGB565", F::RGB, dtUnsignedByte},
    {"RGB8_SNORM", F::RGB, dtByte},
    {"R11F_G11F_B10F", F::RGB, dtHalfFloat},
    {"RGB9_E5", F::RGB, dtFloat},
    {"RGB16F", F::RGB, dtHalfFloat},
    {"RGB32F", F::RGB, dtFloat},
    {"RGBInteger", F::RGBInteger, dtInt},
    {"RGB8UI", F::RGBInteger, dtUnsignedByte},
    {"RGB8I", F::RGBInteger, dtByte},
    {"RGB16UI", F::RGBInteger, dtUnsignedShort},
    {"RGB16I", F::RGBInteger, dtShort},
    {"RGB32UI", F::RGBInteger, dtUnsignedInt},
    {"RGB32I", F::RGBInteger, dtInt},
    {"RGBA8", F::BGRA, dtUnsignedByte},
    {"SRGB8_ALPHA8", F::RGBA, dtUnsignedByte},
    {"RGBA8_SNORM", F::RGBA, dtByte},
    {"RGB5_A1", F::RGBA, dtUnsignedByte},
    {"RGBA4", F::RGBA, dtUnsignedByte},
    {"RGBAInteger", F::RGBAInteger, dtInt},
    {"RGBA8UI", F::RGBAInteger, dtUnsignedByte},
    {"RGBA8I", F::RGBAInteger, dtByte},
    {"RGB10_A2UI", F::RGBAInteger, dtUnsignedInt},
    {"RGBA16UI", F::RGBAInteger, dtUnsignedShort},
    {"RGBA16I", F::RGBAInteger, dtShort},
    {"RGBA32I", F::RGBAInteger, dtInt},
    {"RGBA32UI", F::RGBAInteger, dtUnsignedInt},
    {"StencilIndex", F::StencilIndex, dtUnsignedByte},
    {"Depth", F::Depth, dtUnsignedByte},
    {"Depth16", F::Depth, dtUnsignedShort},
    {"Depth24", F::Depth, dtUnsignedInt},
    {"Depth32", F::Depth, dtFloat},
    {"Depth24Stencil8", F::DepthStencil, dtUnsignedInt},
    {"Depth32Stencil8", F::DepthStencil, dtFloat},
    {"DepthStencil", F::DepthStencil, dtUnsignedInt},
};

// Indexed by TVantrelTextureDataType ordinal; ToString and TextureDataTypeBytes both depend on
// this order.
constexpr const char* DataTypeNames[TextureDataTypeCount] = {
    "Byte", "UnsignedByte", "Short", "UnsignedShort", "Int", "UnsignedInt",
    "Float", "HalfFloat", "2Bytes", "3Bytes", "4Bytes", "Double"};
constexpr int DataTypeBytes[TextureDataTypeCount] = {1, 1, 2, 2, 4, 4, 4, 2, 2, 3, 4, 8};

// Only the upper bound is tested.
bool InRange(TPixelFormatEx AFormat) { return static_cast<int>(AFormat) < PixelFormatExCount; }

const TPixelFormatExRow& Row(TPixelFormatEx AFormat) {
  // An out-of-range format reads row 0 ("None", basis None, unsigned byte) instead of reading past
  // the table.
  return PixelFormatExRows[InRange(AFormat) ? static_cast<size_t>(AFormat) : 0];
}

constexpr char SCompatibleFormatFailed[] =
    "TPixelFormatExHelper.CompatibleFormat failed, but ignored:\r\n"
    "%s (given) <> %s (expected) (expected basis formats is different)";
constexpr char SToPixelFormatFailed[] = "failed to convert to TPixelFormat: %s is only valid in TPixelFormatEx";
constexpr char SInvalidTextureFormat[] = "invalid texture format";
constexpr char SUnknownDataType[] = "failed to retrieve datatype size - unknown datatype";

}  // namespace

// Indexed by TPixelFormatEx ordinal with PixelFormatExCount entries. AllocateBuffer multiplies a
// picture's pixel count by the entry of its transfer format.
const int PixelFormatExBytes[PixelFormatExCount] = {
    0, 3, 4, 3, 4, 8, 2, 2, 2, 2, 2, 4, 4, 1, 2, 1, 2, 1, 2, 4,  // 0..19
    8, 4, 8, 16, 1, 1, 1, 1, 1, 1, 2, 2, 4, 4, 2, 2, 2, 2, 2, 2,  // 20..39
    4, 4, 8, 8, 3, 3, 2, 3, 4, 4, 6, 12, 3, 3, 3, 6, 6, 12, 12, 4,  // 40..59
    4, 4, 2, 2, 4, 4, 4, 4, 8, 8, 16, 16, 4, 1, 2, 3, 4, 4, 5, 1};  // 60..79

// Gives -1 for an unknown type; AllocateBuffer turns that into an exception.
int TextureDataTypeBytes(TVantrelTextureDataType AType) {
  return static_cast<int>(AType) < TextureDataTypeCount ? DataTypeBytes[AType] : -1;
}

// ---- helpers ------------------------------------------------------------------------------

namespace {
const TPixelFormatExHelper LAbstractPixelFormatExHelper;
const TVantrelTextureWrapHelper LAbstractTextureWrapHelper;
const TVantrelTextureDataTypeHelper LAbstractTextureDataTypeHelper;
}  // namespace

// The static ToValue and IsIntegerTexture(intptr_t) entries dispatch through these pointers;
// replacing a pointer changes every later conversion.
const TPixelFormatExHelper* PixelFormatExHelperClass = &LAbstractPixelFormatExHelper;
const TVantrelTextureWrapHelper* VantrelTextureWrapHelperClass = &LAbstractTextureWrapHelper;
const TVantrelTextureDataTypeHelper* VantrelTextureDataTypeHelperClass = &LAbstractTextureDataTypeHelper;
const TPixelFormatExHelper& AbstractPixelFormatExHelper() { return LAbstractPixelFormatExHelper; }
const TVantrelTextureWrapHelper& AbstractTextureWrapHelper() { return LAbstractTextureWrapHelper; }
const TVantrelTextureDataTypeHelper& AbstractTextureDataTypeHelper() { return LAbstractTextureDataTypeHelper; }

// The abstract helpers raise through RaiseAbstractError, so a conversion made while they are
// installed fails instead of returning a value.
intptr_t TPixelFormatExHelper::DoToValue(TPixelFormatEx) const { RaiseAbstractError(); }
bool TPixelFormatExHelper::DoIsIntegerTexture(intptr_t) const { RaiseAbstractError(); }
intptr_t TVantrelTextureWrapHelper::DoToValue(TVantrelTextureWrap) const { RaiseAbstractError(); }
intptr_t TVantrelTextureDataTypeHelper::DoToValue(TVantrelTextureDataType) const { RaiseAbstractError(); }

intptr_t TPixelFormatExHelper::ToValue(TPixelFormatEx AFormat) { return PixelFormatExHelperClass->DoToValue(AFormat); }

intptr_t TPixelFormatExHelper::ToValue(TPixelFormat AFormat) {
  // TPixelFormat ordinals are taken as the TPixelFormatEx of the same ordinal.
  return ToValue(static_cast<TPixelFormatEx>(static_cast<uint8_t>(AFormat)));
}

TPixelFormat TPixelFormatExHelper::ToPixelFormat(TPixelFormatEx AFormat) {
  // Only ordinals up to RGBA32F exist in TPixelFormat. RGBA16F passes through unchanged, while R8
  // or RGB8 raises with its name.
  if (static_cast<int>(AFormat) > static_cast<int>(TPixelFormatEx::RGBA32F))
    throw Exception(Format(SToPixelFormatFailed, ToString(AFormat)));
  return static_cast<TPixelFormat>(static_cast<uint8_t>(AFormat));
}

TPixelFormatEx TPixelFormatExHelper::GetCorrespondingFormat(TPixelFormatEx AComp) { return Row(AComp).Basis; }

TVantrelTextureDataType TPixelFormatExHelper::GetCorrespondingDataType(TPixelFormatEx AComp) {
  return Row(AComp).DataType;
}

// Adjusts only a requested BGR or BGRA transfer format; any other request is returned unchanged.
TPixelFormatEx TPixelFormatExHelper::CompatibleFormat(TPixelFormatEx AComp, TPixelFormatEx AFormat) {
  if (AFormat != F::BGRA && AFormat != F::BGR) return AFormat;
  const int LComp = static_cast<int>(AComp);
  // For RGB-ordered component formats (the listed ones and RGB8 through RGBA32UI) the request
  // gives way to the table's basis. With components SRGB8_ALPHA8 and a request of BGRA, the result
  // is RGBA; with RGBA8 and BGRA, it stays BGRA.
  if (AComp == F::RGB || AComp == F::RGBA || AComp == F::RGBA16 || AComp == F::RGB10_A2 || AComp == F::RGBA16F ||
      AComp == F::RGBA32F || (LComp >= static_cast<int>(F::RGB8) && LComp <= static_cast<int>(F::RGBA32UI)))
    return GetCorrespondingFormat(AComp);
  const TPixelFormatEx LBasis = GetCorrespondingFormat(AComp);
  // Any other mismatch is only logged, and the request is kept. With components L and a request of
  // BGR, the basis L differs, so the log names both and BGR is returned.
  if (LBasis != AFormat) Log.d(SCompatibleFormatFailed, ToString(AFormat), ToString(LBasis));
  return AFormat;
}

std::string TPixelFormatExHelper::ToString(TPixelFormatEx AFormat) {
  // Gives "?" for an ordinal past the table, whereas Row would fall back to "None".
  return InRange(AFormat) ? Row(AFormat).Name : "?";
}

bool TPixelFormatExHelper::IsIntegerTexture(TPixelFormatEx AFormat) {
  const int V = static_cast<int>(AFormat);
  // These four ranges are the RedInteger, RGInteger, RGBInteger and RGBAInteger rows together with
  // their sized variants.
  return (V >= 27 && V <= 33) || (V >= 37 && V <= 43) || (V >= 52 && V <= 58) || (V >= 64 && V <= 71);
}

bool TPixelFormatExHelper::IsIntegerTexture(intptr_t AFormat) {
  return PixelFormatExHelperClass->DoIsIntegerTexture(AFormat);
}

intptr_t TVantrelTextureWrapHelper::ToValue(TVantrelTextureWrap AType) {
  return VantrelTextureWrapHelperClass->DoToValue(AType);
}

intptr_t TVantrelTextureDataTypeHelper::ToValue(TVantrelTextureDataType AType) {
  return VantrelTextureDataTypeHelperClass->DoToValue(AType);
}

std::string TVantrelTextureDataTypeHelper::ToString(TVantrelTextureDataType AType) {
  return static_cast<int>(AType) < TextureDataTypeCount ? DataTypeNames[AType] : "?";
}

TVantrelTextureWrap StrToTextureWrap(std::string_view AText) {
  // Trims and lowercases before comparing, so " Repeat " gives Repeated. Unknown text falls back
  // to ClampToEdge.
  const std::string LText = LowerCase(Trim(AText));
  if (LText == "clamp") return TVantrelTextureWrap::Clamp;
  if (LText == "clamp_to_edge") return TVantrelTextureWrap::ClampToEdge;
  if (LText == "clamp_to_border") return TVantrelTextureWrap::ClampToBorder;
  if (LText == "repeat") return TVantrelTextureWrap::Repeated;
  if (LText == "mirrored_repeat") return TVantrelTextureWrap::MirroredRepeat;
  return TVantrelTextureWrap::ClampToEdge;
}

// Only 3D, 3D image and 2D-array textures count as layered.
bool IsLayeredTextureKind(TVantrelTextureKind AKind) {
  return AKind == TVantrelTextureKind::Texture3D || AKind == TVantrelTextureKind::ImageTexture3D ||
         AKind == TVantrelTextureKind::Array2D;
}

// ---- the GPU texture --------------------------------------------------------------------

TClass TVantrelTexture::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelTexture>("TVantrelTexture", "Vantrel.Context.Texturing", TTexture::ClassInfo()).Build();
  return LInfo;
}

// Create builds objects of whatever class these hold, so assigning another class here changes
// every texture or bitmap made afterward.
TClass VantrelTextureClass = TVantrelTexture::ClassInfo();
TClass VantrelTextureBitmapClass = TVantrelTextureBitmap::ClassInfo();

void TVantrelTexture::Construct() { TTexture::Construct(); }

TVantrelTexture* TVantrelTexture::Create() { return NewOfClass<TVantrelTexture>(VantrelTextureClass); }

void TVantrelTexture::GetFormatAndType(uint32_t& AComps, uint32_t& AFormat, uint32_t& ADataType) const {
  // Components give the internal format and the possibly adjusted transfer format gives the pixel
  // layout, all through the installed helpers. With abstract helpers, this call raises.
  AComps = static_cast<uint32_t>(TPixelFormatExHelper::ToValue(FComponents));
  AFormat = static_cast<uint32_t>(
      TPixelFormatExHelper::ToValue(TPixelFormatExHelper::CompatibleFormat(FComponents, FFormat)));
  ADataType = static_cast<uint32_t>(TVantrelTextureDataTypeHelper::ToValue(FDataType));
}

namespace {

// The settings a texture takes from another texture or from a texture bitmap: both answer
// to the same names.
template <class TSource>
void CopyTextureSettings(TVantrelTexture& ADest, const TSource& ASource) {
  // Every setting goes through its setter rather than the field, so any side effects of the
  // setters happen on the destination.
  ADest.SetKind(ASource.Kind());
  ADest.SetComponents(ASource.Components());
  ADest.SetFormat(ASource.Format());
  ADest.SetWrapS(ASource.WrapS());
  ADest.SetWrapT(ASource.WrapT());
  ADest.SetWrapR(ASource.WrapR());
  ADest.SetDataType(ASource.DataType());
  ADest.SetBorderColor(ASource.BorderColor());
  ADest.SetDepth(ASource.Depth());
  ADest.SetAttachedCubeMapFace(ASource.AttachedCubeMapFace());
  ADest.SetMipMapLevels(ASource.MipMapLevels());
  ADest.SetStyleEx(ASource.Style());
  ADest.SetStyle(ASource.Style());
  ADest.SetMinFilter(ASource.MinFilter());
  ADest.SetMagFilter(ASource.MagFilter());
  ADest.SetBuffer(ASource.Buffer());
  ADest.SetBufferSize(ASource.BufferSize());
}

}  // namespace

void TVantrelTexture::Assign(TPersistent* ASource) {
  if (ASource == this) return;
  if (auto* T = dynamic_cast<TVantrelTexture*>(ASource)) {
    CopyTextureSettings(*this, *T);
    // Only a texture source passes on its texture unit.
    FTextureUnit = T->FTextureUnit;
  } else if (auto* B = dynamic_cast<TVantrelTextureBitmap*>(ASource)) {
    // The bitmap's buffer is shared, not copied; the texture unit stays.
    CopyTextureSettings(*this, *B);
    // Without a buffer of its own the bitmap hands over its picture, whose bytes lie as
    // B, G, R, A whatever order the bitmap declares for transfers: taken in that order,
    // the GPU sees the colours the picture shows (a normal map's blue stays its z).
    if (!B->Buffer() && !B->Style().Contains(TTextureStyle::RenderTarget) && FDataType == dtUnsignedByte &&
        FFormat == TPixelFormatEx::RGBA)
      FFormat = TPixelFormatEx::BGRA;
  }
  // Runs after the engine settings for any source, including sources of neither engine class.
  TTexture::Assign(ASource);
}

// ---- the texture bitmap -----------------------------------------------------------------

TClass TVantrelTextureBitmap::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelTextureBitmap>("TVantrelTextureBitmap", "Vantrel.Context.Texturing",
                                                                   TTextureBitmap::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelTextureBitmap::Construct() {
  // bsCreating is set only while the base class constructs; the compressed-data stream is made
  // after it and is owned by the bitmap.
  FBitmapStates.Include(bsCreating);
  TTextureBitmap::Construct();
  FCompressedData = new TMemoryStream();
  FBitmapStates.Exclude(bsCreating);
}

void TVantrelTextureBitmap::BeforeDestruction() {
  // bsDestroying is set first so that DestroyResources releases even while a scene is open. The
  // pointers are nulled so the destructor's second release does nothing.
  FBitmapStates.Include(bsDestroying);
  FIsCompressed = false;
  delete FCompressedData;
  FCompressedData = nullptr;
  FreeBuffer();
  FBuffer = nullptr;
  FBufferSize = 0;
  TTextureBitmap::BeforeDestruction();
}

TVantrelTextureBitmap::~TVantrelTextureBitmap() {
  // Objects freed without BeforeDestruction (a failed construction) still release their memory.
  delete FCompressedData;
  FreeBuffer();
}

TVantrelTextureBitmap* TVantrelTextureBitmap::Create() {
  return NewOfClass<TVantrelTextureBitmap>(VantrelTextureBitmapClass);
}

TVantrelTextureBitmap* TVantrelTextureBitmap::Create(int AWidth, int AHeight) {
  TVantrelTextureBitmap* LBitmap = Create();
  // The size is set after construction, so a buffer, if one is needed, follows the usual resize
  // path.
  LBitmap->SetSize(AWidth, AHeight);
  return LBitmap;
}

void TVantrelTextureBitmap::SetKind(TVantrelTextureKind AValue) { FKind = AValue; }

void TVantrelTextureBitmap::SetComponents(TPixelFormatEx AValue) {
  TMonitorLock LLock(this);
  FComponents = AValue;
}

void TVantrelTextureBitmap::SetFormat(TPixelFormatEx AValue) {
  // Only unsized transfer formats are accepted; a sized one such as RGBA8 raises "invalid texture
  // format". The pixel format is recorded under the same ordinal.
  switch (AValue) {
    case F::RGB:
    case F::RGBA:
    case F::BGR:
    case F::BGRA:
    case F::L:
    case F::LA:
    case F::Alpha:
    case F::R:
    case F::RedInteger:
    case F::RG:
    case F::RGInteger:
    case F::RGBInteger:
    case F::RGBAInteger:
    case F::StencilIndex:
    case F::Depth:
    case F::DepthStencil:
      FFormat = AValue;
      SetPixelFormat(static_cast<TPixelFormat>(static_cast<uint8_t>(AValue)));
      return;
    default:
      throw Exception(SInvalidTextureFormat);
  }
}

void TVantrelTextureBitmap::SetDataType(TVantrelTextureDataType AValue) {
  TMonitorLock LLock(this);
  FDataType = AValue;
}

void TVantrelTextureBitmap::SetAttachedCubeMapFace(TVantrelCubeMapFace AValue) {
  TMonitorLock LLock(this);
  FAttachedCubeMapFace = AValue;
  // Raises an invalid cast when the bitmap's texture is not an engine texture.
  if (TVantrelTexture* LTexture = VantrelTexture()) LTexture->SetAttachedCubeMapFace(AValue);
}

void TVantrelTextureBitmap::SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT,
                                            TVantrelTextureWrap AWrapR) {
  TMonitorLock LLock(this);
  FWrapS = AWrapS;
  FWrapT = AWrapT;
  FWrapR = AWrapR;
  // Unlike the cube map face setter, this one skips a texture of another class without raising.
  if (auto* LTexture = dynamic_cast<TVantrelTexture*>(FTexture)) {
    LTexture->SetWrapS(AWrapS);
    LTexture->SetWrapT(AWrapT);
    LTexture->SetWrapR(AWrapR);
  }
}

TVantrelTexture* TVantrelTextureBitmap::VantrelTexture() {
  TTexture* LTexture = Texture();
  if (!LTexture) return nullptr;
  auto* LResult = dynamic_cast<TVantrelTexture*>(LTexture);
  if (!LResult) RaiseInvalidCast();
  return LResult;
}

TTexture* TVantrelTextureBitmap::TextureReference() {
  // Gives null both when no texture is attached and when one is attached but has no GPU handle
  // yet.
  return !FTexture || FTexture->Handle() != 0 ? FTexture : nullptr;
}

void TVantrelTextureBitmap::SetTextureReference(TTexture* AValue) {
  TMonitorLock LLock(this);
  // Resources made for the previous texture are released before the reference changes.
  DestroyResources();
  FTexture = AValue;
}

void TVantrelTextureBitmap::UnsetTextureReference() {
  TMonitorLock LLock(this);
  DestroyResources();
  FTexture = nullptr;
}

void TVantrelTextureBitmap::BeginSetup() {
  // Calls nest, and only the outermost EndSetup sizes the buffer, so setting size, format and type
  // together allocates just once. An EndSetup at count 0 leaves the count alone.
  ++FSettingUp;
  FBitmapStates.Include(bsUpdating);
}

void TVantrelTextureBitmap::EndSetup() {
  if (FSettingUp > 0) {
    --FSettingUp;
    if (FSettingUp == 0) AllocateBuffer();
  }
  FBitmapStates.Exclude(bsUpdating);
}

void TVantrelTextureBitmap::SetPixelFormat(TPixelFormat AValue) {
  // Recording the pixel format is the only work these handle calls do.
  DestroyBitmapHandle();
  CreateBitmapHandle(AValue);
}

// The picture itself stays 32-bit BGRA in memory; the bitmap records the format it stands for.
void TVantrelTextureBitmap::CreateBitmapHandle(TPixelFormat AValue) { FPixelFormatOrdinal = static_cast<uint8_t>(AValue); }

void TVantrelTextureBitmap::DestroyBitmapHandle() {}

void TVantrelTextureBitmap::Set3DSize(int AWidth, int AHeight, int ADepth) {
  {
    // Only the depth is set under the lock; SetSize runs after the lock is released.
    TMonitorLock LLock(this);
    FDepth = ADepth;
  }
  SetSize(AWidth, AHeight);
}

void TVantrelTextureBitmap::GetFormatAndType(TTexture* ATexture, uint32_t& AComps, uint32_t& AFormat,
                                             uint32_t& ADataType) const {
  if (auto* LTexture = dynamic_cast<TVantrelTexture*>(ATexture)) {
    LTexture->GetFormatAndType(AComps, AFormat, ADataType);
    return;
  }
  // Textures of other classes are described by the bitmap picture's own layout: RGBA8 components
  // sent as BGRA unsigned bytes.
  AComps = static_cast<uint32_t>(TPixelFormatExHelper::ToValue(F::RGBA8));
  AFormat = static_cast<uint32_t>(TPixelFormatExHelper::ToValue(F::BGRA));
  ADataType = static_cast<uint32_t>(TVantrelTextureDataTypeHelper::ToValue(dtUnsignedByte));
}

void TVantrelTextureBitmap::UpdateCubeMapFace(TVantrelCubeMapFace ASide, TBitmap* ATexture) {
  // Acts only on cube maps and on sources that are texture bitmaps; anything else is ignored.
  if (FKind != TVantrelTextureKind::CubeMap || !ATexture) return;
  auto* LSource = dynamic_cast<TTextureBitmap*>(ATexture);
  if (!LSource) return;
  auto* LEngineSource = dynamic_cast<TVantrelTextureBitmap*>(LSource);
  // A source with its own buffer hands over its engine texture with no pixel pointer. Any other
  // source is mapped for reading, and its pixels and pitch are passed instead.
  if (LEngineSource && LEngineSource->Buffer()) {
    UpdateCubeMapFace(ASide, LEngineSource->VantrelTexture(), nullptr, 0);
    return;
  }
  TBitmapData LData;
  if (!LSource->Map(TMapAccess::Read, LData)) return;
  try {
    UpdateCubeMapFace(ASide, LSource->Texture(), LData.Data, LData.Pitch);
  } catch (...) {
    // Unmapped on both the failing and the normal path, so a raise does not leave the source
    // mapped.
    LSource->Unmap(LData);
    throw;
  }
  LSource->Unmap(LData);
}

void TVantrelTextureBitmap::DestroyResources() {
  TCanvas* LCanvas = ExistingCanvas();
  // While a canvas is inside a scene (BeginSceneCount > 0), resources are kept because the scene
  // may still draw with them. Destroying overrides this.
  if (FBitmapStates.Contains(bsDestroying) || !LCanvas || LCanvas->BeginSceneCount() == 0)
    TTextureBitmap::DestroyResources();
}

void TVantrelTextureBitmap::Assign(TPersistent* ASource) {
  if (ASource == this) return;
  FBitmapStates.Include(bsUpdating);
  try {
    if (auto* B = dynamic_cast<TVantrelTextureBitmap*>(ASource)) {
      FKind = B->FKind;
      // With FProtectFormatSettings set, the bitmap keeps its own components, format and data type
      // and copies only the other settings.
      if (!FProtectFormatSettings) {
        FComponents = B->FComponents;
        FFormat = B->FFormat;
        FDataType = B->FDataType;
      }
      FMinFilter = B->FMinFilter;
      FMagFilter = B->FMagFilter;
      FWrapS = B->FWrapS;
      FWrapT = B->FWrapT;
      FWrapR = B->FWrapR;
      FBorderColor = B->FBorderColor;
      FDepth = B->FDepth;
      FAttachedCubeMapFace = B->FAttachedCubeMapFace;
      FStyle = B->FStyle;
      FMipMapLevels = B->FMipMapLevels;
    }
    TTextureBitmap::Assign(ASource);
  } catch (...) {
    // bsUpdating is cleared on both paths so that a failed assignment does not leave the bitmap
    // marked as updating.
    FBitmapStates.Exclude(bsUpdating);
    throw;
  }
  FBitmapStates.Exclude(bsUpdating);
}

void TVantrelTextureBitmap::Recompress() { TMonitorLock LLock(this); }
void TVantrelTextureBitmap::Decompress() { TMonitorLock LLock(this); }

void TVantrelTextureBitmap::AllocateBuffer() {
  // An unknown data type raises before anything is freed.
  const int LComponentSize = TextureDataTypeBytes(FDataType);
  if (LComponentSize < 0) throw Exception(SUnknownDataType);
  // Layered kinds keep no CPU buffer: any existing buffer is dropped and the size set to 0.
  if (FKind == TVantrelTextureKind::Texture3D || FKind == TVantrelTextureKind::Array2D) {
    FreeBuffer();
    FBuffer = nullptr;
    FBufferSize = 0;
    return;
  }
  // 64-bit throughout: large float pictures exceed 2 GB in 32 bits.
  const int64_t LPixels = static_cast<int64_t>(Width()) * Height();
  // Format is one of the unsized transfer formats: its byte count is its number of components.
  const size_t LFormat = static_cast<size_t>(InRange(FFormat) ? FFormat : F::None);
  // The needed size is the component size × pixels × the transfer format's byte count.
  const int64_t LNeeded = LComponentSize * (LPixels * PixelFormatExBytes[LFormat]);
  // When the result is exactly 4 bytes per pixel, the 32-bit picture itself serves. A 64×64
  // picture needing 16384 bytes gets no buffer of its own. An unchanged size keeps the current
  // buffer.
  if (LNeeded == LPixels * 4 || LNeeded == FBufferSize) return;
  FreeBuffer();
  FBuffer = nullptr;
  // The size is recorded before allocating; a failed allocation resets it to 0 and raises
  // EOutOfMemory, leaving no buffer.
  FBufferSize = LNeeded;
  if (LNeeded > 0) {
    FBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(LNeeded)));
    if (!FBuffer) {
      FBufferSize = 0;
      throw EOutOfMemory(SOutOfMemory);
    }
  }
}

void TVantrelTextureBitmap::FreeBuffer() {
  // A pointer whose recorded size is 0 is dropped without being freed; the pointer is nulled in
  // every case, so repeated calls are harmless.
  if (FBuffer && FBufferSize > 0) std::free(FBuffer);
  FBuffer = nullptr;
}

}  // namespace vantrel
