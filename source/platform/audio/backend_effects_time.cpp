// Units that work through delay lines: echoes, plain delays, flanger and chorus,
// the pitch shifter, the reverbs.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace timefx {

using dsp::TDelayLine;

uint32_t MsToFrames(double AMilliseconds, int32_t ARate) {
  return uint32_t(std::max(0.0, std::round(AMilliseconds * ARate / 1000.0)));
}

// Lines for every channel, grown (and cleared) when a longer delay is asked for.
void EnsureLines(std::vector<TDelayLine>& ALines, int32_t AChannels, uint32_t AFrames) {
  if (ALines.size() != size_t(AChannels)) ALines.assign(size_t(AChannels), TDelayLine{});
  for (TDelayLine& L : ALines)
    if (L.Capacity() < AFrames + 1) L.Resize(AFrames + 1);
}

class TEcho : public TProcessor {
 public:
  double Memory(const TDSP& U) const override { return ParameterValue(U, 0) / 1000; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const uint32_t D = std::max(1u, MsToFrames(ParameterValue(U, 0), C.System.Rate));
    const float LFeedback = std::clamp(float(ParameterValue(U, 1)) / 100, 0.0f, 1.0f);
    const float LDry = dsp::DecibelsToLinear(ParameterValue(U, 2)), LWet = dsp::DecibelsToLinear(ParameterValue(U, 3));
    EnsureLines(FLines, AChannels, D);
    for (uint32_t F = 0; F < AFrames; ++F)
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        float& X = AData[size_t(F) * size_t(AChannels) + size_t(Ch)];
        TDelayLine& L = FLines[size_t(Ch)];
        const float E = L.Tap(D);
        L.Push(X + LFeedback * E);
        X = LDry * X + LWet * E;
      }
  }

 private:
  std::vector<TDelayLine> FLines;
};

// Left and right delays of their own; with the pan delay each echo crosses sides.
class TITEcho : public TProcessor {
 public:
  double Memory(const TDSP& U) const override { return std::max(ParameterValue(U, 2), ParameterValue(U, 3)) / 1000; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const float LWet = std::clamp(float(ParameterValue(U, 0)) / 100, 0.0f, 1.0f);
    const float LFeedback = std::clamp(float(ParameterValue(U, 1)) / 100, 0.0f, 1.0f);
    const std::array<uint32_t, 2> D = {std::max(1u, MsToFrames(ParameterValue(U, 2), C.System.Rate)),
                                       std::max(1u, MsToFrames(ParameterValue(U, 3), C.System.Rate))};
    const bool LCross = ParameterValue(U, 4) >= 0.5 && AChannels > 1;
    EnsureLines(FLines, AChannels, std::max(D[0], D[1]));
    std::array<float, 32> LEchoes{};
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      const int32_t N = std::min<int32_t>(AChannels, 32);
      for (int32_t Ch = 0; Ch < N; ++Ch) LEchoes[size_t(Ch)] = FLines[size_t(Ch)].Tap(D[size_t(Ch % 2)]);
      for (int32_t Ch = 0; Ch < N; ++Ch) {
        const float LBack = LEchoes[size_t(LCross ? (Ch ^ 1) % N : Ch)];
        FLines[size_t(Ch)].Push(P[Ch] + LFeedback * LBack);
        P[Ch] = (1 - LWet) * P[Ch] + LWet * LEchoes[size_t(Ch)];
      }
    }
  }

 private:
  std::vector<TDelayLine> FLines;
};

// Each channel later by its own time, none later than the maximum.
class TDelay : public TProcessor {
 public:
  double Memory(const TDSP& U) const override { return ParameterValue(U, 16) / 1000; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const double LMax = std::max(0.0, ParameterValue(U, 16));
    EnsureLines(FLines, AChannels, MsToFrames(LMax, C.System.Rate));
    for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
      const uint32_t D = Ch < 16 ? MsToFrames(std::min(ParameterValue(U, size_t(Ch)), LMax), C.System.Rate) : 0;
      TDelayLine& L = FLines[size_t(Ch)];
      float* P = AData + Ch;
      for (uint32_t F = 0; F < AFrames; ++F, P += AChannels) {
        const float LLate = D ? L.Tap(D) : *P;
        L.Push(*P);
        *P = LLate;
      }
    }
  }

 private:
  std::vector<TDelayLine> FLines;
};

