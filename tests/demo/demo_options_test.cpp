// The demo's command line and its key scripts.
#include <gtest/gtest.h>

#include "demo_options.h"
#include "support/test_support.h"

#include <algorithm>
#include <fstream>

namespace vantrel::demo {
namespace {

// With no arguments the run is not headless, has no frame budget or width, writes to "frames" and
// has no scripted keys.
TEST(DemoOptionsTest, TheCommandLineSetsTheRun) {
  const TDemoOptions D = ParseDemoOptions({});
  EXPECT_FALSE(D.Headless);
  EXPECT_EQ(D.Frames, 0);
  EXPECT_EQ(D.Width, 0);
  EXPECT_EQ(D.OutputFolder, "frames");
  EXPECT_TRUE(D.Input.empty());

  // The "--keys" value holds one scripted press, which the parser turns into two events, so Input
  // is expected to hold two entries.
  const TDemoOptions O = ParseDemoOptions({"--headless", "--frames", "120", "--duration", "2.5", "--size", "320x180",
                                           "--out", "shots", "--every", "0", "--keys", "1 press E"});
  EXPECT_TRUE(O.Headless);
  EXPECT_EQ(O.Frames, 120);
  EXPECT_DOUBLE_EQ(O.Duration, 2.5);
  EXPECT_EQ(O.Width, 320);
  EXPECT_EQ(O.Height, 180);
  EXPECT_EQ(O.OutputFolder, "shots");
  EXPECT_EQ(O.Every, 0);
  ASSERT_EQ(O.Input.size(), 2u);
}

// Each case must throw EDemoOptionError with exactly this message; --every accepts 0 (as above)
// but not -1, while --frames rejects 0, and --size needs both sides between 16 and 8192.
TEST(DemoOptionsTest, BadOptionsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } CCases[] = {
      {{"--fast"}, "Unknown option '--fast'"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "0"}, "--frames: '0' is not a positive whole number"},
      {{"--frames", "ten"}, "--frames: 'ten' is not a positive whole number"},
      {{"--every", "-1"}, "--every: '-1' is not a non-negative whole number"},
      {{"--duration", "-2"}, "--duration: '-2' is not a positive number of seconds"},
      {{"--size", "320"}, "--size: '320' is not WIDTHxHEIGHT between 16 and 8192"},
      {{"--size", "0x0"}, "--size: '0x0' is not WIDTHxHEIGHT between 16 and 8192"},
      {{"--keys", "1 down"}, "Key event '1 down': expected \"<seconds> <action> <key>\""},
      {{"--keys", "soon down W"}, "Key event 'soon down W': 'soon' is not a time in seconds"},
      {{"--keys", "1 hold W"}, "Key event '1 hold W': unknown action 'hold' (down, up or press)"},
      {{"--keys", "1 down F13"}, "Key event '1 down F13': unknown key 'F13'"},
  };
  for (const auto& C : CCases) {
    try {
      ParseDemoOptions(C.Args);
      // Reached only when the parse did not throw; the expected message shows which case was
      // wrongly accepted.
      ADD_FAILURE() << C.Message;
    } catch (const EDemoOptionError& E) {
      EXPECT_EQ(E.Message(), C.Message);
    }
  }
  // A script file that is not there fails with the file's error.
  EXPECT_THROW(ParseDemoOptions({"--input", "/nonexistent/keys.txt"}), Exception);
}

TEST(DemoOptionsTest, KeyScriptsComeInTimeOrderWithPressesSplitInTwo) {
  testing::TempDir LDir;
  {
    std::ofstream LFile(LDir / "keys.txt");
    // The file mixes a comment line, a blank line, a trailing comment, upper-case action and key
    // names, and an event out of time order, all of which the parser must handle.
    LFile << "# walk, then show the colliders\n2.5 up w\n\n1 DOWN W  # hold\n3 press e\n";
  }
  // Events from the file and from --keys (split on ';') are merged into one list sorted by time,
  // and "shift" and "SHIFT" give the same key code.
  const TDemoOptions O = ParseDemoOptions({"--input", (LDir / "keys.txt").string(), "--keys", "0.5 down shift; 4 up SHIFT"});
  ASSERT_EQ(O.Input.size(), 6u);
  // Worked example: the file gives three events and --keys two; "3 press e" becomes a down at 3
  // and an up at 3.1, so five script events make six entries.
  const struct {
    double Time;
    bool Down;
    uint16_t Key;
  } CExpected[] = {{0.5, true, 0xA0}, {1, true, 'W'}, {2.5, false, 'W'},
                   {3, true, 'E'},    {3.1, false, 'E'}, {4, false, 0xA0}};
  for (size_t I = 0; I < O.Input.size(); ++I) {
    EXPECT_DOUBLE_EQ(O.Input[I].Time, CExpected[I].Time) << I;
    EXPECT_EQ(O.Input[I].Down, CExpected[I].Down) << I;
    EXPECT_EQ(O.Input[I].VirtualKey, CExpected[I].Key) << I;
  }
  EXPECT_EQ(KeyFromName("space"), 32);
  EXPECT_EQ(KeyFromName("7"), '7');
  // A name that is neither a known key name nor a single character gives 0.
  EXPECT_EQ(KeyFromName("WW"), 0);
}

