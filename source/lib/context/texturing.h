// Textures of the engine: the extended pixel formats with their sizes, basis formats and
// component types; the helpers that turn formats, wrap modes and component types into the
// graphics API's numbers (the API back end installs its own helper objects); and the GPU
// texture and texture bitmap that carry kind (2D, 3D, cube map, image 3D, 2D array),
// storage and transfer formats, wraps, depth, mip-map levels and a raw pixel buffer. The
// texture classes are abstract here: the API back end installs the classes that Create makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/defs/def_types_texture.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/set.h"

namespace vantrel {

class TMemoryStream;

// The platform's 24 pixel formats (same ordinals), then the sized, signed-normalised,
// integer, sRGB, packed-float and depth/stencil formats.
enum class TPixelFormatEx : uint8_t {
  None,
  RGB,
  RGBA,
  BGR,
  BGRA,
  RGBA16,
  BGR_565,
  BGRA4,
  BGR4,
  BGR5_A1,
  BGR5,
  BGR10_A2,
  RGB10_A2,
  L,
  LA,
  LA4,
  L16,
  Alpha,
  R16F,
  RG16F,
  RGBA16F,
  R32F,
  RG32F,
  RGBA32F,
  R,
  R8,
  R8_SNORM,
  RedInteger,
  R8UI,
  R8I,
  R16UI,
  R16I,
  R32UI,
  R32I,
  RG,
  RG8,
  RG8_SNORM,
  RGInteger,
  RG8UI,
  RG8I,
  RG16UI,
  RG16I,
  RG32UI,
  RG32I,
  RGB8,
  SRGB8,
  RGB565,
  RGB8_SNORM,
  R11F_G11F_B10F,
  RGB9_E5,
  RGB16F,
  RGB32F,
  RGBInteger,
  RGB8UI,
  RGB8I,
  RGB16UI,
  RGB16I,
  RGB32UI,
  RGB32I,
  RGBA8,
  SRGB8_ALPHA8,
  RGBA8_SNORM,
  RGB5_A1,
  RGBA4,
  RGBAInteger,
  RGBA8UI,
  RGBA8I,
  RGB10_A2UI,
  RGBA16UI,
  RGBA16I,
  RGBA32I,
  RGBA32UI,
  StencilIndex,
  Depth,
  Depth16,
  Depth24,
  Depth32,
  Depth24Stencil8,
  Depth32Stencil8,
  DepthStencil
};
inline constexpr int PixelFormatExCount = 80;

// The type of one component as handed to the graphics API.
enum TVantrelTextureDataType : uint8_t {
  dtByte,
  dtUnsignedByte,
  dtShort,
  dtUnsignedShort,
  dtInt,
  dtUnsignedInt,
  dtFloat,
  dtHalfFloat,
  dt2Bytes,
  dt3Bytes,
  dt4Bytes,
  dtDouble
};
inline constexpr int TextureDataTypeCount = 12;

// Bytes per pixel of every format (the engine's own sizes, used to size pixel buffers).
extern const int PixelFormatExBytes[PixelFormatExCount];

// Bytes of one component of a data type; -1 outside the enumeration.
int TextureDataTypeBytes(TVantrelTextureDataType AType);

// Format questions. The API numbers come from the installed helper (see
// PixelFormatExHelperClass); the rest is decided here.
class TPixelFormatExHelper {
 public:
  virtual ~TPixelFormatExHelper() = default;

  static intptr_t ToValue(TPixelFormatEx AFormat);
  static intptr_t ToValue(TPixelFormat AFormat);
  // The platform format of the same ordinal; raises for the engine's own formats.
  static TPixelFormat ToPixelFormat(TPixelFormatEx AFormat);
  static TPixelFormatEx GetCorrespondingFormat(TPixelFormatEx AComp);
  static TVantrelTextureDataType GetCorrespondingDataType(TPixelFormatEx AComp);
  // The transfer format for a texture stored as AComp when AFormat was asked for.
  static TPixelFormatEx CompatibleFormat(TPixelFormatEx AComp, TPixelFormatEx AFormat);
  // The value's name; "?" outside the enumeration.
  static std::string ToString(TPixelFormatEx AFormat);
  static bool IsIntegerTexture(TPixelFormatEx AFormat);
  // On an API format value.
  static bool IsIntegerTexture(intptr_t AFormat);

