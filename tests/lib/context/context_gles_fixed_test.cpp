// Fixed-function settings of the OpenGL context, read back from GL, and the pictures of
// the screen rectangle and the clears.
#include <gtest/gtest.h>

#include "lib/context/context_gles.h"
#include "lib/context/context_gles_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

using GLFixedFunctionTest = testing::GLContextFixture;

// Reads one integer of GL state; 0 stays if the query writes nothing.
GLint Integer(GLenum AName) {
  GLint LValue = 0;
  glGetIntegerv(AName, &LValue);
  return LValue;
}

GLfloat Float(GLenum AName) {
  GLfloat LValue = 0;
  glGetFloatv(AName, &LValue);
  return LValue;
}

// The picture of the context after ADraw ran inside a scene.
template <class F>
TObjectPtr<TBitmap> Picture(TVantrelContext* AContext, F ADraw) {
  // EXPECT rather than ASSERT, so a failed begin still ends the scene and returns a picture.
  EXPECT_TRUE(AContext->BeginSceneRendering());
  ADraw();
  AContext->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  AContext->CopyToBitmap(LBitmap.get());
  return LBitmap;
}

TEST_F(GLFixedFunctionTest, SettingsReachGL) {
  TVantrelContext* C = MakeContext(4, 4);
  // The first three ops are the front face's fail, depth-fail and pass, the next three the back
  // face's; the masks are 0x0F for the front and 0xF0 for the back.
  C->SetTwoSidedRendering(TStencilOpEx::Keep, TStencilOpEx::IncreaseWrap, TStencilOpEx::Replace,
                          TStencilOpEx::Invert, TStencilOpEx::DecreaseWrap, TStencilOpEx::Zero, 0x0F, 0xF0);
  EXPECT_EQ(Integer(GL_STENCIL_FAIL), GL_KEEP);
  EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_FAIL), GL_INCR_WRAP);
  EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_FAIL), GL_INVERT);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_PASS_DEPTH_FAIL), GL_DECR_WRAP);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_ZERO);
  EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 0x0F);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_WRITEMASK), 0xF0);

  C->SetPolygonOffsetFill(pofOffsetFillOn, 1.5f, 2.0f);
  EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  EXPECT_EQ(Float(GL_POLYGON_OFFSET_FACTOR), 1.5f);
  EXPECT_EQ(Float(GL_POLYGON_OFFSET_UNITS), 2.0f);
  C->SetPolygonOffsetFill(pofOffsetFillOff, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

  // Points and polygons are smoothed, lines are not.
  C->SetSmoothMode({TSmoothTargets{stPoints, stPolygons}});
  EXPECT_EQ(C->SmoothTargets(), (TSmoothTargets{stPoints, stPolygons}));
  EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_TRUE(glIsEnabled(GL_POLYGON_SMOOTH));
  // An empty set turns smoothing off again.
  C->SetSmoothMode({});
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_SMOOTH));

  // Besides the sprite, this also enables program point size, a size range of 1..512, a fade
  // threshold of 5 and the upper-left origin.
  C->SetPointSprites(true);
  EXPECT_TRUE(glIsEnabled(GL_POINT_SPRITE));
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
  EXPECT_EQ(Float(GL_POINT_SIZE_MIN), 1.0f);
  EXPECT_EQ(Float(GL_POINT_SIZE_MAX), 512.0f);
  EXPECT_EQ(Float(GL_POINT_FADE_THRESHOLD_SIZE), 5.0f);
  EXPECT_EQ(Integer(GL_POINT_SPRITE_COORD_ORIGIN), GL_UPPER_LEFT);
  // Switching sprites off leaves program point size enabled, so the test disables it itself.
  C->SetPointSprites(false);
  EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
  glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);

  GLuint LTexture = 0;
  // A texture is bound so that SetPointSpriteTextureMode has one to set its parameters on.
  glGenTextures(1, &LTexture);
  glBindTexture(GL_TEXTURE_2D, LTexture);
  C->SetPointSpriteTextureMode();
  GLint LFilter = 0, LWrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &LFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &LWrap);
  EXPECT_EQ(LFilter, GL_NEAREST);
  EXPECT_EQ(LWrap, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &LTexture);

  C->SetFlatShading();
  EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
  C->SetSmoothShading();
  EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);

  // The thirteen flags in order; GL's 0x10 (no flag) is skipped.
  const uint32_t LBits[] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
  for (int I = 0; I < 13; ++I) EXPECT_EQ(C->MemoryBarrierFlagToBits(TMemoryBarrierFlag(I)), LBits[I]) << I;
  // Index 13 is past the last flag and maps to 0.
  EXPECT_EQ(C->MemoryBarrierFlagToBits(TMemoryBarrierFlag(13)), 0u);
  // 0x04 | 0x20 = 0x24.
  EXPECT_EQ(C->MemoryBarrierFlagsToBits({TMemoryBarrierFlag::UniformBarrierBit,
                                         TMemoryBarrierFlag::ShaderImageAccessBarrierBit}),
            0x24u);
  EXPECT_EQ(C->MemoryBarrierFlagsToBits({}), 0u);
  // These calls are checked only for leaving no GL error.
  C->SetMemoryBarrierBits({TMemoryBarrierFlag::ShaderStorageBarrierBit, TMemoryBarrierFlag::CommandBarrierBit});
  C->SetMemoryBarrierBit(TMemoryBarrierFlag::FrameBufferBarrierBit);
  C->FetchMemoryBarrierBit();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLFixedFunctionTest, ScreenRectangleCoversTheViewportAndOrthoSetsTheMatrix) {
  TVantrelContext* C = MakeContext(16, 8);
  auto LRectangle = Picture(C, [&] {
    C->SetContextStates({csZTestOff, csAlphaBlendOff, csAllFace});
    C->Clear(0xFF000000);
    // The rectangle covers the whole viewport, so every pixel must be green.
    C->DrawScreenRectangle(TAlphaColor(0xFF00FF00));
  });
  EXPECT_TRUE(testing::AllPixelsAre(*LRectangle, 0xFF00FF00));

  // left 0, top 0, right 100, bottom 50: x scale 2/100, y scale 2/(top - bottom), both shifted.
  glMatrixMode(GL_PROJECTION);
  // The projection matrix is pushed so the test can restore it after reading the ortho result.
  glPushMatrix();
  glLoadIdentity();
  // M[0] = 2 / (100 − 0) = 0.02; M[5] = 2 / (0 − 50) = −0.04; M[10] = −2 / (1 − (−1)) = −1; M[12]
  // = −(100 + 0) / 100 = −1; M[13] = −(0 + 50) / (0 − 50) = 1.
  C->BeginOrtho(TOrthographicData::Create(0, 0, 100, 50, -1, 1));
  // The matrix is read after EndOrtho, so the ortho matrix must still be loaded then.
  C->EndOrtho();
  GLfloat M[16];
  glGetFloatv(GL_PROJECTION_MATRIX, M);
  // Restores the projection matrix and returns to the model-view mode that later tests expect.
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_FLOAT_EQ(M[0], 0.02f);
  EXPECT_FLOAT_EQ(M[5], -0.04f);
  EXPECT_FLOAT_EQ(M[10], -1.0f);
  EXPECT_FLOAT_EQ(M[12], -1.0f);
  EXPECT_FLOAT_EQ(M[13], 1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLFixedFunctionTest, ClearsKeepTheDepthWriteMask) {
  // Once without and once with a depth-stencil buffer.
  for (bool LDepthStencil : {false, true}) {
    TVantrelContext* C = MakeContext(4, 4, LDepthStencil);
    // Depth writes are off before each clear, and after each clear the mask must read as off
    // again.
    glDepthMask(GL_FALSE);
    auto LCleared = Picture(C, [&] { C->ClearEx({TClearTarget::Color, TClearTarget::Depth}, 0xFF000080, 1, 0); });
    EXPECT_TRUE(testing::AllPixelsAre(*LCleared, 0xFF000080)) << LDepthStencil;
    // With z-writes off as a context state, the plain clear must still fill the colour.
    C->SetContextState(csZWriteOff);
    auto LPlain = Picture(C, [&] { C->Clear(0xFF800000); });
    EXPECT_TRUE(testing::AllPixelsAre(*LPlain, 0xFF800000)) << LDepthStencil;
    GLboolean LMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &LMask);
    EXPECT_EQ(LMask, GL_FALSE) << LDepthStencil;
    const float LGreen[4] = {0, 1, 0, 1};
    // Clears draw buffer 0 directly with float RGBA values.
    auto LBuffer = Picture(C, [&] { C->ClearBufferFloat(0, LGreen); });
    EXPECT_TRUE(testing::AllPixelsAre(*LBuffer, 0xFF00FF00)) << LDepthStencil;
    // A clear that fails (here on an error left behind) still puts the mask back.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Leaves GL_INVALID_ENUM pending so that the next Clear raises.
    glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);  // GL_INVALID_ENUM
    EXPECT_THROW(C->Clear(0xFF800000), EContext3DException);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &LMask);
    EXPECT_EQ(LMask, GL_FALSE) << LDepthStencil;
    // Frees this round's context and texture and nulls them, so the next MakeContext starts fresh
    // and teardown frees nothing twice.
    FContext->Free();
    FTexture->Free();
    FContext = nullptr;
    FTexture = nullptr;
  }
  // The shared GL context outlives the test, so depth writes are switched back on.
  glDepthMask(GL_TRUE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
