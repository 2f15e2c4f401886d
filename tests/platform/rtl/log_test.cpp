#include "platform/rtl/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel {
namespace {

TEST(Log, CapturesFormattedAndPlainLines) {
  TLogCapture LCapture;
  Log.d("<WARNING> [LOD #%d] visual item #%d - image not found: %s", 2, 7, "a.png");
  Log.d("100% plain");  // no arguments: the text is not formatted
  EXPECT_EQ(LCapture.Lines(),
            (std::vector<std::string>{"<WARNING> [LOD #2] visual item #7 - image not found: a.png", "100% plain"}));
  EXPECT_TRUE(LCapture.Contains("image not found"));
  LCapture.Clear();
  EXPECT_TRUE(LCapture.Lines().empty());
}

TEST(Log, CollectsFromManyThreadsAndStopsWithTheCapture) {
  std::vector<std::string> LAfter;
  {
    TLogCapture LCapture;
    std::vector<std::thread> LThreads;
    for (int T = 0; T < 4; ++T)
      LThreads.emplace_back([T] {
        for (int I = 0; I < 250; ++I) Log.d("<NOTICE> thread %d line %d", T, I);
      });
    for (std::thread& T : LThreads) T.join();
    EXPECT_EQ(LCapture.Count("<NOTICE> thread "), 1000);
    EXPECT_EQ(LCapture.Count("thread 3 line 249"), 1);
    TLogCapture LInner;
    Log.d("both");
    EXPECT_TRUE(LCapture.Contains("both"));
    EXPECT_TRUE(LInner.Contains("both"));
  }
  TLogCapture LLater;
  EXPECT_TRUE(LLater.Lines().empty());
}

}  // namespace
}  // namespace vantrel
