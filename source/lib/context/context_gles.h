// The rendering context on OpenGL: render states, clearing, stencil, blending per draw
// buffer, the viewport, shader variables of the current program, textures of the platform
// and the batch draw from client arrays, and reading the picture back. It creates no GL
// context: the one shared GL context of the process comes from the class that binds it to
// the system (context_gles_windows.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/context/context.h"

namespace vantrel {

class TMemoryStream;

// Class operations answered by the shared GL context.
class TVantrelContextOpenGLESClass : public TVantrelContextClass {
 public:
  std::string PlatformGetVendorName() const override;
  std::string PlatformGetRendererName() const override;
  std::string PlatformGetVersion() const override;
  std::string PlatformGetExtensionString() const override;
  bool PlatformHasAnyErrors(intptr_t& AError) const override;
  int PlatformMaxTextureSize() const override;
  int PlatformMaxTexture3DSize() const override;
  int PlatformMaxCubeMapTextureSize() const override;
  int PlatformMaxTextureImageUnits() const override;
  int PlatformMaxVertexShaderUniformBlocks() const override;
  int PlatformMaxFragmentShaderUniformBlocks() const override;
  int PlatformMaxUniformBlockSize() const override;
  int PlatformMaxDrawBuffers() const override;
  // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS.
  int PlatformTextureUnitCount() const override;
  // Asked of the shared context's extension list once it exists, then remembered.
  int PlatformDirectStateAccess() const override;
  TBlendSetting GetDefaultBlending() const override { return TBlendSetting::CreateForFMX(); }
  TContextStyles Style() const override { return {TContextStyle::RenderTargetFlipped}; }
  int MaxLightCount() const override { return 32; }

  // Textures of the platform (2D, RGBA8 from BGRA rows) and of the engine (every kind and
  // format); a failed creation writes the context log file (texturing_opengl.h).
  void DoInitializeTexture(TTexture* ATexture) const override;
  void DoFinalizeTexture(TTexture* ATexture) const override;
  void DoUpdateTexture(TTexture* ATexture, const void* ABits, int APitch) const override;
  // An engine texture holding the bitmap's picture.
  TTexture* DoBitmapToTexture(TBitmap* ABitmap) const override;
  void DoInitializeShader(TContextShader* AShader) const override;
  void DoFinalizeShader(TContextShader* AShader) const override;
};

// GL_TEXTURE0 + the unit for 1..31, GL_TEXTURE0 otherwise.
uint32_t GetTextureByTextureIndex(int ATextureIndex);

class TVantrelContextOpenGLES : public TVantrelContext {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Making a context releases the read-back memory shared by all contexts, as freeing one
  // does; a texture context also enables 3D and cube-map texturing for fixed-function drawing
  // where the GL profile has it.
  void Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample, bool ADepthStencil) override;
  void Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) override;
  ~TVantrelContextOpenGLES() override;
  // Bytes of the read-back memory now held (0 once released).
  static size_t ReadBackBufferSize();

  void SetGlobalBlending(const TBlendSetting& AValue) override;
  void SetBlendingByIndex(uint32_t AIndex, const TBlendSetting& AValue) override;
  void EnableBlendingBuffers() override;
  void DisableBlendingBuffers() override;

  uint32_t MemoryBarrierFlagToBits(TMemoryBarrierFlag AFlag) override;
  void SetMemoryBarrierBits(TMemoryBarrierFlags ABits) override;
  void SetMemoryBarrierBit(TMemoryBarrierFlag ABit) override;
  void FetchMemoryBarrierBit() override;
  void SetFlatShading() override;
  void SetSmoothShading() override;
  void DrawScreenRectangle(const TAlphaColorF& AColor) override;
  using TVantrelContext::DrawScreenRectangle;
  void BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear, float AFar) override;
  void BeginOrtho(const TOrthographicData& AData) override;
  void EndOrtho() override {}

 protected:
  void DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) override;
  void DoSetContextState(TContextState AState) override;
  void DoSetContextStates(TFMXContextStates AStates) override;
  void DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) override;
  void DoSetStencilFunc(TStencilFunc AFunc, uint32_t ARef, uint32_t AMask) override;
  void DoSetScissorRect(const TRectF& AScissorRect) override;
  void DoSetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData) override;
  void DoSetShaderVariable(const std::string& AName, TTexture* ATexture) override;
  void DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) override;
  // The vector-array variable from ACount vectors at AData.
  void SetShaderVectors(const std::string& AName, const TVector3D* AData, size_t ACount);
  // Raises "variable not found" on a GL error left by setting the variable (not at design time).
  void CheckShaderVariable(const std::string& AName);
  void DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) override;
  void DoSetShaderVariableInt(const std::string& AName, const std::vector<int32_t>& AValues) override;
  void DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail, TStencilOpEx AFrontFaceZPass,
                              TStencilOpEx ABackFaceFail, TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                              uint32_t AFrontStencilMask, uint32_t ABackStencilMask) override;
  void DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) override;
  void DoSetSmoothMode(const TSmoothSetting& ASetting) override;
  void DoSetPointSprites(bool AEnabled) override;
  void DoSetPointSpriteTextureMode() override;
  void DoClearEx(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) override;
  void DoClearBufferFloat(int ABuf, const float* APtr) override;
  void DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                             const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                             int AIndexSize, int AIndexCount) override;
  // One GL draw of the bound attributes (instanced while an instance count is set),
  // counted in the draw statistics; raises on an index size other than 2 or 4.
  void DrawBatch(uint32_t AMode, int AVertexCount, int AIndexSize, int AIndexCount, const void* AIndices);
  struct TBatch;

  void DoCopyToBits(void* ABits, int APitch, const TRectF& ARect) override;
  void StorePreviousContextSize() override;
  void SetContextSize(const TVantrelContextSize& ASize) override;
  void GetContextSize(TVantrelContextSize& ASize) override;

 private:
  // What a draw from a mesh's GPU copy bound or inflated; released when the draw ends.
  struct TCacheBindings {
    std::unique_ptr<TMemoryStream> Inflated;
    TMeshBufferObject* StaticVertices = nullptr;
    TBufferObject* Vertices = nullptr;
    TBufferObject* Positions = nullptr;
  };
  void BindCacheVertices(TMeshBufferObject* ACache, TCacheBindings& ABound, const TVertexDeclaration& ADeclaration,
                         const uint8_t* AVertices, int AVertexSize, int AVertexCount);
  // Unbinds what is bound; with ACheckErrors a GL error after an unbind raises, without it
  // (on a failing draw) nothing raises.
  void ReleaseCacheBindings(TCacheBindings& ABound, bool ACheckErrors);
  void DrawInstanced(uint32_t AMode, int AIndexSize, int AIndexCount, const void* AIndices);
  void EndInstancing();
};

}  // namespace vantrel
