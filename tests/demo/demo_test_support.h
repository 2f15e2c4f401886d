// What the demo's tests share: whether the GL context could be made, the main loop pumped
// until something holds, pictures read for their colours, and the demo program run as a
// separate process with its exit code and output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/forms.h"
#include "platform/rtl/threads.h"
#include "support/pump.h"

namespace vantrel::testing {

extern bool SharedContextReady;

// Runs the calls queued for the main thread until none is left.
inline void DrainQueue() {
  while (TThread::CheckSynchronize()) {
  }
}

inline int Red(TAlphaColor C) { return int((C >> 16) & 0xFF); }
inline int Green(TAlphaColor C) { return int((C >> 8) & 0xFF); }
inline int Blue(TAlphaColor C) { return int(C & 0xFF); }
inline float Luma(TAlphaColor C) { return 0.2126f * Red(C) + 0.7152f * Green(C) + 0.0722f * Blue(C); }

// How many pixels of the rectangle [X0, X1) x [Y0, Y1) satisfy APredicate.
inline int CountPixels(const TBitmap& APicture, int X0, int Y0, int X1, int Y1,
                       const std::function<bool(TAlphaColor)>& APredicate) {
  int LCount = 0;
  for (int Y = Y0; Y < Y1; ++Y)
    for (int X = X0; X < X1; ++X) LCount += APredicate(APicture.GetPixel(X, Y)) ? 1 : 0;
  return LCount;
}

// The demo's colours: the collider outlines (cornflower blue), the grass of the terrain,
// the character's untextured white and the black of the sky.
inline bool IsColliderLine(TAlphaColor C) { return Blue(C) > 150 && Blue(C) > Red(C) + 60; }
inline bool IsGrass(TAlphaColor C) { return Green(C) > 40 && Green(C) > Red(C) + 10 && Green(C) > Blue(C) + 10; }
inline bool IsGrey(TAlphaColor C) {
  return Luma(C) > 60 && std::abs(Red(C) - Green(C)) < 25 && std::abs(Green(C) - Blue(C)) < 25;
}
inline bool IsBlack(TAlphaColor C) { return Luma(C) < 6; }

// The demo program (built beside the tests) and its result when run.
std::filesystem::path DemoProgram();

struct TProcessResult {
  int ExitCode = -1;  // -1: it did not end in time (and was killed)
  std::string Out;
  std::string Err;
};

// A program running beside the test: its standard output and error go to files in its
// folder. Killed when the object goes while it still runs.
class TChildProcess {
 public:
  // Starts AProgram with AArguments and AEnvironment entries ("NAME=value") added, in AFolder.
  TChildProcess(const std::filesystem::path& AProgram, const std::vector<std::string>& AArguments,
                const std::filesystem::path& AFolder, const std::vector<std::string>& AEnvironment = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return FPid > 0; }
  bool Running();
  // Sends the signal to the program while it runs.
  void Signal(int ASignal);
  // Waits for the end (with no deadline of its own, see Eventually); Kill ends the
  // program first, and its result holds -1 as exit code.
  TProcessResult Wait();
  TProcessResult Kill();

 private:
  TProcessResult Result() const;
  int FPid = -1;
  int FStatus = -1;
  std::filesystem::path FOut, FErr;
};

// Runs AProgram to its end.
TProcessResult RunProcess(const std::filesystem::path& AProgram, const std::vector<std::string>& AArguments,
                          const std::filesystem::path& AFolder, const std::vector<std::string>& AEnvironment = {});

}  // namespace vantrel::testing
