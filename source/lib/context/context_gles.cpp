/*
 * Implements the OpenGL ES side of the Vantrel context: class-level queries of driver strings and
 * limits, texture and shader creation and deletion, and per-context clearing, state switches,
 * stencil, blending per draw buffer, shader uniforms, viewport and read-back of the default
 * framebuffer. The query helpers check for a current context and drain GL errors, so a failed
 * query gives an empty string or 0 instead of leaving an error for the next call. Blending is
 * applied to GL and also recorded in FBlendingBuffers, slot by slot. Each shader variable is
 * looked up in the current program, set with glUniform, and then checked by CheckShaderVariable.
 * The read-back goes through one file-scope buffer shared by all contexts and released whenever a
 * context is constructed or destroyed.
 */
#include "lib/context/context_gles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "lib/context/buffers.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/extension.h"
#include "lib/context/shader.h"
#include "lib/context/texturing_opengl.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SInvalidShaderContext[] = "TVantrelContextOpenGLES.CreateFromTexture failed - invalid context";
constexpr char SFailedToInitializeTexture[] = "Failed to initialize texture: %s";
// Both size messages take the framebuffer's width, the other width, the framebuffer's height, then
// the other height, in the order DoCopyToBits passes them.
constexpr char SCopySizeContext[] =
    "context default framebuffer size is not equal to context size: width=%d<>%d, height=%d<>%d";
constexpr char SCopySizeDestination[] =
    "context default framebuffer size is not equal to destination render size: width=%d<>%d, height=%d<>%d";

// Gives an empty string when no context is current; otherwise it reads the string, drains any
// error the query raised so the next call is not blamed for it, and turns a null result into an
// empty string.
std::string GLString(GLenum AName) {
  if (!TVantrelContext::IsContextAvailable()) return "";
  const auto* LText = reinterpret_cast<const char*>(glGetString(AName));
  DrainGLErrors();
  return LText ? std::string(LText) : std::string();
}

// Gives 0 when no context is current or when the query left any GL error; for example, a limit the
// driver does not know yields 0 instead of a stale value.
int GLInteger(GLenum AName) {
  if (!TVantrelContext::IsContextAvailable()) return 0;
  GLint LValue = 0;
  glGetIntegerv(AName, &LValue);
  return DrainGLErrors() == GL_NO_ERROR ? LValue : 0;
}

// Indexes by the enum's ordinal, so this table must follow TStencilOp's declaration order; for
// example, the member with ordinal 2 maps to GL_REPLACE.
GLenum GLStencilOp(TStencilOp AOp) {
  static constexpr GLenum LOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
  return LOps[static_cast<size_t>(AOp)];
}

// Indexes by ordinal in the same way, so the order must match TStencilFunc; for example, ordinal 0
// maps to GL_NEVER and ordinal 7 to GL_ALWAYS.
GLenum GLStencilFunc(TStencilFunc AFunc) {
  static constexpr GLenum LFuncs[] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
  return LFuncs[static_cast<size_t>(AFunc)];
}

}  // namespace

// Indices 1 to 31 give the matching unit enum; any other index, 0 and negatives included, gives
// GL_TEXTURE0. For example, 5 gives GL_TEXTURE0 + 5 and 32 gives GL_TEXTURE0.
uint32_t GetTextureByTextureIndex(int ATextureIndex) {
  return ATextureIndex >= 1 && ATextureIndex <= 31 ? GL_TEXTURE0 + ATextureIndex : GL_TEXTURE0;
}

// ---- class operations -----------------------------------------------------------------

std::string TVantrelContextOpenGLESClass::PlatformGetVendorName() const { return GLString(GL_VENDOR); }
std::string TVantrelContextOpenGLESClass::PlatformGetRendererName() const { return GLString(GL_RENDERER); }
std::string TVantrelContextOpenGLESClass::PlatformGetVersion() const { return GLString(GL_VERSION); }
std::string TVantrelContextOpenGLESClass::PlatformGetExtensionString() const { return GLString(GL_EXTENSIONS); }

// Stores the drained error code in AError and answers whether it is nonzero; without a context it
// reports no error and touches nothing.
bool TVantrelContextOpenGLESClass::PlatformHasAnyErrors(intptr_t& AError) const {
  AError = PlatformIsContextAvailable() ? static_cast<intptr_t>(DrainGLErrors()) : 0;
  return AError != 0;
}

