// The signal-processing kit the library's own effects are built from: biquad
// filters designed from the usual cookbook formulas, one-pole filters, fractional
// delay lines, a radix-2 FFT, and decibel conversions. Nothing here knows about
// OpenAL or the library's objects.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace vantrel::audio::dsp {

inline constexpr double Pi = 3.14159265358979323846;

inline float DecibelsToLinear(double ADecibels) {
  return ADecibels <= -80 ? 0.0f : float(std::pow(10.0, ADecibels / 20.0));
}

inline float LinearToDecibels(double AGain) { return AGain <= 1e-10 ? -200.0f : float(20.0 * std::log10(AGain)); }

// The largest magnitude among the AChannels samples of one frame.
inline float FramePeak(const float* AFrame, int32_t AChannels) {
  float R = 0;
  for (int32_t C = 0; C < AChannels; ++C) R = std::max(R, std::fabs(AFrame[C]));
  return R;
}

// The coefficient of a one-pole smoother that covers 1 - 1/e of a step in AMilliseconds.
inline float SmoothingCoefficient(double AMilliseconds, int32_t ARate) {
  if (AMilliseconds <= 0) return 1.0f;
  return float(1.0 - std::exp(-1000.0 / (AMilliseconds * ARate)));
}

// Transposed direct form II biquad; one state per channel.
struct TBiquad {
  enum class TKind { LowPass, HighPass, BandPass, Notch, AllPass, Peaking, LowShelf, HighShelf };

  float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;

  // AQ is the quality (resonance); AGain in dB for peaking and shelves.
  void Design(TKind AKind, double AFrequency, double AQ, double AGainDecibels, int32_t ARate);
  // A peaking filter AOctaves wide.
  void DesignPeakingOctaves(double AFrequency, double AOctaves, double AGainDecibels, int32_t ARate);
  bool IsIdentity() const { return B0 == 1 && B1 == 0 && B2 == 0 && A1 == 0 && A2 == 0; }
};

struct TBiquadState {
  float Z1 = 0, Z2 = 0;
  float Run(const TBiquad& F, float X) {
    const float Y = F.B0 * X + Z1;
    Z1 = F.B1 * X - F.A1 * Y + Z2;
    Z2 = F.B2 * X - F.A2 * Y;
    return Y;
  }
};

// A cascade of biquads run over interleaved frames, one state set per channel.
class TFilterChain {
 public:
  void Set(std::vector<TBiquad> AStages, int32_t AChannels);
  void Process(float* AData, uint32_t AFrames, int32_t AChannels);
  bool Empty() const { return FStages.empty(); }

 private:
  std::vector<TBiquad> FStages;
  std::vector<TBiquadState> FStates;  // channel-major
  int32_t FChannels = 0;
};

// A first-order low- or high-pass.
struct TOnePole {
  float A = 1;  // the smoothing coefficient
  void LowPass(double ACutoff, int32_t ARate) { A = float(1.0 - std::exp(-2.0 * Pi * ACutoff / ARate)); }
};

// A delay line of one channel read at a fractional delay in frames.
class TDelayLine {
 public:
  void Resize(uint32_t AFrames);
  uint32_t Capacity() const { return uint32_t(FData.size()); }
  void Push(float AValue) {
    FData[FWrite] = AValue;
    FWrite = FWrite + 1 == FData.size() ? 0 : FWrite + 1;
  }
  // The value pushed ADelay frames before the next push (1 is the last one pushed);
  // a delay beyond the capacity reads the oldest value.
  float Tap(uint32_t ADelay) const {
    const size_t N = FData.size();
    const size_t D = std::min<size_t>(ADelay, N);
    return FData[FWrite >= D ? FWrite - D : FWrite + N - D];
  }
  float TapFractional(double ADelay) const;
  void Clear();

 private:
  std::vector<float> FData{0.0f};
  size_t FWrite = 0;
};

// In-place radix-2 FFT of a power-of-two length; AInverse gives the unscaled inverse.
void FFT(std::complex<float>* AData, uint32_t ACount, bool AInverse);

// A window of ALength points: 0 rectangle, 1 triangle, 2 Hamming, 3 Hann, 4 Blackman,
// 5 Blackman-Harris.
std::vector<float> Window(int32_t AType, uint32_t ALength);

inline uint32_t NextPowerOfTwo(uint32_t AValue) {
  uint32_t R = 1;
  while (R < AValue && R < (1u << 30)) R <<= 1;
  return R;
}

}  // namespace vantrel::audio::dsp
