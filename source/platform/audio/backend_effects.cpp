// Filters, equalisers, levels and dynamics: the units whose output at a frame
// depends on that frame and a short history only.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace filters {

using dsp::TBiquad;
using TBiquadKind = TBiquad::TKind;

float Param(const TDSP& AUnit, size_t AIndex) { return float(ParameterValue(AUnit, AIndex)); }

int32_t RateOf(const TProcessContext& C) { return C.System.Rate; }

// A cascade of biquads that the unit's parameters design.
class TFilterProcessor : public TProcessor {
 public:
  using TDesign = std::vector<TBiquad> (*)(const TDSP&, int32_t ARate);
  explicit TFilterProcessor(TDesign ADesign) : FDesign(ADesign) {}
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    if (Changed(C.Unit)) FChain.Set(FDesign(C.Unit, RateOf(C)), AChannels);
    FChain.Process(AData, AFrames, AChannels);
  }

 private:
  TDesign FDesign;
  dsp::TFilterChain FChain;
};

TBiquad Stage(TBiquadKind AKind, double AFrequency, double AQ, double AGain, int32_t ARate) {
  TBiquad B;
  B.Design(AKind, AFrequency, AQ, AGain, ARate);
  return B;
}

// Butterworth sections of an AOrder-pole filter, their qualities scaled by AResonance.
std::vector<TBiquad> Butterworth(TBiquadKind AKind, double AFrequency, int32_t AOrder, double AResonance,
                                 int32_t ARate) {
  std::vector<TBiquad> R;
  const int32_t LSections = std::max(1, AOrder / 2);
  for (int32_t K = 0; K < LSections; ++K) {
    const double Q = 1.0 / (2 * std::cos(dsp::Pi * (2 * K + 1) / (4.0 * LSections)));
    R.push_back(Stage(AKind, AFrequency, Q * AResonance, 0, ARate));
  }
  return R;
}

// First-order sections as biquads (b2 = a2 = 0).
TBiquad OnePole(bool AHighPass, double ACutoff, int32_t ARate) {
  const double K = std::tan(dsp::Pi * std::clamp(ACutoff, 1.0, ARate * 0.499) / ARate);
  TBiquad B;
  if (AHighPass) {
    B.B0 = float(1 / (1 + K));
    B.B1 = -B.B0;
  } else {
    B.B0 = float(K / (1 + K));
    B.B1 = B.B0;
  }
  B.B2 = 0;
  B.A1 = float((K - 1) / (K + 1));
  B.A2 = 0;
  return B;
}

std::vector<TBiquad> DesignLowPass(const TDSP& U, int32_t ARate) {
  // 24 dB per octave; the resonance raises the peak at the cutoff.
  return Butterworth(TBiquadKind::LowPass, Param(U, 0), 4, std::max(0.1f, Param(U, 1)), ARate);
}

std::vector<TBiquad> DesignITLowPass(const TDSP& U, int32_t ARate) {
  return {Stage(TBiquadKind::LowPass, Param(U, 0), 0.7071 + Param(U, 1) / 12.7, 0, ARate)};
}

std::vector<TBiquad> DesignHighPass(const TDSP& U, int32_t ARate) {
  return {Stage(TBiquadKind::HighPass, Param(U, 0), 0.7071 * std::max(0.1f, Param(U, 1)), 0, ARate)};
}

std::vector<TBiquad> DesignLowPassSimple(const TDSP& U, int32_t ARate) { return {OnePole(false, Param(U, 0), ARate)}; }

std::vector<TBiquad> DesignHighPassSimple(const TDSP& U, int32_t ARate) { return {OnePole(true, Param(U, 0), ARate)}; }

std::vector<TBiquad> DesignParamEQ(const TDSP& U, int32_t ARate) {
  TBiquad B;
  B.DesignPeakingOctaves(Param(U, 0), Param(U, 1), Param(U, 2), ARate);
  return {B};
}