 protected:
  // Abstract here (raise EAbstractError); the API back end overrides them.
  virtual intptr_t DoToValue(TPixelFormatEx AFormat) const;
  virtual bool DoIsIntegerTexture(intptr_t AFormat) const;
};

class TVantrelTextureWrapHelper {
 public:
  virtual ~TVantrelTextureWrapHelper() = default;
  static intptr_t ToValue(TVantrelTextureWrap AType);

 protected:
  virtual intptr_t DoToValue(TVantrelTextureWrap AType) const;
};

class TVantrelTextureDataTypeHelper {
 public:
  virtual ~TVantrelTextureDataTypeHelper() = default;
  static intptr_t ToValue(TVantrelTextureDataType AType);
  // "Byte", "UnsignedByte", ...; "?" outside the enumeration.
  static std::string ToString(TVantrelTextureDataType AType);

 protected:
  virtual intptr_t DoToValue(TVantrelTextureDataType AType) const;
};

// The installed helpers: the abstract ones until the API back end starts, and again
// after it stopped.
extern const TPixelFormatExHelper* PixelFormatExHelperClass;
extern const TVantrelTextureWrapHelper* VantrelTextureWrapHelperClass;
extern const TVantrelTextureDataTypeHelper* VantrelTextureDataTypeHelperClass;
const TPixelFormatExHelper& AbstractPixelFormatExHelper();
const TVantrelTextureWrapHelper& AbstractTextureWrapHelper();
const TVantrelTextureDataTypeHelper& AbstractTextureDataTypeHelper();

// "clamp", "clamp_to_edge", "clamp_to_border", "repeat", "mirrored_repeat" in any case,
// blanks and control characters around them ignored; anything else is ClampToEdge.
TVantrelTextureWrap StrToTextureWrap(std::string_view AText);

// ---- GPU textures -----------------------------------------------------------------------

// Texture3D, ImageTexture3D and Array2D: their uploads use Depth.
bool IsLayeredTextureKind(TVantrelTextureKind AKind);

enum class TVantrelCubeMapFace : uint8_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

enum TVantrelTextureBitmapState : uint8_t { bsCreating, bsDestroying, bsUpdating };
using TVantrelTextureBitmapStates = TSet<TVantrelTextureBitmapState>;

// The GPU side of a texture: the platform texture with the engine's kind, formats, wraps,
// depth and an external pixel buffer (not owned) that uploads take their pixels from.
class TVantrelTexture : public TTexture {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct() override;
  // A new instance of the installed texture class.
  static TVantrelTexture* Create();

