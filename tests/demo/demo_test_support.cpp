/*
 * Runs the demo as a child process for the tests. TChildProcess forks, points the child's stdout
 * and stderr at stdout.txt and stderr.txt in the given folder, changes into that folder and execs
 * the program with the given environment entries ahead of the test's own. Running polls with a
 * non-blocking waitpid and caches the status once the child is reaped; Wait, Kill and Result build
 * on it, and Result reads both files back. RunProcess starts a child and waits for its end.
 */
#include "demo_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace vantrel::testing {

std::filesystem::path DemoProgram() { return VANTREL_DEMO_PROGRAM; }

namespace {

std::string ReadText(const std::filesystem::path& AFile) {
  std::ifstream LIn(AFile, std::ios::binary);
  std::stringstream LText;
  LText << LIn.rdbuf();
  return LText.str();
}

}  // namespace

TChildProcess::TChildProcess(const std::filesystem::path& AProgram, const std::vector<std::string>& AArguments,
                             const std::filesystem::path& AFolder, const std::vector<std::string>& AEnvironment)
    : FOut(AFolder / "stdout.txt"), FErr(AFolder / "stderr.txt") {
  // Everything the child needs is prepared before fork: after it only async-safe calls.
  std::vector<std::string> LArgs{AProgram.string()};
  LArgs.insert(LArgs.end(), AArguments.begin(), AArguments.end());
  std::vector<char*> LArgv;
  for (std::string& A : LArgs) LArgv.push_back(A.data());
  LArgv.push_back(nullptr);
  std::vector<std::string> LEnvironment(AEnvironment);
  for (char** E = environ; *E; ++E) LEnvironment.emplace_back(*E);  // the test's own after: first one wins
  std::vector<char*> LEnvp;
  for (std::string& E : LEnvironment) LEnvp.push_back(E.data());
  LEnvp.push_back(nullptr);
  const std::string LFolder = AFolder.string(), LOut = FOut.string(), LErr = FErr.string();
  FPid = fork();
  if (FPid == 0) {
    const int LOutFd = open(LOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int LErrFd = open(LErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 means an output file or the folder failed and 127 that execve failed; both reach the
    // test as the exit code.
    if (LOutFd < 0 || LErrFd < 0 || chdir(LFolder.c_str()) != 0) _exit(126);
    dup2(LOutFd, 1);
    dup2(LErrFd, 2);
    execve(LArgv[0], LArgv.data(), LEnvp.data());
    _exit(127);
  }
}

TChildProcess::~TChildProcess() {
  if (Running()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

bool TChildProcess::Running() {
  // Once the child has been reaped, its status is cached in FStatus, because a second waitpid on
  // the same pid would fail.
  if (FPid <= 0 || FStatus != -1) return false;
  int LStatus = 0;
  if (waitpid(FPid, &LStatus, WNOHANG) == FPid) {
    FStatus = LStatus;
    return false;
  }
  return true;
}

void TChildProcess::Signal(int ASignal) {
  if (Running()) kill(FPid, ASignal);
}

TProcessResult TChildProcess::Wait() {
  SleepUntil([&] { return !Running(); });
  return Result();
}

TProcessResult TChildProcess::Kill() {
  if (Running()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    // Kill reaps without storing the status, so FStatus stays -1 and Result reports -1. Setting
    // FPid to -1 keeps Running, and so the destructor, from touching the pid again.
    FPid = -1;
  }
  return Result();
}

TProcessResult TChildProcess::Result() const {
  TProcessResult LResult;
  // A child ended by a signal reports 128 plus the signal's number, so one stopped by SIGTERM (15)
  // gives 143.
  if (FStatus != -1) LResult.ExitCode = WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
  LResult.Out = ReadText(FOut);
  LResult.Err = ReadText(FErr);
  return LResult;
}

TProcessResult RunProcess(const std::filesystem::path& AProgram, const std::vector<std::string>& AArguments,
                          const std::filesystem::path& AFolder, const std::vector<std::string>& AEnvironment) {
  TChildProcess LChild(AProgram, AArguments, AFolder, AEnvironment);
  return LChild.Wait();
}

}  // namespace vantrel::testing