// Without a frame budget or a duration a headless run is a short showing; anything the
// command line says about the run is kept.
TEST(DemoOptionsTest, AHeadlessRunWithoutABudgetBecomesAShortShowing) {
  // The number of events the built-in showing script yields, expected whenever no --keys replaces
  // it.
  const size_t CShowingKeys = ParseKeyScript(SShowingKeys).size();
  const struct {
    std::vector<std::string> Args;
    bool Showing;
    double Duration;
    size_t Keys;
    double EverySeconds;
  } CCases[] = {
      {{}, true, SHOWING_SECONDS, CShowingKeys, 1},
      {{"--every", "5"}, true, SHOWING_SECONDS, CShowingKeys, 0},
      {{"--keys", "1 press E"}, true, SHOWING_SECONDS, 2, 1},
      {{"--keys", "1 down W; 12.5 up W"}, true, 14.5, 2, 1},
      {{"--frames", "30"}, false, 0, 0, 0},
      {{"--duration", "3"}, false, 3, 0, 0},
      {{"--duration", "3", "--keys", "1 press E"}, false, 3, 2, 0},
  };
  // Reading the cases: giving --every keeps EverySeconds at 0, where a plain showing writes one
  // frame a second; given keys replace the built-in ones; and a script whose last key comes at
  // 12.5 s stretches the duration to 14.5 s. With --frames or --duration there is no showing.
  for (const auto& C : CCases) {
    // The checks below read O after PlanHeadlessShowing, so the expected values are those of the
    // planned run.
    TDemoOptions O = ParseDemoOptions(C.Args);
    const std::string LArgs = ::testing::PrintToString(C.Args);
    EXPECT_EQ(PlanHeadlessShowing(O), C.Showing) << LArgs;
    EXPECT_DOUBLE_EQ(O.Duration, C.Duration) << LArgs;
    EXPECT_EQ(O.Input.size(), C.Keys) << LArgs;
    EXPECT_DOUBLE_EQ(O.EverySeconds, C.EverySeconds) << LArgs;
    // Only a showing waits for its keys' effect past its duration.
    EXPECT_EQ(O.SettleSeconds > 0, C.Showing) << LArgs;
  }
  // The showing walks (A, then W) and presses E before it ends, with time to show it.
  const std::vector<TScriptedKey> LKeys = ParseKeyScript(SShowingKeys);
  auto Has = [&](uint16_t AKey) {
    return std::any_of(LKeys.begin(), LKeys.end(), [&](const TScriptedKey& K) { return K.VirtualKey == AKey; });
  };
  EXPECT_TRUE(Has('A') && Has('W') && Has('E'));
  // The last key must come at least one second before the showing ends, so that its effect can
  // still show.
  EXPECT_LT(LKeys.back().Time + 1, SHOWING_SECONDS);
}

// A run ends at its frame budget, or at its duration; a showing's duration also waits for its
// keys' effect, but no longer than SETTLE_LIMIT_SECONDS when frames stop coming.
TEST(DemoOptionsTest, ARunEndsAtItsBudgetOrDurationAndAShowingWaitsForItsKeysOnlySoLong) {
  TDemoOptions LShowing = ParseDemoOptions({});
  ASSERT_TRUE(PlanHeadlessShowing(LShowing));
  // D and S come from the planned showing, so the cases below hold whatever SHOWING_SECONDS and
  // the settle time are.
  const double D = LShowing.Duration, S = LShowing.SettleSeconds;
  const TDemoOptions LFrames = ParseDemoOptions({"--frames", "30"});
  const TDemoOptions LTimed = ParseDemoOptions({"--duration", "3"});
  struct TCase {
    const char* What;
    const TDemoOptions& Options;
    TRunProgress Progress;
    bool Over;
  };
  // Settling, traced from the cases: a showing past D ends once all keys are sent, S seconds have
  // passed since the last key and enough frames have followed it (three, 403 after 400, are too
  // few). At D + SETTLE_LIMIT_SECONDS it ends whether or not frames or keys came.
  const TCase CCases[] = {
      {"budget not reached", LFrames, {100, 29}, false},
      {"budget reached", LFrames, {0.5, 30}, true},
      {"before the duration", LTimed, {2.9, 500}, false},
      {"at the duration, without frames", LTimed, {3, 0}, true},
      {"showing before its duration", LShowing, {D - 0.1, 500, true, 0, 0}, false},
      {"showing settled", LShowing, {D, 500, true, D - S, 400}, true},
      {"keys still to go", LShowing, {D + 1, 500, false, D - S, 400}, false},
      {"too soon after the last key", LShowing, {D + 1, 500, true, D + 1 - S / 2, 400}, false},
      {"too few frames since the last key", LShowing, {D + 1, 403, true, D - S, 400}, false},
      {"frames stopped: ends after the limit", LShowing, {D + SETTLE_LIMIT_SECONDS, 10, true, 1, 10}, true},
      {"keys held back: ends after the limit", LShowing, {D + SETTLE_LIMIT_SECONDS, 10, false, 1, 10}, true},
      {"just before the limit", LShowing, {D + SETTLE_LIMIT_SECONDS - 0.1, 10, true, 1, 10}, false},
  };
  for (const TCase& C : CCases) EXPECT_EQ(RunIsOver(C.Options, C.Progress), C.Over) << C.What;
}

}  // namespace
}  // namespace vantrel::demo