  TVantrelTextureKind Kind() const { return FKind; }
  void SetKind(TVantrelTextureKind AValue) { FKind = AValue; }
  // The unit the context last bound the texture to as a sampler; negative: none (unit 0).
  int TextureUnit() const { return FTextureUnit; }
  void SetTextureUnit(int AValue) { FTextureUnit = AValue; }
  TPixelFormatEx Components() const { return FComponents; }
  void SetComponents(TPixelFormatEx AValue) { FComponents = AValue; }
  TPixelFormatEx Format() const { return FFormat; }
  void SetFormat(TPixelFormatEx AValue) { FFormat = AValue; }
  TVantrelTextureDataType DataType() const { return FDataType; }
  void SetDataType(TVantrelTextureDataType AValue) { FDataType = AValue; }
  TVantrelTextureWrap WrapS() const { return FWrapS; }
  void SetWrapS(TVantrelTextureWrap AValue) { FWrapS = AValue; }
  TVantrelTextureWrap WrapT() const { return FWrapT; }
  void SetWrapT(TVantrelTextureWrap AValue) { FWrapT = AValue; }
  TVantrelTextureWrap WrapR() const { return FWrapR; }
  void SetWrapR(TVantrelTextureWrap AValue) { FWrapR = AValue; }
  const TAlphaColorF& BorderColor() const { return FBorderColor; }
  void SetBorderColor(const TAlphaColorF& AValue) { FBorderColor = AValue; }
  int Depth() const { return FDepth; }
  void SetDepth(int AValue) { FDepth = AValue; }
  TTextureStyles StyleEx() const { return FStyleEx; }
  void SetStyleEx(TTextureStyles AValue) { FStyleEx = AValue; }
  bool ImageAccessable() const { return FImageAccessable; }
  void SetImageAccessable(bool AValue) { FImageAccessable = AValue; }
  int MipMapLevels() const { return FMipMapLevels; }
  void SetMipMapLevels(int AValue) { FMipMapLevels = AValue; }
  int CurrentMipMapLevel() const { return FCurrentMipMapLevel; }
  void SetCurrentMipMapLevel(int AValue) { FCurrentMipMapLevel = AValue; }
  TVantrelCubeMapFace AttachedCubeMapFace() const { return FAttachedCubeMapFace; }
  void SetAttachedCubeMapFace(TVantrelCubeMapFace AValue) { FAttachedCubeMapFace = AValue; }
  bool IsCompressed() const { return FIsCompressed; }
  void SetIsCompressed(bool AValue) { FIsCompressed = AValue; }
  void* Buffer() const { return FBuffer; }
  void SetBuffer(void* AValue) { FBuffer = AValue; }
  int64_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(int64_t AValue) { FBufferSize = AValue; }

  // Internal format, transfer format and component type as API values.
  virtual void GetFormatAndType(uint32_t& AComps, uint32_t& AFormat, uint32_t& ADataType) const;
  // The binding query and the target of the texture's kind.
  virtual void GetBindingAndKind(uint32_t& ABinding, uint32_t& AKind) const = 0;
  // Zero bytes into every level of the storage (nothing without a GPU texture).
  virtual void Clear() = 0;
  virtual void GenerateMipMap() = 0;
  // One mip level read back; false with empty data without a GPU texture.
  virtual bool RequestTextureData(std::vector<uint8_t>& ABytes, int64_t& ASize, int ALevel) = 0;

  // From another engine texture (all settings) or a texture bitmap (its settings, and
  // its buffer shared, not copied), then the platform's assignment.
  void Assign(TPersistent* ASource) override;

 protected:
  TVantrelTextureKind FKind = TVantrelTextureKind::Texture2D;
  int FTextureUnit = -1;
  TPixelFormatEx FComponents = TPixelFormatEx::RGBA8;
  TPixelFormatEx FFormat = TPixelFormatEx::BGRA;
  TVantrelTextureDataType FDataType = dtUnsignedByte;
  TVantrelTextureWrap FWrapS = TVantrelTextureWrap::Repeated;
  TVantrelTextureWrap FWrapT = TVantrelTextureWrap::Repeated;
  TVantrelTextureWrap FWrapR = TVantrelTextureWrap::Repeated;
  TAlphaColorF FBorderColor{0, 0, 0, 0};
  int FDepth = 0;
  TTextureStyles FStyleEx;
  bool FImageAccessable = false;
  int FMipMapLevels = 0;
  int FCurrentMipMapLevel = 0;
  TVantrelCubeMapFace FAttachedCubeMapFace = TVantrelCubeMapFace::PositiveX;
  bool FIsCompressed = false;
  void* FBuffer = nullptr;
  int64_t FBufferSize = 0;
};

// The wraps a texture is sampled with along S and T: an engine texture's own, Repeated for
// any other texture (GL's default, which the upload leaves).
inline TVantrelTextureWrap SamplingWrapS(const TTexture* ATexture) {
  const auto* E = dynamic_cast<const TVantrelTexture*>(ATexture);
  return E ? E->WrapS() : TVantrelTextureWrap::Repeated;
}
inline TVantrelTextureWrap SamplingWrapT(const TTexture* ATexture) {
  const auto* E = dynamic_cast<const TVantrelTexture*>(ATexture);
  return E ? E->WrapT() : TVantrelTextureWrap::Repeated;
}

// The CPU side: the platform's texture bitmap with the engine's kind, formats, filters,
// wraps, depth, cube face and an owned raw pixel buffer for data the platform's 32-bit
// picture cannot hold; the uploads are the API back end's. Texture definitions hand it
// their sampler's wraps.
class TVantrelTextureBitmap : public TTextureBitmap, public ITextureBitmapWraps {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct() override;
  void BeforeDestruction() override;
  ~TVantrelTextureBitmap() override;
  // New instances of the installed texture-bitmap class.
  static TVantrelTextureBitmap* Create();
  static TVantrelTextureBitmap* Create(int AWidth, int AHeight);

