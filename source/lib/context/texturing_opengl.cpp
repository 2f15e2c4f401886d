/*
 * Implements the OpenGL side of the engine's textures: tables from the extended pixel formats,
 * component types and wraps to GL enums, the helper objects that expose them, and the GL texture
 * and texture bitmap classes. GLTextureFormats turns components, transfer format and data type
 * into GL's internal format, transfer format, type and bytes per pixel, and every creation, clear,
 * upload and read-back asks it, so they agree on sizes. Any GL state touched (active unit,
 * binding, unpack alignment and row length) is saved and restored by scope objects, also when an
 * exception leaves the scope. GLInitializeTexture makes the storage, GLUpdateTexture and the
 * bitmap's Update methods fill it, and GLFinalizeTexture deletes it. InitializeTexturingOpenGL
 * installs these helpers and classes; FinalizeTexturingOpenGL puts the abstract ones back.
 */
#include "lib/context/texturing_opengl.h"

#include <algorithm>
#include <cmath>

#include "lib/context/context.h"
#include "lib/context/context_gles.h"
#include "lib/context/context_types_opengl.h"
#include "lib/defs/def_types.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

using F = TPixelFormatEx;

// Indexed by the TPixelFormatEx ordinal, one entry for each of the PixelFormatExCount values; None
// maps to 0. Several packed platform formats map to plain GL_BGR or GL_BGRA here, and
// GLTextureFormats then replaces their transfer format, type and storage. For example, RGBA16 at
// ordinal 5 maps to GL_RGBA16F.
constexpr GLenum PixelFormatExGL[PixelFormatExCount] = {
    0, GL_RGB, GL_RGBA, GL_BGR, GL_BGRA, GL_RGBA16F, GL_BGR, GL_BGRA, GL_BGR, GL_BGRA,  // 0..9
    GL_BGR, GL_BGRA, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE, GL_ALPHA,
    GL_R16F, GL_RG16F,  // 10..19
    GL_RGBA16F, GL_R32F, GL_RG32F, GL_RGBA32F, GL_RED, GL_R8, GL_R8_SNORM, GL_RED_INTEGER, GL_R8UI, GL_R8I,  // 20..29
    GL_R16UI, GL_R16I, GL_R32UI, GL_R32I, GL_RG, GL_RG8, GL_RG8_SNORM, GL_RG_INTEGER, GL_RG8UI, GL_RG8I,  // 30..39
    GL_RG16UI, GL_RG16I, GL_RG32UI, GL_RG32I, GL_RGB8, GL_SRGB8, GL_RGB565, GL_RGB8_SNORM, GL_R11F_G11F_B10F,
    GL_RGB9_E5,  // 40..49
    GL_RGB16F, GL_RGB32F, GL_RGB_INTEGER, GL_RGB8UI, GL_RGB8I, GL_RGB16UI, GL_RGB16I, GL_RGB32UI, GL_RGB32I,
    GL_RGBA8,  // 50..59
    GL_SRGB8_ALPHA8, GL_RGBA8_SNORM, GL_RGB5_A1, GL_RGBA4, GL_RGBA_INTEGER, GL_RGBA8UI, GL_RGBA8I, GL_RGB10_A2UI,
    GL_RGBA16UI, GL_RGBA16I,  // 60..69
    GL_RGBA32I, GL_RGBA32UI, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24,
    GL_DEPTH_COMPONENT32, GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL};  // 70..79

// Indexed by the TVantrelTextureDataType ordinal. GLTransferBytesPerPixel also searches it
// backwards, from a GL type to the engine's data type, to find the size of one component.
constexpr GLenum DataTypeGL[TextureDataTypeCount] = {GL_BYTE,  GL_UNSIGNED_BYTE, GL_SHORT,      GL_UNSIGNED_SHORT,
                                                     GL_INT,   GL_UNSIGNED_INT,  GL_FLOAT,      GL_HALF_FLOAT,
                                                     GL_2_BYTES, GL_3_BYTES,     GL_4_BYTES,    GL_DOUBLE};

// Indexed by the TVantrelTextureWrap ordinal, so the order of the entries must follow the
// enumeration's order.
constexpr GLenum WrapGL[] = {GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_REPEAT, GL_MIRRORED_REPEAT};

// Message texts. Those with %d are filled through Format: the cube map text takes the texture
// handle and then the GL error, the others take the GL error.
constexpr char SInvalidOpenGLContext[] = "TVantrelContextOpenGLES.CreateFromTexture failed - invalid context";
constexpr char SCubeMapStorageFailed[] = "failed to create texture storage for cubemap @%d (error = %d)";
constexpr char SCannotUploadTextureFor[] = "Cannot upload texture for %s";
constexpr char SInvalidCubeFaceSize[] =
    "Invalid cube map face texture size! Cubemap texture needs to be even and dimension must be a power of 2 (2^x).";
constexpr char SRequestFailed[] = "failed to request texture data [error = %d]";
constexpr char SUnsupportedKind[] = "failed to request texture data - unsupported texture kind";
constexpr char SMipMapsUpdateBuffer[] = "failed to generate mipmaps by UpdateBuffer (Error = %d)";
constexpr char SMipMapsUpdate3DSlice[] = "failed to generate mipmaps by Update3DSlice (Error = %d)";

// The GL numbers, used by the installed helpers and directly by the texture work below, so
// that platform textures are made the same whether or not the helpers are installed.
GLenum GLFormatValue(TPixelFormatEx AFormat) {
  // An ordinal past the table falls back to GL_BGRA instead of indexing past its end.
  const auto LIndex = static_cast<size_t>(AFormat);
  return LIndex < std::size(PixelFormatExGL) ? PixelFormatExGL[LIndex] : GL_BGRA;
}

// An ordinal past the table falls back to GL_UNSIGNED_BYTE.
GLenum GLDataTypeValue(TVantrelTextureDataType AType) {
  const auto LIndex = static_cast<size_t>(AType);
  return LIndex < std::size(DataTypeGL) ? DataTypeGL[LIndex] : GL_UNSIGNED_BYTE;
}

// An ordinal past the table falls back to GL_REPEAT.
GLenum GLWrapValue(TVantrelTextureWrap AType) {
  const auto LIndex = static_cast<size_t>(AType);
  return LIndex < std::size(WrapGL) ? WrapGL[LIndex] : GL_REPEAT;
}

// Answers true for the four unsized integer transfer formats, the listed sized values and one
// closed range of values. The format helper and GLSetTextureFiltering both use it, and the latter
// forces nearest filtering for every format it accepts.
bool GLIsIntegerFormat(intptr_t AFormat) {
  switch (AFormat) {
    case GL_RED_INTEGER:
    case GL_RG_INTEGER:
    case GL_RGB_INTEGER:
    case GL_RGBA_INTEGER:
    case 0x8D70:
    case 0x8D71:
    case 0x8D76:
    case 0x8D77:
    case 0x8D7C:
    case 0x8D7D:
    case 0x8D82:
    case 0x8D83:
    case 0x8D88:
    case 0x8D89:
    case 0x8D8E:
    case 0x8D8F:
    case 0x906F:
      return true;
    default:
      // Values outside the switch are tested against one closed range, and both bounds count.
      return AFormat >= 0x8231 && AFormat <= 0x823C;
  }
}