// One band of the multiband equaliser: its filter type, frequency, quality and gain.
void AddBand(std::vector<TBiquad>& AStages, int32_t AType, double AFrequency, double AQ, double AGain, int32_t ARate) {
  switch (AType) {
    case 1: case 2: case 3: {  // low-pass 12, 24, 48 dB per octave
      const auto S = Butterworth(TBiquadKind::LowPass, AFrequency, 2 << (AType - 1), AQ / 0.7071, ARate);
      AStages.insert(AStages.end(), S.begin(), S.end());
      break;
    }
    case 4: case 5: case 6: {  // high-pass 12, 24, 48 dB per octave
      const auto S = Butterworth(TBiquadKind::HighPass, AFrequency, 2 << (AType - 4), AQ / 0.7071, ARate);
      AStages.insert(AStages.end(), S.begin(), S.end());
      break;
    }
    case 7: AStages.push_back(Stage(TBiquadKind::LowShelf, AFrequency, AQ, AGain, ARate)); break;
    case 8: AStages.push_back(Stage(TBiquadKind::HighShelf, AFrequency, AQ, AGain, ARate)); break;
    case 9: AStages.push_back(Stage(TBiquadKind::Peaking, AFrequency, AQ, AGain, ARate)); break;
    case 10: AStages.push_back(Stage(TBiquadKind::BandPass, AFrequency, AQ, 0, ARate)); break;
    case 11: AStages.push_back(Stage(TBiquadKind::Notch, AFrequency, AQ, 0, ARate)); break;
    case 12: AStages.push_back(Stage(TBiquadKind::AllPass, AFrequency, AQ, 0, ARate)); break;
    default: break;  // disabled
  }
}

std::vector<TBiquad> DesignMultibandEQ(const TDSP& U, int32_t ARate) {
  std::vector<TBiquad> R;
  for (size_t Band = 0; Band < 5; ++Band)
    AddBand(R, int32_t(ParameterValue(U, Band * 4)), Param(U, Band * 4 + 1), Param(U, Band * 4 + 2), Param(U, Band * 4 + 3),
            ARate);
  return R;
}

// Three bands split at two Linkwitz-Riley crossovers (12, 24 or 48 dB an octave):
// the input splits into low and rest at the low crossover, the rest into middle and
// high at the high one, and the low band goes through the high crossover's
// all-pass, so that at unity gains the bands add up to the input delayed in phase
// only.
std::vector<TBiquad> LinkwitzRiley(bool AHighPass, double AFrequency, int32_t ASlope, int32_t ARate) {
  std::vector<TBiquad> LHalf;
  if (ASlope == 0)
    LHalf = {OnePole(AHighPass, AFrequency, ARate)};
  else
    LHalf = Butterworth(AHighPass ? TBiquadKind::HighPass : TBiquadKind::LowPass, AFrequency, ASlope == 1 ? 2 : 4,
                        1, ARate);
  std::vector<TBiquad> R = LHalf;
  R.insert(R.end(), LHalf.begin(), LHalf.end());
  return R;
}

class TThreeEQ : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    if (Changed(U)) {
      const int32_t LSlope = std::clamp(int32_t(ParameterValue(U, 5)), 0, 2);
      const int32_t LRate = RateOf(C);
      // The 12 dB crossover's bands are a half turn apart: the high side is inverted.
      FSign = LSlope == 0 ? -1.0f : 1.0f;
      FLow.Set(LinkwitzRiley(false, Param(U, 3), LSlope, LRate), AChannels);
      FRest.Set(LinkwitzRiley(true, Param(U, 3), LSlope, LRate), AChannels);
      FMid.Set(LinkwitzRiley(false, Param(U, 4), LSlope, LRate), AChannels);
      FHigh.Set(LinkwitzRiley(true, Param(U, 4), LSlope, LRate), AChannels);
      FLowAllPassLow.Set(LinkwitzRiley(false, Param(U, 4), LSlope, LRate), AChannels);
      FLowAllPassHigh.Set(LinkwitzRiley(true, Param(U, 4), LSlope, LRate), AChannels);
      FGains = {dsp::DecibelsToLinear(ParameterValue(U, 0)), dsp::DecibelsToLinear(ParameterValue(U, 1)),
                dsp::DecibelsToLinear(ParameterValue(U, 2))};
    }
    const size_t N = size_t(AFrames) * size_t(AChannels);
    FLowBand.assign(AData, AData + N);
    FMidBand.assign(AData, AData + N);
    FLow.Process(FLowBand.data(), AFrames, AChannels);
    FRest.Process(FMidBand.data(), AFrames, AChannels);
    for (size_t I = 0; I < N; ++I) FMidBand[I] *= FSign;
    FHighBand = FMidBand;
    FMid.Process(FMidBand.data(), AFrames, AChannels);
    FHigh.Process(FHighBand.data(), AFrames, AChannels);
    FLowHigh = FLowBand;
    FLowAllPassLow.Process(FLowBand.data(), AFrames, AChannels);
    FLowAllPassHigh.Process(FLowHigh.data(), AFrames, AChannels);
    for (size_t I = 0; I < N; ++I) {
      const float LLow = FLowBand[I] + FSign * FLowHigh[I];
      AData[I] = FGains[0] * LLow + FGains[1] * FMidBand[I] + FGains[2] * FSign * FHighBand[I];
    }
  }

 private:
  dsp::TFilterChain FLow, FRest, FMid, FHigh, FLowAllPassLow, FLowAllPassHigh;
  std::array<float, 3> FGains{1, 1, 1};
  float FSign = 1;
  std::vector<float> FLowBand, FMidBand, FHighBand, FLowHigh;
};

