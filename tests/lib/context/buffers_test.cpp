// GPU buffers and frame buffers on the shared GL context: what the driver holds afterwards is
// read back and compared with what was pushed, cleared or attached.
#include "lib/context/buffers_opengl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/mesh_buffers.h"
#include "lib/context/shader_opengl.h"
#include "lib/context/texturing.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {
namespace {

// Fixture with a 4×4 GL context; it also owns the textures made with plain GL and deletes them at
// teardown.
class GLBuffersTest : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    // When the base fixture skips because there is no GL, nothing else is set up.
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(4, 4), nullptr);
    // Drains pending GL errors so the glGetError checks at the end of each test see only that
    // test's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    for (TTexture* T : FRawTextures) {
      GLuint LName = GLuint(T->Handle());
      glDeleteTextures(1, &LName);
      // The handle is cleared before Free, so the TTexture holds no name that has already been
      // deleted.
      T->SetHandle(0);
      T->Free();
    }
    GLContextFixture::TearDown();
  }
  // A texture object made with plain GL (kinds the engine's textures may not offer).
  TTexture* RawTexture(GLenum ATarget, GLenum AInternalFormat, GLenum AFormat, GLenum AType, int ADepth = 0) {
    GLuint LName = 0;
    glGenTextures(1, &LName);
    glBindTexture(ATarget, LName);
    // ADepth > 0 makes 3D storage with ADepth layers, for 3D or 2D-array targets; otherwise a 2D
    // texture. Every case is 4×4 and has no data.
    if (ADepth > 0)
      glTexImage3D(ATarget, 0, GLint(AInternalFormat), 4, 4, ADepth, 0, AFormat, AType, nullptr);
    else
      glTexImage2D(ATarget, 0, GLint(AInternalFormat), 4, 4, 0, AFormat, AType, nullptr);
    // The default minification filter uses mipmaps, and with only level 0 the texture would be
    // incomplete; NEAREST avoids that.
    glTexParameteri(ATarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(ATarget, 0);
    TTexture* LTexture = New<TTexture>();
    LTexture->SetSize(4, 4);
    LTexture->SetHandle(LName);
    FRawTextures.push_back(LTexture);
    return LTexture;
  }
  // Queries the framebuffer bound to GL_FRAMEBUFFER, so callers bind the frame buffer object
  // first.
  static GLint Attachment(GLenum AAttachment, GLenum AParameter) {
    GLint LValue = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, AAttachment, AParameter, &LValue);
    return LValue;
  }

  std::vector<TTexture*> FRawTextures;
};

TEST(BufferTables, EnumerationsMapToGLAndOutOfRangeToZero) {
  EXPECT_EQ(BufferUsageToGL(TBufferUsage::StreamDraw), GLenum(GL_STREAM_DRAW));
  EXPECT_EQ(BufferUsageToGL(TBufferUsage::DynamicCopy), GLenum(GL_DYNAMIC_COPY));
  EXPECT_EQ(BufferBindingTargetToGL(TBufferBindingTarget::ElementArray), GLenum(GL_ELEMENT_ARRAY_BUFFER));
  EXPECT_EQ(BufferBindingTargetToGL(TBufferBindingTarget::Uniform), GLenum(GL_UNIFORM_BUFFER));
  EXPECT_EQ(BufferAccessModeToGL(TBufferAccessMode::ReadWrite), GLenum(GL_READ_WRITE));
  // Values past the last member (9, 10 and 3 here) map to 0.
  EXPECT_EQ(BufferUsageToGL(static_cast<TBufferUsage>(9)), 0u);
  EXPECT_EQ(BufferBindingTargetToGL(static_cast<TBufferBindingTarget>(10)), 0u);
  EXPECT_EQ(BufferAccessModeToGL(static_cast<TBufferAccessMode>(3)), 0u);
  // Depth and Stencil sit between the first two colour targets.
  const std::pair<TRenderTarget, GLenum> LCases[] = {
      {TRenderTarget::Color_0, GL_COLOR_ATTACHMENT0}, {TRenderTarget::Depth, GL_DEPTH_ATTACHMENT},
      {TRenderTarget::Stencil, GL_STENCIL_ATTACHMENT}, {TRenderTarget::Color_1, GL_COLOR_ATTACHMENT1},
      {TRenderTarget::Color_15, GL_COLOR_ATTACHMENT15}, {static_cast<TRenderTarget>(18), GL_COLOR_ATTACHMENT0}};
  // Unlike the buffer tables, an out-of-range render target such as 18 falls back to colour
  // attachment 0 instead of 0.
  for (auto [Target, Value] : LCases) EXPECT_EQ(TOpenGLFrameBufferObject::RenderTargetToValue(Target), Value);
}

