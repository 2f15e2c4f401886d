// Log lines to the active captures and, by their level, to stderr, under one lock.
#include "platform/rtl/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <mutex>

namespace vantrel {

namespace {

// The registered captures, with the one lock that guards this list and each capture's lines.
struct TLogState {
  std::mutex Lock;
  std::vector<TLogCapture*> Captures;
};

// Built on first use, so captures created during static initialisation still find it.
TLogState& State() {
  static TLogState LState;
  return LState;
}

}  // namespace

TLogLevel LogLevelOf(std::string_view ALine) {
  if (ALine.starts_with("<ERROR>") || ALine.starts_with("ERROR:")) return TLogLevel::Error;
  if (ALine.starts_with("<WARNING>")) return TLogLevel::Warning;
  // "[Initialization Exception]: ", "[Context Exception]: ", "[Shader Compile Exception]: "
  if (ALine.starts_with('[')) {
    // For "[Shader Compile Exception]: x", the text before "]: " ends with " Exception", so the
    // line is Error; "[Info]: x" stays Debug.
    const size_t LEnd = ALine.find("]: ");
    if (LEnd != std::string_view::npos && ALine.substr(0, LEnd).ends_with(" Exception")) return TLogLevel::Error;
  }
  return TLogLevel::Debug;
}

bool TLog::DebugToConsole() {
  // Read once; later changes to the variable have no effect.
  static const bool LDebug = [] {
    const char* LLevel = std::getenv("VANTREL_LOG");
    return LLevel && strcasecmp(LLevel, "debug") == 0;
  }();
  return LDebug;
}

void TLog::Write(std::string_view ALine) {
  TLogState& S = State();
  // Worked out before taking the lock, since neither call touches shared state.
  const bool LShown = LogLevelOf(ALine) != TLogLevel::Debug || DebugToConsole();
  std::lock_guard LGuard(S.Lock);
  bool LQuiet = !LShown;
  // Every capture records every line, whatever its level; any quiet capture keeps the line off
  // stderr.
  for (TLogCapture* C : S.Captures) {
    C->FLines.emplace_back(ALine);
    LQuiet = LQuiet || C->FQuiet;
  }
  // Written while the lock is still held, so lines from different threads do not interleave.
  if (!LQuiet) {
    std::fwrite(ALine.data(), 1, ALine.size(), stderr);
    std::fputc('\n', stderr);
  }
}

TLogCapture::TLogCapture(bool AQuiet) : FQuiet(AQuiet) {
  std::lock_guard LGuard(State().Lock);
  State().Captures.push_back(this);
}

TLogCapture::~TLogCapture() {
  std::lock_guard LGuard(State().Lock);
  // Unregistered under the lock, so Write never appends to a destroyed capture.
  std::erase(State().Captures, this);
}

// Returns a copy, since other threads may append while the caller reads.
std::vector<std::string> TLogCapture::Lines() const {
  std::lock_guard LGuard(State().Lock);
  return FLines;
}

bool TLogCapture::Contains(std::string_view AText) const { return Count(AText) > 0; }

// Matches substrings; an empty AText matches every line.
int TLogCapture::Count(std::string_view AText) const {
  std::lock_guard LGuard(State().Lock);
  return static_cast<int>(std::count_if(FLines.begin(), FLines.end(),
                                        [&](const std::string& L) { return L.find(AText) != std::string::npos; }));
}

void TLogCapture::Clear() {
  std::lock_guard LGuard(State().Lock);
  FLines.clear();
}

}  // namespace vantrel