// These helpers have static storage, so the addresses that InitializeTexturingOpenGL installs stay
// valid for the whole run.
const TOpenGLPixelFormatExHelper LPixelFormatExHelper;
const TOpenGLVantrelTextureWrapHelper LTextureWrapHelper;
const TOpenGLVantrelTextureDataTypeHelper LTextureDataTypeHelper;

// Target is what glBindTexture takes. Binding is the glGetIntegerv query that reports the texture
// currently bound to that target, which the scope objects restore.
struct TKindTarget {
  GLenum Target;
  GLenum Binding;
};

// Texture3D and ImageTexture3D share the 3D target. Texture2D, and any kind not listed, gets the
// 2D target.
TKindTarget KindTarget(TVantrelTextureKind AKind) {
  switch (AKind) {
    case TVantrelTextureKind::Texture3D:
    case TVantrelTextureKind::ImageTexture3D:
      return {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D};
    case TVantrelTextureKind::CubeMap:
      return {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP};
    case TVantrelTextureKind::Array2D:
      return {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY};
    default:
      return {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D};
  }
}

// A texture bound to a target (on the active unit) for the length of a scope; the previous
// binding comes back also when the scope is left by an exception.
class TBindingScope {
 public:
  // The current binding is queried before the new bind, because the destructor rebinds exactly the
  // name read here.
  TBindingScope(TKindTarget AKind, GLuint AHandle) : FKind(AKind) {
    glGetIntegerv(AKind.Binding, &FPrevious);
    glBindTexture(AKind.Target, AHandle);
  }
  // Runs during unwinding too, so a failed upload does not leave this texture bound on the active
  // unit.
  ~TBindingScope() { glBindTexture(FKind.Target, static_cast<GLuint>(FPrevious)); }
  TBindingScope(const TBindingScope&) = delete;
  TBindingScope& operator=(const TBindingScope&) = delete;

 private:
  TKindTarget FKind;
  GLint FPrevious = 0;
};

// The active texture unit for the length of a scope.
class TActiveUnitScope {
 public:
  // A negative unit is treated as 0. For example, the default TextureUnit of -1 activates
  // GetTextureByTextureIndex(0).
  explicit TActiveUnitScope(int AUnit) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &FPrevious);
    glActiveTexture(GetTextureByTextureIndex(std::max(AUnit, 0)));
  }
  // Restores the unit that was active before the scope.
  ~TActiveUnitScope() { glActiveTexture(static_cast<GLenum>(FPrevious)); }
  TActiveUnitScope(const TActiveUnitScope&) = delete;
  TActiveUnitScope& operator=(const TActiveUnitScope&) = delete;

 private:
  GLint FPrevious = GL_TEXTURE0;
};

// Unpack state of one upload: rows APitch bytes apart (0: tightly packed) with no row
// alignment; the previous state comes back at the end of the scope.
class TUnpackScope {
 public:
  // The row length is in pixels: for a pitch of 1024 bytes with 4-byte pixels it is 256. A pitch
  // of 0 sets 0, which GL reads as tightly packed rows of the upload's width. Alignment 1 keeps GL
  // from padding rows, for example rows of 3-byte pixels at an odd width.
  TUnpackScope(int ABytesPerPixel, int APitch) {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &FAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &FRowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, APitch > 0 && ABytesPerPixel > 0 ? APitch / ABytesPerPixel : 0);
  }
  // Both values come back in the destructor, so later uploads elsewhere see the state they had
  // before.
  ~TUnpackScope() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, FAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, FRowLength);
  }
  TUnpackScope(const TUnpackScope&) = delete;
  TUnpackScope& operator=(const TUnpackScope&) = delete;

 private:
  GLint FAlignment = 4;
  GLint FRowLength = 0;
};

// Null for a platform texture that is not an engine texture, and for a null pointer, since
// dynamic_cast of null gives null.
const TVantrelTexture* EngineTexture(const TTexture* ATexture) { return dynamic_cast<const TVantrelTexture*>(ATexture); }

// A platform texture counts as Texture2D.
TVantrelTextureKind KindOf(const TTexture* ATexture) {
  const TVantrelTexture* E = EngineTexture(ATexture);
  return E ? E->Kind() : TVantrelTextureKind::Texture2D;
}

// Always at least 1. Non-layered kinds and platform textures count as one layer, and a layered
// kind with Depth 0 also counts as 1.
int LayersOf(const TTexture* ATexture) {
  const TVantrelTexture* E = EngineTexture(ATexture);
  return E && IsLayeredTextureKind(E->Kind()) ? std::max(E->Depth(), 1) : 1;
}

// The style of the GPU side: the platform style joined with the engine's StyleEx; a render
// target has no mip maps (a cube map keeps them).
TTextureStyles GPUStyles(const TTexture* ATexture) {
  // The engine's StyleEx adds to the platform style; it does not replace it.
  TTextureStyles LStyles = ATexture->Style();
  if (const TVantrelTexture* E = EngineTexture(ATexture)) LStyles = LStyles + E->StyleEx();
  // Only a non-cube render target loses MipMaps, so a cube-map render target still generates its
  // chain.
  if (KindOf(ATexture) != TVantrelTextureKind::CubeMap && LStyles.Contains(TTextureStyle::RenderTarget))
    LStyles.Exclude(TTextureStyle::MipMaps);
  return LStyles;
}

// S and T are set for every texture through SamplingWrapS and SamplingWrapT, which give Repeated
// for platform textures. R is set only on layered engine kinds. The target must already be bound
// by the caller.
void SetWraps(const TTexture* ATexture, GLenum ATarget) {
  const TVantrelTexture* E = EngineTexture(ATexture);
  const auto LWrap = [](TVantrelTextureWrap AWrap) {
    return static_cast<GLint>(GLWrapValue(AWrap));
  };
  glTexParameteri(ATarget, GL_TEXTURE_WRAP_S, LWrap(SamplingWrapS(ATexture)));
  glTexParameteri(ATarget, GL_TEXTURE_WRAP_T, LWrap(SamplingWrapT(ATexture)));
  if (E && IsLayeredTextureKind(E->Kind())) glTexParameteri(ATarget, GL_TEXTURE_WRAP_R, LWrap(E->WrapR()));
}

// "%s (Error = %d) internal-format=..., format=..., type=..." of a failed creation or upload.
std::string TextureErrorText(const TTexture* ATexture, GLenum AError, const TGLTextureFormats& AFormats) {
  // Engine textures are reported by format and type names; other textures by the numeric GL
  // values.
  if (const TVantrelTexture* E = EngineTexture(ATexture))
    return Format("%s (Error = %d) internal-format=%s, format=%s, type=%s", ATexture->ClassName(), int(AError),
                  TPixelFormatExHelper::ToString(E->Components()), TPixelFormatExHelper::ToString(E->Format()),
                  TVantrelTextureDataTypeHelper::ToString(E->DataType()));
  return Format("%s (Error = %d) internal-format=%d, format=%d", ATexture->ClassName(), int(AError),
                int(AFormats.Internal), int(AFormats.Format), int(AFormats.Type));
}

