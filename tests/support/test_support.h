// Helpers shared by the engine's test programs.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel::testing {

inline constexpr float Pi = std::numbers::pi_v<float>;

// The shared test-data folder (real files from other projects), or an empty path
// when it is not present on this machine; tests that need it skip themselves.
std::filesystem::path TestDataDir();

// The repository root (for the project's own fixtures under tests/ and assets/).
std::filesystem::path SourceDir();

// An environment variable set (or, with a null value, removed) for one test, and put back
// as it was when the object goes away.
class TScopedEnvironment {
 public:
  TScopedEnvironment(const char* AName, const char* AValue) : FName(AName) {
    if (const char* LWas = std::getenv(AName)) FWas = LWas;
    AValue ? setenv(AName, AValue, 1) : unsetenv(AName);
  }
  ~TScopedEnvironment() { FWas ? setenv(FName, FWas->c_str(), 1) : unsetenv(FName); }
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FWas;
};

// A fresh empty folder for one test, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& AName) const { return FPath / AName; }

 private:
  std::filesystem::path FPath;
};

// Ends the process with a message when the scope it guards is not left within ASeconds,
// so that a test of a deadlock fails by itself instead of waiting for the runner's limit.
class TWatchdog {
 public:
  TWatchdog(std::string AWhat, double ASeconds = 60);
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
  std::thread FThread;
};

// Waits for an outcome: calls AStep, which lets time pass (serves the main thread's queue,
// pumps the loop, sleeps a little), until APredicate holds. There is no deadline of its
// own: the CTest timeout bounds every test, so a busy machine makes a test slower, never
// red. Returns true, so that a call reads as the check it is: ASSERT_TRUE(Eventually(...)).
template <class TPredicate, class TStep>
bool Eventually(TPredicate&& APredicate, TStep&& AStep) {
  while (!APredicate()) AStep();
  return true;
}

// Waits for an outcome that other threads bring about, looking every few milliseconds.
template <class TPredicate>
bool SleepUntil(TPredicate&& APredicate) {
  return Eventually(APredicate, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
}

// Waits for an outcome that needs the main thread's queued calls (TThread::Queue and
// Synchronize), serving them meanwhile.
template <class TPredicate>
bool ServeUntil(TPredicate&& APredicate) {
  return Eventually(APredicate, [] { TThread::CheckSynchronize(5); });
}

// Serves the main thread's queued calls for ASeconds (for checks that nothing more comes).
inline void ServeFor(double ASeconds) {
  const auto LEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
  while (std::chrono::steady_clock::now() < LEnd) TThread::CheckSynchronize(5);
}

// What the process writes to stderr (file descriptor 2, from any library) while AProc runs.
std::string StderrDuring(const std::function<void()>& AProc);

// Runs AWork on a thread with a 256 KiB stack, as small as a worker thread may have, and
// waits for it.
void RunOnSmallStack(const std::function<void()>& AWork);

// Whether AName is APrefix followed by 32 lower-case hex digits, as generated names are.
inline bool IsGeneratedName(std::string_view AName, std::string_view APrefix) {
  if (AName.size() != APrefix.size() + 32 || AName.substr(0, APrefix.size()) != APrefix) return false;
  for (char C : AName.substr(APrefix.size()))
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
  return true;
}

// The bytes of a file ("" when it cannot be read).
std::string FileBytes(const std::string& AFileName);

// A save that must be refused: ASave(AFileName) saves once, ABreak puts into what is
// saved something that no file can hold, and ASave is called again. The message of its
// error ("" when it raised none), and whether the file kept what the first save wrote,
// byte for byte, and no other file was left beside it.
struct TRefusedSave {
  std::string Message;
  bool FileKept = false;
};
TRefusedSave RefusedSave(const std::string& AFileName, const std::function<void(const std::string&)>& ASave,
                         const std::function<void()>& ABreak);

// While it lives, files may grow to ABytes only: a write past that fails (EFBIG), as on
// a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(uint64_t ABytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  uint64_t FWas = 0;
  void (*FSignal)(int) = nullptr;
};

// A save that fails part way: ASave(AFileName) saves once, then again while no file may
// grow past half of what the first save wrote (as on a full disk). Its message and
// whether the first file was kept whole, as RefusedSave tells.
TRefusedSave FullDiskSave(const std::string& AFileName, const std::function<void(const std::string&)>& ASave);

// The message of the engine exception AProc raises; empty when it raises none.
template <class F>
std::string RaisedMessage(F&& AProc) {
  try {
    AProc();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

}  // namespace vantrel::testing