// The three size limits answer 0 when the class is not Valid; the unit, block and draw-buffer
// limits below rely only on GLInteger's own context check.
int TVantrelContextOpenGLESClass::PlatformMaxTextureSize() const { return Valid() ? GLInteger(GL_MAX_TEXTURE_SIZE) : 0; }
int TVantrelContextOpenGLESClass::PlatformMaxTexture3DSize() const {
  return Valid() ? GLInteger(GL_MAX_3D_TEXTURE_SIZE) : 0;
}
int TVantrelContextOpenGLESClass::PlatformMaxCubeMapTextureSize() const {
  return Valid() ? GLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE) : 0;
}
int TVantrelContextOpenGLESClass::PlatformMaxTextureImageUnits() const { return GLInteger(GL_MAX_TEXTURE_IMAGE_UNITS); }
int TVantrelContextOpenGLESClass::PlatformMaxVertexShaderUniformBlocks() const {
  return GLInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS);
}
int TVantrelContextOpenGLESClass::PlatformMaxFragmentShaderUniformBlocks() const {
  return GLInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
}
int TVantrelContextOpenGLESClass::PlatformMaxUniformBlockSize() const { return GLInteger(GL_MAX_UNIFORM_BLOCK_SIZE); }
int TVantrelContextOpenGLESClass::PlatformMaxDrawBuffers() const { return GLInteger(GL_MAX_DRAW_BUFFERS); }
int TVantrelContextOpenGLESClass::PlatformTextureUnitCount() const {
  return GLInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
}

// Kept in one static for all instances and computed while it is still 0 or below: 2000 when the
// EXT extension exists, 1000 for the ARB one, otherwise 1. Before any context is available it
// stays 0 and is computed on a later call.
int TVantrelContextOpenGLESClass::PlatformDirectStateAccess() const {
  static std::atomic<int> SLevel{0};
  if (SLevel.load() <= 0 && PlatformIsContextAvailable()) {
    const TExtensions& LExtensions = ContextExtensions();
    SLevel = LExtensions.GetExtension("GL_EXT_direct_state_access")   ? 2000
             : LExtensions.GetExtension("GL_ARB_direct_state_access") ? 1000
                                                                      : 1;
  }
  return SLevel.load();
}

void TVantrelContextOpenGLESClass::DoInitializeTexture(TTexture* ATexture) const { GLInitializeTexture(ATexture); }

void TVantrelContextOpenGLESClass::DoFinalizeTexture(TTexture* ATexture) const { GLFinalizeTexture(ATexture); }

void TVantrelContextOpenGLESClass::DoUpdateTexture(TTexture* ATexture, const void* ABits, int APitch) const {
  GLUpdateTexture(ATexture, ABits, APitch);
}

TTexture* TVantrelContextOpenGLESClass::DoBitmapToTexture(TBitmap* ABitmap) const {
  // Until the OpenGL texture classes are installed, bitmaps get the platform's textures.
  if (!ABitmap || VantrelTextureClass->IsAbstract()) return TContext3DClass::DoBitmapToTexture(ABitmap);
  TVantrelTexture* LTexture = TVantrelTexture::Create();
  // If Assign throws, the half-built texture is freed before the exception goes on, so the caller
  // only ever receives a fully assigned texture.
  try {
    LTexture->Assign(ABitmap);
  } catch (...) {
    LTexture->Free();
    throw;
  }
  return LTexture;
}