TEST_F(GLBuffersTest, BufferObjectBindsOncePushesMapsAndClears) {
  TObjectPtr<TBufferObject> B(TBufferObject::Create(TBufferUsage::DynamicDraw, TBufferBindingTarget::_Array));
  ASSERT_NE(B->Handle(), 0u);
  // Unbind before any Bind raises.
  EXPECT_EQ(testing::RaisedMessage([&] { B->Unbind(); }), "failed to unbind - buffer object not bound");
  std::vector<uint8_t> LData(64);
  for (size_t I = 0; I < LData.size(); ++I) LData[I] = uint8_t(I * 3 + 1);
  // Bind returns the store size: 0 here, and 64 after the 64-byte Push (see the later Bind).
  EXPECT_EQ(B->Bind(), 0);
  // Binds do not nest; a second Bind while bound raises.
  EXPECT_EQ(testing::RaisedMessage([&] { B->Bind(); }), "failed to bind - buffer object already bound");
  B->Push(LData.data(), 64);
  std::vector<uint8_t> LBack(64);
  // B left GL_ARRAY_BUFFER bound, so the store is read straight from GL.
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, LBack.data());
  EXPECT_EQ(LBack, LData);
  const auto* LMapped = static_cast<const uint8_t*>(B->SynchronizedMap(TBufferAccessMode::ReadOnly));
  ASSERT_NE(LMapped, nullptr);
  EXPECT_EQ(std::memcmp(LMapped, LData.data(), 64), 0);
  // The mapping is released before Unbind.
  B->SynchronizedUnmap();
  B->Unbind();
  EXPECT_EQ(B->Bind(), 64);
  B->Unbind();
  GLint LBound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &LBound);
  // Unbind leaves no buffer on GL_ARRAY_BUFFER.
  EXPECT_EQ(LBound, 0);

  // Clear forgets the size and zero-fills this buffer's store, also while it is not bound.
  B->Clear();
  EXPECT_EQ(B->Size(), 0);
  // B is not bound, so it is bound by hand to read the store; 64 bytes can still be read without
  // error, and all are zero.
  glBindBuffer(GL_ARRAY_BUFFER, B->Handle());
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, LBack.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(LBack, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The blocks are read times 0.0, so they are referenced while the position stays a_Position. The
// extra Unused block here and not in SOtherVertexShader means Tint's index need not match between
// the two programs.
constexpr char SBlockVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(std140) uniform Unused { vec4 Nothing; };
layout(std140) uniform Tint { vec4 Color; };
void main() { gl_Position = vec4(a_Position + Nothing.xyz * 0.0 + Color.xyz * 0.0, 1.0); }
)";
constexpr char SBufferBlockPixelShader[] = R"(#version 430
layout(std140) uniform Tint { vec4 Color; };
layout(location = 0) out vec4 o_Color;
void main() { o_Color = Color; }
)";
constexpr char SOtherVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(std140) uniform Tint { vec4 Color; };
void main() { gl_Position = vec4(a_Position + Color.xyz * 0.0, 1.0); }
)";

