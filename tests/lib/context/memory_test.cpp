// Video memory queries and the direct-state-access level of the shared GL context.
#include "lib/context/memory.h"

#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/extension.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

TEST(ContextMemory, QueriesLeaveNoErrorAndNeedAnInstalledManager) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  while (glGetError() != GL_NO_ERROR) {
  }
  const int64_t LTotal = TVantrelMemoryManager::GetTotalMemory();
  const int64_t LCurrent = TVantrelMemoryManager::GetCurrentMemory();
  if (ContextExtensions().GetExtension("GL_NVX_gpu_memory_info")) {
    EXPECT_GT(LTotal, 0);
    EXPECT_LE(LCurrent, LTotal);
  } else {
    EXPECT_EQ(LTotal, 0);
    EXPECT_EQ(LCurrent, 0);
  }
  // A driver without the queries must not be asked: the next error check would fail.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const TExtensions& E = ContextExtensions();
  const int LExpected = E.GetExtension("GL_EXT_direct_state_access")   ? 2000
                        : E.GetExtension("GL_ARB_direct_state_access") ? 1000
                                                                       : 1;
  EXPECT_EQ(TVantrelContext::DirectStateAccess(), LExpected);

  FinalizeContextMemory();
  EXPECT_THROW(TVantrelMemoryManager::GetTotalMemory(), EAbstractError);
  InitializeContextMemory();
}

}  // namespace
}  // namespace vantrel
