/*
 * Maps the audio library's integer result codes to its message texts and turns failing results
 * into exceptions. Texts is indexed directly by result code, so its order must match the codes one
 * for one, from FMOD_OK at 0 up to FMOD_RESULT_COUNT - 1. FMODErrorString checks the range before
 * indexing, and FMODCheckResult builds on it. Wrapper calls such as the geometry accessors pass
 * their result codes to FMODCheckResult, so the message a caller sees in an Exception comes from
 * this table.
 */
#include "lib/audio/fmod_lib_errors.h"

#include <array>

#include "lib/audio/fmod_lib_types.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The library's published text of each result code, by code. Every apostrophe is
// written as the acute accent, as the binding has always shown them.
constexpr std::array<const char*, FMOD_RESULT_COUNT> Texts = {
    "No errors.",
    "Tried to call a function on a data type that does not allow this type of functionality (ie calling "
    "Sound::lock on a streaming sound).",
    "Error trying to allocate a channel.",
    "The specified channel has been reused to play another sound.",
    "DMA Failure.  See debug output for more information.",
    "DSP connection error.  Connection possibly caused a cyclic dependancy or connected dsps with incompatibile "
    "buffer counts.",
    "DSP return code from a DSP process query callback.  Tells mixer not to call the process callback and "
    "therefore not consume CPU.  Use this to optimize the DSP graph.",
    "DSP Format error.  A DSP unit may have attempted to connect to this network with the wrong format, or a "
    "matrix may have been set with the wrong size if the target unit has a specified channel map.",
    "DSP is already in the mixer\u00B4s DSP network. It must be removed before being reinserted or released.",
    "DSP connection error.  Couldn\u00B4t find the DSP unit specified.",
    "DSP operation error.  Cannot perform operation on this DSP as it is reserved by the system.",
    "DSP return code from a DSP process query callback.  Tells mixer silence would be produced from read, so go "
    "idle and not consume CPU.  Use this to optimize the DSP graph.",
    "DSP operation cannot be performed on a DSP of this type.",
    "Error loading file.",
    "Couldn\u00B4t perform seek operation.  This is a limitation of the medium (ie netstreams) or the file format.",
    "Media was ejected while reading.",
    "End of file unexpectedly reached while trying to read essential data (truncated?).",
    "End of current chunk reached while trying to read data.",
    "File not found.",
    "Unsupported file or audio format.",
    "There is a version mismatch between the FMOD header and either the FMOD Studio library or the FMOD Low Level "
    "library.",
    "A HTTP error occurred. This is a catch-all for HTTP errors not listed elsewhere.",
    "The specified resource requires authentication or is forbidden.",
    "Proxy authentication is required to access the specified resource.",
    "A HTTP server error occurred.",
    "The HTTP request timed out.",
    "FMOD was not initialized correctly to support this function.",
    "Cannot call this command after System::init.",
    "An error occured that wasn\u00B4t supposed to.  Contact support.",
    "Value passed in was a NaN, Inf or denormalized float.",
    "An invalid object handle was used.",
    "An invalid parameter was passed to this function.",
    "An invalid seek position was passed to this function.",
    "An invalid speaker was passed to this function based on the current speaker mode.",
    "The syncpoint did not come from this sound handle.",
    "Tried to call a function on a thread that is not supported.",
    "The vectors passed in are not unit length, or perpendicular.",
    "Reached maximum audible playback count for this sound\u00B4s soundgroup.",
    "Not enough memory or resources.",
    "Can\u00B4t use FMOD_OPENMEMORY_POINT on non PCM source data, or non mp3/xma/adpcm data if "
    "FMOD_CREATECOMPRESSEDSAMPLE was used.",
    "Tried to call a command on a 2d sound when the command was meant for 3d sound.",
    "Tried to use a feature that requires hardware support.  (ie trying to play a GCADPCM compressed sound in "
    "software on Wii).",
    "Couldn\u00B4t connect to the specified host.",
    "A socket error occurred.  This is a catch-all for socket-related errors not listed elsewhere.",
    "The specified URL couldn\u00B4t be resolved.",
    "Operation on a non-blocking socket could not complete immediately.",
    "Operation could not be performed because specified sound/DSP connection is not ready.",
    "Error initializing output device, but more specifically, the output device is already in use and cannot be "
    "reused.",
    "Error creating hardware sound buffer.",
    "A call to a standard soundcard driver failed, which could possibly mean a bug in the driver or resources were "
    "missing or exhausted.",
    "Soundcard does not support the minimum features needed for this soundsystem (16bit stereo output).",
    "Error initializing output device.",
    "The output device has no drivers installed, so FMOD_OUTPUT_NOSOUND is selected as the output mode.",
    "An unspecified error has been returned from a plugin.",
    "A requested output, dsp unit type or codec was not available.",
    "A resource that the plugin requires cannot be found. (ie the DLS file for MIDI playback)",
    "A plugin was built with an unsupported SDK version.",
    "An error occured trying to initialize the recording device.",
    "Reverb properties cannot be set on this channel because a parent channelgroup owns the reverb connection.",
    "Specified instance in FMOD_REVERB_PROPERTIES couldn\u00B4t be set. Most likely because it is an invalid instance "
    "number or the reverb doesnt exist.",
    "The error occured because the sound referenced contains subsounds when it shouldn\u00B4t have, or it doesn\u00B4t "
    "contain subsounds when it should have.  The operation may also not be able to be performed on a parent sound.",
    "This subsound is already being used by another sound, you cannot have more than one parent to a sound.  Null "
    "out the other parent\u00B4s entry first.",
    "Shared subsounds cannot be replaced or moved from their parent stream, such as when the parent stream is an "
    "FSB file.",
    "The specified tag could not be found or there are no tags.",
    "The sound created exceeds the allowable input channel count.  This can be increased using the "
    "\u00B4maxinputchannels\u00B4 parameter in System::setSoftwareFormat.",
    "The retrieved string is too long to fit in the supplied buffer and has been truncated.",
    "Something in FMOD hasn\u00B4t been implemented when it should be! contact support!",
    "This command failed because System::init or System::setDriver was not called.",
    "A command issued was not supported by this object.  Possibly a plugin without certain callbacks specified.",
    "The version number of this file format is not supported.",
    "The specified project or bank has already been loaded. Having multiple copies of the same project loaded "
    "simultaneously is forbidden.",
    "The live update connection failed due to the game already being connected.",
    "The live update connection failed due to the game data being out of sync with the tool.",
    "The live update connection timed out.",
    "The requested event, bus or vca could not be found.",
    "The Studio::System object is not yet initialized.",
    "The specified resource is not loaded, so it can\u00B4t be unloaded.",
    "An invalid string was passed to this function.",
    "The specified resource is already locked.",
    "The specified resource is not locked, so it can\u00B4t be unlocked.",
    "The specified recording driver has been disconnected.",
    "The length provided exceeds the allowable limit.",
};

}  // namespace