// Registers and initializes a vertex and a pixel stage named after AName, then creates a program
// for the default context class; the caller owns it.
TShaderProgram* MakeProgram(const char* AName, const char* AVertex) {
  auto LMake = [](const std::string& AShaderName, TContextShaderKind AKind, const char* ASource) {
    TContextShader* S = testing::RegisterGLSLShader(AShaderName, AKind, ASource);
    TContextManager::InitializeShader(S);
    return S;
  };
  TContextShader* V = LMake(std::string(AName) + ".fvs", TContextShaderKind::VertexShader, AVertex);
  TContextShader* P = LMake(std::string(AName) + ".fps", TContextShaderKind::PixelShader, SBufferBlockPixelShader);
  return ShaderProgramClass->Create(&TContextManager::DefaultContextClass(), V, P);
}

TEST_F(GLBuffersTest, UniformBlockLinkFollowsEachProgram) {
  std::unique_ptr<TShaderProgram> LFirst(MakeProgram("BufferLinkFirst", SBlockVertexShader));
  std::unique_ptr<TShaderProgram> LSecond(MakeProgram("BufferLinkSecond", SOtherVertexShader));
  const GLuint LIndexFirst = glGetUniformBlockIndex(GLuint(LFirst->Prog()), "Tint");
  const GLuint LIndexSecond = glGetUniformBlockIndex(GLuint(LSecond->Prog()), "Tint");
  ASSERT_NE(LIndexFirst, GL_INVALID_INDEX);

  TObjectPtr<TBufferObject> B(TBufferObject::Create(TBufferUsage::DynamicDraw, TBufferBindingTarget::Uniform));
  const float LColor[4] = {0.25f, 0.5f, 0.75f, 1};
  // GL_INVALID_INDEX is 0xFFFFFFFF, which %d prints as -1. A failed link leaves the buffer
  // unlinked.
  EXPECT_EQ(testing::RaisedMessage([&] { B->LinkWithShaderProgram(LFirst.get(), "Missing", LColor, 16, true); }),
            Format("TBufferObject.LinkWithShaderProgram failed: invalid uniform block index (program=%d, index=-1, "
                   "name=Missing)",
                   int(GLuint(LFirst->Prog()))));
  EXPECT_FALSE(B->Linked());

  // Binding point 3 now holds B's buffer in GL.
  B->LinkWithBindingPoint(3, true);
  GLint LBoundToPoint = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &LBoundToPoint);
  EXPECT_EQ(GLuint(LBoundToPoint), B->Handle());

  // Not bound: the block is wired up but nothing is uploaded.
  B->LinkWithShaderProgram(LFirst.get(), "Tint", LColor, 16, true);
  EXPECT_TRUE(B->Linked());
  EXPECT_EQ(B->BlockIndex(), LIndexFirst);
  GLint LBinding = -1;
  glGetActiveUniformBlockiv(GLuint(LFirst->Prog()), LIndexFirst, GL_UNIFORM_BLOCK_BINDING, &LBinding);
  EXPECT_EQ(LBinding, 3);
  GLint LStoreSize = -1;
  glBindBuffer(GL_UNIFORM_BUFFER, B->Handle());
  glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &LStoreSize);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  // B was never bound, so LinkWithShaderProgram uploaded nothing and the store is still empty.
  EXPECT_EQ(LStoreSize, 0);

  // Bound: the data reaches the buffer; another program gets its own block wired.
  B->Bind();
  // While bound, linking uploads the 16 bytes, and BlockIndex switches to the second program's
  // index for the same binding point 3.
  B->LinkWithShaderProgram(LSecond.get(), "Tint", LColor, 16, true);
  float LBack[4] = {};
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 16, LBack);
  B->Unbind();
  EXPECT_EQ(std::memcmp(LBack, LColor, 16), 0);
  EXPECT_EQ(B->BlockIndex(), LIndexSecond);
  glGetActiveUniformBlockiv(GLuint(LSecond->Prog()), LIndexSecond, GL_UNIFORM_BLOCK_BINDING, &LBinding);
  EXPECT_EQ(LBinding, 3);
  B->Unlink();
  EXPECT_FALSE(B->Linked());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBuffersTest, TextureMapRemovesTheFirstTargetOfATexture) {
  TObjectPtr<TFrameBufferObject> F(TFrameBufferObject::Create(FContext));
  TTexture* A = RawTexture(GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
  F->AttachTexture(A, TRenderTarget::Color_0);
  // The same texture at two targets gives two entries.
  F->AttachTexture(A, TRenderTarget::Color_2);
  EXPECT_EQ(F->Textures().Count(), 2);
  EXPECT_TRUE(F->Textures().TextureExists(TRenderTarget::Color_2, A));
  // Only the first entry for A goes, the one at Color_0; Color_2 stays.
  F->DetachTexture(A);
  EXPECT_EQ(F->Textures().Count(), 1);
  EXPECT_EQ(F->GetTextureByRenderTarget(TRenderTarget::Color_0), nullptr);
  EXPECT_EQ(F->GetTextureByRenderTarget(TRenderTarget::Color_2), A);
  F->Bind();
  // GL agrees: attachment 0 is empty and attachment 2 still holds A.
  EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
  EXPECT_EQ(GLuint(Attachment(GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)), GLuint(A->Handle()));
  F->Unbind();
  // Nothing to attach: not even the attachment limit is checked.
  EXPECT_NO_THROW(F->AttachTexture(nullptr, TRenderTarget::Color_15));
  // Reset empties the map entirely.
  F->Reset();
  EXPECT_EQ(F->Textures().Count(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBuffersTest, CompletenessStatesAndTheirMessages) {
  TObjectPtr<TFrameBufferObject> F(TFrameBufferObject::Create(FContext));
  // Nothing attached at all: incomplete, but not an error.
  EXPECT_FALSE(F->CheckStatus());
  // A depth texture at a colour attachment point: raised with the attachment message.
  TTexture* LDepth = RawTexture(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
  // A depth texture at a colour point makes the attach raise. rfind(prefix, 0) == 0 tests that the
  // message starts with the error number and F's handle.
  const std::string LMessage = testing::RaisedMessage([&] { F->AttachTexture(LDepth, TRenderTarget::Color_0); });
  EXPECT_EQ(LMessage.rfind(Format("error #%d: failed to use framebuffer-object #%d\r\nNot all framebuffer attachment",
                                  GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, int(F->Handle())),
                           0),
            0u)
      << LMessage;
  // After the failure F is left unbound, both in GL and in the context's record.
  GLint LBound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  EXPECT_EQ(LBound, 0);
  EXPECT_EQ(FContext->GetCurrentlyBoundBuffer(), nullptr);
  // Drains the errors the failed attach left behind.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(GLBuffersTest, PrepareAndClearReachTheirTargets) {
  TObjectPtr<TFrameBufferObject> F(TFrameBufferObject::Create(FContext));
  TTexture* C0 = RawTexture(GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
  TTexture* C2 = RawTexture(GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
  F->AttachTexture(C0, TRenderTarget::Color_0);
  F->AttachTexture(C2, TRenderTarget::Color_2);
  // The depth buffer carries stencil too, as the stencil read of 7 below shows.
  F->CreateDepthBuffer(4, 4);
  auto LPixel = [](GLenum ABuffer) {
    uint8_t P[4] = {};
    glReadBuffer(ABuffer);
    // Reads the pixel at (1, 1) of the given colour attachment.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, P);
    return std::vector<uint8_t>(P, P + 4);
  };
  // Depth in 1/1000 (24-bit depth is not exact), stencil.
  auto LDepthStencil = [] {
    float D = -1;
    GLint S = -1;
    glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &D);
    glReadPixels(2, 2, 1, 1, GL_STENCIL_INDEX, GL_INT, &S);
    // Reads depth and stencil at (2, 2): for example, a depth of 0.25 gives 250.
    return std::pair{int(std::lround(D * 1000)), S};
  };
  F->Bind();
  // Colour targets are packed in order into draw-buffer slots: Color_0 goes to slot 0 and Color_2
  // to slot 1, while Depth takes no slot.
  F->Prepare({TRenderTarget::Color_0, TRenderTarget::Depth, TRenderTarget::Color_2});
  GLint LDraw0 = 0, LDraw1 = 0;
  glGetIntegerv(GL_DRAW_BUFFER0, &LDraw0);
  glGetIntegerv(GL_DRAW_BUFFER1, &LDraw1);
  EXPECT_EQ(GLenum(LDraw0), GLenum(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(GLenum(LDraw1), GLenum(GL_COLOR_ATTACHMENT2));
  // A list without colour targets leaves the draw buffers as they were.
  F->Prepare({TRenderTarget::Depth});
  glGetIntegerv(GL_DRAW_BUFFER1, &LDraw1);
  EXPECT_EQ(GLenum(LDraw1), GLenum(GL_COLOR_ATTACHMENT2));

  // Red, depth 0.25 and stencil 7, with force off.
  F->Clear({TRenderTarget::Color_0, TRenderTarget::Color_2, TRenderTarget::Depth, TRenderTarget::Stencil},
          TAlphaColorF(1, 0, 0, 1), 0.25f, 7, false);
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT0), (std::vector<uint8_t>{255, 0, 0, 255}));
  // Colour 2 sits in draw-buffer slot 1: the clear still reaches it.
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT2), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(LDepthStencil(), (std::pair{250, 7}));

  // One target only: depth changes, colours and stencil keep theirs.
  F->Clear(TRenderTarget::Depth, TAlphaColorF(0, 1, 0, 1), 0.75f, 1, false);
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT0), (std::vector<uint8_t>{255, 0, 0, 255}));
  // 0.75 gives 750, and stencil keeps 7 although 1 was passed.
  EXPECT_EQ(LDepthStencil(), (std::pair{750, 7}));
  // A colour target outside the draw buffers and a forced one.
  F->Prepare({TRenderTarget::Color_0});
  F->Clear(TRenderTarget::Color_2, TAlphaColorF(0, 0, 1, 1), 1, 0, false);
  // Color_2 is cleared to blue even though it is outside the draw buffers, and Color_0 keeps its
  // red.
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT2), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT0), (std::vector<uint8_t>{255, 0, 0, 255}));
  // With force on, Color_0 turns green.
  F->Clear(TRenderTarget::Color_0, TAlphaColorF(0, 1, 0, 1), 1, 0, true);
  EXPECT_EQ(LPixel(GL_COLOR_ATTACHMENT0), (std::vector<uint8_t>{0, 255, 0, 255}));
  F->Unbind();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBuffersTest, LayersOf3DAndArrayTexturesAreAttached) {
  for (GLenum LTarget : {GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_2D_ARRAY)}) {
    SCOPED_TRACE(LTarget);
    TObjectPtr<TFrameBufferObject> F(TFrameBufferObject::Create(FContext));
    TTexture* T = RawTexture(LTarget, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 3);
    // Layer 2 of the 3 layers.
    F->AttachTexture(T, TRenderTarget::Color_0, LTarget, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    F->Bind();
    EXPECT_EQ(GLuint(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)), GLuint(T->Handle()));
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 2);
    EXPECT_TRUE(F->CheckStatus());
    F->Clear(TRenderTarget::Color_0, TAlphaColorF(0, 0, 1, 1), 1, 0, false);
    F->Unbind();
    // Only layer 2 holds the colour.
    std::vector<uint8_t> LTexels(4 * 4 * 4 * 3);
    glBindTexture(LTarget, GLuint(T->Handle()));
    glGetTexImage(LTarget, 0, GL_RGBA, GL_UNSIGNED_BYTE, LTexels.data());
    glBindTexture(LTarget, 0);
    EXPECT_EQ(LTexels[2 * 64 + 2], 255);
    EXPECT_EQ(LTexels[2 * 64 + 3], 255);
    EXPECT_EQ(LTexels[1 * 64 + 2], 0);
    F->Bind();
    // Reset while bound also clears GL's attachment.
    F->Reset();
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    F->Unbind();
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBuffersTest, EngineTexturesAttachTheirFaceOrLayer) {
  struct TCase {
    TVantrelTextureKind Kind;
    GLenum ExpectedFaceOrZero;
  };
  for (TCase C : {TCase{TVantrelTextureKind::CubeMap, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
                  TCase{TVantrelTextureKind::Texture3D, 0}, TCase{TVantrelTextureKind::Array2D, 0}}) {
    SCOPED_TRACE(int(C.Kind));
    TObjectPtr<TVantrelTexture> T(TVantrelTexture::Create());
    T->SetKind(C.Kind);
    T->SetStyle({});
    // A cube map has depth 0; 3D and array textures get 3 layers.
    T->SetDepth(C.ExpectedFaceOrZero ? 0 : 3);
    // The face is set for every kind, but only the cube map is expected to attach by it; the
    // others attach layer 0.
    T->SetAttachedCubeMapFace(TVantrelCubeMapFace::NegativeY);
    T->SetSize(4, 4);
    TObjectPtr<TFrameBufferObject> F(TFrameBufferObject::Create(FContext));
    F->AttachTexture(T.get(), TRenderTarget::Color_0);
    F->Bind();
    EXPECT_EQ(GLuint(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)), GLuint(T->Handle()));
    if (C.ExpectedFaceOrZero)
      EXPECT_EQ(GLenum(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE)),
                C.ExpectedFaceOrZero);
    else
      EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 0);
    EXPECT_TRUE(F->CheckStatus());
    F->Reset();
    F->Unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(GLBuffersTest, RenderBuffersMultisampleAndResize) {
  // Single sample without render buffers: a resize makes both.
  TObjectPtr<TFrameBufferObject> LPlain(TFrameBufferObject::Create(FContext));
  // Resize on a frame buffer without render buffers creates colour and depth ones.
  LPlain->Resize(6, 5);
  EXPECT_NE(LPlain->RenderBuf(), 0u);
  EXPECT_NE(LPlain->DepthBuf(), 0u);
  EXPECT_TRUE(LPlain->CheckStatus());

  TObjectPtr<TFrameBufferObject> LMulti(TFrameBufferObject::Create(FContext, true, TMultisample::FourSamples));
  EXPECT_TRUE(LMulti->IsMultisampleBuffer());
  LMulti->CreateRenderBuffer(8, 8);
  LMulti->CreateDepthBuffer(8, 8);
  GLint LSamples = 0, LWidth = 0;
  glBindRenderbuffer(GL_RENDERBUFFER, LMulti->DepthBuf());
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &LSamples);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // GL may give more samples than asked for, so the check is at least 4.
  EXPECT_GE(LSamples, 4);
  // Resize remakes the buffers at 16×12 and keeps multisampling.
  LMulti->Resize(16, 12);
  EXPECT_TRUE(LMulti->CheckStatus());
  glBindRenderbuffer(GL_RENDERBUFFER, LMulti->RenderBuf());
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &LWidth);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &LSamples);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(LWidth, 16);
  EXPECT_GE(LSamples, 4);

  // The context's own target keeps its texture as colour 0 through a resize.
  TFrameBufferObject* LDefault = FContext->DefaultFrameBuf();
  ASSERT_NE(LDefault, nullptr);
  LDefault->Resize(4, 4);
  LDefault->Bind();
  EXPECT_EQ(GLuint(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)),
            GLuint(FTexture->Handle()));
  LDefault->Unbind();

  // Another frame buffer's depth-stencil buffer, shared.
  TObjectPtr<TFrameBufferObject> LShared(TFrameBufferObject::Create(FContext));
  LShared->AttachTexture(RawTexture(GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), TRenderTarget::Color_0);
  // The borrowed buffer sits at both the depth and stencil points, yet DepthBuf stays 0 because it
  // is not LShared's own.
  LShared->AttachDepthBuffer(LPlain->DepthBuf(), TPoint(4, 4));
  LShared->Bind();
  EXPECT_EQ(GLuint(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)), LPlain->DepthBuf());
  EXPECT_EQ(GLuint(Attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)), LPlain->DepthBuf());
  LShared->Unbind();
  EXPECT_EQ(LShared->DepthBuf(), 0u);

  // Without an engine context a frame buffer gives back what it was bound over, once its
  // own binds are all undone.
  TObjectPtr<TFrameBufferObject> LLoose(TFrameBufferObject::Create(nullptr));
  // LLoose's binds nest: after two binds and one unbind it is still bound, and the last unbind
  // restores LDefault's handle.
  LDefault->Bind();
  LLoose->Bind();
  LLoose->Bind();
  LLoose->Unbind();
  GLint LBound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  EXPECT_EQ(GLuint(LBound), LLoose->Handle());
  LLoose->Unbind();
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  EXPECT_EQ(GLuint(LBound), LDefault->Handle());
  LDefault->Unbind();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Classes a test installs in place of the OpenGL ones: every object a creator makes shows
