// DSP units and connections. A unit keeps the parameter table of its type and
// what it reports; its samples are processed by the library itself, in series
// with the other units of each chain it is on (backend_effects*.cpp, run by
// backend_render.cpp). The oscillator also plays on its own, from a tone buffer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace {

// Converts to float before clamping, so callers can pass double arithmetic directly; for example
// 1500 ms divided by 1000 becomes 1.5 and is then held inside the range.
float Clamp(double AValue, float AMin, float AMax) { return std::clamp(float(AValue), AMin, AMax); }

// CreateDSP and FMOD_DSP_Reset both take the next value, so no two units or resets share a serial;
// since it starts at 0, the first serial handed out is 1.
uint64_t GSerial = 0;  // under the library lock

// Fills one parameter description per entry of the type's parameter table, at the same index as
// Values, so FMOD_DSP_GetParameterInfo can return pointers into Descs.
void BuildDescriptions(TDSP& ADSP) {
  const auto LParams = ADSP.Info().Parameters;
  ADSP.Descs.resize(LParams.size());
  for (size_t I = 0; I < LParams.size(); ++I) {
    const TDSPParameterInfo& P = LParams[I];
    FMOD_DSP_PARAMETER_DESC& D = ADSP.Descs[I];
    // Resetting first leaves Min, Max and DefaultValue at zero for data parameters, which only get
    // a data type.
    D = {};
    D.Type = int32_t(P.Kind);
    CopyText(P.Name, D.Name, sizeof D.Name);
    D.Description = P.Name;
    if (P.Kind == TDSPParameterKind::Data) {
      // For a data parameter the table's Default holds the data type rather than a value;
      // FMOD_DSP_GetDataParameterIndex searches on the same field.
      D.DataType = int32_t(P.Default);
    } else {
      D.Min = float(P.Min);
      D.Max = float(P.Max);
      D.DefaultValue = float(P.Default);
    }
  }
}

// The record a data parameter hands out when the unit writes it rather than the
// caller: the spectrum, the loudness figures, the overall gain of faders and panners.
bool ReportedData(TDSP& ADSP, int32_t AIndex, void*& AData, uint32_t& ALength) {
  // Each case matches one fixed index per type. On a false return AData and ALength are left as
  // the caller set them, so the caller's stored bytes stand.
  switch (ADSP.Type) {
    case FMOD_DSP_TYPE_FFT:
      if (AIndex != 2) return false;
      AData = &ADSP.Spectrum, ALength = sizeof ADSP.Spectrum;
      return true;
    case FMOD_DSP_TYPE_LOUDNESS_METER:
      if (AIndex != 2) return false;
      AData = &ADSP.Loudness, ALength = sizeof ADSP.Loudness;
      return true;
    case FMOD_DSP_TYPE_FADER:
    case FMOD_DSP_TYPE_PAN:
    case FMOD_DSP_TYPE_OBJECTPAN: {
      // The gain record sits at index 1 on a fader, 19 on a panner and 7 on an object panner; for
      // example, index 19 on an object panner returns false.
      const int32_t LGain = ADSP.Type == FMOD_DSP_TYPE_FADER ? 1 : ADSP.Type == FMOD_DSP_TYPE_PAN ? 19 : 7;
      if (AIndex != LGain) return false;
      AData = &ADSP.OverallGain, ALength = sizeof ADSP.OverallGain;
      return true;
    }
    default: return false;
  }
}

// Parameters the unit reports and a caller cannot change: a return's id.
bool ReadOnly(const TDSP& ADSP, int32_t AIndex) { return ADSP.Type == FMOD_DSP_TYPE_RETURN && AIndex == 0; }