// A delayed copy whose delay a slow sine sweeps, mixed with the input: a flanger
// for short sweeps, a chorus for longer ones.
class TSweptDelay : public TProcessor {
 public:
  explicit TSweptDelay(bool AChorus) : FChorus(AChorus) {}
  double Memory(const TDSP&) const override { return 0.13; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const float LMix = std::clamp(float(ParameterValue(U, 0)) / 100, 0.0f, 1.0f);
    const int32_t LRate = C.System.Rate;
    double LBase, LSweep, LFrequency;
    if (FChorus) {  // mix, rate, depth in milliseconds of sweep
      LFrequency = ParameterValue(U, 1);
      LBase = 0.020 * LRate;
      LSweep = std::clamp(ParameterValue(U, 2), 0.0, 100.0) / 1000 * LRate;
    } else {  // mix, depth 0..1 of a 10 ms sweep, rate
      LFrequency = ParameterValue(U, 2);
      LBase = 0.001 * LRate;
      LSweep = std::clamp(ParameterValue(U, 1), 0.0, 1.0) * 0.010 * LRate;
    }
    EnsureLines(FLines, AChannels, uint32_t(LBase + LSweep) + 4);
    const double LStep = std::max(0.0, LFrequency) / LRate;
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        // The channels sweep a quarter turn apart, which widens the sound.
        const double LWave = 0.5 - 0.5 * std::cos(2 * dsp::Pi * (FPhase + 0.25 * Ch));
        TDelayLine& L = FLines[size_t(Ch)];
        L.Push(P[Ch]);
        const float LDelayed = L.TapFractional(1 + LBase + LSweep * LWave);
        P[Ch] = (1 - LMix) * P[Ch] + LMix * LDelayed;
      }
      FPhase += LStep;
      if (FPhase >= 1) FPhase -= std::floor(FPhase);
    }
  }

 private:
  bool FChorus;
  double FPhase = 0;
  std::vector<TDelayLine> FLines;
};

// Two taps glide through a delay line of one grain at the speed the pitch asks
// for, each faded in and out by a sine window half a grain apart from the other.
class TPitchShift : public TProcessor {
 public:
  double Memory(const TDSP& U) const override { return ParameterValue(U, 1) / 44100; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const double LPitch = std::clamp(ParameterValue(U, 0), 0.25, 4.0);
    if (LPitch == 1.0) return;
    const double LGrain = std::clamp(ParameterValue(U, 1), 64.0, 16384.0);
    EnsureLines(FLines, AChannels, uint32_t(LGrain) + 4);
    const double LStep = (1 - LPitch) / LGrain;
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      const double A = FPhase, B = A + 0.5 - std::floor(A + 0.5);
      const float GA = float(std::sin(dsp::Pi * A) * std::sin(dsp::Pi * A));
      const float GB = 1 - GA;
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        TDelayLine& L = FLines[size_t(Ch)];
        L.Push(P[Ch]);
        P[Ch] = GA * L.TapFractional(1 + A * LGrain) + GB * L.TapFractional(1 + B * LGrain);
      }
      FPhase += LStep;
      FPhase -= std::floor(FPhase);
    }
  }

 private:
  double FPhase = 0;
  std::vector<TDelayLine> FLines;
};