// Throws when the class is not Valid; otherwise it returns early for a null shader, one that
// already has a handle (so repeated calls compile once), no current context, or no GLSL source.
void TVantrelContextOpenGLESClass::DoInitializeShader(TContextShader* AShader) const {
  if (!Valid()) throw Exception(SInvalidShaderContext);
  if (!AShader || AShader->Handle() != 0 || !PlatformIsContextAvailable()) return;
  const TContextShaderSource& LSource = AShader->GetSourceByArch(TContextShaderArch::GLSL);
  if (!LSource.IsDefined()) return;
  // Any kind the switch does not match, the fragment kind included, is compiled as a fragment
  // shader.
  GLenum LType = GL_FRAGMENT_SHADER;
  switch (static_cast<TContextShaderKindEx>(AShader->Kind())) {
    case TContextShaderKindEx::VertexShader: LType = GL_VERTEX_SHADER; break;
    case TContextShaderKindEx::GeometryShader: LType = GL_GEOMETRY_SHADER; break;
    case TContextShaderKindEx::TessEvalShader: LType = GL_TESS_EVALUATION_SHADER; break;
    case TContextShaderKindEx::TessCtrlShader: LType = GL_TESS_CONTROL_SHADER; break;
    default: break;
  }
  // The result of CompileShaderSource is stored as the handle as it stands.
  AShader->SetHandle(CompileShaderSource(LType, LSource.Code));
}

void TVantrelContextOpenGLESClass::DoFinalizeShader(TContextShader* AShader) const {
  if (!AShader) return;
  const auto LHandle = static_cast<GLuint>(AShader->Handle());
  // Forgotten also when the driver refuses it: the name is of no use any more.
  AShader->SetHandle(0);
  // StageDeleted is told of the name before the context check, so it hears of it even when no
  // glDeleteShader follows.
  TVantrelContext::StageDeleted(LHandle);
  if (LHandle == 0 || !PlatformIsContextAvailable()) return;
  glDeleteShader(LHandle);
  // Raised with a null context, since this runs on the class object and not on a context instance.
  if (HasGLError()) RaiseContextException(nullptr, SContextMethodError, "DoFinalizeShader");
}

// ---- the context ----------------------------------------------------------------------

TClass TVantrelContextOpenGLES::ClassInfo() {
  // Built once on the first call, with TVantrelContext's class info as parent; later calls return
  // the same object.
  static const TClass LInfo = TClassBuilder<TVantrelContextOpenGLES>("TVantrelContextOpenGLES", "Vantrel.Context.GLES",
                                                                     TVantrelContext::ClassInfo())
                                  .Build();
  return LInfo;
}

namespace {

// Clears the targets asked for (depth and stencil only with a depth-stencil buffer) with the
// depth write mask on; returns the mask to put back.
GLboolean ClearTargets(bool ADepthStencil, TClearTargets ATarget, TAlphaColor AColor, float ADepth,
                       uint32_t AStencil) {
  // LDepthWrite starts as GL_TRUE, so the caller restores nothing when depth is not cleared.
  GLbitfield LMask = 0;
  GLboolean LDepthWrite = GL_TRUE;
  if (ADepthStencil && ATarget.Contains(TClearTarget::Depth)) {
    // The current depth mask is saved and then forced on, because glClear leaves the depth buffer
    // untouched while its write mask is off.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &LDepthWrite);
    glDepthMask(GL_TRUE);
    glClearDepthf(ADepth);
    LMask |= GL_DEPTH_BUFFER_BIT;
  }
  if (ADepthStencil && ATarget.Contains(TClearTarget::Stencil)) {
    glClearStencil(static_cast<GLint>(AStencil));
    LMask |= GL_STENCIL_BUFFER_BIT;
  }
  if (ATarget.Contains(TClearTarget::Color)) {
    // Each channel is scaled from 0..255 to 0..1; for example, 255 gives 1.0 and 128 gives about
    // 0.502.
    glClearColor(RedOf(AColor) / 255.0f, GreenOf(AColor) / 255.0f, BlueOf(AColor) / 255.0f, AlphaOf(AColor) / 255.0f);
    LMask |= GL_COLOR_BUFFER_BIT;
  }
  // When no target was asked for, LMask is 0 and the clear affects no buffer.
  glClear(LMask);
  return LDepthWrite;
}

constexpr char SContextMethodErrorCode[] = "error in context method \"%s\" (error = %d)";

}  // namespace

// Returns doing nothing when the context is not Valid; the error handling below keeps the first
// failure.
void TVantrelContextOpenGLES::DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) {
  if (!Valid()) return;
  const GLboolean LDepthWrite = ClearTargets(FDepthStencil, ATarget, AColor, ADepth, AStencil);
  // The depth write mask goes back also when the clear failed.
  GLenum LError = DrainGLErrors();
  // A mask that was already on is left alone; a mask that was off is switched back off after the
  // clear.
  if (LDepthWrite != GL_TRUE) glDepthMask(LDepthWrite);
  // An error from restoring the mask is reported only when the clear itself had none.
  if (LError == GL_NO_ERROR) LError = DrainGLErrors();
  if (LError != GL_NO_ERROR) RaiseContextException(this, SContextMethodError, Format("DoClear (Error = %d)", int(LError)));
}