// whether it was made through the class references, and each class counts what it made.
template <class TBase>
class TTestClassOf : public TBase {
 public:
  // Builds once (function-local static) a class named "TTest" plus the base's name in unit
  // "BuffersTest", with the base as its parent.
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TTestClassOf>("TTest" + TBase::ClassInfo()->ClassName(), "BuffersTest", TBase::ClassInfo())
            .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void AfterConstruction() override {
    TBase::AfterConstruction();
    // Made is static per instantiation, so each of the four aliases counts on its own.
    ++Made;
  }
  static inline int Made = 0;
};
using TTestBufferObject = TTestClassOf<TOpenGLBufferObject>;
using TTestFrameBufferObject = TTestClassOf<TOpenGLFrameBufferObject>;
using TTestFBOTextureMap = TTestClassOf<TOpenGLFBOTextureMap>;
using TTestShaderProgram = TTestClassOf<TOpenGLShaderProgram>;

// Program class that reports the test program class and counts each stage it builds.
class TTestShaderProgramClass : public TOpenGLShaderProgramClass {
 public:
  TClass ClassInfo() const override { return TTestShaderProgram::ClassInfo(); }
  uint32_t BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool AIsInDesignTime) const override {
    ++Builds;
    return TOpenGLShaderProgramClass::BuildShader(AType, ACode, AIsInDesignTime);
  }
  mutable int Builds = 0;
};

