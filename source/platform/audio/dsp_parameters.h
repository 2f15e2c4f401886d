// The DSP unit types of the audio library, numbered as the effect settings number
// them, with every unit's parameters in parameter-index order: name, kind, default
// and range (informative; the library does not clamp). Data parameters carry their
// data type in Default. Header-only, so the library and the engine's effect
// settings read one table.
#pragma once

#include <cstdint>
#include <span>

namespace vantrel {

// Says how a row's numbers are read. Float, Int and Bool rows give Default, Min and Max as
// numbers, whole values for Int and 0 or 1 for every Bool row here. Data rows put a data-type code
// in Default and leave Min and Max at 0.
enum class TDSPParameterKind : uint8_t { Float, Int, Bool, Data };

// One parameter's row. Its position in a unit's table is its parameter index, so inserting or
// reordering rows changes the meaning of every later index.
struct TDSPParameterInfo {
  // A string literal with static storage, so the pointer stays valid for the program's whole run
  // and needs no freeing.
  const char* Name;
  // Selects which reading of Default, Min and Max applies.
  TDSPParameterKind Kind;
  // Stored as double for every kind: Int rows hold whole numbers such as 2048.0, Bool rows 0.0 or
  // 1.0, and Data rows their type code.
  double Default;
  // Both bounds are doubles even for Int rows; every Data row has 0 for both.
  double Min;
  double Max;
};

// One row of DSPTypes: a unit type's display name, whether it is one of the plugin types, and its
// parameter rows.
struct TDSPTypeInfo {
  const char* Name;  // the unit's display name (DSP_GetInfo)
  bool Plugin;       // needs a plugin, which this library cannot load
  // A non-owning view over one of the constexpr tables below, whose size is the parameter count.
  // The tables have static storage, so the view stays valid. Unknown, Mixer and the three plugin
  // types hold an empty span, a count of 0.
  std::span<const TDSPParameterInfo> Parameters;
};

// Type numbers run from 0 to 36 without gaps, and each equals its row's index in DSPTypes.
inline constexpr int32_t FMOD_DSP_TYPE_UNKNOWN = 0;
inline constexpr int32_t FMOD_DSP_TYPE_MIXER = 1;
inline constexpr int32_t FMOD_DSP_TYPE_OSCILLATOR = 2;
inline constexpr int32_t FMOD_DSP_TYPE_LOWPASS = 3;
inline constexpr int32_t FMOD_DSP_TYPE_ITLOWPASS = 4;
inline constexpr int32_t FMOD_DSP_TYPE_HIGHPASS = 5;
inline constexpr int32_t FMOD_DSP_TYPE_ECHO = 6;
inline constexpr int32_t FMOD_DSP_TYPE_FADER = 7;
inline constexpr int32_t FMOD_DSP_TYPE_FLANGE = 8;
inline constexpr int32_t FMOD_DSP_TYPE_DISTORTION = 9;
inline constexpr int32_t FMOD_DSP_TYPE_NORMALIZE = 10;
inline constexpr int32_t FMOD_DSP_TYPE_LIMITER = 11;
inline constexpr int32_t FMOD_DSP_TYPE_PARAMEQ = 12;
inline constexpr int32_t FMOD_DSP_TYPE_PITCHSHIFT = 13;
inline constexpr int32_t FMOD_DSP_TYPE_CHORUS = 14;
// 15, 16 and 23 are the only types whose DSPTypes row sets Plugin.
inline constexpr int32_t FMOD_DSP_TYPE_VSTPLUGIN = 15;
inline constexpr int32_t FMOD_DSP_TYPE_WINAMPPLUGIN = 16;
inline constexpr int32_t FMOD_DSP_TYPE_ITECHO = 17;
inline constexpr int32_t FMOD_DSP_TYPE_COMPRESSOR = 18;
inline constexpr int32_t FMOD_DSP_TYPE_SFXREVERB = 19;
inline constexpr int32_t FMOD_DSP_TYPE_LOWPASS_SIMPLE = 20;
inline constexpr int32_t FMOD_DSP_TYPE_DELAY = 21;
inline constexpr int32_t FMOD_DSP_TYPE_TREMOLO = 22;
inline constexpr int32_t FMOD_DSP_TYPE_LADSPAPLUGIN = 23;
inline constexpr int32_t FMOD_DSP_TYPE_SEND = 24;
inline constexpr int32_t FMOD_DSP_TYPE_RETURN = 25;
inline constexpr int32_t FMOD_DSP_TYPE_HIGHPASS_SIMPLE = 26;
inline constexpr int32_t FMOD_DSP_TYPE_PAN = 27;
inline constexpr int32_t FMOD_DSP_TYPE_THREE_EQ = 28;
inline constexpr int32_t FMOD_DSP_TYPE_FFT = 29;
inline constexpr int32_t FMOD_DSP_TYPE_LOUDNESS_METER = 30;
inline constexpr int32_t FMOD_DSP_TYPE_ENVELOPEFOLLOWER = 31;
inline constexpr int32_t FMOD_DSP_TYPE_CONVOLUTIONREVERB = 32;
inline constexpr int32_t FMOD_DSP_TYPE_CHANNELMIX = 33;
inline constexpr int32_t FMOD_DSP_TYPE_TRANSCEIVER = 34;
inline constexpr int32_t FMOD_DSP_TYPE_OBJECTPAN = 35;
inline constexpr int32_t FMOD_DSP_TYPE_MULTIBAND_EQ = 36;
// One past the last type and the bound of DSPTypes, so a type T indexes that table only when 0 ≤ T
// < 37.
inline constexpr int32_t FMOD_DSP_TYPE_COUNT = 37;

namespace dsp_parameters {

using enum TDSPParameterKind;

// Each table below backs exactly one DSPTypes row, in parameter-index order. Here index 0 is an
// Int from 0 to 5, and index 1 a Float starting at 220.
inline constexpr TDSPParameterInfo Oscillator[] = {
    {"FMOD_DSP_OSCILLATOR_TYPE", Int, 0.0, 0.0, 5.0},
    {"FMOD_DSP_OSCILLATOR_RATE", Float, 220.0, 0.0, 22000.0},
};
// Cutoff is at index 0 and resonance at 1. Itlowpass, Highpass and both Simple tables share this
// cutoff's 5000 default and 1 to 22000 range.
inline constexpr TDSPParameterInfo Lowpass[] = {
    {"FMOD_DSP_LOWPASS_CUTOFF", Float, 5000.0, 1.0, 22000.0},
    {"FMOD_DSP_LOWPASS_RESONANCE", Float, 1.0, 0.0, 10.0},
};
// Resonance spans 0 to 127 here, against Lowpass's 0 to 10, while its default stays 1.
inline constexpr TDSPParameterInfo Itlowpass[] = {
    {"FMOD_DSP_ITLOWPASS_CUTOFF", Float, 5000.0, 1.0, 22000.0},
    {"FMOD_DSP_ITLOWPASS_RESONANCE", Float, 1.0, 0.0, 127.0},
};
// Resonance's minimum is 1, where Lowpass allows 0.
inline constexpr TDSPParameterInfo Highpass[] = {
    {"FMOD_DSP_HIGHPASS_CUTOFF", Float, 5000.0, 1.0, 22000.0},
    {"FMOD_DSP_HIGHPASS_RESONANCE", Float, 1.0, 1.0, 10.0},
};
// Delay is at index 0, with default 500 in 1 to 5000, and feedback at 1. Dry and wet follow at 2
// and 3, both 0 by default with a floor of -80, the level at which DecibelsToLinear returns
// exactly 0.
inline constexpr TDSPParameterInfo Echo[] = {
    {"FMOD_DSP_ECHO_DELAY", Float, 500.0, 1.0, 5000.0},
    {"FMOD_DSP_ECHO_FEEDBACK", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_ECHO_DRYLEVEL", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_ECHO_WETLEVEL", Float, 0.0, -80.0, 10.0},
};
// Gain is at index 0. The Data row at 1 carries code -1, as do the OVERALL_GAIN rows of Pan and
// Objectpan.
inline constexpr TDSPParameterInfo Fader[] = {
    {"FMOD_DSP_FADER_GAIN", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_FADER_OVERALL_GAIN", Data, -1.0, 0.0, 0.0},
};
// Mix is at index 0, depth at 1 with a floor of 0.01 rather than 0, and rate at 2.
inline constexpr TDSPParameterInfo Flange[] = {
    {"FMOD_DSP_FLANGE_MIX", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_FLANGE_DEPTH", Float, 1.0, 0.01, 1.0},
    {"FMOD_DSP_FLANGE_RATE", Float, 0.1, 0.0, 20.0},
};
// A single row, so 0 is the only valid parameter index.
inline constexpr TDSPParameterInfo Distortion[] = {
    {"FMOD_DSP_DISTORTION_LEVEL", Float, 0.5, 0.0, 1.0},
};
// Three Float rows; MAXAMP's range starts at 1 and reaches 100000.
inline constexpr TDSPParameterInfo Normalize[] = {
    {"FMOD_DSP_NORMALIZE_FADETIME", Float, 5000.0, 0.0, 20000.0},
    {"FMOD_DSP_NORMALIZE_THRESHOLD", Float, 0.1, 0.0, 1.0},
    {"FMOD_DSP_NORMALIZE_MAXAMP", Float, 20.0, 1.0, 100000.0},
};
// Index 3 is the one Bool row, off by default. The ceiling at 1 ranges -12 to 0, and the gain at 2
// ranges 0 to 12.
inline constexpr TDSPParameterInfo Limiter[] = {
    {"FMOD_DSP_LIMITER_RELEASETIME", Float, 10.0, 1.0, 1000.0},
    {"FMOD_DSP_LIMITER_CEILING", Float, 0.0, -12.0, 0.0},
    {"FMOD_DSP_LIMITER_MAXIMIZERGAIN", Float, 0.0, 0.0, 12.0},
    {"FMOD_DSP_LIMITER_MODE", Bool, 0.0, 0.0, 1.0},
};
// Centre, bandwidth and gain at indices 0 to 2. The gain's range is symmetric, ±30, around its
// default of 0.
inline constexpr TDSPParameterInfo Parameq[] = {
    {"FMOD_DSP_PARAMEQ_CENTER", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_PARAMEQ_BANDWIDTH", Float, 1.0, 0.2, 5.0},
    {"FMOD_DSP_PARAMEQ_GAIN", Float, 0.0, -30.0, 30.0},
};
// Four rows. Index 2 is a Data row whose Default holds 0, and index 3 ranges 0 to 16 with default
// 0.
inline constexpr TDSPParameterInfo Pitchshift[] = {
    {"FMOD_DSP_PITCHSHIFT_PITCH", Float, 1.0, 0.5, 2.0},
    {"FMOD_DSP_PITCHSHIFT_PITCH", Float, 1024.0, 256.0, 4096.0},
    {"FMOD_DSP_PITCHSHIFT_OVERLAP", Data, 0.0, 0.0, 0.0},
    {"FMOD_DSP_PITCHSHIFT_MAXCHANNELS", Float, 0.0, 0.0, 16.0},
};
// Mix, rate and depth at indices 0 to 2, all Float.
inline constexpr TDSPParameterInfo Chorus[] = {
    {"FMOD_DSP_CHORUS_MIX", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_CHORUS_RATE", Float, 0.8, 0.0, 20.0},
    {"FMOD_DSP_CHORUS_DEPTH", Float, 3.0, 0.0, 100.0},
};
// Five Float rows. The left and right delays at 2 and 3 share a 1 to 2000 range and a default of
// 500.
inline constexpr TDSPParameterInfo Itecho[] = {
    {"FMOD_DSP_ITECHO_WETDRYMIX", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_ITECHO_FEEDBACK", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_ITECHO_LEFTDELAY", Float, 500.0, 1.0, 2000.0},
    {"FMOD_DSP_ITECHO_RIGHTDELAY", Float, 500.0, 1.0, 2000.0},
    {"FMOD_DSP_ITECHO_PANDELAY", Float, 0.0, 0.0, 1.0},
};
// Seven rows: Float at 0 to 4, a Data row at 5 with code -3, and a Bool at 6 that is on by
// default.
inline constexpr TDSPParameterInfo Compressor[] = {
    {"FMOD_DSP_COMPRESSOR_THRESHOLD", Float, 0.0, -60.0, 0.0},
    {"FMOD_DSP_COMPRESSOR_RATIO", Float, 2.5, 1.0, 50.0},
    {"FMOD_DSP_COMPRESSOR_ATTACK", Float, 20.0, 0.1, 500.0},
    {"FMOD_DSP_COMPRESSOR_RELEASE", Float, 100.0, 10.0, 5000.0},
    {"FMOD_DSP_COMPRESSOR_GAINMAKEUP", Float, 0.0, -30.0, 30.0},
    {"FMOD_DSP_COMPRESSOR_USESIDECHAIN", Data, -3.0, 0.0, 0.0},
    {"FMOD_DSP_COMPRESSOR_LINKED", Bool, 1.0, 0.0, 1.0},
};
// Thirteen Float rows, indices 0 to 12. WETLEVEL at 11 defaults to -6 and DRYLEVEL at 12 to 0,
// both ranging -80 to 20.
inline constexpr TDSPParameterInfo Sfxreverb[] = {
    {"FMOD_DSP_SFXREVERB_DECAYTIME", Float, 1500.0, 100.0, 20000.0},
    {"FMOD_DSP_SFXREVERB_EARLYDELAY", Float, 20.0, 0.0, 300.0},
    {"FMOD_DSP_SFXREVERB_LATEDELAY", Float, 40.0, 0.0, 100.0},
    {"FMOD_DSP_SFXREVERB_HFREFERENCE", Float, 5000.0, 20.0, 20000.0},
    {"FMOD_DSP_SFXREVERB_HFDECAYRATIO", Float, 50.0, 10.0, 100.0},
    {"FMOD_DSP_SFXREVERB_DIFFUSION", Float, 50.0, 10.0, 100.0},
    {"FMOD_DSP_SFXREVERB_DENSITY", Float, 50.0, 10.0, 100.0},
    {"FMOD_DSP_SFXREVERB_LOWSHELFFREQUENCY", Float, 250.0, 20.0, 1000.0},
    {"FMOD_DSP_SFXREVERB_LOWSHELFGAIN", Float, 0.0, -36.0, 12.0},
    {"FMOD_DSP_SFXREVERB_HIGHCUT", Float, 20000.0, 20.0, 20000.0},
    {"FMOD_DSP_SFXREVERB_EARLYLATEMIX", Float, 50.0, 0.0, 100.0},
    {"FMOD_DSP_SFXREVERB_WETLEVEL", Float, -6.0, -80.0, 20.0},
    {"FMOD_DSP_SFXREVERB_DRYLEVEL", Float, 0.0, -80.0, 20.0},
};
// One row, the same as Lowpass's cutoff at index 0; there is no resonance row.
inline constexpr TDSPParameterInfo LowpassSimple[] = {
    {"FMOD_DSP_LOWPASS_SIMPLE_CUTOFF", Float, 5000.0, 1.0, 22000.0},
};
// Seventeen rows: CH0 to CH15 at indices 0 to 15, so channel n's row is n. MAXDELAY follows at 16,
// with default 10 and the same 0 to 10000 range.
inline constexpr TDSPParameterInfo Delay[] = {
    {"FMOD_DSP_DELAY_CH0", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH1", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH2", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH3", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH4", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH5", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH6", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH7", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH8", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH9", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH10", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH11", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH12", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH13", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH14", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_CH15", Float, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_DELAY_MAXDELAY", Float, 10.0, 0.0, 10000.0},
};
// Eight Float rows. SKEW and SPREAD are the two ranged -1 to 1, FREQUENCY starts at 0.1, and the
// rest range 0 to 1.
inline constexpr TDSPParameterInfo Tremolo[] = {
    {"FMOD_DSP_TREMOLO_FREQUENCY", Float, 5.0, 0.1, 20.0},
    {"FMOD_DSP_TREMOLO_DEPTH", Float, 1.0, 0.0, 1.0},
    {"FMOD_DSP_TREMOLO_SHAPE", Float, 1.0, 0.0, 1.0},
    {"FMOD_DSP_TREMOLO_SKEW", Float, 0.0, -1.0, 1.0},
    {"FMOD_DSP_TREMOLO_DUTY", Float, 0.5, 0.0, 1.0},
    {"FMOD_DSP_TREMOLO_SQUARE", Float, 1.0, 0.0, 1.0},
    {"FMOD_DSP_TREMOLO_PHASE", Float, 0.0, 0.0, 1.0},
    {"FMOD_DSP_TREMOLO_SPREAD", Float, 0.0, -1.0, 1.0},
};
// The Int at index 0 has -1 as its default, minimum and maximum alike. LEVEL at 1 runs 0 to 1 and
// defaults to 1.
inline constexpr TDSPParameterInfo Send[] = {
    {"FMOD_DSP_SEND_RETURNID", Int, -1.0, -1.0, -1.0},
    {"FMOD_DSP_SEND_LEVEL", Float, 1.0, 0.0, 1.0},
};
// Two Int rows; the ID at index 0 defaults to -1, like Send's RETURNID.
inline constexpr TDSPParameterInfo Return[] = {
    {"FMOD_DSP_RETURN_ID", Int, -1.0, -1.0, -1.0},
    {"FMOD_DSP_RETURN_INPUT_SPEAKER_MODE", Int, 0.0, 0.0, -1.0},
};
// One cutoff row, matching LowpassSimple's default and range.
inline constexpr TDSPParameterInfo HighpassSimple[] = {
    {"FMOD_DSP_HIGHPASS_SIMPLE_CUTOFF", Float, 5000.0, 1.0, 22000.0},
};
// Twenty-two rows, indices 0 to 21. The Data rows are at 10 (code -2, as Objectpan's position), 19
// (code -1) and 20 (code 0). MODE at 0 defaults to 2 within 0 to 3, and ENABLED_SPEAKERS at 9
// defaults to its maximum, 4095.
inline constexpr TDSPParameterInfo Pan[] = {
    {"FMOD_DSP_PAN_MODE", Int, 2.0, 0.0, 3.0},
    {"FMOD_DSP_PAN_2D_STEREO_POSITION", Float, 0.0, -100.0, 100.0},
    {"FMOD_DSP_PAN_2D_DIRECTION", Float, 0.0, -180.0, 180.0},
    {"FMOD_DSP_PAN_2D_EXTENT", Float, 360.0, 0.0, 360.0},
    {"FMOD_DSP_PAN_2D_ROTATION", Float, 0.0, -180.0, 180.0},
    {"FMOD_DSP_PAN_2D_LFE_LEVEL", Float, 0.0, -80.0, 20.0},
    {"FMOD_DSP_PAN_2D_STEREO_MODE", Int, 0.0, 0.0, 1000.0},
    {"FMOD_DSP_PAN_2D_STEREO_SEPARATION", Float, 60.0, -180.0, 180.0},
    {"FMOD_DSP_PAN_2D_STEREO_AXIS", Float, 0.0, -180.0, 180.0},
    {"FMOD_DSP_PAN_ENABLED_SPEAKERS", Int, 4095.0, 0.0, 4095.0},
    {"FMOD_DSP_PAN_3D_POSITION", Data, -2.0, 0.0, 0.0},
    {"FMOD_DSP_PAN_3D_ROLLOFF", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_PAN_3D_MIN_DISTANCE", Float, 1.0, 0.0, 1000000.0},
    {"FMOD_DSP_PAN_3D_MAX_DISTANCE", Float, 20.0, 0.0, 1000000.0},
    {"FMOD_DSP_PAN_3D_EXTENT_MODE", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_PAN_3D_SOUND_SIZE", Float, 0.0, 0.0, 1000000.0},
    {"FMOD_DSP_PAN_3D_MIN_EXTENT", Float, 0.0, 0.0, 360.0},
    {"FMOD_DSP_PAN_3D_PAN_BLEND", Float, 0.0, 0.0, 1.0},
    {"FMOD_DSP_PAN_LFE_UPMIX_ENABLED", Int, 0.0, 0.0, 1.0},
    {"FMOD_DSP_PAN_OVERALL_GAIN", Data, -1.0, 0.0, 0.0},
    {"FMOD_DSP_PAN_SURROUND_SPEAKER_MODE", Data, 0.0, 0.0, 0.0},
    {"FMOD_DSP_PAN_2D_HEIGHT_BLEND", Float, 0.0, -1.0, 1.0},
};
// Gains at indices 0 to 2 share the -80 to 10 range. The crossovers at 3 and 4 default to 400 and
// 4000, and the Int slope at 5 runs 0 to 2.
inline constexpr TDSPParameterInfo ThreeEq[] = {
    {"FMOD_DSP_THREE_EQ_LOWGAIN", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_THREE_EQ_MIDGAIN", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_THREE_EQ_HIGHGAIN", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_THREE_EQ_LOWCROSSOVER", Float, 400.0, 10.0, 22000.0},
    {"FMOD_DSP_THREE_EQ_HIGHCROSSOVER", Float, 4000.0, 10.0, 22000.0},
    {"FMOD_DSP_THREE_EQ_CROSSOVERSLOPE", Int, 0.0, 0.0, 2.0},
};
// WINDOWSIZE at index 0 defaults to 2048, a power of two, and WINDOWTYPE at 1 to 0. Index 2 is
// Data with code -4, and index 3 a Float.
inline constexpr TDSPParameterInfo Fft[] = {
    {"FMOD_DSP_FFT_WINDOWSIZE", Int, 2048.0, 0.0, 100000.0},
    {"FMOD_DSP_FFT_WINDOWTYPE", Int, 0.0, 0.0, 100000.0},
    {"FMOD_DSP_FFT_SPECTRUMDATA", Data, -4.0, 0.0, 0.0},
    {"FMOD_DSP_FFT_DOMINANT_FREQ", Float, 0.0, 0.0, 10000000.0},
};
// An Int row at index 0, then Data rows at 1 and 2, both with code 0.
inline constexpr TDSPParameterInfo LoudnessMeter[] = {
    {"FMOD_DSP_LOUDNESS_METER_STATE", Int, 0.0, 0.0, 10000000.0},
    {"FMOD_DSP_LOUDNESS_METER_WEIGHTING", Data, 0.0, 0.0, 0.0},
    {"FMOD_DSP_LOUDNESS_METER_INFO", Data, 0.0, 0.0, 0.0},
};
// Four rows. ENVELOPE at index 2 ranges 0 to 1, and USESIDECHAIN at 3 is an Int, where
// Compressor's row of that name is Data.
inline constexpr TDSPParameterInfo Envelopefollower[] = {
    {"FMOD_DSP_ENVELOPEFOLLOWER_ATTACK", Float, 20.0, 0.1, 1000.0},
    {"FMOD_DSP_ENVELOPEFOLLOWER_RELEASE", Float, 100.0, 10.0, 10000.0},
    {"FMOD_DSP_ENVELOPEFOLLOWER_ENVELOPE", Float, 0.0, 0.0, 1.0},
    {"FMOD_DSP_ENVELOPEFOLLOWER_USESIDECHAIN", Int, 0.0, 0.0, 10000.0},
};
// IR at index 0 is Data with code 0. WET and DRY at 1 and 2 range -80 to 10, and LINKED at 3 is a
// Bool that is on by default.
inline constexpr TDSPParameterInfo Convolutionreverb[] = {
    {"FMOD_DSP_CONVOLUTION_REVERB_PARAM_IR", Data, 0.0, 0.0, 0.0},
    {"FMOD_DSP_CONVOLUTION_REVERB_PARAM_WET", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CONVOLUTION_REVERB_PARAM_DRY", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CONVOLUTION_REVERB_PARAM_LINKED", Bool, 1.0, 0.0, 1.0},
};
// Sixty-five rows: OUTPUTGROUPING at 0, GAIN_CHn at n + 1 and OUTPUT_CHn at n + 33, with each
// OUTPUT_CHn defaulting to n. Example: channel 5's gain is index 6 and its output is index 38,
// default 5.
inline constexpr TDSPParameterInfo Channelmix[] = {
    {"FMOD_DSP_CHANNELMIX_OUTPUTGROUPING", Int, 0.0, 0.0, 9999.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH0", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH1", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH2", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH3", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH4", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH5", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH6", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH7", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH8", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH9", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH10", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH11", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH12", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH13", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH14", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH15", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH16", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH17", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH18", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH19", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH20", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH21", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH22", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH23", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH24", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH25", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH26", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH27", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH28", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH29", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH30", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_GAIN_CH31", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH0", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH1", Int, 1.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH2", Int, 2.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH3", Int, 3.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH4", Int, 4.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH5", Int, 5.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH6", Int, 6.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH7", Int, 7.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH8", Int, 8.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH9", Int, 9.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH10", Int, 10.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH11", Int, 11.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH12", Int, 12.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH13", Int, 13.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH14", Int, 14.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH15", Int, 15.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH16", Int, 16.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH17", Int, 17.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH18", Int, 18.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH19", Int, 19.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH20", Int, 20.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH21", Int, 21.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH22", Int, 22.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH23", Int, 23.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH24", Int, 24.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH25", Int, 25.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH26", Int, 26.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH27", Int, 27.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH28", Int, 28.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH29", Int, 29.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH30", Int, 30.0, 0.0, 10000.0},
    {"FMOD_DSP_CHANNELMIX_OUTPUT_CH31", Int, 31.0, 0.0, 10000.0},
};
// Four rows. CHANNEL at index 2 spans 0 to 31, and TRANSMITSPEAKERMODE at 3 defaults to its
// minimum, -1.
inline constexpr TDSPParameterInfo Transceiver[] = {
    {"FMOD_DSP_TRANSCEIVER_TRANSMIT", Bool, 0.0, 0.0, 1.0},
    {"FMOD_DSP_TRANSCEIVER_GAIN", Float, 0.0, -80.0, 10.0},
    {"FMOD_DSP_TRANSCEIVER_CHANNEL", Int, 0.0, 0.0, 31.0},
    {"FMOD_DSP_TRANSCEIVER_TRANSMITSPEAKERMODE", Int, -1.0, -1.0, 2.0},
};
// Nine rows. The Data rows at 0 and 7 carry codes -2 and -1, the same as Pan's 3D_POSITION and
// OVERALL_GAIN, and OUTPUTGAIN at 8 runs 0 to 1.
inline constexpr TDSPParameterInfo Objectpan[] = {
    {"FMOD_DSP_OBJECTPAN_3D_POSITION", Data, -2.0, 0.0, 0.0},
    {"FMOD_DSP_OBJECTPAN_3D_ROLLOFF", Int, 0.0, 0.0, 100000.0},
    {"FMOD_DSP_OBJECTPAN_3D_MIN_DISTANCE", Float, 1.0, 0.0, 1000000.0},
    {"FMOD_DSP_OBJECTPAN_3D_MAX_DISTANCE", Float, 20.0, 0.0, 1000000.0},
    {"FMOD_DSP_OBJECTPAN_3D_EXTENT_MODE", Int, 0.0, 0.0, 100000.0},
    {"FMOD_DSP_OBJECTPAN_3D_SOUND_SIZE", Float, 0.0, 0.0, 1000000.0},
    {"FMOD_DSP_OBJECTPAN_3D_MIN_EXTENT", Float, 0.0, 0.0, 360.0},
    {"FMOD_DSP_OBJECTPAN_OVERALL_GAIN", Data, -1.0, 0.0, 0.0},
    {"FMOD_DSP_OBJECTPAN_OUTPUTGAIN", Float, 0.0, 0.0, 1.0},
};
// Five bands, A to E, of four rows each. Band b, counting A as 0, has FILTER at 4b, FREQUENCY at
// 4b + 1, Q at 4b + 2 and GAIN at 4b + 3. Example: band C's Q is index 10, default 0.707 within
// 0.1 to 10.
inline constexpr TDSPParameterInfo MultibandEq[] = {
    {"FMOD_DSP_MULTIBAND_EQ_A_FILTER", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_MULTIBAND_EQ_A_FREQUENCY", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_MULTIBAND_EQ_A_Q", Float, 0.707, 0.1, 10.0},
    {"FMOD_DSP_MULTIBAND_EQ_A_GAIN", Float, 0.0, -30.0, 30.0},
    {"FMOD_DSP_MULTIBAND_EQ_B_FILTER", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_MULTIBAND_EQ_B_FREQUENCY", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_MULTIBAND_EQ_B_Q", Float, 0.707, 0.1, 10.0},
    {"FMOD_DSP_MULTIBAND_EQ_B_GAIN", Float, 0.0, -30.0, 30.0},
    {"FMOD_DSP_MULTIBAND_EQ_C_FILTER", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_MULTIBAND_EQ_C_FREQUENCY", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_MULTIBAND_EQ_C_Q", Float, 0.707, 0.1, 10.0},
    {"FMOD_DSP_MULTIBAND_EQ_C_GAIN", Float, 0.0, -30.0, 30.0},
    {"FMOD_DSP_MULTIBAND_EQ_D_FILTER", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_MULTIBAND_EQ_D_FREQUENCY", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_MULTIBAND_EQ_D_Q", Float, 0.707, 0.1, 10.0},
    {"FMOD_DSP_MULTIBAND_EQ_D_GAIN", Float, 0.0, -30.0, 30.0},
    {"FMOD_DSP_MULTIBAND_EQ_E_FILTER", Int, 0.0, 0.0, 10000.0},
    {"FMOD_DSP_MULTIBAND_EQ_E_FREQUENCY", Float, 8000.0, 20.0, 22000.0},
    {"FMOD_DSP_MULTIBAND_EQ_E_Q", Float, 0.707, 0.1, 10.0},
    {"FMOD_DSP_MULTIBAND_EQ_E_GAIN", Float, 0.0, -30.0, 30.0},
};

}  // namespace dsp_parameters

// Indexed by type number, so row order must follow the constants 0 to 36. With COUNT as the bound,
// an extra initializer fails to compile, and a missing one leaves the last row value-initialized
// with a null Name and an empty span. Plugin is true only in rows 15, 16 and 23, and rows 0, 1,
// 15, 16 and 23 have no parameters.
inline constexpr TDSPTypeInfo DSPTypes[FMOD_DSP_TYPE_COUNT] = {
    {"Unknown", false, {}},
    {"Mixer", false, {}},
    {"Oscillator", false, dsp_parameters::Oscillator},
    {"Lowpass", false, dsp_parameters::Lowpass},
    {"IT Lowpass", false, dsp_parameters::Itlowpass},
    {"Highpass", false, dsp_parameters::Highpass},
    {"Echo", false, dsp_parameters::Echo},
    {"Fader", false, dsp_parameters::Fader},
    {"Flange", false, dsp_parameters::Flange},
    {"Distortion", false, dsp_parameters::Distortion},
    {"Normalize", false, dsp_parameters::Normalize},
    {"Limiter", false, dsp_parameters::Limiter},
    {"ParamEQ", false, dsp_parameters::Parameq},
    {"Pitch Shifter", false, dsp_parameters::Pitchshift},
    {"Chorus", false, dsp_parameters::Chorus},
    {"VST Plugin", true, {}},
    {"Winamp Plugin", true, {}},
    {"IT Echo", false, dsp_parameters::Itecho},
    {"Compressor", false, dsp_parameters::Compressor},
    {"SFX Reverb", false, dsp_parameters::Sfxreverb},
    {"Lowpass Simple", false, dsp_parameters::LowpassSimple},
    {"Delay", false, dsp_parameters::Delay},
    {"Tremolo", false, dsp_parameters::Tremolo},
    {"LADSPA Plugin", true, {}},
    {"Send", false, dsp_parameters::Send},
    {"Return", false, dsp_parameters::Return},
    {"Highpass Simple", false, dsp_parameters::HighpassSimple},
    {"Pan", false, dsp_parameters::Pan},
    {"Three EQ", false, dsp_parameters::ThreeEq},
    {"FFT", false, dsp_parameters::Fft},
    {"Loudness Meter", false, dsp_parameters::LoudnessMeter},
    {"Envelope Follower", false, dsp_parameters::Envelopefollower},
    {"Convolution Reverb", false, dsp_parameters::Convolutionreverb},
    {"Channel Mix", false, dsp_parameters::Channelmix},
    {"Transceiver", false, dsp_parameters::Transceiver},
    {"Object Pan", false, dsp_parameters::Objectpan},
    {"Multiband EQ", false, dsp_parameters::MultibandEq},
};

}  // namespace vantrel
