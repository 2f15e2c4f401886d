/*
 * Tests the global Log and TLogCapture. Log.d formats only when arguments are given. Captures
 * collect lines from any thread and can be nested. LogLevelOf reads the level from a line's
 * leading prefix. Console output depends on that level, on TLog::DebugToConsole and on whether the
 * active capture is quiet.
 */
#include "platform/rtl/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"

namespace vantrel {
namespace {

TEST(Log, CapturesFormattedAndPlainLines) {
  TLogCapture LCapture;
  Log.d("<WARNING> [LOD #%d] visual item #%d - image not found: %s", 2, 7, "a.png");
  // Without arguments the '%' is kept literally instead of being taken as a format directive.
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
    // 4 threads × 250 lines = 1000, with none lost or duplicated.
    EXPECT_EQ(LCapture.Count("<NOTICE> thread "), 1000);
    EXPECT_EQ(LCapture.Count("thread 3 line 249"), 1);
    // A nested capture does not steal lines: the outer and the inner one both see "both".
    TLogCapture LInner;
    Log.d("both");
    EXPECT_TRUE(LCapture.Contains("both"));
    EXPECT_TRUE(LInner.Contains("both"));
  }
  TLogCapture LLater;
  // A new capture starts empty, and lines from the ended capture do not carry over.
  EXPECT_TRUE(LLater.Lines().empty());
}

TEST(Log, TheLevelComesFromTheLinesPrefix) {
  // A prefix counts only at the very start of the line, and a bracketed tag counts as an error
  // only when it ends in "Exception]:". Everything else, including the empty line, is Debug.
  const std::pair<const char*, TLogLevel> CCases[] = {
      {"<ERROR> TVantrelTimer: frame failed", TLogLevel::Error},
      {"ERROR: Illegal viewport resize(0, 0)", TLogLevel::Error},
      {"[Context Exception]: no context", TLogLevel::Error},
      {"[Shader Compile Exception]: 0:1(1): error", TLogLevel::Error},
      {"<WARNING> DAE: material \"m\" not found", TLogLevel::Warning},
      {"<NOTICE> DynArray field ignored T.F", TLogLevel::Debug},
      {"Vantrel3D TContextOpenGLWindows context registered", TLogLevel::Debug},
      {"GL_ARB_multisample GL_EXT_abgr", TLogLevel::Debug},
      {"[LOD] not an exception", TLogLevel::Debug},
      {" <ERROR> not at the start", TLogLevel::Debug},
      {"", TLogLevel::Debug},
  };
  for (const auto& [LLine, LLevel] : CCases) EXPECT_EQ(LogLevelOf(LLine), LLevel) << LLine;
}

// What reaches stderr while the log writes ALines (no capture keeps them off).
std::string StderrOf(const std::vector<std::string>& ALines) {
  return testing::StderrDuring([&] {
    for (const std::string& L : ALines) Log.d(L);
  });
}

// Warnings and errors reach the console; debug output only with VANTREL_LOG=debug, and a
// capture sees every line either way.
TEST(Log, OnlyWarningsAndErrorsReachStderrUnlessDebugIsAskedFor) {
  // Constructed with false, this capture still records all five lines but does not keep them from
  // stderr.
  TLogCapture LSeen(false);
  const std::string LErr = StderrOf({"Vantrel3D context registered", "<NOTICE> noted", "<WARNING> beware",
                                     "<ERROR> broken", "[Context Exception]: lost"});
  // Debug and notice lines reach stderr only when debug console output is enabled, so the expected
  // text depends on that setting.
  const std::string LDebug = TLog::DebugToConsole() ? "Vantrel3D context registered\n<NOTICE> noted\n" : "";
  EXPECT_EQ(LErr, LDebug + "<WARNING> beware\n<ERROR> broken\n[Context Exception]: lost\n");
  EXPECT_EQ(LSeen.Lines().size(), 5u);
  // A quiet capture keeps even errors off the console.
  TLogCapture LQuiet;
  // A default-constructed capture is quiet, so not even an error line reaches stderr.
  EXPECT_EQ(StderrOf({"<ERROR> broken"}), "");
}

}  // namespace
}  // namespace vantrel
