/*
 * Helpers shared by the tests: data folders, scratch folders, a watchdog, a small-stack runner,
 * stderr capture and checks of failed saves. StderrDuring writes into a TempDir that is removed
 * once its bytes are read. RefusedSave saves, breaks the data, saves again, and compares the bytes
 * and the folder's entries with the first save. FullDiskSave passes it a break step that sets a
 * TFileSizeLimit, so the second save runs into the file size limit. Each RAII type puts back what
 * it changed in its destructor.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <unistd.h>

namespace vantrel::testing {

std::filesystem::path TestDataDir() {
  const char* dir = std::getenv("VANTREL_TESTDATA");
  std::filesystem::path path = dir ? dir : VANTREL_DEFAULT_TESTDATA;
  std::error_code ec;
  // An empty path means the folder is missing; the error-code overload of is_directory reports
  // false instead of throwing.
  return std::filesystem::is_directory(path, ec) ? path : std::filesystem::path();
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE");
  return dir ? dir : VANTREL_DEFAULT_SOURCE;
}

TempDir::TempDir() {
  // The pid, a process-wide atomic counter and a random number form the name, e.g.
  // vantrel-test-4242-0-123456. TempDirs made at the same time in one process, or in parallel test
  // processes, therefore differ.
  static std::atomic<int> counter{0};
  std::random_device rd;
  FPath = std::filesystem::temp_directory_path() /
          ("vantrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd() % 1000000));
  std::filesystem::create_directories(FPath);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error-code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(FPath, ec);
}

struct TWatchdog::TState {
  std::mutex Lock;
  std::condition_variable Left;
  bool Done = false;
};

TWatchdog::TWatchdog(std::string AWhat, double ASeconds) : FState(std::make_shared<TState>()) {
  // The thread holds its own copy of the shared pointer, so the state outlives whichever side ends
  // first.
  FThread = std::thread([LState = FState, LWhat = std::move(AWhat), ASeconds] {
    std::unique_lock LLock(LState->Lock);
    // With a predicate, wait_for returns true once Done is set, even after a spurious wakeup;
    // false means the time ran out.
    if (LState->Left.wait_for(LLock, std::chrono::duration<double>(ASeconds), [&] { return LState->Done; })) return;
    std::fprintf(stderr, "watchdog: %s did not end within %g s\n", LWhat.c_str(), ASeconds);
    std::fflush(stderr);
    // _Exit ends the process at once, running no destructors or atexit handlers.
    std::_Exit(3);
  });
}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard LLock(FState->Lock);
    // Done is set under the lock so the thread cannot check it and then miss the notify.
    FState->Done = true;
  }
  FState->Left.notify_all();
  FThread.join();
}

void RunOnSmallStack(const std::function<void()>& AWork) {
  pthread_attr_t LAttr;
  pthread_attr_init(&LAttr);
  pthread_attr_setstacksize(&LAttr, 256 * 1024);
  pthread_t LThread;
  // This heap copy is owned by the new thread, which deletes it after running it; if the create
  // fails, it is deleted here instead.
  auto* LWork = new std::function<void()>(AWork);
  const int LError = pthread_create(
      &LThread, &LAttr,
      [](void* AArg) -> void* {
        std::unique_ptr<std::function<void()>> LOwned(static_cast<std::function<void()>*>(AArg));
        (*LOwned)();
        return nullptr;
      },
      LWork);
  pthread_attr_destroy(&LAttr);
  if (LError != 0) {
    delete LWork;
    ADD_FAILURE() << "no thread: " << LError;
    return;
  }
  pthread_join(LThread, nullptr);
}

std::string StderrDuring(const std::function<void()>& AProc) {
  TempDir LDir;
  const std::string LFile = (LDir / "stderr.txt").string();
  std::fflush(stderr);
  // Descriptor 2 itself is redirected, not only the stderr FILE, so writes from any library are
  // caught. The flush sends earlier buffered output to the real stderr first.
  const int LSaved = dup(2);
  const int LTo = open(LFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(LTo, 2);
  close(LTo);
  struct TRestore {
    int Saved;
    // Restoring in a destructor brings stderr back even when AProc throws; the flush pushes
    // AProc's buffered output into the file first.
    ~TRestore() {
      std::fflush(stderr);
      dup2(Saved, 2);
      close(Saved);
    }
  };
  {
    TRestore LRestore{LSaved};
    AProc();
  }
  std::ifstream LIn(LFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(LIn), {});
}

std::string FileBytes(const std::string& AFileName) {
  std::ifstream LIn(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(LIn), {});
}

TRefusedSave RefusedSave(const std::string& AFileName, const std::function<void(const std::string&)>& ASave,
                         const std::function<void()>& ABreak) {
  ASave(AFileName);
  const std::string LFirst = FileBytes(AFileName);
  const auto LFolder = std::filesystem::path(AFileName).parent_path();
  const auto LFiles = [&] {
    return std::distance(std::filesystem::directory_iterator(LFolder), std::filesystem::directory_iterator());
  };
  const auto LBefore = LFiles();
  ABreak();
  TRefusedSave LResult;
  try {
    ASave(AFileName);
  } catch (const Exception& E) {
    LResult.Message = E.Message();
  }
  // The file counts as kept only when the first file was non-empty, its bytes are unchanged, and
  // the folder holds the same number of entries. A file left beside it therefore counts as not
  // kept.
  LResult.FileKept = !LFirst.empty() && FileBytes(AFileName) == LFirst && LFiles() == LBefore;
  return LResult;
}

TFileSizeLimit::TFileSizeLimit(uint64_t ABytes) {
  rlimit LLimit{};
  ::getrlimit(RLIMIT_FSIZE, &LLimit);
  FWas = LLimit.rlim_cur;
  FSignal = std::signal(SIGXFSZ, SIG_IGN);
  LLimit.rlim_cur = rlim_t(ABytes);
  ::setrlimit(RLIMIT_FSIZE, &LLimit);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit LLimit{};
  ::getrlimit(RLIMIT_FSIZE, &LLimit);
  LLimit.rlim_cur = rlim_t(FWas);
  ::setrlimit(RLIMIT_FSIZE, &LLimit);
  std::signal(SIGXFSZ, FSignal);
}

TRefusedSave FullDiskSave(const std::string& AFileName, const std::function<void(const std::string&)>& ASave) {
  std::optional<TFileSizeLimit> LLimit;
  // The limit is half the first file's size, e.g. 500 bytes after a 1000-byte save. LLimit lives
  // until this function returns, so only the second save runs under it.
  return RefusedSave(AFileName, ASave, [&] { LLimit.emplace(FileBytes(AFileName).size() / 2); });
}

}  // namespace vantrel::testing
