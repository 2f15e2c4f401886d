#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vantrel::testing {

std::string FindProgram(const char* AName) {
  const char* LPath = std::getenv("PATH");
  std::string LDirs = LPath ? LPath : "/usr/bin:/bin";
  size_t LStart = 0;
  while (LStart <= LDirs.size()) {
    const size_t LEnd = std::min(LDirs.find(':', LStart), LDirs.size());
    const std::filesystem::path LFile = std::filesystem::path(LDirs.substr(LStart, LEnd - LStart)) / AName;
    if (access(LFile.c_str(), X_OK) == 0) return LFile.string();
    LStart = LEnd + 1;
  }
  return {};
}

TXvfb::TXvfb(const std::string& AProgram, const std::string& AScreen) {
  int LPipe[2];
  if (pipe(LPipe) != 0) return;
  FPid = fork();
  if (FPid == 0) {
    close(LPipe[0]);
    if (LPipe[1] != 3) {
      dup2(LPipe[1], 3);
      close(LPipe[1]);
    }
    const int LNull = open("/dev/null", O_WRONLY);
    dup2(LNull, 1);
    dup2(LNull, 2);
    // Without -noreset the server starts over whenever its last client goes, as a test's
    // short look at the screen leaves it; a program connecting just then finds no server.
    execl(AProgram.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", AScreen.c_str(), "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(LPipe[1]);
  // The server writes its display number once it accepts connections, however long a busy
  // machine makes that take; a server that fails closes the pipe as it exits.
  std::string LNumber;
  char C = 0;
  while (FPid > 0 && read(LPipe[0], &C, 1) == 1 && C != '\n') LNumber += C;
  close(LPipe[0]);
  if (!LNumber.empty()) Display = ":" + LNumber;
}

void TXvfb::Use() {
  setenv("DISPLAY", Display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("VANTREL_HEADLESS");
  FUsed = true;
}

TXvfb::~TXvfb() {
  if (FUsed) unsetenv("DISPLAY");
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
}

}  // namespace vantrel::testing
