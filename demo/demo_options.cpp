/*
 * Turns the demo's command line into a TDemoOptions, turns key-event text into a time-ordered list
 * of TScriptedKey, and decides when a run ends. ParseDemoOptions gathers the text of every --keys
 * and --input, in argument order, into one script and hands it to ParseKeyScript, which splits it
 * into events, drops comments and resolves key names through KeyFromName. PlanHeadlessShowing
 * fills in a default showing for a run that has no frame budget or duration. RunIsOver compares a
 * TRunProgress with the options' frame budget, duration and settle time. Bad input raises
 * EDemoOptionError with a message naming the option or event at fault.
 */
#include "demo_options.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/strings.h"
#include "platform/window/keys.h"

namespace vantrel::demo {

const char* const SDemoUsage =
    "Usage: vantrel_demo [options]\n"
    "  --headless          no window even where a display exists (frames go to PNG files)\n"
    "  --frames N          stop after N rendered frames\n"
    "  --duration SECONDS  stop after this many seconds\n"
    "                      (without either, a window runs until it is closed; a headless\n"
    "                      run is a 10-second showing: a walk, then E, unless --keys/--input)\n"
    "  --size WxH          client area (default 1280x720)\n"
    "  --out FOLDER        headless: folder of the PNG frames (default \"frames\")\n"
    "  --every N           headless: write every N-th frame (default 60; 0: only the last)\n"
    "  --input FILE        replay key events from a file\n"
    "  --keys EVENTS       replay key events given here, separated by ';'\n"
    "  --help              this text\n"
    "Key events: \"<seconds> <down|up|press> <key>\", seconds after the window shows; keys\n"
    "are letters, digits, SPACE, SHIFT, CTRL, ALT, RALT, ESC, UP, DOWN, LEFT, RIGHT.\n"
    "Example: --keys \"1.5 down W; 3 up W; 3.5 press E\"\n";

// ParseKeyScript turns this script into six events, the last being the release of E at 7.6 s.
const char* const SShowingKeys = "1.5 down A; 4 up A; 4.5 down W; 7 up W; 7.5 press E";

namespace {

// How long a scripted press holds its key: longer than the input threads' polls, so the
// press and the release are seen apart.
constexpr double CPressLength = 0.1;

// Splits on any run of whitespace, so leading, trailing and repeated spaces make no empty words: "
// 1.5   down W " yields three words.
std::vector<std::string> SplitWords(std::string_view AText) {
  std::vector<std::string> LWords;
  size_t I = 0;
  while (I < AText.size()) {
    while (I < AText.size() && std::isspace(static_cast<unsigned char>(AText[I]))) ++I;
    const size_t LStart = I;
    while (I < AText.size() && !std::isspace(static_cast<unsigned char>(AText[I]))) ++I;
    if (I > LStart) LWords.emplace_back(AText.substr(LStart, I - LStart));
  }
  return LWords;
}

// Text that does not parse as a 64-bit integer throws, as do negatives, and zero unless
// AAllowZero; the message names the option.
int64_t PositiveInteger(const std::string& AOption, const std::string& AText, bool AAllowZero) {
  int64_t LValue = 0;
  if (!TryStrToInt64(AText, LValue) || LValue < 0 || (LValue == 0 && !AAllowZero))
    throw EDemoOptionError(Format("%s: '%s' is not a %s whole number", AOption, AText,
                                  AAllowZero ? "non-negative" : "positive"));
  return LValue;
}

}  // namespace

// A single letter or digit maps to its upper-case character code, so "w" gives 'W' (87). Other
// names are upper-cased before the table lookup, which makes the match case-insensitive, and an
// unknown name gives 0, which ParseKeyScript turns into an error.
uint16_t KeyFromName(std::string_view AName) {
  const std::string LName = UpperCase(AName);
  if (LName.size() == 1 && (std::isalpha(static_cast<unsigned char>(LName[0])) ||
                            std::isdigit(static_cast<unsigned char>(LName[0]))))
    return static_cast<uint16_t>(LName[0]);
  static const struct {
    const char* Name;
    uint16_t Key;
  } CNames[] = {{"SPACE", vk::Space}, {"SHIFT", vk::LShift},  {"CTRL", vk::LControl}, {"ALT", vk::LMenu},
                {"RALT", vk::RMenu},  {"ESC", vk::Escape},    {"UP", vk::Up},         {"DOWN", vk::Down},
                {"LEFT", vk::Left},   {"RIGHT", vk::Right}};
  for (const auto& N : CNames)
    if (LName == N.Name) return N.Key;
  return 0;
}

std::vector<TScriptedKey> ParseKeyScript(std::string_view AText) {
  std::vector<TScriptedKey> LEvents;
  size_t LStart = 0;
  // The test is <= so that the text after the last separator, even when empty, is visited once;
  // LStart then becomes size + 1 and the loop ends. For "a;", the loop visits "a" and then "".
  while (LStart <= AText.size()) {
    size_t LEnd = AText.find_first_of(";\n", LStart);
    if (LEnd == std::string_view::npos) LEnd = AText.size();
    std::string_view LEvent = AText.substr(LStart, LEnd - LStart);
    LStart = LEnd + 1;
    // A '#' cuts off only the rest of its own event; the next ';' or newline starts a new event.
    if (const size_t LComment = LEvent.find('#'); LComment != std::string_view::npos)
      LEvent = LEvent.substr(0, LComment);
    const std::vector<std::string> LWords = SplitWords(LEvent);
    // Blank and comment-only events are skipped, so trailing separators and empty lines are
    // allowed.
    if (LWords.empty()) continue;
    const std::string LText = Trim(LEvent);
    if (LWords.size() != 3) throw EDemoOptionError(Format("Key event '%s': expected \"<seconds> <action> <key>\"", LText));
    double LTime = 0;
    // The test is written as !(LTime >= 0) so that NaN, which fails every comparison, is rejected
    // along with negatives.
    if (!TryStrToFloat(LWords[0], LTime) || !(LTime >= 0))
      throw EDemoOptionError(Format("Key event '%s': '%s' is not a time in seconds", LText, LWords[0]));
    const uint16_t LKey = KeyFromName(LWords[2]);
    if (!LKey) throw EDemoOptionError(Format("Key event '%s': unknown key '%s'", LText, LWords[2]));
    if (SameText(LWords[1], "down") || SameText(LWords[1], "up")) {
      LEvents.push_back({LTime, SameText(LWords[1], "down"), LKey});
    } else if (SameText(LWords[1], "press")) {
      // A press becomes two events, so "3.5 press E" gives E down at 3.5 s and E up at 3.6 s.
      LEvents.push_back({LTime, true, LKey});
      LEvents.push_back({LTime + CPressLength, false, LKey});
    } else {
      throw EDemoOptionError(Format("Key event '%s': unknown action '%s' (down, up or press)", LText, LWords[1]));
    }
  }
  // A stable sort keeps events with equal times in script order, so "2 down W; 2 up W" stays down,
  // then up.
  std::stable_sort(LEvents.begin(), LEvents.end(),
                   [](const TScriptedKey& A, const TScriptedKey& B) { return A.Time < B.Time; });
  return LEvents;
}

bool PlanHeadlessShowing(TDemoOptions& AOptions) {
  // A frame budget or a duration on the command line means the run is not a showing.
  if (AOptions.Frames > 0 || AOptions.Duration > 0) return false;
  if (AOptions.Input.empty()) AOptions.Input = ParseKeyScript(SShowingKeys);
  // Time for the last key's effect to show in a frame.
  constexpr double CAfterLastKey = 2;
  // Input is never empty here, because an empty list was replaced by the default script above.
  // With the default script, the last event is at 7.6 s and 7.6 + 2 = 9.6 < 10, so the duration is
  // 10.
  AOptions.Duration = std::max(SHOWING_SECONDS, AOptions.Input.back().Time + CAfterLastKey);
  AOptions.SettleSeconds = CAfterLastKey;
  if (!AOptions.EveryGiven) AOptions.EverySeconds = 1;
  return true;
}

bool RunIsOver(const TDemoOptions& AOptions, const TRunProgress& AProgress) {
  // A reached frame budget ends the run whatever the duration or the settle state.
  if (AOptions.Frames > 0 && AProgress.Frames >= AOptions.Frames) return true;
  if (AOptions.Duration <= 0 || AProgress.Elapsed < AOptions.Duration) return false;
  // Without a settle time, reaching the duration ends the run; with one, reaching
  // SETTLE_LIMIT_SECONDS past the duration ends it all the same.
  if (AOptions.SettleSeconds <= 0 || AProgress.Elapsed >= AOptions.Duration + SETTLE_LIMIT_SECONDS) return true;
  // Otherwise the run ends only once all keys are out and both SettleSeconds and SETTLE_FRAMES
  // frames have passed since the last key. For example, with duration 10, SettleSeconds 2 and the
  // last key at 9.5 s, the run goes on to at least 11.5 s and until 5 frames have followed that
  // key.
  return AProgress.KeysOut && AProgress.Elapsed - AProgress.LastKeyAt >= AOptions.SettleSeconds &&
         AProgress.Frames - AProgress.FramesAtLastKey >= SETTLE_FRAMES;
}

TDemoOptions ParseDemoOptions(const std::vector<std::string>& AArguments) {
  TDemoOptions LOptions;
  std::string LScript;
  for (size_t I = 0; I < AArguments.size(); ++I) {
    const std::string& LOption = AArguments[I];
    auto LValue = [&]() -> const std::string& {
      if (I + 1 >= AArguments.size()) throw EDemoOptionError(Format("%s needs a value", LOption));
      return AArguments[++I];
    };
    if (LOption == "--help" || LOption == "-h") {
      LOptions.Help = true;
    } else if (LOption == "--headless") {
      LOptions.Headless = true;
    } else if (LOption == "--frames") {
      LOptions.Frames = PositiveInteger(LOption, LValue(), false);
    } else if (LOption == "--duration") {
      const std::string& LText = LValue();
      // Parses straight into LOptions.Duration, and !(> 0) rejects zero, negatives and NaN.
      if (!TryStrToFloat(LText, LOptions.Duration) || !(LOptions.Duration > 0))
        throw EDemoOptionError(Format("--duration: '%s' is not a positive number of seconds", LText));
    } else if (LOption == "--size") {
      const std::string& LText = LValue();
      // The first 'x' or 'X' splits width from height, so "1920x1080" gives W = 1920 and H = 1080.
      const size_t LX = LText.find_first_of("xX");
      int32_t W = 0, H = 0;
      if (LX == std::string::npos || !TryStrToInt(LText.substr(0, LX), W) || !TryStrToInt(LText.substr(LX + 1), H) ||
          W < 16 || H < 16 || W > 8192 || H > 8192)
        throw EDemoOptionError(Format("--size: '%s' is not WIDTHxHEIGHT between 16 and 8192", LText));
      LOptions.Width = W;
      LOptions.Height = H;
    } else if (LOption == "--out") {
      LOptions.OutputFolder = LValue();
      if (LOptions.OutputFolder.empty()) throw EDemoOptionError("--out needs a folder");
    } else if (LOption == "--every") {
      // Values above INT32_MAX are clamped rather than rejected. EveryGiven records that --every
      // was given, which PlanHeadlessShowing checks before setting a frame a second.
      LOptions.Every = static_cast<int32_t>(std::min<int64_t>(PositiveInteger(LOption, LValue(), true), INT32_MAX));
      LOptions.EveryGiven = true;
    } else if (LOption == "--input") {
      TStringList LLines;
      LLines.LoadFromFile(LValue());
      // Each line of the file gets its newline back, so ParseKeyScript sees every line as a
      // separate event.
      for (int L = 0; L < LLines.Count(); ++L) LScript += LLines.Strings(L) + "\n";
    } else if (LOption == "--keys") {
      LScript += LValue() + "\n";
    } else {
      throw EDemoOptionError(Format("Unknown option '%s'", LOption));
    }
  }
  // The script is parsed once, after all arguments, so events from several --keys and --input
  // options are merged and sorted by time together.
  LOptions.Input = ParseKeyScript(LScript);
  return LOptions;
}

}  // namespace vantrel::demo
