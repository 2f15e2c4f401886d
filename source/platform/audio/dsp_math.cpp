/*
 * Implements the out-of-line parts of the DSP kit: biquad coefficient design, running a biquad
 * cascade in place over interleaved frames, the block operations of the ring-buffer delay line, an
 * in-place FFT and window tables. Design turns a kind, frequency, Q and gain into coefficients
 * normalised by a0. TFilterChain::Set stores a cascade and sizes its per-channel states, and
 * Process runs the cascade channel by channel. The delay line's ring FData and write index FWrite
 * are shared by every push and tap. Block pushes advance FWrite by the run's length, so TapBlock
 * and TapFractionalBlock read a run back after its PushBlock, counting from the present FWrite.
 */
#include "platform/audio/dsp_math.h"

#include <algorithm>

namespace vantrel::audio::dsp {

void TBiquad::Design(TKind AKind, double AFrequency, double AQ, double AGainDecibels, int32_t ARate) {
  // Keeping F below half the rate keeps W under π, so SinW and with it Alpha stay positive.
  const double F = std::clamp(AFrequency, 1.0, ARate * 0.499);
  // The 0.01 floor keeps Alpha finite; a Q of zero would divide by zero.
  const double Q = std::max(AQ, 0.01);
  const double W = 2 * Pi * F / ARate;
  const double CosW = std::cos(W), SinW = std::sin(W);
  const double Alpha = SinW / (2 * Q);
  // Dividing the decibels by 40 rather than 20 makes A the square root of the linear gain, so the
  // peaking filter reaches A squared at its centre: +6 dB gives A of about 1.41.
  const double A = std::pow(10.0, AGainDecibels / 40);
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (AKind) {
    case TKind::LowPass:
      b0 = (1 - CosW) / 2, b1 = 1 - CosW, b2 = (1 - CosW) / 2;
      a0 = 1 + Alpha, a1 = -2 * CosW, a2 = 1 - Alpha;
      break;
    case TKind::HighPass:
      b0 = (1 + CosW) / 2, b1 = -(1 + CosW), b2 = (1 + CosW) / 2;
      a0 = 1 + Alpha, a1 = -2 * CosW, a2 = 1 - Alpha;
      break;
    case TKind::BandPass:
      b0 = Alpha, b1 = 0, b2 = -Alpha;
      a0 = 1 + Alpha, a1 = -2 * CosW, a2 = 1 - Alpha;
      break;
    case TKind::Notch:
      b0 = 1, b1 = -2 * CosW, b2 = 1;
      a0 = 1 + Alpha, a1 = -2 * CosW, a2 = 1 - Alpha;
      break;
    case TKind::AllPass:
      b0 = 1 - Alpha, b1 = -2 * CosW, b2 = 1 + Alpha;
      a0 = 1 + Alpha, a1 = -2 * CosW, a2 = 1 - Alpha;
      break;
    case TKind::Peaking:
      b0 = 1 + Alpha * A, b1 = -2 * CosW, b2 = 1 - Alpha * A;
      a0 = 1 + Alpha / A, a1 = -2 * CosW, a2 = 1 - Alpha / A;
      break;
    case TKind::LowShelf: {
      // S is the 2·sqrt(A)·Alpha term both shelves share. At 0 dB, A is 1 and each b equals its a,
      // giving a flat response.
      const double S = 2 * std::sqrt(A) * Alpha;
      b0 = A * ((A + 1) - (A - 1) * CosW + S), b1 = 2 * A * ((A - 1) - (A + 1) * CosW);
      b2 = A * ((A + 1) - (A - 1) * CosW - S);
      a0 = (A + 1) + (A - 1) * CosW + S, a1 = -2 * ((A - 1) + (A + 1) * CosW), a2 = (A + 1) + (A - 1) * CosW - S;
      break;
    }
    case TKind::HighShelf: {
      const double S = 2 * std::sqrt(A) * Alpha;
      b0 = A * ((A + 1) + (A - 1) * CosW + S), b1 = -2 * A * ((A - 1) + (A + 1) * CosW);
      b2 = A * ((A + 1) + (A - 1) * CosW - S);
      a0 = (A + 1) - (A - 1) * CosW + S, a1 = 2 * ((A - 1) - (A + 1) * CosW), a2 = (A + 1) - (A - 1) * CosW - S;
      break;
    }
  }
  // Dividing by a0 gives the form TBiquadState::Run uses, where the output's own coefficient is 1;
  // a0 itself is not kept.
  B0 = float(b0 / a0), B1 = float(b1 / a0), B2 = float(b2 / a0), A1 = float(a1 / a0), A2 = float(a2 / a0);
}

void TBiquad::DesignPeakingOctaves(double AFrequency, double AOctaves, double AGainDecibels, int32_t ARate) {
  // The quality of a band AOctaves wide around its centre.
  const double N = std::max(AOctaves, 0.01);
  // For one octave 2^N is 2, so Q = sqrt(2) / 1 ≈ 1.414; two octaves give 2 / 3 ≈ 0.667. The 0.01
  // floor keeps 2^N - 1 above zero.
  const double Q = std::sqrt(std::pow(2.0, N)) / (std::pow(2.0, N) - 1);
  Design(TKind::Peaking, AFrequency, Q, AGainDecibels, ARate);
}

void TFilterChain::Set(std::vector<TBiquad> AStages, int32_t AChannels) {
  // This is compared before the members are overwritten: only a change in stage count or channel
  // count discards the filters' memory.
  const bool LSameShape = AStages.size() == FStages.size() && AChannels == FChannels;
  FStages = std::move(AStages);
  FChannels = AChannels;
  // New coefficients keep the running state, so a sweep does not click.
  if (!LSameShape) FStates.assign(FStages.size() * size_t(std::max(AChannels, 0)), TBiquadState{});
}

namespace {

// One or two filters over one channel's samples, AStride apart: filters and states in
// locals, which the samples cannot alias, so that they stay in registers over the run.
void RunOne(const TBiquad* AFilters, TBiquadState* AStates, float* AData, uint32_t AFrames, int32_t AStride) {
  const TBiquad F = AFilters[0];
  TBiquadState S = AStates[0];
  for (uint32_t I = 0; I < AFrames; ++I, AData += AStride) *AData = S.Run(F, *AData);
  // The state is written back so that the next block continues from this block's last two inputs
  // and outputs.
  AStates[0] = S;
}

// Each sample passes F0 and then F1 before the next sample is read, so one pass over the samples
// does two stages, in FStages order.
void RunTwo(const TBiquad* AFilters, TBiquadState* AStates, float* AData, uint32_t AFrames, int32_t AStride) {
  const TBiquad F0 = AFilters[0], F1 = AFilters[1];
  TBiquadState S0 = AStates[0], S1 = AStates[1];
  for (uint32_t I = 0; I < AFrames; ++I, AData += AStride) *AData = S1.Run(F1, S0.Run(F0, *AData));
  AStates[0] = S0;
  AStates[1] = S1;
}

}  // namespace

void TFilterChain::Process(float* AData, uint32_t AFrames, int32_t AChannels) {
  if (FStages.empty()) return;
  // A new channel count resizes and zeroes the states before they are indexed; Set is given a copy
  // of the present stages.
  if (AChannels != FChannels) Set(FStages, AChannels);
  const size_t LStages = FStages.size();
  for (int32_t C = 0; C < AChannels; ++C) {
    // Channel C's states start at C × stages, the channel-major layout Set sizes. Its samples
    // start at AData + C and lie AChannels apart.
    TBiquadState* S = &FStates[size_t(C) * LStages];
    float* P = AData + C;
    // Longer cascades go two stages at a time.
    size_t K = 0;
    // Example: five stages run as the pairs 0–1 and 2–3, then RunOne runs stage 4.
    for (; K + 2 <= LStages; K += 2) RunTwo(&FStages[K], S + K, P, AFrames, AChannels);
    if (K < LStages) RunOne(&FStages[K], S + K, P, AFrames, AChannels);
  }
}

void TDelayLine::Resize(uint32_t AFrames) {
  // A request for zero frames becomes 1, so the modulo in PushBlock and Advance never divides by
  // zero.
  const size_t N = std::max<uint32_t>(AFrames, 1);
  // An unchanged size keeps the stored values and the write position; any other size zeroes the
  // ring.
  if (N == FData.size()) return;
  FData.assign(N, 0.0f);
  FWrite = 0;
}

// ACount must be at most the capacity, because the part past the ring's end is copied only into
// the ring's start.
void TDelayLine::PushBlock(const float* AValues, uint32_t ACount, size_t AStride) {
  const size_t N = FData.size();
  // Up to the end of the ring, then from its start.
  const size_t LFirst = std::min<size_t>(ACount, N - FWrite);
  float* const LTo = FData.data();
  if (AStride == 1) {
    std::copy(AValues, AValues + LFirst, LTo + FWrite);
    std::copy(AValues + LFirst, AValues + ACount, LTo);
  } else {
    for (size_t I = 0; I < LFirst; ++I) LTo[FWrite + I] = AValues[I * AStride];
    for (size_t I = LFirst; I < ACount; ++I) LTo[I - LFirst] = AValues[I * AStride];
  }
  // Example: capacity 8, FWrite 6, ACount 4 writes slots 6, 7, 0 and 1, and FWrite becomes 2.
  FWrite = (FWrite + ACount) % N;
}

// Example: capacity 8, three values pushed at 2, 3 and 4, so the write position is now 5, and
// ADelay 1. TapStart gives (5 + 16 - 3 + 1 - 1) % 8 = 2, the slot of the first of the three.
void TDelayLine::TapBlock(uint32_t ADelay, float* AOut, uint32_t ACount) const {
  // After the I-th of the last ACount pushes the write position was ACount - 1 - I
  // behind the present one.
  CopyOut(TapStart(ADelay, ACount), AOut, ACount);
}

void TDelayLine::TapFractionalBlock(const double* ADelays, float* AOut, uint32_t ACount) const {
  const size_t N = FData.size();
  const float* const LData = FData.data();
  // Right after the I-th value was pushed the write position was LFirst + I + 1 (mod N).
  const size_t LFirst = (FWrite + N - ACount) % N;
  // Indices wrap by subtraction: a division per value would cost more than the rest.
  const auto LWrap = [N](size_t AIndex) {
    if (AIndex >= N) AIndex -= N;
    return AIndex >= N ? AIndex - N : AIndex;
  };
  for (uint32_t I = 0; I < ACount; ++I) {
    // As in TapFractional, delays are clamped to 1..N. LWhole is the whole frames, and T is the
    // fraction toward one frame older.
    const double D = std::clamp(ADelays[I], 1.0, double(N));
    const size_t LWhole = size_t(D);
    const float T = float(D - double(LWhole));
    // Example: capacity 8, FWrite 5 and ACount 3 give LFirst 2. For I 0 at delay 1.5, LAt =
    // LWrap(10) = 2, the value just pushed, and B is slot 1, so the output is their mean.
    const size_t LAt = LWrap(LFirst + I + 1 + N - LWhole);  // below 3N: a delay of at most N
    const float A = LData[LAt];
    // One frame further back is the slot before, across the ring's start.
    const float B = LWhole + 1 <= N ? LData[LAt == 0 ? N - 1 : LAt - 1] : A;
    AOut[I] = A + (B - A) * T;
  }
}

void TDelayLine::CopyOut(size_t AFrom, float* AOut, uint32_t ACount, size_t AStride) const {
  // LFirst is what fits before the ring's end and the rest comes from slot 0 on, so ACount must
  // not exceed the capacity.
  const size_t LFirst = std::min<size_t>(ACount, FData.size() - AFrom);
  const float* const LFrom = FData.data();
  if (AStride == 1) {
    std::copy(LFrom + AFrom, LFrom + AFrom + LFirst, AOut);
    std::copy(LFrom, LFrom + (ACount - LFirst), AOut + LFirst);
    return;
  }
  for (size_t I = 0; I < LFirst; ++I) AOut[I * AStride] = LFrom[AFrom + I];
  for (size_t I = LFirst; I < ACount; ++I) AOut[I * AStride] = LFrom[I - LFirst];
}

void TDelayLine::Clear() {
  std::fill(FData.begin(), FData.end(), 0.0f);
  FWrite = 0;
}

void FFT(std::complex<float>* AData, uint32_t ACount, bool AInverse) {
  // Bit-reversal permutation. J holds I's reversed index, stepped on by clearing its set top bits
  // and setting the first clear one. Swapping only when I < J moves each pair once: for 8 points,
  // 1 pairs with 4 and 3 with 6.
  for (uint32_t I = 1, J = 0; I < ACount; ++I) {
    uint32_t Bit = ACount >> 1;
    for (; J & Bit; Bit >>= 1) J ^= Bit;
    J ^= Bit;
    if (I < J) std::swap(AData[I], AData[J]);
  }
  // Butterflies of length 2, 4, and so on up to ACount. W starts at 1 and is multiplied by Step
  // once per K. ACount must be a power of two; 0 or 1 leaves the data unchanged.
  for (uint32_t Length = 2; Length <= ACount; Length <<= 1) {
    // The forward transform uses the negative angle. The inverse only flips the sign and does not
    // divide by ACount.
    const double Angle = 2 * Pi / Length * (AInverse ? 1 : -1);
    const std::complex<float> Step(float(std::cos(Angle)), float(std::sin(Angle)));
    for (uint32_t I = 0; I < ACount; I += Length) {
      std::complex<float> W(1, 0);
      for (uint32_t K = 0; K < Length / 2; ++K) {
        const std::complex<float> U = AData[I + K];
        const std::complex<float> V = AData[I + K + Length / 2] * W;
        AData[I + K] = U + V;
        AData[I + K + Length / 2] = U - V;
        W *= Step;
      }
    }
  }
}

std::vector<float> Window(int32_t AType, uint32_t ALength) {
  std::vector<float> W(ALength, 1.0f);
  // Fewer than two points give all ones, or an empty vector for zero, because N below would be
  // zero.
  if (ALength < 2) return W;
  const double N = ALength - 1;
  for (uint32_t I = 0; I < ALength; ++I) {
    // X runs from 0 at the first point to 1 at the last, so each window is symmetric. Types 1 and
    // 3 end at 0, and type 0 and unknown types take the default case and stay at 1.
    const double X = I / N;
    switch (AType) {
      case 1: W[I] = float(1 - std::fabs(2 * X - 1)); break;
      case 2: W[I] = float(0.54 - 0.46 * std::cos(2 * Pi * X)); break;
      case 3: W[I] = float(0.5 - 0.5 * std::cos(2 * Pi * X)); break;
      case 4: W[I] = float(0.42 - 0.5 * std::cos(2 * Pi * X) + 0.08 * std::cos(4 * Pi * X)); break;
      case 5:
        W[I] = float(0.35875 - 0.48829 * std::cos(2 * Pi * X) + 0.14128 * std::cos(4 * Pi * X) -
                     0.01168 * std::cos(6 * Pi * X));
        break;
      default: break;
    }
  }
  return W;
}

}  // namespace vantrel::audio::dsp