// Unlike DoClear, the mask is restored before errors are drained, so one code covers both steps;
// it is passed as a number through SContextMethodErrorCode.
void TVantrelContextOpenGLES::DoClearEx(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) {
  if (!Valid()) return;
  const GLboolean LDepthWrite = ClearTargets(FDepthStencil, ATarget, AColor, ADepth, AStencil);
  if (LDepthWrite != GL_TRUE) glDepthMask(LDepthWrite);
  const GLenum LError = DrainGLErrors();
  if (LError != GL_NO_ERROR) RaiseContextException(this, SContextMethodErrorCode, "DoClearEx", int(LError));
}

void TVantrelContextOpenGLES::DoSetContextState(TContextState AState) {
  // Returns without any GL call while the FMultipleSetContextState counter is positive or no
  // context is current; the two scene states change nothing in GL.
  if (FMultipleSetContextState.load() > 0 || !IsContextAvailable()) return;
  switch (AState) {
    case cs2DScene:
    case cs3DScene:
      break;
    case csZTestOn:
      glEnable(GL_DEPTH_TEST);
      // Switching the depth test on also sets LEQUAL, so a fragment at exactly the stored depth
      // passes.
      glDepthFunc(GL_LEQUAL);
      break;
    case csZTestOff:
      glDisable(GL_DEPTH_TEST);
      break;
    case csZWriteOn:
      glDepthMask(GL_TRUE);
      break;
    case csZWriteOff:
      glDepthMask(GL_FALSE);
      break;
    case csAlphaBlendOn:
      glEnable(GL_BLEND);
      break;
    case csAlphaBlendOff:
      glDisable(GL_BLEND);
      break;
    case csStencilOn:
      glEnable(GL_STENCIL_TEST);
      break;
    case csStencilOff:
      glDisable(GL_STENCIL_TEST);
      break;
    case csColorWriteOn:
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      break;
    case csColorWriteOff:
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      break;
    case csScissorOn:
      glEnable(GL_SCISSOR_TEST);
      break;
    case csScissorOff:
      glDisable(GL_SCISSOR_TEST);
      break;
    case csFrontFace:
      // Both face states treat clockwise winding as front; csFrontFace culls back faces and
      // csBackFace culls front faces.
      glFrontFace(GL_CW);
      glCullFace(GL_BACK);
      glEnable(GL_CULL_FACE);
      break;
    case csBackFace:
      glFrontFace(GL_CW);
      glCullFace(GL_FRONT);
      glEnable(GL_CULL_FACE);
      break;
    case csAllFace:
      glDisable(GL_CULL_FACE);
      break;
  }
}

// Goes through DoSetContextState, so it also does nothing while the counter there is positive.
void TVantrelContextOpenGLES::DoSetContextStates(TFMXContextStates AStates) {
  if (!IsContextAvailable()) return;
  // Of a pair the member that switches the setting off wins.
  auto Pick = [&](TContextState AOff, TContextState AOn) {
    // For example, a set holding both csZTestOff and csZTestOn only disables the depth test.
    if (AStates.Contains(AOff))
      DoSetContextState(AOff);
    else if (AStates.Contains(AOn))
      DoSetContextState(AOn);
  };
  // Pairs are applied in this fixed order, depth write first; a pair with neither member in the
  // set is left as it is.
  Pick(csZWriteOff, csZWriteOn);
  Pick(csZTestOff, csZTestOn);
  Pick(csAlphaBlendOff, csAlphaBlendOn);
  Pick(csStencilOff, csStencilOn);
  Pick(csColorWriteOff, csColorWriteOn);
  Pick(csScissorOff, csScissorOn);
  // Only one culling state is applied: csFrontFace before csBackFace, and csBackFace before
  // csAllFace.
  if (AStates.Contains(csFrontFace))
    DoSetContextState(csFrontFace);
  else if (AStates.Contains(csBackFace))
    DoSetContextState(csBackFace);
  else if (AStates.Contains(csAllFace))
    DoSetContextState(csAllFace);
}