// Text of a value, at most FMOD_DSP_VALUESTR_LENGTH bytes with its zero.
void ValueText(const TDSP& ADSP, int32_t AIndex, char* ABuffer, int32_t ALength) {
  // A null buffer or a length of zero or less writes nothing.
  if (!ABuffer || ALength <= 0) return;
  // The index is not checked here; every caller runs ValidIndex first.
  const TDSPParameterInfo& P = ADSP.Info().Parameters[size_t(AIndex)];
  const double V = ADSP.Values[size_t(AIndex)];
  char LText[FMOD_DSP_VALUESTR_LENGTH];
  switch (P.Kind) {
    case TDSPParameterKind::Float: std::snprintf(LText, sizeof LText, "%.2f", V); break;
    case TDSPParameterKind::Int: std::snprintf(LText, sizeof LText, "%d", int32_t(V)); break;
    case TDSPParameterKind::Bool: std::snprintf(LText, sizeof LText, "%s", V != 0 ? "true" : "false"); break;
    case TDSPParameterKind::Data: {
      void* LData = nullptr;
      uint32_t LLength = uint32_t(ADSP.Data[size_t(AIndex)].size());
      // Only the length is used, so a reported record such as the spectrum shows its own size
      // rather than that of the stored bytes; the pointer is discarded.
      ReportedData(const_cast<TDSP&>(ADSP), AIndex, LData, LLength);
      std::snprintf(LText, sizeof LText, "%u bytes", LLength);
      break;
    }
  }
  // Cuts the text to the smaller of the caller's length and the library limit.
  CopyText(LText, ABuffer, std::min(ALength, FMOD_DSP_VALUESTR_LENGTH));
}

// Requires both a valid index and a matching kind; for example, setting an Int parameter through
// the float entry point fails. Values has one entry per table parameter, from CreateDSP.
bool ValidIndex(const TDSP& ADSP, int32_t AIndex, TDSPParameterKind AKind) {
  return AIndex >= 0 && AIndex < int32_t(ADSP.Values.size()) && ADSP.Info().Parameters[size_t(AIndex)].Kind == AKind;
}

// The checks run in a fixed order: index and kind, then finiteness, then the read-only rule. A NaN
// written to a return's id therefore reports FMOD_ERR_INVALID_FLOAT rather than success. The value
// is stored as given; it is not checked against the parameter's Min or Max.
int32_t SetValue(void* AHandle, int32_t AIndex, TDSPParameterKind AKind, double AValue) {
  return With<TDSP>(AHandle, [&](TDSP& D) {
    if (!ValidIndex(D, AIndex, AKind)) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_DSP_SetParameter", "index or kind");
    if (!std::isfinite(AValue)) return FMOD_ERR_INVALID_FLOAT;
    if (ReadOnly(D, AIndex)) return FMOD_OK;
    const double LOld = D.Values[size_t(AIndex)];
    D.Values[size_t(AIndex)] = AValue;
    // The oscillator is restarted only on a real change, so setting the same frequency again does
    // not restart its tone.
    if (D.Type == FMOD_DSP_TYPE_OSCILLATOR && LOld != AValue) RestartGenerator(D);
    UpdateDSP(D);
    return FMOD_OK;
  });
}

// Outputs are cleared before the handle is checked, so every error return leaves them zero and the
// text empty. The stored double is converted to the caller's type; for example, 3.0 becomes the
// int 3.
template <class T>
int32_t GetValue(void* AHandle, int32_t AIndex, TDSPParameterKind AKind, T* AValue, char* AText, int32_t ALength) {
  ZeroOutputs(AValue);
  CopyText({}, AText, ALength);
  return With<TDSP>(AHandle, [&](TDSP& D) {
    if (!ValidIndex(D, AIndex, AKind)) return FMOD_ERR_INVALID_PARAM;
    if (AValue) *AValue = T(D.Values[size_t(AIndex)]);
    ValueText(D, AIndex, AText, ALength);
    return FMOD_OK;
  });
}

}  // namespace

// Used by the reverb mapping below to turn the low-shelf gain into a linear factor.
float DecibelsToGain(double ADecibels) { return dsp::DecibelsToLinear(ADecibels); }

