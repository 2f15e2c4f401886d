// Log lines to stderr and to the active captures, under one lock.
#include "platform/rtl/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace vantrel {

namespace {

struct TLogState {
  std::mutex Lock;
  std::vector<TLogCapture*> Captures;
};

TLogState& State() {
  static TLogState LState;
  return LState;
}

}  // namespace

void TLog::Write(std::string_view ALine) {
  TLogState& S = State();
  std::lock_guard LGuard(S.Lock);
  bool LQuiet = false;
  for (TLogCapture* C : S.Captures) {
    C->FLines.emplace_back(ALine);
    LQuiet = LQuiet || C->FQuiet;
  }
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
  std::erase(State().Captures, this);
}

std::vector<std::string> TLogCapture::Lines() const {
  std::lock_guard LGuard(State().Lock);
  return FLines;
}

bool TLogCapture::Contains(std::string_view AText) const { return Count(AText) > 0; }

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