  TVantrelTextureBitmapStates BitmapStates() const { return FBitmapStates; }
  TVantrelTextureKind Kind() const { return FKind; }
  virtual void SetKind(TVantrelTextureKind AValue);
  TPixelFormatEx Components() const { return FComponents; }
  virtual void SetComponents(TPixelFormatEx AValue);
  TPixelFormatEx Format() const { return FFormat; }
  // Only the unsized transfer formats; others raise "invalid texture format".
  virtual void SetFormat(TPixelFormatEx AValue);
  TTextureFilter MinFilter() const { return FMinFilter; }
  void SetMinFilter(TTextureFilter AValue) { FMinFilter = AValue; }
  TTextureFilter MagFilter() const { return FMagFilter; }
  void SetMagFilter(TTextureFilter AValue) { FMagFilter = AValue; }
  TVantrelTextureWrap WrapS() const { return FWrapS; }
  void SetWrapS(TVantrelTextureWrap AValue) { FWrapS = AValue; }
  TVantrelTextureWrap WrapT() const { return FWrapT; }
  void SetWrapT(TVantrelTextureWrap AValue) { FWrapT = AValue; }
  TVantrelTextureWrap WrapR() const { return FWrapR; }
  void SetWrapR(TVantrelTextureWrap AValue) { FWrapR = AValue; }
  // All three wraps, also on the GPU texture when the bitmap already has one (it is not
  // made here).
  void SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR) override;
  TVantrelTextureDataType DataType() const { return FDataType; }
  virtual void SetDataType(TVantrelTextureDataType AValue);
  TTextureStyles Style() const { return FStyle; }
  void SetStyle(TTextureStyles AValue) { FStyle = AValue; }
  const TAlphaColorF& BorderColor() const { return FBorderColor; }
  void SetBorderColor(const TAlphaColorF& AValue) { FBorderColor = AValue; }
  int Depth() const { return FDepth; }
  void SetDepth(int AValue) { FDepth = AValue; }
  TVantrelCubeMapFace AttachedCubeMapFace() const { return FAttachedCubeMapFace; }
  virtual void SetAttachedCubeMapFace(TVantrelCubeMapFace AValue);
  bool ProtectFormatSettings() const { return FProtectFormatSettings; }
  void SetProtectFormatSettings(bool AValue) { FProtectFormatSettings = AValue; }
  bool IsCompressed() const { return FIsCompressed; }
  void SetIsCompressed(bool) {}
  TMemoryStream* CompressedData() const { return FCompressedData; }
  int MipMapLevels() const { return FMipMapLevels; }
  void SetMipMapLevels(int AValue) { FMipMapLevels = AValue; }
  uint8_t* Buffer() const { return FBuffer; }
  int64_t BufferSize() const { return FBufferSize; }
  // The platform pixel format the bitmap records (the engine's ordinal where it exceeds
  // the platform's range).
  uint8_t PixelFormatOrdinal() const { return FPixelFormatOrdinal; }

