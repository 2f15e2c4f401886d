// How the demo is run: window or headless, how long, at what size, where its frames go,
// and the key presses a run replays (so that a run without a keyboard can still walk the
// character and toggle the colliders).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel::demo {

class EDemoOptionError : public Exception {
 public:
  using Exception::Exception;
};

// One scripted key event, at a time in seconds after the window is shown.
struct TScriptedKey {
  double Time = 0;
  bool Down = true;
  uint16_t VirtualKey = 0;
};

struct TDemoOptions {
  bool Help = false;
  // No window even where a display exists.
  bool Headless = false;
  // The run ends after this many rendered frames (0: no limit) or seconds (0: no limit).
  int64_t Frames = 0;
  double Duration = 0;
  // The client area; 0 keeps the form's own (1280 x 720).
  int32_t Width = 0;
  int32_t Height = 0;
  // Headless runs write every Every-th frame (0: only the last) into OutputFolder, or,
  // when EverySeconds is above 0, the first frame of each such span of the run.
  std::string OutputFolder = "frames";
  int32_t Every = 60;
  bool EveryGiven = false;
  double EverySeconds = 0;
  // Time-ordered.
  std::vector<TScriptedKey> Input;
  // A showing also lasts until every key has gone out and, after the last one, this many
  // seconds and SETTLE_FRAMES frames have passed: on a slow machine the keys' effect still
  // reaches the last frame.
  double SettleSeconds = 0;
};
inline constexpr int64_t SETTLE_FRAMES = 5;
// A showing whose frames stop coming ends this long after its duration all the same.
inline constexpr double SETTLE_LIMIT_SECONDS = 30;

// Where a run stands: seconds since the window showed, frames rendered since, whether every
// scripted key has gone out, and when the last one did (seconds, and the frame count then).
struct TRunProgress {
  double Elapsed = 0;
  int64_t Frames = 0;
  bool KeysOut = true;
  double LastKeyAt = 0;
  int64_t FramesAtLastKey = 0;
};

// Whether a run has reached its end: its frame budget, or its duration (for a showing, once
// its keys have settled; see SettleSeconds and SETTLE_LIMIT_SECONDS).
bool RunIsOver(const TDemoOptions& AOptions, const TRunProgress& AProgress);

// A headless run without a frame budget or a duration is a short showing of the demo: it
// ends after SHOWING_SECONDS, replaying SShowingKeys (a walk to the left, where the sphere
// lies, a walk ahead, then E hiding the colliders) unless keys were given, in which case
// it lasts until a little after the last of them; without --every it writes a frame a
// second. Returns whether the run became one.
bool PlanHeadlessShowing(TDemoOptions& AOptions);
inline constexpr double SHOWING_SECONDS = 10;
extern const char* const SShowingKeys;

// The command line (without the program name). Raises EDemoOptionError naming what is
// wrong; a script file that cannot be read raises the file error.
TDemoOptions ParseDemoOptions(const std::vector<std::string>& AArguments);

// Key events from text: events separated by newlines or ';', each "<seconds> <action>
// <key>" with the action "down", "up" or "press" (down, then up 0.1 s later) and the key a
// letter, a digit or one of SPACE, SHIFT, CTRL, ALT, RALT, ESC, UP, DOWN, LEFT, RIGHT;
// '#' starts a comment. The result is ordered by time.
std::vector<TScriptedKey> ParseKeyScript(std::string_view AText);

// The virtual-key code of a key name as the script writes it; 0 when unknown.
uint16_t KeyFromName(std::string_view AName);

extern const char* const SDemoUsage;

}  // namespace vantrel::demo