// A room: early reflections from a tapped delay, a late tail from eight delay lines
// mixed through a Householder matrix with frequency-dependent decay, and the wet
// signal shaped by a low shelf and a high cut.
class TReverb : public TProcessor {
 public:
  double Memory(const TDSP& U) const override { return (ParameterValue(U, 1) + ParameterValue(U, 2)) / 1000; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const int32_t LRate = C.System.Rate;
    if (Changed(U) || AChannels != FChannels) Design(U, LRate, AChannels);
    FWet.resize(size_t(AFrames) * size_t(AChannels));
    for (uint32_t F = 0; F < AFrames; ++F) {
      const float* P = AData + size_t(F) * size_t(AChannels);
      float LIn = 0;
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) LIn += P[Ch];
      LIn /= float(std::max(AChannels, 1));
      FPreDelay.Push(LIn);
      float LEarly = 0;
      for (size_t K = 0; K < FEarlyTaps.size(); ++K) LEarly += FEarlyGains[K] * FPreDelay.Tap(FEarlyTaps[K]);
      // Diffusion: a series of all-pass filters before the tail.
      float LLate = FPreDelay.Tap(FLateTap);
      for (size_t K = 0; K < FDiffusers.size(); ++K) {
        TDelayLine& D = FDiffusers[K];
        const float LDelayed = D.Tap(D.Capacity());
        const float LNew = LLate + FDiffusion * LDelayed;
        D.Push(LNew);
        LLate = LDelayed - FDiffusion * LNew;
      }
      std::array<float, 8> LOut;
      float LSum = 0;
      for (size_t K = 0; K < 8; ++K) {
        TDelayLine& L = FLines[K];
        float V = L.Tap(L.Capacity()) * FGains[K];
        FDamp[K] += (1 - FDampCoefficient[K]) * (V - FDamp[K]);
        LOut[K] = FDamp[K];
        LSum += LOut[K];
      }
      const float LReflect = LSum * 2 / 8;
      for (size_t K = 0; K < 8; ++K) FLines[K].Push(LOut[K] - LReflect + LLate);
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        const size_t K = size_t(Ch) % 4;
        const float LTail = 0.5f * (LOut[K * 2] - LOut[(K * 2 + 3) % 8] + LOut[(K * 2 + 5) % 8]);
        FWet[size_t(F) * size_t(AChannels) + size_t(Ch)] = (1 - FLateShare) * LEarly + FLateShare * LTail;
      }
    }
    FShape.Process(FWet.data(), AFrames, AChannels);
    for (size_t I = 0, N = size_t(AFrames) * size_t(AChannels); I < N; ++I)
      AData[I] = FDry * AData[I] + FWetGain * FWet[I];
  }

 private:
  void Design(const TDSP& U, int32_t ARate, int32_t AChannels) {
    const double LDecay = std::max(0.1, ParameterValue(U, 0) / 1000);
    const double LEarlyDelay = std::max(0.0, ParameterValue(U, 1)) / 1000, LLateDelay = std::max(0.0, ParameterValue(U, 2)) / 1000;
    const double LHFReference = std::clamp(ParameterValue(U, 3), 20.0, ARate * 0.45);
    const double LHFRatio = std::clamp(ParameterValue(U, 4) / 100, 0.1, 1.0);
    const double LDensity = std::clamp(ParameterValue(U, 6) / 100, 0.1, 1.0);
    FDiffusion = float(0.75 * std::clamp(ParameterValue(U, 5) / 100, 0.0, 1.0));
    const uint32_t LPre = uint32_t((LEarlyDelay + LLateDelay) * ARate) + 2;
    if (FPreDelay.Capacity() < LPre + 1) FPreDelay.Resize(LPre + 1);
    // Early reflections spread over the late delay after the early one.
    static constexpr std::array<double, 6> Places{0.0, 0.19, 0.33, 0.52, 0.71, 0.89};
    static constexpr std::array<float, 6> Levels{0.75f, 0.55f, 0.45f, 0.35f, 0.28f, 0.2f};
    FEarlyTaps.clear();
    FEarlyGains.clear();
    for (size_t K = 0; K < Places.size(); ++K) {
      FEarlyTaps.push_back(std::max(1u, uint32_t((LEarlyDelay + Places[K] * std::max(LLateDelay, 0.01)) * ARate)));
      FEarlyGains.push_back(Levels[K]);
    }
    FLateTap = std::max(1u, uint32_t((LEarlyDelay + LLateDelay) * ARate));
    static constexpr std::array<int32_t, 4> Diffusers{142, 107, 379, 277};
    FDiffusers.resize(Diffusers.size());
    for (size_t K = 0; K < Diffusers.size(); ++K) FDiffusers[K].Resize(uint32_t(Diffusers[K] * ARate / 44100) + 1);
    // Line lengths of no common measure; density stretches them.
    static constexpr std::array<int32_t, 8> Lengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const double LOmega = 2 * dsp::Pi * LHFReference / ARate;
    for (size_t K = 0; K < 8; ++K) {
      const uint32_t N = std::max(8u, uint32_t(Lengths[K] * (0.5 + LDensity) * ARate / 44100));
      if (FLines[K].Capacity() != N) FLines[K].Resize(N);
      // Each pass through a line loses 60 dB over the decay time, and more above the
      // HF reference: the damping filter takes the difference there.
      const double G = std::pow(10.0, -3.0 * N / (LDecay * ARate));
      const double R = std::pow(10.0, -3.0 * N / (LDecay * LHFRatio * ARate)) / G;
      FGains[K] = float(G);
      const double RR = R * R, LCos = std::cos(LOmega);
      const double LA = RR < 1 ? ((1 - RR * LCos) - std::sqrt(std::max(0.0, (1 - RR * LCos) * (1 - RR * LCos) -
                                                                             (1 - RR) * (1 - RR)))) /
                                     (1 - RR)
                               : 0.0;
      FDampCoefficient[K] = float(std::clamp(LA, 0.0, 0.999));
    }
    dsp::TBiquad LShelf, LCut;
    LShelf.Design(dsp::TBiquad::TKind::LowShelf, std::clamp(ParameterValue(U, 7), 20.0, 1000.0), 0.7071, ParameterValue(U, 8), ARate);
    LCut.Design(dsp::TBiquad::TKind::LowPass, std::clamp(ParameterValue(U, 9), 20.0, ARate * 0.49), 0.7071, 0, ARate);
    FShape.Set({LShelf, LCut}, AChannels);
    FLateShare = float(std::clamp(ParameterValue(U, 10) / 100, 0.0, 1.0));
    FWetGain = dsp::DecibelsToLinear(ParameterValue(U, 11));
    FDry = dsp::DecibelsToLinear(ParameterValue(U, 12));
    FChannels = AChannels;
  }

  int32_t FChannels = 0;
  TDelayLine FPreDelay;
  std::vector<uint32_t> FEarlyTaps;
  std::vector<float> FEarlyGains;
  uint32_t FLateTap = 1;
  std::vector<TDelayLine> FDiffusers;
  float FDiffusion = 0;
  std::array<TDelayLine, 8> FLines;
  std::array<float, 8> FGains{}, FDamp{}, FDampCoefficient{};
  dsp::TFilterChain FShape;
  float FLateShare = 0.5f, FWetGain = 0.5f, FDry = 1;
  std::vector<float> FWet;
};