void TVantrelContextOpenGLES::DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) {
  if (!Valid()) return;
  // Each of the three outcomes goes through the ordinal table in GLStencilOp.
  glStencilOp(GLStencilOp(AFail), GLStencilOp(AZFail), GLStencilOp(AZPass));
  if (HasAnyErrors()) RaiseContextException(this, SContextMethodError, "DoSetStencilOp");
}

void TVantrelContextOpenGLES::DoSetStencilFunc(TStencilFunc AFunc, uint32_t ARef, uint32_t AMask) {
  if (!Valid()) return;
  // ARef is cast to GLint, while the mask is passed to GL unsigned.
  glStencilFunc(GLStencilFunc(AFunc), static_cast<GLint>(ARef), AMask);
  if (HasAnyErrors()) RaiseContextException(this, SContextMethodError, "DoSetStencilFunc");
}

// Scissor rectangles are not used by the engine's targets.
void TVantrelContextOpenGLES::DoSetScissorRect(const TRectF&) {}

// Clears every per-buffer slot first, then switches GL_BLEND and records AValue in slot 0. The
// equation and factors are sent only with a current context, and a failure there is logged, not
// raised.
void TVantrelContextOpenGLES::SetGlobalBlending(const TBlendSetting& AValue) {
  DisableBlendingBuffers();
  AValue.Enabled ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  FBlendingBuffers[0] = AValue;
  if (!IsContextAvailable()) return;
  glBlendEquationSeparate(BlendEquationToGL(AValue.Func), BlendEquationToGL(AValue.AlphaFunc));
  glBlendFuncSeparate(BlendFactorToGL(AValue.ColorSource), BlendFactorToGL(AValue.ColorDest),
                      BlendFactorToGL(AValue.AlphaSource), BlendFactorToGL(AValue.AlphaDest));
  const GLenum LError = DrainGLErrors();
  if (LError != GL_NO_ERROR)
    Log.d("(TVantrelContextOpenGLES.SetGlobalBlending failed: %d, %d: %d > %d, %d > %d (Error = %d)", int(AValue.Func),
          int(AValue.AlphaFunc), int(AValue.ColorSource), int(AValue.ColorDest), int(AValue.AlphaSource),
          int(AValue.AlphaDest), int(LError));
}

void TVantrelContextOpenGLES::SetBlendingByIndex(uint32_t AIndex, const TBlendSetting& AValue) {
  // A slot is set in GL only when it is below both MaxBlendingBuffers and 32. An index at or above
  // MaxBlendingBuffers but below 32 is only recorded as disabled, and 32 or more is ignored. The
  // equation and factors are sent only for enabled slots.
  if (MaxBlendingBuffers > 0 && AIndex < static_cast<uint32_t>(MaxBlendingBuffers) && AIndex < 32) {
    FBlendingBuffers[AIndex] = AValue;
    AValue.Enabled ? glEnablei(GL_BLEND, AIndex) : glDisablei(GL_BLEND, AIndex);
    if (AValue.Enabled && IsContextAvailable()) {
      glBlendEquationSeparatei(AIndex, BlendEquationToGL(AValue.Func), BlendEquationToGL(AValue.AlphaFunc));
      glBlendFuncSeparatei(AIndex, BlendFactorToGL(AValue.ColorSource), BlendFactorToGL(AValue.ColorDest),
                           BlendFactorToGL(AValue.AlphaSource), BlendFactorToGL(AValue.AlphaDest));
    }
  } else if (AIndex < 32) {
    FBlendingBuffers[AIndex] = TBlendSetting::Create(false);
  }
}