// Returns a std::string built from the table's literal, so callers may keep or append to it. The
// code comes in as int32_t because that is what each entry point returns.
std::string FMODErrorString(int32_t AResult) {
  // Negative codes and codes at or past FMOD_RESULT_COUNT never reach the table. For example, -1
  // or FMOD_RESULT_COUNT itself gives "Unknown error.", while FMOD_RESULT_COUNT - 1, the last
  // valid code, still reads its own entry. This keeps a code the table does not cover from
  // indexing outside the array.
  if (AResult < 0 || AResult >= FMOD_RESULT_COUNT) return "Unknown error.";
  // After the range check, the index lies within 0..FMOD_RESULT_COUNT - 1. Anyone who adds or
  // removes an entry must keep the list in step with the result codes, or every later code reads
  // its neighbour's text.
  return Texts[size_t(AResult)];
}

// FMOD_OK returns without building a string, so the success path costs one comparison. Any other
// code raises with the text only, not the number.
void FMODCheckResult(int32_t AResult) {
  // For example, FMOD_ERR_FILE_NOTFOUND raises Exception("File not found.") through the lookup,
  // while a code outside the table raises "Unknown error.".
  if (AResult != FMOD_OK) throw Exception(FMODErrorString(AResult));
}

}  // namespace vantrel