// Clearing the lowest set bit leaves zero only for a single bit. For example, 256 & 255 is 0 and
// passes, while 384 & 383 is 256 and fails. Zero and negative values fail.
bool IsPowerOfTwo(int AValue) { return AValue > 0 && (AValue & (AValue - 1)) == 0; }

// Bytes of an image of the texture's size at a level, AFormats' transfer.
int64_t LevelBytes(const TTexture* ATexture, const TGLTextureFormats& AFormats, int ALevel, int ALayers, bool AShrinkLayers) {
  // Each dimension halves per level and stops at 1. Layers halve only when AShrinkLayers is set,
  // as for volumes; array layers keep their count. For example, a 256x128 texture at level 3 with
  // 4 bytes per pixel gives 32*16*1*4 = 2048 bytes.
  const int64_t W = std::max(ATexture->Width() >> ALevel, 1);
  const int64_t H = std::max(ATexture->Height() >> ALevel, 1);
  const int64_t D = AShrinkLayers ? std::max(ALayers >> ALevel, 1) : ALayers;
  return W * H * D * AFormats.BytesPerPixel;
}

// Raises the upload error, naming the object's class.
[[noreturn]] void RaiseUploadFailed(const TObject* AObject) {
  RaiseContextException(nullptr, SCannotUploadTextureFor, AObject->ClassName());
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

intptr_t TOpenGLPixelFormatExHelper::DoToValue(TPixelFormatEx AFormat) const { return GLFormatValue(AFormat); }

// Goes straight to the GL classification that filtering also uses.
bool TOpenGLPixelFormatExHelper::DoIsIntegerTexture(intptr_t AFormat) const { return GLIsIntegerFormat(AFormat); }

intptr_t TOpenGLVantrelTextureWrapHelper::DoToValue(TVantrelTextureWrap AType) const { return GLWrapValue(AType); }

// The same table lookup that the texture work below uses directly.
intptr_t TOpenGLVantrelTextureDataTypeHelper::DoToValue(TVantrelTextureDataType AType) const {
  return GLDataTypeValue(AType);
}

// A packed type alone decides the size. Otherwise the size is the format's component count times
// the bytes of one component of the type. An unknown format or unknown type gives 0, which the
// uploads treat as an error. For example, GL_RGB with GL_UNSIGNED_SHORT_5_6_5 gives 2, while
// GL_RGBA with GL_UNSIGNED_BYTE gives 4 times TextureDataTypeBytes(dtUnsignedByte).
int GLTransferBytesPerPixel(uint32_t AFormat, uint32_t AType) {
  switch (AType) {
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
      return 1;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
      return 2;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return 8;
    default:
      break;
  }
  int LComponents = 0;
  switch (AFormat) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED_INTEGER:
    case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
      LComponents = 1;
      break;
    case GL_RG:
    case GL_RG_INTEGER:
    case GL_LUMINANCE_ALPHA:
    case GL_DEPTH_STENCIL:
      LComponents = 2;
      break;
    case GL_RGB:
    case GL_BGR:
    case GL_RGB_INTEGER:
    case GL_BGR_INTEGER:
      LComponents = 3;
      break;
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA_INTEGER:
    case GL_BGRA_INTEGER:
      LComponents = 4;
      break;
    default:
      return 0;
  }
  // Linear search of DataTypeGL; a GL type missing from the table gives 0.
  for (int I = 0; I < TextureDataTypeCount; ++I)
    if (DataTypeGL[I] == AType) return LComponents * TextureDataTypeBytes(static_cast<TVantrelTextureDataType>(I));
  return 0;
}