// Clears all slots, marks the first min(MaxBlendingBuffers, 32) with TBlendSetting::Create(true),
// and applies that setting once to the global blend state, not to each buffer.
void TVantrelContextOpenGLES::EnableBlendingBuffers() {
  FBlendingBuffers = {};
  const TBlendSetting LSetting = TBlendSetting::Create(true);
  for (int I = 0; I < std::min(MaxBlendingBuffers, 32); ++I) FBlendingBuffers[static_cast<size_t>(I)] = LSetting;
  glEnable(GL_BLEND);
  glBlendEquationSeparate(BlendEquationToGL(LSetting.Func), BlendEquationToGL(LSetting.AlphaFunc));
  glBlendFuncSeparate(BlendFactorToGL(LSetting.ColorSource), BlendFactorToGL(LSetting.ColorDest),
                      BlendFactorToGL(LSetting.AlphaSource), BlendFactorToGL(LSetting.AlphaDest));
}

// Each slot goes through SetBlendingByIndex, so slots below MaxBlendingBuffers get glDisablei and
// a disabled record; global blending is switched off last.
void TVantrelContextOpenGLES::DisableBlendingBuffers() {
  FBlendingBuffers = {};
  for (int I = 0; I < std::min(MaxBlendingBuffers, 32); ++I)
    SetBlendingByIndex(static_cast<uint32_t>(I), TBlendSetting::Create(false));
  glDisable(GL_BLEND);
}

// ---- shader variables -----------------------------------------------------------------

void TVantrelContextOpenGLES::DoSetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData) {
  // The whole vector is passed; SetShaderVectors limits how many vectors GL receives.
  SetShaderVectors(AName, AData.data(), AData.size());
}

// The transposed matrix's rows, as every matrix variable takes them (no list is built: this
// runs for every draw).
void TVantrelContextOpenGLES::DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) {
  // LTransposed.M is read as four consecutive TVector3D rows; a variable with a smaller Size
  // receives only that many (see SetShaderVectors).
  const TMatrix3D LTransposed = AMatrix.Transpose();
  SetShaderVectors(AName, LTransposed.M, 4);
}

// Float, Float2 and Float3 variables take only the leading components of the first vector. Every
// other kind gets min(ACount, V->Size) vectors of four floats; for example, 10 vectors for a
// variable of Size 4 sends 4.
void TVantrelContextOpenGLES::SetShaderVectors(const std::string& AName, const TVector3D* AData, size_t ACount) {
  TShaderProgram* LProgram = GetCurrentProgram();
  if (!IsContextAvailable() || !LProgram || ACount == 0) return;
  const TContextShaderVariable* V = LProgram->FindVariable(AName);
  // An unknown name or a negative index is skipped without any error.
  if (!V || V->Index < 0) return;
  switch (V->Kind) {
    case TContextShaderVariableKind::Float:
      glUniform1f(V->Index, AData[0].X);
      break;
    case TContextShaderVariableKind::Float2:
      glUniform2f(V->Index, AData[0].X, AData[0].Y);
      break;
    case TContextShaderVariableKind::Float3:
      glUniform3f(V->Index, AData[0].X, AData[0].Y, AData[0].Z);
      break;
    default:
      glUniform4fv(V->Index, std::min(static_cast<GLsizei>(ACount), static_cast<GLsizei>(V->Size)), &AData[0].X);
      break;
  }
  CheckShaderVariable(AName);
}

// A GL error after a variable was set means the program does not have it as declared; in
// the designer nothing is raised, so that a broken material does not stop it.
void TVantrelContextOpenGLES::CheckShaderVariable(const std::string& AName) {
  if (DrainGLErrors() != GL_NO_ERROR && !IsDesignTime)
    RaiseContextException(this, SShaderVariableNotFound, AName);
}

