// Loading the audio library: binding by name, the log, and every way a load can
// fail leaving nothing loaded.
#include <dlfcn.h>

#include <cstddef>
#include <fstream>
#include <type_traits>
#include <sstream>

#include "audio_test_support.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel::testing {
namespace {

std::string ExeFolder() { return IncludeTrailingPathDelimiter(TPath::GetLibraryPath()); }

// RTLD_NOLOAD makes dlopen only report a library that is already in the process, never load it.
// The dlclose drops the extra reference a successful probe takes, so asking does not itself keep
// the library loaded.
bool IsLoaded(const std::string& AFileName) {
  void* LModule = dlopen((ExeFolder() + AFileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (LModule) dlclose(LModule);
  return LModule != nullptr;
}

// Reads an int that a test library exports under the name ACounter. The value is read before
// dlclose, while the handle is still held. The result is -1 when the library is not loaded, which
// tells that case apart from a counter that is still 0. The symbol must exist in that library.
int FakeCounter(const std::string& AFileName, const char* ACounter) {
  void* LModule = dlopen((ExeFolder() + AFileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!LModule) return -1;
  const int LValue = *static_cast<int*>(dlsym(LModule, ACounter));
  dlclose(LModule);
  return LValue;
}

// Each entry listed in the included file expands to one line that adds 1 when that entry point is
// bound, so the result counts the bound entry points. The params argument is unused here. Later
// tests expect 380 when loaded with the log, 379 without it and 0 once unloaded.
int BoundEntryPoints() {
  int LCount = 0;
#define VANTREL_AUDIO_ENTRY(name, params) LCount += name ? 1 : 0;
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY
  return LCount;
}

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& APath) {
  std::ifstream LFile(APath);
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// Keeps the library's log in a folder of the test's own.
class TLogFolder {
 public:
  // The loader puts its log at XDG_DATA_HOME/FMOD_LOG.txt, which is the path LogFile builds and
  // the path the fallback test expects. The constructor saves the old value and points the
  // variable at this object's own temporary folder. FHad separates an unset variable from one set
  // to an empty string, so the destructor can restore either state exactly.
  TLogFolder() {
    const char* LOld = std::getenv("XDG_DATA_HOME");
    FOld = LOld ? LOld : "";
    FHad = LOld != nullptr;
    setenv("XDG_DATA_HOME", FTemp.Path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so the variable already points away from FTemp
  // by the time FTemp goes.
  ~TLogFolder() {
    if (FHad)
      setenv("XDG_DATA_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  // The path the loader is expected to write while this object is alive.
  std::string LogFile() const { return (FTemp / "FMOD_LOG.txt").string(); }

 private:
  // Declared first, so it is constructed before the constructor body reads its path.
  TempDir FTemp;
  std::string FOld;
  bool FHad;
};

// Checks the whole error table: each code's number, its text, the fallback for unknown codes, and
// how FMODCheckResult turns a code into an exception.
TEST(FMODErrors, EveryCodeHasTheLibrarysText) {
  // Each code, its number as the library publishes it, and its published text.
  struct TCode {
    // Code is the enumerator and Number the value written out by hand; a test further down
    // compares the two.
    int32_t Code;
    int32_t Number;
    const char* Text;
  };
  // One row per result code, in numeric order from FMOD_OK upward.
  const TCode Codes[] = {
      {FMOD_OK, 0, "No errors."},
      {FMOD_ERR_BADCOMMAND, 1,
       "Tried to call a function on a data type that does not allow this type of functionality (ie calling "
       "Sound::lock on a streaming sound)."},
      {FMOD_ERR_CHANNEL_ALLOC, 2, "Error trying to allocate a channel."},
      {FMOD_ERR_CHANNEL_STOLEN, 3, "The specified channel has been reused to play another sound."},
      {FMOD_ERR_DMA, 4, "DMA Failure.  See debug output for more information."},
      {FMOD_ERR_DSP_CONNECTION, 5,
       "DSP connection error.  Connection possibly caused a cyclic dependancy or connected dsps with incompatibile "
       "buffer counts."},
      {FMOD_ERR_DSP_DONTPROCESS, 6,
       "DSP return code from a DSP process query callback.  Tells mixer not to call the process callback and "
       "therefore not consume CPU.  Use this to optimize the DSP graph."},
      {FMOD_ERR_DSP_FORMAT, 7,
       "DSP Format error.  A DSP unit may have attempted to connect to this network with the wrong format, or a "
       "matrix may have been set with the wrong size if the target unit has a specified channel map."},
      {FMOD_ERR_DSP_INUSE, 8,
       "DSP is already in the mixer\u00B4s DSP network. It must be removed before being reinserted or released."},
      {FMOD_ERR_DSP_NOTFOUND, 9, "DSP connection error.  Couldn\u00B4t find the DSP unit specified."},
      {FMOD_ERR_DSP_RESERVED, 10,
       "DSP operation error.  Cannot perform operation on this DSP as it is reserved by the system."},
      {FMOD_ERR_DSP_SILENCE, 11,
       "DSP return code from a DSP process query callback.  Tells mixer silence would be produced from read, so go "
       "idle and not consume CPU.  Use this to optimize the DSP graph."},
      {FMOD_ERR_DSP_TYPE, 12, "DSP operation cannot be performed on a DSP of this type."},
      {FMOD_ERR_FILE_BAD, 13, "Error loading file."},
      {FMOD_ERR_FILE_COULDNOTSEEK, 14,
       "Couldn\u00B4t perform seek operation.  This is a limitation of the medium (ie netstreams) or the file "
       "format."},
      {FMOD_ERR_FILE_DISKEJECTED, 15, "Media was ejected while reading."},
      {FMOD_ERR_FILE_EOF, 16, "End of file unexpectedly reached while trying to read essential data (truncated?)."},
      {FMOD_ERR_FILE_ENDOFDATA, 17, "End of current chunk reached while trying to read data."},
      {FMOD_ERR_FILE_NOTFOUND, 18, "File not found."},
      {FMOD_ERR_FORMAT, 19, "Unsupported file or audio format."},
      {FMOD_ERR_HEADER_MISMATCH, 20,
       "There is a version mismatch between the FMOD header and either the FMOD Studio library or the FMOD Low "
       "Level library."},
      {FMOD_ERR_HTTP, 21, "A HTTP error occurred. This is a catch-all for HTTP errors not listed elsewhere."},
      {FMOD_ERR_HTTP_ACCESS, 22, "The specified resource requires authentication or is forbidden."},
      {FMOD_ERR_HTTP_PROXY_AUTH, 23, "Proxy authentication is required to access the specified resource."},
      {FMOD_ERR_HTTP_SERVER_ERROR, 24, "A HTTP server error occurred."},
      {FMOD_ERR_HTTP_TIMEOUT, 25, "The HTTP request timed out."},
      {FMOD_ERR_INITIALIZATION, 26, "FMOD was not initialized correctly to support this function."},
      {FMOD_ERR_INITIALIZED, 27, "Cannot call this command after System::init."},
      {FMOD_ERR_INTERNAL, 28, "An error occured that wasn\u00B4t supposed to.  Contact support."},
      {FMOD_ERR_INVALID_FLOAT, 29, "Value passed in was a NaN, Inf or denormalized float."},
      {FMOD_ERR_INVALID_HANDLE, 30, "An invalid object handle was used."},
      {FMOD_ERR_INVALID_PARAM, 31, "An invalid parameter was passed to this function."},
      {FMOD_ERR_INVALID_POSITION, 32, "An invalid seek position was passed to this function."},
      {FMOD_ERR_INVALID_SPEAKER, 33, "An invalid speaker was passed to this function based on the current speaker mode."},
      {FMOD_ERR_INVALID_SYNCPOINT, 34, "The syncpoint did not come from this sound handle."},
      {FMOD_ERR_INVALID_THREAD, 35, "Tried to call a function on a thread that is not supported."},
      {FMOD_ERR_INVALID_VECTOR, 36, "The vectors passed in are not unit length, or perpendicular."},
      {FMOD_ERR_MAXAUDIBLE, 37, "Reached maximum audible playback count for this sound\u00B4s soundgroup."},
      {FMOD_ERR_MEMORY, 38, "Not enough memory or resources."},
      {FMOD_ERR_MEMORY_CANTPOINT, 39,
       "Can\u00B4t use FMOD_OPENMEMORY_POINT on non PCM source data, or non mp3/xma/adpcm data if "
       "FMOD_CREATECOMPRESSEDSAMPLE was used."},
      {FMOD_ERR_NEEDS3D, 40, "Tried to call a command on a 2d sound when the command was meant for 3d sound."},
      {FMOD_ERR_NEEDSHARDWARE, 41,
       "Tried to use a feature that requires hardware support.  (ie trying to play a GCADPCM compressed sound in "
       "software on Wii)."},
      {FMOD_ERR_NET_CONNECT, 42, "Couldn\u00B4t connect to the specified host."},
      {FMOD_ERR_NET_SOCKET_ERROR, 43,
       "A socket error occurred.  This is a catch-all for socket-related errors not listed elsewhere."},
      {FMOD_ERR_NET_URL, 44, "The specified URL couldn\u00B4t be resolved."},
      {FMOD_ERR_NET_WOULD_BLOCK, 45, "Operation on a non-blocking socket could not complete immediately."},
      {FMOD_ERR_NOTREADY, 46, "Operation could not be performed because specified sound/DSP connection is not ready."},
      {FMOD_ERR_OUTPUT_ALLOCATED, 47,
       "Error initializing output device, but more specifically, the output device is already in use and cannot be "
       "reused."},
      {FMOD_ERR_OUTPUT_CREATEBUFFER, 48, "Error creating hardware sound buffer."},
      {FMOD_ERR_OUTPUT_DRIVERCALL, 49,
       "A call to a standard soundcard driver failed, which could possibly mean a bug in the driver or resources "
       "were missing or exhausted."},
      {FMOD_ERR_OUTPUT_FORMAT, 50,
       "Soundcard does not support the minimum features needed for this soundsystem (16bit stereo output)."},
      {FMOD_ERR_OUTPUT_INIT, 51, "Error initializing output device."},
      {FMOD_ERR_OUTPUT_NODRIVERS, 52,
       "The output device has no drivers installed, so FMOD_OUTPUT_NOSOUND is selected as the output mode."},
      {FMOD_ERR_PLUGIN, 53, "An unspecified error has been returned from a plugin."},
      {FMOD_ERR_PLUGIN_MISSING, 54, "A requested output, dsp unit type or codec was not available."},
      {FMOD_ERR_PLUGIN_RESOURCE, 55,
       "A resource that the plugin requires cannot be found. (ie the DLS file for MIDI playback)"},
      {FMOD_ERR_PLUGIN_VERSION, 56, "A plugin was built with an unsupported SDK version."},
      {FMOD_ERR_RECORD, 57, "An error occured trying to initialize the recording device."},
      {FMOD_ERR_REVERB_CHANNELGROUP, 58,
       "Reverb properties cannot be set on this channel because a parent channelgroup owns the reverb connection."},
      {FMOD_ERR_REVERB_INSTANCE, 59,
       "Specified instance in FMOD_REVERB_PROPERTIES couldn\u00B4t be set. Most likely because it is an invalid "
       "instance number or the reverb doesnt exist."},
      {FMOD_ERR_SUBSOUNDS, 60,
       "The error occured because the sound referenced contains subsounds when it shouldn\u00B4t have, or it "
       "doesn\u00B4t contain subsounds when it should have.  The operation may also not be able to be performed on "
       "a parent sound."},
      {FMOD_ERR_SUBSOUND_ALLOCATED, 61,
       "This subsound is already being used by another sound, you cannot have more than one parent to a sound.  "
       "Null out the other parent\u00B4s entry first."},
      {FMOD_ERR_SUBSOUND_CANTMOVE, 62,
       "Shared subsounds cannot be replaced or moved from their parent stream, such as when the parent stream is an "
       "FSB file."},
      {FMOD_ERR_TAGNOTFOUND, 63, "The specified tag could not be found or there are no tags."},
      {FMOD_ERR_TOOMANYCHANNELS, 64,
       "The sound created exceeds the allowable input channel count.  This can be increased using the "
       "\u00B4maxinputchannels\u00B4 parameter in System::setSoftwareFormat."},
      {FMOD_ERR_TRUNCATED, 65, "The retrieved string is too long to fit in the supplied buffer and has been truncated."},
      {FMOD_ERR_UNIMPLEMENTED, 66, "Something in FMOD hasn\u00B4t been implemented when it should be! contact support!"},
      {FMOD_ERR_UNINITIALIZED, 67, "This command failed because System::init or System::setDriver was not called."},
      {FMOD_ERR_UNSUPPORTED, 68,
       "A command issued was not supported by this object.  Possibly a plugin without certain callbacks specified."},
      {FMOD_ERR_VERSION, 69, "The version number of this file format is not supported."},
      {FMOD_ERR_EVENT_ALREADY_LOADED, 70,
       "The specified project or bank has already been loaded. Having multiple copies of the same project loaded "
       "simultaneously is forbidden."},
      {FMOD_ERR_EVENT_LIVEUPDATE_BUSY, 71, "The live update connection failed due to the game already being connected."},
      {FMOD_ERR_EVENT_LIVEUPDATE_MISMATCH, 72,
       "The live update connection failed due to the game data being out of sync with the tool."},
      {FMOD_ERR_EVENT_LIVEUPDATE_TIMEOUT, 73, "The live update connection timed out."},
      {FMOD_ERR_EVENT_NOTFOUND, 74, "The requested event, bus or vca could not be found."},
      {FMOD_ERR_STUDIO_UNINITIALIZED, 75, "The Studio::System object is not yet initialized."},
      {FMOD_ERR_STUDIO_NOT_LOADED, 76, "The specified resource is not loaded, so it can\u00B4t be unloaded."},
      {FMOD_ERR_INVALID_STRING, 77, "An invalid string was passed to this function."},
      {FMOD_ERR_ALREADY_LOCKED, 78, "The specified resource is already locked."},
      {FMOD_ERR_NOT_LOCKED, 79, "The specified resource is not locked, so it can\u00B4t be unlocked."},
      {FMOD_ERR_RECORD_DISCONNECTED, 80, "The specified recording driver has been disconnected."},
      {FMOD_ERR_TOOMANYSAMPLES, 81, "The length provided exceeds the allowable limit."},
  };
  // The table must have exactly FMOD_RESULT_COUNT rows. Without that, a code added to the
  // enumeration could go untested while the loop still passed.
  ASSERT_EQ(std::size(Codes), size_t(FMOD_RESULT_COUNT));
  for (const TCode& C : Codes) {
    // Failures then report the code's number, which is easier to find in the table than its text.
    SCOPED_TRACE(C.Number);
    EXPECT_EQ(C.Code, C.Number);
    EXPECT_EQ(FMODErrorString(C.Code), C.Text);
    // The library's texts never carry a plain apostrophe.
    EXPECT_EQ(FMODErrorString(C.Code).find('\''), std::string::npos);
  }
  // 82 is one past the last code in the table, and the negative values check that the lookup does
  // not index out of range. All of them give the same fallback text.
  for (int32_t C : {82, 1000, -1, INT32_MIN}) EXPECT_EQ(FMODErrorString(C), "Unknown error.") << C;
  // Zero is FMOD_OK, so no exception is raised.
  EXPECT_NO_THROW(FMODCheckResult(0));
  try {
    // 18 is FMOD_ERR_FILE_NOTFOUND in the table above. The exception's message is the code's text
    // alone, with no prefix.
    FMODCheckResult(18);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "File not found.");
  }
}

// Plug-in records travel to the library as the library lays them out: each callback
// at the place a plug-in written against the library puts it.
TEST(FMODDeclarations, PlugInRecordsHaveTheLibrarysLayout) {
  struct TField {
    const char* Name;
    size_t Offset;
    size_t Expected;
  };
  // Each row pairs the compiler's offsetof for one field with the offset the library expects. A
  // wrong offset would make the library read a callback from the wrong slot.
  const TField Fields[] = {
      {"codec name", offsetof(FMOD_CODEC_DESCRIPTION, name), 0},
      {"codec timeunits", offsetof(FMOD_CODEC_DESCRIPTION, timeunits), 16},
      {"codec open", offsetof(FMOD_CODEC_DESCRIPTION, open), 24},
      {"codec getwaveformat", offsetof(FMOD_CODEC_DESCRIPTION, getwaveformat), 80},
      {"codec state fileread", offsetof(FMOD_CODEC_STATE, fileread), 40},
      {"wave format channels", offsetof(FMOD_CODEC_WAVEFORMAT, channels), 260},
      {"dsp name", offsetof(FMOD_DSP_DESCRIPTION, name), 4},
      {"dsp numinputbuffers", offsetof(FMOD_DSP_DESCRIPTION, numinputbuffers), 40},
      {"dsp create", offsetof(FMOD_DSP_DESCRIPTION, create), 48},
      {"dsp read", offsetof(FMOD_DSP_DESCRIPTION, read), 72},
      {"dsp numparameters", offsetof(FMOD_DSP_DESCRIPTION, numparameters), 96},
      {"dsp paramdesc", offsetof(FMOD_DSP_DESCRIPTION, paramdesc), 104},
      {"dsp shouldiprocess", offsetof(FMOD_DSP_DESCRIPTION, shouldiprocess), 176},
      {"dsp userdata", offsetof(FMOD_DSP_DESCRIPTION, userdata), 184},
      {"dsp sys_mix", offsetof(FMOD_DSP_DESCRIPTION, sys_mix), 208},
      {"dsp state functions", offsetof(FMOD_DSP_STATE, functions), 40},
      {"output name", offsetof(FMOD_OUTPUT_DESCRIPTION, name), 8},
      {"output method", offsetof(FMOD_OUTPUT_DESCRIPTION, method), 20},
      {"output getnumdrivers", offsetof(FMOD_OUTPUT_DESCRIPTION, getnumdrivers), 24},
      {"output mixer", offsetof(FMOD_OUTPUT_DESCRIPTION, mixer), 112},
      {"output closeport", offsetof(FMOD_OUTPUT_DESCRIPTION, closeport), 160},
      {"fft spectrum", offsetof(FMOD_DSP_PARAMETER_FFT, spectrum), 8},
  };
  // The field name goes into the failure message, so a mismatch names the field.
  for (const TField& F : Fields) EXPECT_EQ(F.Offset, F.Expected) << F.Name;
  // Whole-record sizes catch trailing fields and padding that the offsets listed above do not
  // reach.
  EXPECT_EQ(sizeof(FMOD_CODEC_DESCRIPTION), 88u);
  EXPECT_EQ(sizeof(FMOD_DSP_DESCRIPTION), 216u);
  EXPECT_EQ(sizeof(FMOD_OUTPUT_DESCRIPTION), 168u);
  // A callback of the library's shape is what the record holds.
  static_assert(std::is_same_v<FMOD_DSP_READ_CALLBACK, int32_t (*)(FMOD_DSP_STATE*, float*, float*, uint32_t, int32_t,
                                                                   int32_t*)>);
  // These checks run at compile time, so a callback declared with the wrong signature stops the
  // build rather than failing a run.
  static_assert(std::is_same_v<decltype(FMOD_CODEC_DESCRIPTION::read), FMOD_CODEC_READ_CALLBACK>);
  static_assert(std::is_same_v<decltype(FMOD_OUTPUT_DESCRIPTION::closeport), FMOD_OUTPUT_CLOSEPORT_CALLBACK>);
}

// Loads with the log enabled, unloads, and then loads again without it, counting the bound entry
// points each time.
TEST(FMODLoader, BindsEveryEntryPointAndUnbindsThemWhenUnloaded) {
  // The log then goes to a temporary folder, not the user's data folder.
  TLogFolder LFolder;
  const uintptr_t LModule = LoadFMODLibrary(true);
  EXPECT_EQ(BoundEntryPoints(), 380);
  UnloadFMODLibrary(LModule);
  // Unloading must clear every binding, not just release the module.
  EXPECT_EQ(BoundEntryPoints(), 0);
  void* LSystem = nullptr;
  try {
    // Calling an unbound entry point raises an Exception naming that entry point, rather than
    // calling through an empty binding.
    FMOD_System_Create(&LSystem);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD: entry point FMOD_System_Create not available");
  }
  // Without the log, the debug entry point stays unbound.
  const uintptr_t LAgain = LoadFMODLibrary(false);
  // One fewer than with the log: FMOD_Debug_Initialize, as the next check shows.
  EXPECT_EQ(BoundEntryPoints(), 379);
  EXPECT_FALSE(FMOD_Debug_Initialize);
  UnloadFMODLibrary(LAgain);
}

// An existing log file must be appended to, not truncated.
TEST(FMODLoader, StartsTheLogWithoutReplacingAnOldOne) {
  TLogFolder LFolder;
  {
    // The inner block closes the stream, so the earlier text is on disk before the loader opens
    // the file.
    std::ofstream LOld(LFolder.LogFile());
    LOld << "an earlier run\n";
  }
  const uintptr_t LModule = LoadFMODLibrary(true);
  UnloadFMODLibrary(LModule);
  const std::string LLog = ReadText(LFolder.LogFile());
  // rfind with a start position of 0 only matches at the beginning, so this checks that the old
  // text still opens the file.
  EXPECT_EQ(LLog.rfind("an earlier run\n", 0), 0u);
  EXPECT_NE(LLog.find("log flags 0x804"), std::string::npos);
}

// The load fails before anything is bound, and the message names the full path that was tried.
TEST(FMODLoader, AMissingLibraryRaisesWithItsPath) {
  try {
    LoadFMODLibrary(false, "libvantrel_fmod_nowhere.so");
    FAIL() << "no exception";
  } catch (const Exception& E) {
    // The expected path is ExeFolder() plus the bare file name, so the loader resolves library
    // names against that folder.
    EXPECT_EQ(E.Message(), "FMOD: failed to load library: " + ExeFolder() + "libvantrel_fmod_nowhere.so");
  }
  // A failed load leaves no entry point bound.
  EXPECT_EQ(BoundEntryPoints(), 0);
}

TEST(FMODLoader, ALogFileThatCannotBeWrittenFallsBackAndSaysSoOnce) {
  // Constructed first, so its destructor restores XDG_DATA_HOME even after the next line
  // overwrites it.
  TLogFolder LFolder;
  // A folder under /proc that does not exist, so the log file there cannot be created.
  setenv("XDG_DATA_HOME", "/proc/nonexistent/data", 1);
  // XDG_RUNTIME_DIR is saved by hand here, since TLogFolder only restores XDG_DATA_HOME.
  const char* LRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string LOldRuntime = LRuntime ? LRuntime : "";
  const std::string LWanted = "/proc/nonexistent/data/FMOD_LOG.txt";
  {
    // The user's private run-time folder takes the log.
    TempDir LPrivate;
    setenv("XDG_RUNTIME_DIR", LPrivate.Path().c_str(), 1);
    // Captures this program's own log lines, so the warning can be counted.
    TLogCapture LLog;
    const uintptr_t LModule = LoadFMODLibrary(true);
    // A log that cannot be written does not stop the load: all 380 entry points are still bound.
    EXPECT_EQ(BoundEntryPoints(), 380);
    UnloadFMODLibrary(LModule);
    const std::string LUsed = (LPrivate / "FMOD_LOG.txt").string();
    // The message names both the wanted path and the one used, and it appears once, not on every
    // library call.
    EXPECT_EQ(LLog.Count("FMOD: the log file " + LWanted + " cannot be written; the audio library logs to " + LUsed), 1);
    EXPECT_EQ(LLog.Lines().size(), 1u);
    // The fallback file really received the library's log.
    EXPECT_FALSE(ReadText(LUsed).empty());
  }
  {
    // Without one, the library runs without a log file.
    unsetenv("XDG_RUNTIME_DIR");
    TLogCapture LLog;
    const uintptr_t LModule = LoadFMODLibrary(true);
    EXPECT_EQ(BoundEntryPoints(), 380);
    void* LSystem = nullptr;
    // The library still works with no log file at all: a system can be created and released.
    EXPECT_EQ(FMOD_System_Create(&LSystem), FMOD_OK);
    EXPECT_EQ(FMOD_System_Release(LSystem), FMOD_OK);
    UnloadFMODLibrary(LModule);
    EXPECT_EQ(LLog.Count("FMOD: the log file " + LWanted +
                         " cannot be written; the audio library runs without a log file"),
              1);
    EXPECT_EQ(LLog.Lines().size(), 1u);
  }
  // Restored only if it was set before. If it was unset, the unsetenv above has already put it
  // back that way.
  if (LRuntime) setenv("XDG_RUNTIME_DIR", LOldRuntime.c_str(), 1);
}

// This library's debug initialize returns FMOD_ERR_UNSUPPORTED, according to the expected message.
TEST(FMODLoader, AFailingLogStartUnloadsTheLibrary) {
  TLogFolder LFolder;
  try {
    LoadFMODLibrary(true, "libvantrel_fmod_debug_fails.so");
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "FMOD: FMOD_Debug_Initialize() failed: " + FMODErrorString(FMOD_ERR_UNSUPPORTED));
  }
  // The library must not stay loaded after the failed log start, and no entry point may stay bound
  // to it.
  EXPECT_FALSE(IsLoaded("libvantrel_fmod_debug_fails.so"));
  EXPECT_EQ(BoundEntryPoints(), 0);
}

// Loading this library succeeds; the version check only fails once a system is created.
TEST(FMODLoader, ALibraryTooOldMakesNoSystemAndKeepsNoHandle) {
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_old.so");
  try {
    TVantrelFMODSystem::Create();
    FAIL() << "no exception";
  } catch (const Exception& E) {
    // The message reports both the library's version and the header's.
    EXPECT_EQ(E.Message(), "FMOD lib version 69639 doesn\u00B4t match header version 69640");
  }
  // Init is never called and release is called once: on a version mismatch, the system handle is
  // released before any init.
  EXPECT_EQ(FakeCounter("libvantrel_fmod_old.so", "fake_init_calls"), 0);
  EXPECT_EQ(FakeCounter("libvantrel_fmod_old.so", "fake_release_calls"), 1);
  UnloadFMODLibrary(LModule);
  // Once unloaded, no reference to the library is left in the process.
  EXPECT_FALSE(IsLoaded("libvantrel_fmod_old.so"));
}

// A library whose version matches exactly passes the check. Its missing entry points only fail
// when called.
TEST(FMODLoader, ALibraryOfExactlyTheNeededVersionStartsAndItsMissingEntriesRaise) {
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_exact.so");
  {
    auto LSystem = TVantrelFMODSystem::Create();
    // Creating the system calls init exactly once.
    EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_init_calls"), 1);
    EXPECT_EQ(LSystem->SystemObject(), nullptr);
    try {
      // This library does not provide FMOD_System_Update, so calling it raises with the entry
      // point's name.
      LSystem->Update();
      FAIL() << "no exception";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "FMOD: entry point FMOD_System_Update not available");
    }
  }
  // The last reference closed and released the system.
  EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_close_calls"), 1);
  // Release is called exactly once, after close.
  EXPECT_EQ(FakeCounter("libvantrel_fmod_exact.so", "fake_release_calls"), 1);
  UnloadFMODLibrary(LModule);
}

// The system is destroyed after its library is gone.
TEST(FMODLoader, ASystemOutlivingItsLibraryLogsInsteadOfThrowing) {
  TLogCapture LLog;
  const uintptr_t LModule = LoadFMODLibrary(false, "libvantrel_fmod_exact.so");
  auto LSystem = TVantrelFMODSystem::Create();
  UnloadFMODLibrary(LModule);
  // Closing fails because the entry point is unbound, but the destructor logs the failure instead
  // of letting the exception escape.
  EXPECT_NO_THROW(LSystem.reset());
  // The logged line carries the unbound entry point's own message after the name of the call that
  // failed.
  EXPECT_TRUE(LLog.Contains("FMOD: FMOD_System_Close failed: FMOD: entry point FMOD_System_Close not available"));
}

}  // namespace
}  // namespace vantrel::testing