// Starts from the table values: the internal format from AComps, the transfer format from
// CompatibleFormat, and the type from ADataType.
TGLTextureFormats GLTextureFormats(TPixelFormatEx AComps, TPixelFormatEx AFormat, TVantrelTextureDataType ADataType) {
  TGLTextureFormats R;
  R.Internal = GLFormatValue(AComps);
  R.Format = GLFormatValue(TPixelFormatExHelper::CompatibleFormat(AComps, AFormat));
  R.Type = GLDataTypeValue(ADataType);
  // Packed and depth formats fix the transfer format and type together, overriding whatever the
  // caller asked for.
  const auto Fixed = [&R](GLenum AFormatValue, GLenum AType) {
    R.Format = AFormatValue;
    R.Type = AType;
  };
  // For example, BGRA4 gets transfer GL_BGRA with GL_UNSIGNED_SHORT_4_4_4_4_REV. Its table value
  // GL_BGRA is then turned into storage GL_RGBA4 below, and it ends at 2 bytes per pixel.
  switch (AComps) {
    case F::BGR_565:
    case F::RGB565:
      Fixed(GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
      break;
    case F::BGRA4:
    case F::BGR4:
      Fixed(GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
      break;
    case F::RGBA4:
      Fixed(GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
      break;
    case F::BGR5_A1:
    case F::BGR5:
      Fixed(GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
      break;
    case F::RGB5_A1:
      Fixed(GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
      break;
    case F::BGR10_A2:
      Fixed(GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
      break;
    case F::RGB10_A2:
      Fixed(GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
      break;
    case F::RGB10_A2UI:
      Fixed(GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV);
      break;
    case F::R11F_G11F_B10F:
      Fixed(GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
      break;
    case F::RGB9_E5:
      Fixed(GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
      break;
    case F::StencilIndex:
      Fixed(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
      break;
    case F::Depth:
      // Any plain component type carries depth; the asked one is kept.
      R.Format = GL_DEPTH_COMPONENT;
      break;
    case F::Depth16:
      Fixed(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
      break;
    case F::Depth24:
      Fixed(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
      break;
    case F::Depth32:
      Fixed(GL_DEPTH_COMPONENT, GL_FLOAT);
      break;
    case F::Depth24Stencil8:
    case F::DepthStencil:
      Fixed(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
      break;
    case F::Depth32Stencil8:
      Fixed(GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
      break;
    default:
      break;
  }
  // Storage: GL refuses pixel-transfer formats (BGR, BGRA, the unsized integer ones) as
  // internal formats; those store in the sized format of the same channels.
  switch (R.Internal) {
    // For example, BGR_565 is stored as GL_RGB565, and plain BGR as GL_RGB8.
    case GL_BGR:
      R.Internal = AComps == F::BGR_565 ? GL_RGB565 : AComps == F::BGR4 ? GL_RGB4 : AComps == F::BGR5 ? GL_RGB5 : GL_RGB8;
      break;
    case GL_BGRA:
      // The BGR-ordered packed formats store in the RGB-ordered sized format of the same bit
      // widths.
      R.Internal = AComps == F::BGRA4     ? GL_RGBA4
                   : AComps == F::BGR5_A1  ? GL_RGB5_A1
                   : AComps == F::BGR10_A2 ? GL_RGB10_A2
                                           : GL_RGBA8;
      break;
    // Each unsized integer format stores as the 32-bit signed sized format of its channel count,
    // whatever data type was asked. For example, RedInteger stores as GL_R32I.
    case GL_RED_INTEGER:
      R.Internal = GL_R32I;
      break;
    case GL_RG_INTEGER:
      R.Internal = GL_RG32I;
      break;
    case GL_RGB_INTEGER:
      R.Internal = GL_RGB32I;
      break;
    case GL_RGBA_INTEGER:
      R.Internal = GL_RGBA32I;
      break;
    default:
      // RGB10_A2's table entry is GL_RGBA; here it gets the sized 10/10/10/2 storage.
      if (AComps == F::RGB10_A2) R.Internal = GL_RGB10_A2;
      break;
  }
  // Computed from the final transfer format and type, so the packed overrides count. For example,
  // Depth24Stencil8 gives 4 bytes through GL_UNSIGNED_INT_24_8.
  R.BytesPerPixel = GLTransferBytesPerPixel(R.Format, R.Type);
  return R;
}

// A platform texture uses RGBA8, BGRA and unsigned bytes, the same as the defaults of
// TVantrelTexture's fields.
TGLTextureFormats GLTextureFormats(const TTexture* ATexture) {
  if (const TVantrelTexture* E = EngineTexture(ATexture))
    return GLTextureFormats(E->Components(), E->Format(), E->DataType());
  return GLTextureFormats(F::RGBA8, F::BGRA, dtUnsignedByte);
}

// The GL face targets are consecutive from POSITIVE_X in the enumeration's order, so the ordinal
// is added. An ordinal above 5 falls back to PositiveX.
uint32_t CubeMapFaceTarget(TVantrelCubeMapFace AFace) {
  const auto LFace = static_cast<uint32_t>(AFace);
  return GL_TEXTURE_CUBE_MAP_POSITIVE_X + (LFace <= 5 ? LFace : 0);
}

// ---- the OpenGL texture -----------------------------------------------------------------

TClass TOpenGLVantrelTexture::ClassInfo() {
  // Built once, on the first call. The parent class is TVantrelTexture::ClassInfo, which keeps
  // this class an engine texture.
  static const TClass LInfo = TClassBuilder<TOpenGLVantrelTexture>("TOpenGLVantrelTexture",
                                                                   "Vantrel.Context.Texturing.OpenGL",
                                                                   TVantrelTexture::ClassInfo())
                                  .Build();
  return LInfo;
}

// The GL values come from the same GLTextureFormats call that creation and upload use.
void TOpenGLVantrelTexture::GetFormatAndType(uint32_t& AComps, uint32_t& AFormat, uint32_t& ADataType) const {
  const TGLTextureFormats LFormats = GLTextureFormats(this);
  AComps = LFormats.Internal;
  AFormat = LFormats.Format;
  ADataType = LFormats.Type;
}

// The binding query comes first, the target second, as the parameter order says.
void TOpenGLVantrelTexture::GetBindingAndKind(uint32_t& ABinding, uint32_t& AKind) const {
  const TKindTarget LKind = KindTarget(FKind);
  ABinding = LKind.Binding;
  AKind = LKind.Target;
}

// With no GL texture there is nothing to clear. When glClearTexImage is available, every level
// from 0 to max(MipMapLevels, 1) - 1 is cleared with null data, which GL fills with zeros.
void TOpenGLVantrelTexture::Clear() {
  if (Handle() == 0) return;
  const TGLTextureFormats LFormats = GLTextureFormats(this);
  const auto LHandle = static_cast<GLuint>(Handle());
  const int LLevels = std::max(FMipMapLevels, 1);
  if (glClearTexImage) {
    for (int L = 0; L < LLevels; ++L) glClearTexImage(LHandle, L, LFormats.Format, LFormats.Type, nullptr);
    return;
  }
  // Without glClearTexImage only one level is written, by uploading a zero buffer of that level's
  // size.
  const TKindTarget LKind = KindTarget(FKind);
  // Cube faces are cleared at level 0, the other kinds at the current level.
  const int LLevel = FKind == TVantrelTextureKind::CubeMap ? 0 : FCurrentMipMapLevel;
  // Layers shrink with the level for every kind except Array2D.
  const int64_t LBytes = LevelBytes(this, LFormats, LLevel, LayersOf(this), FKind != TVantrelTextureKind::Array2D);
  std::vector<uint8_t> LZeros(static_cast<size_t>(LBytes));
  TBindingScope LBinding(LKind, LHandle);
  TUnpackScope LUnpack(LFormats.BytesPerPixel, 0);
  // The level's width and height, each at least 1.
  const int W = std::max(Width() >> LLevel, 1), H = std::max(Height() >> LLevel, 1);
  switch (FKind) {
    case TVantrelTextureKind::CubeMap:
      // Each of the six faces is written at level 0.
      for (int I = 0; I < 6; ++I)
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + I, 0, 0, 0, W, H, LFormats.Format, LFormats.Type,
                        LZeros.data());
      break;
    case TVantrelTextureKind::Texture2D:
      glTexSubImage2D(GL_TEXTURE_2D, LLevel, 0, 0, W, H, LFormats.Format, LFormats.Type, LZeros.data());
      break;
    default:
      // The layer count is taken back out of the byte count. For example, a 64x64x16 Texture3D at
      // level 1 gives 32*32*8*bpp / (32*32*bpp) = 8 layers. An Array2D keeps its full layer count.
      glTexSubImage3D(LKind.Target, LLevel, 0, 0, 0, W, H,
                      static_cast<GLsizei>(LBytes / (int64_t(W) * H * std::max(LFormats.BytesPerPixel, 1))),
                      LFormats.Format, LFormats.Type, LZeros.data());
      break;
  }
}

// With no GL texture nothing happens.
void TOpenGLVantrelTexture::GenerateMipMap() {
  if (Handle() == 0) return;
  {
    // The inner block ends the binding scope before the error query, so the previous binding is
    // already restored when the exception is thrown.
    TBindingScope LBinding(KindTarget(FKind), static_cast<GLuint>(Handle()));
    glGenerateMipmap(KindTarget(FKind).Target);
  }
  if (const GLenum LError = glGetError(); LError != GL_NO_ERROR) throw Exception(vantrel::Format(SRequestFailed, int(LError)));
}

// Without a GL texture the output is emptied and false is returned. Otherwise the output is sized
// to the whole level and filled by glGetTexImage.
bool TOpenGLVantrelTexture::RequestTextureData(std::vector<uint8_t>& ABytes, int64_t& ASize, int ALevel) {
  if (Handle() == 0) {
    ABytes.clear();
    ASize = 0;
    return false;
  }
  // Kinds whose ordinal lies past Array2D are rejected before any GL call.
  if (static_cast<int>(FKind) > static_cast<int>(TVantrelTextureKind::Array2D)) throw Exception(SUnsupportedKind);
  const TGLTextureFormats LFormats = GLTextureFormats(this);
  // Sized by what GL writes: the transfer's pixel at this level's size.
  ALevel = std::max(ALevel, 0);
  ASize = LevelBytes(this, LFormats, ALevel, LayersOf(this), FKind != TVantrelTextureKind::Array2D);
  ABytes.assign(static_cast<size_t>(ASize), 0);
  const TKindTarget LKind = KindTarget(FKind);
  // A cube map reads only its AttachedCubeMapFace. The other kinds read their whole target.
  const GLenum LTarget = FKind == TVantrelTextureKind::CubeMap ? CubeMapFaceTarget(FAttachedCubeMapFace) : LKind.Target;
  {
    TBindingScope LBinding(LKind, static_cast<GLuint>(Handle()));
    // Packed rows of whole pixels: exactly ASize bytes are written.
    GLint LPackAlignment = 4, LPackRowLength = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &LPackAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &LPackRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(LTarget, ALevel, LFormats.Format, LFormats.Type, ABytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, LPackAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, LPackRowLength);
  }
  // Every pending GL error is drained, and the one returned is reported.
  if (const GLenum LError = DrainGLErrors(); LError != GL_NO_ERROR) throw Exception(vantrel::Format(SRequestFailed, int(LError)));
  return true;
}

// ---- the OpenGL texture bitmap ------------------------------------------------------------

TClass TOpenGLVantrelTextureBitmap::ClassInfo() {
  // Built once; its parent is TVantrelTextureBitmap::ClassInfo.
  static const TClass LInfo = TClassBuilder<TOpenGLVantrelTextureBitmap>("TOpenGLVantrelTextureBitmap",
                                                                         "Vantrel.Context.Texturing.OpenGL",
                                                                         TVantrelTextureBitmap::ClassInfo())
                                  .Build();
  return LInfo;
}

// Uploads one face at level 0. It is ignored unless the bitmap is a cube map and ATexture is
// given.
void TOpenGLVantrelTextureBitmap::UpdateCubeMapFace(TVantrelCubeMapFace ASide, TTexture* ATexture, const void* ABits,
                                                     int APitch) {
  if (FKind != TVantrelTextureKind::CubeMap || !ATexture) return;
  const int LSize = ATexture->Width();
  // Faces must be square with a power-of-two side. For example, 512x512 passes, while 500x500 or
  // 512x256 raises.
  if (LSize != ATexture->Height() || !IsPowerOfTwo(LSize)) throw Exception(SInvalidCubeFaceSize);
  // The face's pixels, checked before anything changes: the source's own buffer, else the
  // rows at ABits (APitch apart, 0 for packed rows).
  const TGLTextureFormats LFormats = GLTextureFormats(ATexture);
  const int64_t LRow = int64_t(LSize) * LFormats.BytesPerPixel;
  const void* LSource = ABits;
  int LPitch = APitch;
  auto* LEngineSource = dynamic_cast<TVantrelTexture*>(ATexture);
  // The source's own buffer wins over ABits and must hold LSize packed rows. For example, a 256
  // face with 4-byte pixels needs 256*256*4 = 262144 bytes.
  if (LEngineSource && LEngineSource->Buffer()) {
    if (LEngineSource->BufferSize() < LRow * LSize) RaiseUploadFailed(this);
    LSource = LEngineSource->Buffer();
    LPitch = 0;
  } else if (LPitch != 0 && (LPitch < LRow || LPitch % std::max(LFormats.BytesPerPixel, 1) != 0)) {
    RaiseUploadFailed(this);
  }
  // With no pixels from either source nothing is changed.
  if (!LSource) return;
  // The bitmap takes the face size before its texture is read, so the texture is made or sized to
  // match.
  if (Width() != LSize || Height() != LSize) SetSize(LSize, LSize);
  TTexture* LTexture = Texture();
  if (!LTexture) return;
  // A texture without GL storage takes the source's scale, is resized if needed, and is
  // initialized here before the face is written.
  if (LTexture->Handle() == 0) {
    LTexture->SetTextureScale(ATexture->TextureScale());
    if (Width() != LSize || Height() != LSize) SetSize(LSize, LSize);
    if (LTexture->Handle() == 0) LTexture->Initialize();
  }
  {
    // Binds the cube map target; the face is chosen by the target passed to glTexSubImage2D.
    TBindingScope LBinding(KindTarget(TVantrelTextureKind::CubeMap), static_cast<GLuint>(LTexture->Handle()));
    TUnpackScope LUnpack(LFormats.BytesPerPixel, LPitch);
    glTexSubImage2D(CubeMapFaceTarget(ASide), 0, 0, 0, LSize, LSize, LFormats.Format, LFormats.Type, LSource);
  }
  // Checks the GL error state after the upload and raises the upload error when one is set.
  if (HasGLError()) RaiseUploadFailed(this);
}

// Uploads the whole image or volume at level 0 and then regenerates mip maps when the styles ask
// for them.
void TOpenGLVantrelTextureBitmap::UpdateBuffer(const void* ABuffer, int64_t ASize) {
  // Cube maps are filled face by face through UpdateCubeMapFace instead.
  if (FKind == TVantrelTextureKind::CubeMap) return;
  const bool LLayered = IsLayeredTextureKind(FKind);
  // Only layered kinds use the bitmap's Depth; 2D counts one layer.
  const int LDepth = LLayered ? FDepth : 0;
  // The bytes GL will read, checked before anything is made or bound.
  const TGLTextureFormats LOwn = GLTextureFormats(FComponents, FFormat, FDataType);
  // For example, a 128x128 Texture2D with RGBA8, BGRA and unsigned bytes needs 128*128*1*bpp
  // bytes.
  const int64_t LNeeded = int64_t(Width()) * Height() * std::max(LDepth, 1) * LOwn.BytesPerPixel;
  // All input checks run before any texture is made or bound, so a bad call leaves the GL state
  // untouched.
  if (!ABuffer || ASize < LNeeded || LOwn.BytesPerPixel <= 0) RaiseUploadFailed(this);
  TVantrelTexture* T = VantrelTexture();
  if (!T) return;
  // The texture's storage is created on demand before binding.
  if (T->Handle() == 0) T->Initialize();
  const TKindTarget LKind = KindTarget(T->Kind());
  const TGLTextureFormats LFormats = GLTextureFormats(T);
  // The checked size came from the bitmap's own settings, so the texture must have the same bytes
  // per pixel and size; otherwise GL could read past ABuffer.
  if (LFormats.BytesPerPixel != LOwn.BytesPerPixel || T->Width() != Width() || T->Height() != Height())
    RaiseUploadFailed(this);
  // The texture's own unit is made active, so the bind below lands where the context samples it.
  TActiveUnitScope LUnit(T->TextureUnit());
  TBindingScope LBinding(LKind, static_cast<GLuint>(T->Handle()));
  TUnpackScope LUnpack(LFormats.BytesPerPixel, 0);
  // Layered kinds respecify level 0 at LDepth layers with the data. The 2D target writes into the
  // storage that Initialize made.
  if (LLayered)
    glTexImage3D(LKind.Target, 0, static_cast<GLint>(LFormats.Internal), T->Width(), T->Height(), LDepth, 0,
                 LFormats.Format, LFormats.Type, ABuffer);
  else
    glTexSubImage2D(LKind.Target, 0, 0, 0, T->Width(), T->Height(), LFormats.Format, LFormats.Type, ABuffer);
  if (HasGLError()) RaiseUploadFailed(this);
  // The filtering and mip-map choice use the platform style joined with StyleEx.
  const TTextureStyles LStyles = T->Style() + T->StyleEx();
  // Filtering is set again after the upload, with the texture's filters and the final internal
  // format.
  GLSetTextureFiltering(T, LStyles, LKind.Target, LFormats.Internal);
  // A mip-map failure raises its own message, separate from the upload error.
  if (LStyles.Contains(TTextureStyle::MipMaps)) {
    glGenerateMipmap(LKind.Target);
    if (const GLenum LError = glGetError(); LError != GL_NO_ERROR)
      throw Exception(vantrel::Format(SMipMapsUpdateBuffer, int(LError)));
  }
}

// Uploads layers 0 to ASlice-1 in one call; non-layered kinds are ignored.
void TOpenGLVantrelTextureBitmap::Update3DSlice(int ASlice, const void* ABuffer, int64_t ASize) {
  if (!IsLayeredTextureKind(FKind)) return;
  // ASlice layers from layer 0, one after the other in ABuffer.
  const TGLTextureFormats LOwn = GLTextureFormats(FComponents, FFormat, FDataType);
  // For example, 64x64 layers with 4-byte pixels and ASlice 3 need 64*64*3*4 = 49152 bytes.
  const int64_t LNeeded = int64_t(Width()) * Height() * ASlice * LOwn.BytesPerPixel;
  // ASlice must lie between 1 and the bitmap's Depth, and is checked against the texture's depth
  // below as well.
  if (!ABuffer || ASlice < 1 || ASlice > FDepth || ASize < LNeeded || LOwn.BytesPerPixel <= 0) RaiseUploadFailed(this);
  TVantrelTexture* T = VantrelTexture();
  if (!T) return;
  if (T->Handle() == 0) T->Initialize();
  const TKindTarget LKind = KindTarget(T->Kind());
  const TGLTextureFormats LFormats = GLTextureFormats(T);
  // The bitmap and texture formats and sizes must agree, for the same reason as in UpdateBuffer.
  if (LFormats.BytesPerPixel != LOwn.BytesPerPixel || T->Width() != Width() || T->Height() != Height() ||
      ASlice > T->Depth())
    RaiseUploadFailed(this);
  TBindingScope LBinding(LKind, static_cast<GLuint>(T->Handle()));
  {
    TUnpackScope LUnpack(LFormats.BytesPerPixel, 0);
    // The subimage writes into storage made earlier at full depth; ASlice only limits how many
    // layers are read from ABuffer.
    glTexSubImage3D(LKind.Target, 0, 0, 0, 0, T->Width(), T->Height(), ASlice, LFormats.Format, LFormats.Type,
                    ABuffer);
  }
  // Checks the GL error state after the upload and raises the upload error when one is set.
  if (HasGLError()) RaiseUploadFailed(this);
  // Mip maps are rebuilt from the new layers when the joined styles contain MipMaps.
  if ((T->Style() + T->StyleEx()).Contains(TTextureStyle::MipMaps)) {
    glGenerateMipmap(LKind.Target);
    if (const GLenum LError = glGetError(); LError != GL_NO_ERROR)
      throw Exception(vantrel::Format(SMipMapsUpdate3DSlice, int(LError)));
  }
}

// The base call stores the wraps on the bitmap and on an existing texture; this override also
// pushes them into GL storage that already exists.
void TOpenGLVantrelTextureBitmap::SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT,
                                                  TVantrelTextureWrap AWrapR) {
  TVantrelTextureBitmap::SetTextureWraps(AWrapS, AWrapT, AWrapR);
  // Storage made earlier keeps the wraps it was made with until they are set on it here.
  TMonitorLock LLock(this);
  TTexture* T = TextureReference();
  // Without GL storage or a context, the stored wraps are picked up when Initialize calls
  // SetWraps.
  if (!T || T->Handle() == 0 || !TVantrelContext::IsContextAvailable()) return;
  const TKindTarget LKind = KindTarget(KindOf(T));
  TBindingScope LBinding(LKind, static_cast<GLuint>(T->Handle()));
  // SetWraps reads the wraps off the texture itself, which the base call has just updated.
  SetWraps(T, LKind.Target);
}

// ---- the context's texture work -----------------------------------------------------------

void GLSetTextureFiltering(const TTexture* ATexture, TTextureStyles AStyles, uint32_t ATarget,
                           uint32_t AInternalFormat) {
  // Integer formats always sample nearest, whatever filters the texture asks for.
  if (GLIsIntegerFormat(static_cast<intptr_t>(AInternalFormat))) {
    glTexParameteri(ATarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(ATarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return;
  }
  const bool LMipMaps = AStyles.Contains(TTextureStyle::MipMaps);
  const bool LNearest = ATexture->MinFilter() == TTextureFilter::Nearest;
  // The magnification filter follows MagFilter only; mip maps do not change it.
  glTexParameteri(ATarget, GL_TEXTURE_MAG_FILTER, ATexture->MagFilter() == TTextureFilter::Nearest ? GL_NEAREST : GL_LINEAR);
  // With mip maps, Nearest gives GL_NEAREST_MIPMAP_NEAREST and anything else
  // GL_LINEAR_MIPMAP_LINEAR; without them, plain GL_NEAREST or GL_LINEAR.
  glTexParameteri(ATarget, GL_TEXTURE_MIN_FILTER,
                  LMipMaps ? (LNearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                           : (LNearest ? GL_NEAREST : GL_LINEAR));
  // With mip maps, sampling starts at level 0 and may go up to the fixed maximum level set here.
  if (LMipMaps) {
    glTexParameteri(ATarget, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(ATarget, GL_TEXTURE_MAX_LEVEL, 16);
  }
}

// The report file lives under the platform's public path.
std::string ContextLogFilePath() { return TPath::Combine(TPath::GetPublicPath(), ContextLogFileName); }

// Collects the error and the context's vendor, renderer, version, extensions and limits, one
// CRLF-ended line each, and writes them as one file.
void WriteContextLogFile(const std::string& AErrorMessage) {
  const TVantrelContextClass* C = TVantrelContext::PlatformClass();
  // Each limit reads 0 when no platform context class is installed.
  const auto LQuery = [C](int (TVantrelContextClass::*AQuery)() const) { return C ? (C->*AQuery)() : 0; };
  std::string LText;
  const auto LLine = [&LText](const std::string& ALine) { LText += ALine + "\r\n"; };
  LLine(Format("Error: %s", AErrorMessage));
  LLine(Format("Vendor-Name: %s", TVantrelContext::GetVendorName()));
  LLine(Format("Renderer-Name: %s", TVantrelContext::GetRendererName()));
  LLine(Format("Version: %s", TVantrelContext::GetVersion()));
  LLine(Format("Extensions: %s", TVantrelContext::GetExtensionString()));
  LLine(Format("MaxTextureSize: %d", LQuery(&TVantrelContextClass::PlatformMaxTextureSize)));
  LLine(Format("MaxTexture3DSize: %d", LQuery(&TVantrelContextClass::PlatformMaxTexture3DSize)));
  LLine(Format("TextureUnitCount: %d", LQuery(&TVantrelContextClass::PlatformTextureUnitCount)));
  LLine(Format("MaxTextureImageUnits: %d", LQuery(&TVantrelContextClass::PlatformMaxTextureImageUnits)));
  LLine(Format("MaxVertexShaderUniformBlocks: %d", LQuery(&TVantrelContextClass::PlatformMaxVertexShaderUniformBlocks)));
  LLine(Format("MaxFragmentShaderUniformBlocks: %d",
               LQuery(&TVantrelContextClass::PlatformMaxFragmentShaderUniformBlocks)));
  LLine(Format("MaxUniformBlockSize: %d", LQuery(&TVantrelContextClass::PlatformMaxUniformBlockSize)));
  LLine(Format("MaxDrawBuffers: %d", LQuery(&TVantrelContextClass::PlatformMaxDrawBuffers)));
  // The report must never hide the error it reports: a folder that cannot be written is
  // skipped, and a write that fails (a full disk) leaves the last report as it was.
  const std::string LPath = ContextLogFilePath();
  // Creates the folder first; the comment above says a folder that cannot be written is skipped.
  ForceDirectories(TPath::GetDirectoryName(LPath));
  // Only Exception is swallowed, so the caller's rethrow goes on with the original error.
  try {
    WriteFileWhole(LPath, [&LText](TStream& AStream) { AStream.WriteBuffer(LText.data(), int64_t(LText.size())); });
  } catch (const Exception&) {
  }
}

// Creates or respecifies the GL storage of a texture and stores its handle only when everything
// succeeded. Every Exception raised on the way is written to the context log and then rethrown.
void GLInitializeTexture(TTexture* ATexture) {
  try {
    const TVantrelContextClass* C = TVantrelContext::PlatformClass();
    // A missing or invalid context class raises, and the outer catch logs it.
    if (!C || !C->Valid()) throw Exception(SInvalidOpenGLContext);
    // With no current context, no texture, no pixel format or an empty size, the call returns
    // quietly without making a handle.
    if (!TVantrelContext::IsContextAvailable() || !ATexture || ATexture->PixelFormat() == TPixelFormat::None ||
        ATexture->IsEmpty())
      return;
    // An error left by someone else would be blamed on this texture: leave it to its owner.
    if (DrainGLErrors() != GL_NO_ERROR) return;
    const TVantrelTexture* E = EngineTexture(ATexture);
    const TVantrelTextureKind LKindValue = KindOf(ATexture);
    const TKindTarget LKind = KindTarget(LKindValue);
    const int LDepth = LayersOf(ATexture);
    // The engine texture's unit is made active, or unit 0 for platform textures.
    TActiveUnitScope LUnit(E ? E->TextureUnit() : 0);
    GLuint LHandle = static_cast<GLuint>(ATexture->Handle());
    // Only a handle generated here is deleted on failure; an existing handle stays with the
    // texture.
    const bool LMade = LHandle == 0;
    if (LMade) glGenTextures(1, &LHandle);
    try {
      TBindingScope LBinding(LKind, LHandle);
      SetWraps(ATexture, LKind.Target);
      const TTextureStyles LStyles = GPUStyles(ATexture);
      const TGLTextureFormats LFormats = GLTextureFormats(ATexture);
      // glTexParameterfv reads four floats starting at the border color's R.
      if (E) glTexParameterfv(LKind.Target, GL_TEXTURE_BORDER_COLOR, &E->BorderColor().R);
      GLSetTextureFiltering(ATexture, LStyles, LKind.Target, LFormats.Internal);
      // For cube maps the level range is fixed and errors are drained here, so that a failure is
      // reported as cube map storage with the handle.
      if (LKindValue == TVantrelTextureKind::CubeMap) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 9);
        if (const GLenum LError = DrainGLErrors(); LError != GL_NO_ERROR)
          throw Exception(vantrel::Format(SCubeMapStorageFailed, int(LHandle), int(LError)));
      }
      {
        // Storage is made with null pixels under packed unpack state; the pixels come in later
        // uploads.
        TUnpackScope LUnpack(LFormats.BytesPerPixel, 0);
        const auto LInternal = static_cast<GLint>(LFormats.Internal);
        const int W = ATexture->Width(), H = ATexture->Height();
        switch (LKindValue) {
          case TVantrelTextureKind::CubeMap:
            for (GLenum I = 0; I < 6; ++I)
              glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + I, 0, LInternal, W, H, 0, LFormats.Format, LFormats.Type,
                           nullptr);
            break;
          case TVantrelTextureKind::Texture3D:
          case TVantrelTextureKind::ImageTexture3D:
          case TVantrelTextureKind::Array2D: {
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            const int LLevels = E ? E->MipMapLevels() : 0;
            // For example, a 64x64x16 ImageTexture3D with 4 levels is made as 64x64x16, 32x32x8,
            // 16x16x4 and 8x8x2.
            if (LKindValue == TVantrelTextureKind::ImageTexture3D && LLevels > 1) {
              // Each level at its own size, so that the chain is complete.
              glTexParameteri(LKind.Target, GL_TEXTURE_BASE_LEVEL, 0);
              glTexParameteri(LKind.Target, GL_TEXTURE_MAX_LEVEL, LLevels - 1);
              for (int L = 0; L < LLevels; ++L)
                glTexImage3D(LKind.Target, L, LInternal, std::max(W >> L, 1), std::max(H >> L, 1),
                             std::max(LDepth >> L, 1), 0, LFormats.Format, LFormats.Type, nullptr);
            } else {
              // Otherwise only level 0 is made, at LDepth layers.
              glTexImage3D(LKind.Target, 0, LInternal, W, H, LDepth, 0, LFormats.Format, LFormats.Type, nullptr);
            }
            break;
          }
          default:
            // Texture2D, and any kind KindTarget maps to 2D.
            glTexImage2D(LKind.Target, 0, LInternal, W, H, 0, LFormats.Format, LFormats.Type, nullptr);
            break;
        }
      }
      // A creation error names the formats through TextureErrorText.
      if (const GLenum LError = DrainGLErrors(); LError != GL_NO_ERROR)
        RaiseContextException(nullptr, SCannotCreateTexture, TextureErrorText(ATexture, LError, LFormats));
      // Mip maps follow GPUStyles, so a non-cube render target gets none.
      if (LStyles.Contains(TTextureStyle::MipMaps)) glGenerateMipmap(LKind.Target);
    } catch (...) {
      if (LMade) glDeleteTextures(1, &LHandle);
      throw;
    }
    // The last drain also catches errors from mip-map generation.
    if (const GLenum LError = DrainGLErrors(); LError != GL_NO_ERROR) {
      if (LMade) glDeleteTextures(1, &LHandle);
      RaiseContextException(nullptr, SCannotCreateTexture, Format("%s (Error = %d)", ATexture->ClassName(), int(LError)));
    }
    // The handle is stored only after every check passed.
    ATexture->SetHandle(LHandle);
  } catch (const Exception& E) {
    WriteContextLogFile(E.Message());
    throw;
  }
}

// Fills existing storage at level 0 and resets wraps, filtering and mip maps. It does nothing
// without a GL texture or a current context.
void GLUpdateTexture(TTexture* ATexture, const void* ABits, int APitch) {
  if (!ATexture || ATexture->Handle() == 0 || !TVantrelContext::IsContextAvailable()) return;
  TVantrelTexture* E = dynamic_cast<TVantrelTexture*>(ATexture);
  const TVantrelTextureKind LKindValue = KindOf(ATexture);
  const TKindTarget LKind = KindTarget(LKindValue);
  const TGLTextureFormats LFormats = GLTextureFormats(ATexture);
  const TTextureStyles LStyles = GPUStyles(ATexture);
  // A render target gets no pixel upload, only its parameters and mip maps.
  const bool LRenderTarget = ATexture->Style().Contains(TTextureStyle::RenderTarget);
  // The pixels: the engine texture's own buffer (packed rows), else ABits rows APitch apart.
  // Either must hold the whole image, so nothing is read past its end.
  const void* LData = ABits;
  int LPitch = APitch;
  const int64_t LRow = int64_t(ATexture->Width()) * LFormats.BytesPerPixel;
  // Only non-render-target 2D textures and cube maps read pixels, so only they have their sizes
  // checked.
  const bool LUploads = !LRenderTarget && (LKindValue == TVantrelTextureKind::Texture2D ||
                                           LKindValue == TVantrelTextureKind::CubeMap);
  if (E && E->Buffer()) {
    LData = E->Buffer();
    LPitch = 0;
    // The engine buffer must hold the whole image. For example, a 256x256 texture with 4-byte
    // pixels needs 262144 bytes.
    if (LUploads && E->BufferSize() < LRow * ATexture->Height())
      RaiseContextException(nullptr, SCannotUploadTexture, ATexture->ClassName());
  } else if (LUploads && ABits && (LFormats.BytesPerPixel <= 0 || APitch < LRow)) {
    RaiseContextException(nullptr, SCannotUploadTexture, ATexture->ClassName());
  }
  // With no pixels for a kind that uploads, it returns before any GL state changes.
  if (LUploads && !LData) return;
  TActiveUnitScope LUnit(E ? E->TextureUnit() : 0);
  TBindingScope LBinding(LKind, static_cast<GLuint>(ATexture->Handle()));
  SetWraps(ATexture, LKind.Target);
  GLSetTextureFiltering(ATexture, LStyles, LKind.Target, LFormats.Internal);
  if (!LRenderTarget) {
    const int W = ATexture->Width(), H = ATexture->Height();
    {
      // Rows whose pitch is no whole number of pixels go one by one.
      const bool LWhole = LPitch == 0 || LPitch % LFormats.BytesPerPixel == 0;
      // A pitch that is no whole number of pixels leaves the row length at 0; such rows are
      // uploaded one at a time.
      TUnpackScope LUnpack(LFormats.BytesPerPixel, LWhole ? LPitch : 0);
      const auto LUpload2D = [&](GLenum ATarget) {
        if (LWhole) {
          glTexSubImage2D(ATarget, 0, 0, 0, W, H, LFormats.Format, LFormats.Type, LData);
          return;
        }
        // For example, a pitch of 1022 with 4-byte pixels uploads row Y from LData + Y*1022.
        for (int Y = 0; Y < H; ++Y)
          glTexSubImage2D(ATarget, 0, 0, Y, W, 1, LFormats.Format, LFormats.Type,
                          static_cast<const uint8_t*>(LData) + static_cast<size_t>(Y) * static_cast<size_t>(LPitch));
      };
      switch (LKindValue) {
        case TVantrelTextureKind::Texture2D:
          LUpload2D(GL_TEXTURE_2D);
          break;
        case TVantrelTextureKind::CubeMap:
          // The same image is written to all six faces.
          for (GLenum I = 0; I < 6; ++I) LUpload2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + I);
          break;
        case TVantrelTextureKind::Texture3D:
        case TVantrelTextureKind::Array2D:
          // Layered kinds have level 0 respecified at their layer count with no pixels.
          glTexImage3D(LKind.Target, 0, static_cast<GLint>(LFormats.Internal), W, H, LayersOf(ATexture), 0,
                       LFormats.Format, LFormats.Type, nullptr);
          break;
        case TVantrelTextureKind::ImageTexture3D:
          // ImageTexture3D gets no pixel work here.
          break;
      }
    }
    // Upload errors are drained and reported with the formats.
    if (const GLenum LError = DrainGLErrors(); LError != GL_NO_ERROR)
      RaiseContextException(nullptr, SCannotUploadTexture, TextureErrorText(ATexture, LError, LFormats));
  }
  // A cube-map render target still regenerates its mip maps here.
  if (LStyles.Contains(TTextureStyle::MipMaps)) glGenerateMipmap(LKind.Target);
  // Checks the GL error state once more and raises the upload error when one is set.
  if (HasGLError()) RaiseContextException(nullptr, SCannotUploadTexture, ATexture->ClassName());
}

// The handle is cleared on the texture first, so the texture drops the name even when there is no
// context to delete it in.
void GLFinalizeTexture(TTexture* ATexture) {
  if (!ATexture) return;
  const auto LHandle = static_cast<GLuint>(ATexture->Handle());
  ATexture->SetHandle(0);
  if (LHandle == 0 || !TVantrelContext::IsContextAvailable()) return;
  glDeleteTextures(1, &LHandle);
  // A delete failure raises as a context method error.
  if (HasGLError()) RaiseContextException(nullptr, SContextMethodError, "DoFinalizeTexture");
}

// Installs the GL helpers and the GL texture classes, so that TVantrelTexture::Create and
// TVantrelTextureBitmap::Create make the OpenGL classes.
void InitializeTexturingOpenGL() {
  PixelFormatExHelperClass = &LPixelFormatExHelper;
  VantrelTextureWrapHelperClass = &LTextureWrapHelper;
  VantrelTextureDataTypeHelperClass = &LTextureDataTypeHelper;
  VantrelTextureClass = TOpenGLVantrelTexture::ClassInfo();
  VantrelTextureBitmapClass = TOpenGLVantrelTextureBitmap::ClassInfo();
  // Texture definitions hand out their picture copies as texture bitmaps of this class.
  TTextureDef::BitmapInstanceClass = VantrelTextureBitmapClass;
}

// Puts the abstract helpers and classes back.
void FinalizeTexturingOpenGL() {
  PixelFormatExHelperClass = &AbstractPixelFormatExHelper();
  VantrelTextureWrapHelperClass = &AbstractTextureWrapHelper();
  VantrelTextureDataTypeHelperClass = &AbstractTextureDataTypeHelper();
  VantrelTextureClass = TVantrelTexture::ClassInfo();
  VantrelTextureBitmapClass = TVantrelTextureBitmap::ClassInfo();
  // Back to plain platform texture bitmaps, unless another class has been installed since.
  if (TTextureDef::BitmapInstanceClass == TOpenGLVantrelTextureBitmap::ClassInfo())
    TTextureDef::BitmapInstanceClass = nullptr;
}

}  // namespace vantrel