// Exact class match only; null gives false and subclasses do not count.
bool IsOf(const TObject* AObject, TClass AClass) { return AObject && AObject->ClassType() == AClass; }

// The contexts (their own and their translucent frame buffers, and the frame buffers' texture
// maps), the programs, the stages they compile, the uniform blocks, the instance buffer and
// the meshes' GPU copies are all made through the installed classes; with the abstract ones
// installed (before the OpenGL unit starts or after it stops) each creation raises the
// abstract error.
TEST_F(GLBuffersTest, EveryCreatorMakesItsObjectsThroughTheInstalledClasses) {
  // Declared before LInstall, so LInstall's destructor restores the OpenGL classes before
  // LPrograms is destroyed.
  const TTestShaderProgramClass LPrograms;
  struct TInstall {
    explicit TInstall(const TShaderProgramClass* APrograms) {
      BufferObjectClass = TTestBufferObject::ClassInfo();
      FrameBufferObjectClass = TTestFrameBufferObject::ClassInfo();
      FBOTextureMapClass = TTestFBOTextureMap::ClassInfo();
      ShaderProgramClass = APrograms;
    }
    // Re-running the OpenGL initializers reinstalls their classes even when an ASSERT ends the
    // test early or after the finalizers below.
    ~TInstall() {
      InitializeBuffersOpenGL();
      InitializeShaderOpenGL();
    }
  } LInstall(&LPrograms);

  // The context is made after installing, so its frame buffers come from the test classes.
  TVantrelContext* C = MakeOtherContext(4, 4);
  ASSERT_NE(C, nullptr);
  for (TFrameBufferObject* F : {C->DefaultFrameBuf(), C->TranslucentBuf()}) {
    // IsOf tolerates null, so it may run before the ASSERT.
    EXPECT_TRUE(IsOf(F, TTestFrameBufferObject::ClassInfo()));
    ASSERT_NE(F, nullptr);
    EXPECT_TRUE(IsOf(&F->Textures(), TTestFBOTextureMap::ClassInfo()));
  }
  TObjectPtr<TFrameBufferObject> LByHand(TFrameBufferObject::Create(C));
  EXPECT_TRUE(IsOf(LByHand.get(), TTestFrameBufferObject::ClassInfo()));

  TContextShader* LVertex = testing::RegisterGLSLShader("InstalledClasses.fvs", TContextShaderKind::VertexShader,
                                                        SOtherVertexShader);
  TContextShader* LPixel = testing::RegisterGLSLShader("InstalledClasses.fps", TContextShaderKind::PixelShader,
                                                       SBufferBlockPixelShader);
  C->SetShaders(LVertex, LPixel);
  // One build for the vertex stage and one for the pixel stage.
  EXPECT_EQ(LPrograms.Builds, 2);
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  EXPECT_TRUE(IsOf(LProgram, TTestShaderProgram::ClassInfo()));
  ASSERT_NE(LProgram, nullptr);
  EXPECT_EQ(LProgram->ContextClass(), &C->ContextClass());
  const float LColor[4] = {1, 0, 0, 1};
  PUniformBufferStruct LBlock = LProgram->RegisterUniformBuffer("Tint", LColor, sizeof(LColor));
  ASSERT_NE(LBlock, nullptr);
  EXPECT_TRUE(IsOf(LBlock->Buffer.get(), TTestBufferObject::ClassInfo()));

  const int LMade = TTestBufferObject::Made;
  const TMatrix3D LMatrix = TMatrix3D::Identity;
  C->SetInstances(1, &LMatrix);
  // One instance matrix makes exactly one new buffer.
  EXPECT_EQ(TTestBufferObject::Made, LMade + 1) << "the instance buffer";
  TMeshBufferObject LMesh;
  EXPECT_TRUE(IsOf(LMesh.GetComponent(TMeshBufferComponent::Indices), TTestBufferObject::ClassInfo()));
  TVantrelContext::RemoveProgram(LProgram);

  // The abstract classes make nothing.
  FinalizeBuffersOpenGL();
  FinalizeShaderOpenGL();
  EXPECT_THROW(TBufferObject::Create(TBufferUsage::StaticDraw, TBufferBindingTarget::_Array), EAbstractError);
  EXPECT_THROW(TFrameBufferObject::Create(C), EAbstractError);
  EXPECT_THROW(TFBOTextureMap::Create(nullptr), EAbstractError);
  EXPECT_THROW(ShaderProgramClass->Create(&C->ContextClass(), LVertex, LPixel), EAbstractError);
  EXPECT_THROW(ShaderProgramClass->BuildShader(GL_VERTEX_SHADER, {}, false), EAbstractError);
  EXPECT_THROW(ShaderProgramClass->ActivateDefault(), EAbstractError);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