// Convolution with an impulse response given as 16-bit samples after a channel
// count, by uniformly partitioned overlap-save: the wet signal comes one block late.
class TConvolution : public TProcessor {
 public:
  static constexpr uint32_t Block = 256;
  double Memory(const TDSP& U) const override { return U.Data[0].size() / 2.0 / 8000 + 0.02; }

  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    if (Changed(U) || AChannels != FChannels) Design(U, AChannels);
    const float LWet = dsp::DecibelsToLinear(ParameterValue(U, 1)), LDry = dsp::DecibelsToLinear(ParameterValue(U, 2));
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      for (size_t S = 0; S < FStreams.size(); ++S) {
        float X = 0;
        if (FLinked) {
          for (int32_t Ch = 0; Ch < AChannels; ++Ch) X += P[Ch];
          X /= float(AChannels);
        } else {
          X = P[S];
        }
        FStreams[S].Input[Block + FFill] = X;
      }
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        const float LOut = FOutputs.empty() ? 0.0f : FOutputs[size_t(Ch)][FFill];
        P[Ch] = LDry * P[Ch] + LWet * LOut;
      }
      if (++FFill == Block) {
        FFill = 0;
        Convolve();
      }
    }
  }

 private:
  struct TStream {
    std::vector<float> Input;                              // the last two blocks
    std::vector<std::vector<std::complex<float>>> Spectra;  // newest first
    size_t Newest = 0;
  };

  void Design(const TDSP& U, int32_t AChannels) {
    FChannels = AChannels;
    FLinked = ParameterValue(U, 3) != 0;
    FResponses.clear();
    FStreams.clear();
    FOutputs.clear();
    FFill = 0;
    const std::vector<uint8_t>& LData = U.Data[0];
    if (LData.size() < 4) return;
    std::vector<int16_t> LWords(LData.size() / 2);
    std::memcpy(LWords.data(), LData.data(), LWords.size() * 2);
    const int32_t LIRChannels = LWords[0];
    if (LIRChannels < 1 || LWords.size() < size_t(LIRChannels) + 1) return;
    const size_t LLength = (LWords.size() - 1) / size_t(LIRChannels);
    const size_t LParts = (LLength + Block - 1) / Block;
    FResponses.assign(size_t(LIRChannels), {});
    for (int32_t I = 0; I < LIRChannels; ++I)
      for (size_t Part = 0; Part < LParts; ++Part) {
        std::vector<std::complex<float>> H(2 * Block);
        for (uint32_t K = 0; K < Block && Part * Block + K < LLength; ++K)
          H[K] = LWords[1 + (Part * Block + K) * size_t(LIRChannels) + size_t(I)] / 32768.0f;
        dsp::FFT(H.data(), 2 * Block, false);
        FResponses[size_t(I)].push_back(std::move(H));
      }
    FStreams.resize(FLinked ? 1 : size_t(AChannels));
    for (TStream& S : FStreams) {
      S.Input.assign(2 * Block, 0.0f);
      S.Spectra.assign(LParts, std::vector<std::complex<float>>(2 * Block));
    }
    FOutputs.assign(size_t(AChannels), std::vector<float>(Block, 0.0f));
  }

  void Convolve() {
    if (FResponses.empty()) return;
    for (TStream& S : FStreams) {
      S.Newest = (S.Newest + S.Spectra.size() - 1) % S.Spectra.size();
      std::vector<std::complex<float>>& X = S.Spectra[S.Newest];
      for (uint32_t K = 0; K < 2 * Block; ++K) X[K] = S.Input[K];
      dsp::FFT(X.data(), 2 * Block, false);
      std::copy(S.Input.begin() + Block, S.Input.end(), S.Input.begin());
    }
    std::vector<std::complex<float>> Y(2 * Block);
    for (size_t Ch = 0; Ch < FOutputs.size(); ++Ch) {
      const TStream& S = FStreams[FLinked ? 0 : Ch];
      const auto& H = FResponses[Ch % FResponses.size()];
      std::fill(Y.begin(), Y.end(), std::complex<float>());
      for (size_t Part = 0; Part < H.size(); ++Part) {
        const auto& X = S.Spectra[(S.Newest + Part) % S.Spectra.size()];
        for (uint32_t K = 0; K < 2 * Block; ++K) Y[K] += X[K] * H[Part][K];
      }
      dsp::FFT(Y.data(), 2 * Block, true);
      for (uint32_t K = 0; K < Block; ++K) FOutputs[Ch][K] = Y[Block + K].real() / float(2 * Block);
    }
  }

  int32_t FChannels = 0;
  bool FLinked = true;
  std::vector<std::vector<std::vector<std::complex<float>>>> FResponses;  // channel, part, bins
  std::vector<TStream> FStreams;
  std::vector<std::vector<float>> FOutputs;  // the wet block being played, by channel
  uint32_t FFill = 0;
};

}  // namespace timefx

std::unique_ptr<TProcessor> MakeTimeProcessor(int32_t AType) {
  using namespace timefx;
  switch (AType) {
    case FMOD_DSP_TYPE_ECHO: return std::make_unique<TEcho>();
    case FMOD_DSP_TYPE_ITECHO: return std::make_unique<TITEcho>();
    case FMOD_DSP_TYPE_DELAY: return std::make_unique<TDelay>();
    case FMOD_DSP_TYPE_FLANGE: return std::make_unique<TSweptDelay>(false);
    case FMOD_DSP_TYPE_CHORUS: return std::make_unique<TSweptDelay>(true);
    case FMOD_DSP_TYPE_PITCHSHIFT: return std::make_unique<TPitchShift>();
    case FMOD_DSP_TYPE_SFXREVERB: return std::make_unique<TReverb>();
    case FMOD_DSP_TYPE_CONVOLUTIONREVERB: return std::make_unique<TConvolution>();
    default: return nullptr;
  }
}

}  // namespace vantrel::audio