void TVantrelContextOpenGLES::DoSetShaderVariable(const std::string& AName, TTexture* ATexture) {
  TShaderProgram* LProgram = GetCurrentProgram();
  if (!IsContextAvailable() || !LProgram || !ATexture) return;
  const TContextShaderVariable* V = LProgram->FindVariable(AName);
  if (!V || V->Index < 0) return;
  try {
    // A texture without a GL name is initialized here, so the first draw that samples it creates
    // it; an exception from this goes to the handler below.
    if (ATexture->Handle() == 0) ATexture->Initialize();
    uint32_t LBinding = 0, LTarget = GL_TEXTURE_2D;
    auto* LEngineTexture = dynamic_cast<TVantrelTexture*>(ATexture);
    if (LEngineTexture) {
      // Engine textures are told their unit and report their own binding target; any other texture
      // is bound as GL_TEXTURE_2D.
      LEngineTexture->SetTextureUnit(V->TextureUnit);
      LEngineTexture->GetBindingAndKind(LBinding, LTarget);
    }
    // GL gets the unit enum but the uniform gets the plain index; for example, unit 3 binds with
    // GL_TEXTURE0 + 3 and sets the uniform to 3.
    glActiveTexture(GetTextureByTextureIndex(V->TextureUnit));
    glBindTexture(LTarget, static_cast<GLuint>(ATexture->Handle()));
    glUniform1i(V->Index, V->TextureUnit);
    // A volume the shaders write into is also bound as the image of the same unit, which
    // the uniform names for an image3D as much as for a sampler.
    if (LEngineTexture && LEngineTexture->Kind() == TVantrelTextureKind::ImageTexture3D &&
        !LEngineTexture->ImageAccessable())
      glBindImageTexture(static_cast<GLuint>(V->TextureUnit), static_cast<GLuint>(ATexture->Handle()),
                         LEngineTexture->CurrentMipMapLevel(), GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
  } catch (const Exception& E) {
    // Unit 0 is made active again before leaving, as on the normal path, so later binds without
    // glActiveTexture land on unit 0.
    glActiveTexture(GL_TEXTURE0);
    // At design time the failure is dropped and CheckShaderVariable is not reached.
    if (IsDesignTime) return;
    RaiseContextException(this, SFailedToInitializeTexture, E.Message());
  }
  glActiveTexture(GL_TEXTURE0);
  // A bind that failed is this variable's error, not the next draw's.
  CheckShaderVariable(AName);
}

void TVantrelContextOpenGLES::DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) {
  TShaderProgram* LProgram = GetCurrentProgram();
  if (!IsContextAvailable() || !LProgram) return;
  const TContextShaderVariable* V = LProgram->FindVariable(AName);
  if (!V || V->Index < 0) return;
  // One matrix: the variable's size counts vectors, and only one matrix is given.
  glUniformMatrix4fv(V->Index, 1, GL_FALSE, &AMatrix.m11);
  CheckShaderVariable(AName);
}

void TVantrelContextOpenGLES::DoSetShaderVariableInt(const std::string& AName, const std::vector<int32_t>& AValues) {
  TShaderProgram* LProgram = GetCurrentProgram();
  if (!IsContextAvailable() || !LProgram || AValues.empty()) return;
  const TContextShaderVariable* V = LProgram->FindVariable(AName);
  if (!V || V->Index < 0) return;
  // An int array takes every value; any other kind takes only the first, so {7, 8} sent to an int
  // variable sets 7.
  if (V->Kind == vkIntArray)
    glUniform1iv(V->Index, static_cast<GLsizei>(AValues.size()), AValues.data());
  else
    glUniform1i(V->Index, AValues[0]);
  CheckShaderVariable(AName);
}

// ---- viewport and read-back -----------------------------------------------------------

void TVantrelContextOpenGLES::StorePreviousContextSize() { GetContextSize(FOldViewport); }

void TVantrelContextOpenGLES::SetContextSize(const TVantrelContextSize& ASize) {
  // ASize holds x, y, width and height in the order GL_VIEWPORT fills it in GetContextSize, so a
  // stored size can be put back unchanged.
  glViewport(ASize[0], ASize[1], ASize[2], ASize[3]);
}

void TVantrelContextOpenGLES::GetContextSize(TVantrelContextSize& ASize) { glGetIntegerv(GL_VIEWPORT, ASize.data()); }

namespace {

// The read-back memory of every context: a frame's picture is read back every frame, so the
// block stays from one read-back to the next of the same size.
std::vector<uint8_t> ReadBackBuffer;

// The read-back memory goes with every context made or freed.
void ReleaseReadBackBuffer() { std::vector<uint8_t>().swap(ReadBackBuffer); }

// Fixed-function texture enables exist on the compatibility profile and on contexts older
// than profiles; a core or ES context refuses them with an error.
bool CompatibilityProfile() {
  const auto* LVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int LMajor = 0, LMinor = 0;
  // A missing version string, or one that does not start with major.minor, gives false; for
  // example, an ES string that begins with text fails sscanf.
  if (!LVersion || std::sscanf(LVersion, "%d.%d", &LMajor, &LMinor) != 2) return false;
  // Versions below 3.2 have no profiles, so "2.1" counts as compatible; "4.6" goes on to the
  // profile mask.
  if (LMajor < 3 || (LMajor == 3 && LMinor < 2)) return true;
  GLint LMask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &LMask);
  return (LMask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
}

}  // namespace