class TFader : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const float G = dsp::DecibelsToLinear(ParameterValue(C.Unit, 0));
    C.Unit.OverallGain = {G, 0};
    for (size_t I = 0, N = size_t(AFrames) * size_t(AChannels); I < N; ++I) AData[I] *= G;
  }
};

// A soft clipper whose knee sharpens with the level: (1 + k) x / (1 + k |x|).
class TDistortion : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const double L = std::clamp(double(ParameterValue(C.Unit, 0)), 0.0, 0.999);
    const float K = float(2 * L / (1 - L));
    if (K == 0) return;
    for (size_t I = 0, N = size_t(AFrames) * size_t(AChannels); I < N; ++I)
      AData[I] = (1 + K) * AData[I] / (1 + K * std::fabs(AData[I]));
  }
};

// Gain computed from an envelope of the peaks, shared by the linked channels.
class TCompressor : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const float LThreshold = dsp::DecibelsToLinear(Param(U, 0)), LRatio = std::max(1.0f, Param(U, 1));
    const float LAttack = dsp::SmoothingCoefficient(Param(U, 2), RateOf(C));
    const float LRelease = dsp::SmoothingCoefficient(Param(U, 3), RateOf(C));
    const float LMakeup = dsp::DecibelsToLinear(Param(U, 4));
    const bool LLinked = ParameterValue(U, 6) != 0;
    const int32_t LEnvelopes = LLinked ? 1 : AChannels;
    FEnvelope.resize(size_t(LEnvelopes), 0.0f);
    // Above the threshold the level grows by 1/ratio of what the input grows by:
    // gain = (threshold / envelope) ^ (1 - 1/ratio).
    const float LExponent = 1 - 1 / LRatio;
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      for (int32_t E = 0; E < LEnvelopes; ++E) {
        const float LPeak = LLinked ? dsp::FramePeak(P, AChannels) : std::fabs(P[E]);
        float& V = FEnvelope[size_t(E)];
        V += (LPeak > V ? LAttack : LRelease) * (LPeak - V);
        const float G = V > LThreshold ? LMakeup * std::pow(LThreshold / V, LExponent) : LMakeup;
        if (LLinked)
          for (int32_t Ch = 0; Ch < AChannels; ++Ch) P[Ch] *= G;
        else
          P[E] *= G;
      }
    }
  }

 private:
  std::vector<float> FEnvelope;
};

// Never lets a frame out above the ceiling: the gain drops at once to what the
// frame needs and recovers over the release time.
class TLimiter : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const float LRelease = dsp::SmoothingCoefficient(Param(U, 0), RateOf(C));
    const float LCeiling = dsp::DecibelsToLinear(std::min(0.0f, Param(U, 1)));
    const float LBoost = dsp::DecibelsToLinear(std::max(0.0f, Param(U, 2)));
    const bool LLinked = ParameterValue(U, 3) != 0;  // linked mode: the channels share one gain
    FGain.resize(size_t(AChannels), 1.0f);
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      const float LLinkedPeak = dsp::FramePeak(P, AChannels) * LBoost;
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        const float LPeak = LLinked ? LLinkedPeak : std::fabs(P[Ch] * LBoost);
        const float LNeeded = LPeak > LCeiling ? LCeiling / LPeak : 1.0f;
        float& G = FGain[size_t(Ch)];
        G = std::min(LNeeded, G + LRelease * (1 - G));
        P[Ch] = std::clamp(P[Ch] * LBoost * G, -LCeiling, LCeiling);
      }
    }
  }

 private:
  std::vector<float> FGain;
};

