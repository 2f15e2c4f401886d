// The signal-processing kit the library's own effects are built from: biquad
// filters designed from the usual cookbook formulas, one-pole filters, fractional
// delay lines, a radix-2 FFT, and decibel conversions. Nothing here knows about
// OpenAL or the library's objects.
#pragma once

#include <algorithm>
#include <array>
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

// A biquad's coefficients; one state per channel.
struct TBiquad {
  enum class TKind { LowPass, HighPass, BandPass, Notch, AllPass, Peaking, LowShelf, HighShelf };

  float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;

  // AQ is the quality (resonance); AGain in dB for peaking and shelves.
  void Design(TKind AKind, double AFrequency, double AQ, double AGainDecibels, int32_t ARate);
  // A peaking filter AOctaves wide.
  void DesignPeakingOctaves(double AFrequency, double AOctaves, double AGainDecibels, int32_t ARate);
  bool IsIdentity() const { return B0 == 1 && B1 == 0 && B2 == 0 && A1 == 0 && A2 == 0; }
};

// Direct form I: the last two inputs and outputs. Each sample waits on the one before
// for a product and a difference only (the transposed form waits for three steps).
struct TBiquadState {
  float X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
  float Run(const TBiquad& F, float X) {
    const float Y = (F.B0 * X + F.B1 * X1 + F.B2 * X2 - F.A2 * Y2) - F.A1 * Y1;
    X2 = X1;
    X1 = X;
    Y2 = Y1;
    Y1 = Y;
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
  // Between two taps, by straight-line interpolation.
  float TapFractional(double ADelay) const {
    const double D = std::clamp(ADelay, 1.0, double(FData.size()));
    const uint32_t I = uint32_t(D);
    const float T = float(D - I);
    const float A = Tap(I);
    const float B = I + 1 <= FData.size() ? Tap(I + 1) : A;
    return A + (B - A) * T;
  }
  void Clear();

  // Runs of frames at once, for units that work a block at a time. PushBlock pushes
  // ACount values (at most the capacity); TapBlock then gives, for each of them, what
  // Tap(ADelay) gave right after it was pushed, while ADelay + ACount is at most the
  // capacity + 1 (else later pushes of the run overwrote what a tap would have read).
  // OldestBlock gives what Tap(Capacity()) gives before each of the next ACount pushes
  // (at most the capacity): the values those pushes overwrite, when the line's whole
  // length is its delay. AStride spaces the values in memory (interleaved lines).
  void PushBlock(const float* AValues, uint32_t ACount, size_t AStride = 1);
  void TapBlock(uint32_t ADelay, float* AOut, uint32_t ACount) const;
  // The same for TapFractional, each value at its own delay (every delay + ACount at
  // most the capacity + 1).
  void TapFractionalBlock(const double* ADelays, float* AOut, uint32_t ACount) const;
  // The ring itself, for a unit that reads a line's oldest values and overwrites them in
  // place (a line whose whole length is its delay): the next push writes at
  // WritePosition(), and Advance moves that on by ACount pushes.
  float* Ring() { return FData.data(); }
  const float* Ring() const { return FData.data(); }
  size_t WritePosition() const { return FWrite; }
  void Advance(uint32_t ACount) { FWrite = (FWrite + ACount) % FData.size(); }
  // Calls AVisit (pointer into the ring, count, offset in the run) for the one or two
  // stretches of the ring that hold ACount values from AFrom on.
  template <class TVisit>
  void Stretches(size_t AFrom, uint32_t ACount, TVisit AVisit) {
    const uint32_t LFirst = uint32_t(std::min<size_t>(ACount, FData.size() - AFrom));
    AVisit(FData.data() + AFrom, LFirst, 0u);
    if (LFirst < ACount) AVisit(FData.data(), ACount - LFirst, LFirst);
  }
  // Where TapBlock(ADelay, ..., ACount) starts reading.
  size_t TapStart(uint32_t ADelay, uint32_t ACount) const {
    const size_t N = FData.size();
    return (FWrite + 2 * N - ACount + 1 - std::min<size_t>(ADelay, N)) % N;
  }
  void OldestBlock(float* AOut, uint32_t ACount, size_t AStride = 1) const { CopyOut(FWrite, AOut, ACount, AStride); }

 private:
  // ACount values from AFrom on, around the end of the ring.
  void CopyOut(size_t AFrom, float* AOut, uint32_t ACount, size_t AStride = 1) const;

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
