// Loading the audio library: binding by name, the log, and every way a load can
// fail leaving nothing loaded.
#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "audio_test_support.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel::testing {
namespace {

std::string ExeFolder() { return IncludeTrailingPathDelimiter(TPath::GetLibraryPath()); }

bool IsLoaded(const std::string& AFileName) {
  void* LModule = dlopen((ExeFolder() + AFileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (LModule) dlclose(LModule);
  return LModule != nullptr;
}

int FakeCounter(const std::string& AFileName, const char* ACounter) {
  void* LModule = dlopen((ExeFolder() + AFileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!LModule) return -1;
  const int LValue = *static_cast<int*>(dlsym(LModule, ACounter));
  dlclose(LModule);
  return LValue;
}

int BoundEntryPoints() {
  int LCount = 0;
#define VANTREL_AUDIO_ENTRY(name, params) LCount += name ? 1 : 0;
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY
  return LCount;
}

std::string ReadText(const std::string& APath) {
  std::ifstream LFile(APath);
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// Keeps the library's log in a folder of the test's own.
class TLogFolder {
 public:
  TLogFolder() {
    const char* LOld = std::getenv("XDG_DATA_HOME");
    FOld = LOld ? LOld : "";
    FHad = LOld != nullptr;
    setenv("XDG_DATA_HOME", FTemp.Path().c_str(), 1);
  }
  ~TLogFolder() {
    if (FHad)
      setenv("XDG_DATA_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string LogFile() const { return (FTemp / "FMOD_LOG.txt").string(); }

 private:
  TempDir FTemp;
  std::string FOld;
  bool FHad;
};

TEST(FMODErrors, EveryCodeHasTheLibrarysText) {
  EXPECT_EQ(FMODErrorString(0), "No errors.");
  EXPECT_EQ(FMODErrorString(18), "File not found.");
  EXPECT_EQ(FMODErrorString(30), "An invalid object handle was used.");
  EXPECT_EQ(FMODErrorString(9), "DSP connection error.  Couldn\u00B4t find the DSP unit specified.");
  EXPECT_EQ(FMODErrorString(81), "The length provided exceeds the allowable limit.");
  EXPECT_EQ(FMODErrorString(82), "Unknown error.");
  EXPECT_EQ(FMODErrorString(-1), "Unknown error.");
  for (int32_t C = 0; C <= 81; ++C) EXPECT_FALSE(FMODErrorString(C).empty());
  EXPECT_NO_THROW(FMODCheckResult(0));
  try {
    FMODCheckResult(18);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "File not found.");
  }
}

TEST(FMODLoader, BindsEveryEntryPointAndUnbindsThemWhenUnloaded) {
  TLogFolder LFolder;
  const uintptr_t LModule = LoadFMODLibrary(true);
  EXPECT_EQ(BoundEntryPoints(), 380);
  UnloadFMODLibrary(LModule);
  EXPECT_EQ(BoundEntryPoints(), 0);
  void* LSystem = nullptr;
  try {
    FMOD_System_Create(&LSystem);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD: entry point FMOD_System_Create not available");
  }
  // Without the log, the debug entry point stays unbound.
  const uintptr_t LAgain = LoadFMODLibrary(false);
  EXPECT_EQ(BoundEntryPoints(), 379);
  EXPECT_FALSE(FMOD_Debug_Initialize);
  UnloadFMODLibrary(LAgain);
}

TEST(FMODLoader, StartsTheLogWithoutReplacingAnOldOne) {
  TLogFolder LFolder;
  {
    std::ofstream LOld(LFolder.LogFile());
    LOld << "an earlier run\n";
  }
  const uintptr_t LModule = LoadFMODLibrary(true);
  UnloadFMODLibrary(LModule);
  const std::string LLog = ReadText(LFolder.LogFile());
  EXPECT_EQ(LLog.rfind("an earlier run\n", 0), 0u);
  EXPECT_NE(LLog.find("log flags 0x804"), std::string::npos);
}

TEST(FMODLoader, AMissingLibraryRaisesWithItsPath) {
  try {
    LoadFMODLibrary(false, "libvantrel_fmod_nowhere.so");
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD: failed to load library: " + ExeFolder() + "libvantrel_fmod_nowhere.so");
  }
  EXPECT_EQ(BoundEntryPoints(), 0);
}

TEST(FMODLoader, AFailingLogStartUnloadsTheLibrary) {
  TLogFolder LFolder;
  try {
    LoadFMODLibrary(true, "libvantrel_fmod_debug_fails.so");
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD: FMOD_Debug_Initialize() failed: " + FMODErrorString(14));
  }
  EXPECT_FALSE(IsLoaded("libvantrel_fmod_debug_fails.so"));
  EXPECT_EQ(BoundEntryPoints(), 0);
}

TEST(FMODLoader, ALibraryTooOldMakesNoSystemAndKeepsNoHandle) {
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_old.so");
  try {
    TVantrelFMODSystem::Create();
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD lib version 69639 doesn\u00B4t match header version 69640");
  }
  EXPECT_EQ(FakeCounter("libvantrel_fmod_old.so", "fake_init_calls"), 0);
  EXPECT_EQ(FakeCounter("libvantrel_fmod_old.so", "fake_release_calls"), 1);
  UnloadFMODLibrary(LModule);
  EXPECT_FALSE(IsLoaded("libvantrel_fmod_old.so"));
}

TEST(FMODLoader, ALibraryOfExactlyTheNeededVersionStartsAndItsMissingEntriesRaise) {
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_exact.so");
  {
    auto LSystem = TVantrelFMODSystem::Create();
    EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_init_calls"), 1);
    EXPECT_EQ(LSystem->SystemObject(), nullptr);
    try {
      LSystem->Update();
      FAIL() << "no exception";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "FMOD: entry point FMOD_System_Update not available");
    }
  }
  // The last reference closed and released the system.
  EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_close_calls"), 1);
  EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_release_calls"), 1);
  UnloadFMODLibrary(LModule);
}

TEST(FMODLoader, ASystemOutlivingItsLibraryLogsInsteadOfThrowing) {
  TLogCapture LLog;
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_exact.so");
  auto LSystem = TVantrelFMODSystem::Create();
  UnloadFMODLibrary(LModule);
  EXPECT_NO_THROW(LSystem.reset());
  EXPECT_TRUE(LLog.Contains("FMOD: FMOD_System_Close failed: FMOD: entry point FMOD_System_Close not available"));
}

}  // namespace
}  // namespace vantrel::testing
