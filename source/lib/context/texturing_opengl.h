// Textures on OpenGL: the GL numbers of the pixel formats, wrap modes and component types;
// the OpenGL texture (binding target, clearing, mip-map generation, read-back) and texture
// bitmap (uploads of whole images, layers and cube faces); and the texture work of the
// OpenGL context (creating, filling and freeing the GPU textures of the platform and the
// engine). Its start-up installs the OpenGL classes behind the abstract ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/context/texturing.h"

namespace vantrel {

class TOpenGLPixelFormatExHelper : public TPixelFormatExHelper {
 protected:
  intptr_t DoToValue(TPixelFormatEx AFormat) const override;
  bool DoIsIntegerTexture(intptr_t AFormat) const override;
};

class TOpenGLVantrelTextureWrapHelper : public TVantrelTextureWrapHelper {
 protected:
  intptr_t DoToValue(TVantrelTextureWrap AType) const override;
};

class TOpenGLVantrelTextureDataTypeHelper : public TVantrelTextureDataTypeHelper {
 protected:
  intptr_t DoToValue(TVantrelTextureDataType AType) const override;
};

// What GL is handed for a texture: internal format, transfer format and type, and the
// bytes one pixel takes in memory in that transfer.
struct TGLTextureFormats {
  uint32_t Internal = 0;
  uint32_t Format = 0;
  uint32_t Type = 0;
  int BytesPerPixel = 0;
};

// The formats of an engine texture stored as AComps: the transfer asked for, except that
// packed and depth/stencil storage always travels in its own layout (GL refuses depth
// through colour transfers, and a packed pixel is narrower than its unpacked transfer).
TGLTextureFormats GLTextureFormats(TPixelFormatEx AComps, TPixelFormatEx AFormat, TVantrelTextureDataType ADataType);
// The formats of any texture: an engine texture's own, RGBA8 from BGRA bytes otherwise.
TGLTextureFormats GLTextureFormats(const TTexture* ATexture);
// Bytes per pixel of a GL transfer format and type (0 for values it does not know).
int GLTransferBytesPerPixel(uint32_t AFormat, uint32_t AType);

// GL_TEXTURE_CUBE_MAP_POSITIVE_X + the face; POSITIVE_X outside the enumeration.
uint32_t CubeMapFaceTarget(TVantrelCubeMapFace AFace);

class TOpenGLVantrelTexture : public TVantrelTexture {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void GetFormatAndType(uint32_t& AComps, uint32_t& AFormat, uint32_t& ADataType) const override;
  void GetBindingAndKind(uint32_t& ABinding, uint32_t& AKind) const override;
  void Clear() override;
  // Raises "failed to request texture data [error = %d]" on a GL error.
  void GenerateMipMap() override;
  // The level at the size it has; a cube map returns its AttachedCubeMapFace.
  bool RequestTextureData(std::vector<uint8_t>& ABytes, int64_t& ASize, int ALevel) override;
};

class TOpenGLVantrelTextureBitmap : public TVantrelTextureBitmap {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TVantrelTextureBitmap::UpdateCubeMapFace;
  // A square power-of-two face; APitch 0 means tightly packed rows.
  void UpdateCubeMapFace(TVantrelCubeMapFace ASide, TTexture* ATexture, const void* ABits, int APitch) override;
  void UpdateBuffer(const void* ABuffer, int64_t ASize) override;
  void Update3DSlice(int ASlice, const void* ABuffer, int64_t ASize) override;
  // A texture that already has GPU storage samples with the new wraps at once.
  void SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR) override;
};

// The texture work of the OpenGL context class.
void GLInitializeTexture(TTexture* ATexture);
void GLUpdateTexture(TTexture* ATexture, const void* ABits, int APitch);
void GLFinalizeTexture(TTexture* ATexture);
// Filters of the texture bound to ATarget: nearest for integer storage, else from the
// texture's filters, with mip-map minification when AStyles holds MipMaps.
void GLSetTextureFiltering(const TTexture* ATexture, TTextureStyles AStyles, uint32_t ATarget, uint32_t AInternalFormat);

// The diagnostic file written when a texture cannot be created: its path, and writing it.
inline constexpr char ContextLogFileName[] = "vantrel3d.context.log";
std::string ContextLogFilePath();
void WriteContextLogFile(const std::string& AErrorMessage);

void InitializeTexturingOpenGL();
void FinalizeTexturingOpenGL();

}  // namespace vantrel