void TVantrelContextOpenGLES::Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                        bool ADepthStencil) {
  // The shared read-back memory is dropped before the base constructs the context, so the new
  // context's first copy allocates it afresh.
  ReleaseReadBackBuffer();
  TVantrelContext::Construct(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

void TVantrelContextOpenGLES::Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  // Fixed-function drawing (the screen rectangle) may take 3D and cube-map textures.
  if (IsContextAvailable() && CompatibilityProfile()) {
    glEnable(GL_TEXTURE_3D);
    glEnable(GL_TEXTURE_CUBE_MAP);
  }
  ReleaseReadBackBuffer();
  TVantrelContext::Construct(ATexture, AMultisample, ADepthStencil);
}

TVantrelContextOpenGLES::~TVantrelContextOpenGLES() { ReleaseReadBackBuffer(); }

// Reports the size of the shared block, 0 after any release; every context sees the same value.
size_t TVantrelContextOpenGLES::ReadBackBufferSize() { return ReadBackBuffer.size(); }

void TVantrelContextOpenGLES::DoCopyToBits(void* ABits, int APitch, const TRectF& ARect) {
  try {
    // Returns doing nothing without a valid context or a default framebuffer.
    if (!Valid() || !FDefaultFrameBuf) return;
    TFrameBufferObject* F = FDefaultFrameBuf;
    const int W = PixelWidth(), H = PixelHeight();
    // The whole framebuffer is always read, so the context size and ARect's size must both equal
    // it. For example, a 640x480 framebuffer with ARect 0,0,320,240 aborts. ARect's position is
    // not used.
    if (F->Width() != W || F->Height() != H) throw EAbort(Format(SCopySizeContext, F->Width(), W, F->Height(), H));
    const int RW = static_cast<int>(ARect.Right - ARect.Left), RH = static_cast<int>(ARect.Bottom - ARect.Top);
    if (F->Width() != RW || F->Height() != RH) throw EAbort(Format(SCopySizeDestination, F->Width(), RW, F->Height(), RH));
    F->Bind(this);
    // Rows are packed tightly whatever packing the caller left set; its settings come back.
    GLint LPackAlignment = 4, LPackRowLength = 0;
    // The caller's pack state is saved here and restored after the read.
    glGetIntegerv(GL_PACK_ALIGNMENT, &LPackAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &LPackRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL rows run bottom-up; the bitmap's top-down. A driver that turns the rows over as it
    // reads them writes straight into the bitmap; otherwise the rows go through a buffer.
    if (APitch == W * 4 && ContextExtensions().GetExtension("GL_MESA_pack_invert")) {
      ReleaseReadBackBuffer();
      glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
      glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, ABits);
      glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    } else {
      const size_t LSize = static_cast<size_t>(W) * 4 * static_cast<size_t>(H);
      // The block is reallocated only when the size changes; for example, 640x480 needs 1228800
      // bytes and is kept for the next read of that size.
      if (ReadBackBuffer.size() != LSize) std::vector<uint8_t>(LSize).swap(ReadBackBuffer);
      glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, ReadBackBuffer.data());
      for (int I = 0; I < H; ++I)
        std::memcpy(static_cast<uint8_t*>(ABits) + static_cast<size_t>(H - 1 - I) * APitch,
                    ReadBackBuffer.data() + static_cast<size_t>(I) * W * 4, static_cast<size_t>(W) * 4);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, LPackAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, LPackRowLength);
    F->Unbind(this);
    if (HasAnyErrors()) RaiseContextException(this, SContextMethodError, "DoCopyToBits");
  } catch (const Exception& E) {
    // Every Exception caught here, the size aborts included, is logged and not passed on, so the
    // caller cannot tell a failed copy from one that worked.
    Log.d("TVantrelContextOpenGLES.DoCopyToBits: %s", E.Message());
  }
}

}  // namespace vantrel