// Maps reverb properties onto an EAX reverb effect. Times are converted from milliseconds to
// seconds and percentages to fractions, and each result is clamped to its EAX range; for example,
// a DecayTime of 1500 becomes 1.5 and an HFDecayRatio of 50 becomes 0.5.
void ApplyReverbEffect(ALuint AEffect, const FMOD_REVERB_PROPERTIES& AProps) {
  const ALuint E = AEffect;
  alEffectf(E, AL_EAXREVERB_DECAY_TIME,
            Clamp(AProps.DecayTime / 1000, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
  alEffectf(E, AL_EAXREVERB_REFLECTIONS_DELAY,
            Clamp(AProps.EarlyDelay / 1000, AL_EAXREVERB_MIN_REFLECTIONS_DELAY, AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
  alEffectf(E, AL_EAXREVERB_LATE_REVERB_DELAY,
            Clamp(AProps.LateDelay / 1000, AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
  alEffectf(E, AL_EAXREVERB_HFREFERENCE,
            Clamp(AProps.HFReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
  alEffectf(E, AL_EAXREVERB_DECAY_HFRATIO,
            Clamp(AProps.HFDecayRatio / 100, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO));
  alEffectf(E, AL_EAXREVERB_DIFFUSION, Clamp(AProps.Diffusion / 100, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION));
  alEffectf(E, AL_EAXREVERB_DENSITY, Clamp(AProps.Density / 100, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY));
  alEffectf(E, AL_EAXREVERB_LFREFERENCE,
            Clamp(AProps.LowShelfFrequency, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE));
  alEffectf(E, AL_EAXREVERB_GAINLF, Clamp(DecibelsToGain(AProps.LowShelfGain), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF));
  // A floor of 1 Hz keeps the division below from reaching zero or going negative.
  const float LCut = std::max(1.0f, AProps.HighCut);
  const float LRatio = AProps.HFReference / LCut;
  // This is the magnitude of a first-order low-pass with cutoff HighCut, evaluated at HFReference.
  // With both at 5000 the ratio is 1 and the gain is about 0.707; with HighCut at 20000 the ratio
  // is 0.25 and the gain is about 0.970.
  alEffectf(E, AL_EAXREVERB_GAINHF,
            Clamp(1.0 / std::sqrt(1.0 + LRatio * LRatio), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF));
  // Splits one percentage into two gains that sum to 1: 0 gives all reflections, 100 gives all
  // late reverb, and 50 gives 0.5 each.
  const float LLate = Clamp(AProps.EarlyLateMix / 100, 0, 1);
  alEffectf(E, AL_EAXREVERB_REFLECTIONS_GAIN, 1 - LLate);
  alEffectf(E, AL_EAXREVERB_LATE_REVERB_GAIN, LLate);
}

// A Tone of zero means the oscillator never built a buffer. The owning system's Use is called
// before the AL call, as ReleaseDSP does before its own work.
TDSP::~TDSP() {
  if (System) System->Use();
  if (Tone) alDeleteBuffers(1, &Tone);
}

// ADSP stays null on any failure. Types flagged as plugins are refused with
// FMOD_ERR_PLUGIN_MISSING. Values starts from the table's defaults, and Data gets one empty entry
// per parameter so indices line up with Values and Descs.
int32_t CreateDSP(TSystem& ASystem, int32_t AType, TDSP*& ADSP) {
  ADSP = nullptr;
  if (AType < 0 || AType >= FMOD_DSP_TYPE_COUNT) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_CreateDSPByType");
  if (DSPTypes[AType].Plugin) return Fail(FMOD_ERR_PLUGIN_MISSING, "FMOD_System_CreateDSPByType", DSPTypes[AType].Name);
  auto LDSP = std::make_unique<TDSP>();
  LDSP->System = &ASystem;
  LDSP->Type = AType;
  LDSP->Serial = ++GSerial;
  for (const TDSPParameterInfo& P : LDSP->Info().Parameters) LDSP->Values.push_back(P.Default);
  LDSP->Data.resize(LDSP->Values.size());
  BuildDescriptions(*LDSP);
  if (AType == FMOD_DSP_TYPE_RETURN) {
    // Each return gets an id of its own, which sends name.
    LDSP->Values[0] = ASystem.NextReturnId;
    // The subscript creates an empty bus under the new id. Ids only increase, so an id freed by
    // ReleaseDSP is never handed out again.
    ASystem.ReturnBuses[ASystem.NextReturnId++];
  }
  if (AType == FMOD_DSP_TYPE_LOUDNESS_METER) {
    FMOD_DSP_LOUDNESS_METER_INFO_TYPE& L = LDSP->Loudness;
    // Every loudness figure starts at -200 until the meter has measured something.
    L.momentaryloudness = L.shorttermloudness = L.integratedloudness = -200;
    L.loudness10thpercentile = L.loudness95thpercentile = L.maxtruepeak = L.maxmomentaryloudness = -200;
  }
  // Register takes ownership; the system's list keeps only the pointer, which ReleaseDSP removes
  // before destroying the unit.
  ADSP = Register(std::move(LDSP));
  ASystem.DSPs.push_back(ADSP);
  UpdateDSP(*ADSP);
  return FMOD_OK;
}

// Revision counts changes to the unit. The loop below runs over a copy of Owners, so a refresh
// that edits that list cannot break the iteration.
void UpdateDSP(TDSP& ADSP) {
  ++ADSP.Revision;
  // A unit that starts processing makes the library render the channels it is on.
  for (TControl* C : std::vector<TControl*>(ADSP.Owners)) RefreshTree(*C);
}

// Built once and cached in Tone. The buffer holds one second of interleaved stereo float samples
// at the system's rate, and the cached buffer is returned as long as Tone is nonzero.
ALuint ToneBuffer(TDSP& ADSP) {
  if (ADSP.Tone) return ADSP.Tone;
  const int32_t LRate = ADSP.System->Rate;
  // Only types 0 to 5 are produced; other values are clamped to the nearest end of that range.
  const int32_t LType = std::clamp(int32_t(ADSP.Values[0]), 0, 5);
  // Whole cycles in one second, so the looped buffer has no seam.
  const double F = std::clamp(std::round(ADSP.Values[1]), 0.0, double(LRate) / 2);
  std::vector<float> LSamples(size_t(LRate) * 2);
  // Starts from the same value on every build, so type 5 yields the same buffer each time.
  uint32_t LNoise = 22222;
  for (int32_t I = 0; I < LRate; ++I) {
    const double LPhase = std::fmod(F * I / LRate, 1.0);
    // At zero frequency every type except 5 is silent.
    const float V = F == 0 && LType != 5 ? 0.0f : OscillatorSample(LType, LPhase, LNoise);
    LSamples[size_t(I) * 2] = LSamples[size_t(I) * 2 + 1] = V;
  }
  alGenBuffers(1, &ADSP.Tone);
  // The byte size is the rate times two channels times four bytes; at 48000 Hz that is 384000.
  alBufferData(ADSP.Tone, AL_FORMAT_STEREO_FLOAT32, LSamples.data(), ALsizei(LSamples.size() * sizeof(float)), LRate);
  return ADSP.Tone;
}

// The steps run in order and the unit is destroyed last, because each earlier step still reads it.
// Generated channels end first, then every owning chain drops the unit and is refreshed. Both
// lists are walked through copies because ending or detaching may edit them.
void ReleaseDSP(TDSP& ADSP) {
  TSystem& S = *ADSP.System;
  S.Use();
  for (TChannel* C : std::vector<TChannel*>(ADSP.Generating)) EndChannel(*C, false);
  for (TControl* C : std::vector<TControl*>(ADSP.Owners)) {
    DetachDSPFromControl(*C, ADSP);
    RefreshTree(*C);
  }
  // The bus is found by the id in parameter 0, which ReadOnly kept unchanged.
  if (ADSP.Type == FMOD_DSP_TYPE_RETURN) S.ReturnBuses.erase(int32_t(ADSP.Values[0]));
  auto& L = S.DSPs;
  // Erase-remove drops every occurrence of this unit from the system's list.
  L.erase(std::remove(L.begin(), L.end(), &ADSP), L.end());
  Destroy(&ADSP);
}

// ---------------------------------------------------------------------------
// Entry points.

VANTREL_AUDIO_API int32_t FMOD_DSP_Release(void* dsp) {
  return With<TDSP>(dsp, [](TDSP& D) {
    ReleaseDSP(D);
    return FMOD_OK;
  });
}

// Returns the owning system's handle, not the internal object.
VANTREL_AUDIO_API int32_t FMOD_DSP_GetSystemObject(void* dsp, void** system) {
  ZeroOutputs(system);
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(system, D.System->Handle); });
}

// Units are joined to channels and groups through their chains; the graph of
// unit-to-unit connections is not exposed.
VANTREL_AUDIO_API int32_t FMOD_DSP_AddInput(void* dsp, void*, void** connection, int32_t) {
  // The connection is cleared even though the join is always refused for a valid unit.
  ZeroOutputs(connection);
  return With<TDSP>(dsp, [](TDSP&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_DisconnectFrom(void* dsp, void* target, void*) {
  // No unit-to-unit links exist, so a null target, which asks to remove everything, succeeds, and
  // any named target is reported as not found.
  return With<TDSP>(dsp, [&](TDSP&) { return target ? FMOD_ERR_DSP_NOTFOUND : FMOD_OK; });
}

// The inputs flag is ignored because no unit has inputs; outputs here are the chains of the owning
// channels and groups.
VANTREL_AUDIO_API int32_t FMOD_DSP_DisconnectAll(void* dsp, int32_t, int32_t outputs) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (IsTrue(outputs))
      for (TControl* C : std::vector<TControl*>(D.Owners)) {
        DetachDSPFromControl(*C, D);
        RefreshTree(*C);
      }
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetNumInputs(void* dsp, int32_t* numinputs) {
  ZeroOutputs(numinputs);
  // Always 0, matching the graph that is not exposed.
  return With<TDSP>(dsp, [&](TDSP&) { return Out(numinputs, 0); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetNumOutputs(void* dsp, int32_t* numoutputs) {
  ZeroOutputs(numoutputs);
  return With<TDSP>(dsp, [&](TDSP&) { return Out(numoutputs, 0); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetInput(void* dsp, int32_t, void** input, void** inputconnection) {
  ZeroOutputs(input, inputconnection);
  // Every index is out of range, since the unit has no inputs.
  return With<TDSP>(dsp, [](TDSP&) { return FMOD_ERR_INVALID_PARAM; });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetOutput(void* dsp, int32_t, void** output, void** outputconnection) {
  ZeroOutputs(output, outputconnection);
  // Every index is out of range, since the unit has no outputs.
  return With<TDSP>(dsp, [](TDSP&) { return FMOD_ERR_INVALID_PARAM; });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetActive(void* dsp, int32_t active) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    // The refresh lets each owning chain start or stop processing this unit.
    D.Active = IsTrue(active);
    UpdateDSP(D);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetActive(void* dsp, int32_t* active) {
  ZeroOutputs(active);
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(active, int32_t(D.Active)); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetBypass(void* dsp, int32_t bypass) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    // Bypass is kept apart from Active, and both are reported back as given.
    D.Bypass = IsTrue(bypass);
    UpdateDSP(D);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetBypass(void* dsp, int32_t* bypass) {
  ZeroOutputs(bypass);
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(bypass, int32_t(D.Bypass)); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetWetDryMix(void* dsp, float prewet, float postwet, float dry) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    // The negated form also rejects NaN, because every comparison with NaN is false; for example,
    // a dry level of 1.5 or NaN is refused and nothing is stored.
    if (!(prewet >= 0 && prewet <= 1 && postwet >= 0 && postwet <= 1 && dry >= 0 && dry <= 1))
      return FMOD_ERR_INVALID_PARAM;
    D.PreWet = prewet;
    D.PostWet = postwet;
    D.Dry = dry;
    UpdateDSP(D);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetWetDryMix(void* dsp, float* prewet, float* postwet, float* dry) {
  ZeroOutputs(prewet, postwet, dry);
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (prewet) *prewet = D.PreWet;
    if (postwet) *postwet = D.PostWet;
    if (dry) *dry = D.Dry;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetChannelFormat(void* dsp, uint32_t channelmask, int32_t numchannels,
                                             int32_t source_speakermode) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    // Up to 32 channels and speaker modes from DEFAULT through 7.1.4 are accepted.
    if (numchannels < 0 || numchannels > 32 || source_speakermode < FMOD_SPEAKERMODE_DEFAULT ||
        source_speakermode > FMOD_SPEAKERMODE_7POINT1POINT4)
      return FMOD_ERR_INVALID_PARAM;
    // The format is only stored; it does not call UpdateDSP, so no chain is refreshed.
    // FMOD_DSP_GetInfo reports NumChannels back.
    D.ChannelMask = channelmask;
    D.NumChannels = numchannels;
    D.SourceSpeakerMode = source_speakermode;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetChannelFormat(void* dsp, uint32_t* channelmask, int32_t* numchannels,
                                             int32_t* source_speakermode) {
  ZeroOutputs(channelmask, numchannels, source_speakermode);
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (channelmask) *channelmask = D.ChannelMask;
    if (numchannels) *numchannels = D.NumChannels;
    if (source_speakermode) *source_speakermode = D.SourceSpeakerMode;
    return FMOD_OK;
  });
}

// Every unit gives out the format it takes in.
VANTREL_AUDIO_API int32_t FMOD_DSP_GetOutputChannelFormat(void* dsp, uint32_t inmask, int32_t inchannels,
                                                   int32_t inspeakermode, uint32_t* outmask, int32_t* outchannels,
                                                   int32_t* outspeakermode) {
  ZeroOutputs(outmask, outchannels, outspeakermode);
  return With<TDSP>(dsp, [&](TDSP&) {
    if (outmask) *outmask = inmask;
    if (outchannels) *outchannels = inchannels;
    if (outspeakermode) *outspeakermode = inspeakermode;
    return FMOD_OK;
  });
}

// Parameter values, the mix and the flags are kept; only the serial changes.
VANTREL_AUDIO_API int32_t FMOD_DSP_Reset(void* dsp) {
  return With<TDSP>(dsp, [](TDSP& D) {
    // A new serial gives the unit fresh processors everywhere: no history is kept.
    D.Serial = ++GSerial;
    UpdateDSP(D);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetParameterFloat(void* dsp, int32_t index, float value) {
  return SetValue(dsp, index, TDSPParameterKind::Float, value);
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetParameterInt(void* dsp, int32_t index, int32_t value) {
  // The int is widened to double, which holds any int32 exactly.
  return SetValue(dsp, index, TDSPParameterKind::Int, value);
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetParameterBool(void* dsp, int32_t index, int32_t value) {
  // Any true value is stored as 1, so reading it back gives 1 rather than the number passed.
  return SetValue(dsp, index, TDSPParameterKind::Bool, IsTrue(value) ? 1 : 0);
}

// The bytes are copied into the unit. A null pointer with length 0 empties the parameter, and a
// null pointer with a nonzero length is refused. Reported indices accept writes, but reads still
// return the unit's own record.
VANTREL_AUDIO_API int32_t FMOD_DSP_SetParameterData(void* dsp, int32_t index, void* data, uint32_t length) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (!ValidIndex(D, index, TDSPParameterKind::Data) || (!data && length)) return FMOD_ERR_INVALID_PARAM;
    const auto* LBytes = static_cast<const uint8_t*>(data);
    D.Data[size_t(index)].assign(LBytes, LBytes + length);
    UpdateDSP(D);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetParameterFloat(void* dsp, int32_t index, float* value, char* valuestr,
                                              int32_t valuestrlen) {
  return GetValue(dsp, index, TDSPParameterKind::Float, value, valuestr, valuestrlen);
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetParameterInt(void* dsp, int32_t index, int32_t* value, char* valuestr,
                                            int32_t valuestrlen) {
  return GetValue(dsp, index, TDSPParameterKind::Int, value, valuestr, valuestrlen);
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetParameterBool(void* dsp, int32_t index, int32_t* value, char* valuestr,
                                             int32_t valuestrlen) {
  return GetValue(dsp, index, TDSPParameterKind::Bool, value, valuestr, valuestrlen);
}

// The pointer returned points into the unit's own storage rather than a copy, and it is null when
// nothing is stored. For reported indices, ReportedData replaces the pointer and length with the
// unit's record.
VANTREL_AUDIO_API int32_t FMOD_DSP_GetParameterData(void* dsp, int32_t index, void** data, uint32_t* length, char* valuestr,
                                             int32_t valuestrlen) {
  ZeroOutputs(data, length);
  CopyText({}, valuestr, valuestrlen);
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (!ValidIndex(D, index, TDSPParameterKind::Data)) return FMOD_ERR_INVALID_PARAM;
    void* LData = D.Data[size_t(index)].empty() ? nullptr : D.Data[size_t(index)].data();
    uint32_t LLength = uint32_t(D.Data[size_t(index)].size());
    ReportedData(D, index, LData, LLength);
    if (data) *data = LData;
    if (length) *length = LLength;
    ValueText(D, index, valuestr, valuestrlen);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetNumParameters(void* dsp, int32_t* numparams) {
  ZeroOutputs(numparams);
  // Equals the length of the type's parameter table.
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(numparams, int32_t(D.Values.size())); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetParameterInfo(void* dsp, int32_t index, FMOD_DSP_PARAMETER_DESC** desc) {
  ZeroOutputs(desc);
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (index < 0 || index >= int32_t(D.Descs.size())) return FMOD_ERR_INVALID_PARAM;
    // Points into Descs, which CreateDSP filled once, so the caller must not free it.
    return Out(desc, &D.Descs[size_t(index)]);
  });
}

// Returns the first data parameter whose data type matches; if none matches, the result is
// FMOD_ERR_INVALID_PARAM with the index left at zero.
VANTREL_AUDIO_API int32_t FMOD_DSP_GetDataParameterIndex(void* dsp, int32_t datatype, int32_t* index) {
  ZeroOutputs(index);
  return With<TDSP>(dsp, [&](TDSP& D) {
    const auto LParams = D.Info().Parameters;
    for (size_t I = 0; I < LParams.size(); ++I)
      if (LParams[I].Kind == TDSPParameterKind::Data && int32_t(LParams[I].Default) == datatype)
        return Out(index, int32_t(I));
    return FMOD_ERR_INVALID_PARAM;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_ShowConfigDialog(void* dsp, void*, int32_t) {
  return With<TDSP>(dsp, [](TDSP&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetInfo(void* dsp, char* name, uint32_t* version, int32_t* channels,
                                    int32_t* configwidth, int32_t* configheight) {
  // The name is cleared over the full FMOD_DSP_NAME_LENGTH, so a non-null name buffer must hold at
  // least that many bytes.
  CopyText({}, name, FMOD_DSP_NAME_LENGTH);
  ZeroOutputs(version, channels, configwidth, configheight);
  return With<TDSP>(dsp, [&](TDSP& D) {
    CopyText(D.Info().Name, name, FMOD_DSP_NAME_LENGTH);
    // The config width and height stay zero, matching the refused config dialog.
    if (version) *version = FMOD_VERSION;
    if (channels) *channels = D.NumChannels;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetType(void* dsp, int32_t* type) {
  ZeroOutputs(type);
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(type, D.Type); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetIdle(void* dsp, int32_t* idle) {
  ZeroOutputs(idle);
  return With<TDSP>(dsp, [&](TDSP& D) {
    // A unit counts as idle when it is inactive, or when it is on no chain and generates no
    // channel; an active oscillator playing on its own is therefore not idle.
    return Out(idle, int32_t(!D.Active || (D.Owners.empty() && D.Generating.empty())));
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetUserData(void* dsp, void* userdata) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    D.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetUserData(void* dsp, void** userdata) {
  ZeroOutputs(userdata);
  return With<TDSP>(dsp, [&](TDSP& D) { return Out(userdata, D.UserData); });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_SetMeteringEnabled(void* dsp, int32_t inputenabled, int32_t outputenabled) {
  return With<TDSP>(dsp, [&](TDSP& D) {
    // The flags are only stored; the reports below come from MeterIn and MeterOut, which are
    // filled elsewhere.
    D.MeterInput = IsTrue(inputenabled);
    D.MeterOutput = IsTrue(outputenabled);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetMeteringEnabled(void* dsp, int32_t* inputenabled, int32_t* outputenabled) {
  ZeroOutputs(inputenabled, outputenabled);
  return With<TDSP>(dsp, [&](TDSP& D) {
    if (inputenabled) *inputenabled = D.MeterInput ? 1 : 0;
    if (outputenabled) *outputenabled = D.MeterOutput ? 1 : 0;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSP_GetMeteringInfo(void* dsp, FMOD_DSP_METERING_INFO* inputinfo,
                                            FMOD_DSP_METERING_INFO* outputinfo) {
  ZeroOutputs(inputinfo, outputinfo);
  return With<TDSP>(dsp, [&](TDSP& D) {
    // The whole metering records are copied as they stand at the time of the call.
    if (inputinfo) *inputinfo = D.MeterIn;
    if (outputinfo) *outputinfo = D.MeterOut;
    return FMOD_OK;
  });
}

// ---------------------------------------------------------------------------
// Connections: the links between a channel group and its parent.

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetInput(void* connection, void** input) {
  ZeroOutputs(input);
  return With<TConnection>(connection, [](TConnection&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetOutput(void* connection, void** output) {
  ZeroOutputs(output);
  return With<TConnection>(connection, [](TConnection&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_SetMix(void* connection, float volume) {
  return With<TConnection>(connection, [&](TConnection& C) {
    // There is no upper bound, but NaN and negative values fail the negated test.
    if (!(volume >= 0)) return FMOD_ERR_INVALID_PARAM;
    C.Mix = volume;
    // Refreshing the child group's tree lets the new mix take effect; a connection without an
    // input only stores the value.
    if (C.Input) RefreshTree(*C.Input);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetMix(void* connection, float* volume) {
  ZeroOutputs(volume);
  return With<TConnection>(connection, [&](TConnection& C) { return Out(volume, C.Mix); });
}

// A connection's matrix acts on the child group's signal, speakers by speakers.
VANTREL_AUDIO_API int32_t FMOD_DSPConnection_SetMixMatrix(void* connection, float* matrix, int32_t outchannels,
                                                   int32_t inchannels, int32_t inchannel_hop) {
  return With<TConnection>(connection, [&](TConnection& C) {
    // A nonzero result from StoreMixMatrix is returned as is, and then no refresh runs.
    if (const int32_t R = StoreMixMatrix(C.Matrix, matrix, outchannels, inchannels, inchannel_hop)) return R;
    if (C.Input) RefreshTree(*C.Input);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetMixMatrix(void* connection, float* matrix, int32_t* outchannels,
                                                   int32_t* inchannels, int32_t inchannel_hop) {
  ZeroOutputs(outchannels, inchannels);
  return With<TConnection>(connection, [&](TConnection& C) {
    // The matrix is always read back as a square of the system's output channel count.
    const int32_t N = C.System->OutChannels;
    return ReadMixMatrix(C.Matrix, N, N, matrix, outchannels, inchannels, inchannel_hop);
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetType(void* connection, int32_t* type) {
  ZeroOutputs(type);
  // Every connection reports the standard type.
  return With<TConnection>(connection, [&](TConnection&) { return Out(type, FMOD_DSPCONNECTION_TYPE_STANDARD); });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_SetUserData(void* connection, void* userdata) {
  return With<TConnection>(connection, [&](TConnection& C) {
    // Stored untouched for the caller and returned by FMOD_DSPConnection_GetUserData.
    C.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_DSPConnection_GetUserData(void* connection, void** userdata) {
  ZeroOutputs(userdata);
  return With<TConnection>(connection, [&](TConnection& C) { return Out(userdata, C.UserData); });
}

}  // namespace vantrel::audio