// Raises the signal towards full scale by the peak it has seen, the peak falling
// back over the fade time; signals below the threshold are not raised further.
class TNormalize : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const double LFade = std::max(1.0, ParameterValue(U, 0));
    const float LThreshold = std::max(1e-6f, Param(U, 1));
    const float LMaximum = std::max(1.0f, Param(U, 2));
    const float LDecay = float(std::exp(-1000.0 / (LFade * RateOf(C))));
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      FPeak = std::max(dsp::FramePeak(P, AChannels), FPeak * LDecay);
      const float G = std::min(LMaximum, 1.0f / std::max(FPeak, LThreshold));
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) P[Ch] *= G;
    }
  }

 private:
  float FPeak = 0;
};

// Amplitude modulation by a low-frequency wave: a triangle morphing to a sine
// (shape), leaning forward or back (skew), flattened towards a square (square) with
// its high part lasting the duty cycle; the spread offsets the channels' phases.
class TTremolo : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const double LFrequency = std::max(0.0, ParameterValue(U, 0));
    const float LDepth = std::clamp(Param(U, 1), 0.0f, 1.0f);
    const double LShape = std::clamp(ParameterValue(U, 2), 0.0, 1.0), LSkew = std::clamp(ParameterValue(U, 3), -1.0, 1.0);
    const double LDuty = std::clamp(ParameterValue(U, 4), 0.01, 0.99), LSquare = std::clamp(ParameterValue(U, 5), 0.0, 1.0);
    const double LPhase = ParameterValue(U, 6), LSpread = ParameterValue(U, 7);
    const double LStep = LFrequency / RateOf(C);
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        double T = FPhase + LPhase + (AChannels > 1 ? LSpread * Ch / (AChannels - 1) : 0);
        T -= std::floor(T);
        // The duty cycle and the skew move the crest: the wave rises over LRise.
        const double LRise = std::clamp(LDuty + LSkew * 0.49, 0.01, 0.99);
        const double X = T < LRise ? T / LRise : 1 - (T - LRise) / (1 - LRise);  // triangle 0..1..0
        const double LSine = 0.5 - 0.5 * std::cos(dsp::Pi * X);
        double W = (1 - LShape) * X + LShape * LSine;
        W = std::clamp(0.5 + (W - 0.5) * (1 + 3 * LSquare), 0.0, 1.0);
        P[Ch] *= float(1 - LDepth * (1 - W));
      }
      FPhase += LStep;
      if (FPhase >= 1) FPhase -= std::floor(FPhase);
    }
  }

 private:
  double FPhase = 0;
};

}  // namespace filters

std::unique_ptr<TProcessor> MakeFilterProcessor(int32_t AType) {
  using namespace filters;
  switch (AType) {
    case FMOD_DSP_TYPE_LOWPASS: return std::make_unique<TFilterProcessor>(DesignLowPass);
    case FMOD_DSP_TYPE_ITLOWPASS: return std::make_unique<TFilterProcessor>(DesignITLowPass);
    case FMOD_DSP_TYPE_HIGHPASS: return std::make_unique<TFilterProcessor>(DesignHighPass);
    case FMOD_DSP_TYPE_LOWPASS_SIMPLE: return std::make_unique<TFilterProcessor>(DesignLowPassSimple);
    case FMOD_DSP_TYPE_HIGHPASS_SIMPLE: return std::make_unique<TFilterProcessor>(DesignHighPassSimple);
    case FMOD_DSP_TYPE_PARAMEQ: return std::make_unique<TFilterProcessor>(DesignParamEQ);
    case FMOD_DSP_TYPE_MULTIBAND_EQ: return std::make_unique<TFilterProcessor>(DesignMultibandEQ);
    case FMOD_DSP_TYPE_THREE_EQ: return std::make_unique<TThreeEQ>();
    case FMOD_DSP_TYPE_FADER: return std::make_unique<TFader>();
    case FMOD_DSP_TYPE_DISTORTION: return std::make_unique<TDistortion>();
    case FMOD_DSP_TYPE_COMPRESSOR: return std::make_unique<TCompressor>();
    case FMOD_DSP_TYPE_LIMITER: return std::make_unique<TLimiter>();
    case FMOD_DSP_TYPE_NORMALIZE: return std::make_unique<TNormalize>();
    case FMOD_DSP_TYPE_TREMOLO: return std::make_unique<TTremolo>();
    default: return nullptr;
  }
}

std::unique_ptr<TProcessor> MakeProcessor(const TDSP& AUnit, int32_t) {
  for (auto* LFamily : {MakeFilterProcessor, MakeTimeProcessor, MakeAnalysisProcessor, MakeRoutingProcessor})
    if (auto P = LFamily(AUnit.Type)) return P;
  return nullptr;  // mixer and unknown units pass the signal on
}

}  // namespace vantrel::audio