  // The bitmap's texture as an engine texture (made on first read); EInvalidCast when the
  // texture is of another class.
  TVantrelTexture* VantrelTexture();
  // The texture when it is none or has GPU storage; none while it exists without.
  TTexture* TextureReference();
  void SetTextureReference(TTexture* AValue);
  void UnsetTextureReference();

  void BeginSetup();
  void EndSetup();
  void ValidateBuffer() { AllocateBuffer(); }
  void SetPixelFormat(TPixelFormat AValue);
  void Set3DSize(int AWidth, int AHeight, int ADepth);
  // The texture's own values for an engine texture, else those of RGBA8, BGRA, unsigned bytes.
  void GetFormatAndType(TTexture* ATexture, uint32_t& AComps, uint32_t& AFormat, uint32_t& ADataType) const;

  // Copies a platform picture (or an engine bitmap's buffer) into one face of a cube map.
  void UpdateCubeMapFace(TVantrelCubeMapFace ASide, TBitmap* ATexture);
  virtual void UpdateCubeMapFace(TVantrelCubeMapFace ASide, TTexture* ATexture, const void* ABits, int APitch) = 0;
  // A whole image or volume; ASize is the number of bytes at ABuffer.
  virtual void UpdateBuffer(const void* ABuffer, int64_t ASize) = 0;
  // Layers 0 .. ASlice-1 of a layered texture from one buffer of ASize bytes.
  virtual void Update3DSlice(int ASlice, const void* ABuffer, int64_t ASize) = 0;

  // Releases the GPU texture unless the bitmap's canvas is inside a scene (and the bitmap
  // is not being destroyed).
  void DestroyResources() override;
  void Assign(TPersistent* ASource) override;
  void ClearAfterCompression() {}
  void Recompress();
  void Decompress();

 protected:
  virtual void Changed() {}
  virtual void AllocateBuffer();
  virtual void FreeBuffer();
  virtual void CreateBitmapHandle(TPixelFormat AValue);
  virtual void DestroyBitmapHandle();

  TVantrelTextureBitmapStates FBitmapStates;
  TVantrelTextureKind FKind = TVantrelTextureKind::Texture2D;
  TPixelFormatEx FComponents = TPixelFormatEx::RGBA8;
  TPixelFormatEx FFormat = TPixelFormatEx::BGRA;
  TTextureFilter FMinFilter = TTextureFilter::Linear;
  TTextureFilter FMagFilter = TTextureFilter::Linear;
  TVantrelTextureWrap FWrapS = TVantrelTextureWrap::ClampToEdge;
  TVantrelTextureWrap FWrapT = TVantrelTextureWrap::ClampToEdge;
  TVantrelTextureWrap FWrapR = TVantrelTextureWrap::ClampToEdge;
  TVantrelTextureDataType FDataType = dtUnsignedByte;
  TTextureStyles FStyle;
  TAlphaColorF FBorderColor{0, 0, 0, 0};
  int FDepth = 0;
  TVantrelCubeMapFace FAttachedCubeMapFace = TVantrelCubeMapFace::PositiveX;
  bool FProtectFormatSettings = false;
  int FSettingUp = 0;
  bool FIsCompressed = false;
  TMemoryStream* FCompressedData = nullptr;
  int FMipMapLevels = 0;
  uint8_t* FBuffer = nullptr;
  int64_t FBufferSize = 0;
  uint8_t FPixelFormatOrdinal = static_cast<uint8_t>(TPixelFormat::BGRA);
};

// The installed texture classes (the abstract ones until the API back end starts).
extern TClass VantrelTextureClass;
extern TClass VantrelTextureBitmapClass;

}  // namespace vantrel
