/*
 * Runs TEGLContext against a real surfaceless EGL display, and the fixture skips every test on
 * machines without one. The first test makes a default context current and checks for a
 * compatibility profile. It then loads the entry points, clears a 4x4 texture-backed framebuffer
 * and reads one pixel back. The second test asks for major version 9 and expects an EEGLError
 * whose message names the failing eglCreateContext. The third test destroys contexts in turn and
 * checks that later contexts can still be made current.
 */
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantrel {
namespace {

class EGLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp marks the test as skipped and its body does not run.
    if (!TEGLContext::DisplayAvailable()) GTEST_SKIP() << "no surfaceless EGL display on this machine";
  }
};

TEST_F(EGLContextTest, CompatibilityContextRendersIntoFramebuffer) {
  TEGLContext context(TGLContextRequest{});
  context.MakeCurrent();
  ASSERT_TRUE(context.IsCurrent());
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::strstr(version, "Compatibility"), nullptr) << version;
  // The entry points are loaded while the context is current. Both an EXT function and a
  // direct-state-access function must resolve.
  LoadGLEntryPoints();
  ASSERT_NE(glGenFramebuffersEXT, nullptr);
  ASSERT_NE(glNamedBufferData, nullptr);

  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  // Any pixel of the 4x4 target holds the clear colour. Green 0.5 * 255 = 127.5 may round either
  // way, hence the tolerance of 1.
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_EQ(pixel[3], 255);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  // No GL call in the sequence above may have left an error.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // ReleaseCurrent is static and affects the calling thread, so the context reports that it is no
  // longer current.
  TEGLContext::ReleaseCurrent();
  EXPECT_FALSE(context.IsCurrent());
}

TEST_F(EGLContextTest, ImpossibleVersionIsAClearError) {
  TGLContextRequest request;
  request.MajorVersion = 9;
  try {
    TEGLContext context(request);
    // Reaching this line means the constructor did not throw for the impossible version.
    FAIL() << "a 9.3 context was created";
  } catch (const EEGLError& e) {
    EXPECT_NE(std::string(e.Message()).find("eglCreateContext failed: EGL_"), std::string::npos) << e.Message();
  }
}

TEST_F(EGLContextTest, TwoContextsShareTheDisplay) {
  auto a = std::make_unique<TEGLContext>(TGLContextRequest{});
  auto b = std::make_unique<TEGLContext>(TGLContextRequest{});
  // The first context is destroyed while the second lives. Destroying it must leave the second
  // usable, and once both are gone a new context must still become current.
  a.reset();
  b->MakeCurrent();
  EXPECT_TRUE(b->IsCurrent());
  b.reset();
  TEGLContext c(TGLContextRequest{});
  c.MakeCurrent();
  EXPECT_TRUE(c.IsCurrent());
}

}  // namespace
}  // namespace vantrel
