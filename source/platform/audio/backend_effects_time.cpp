// Units that work through delay lines: echoes, plain delays, flanger and chorus,
// the pitch shifter, the reverbs.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <tuple>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace timefx {

using dsp::TDelayLine;

// Four floats in one SIMD register.
using TLanes = float __attribute__((vector_size(16)));

// Four lanes of four vectors turned: the I-th lane of the J-th vector goes to the J-th
// lane of the I-th.
inline void Transpose(TLanes& A, TLanes& B, TLanes& C, TLanes& D) {
  const TLanes LA = A, LB = B, LC = C, LD = D;
  A = TLanes{LA[0], LB[0], LC[0], LD[0]};
  B = TLanes{LA[1], LB[1], LC[1], LD[1]};
  C = TLanes{LA[2], LB[2], LC[2], LD[2]};
  D = TLanes{LA[3], LB[3], LC[3], LD[3]};
}

// Runs AStep over ACount frames, four at a time in lanes (the lambda takes a TLanes
// per array) and the rest one by one (it takes floats): a loop the compiler cannot
// vectorize itself, for the arrays may overlap as far as it knows.
template <size_t N, class TStep>
void InLanes(uint32_t ACount, const std::array<float*, N>& AArrays, TStep AStep) {
  uint32_t I = 0;
  for (; I + 4 <= ACount; I += 4) {
    std::array<TLanes, N> L;
    for (size_t K = 0; K < N; ++K) std::memcpy(&L[K], AArrays[K] + I, sizeof(TLanes));
    std::apply([&](auto&... A) { AStep(A...); }, L);
    for (size_t K = 0; K < N; ++K) std::memcpy(AArrays[K] + I, &L[K], sizeof(TLanes));
  }
  for (; I < ACount; ++I) std::apply([&](auto*... P) { AStep(*(P + I)...); }, AArrays);
}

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
    // Room for a run of frames behind the longest delay.
    EnsureLines(FLines, AChannels, uint32_t(LBase + LSweep) + 4 + Run);
    const double LStep = std::max(0.0, LFrequency) / LRate;
    // The sweep's cosine turns by a fixed angle each frame: a rotation, started exactly
    // at each block, instead of a cosine per frame and channel.
    const double LTurnCos = std::cos(2 * dsp::Pi * LStep), LTurnSin = std::sin(2 * dsp::Pi * LStep);
    std::array<double, Run> LDelays;
    std::array<float, Run> LDelayed;
    for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
      // The channels sweep a quarter turn apart, which widens the sound.
      const double LAngle = 2 * dsp::Pi * (FPhase + 0.25 * Ch);
      double LCos = std::cos(LAngle), LSin = std::sin(LAngle);
      TDelayLine& L = FLines[size_t(Ch)];
      for (uint32_t F0 = 0; F0 < AFrames; F0 += Run) {
        const uint32_t N = std::min<uint32_t>(Run, AFrames - F0);
        float* P = AData + size_t(F0) * size_t(AChannels) + size_t(Ch);
        for (uint32_t F = 0; F < N; ++F) {
          LDelays[F] = 1 + LBase + LSweep * (0.5 - 0.5 * LCos);
          const double LNextCos = LCos * LTurnCos - LSin * LTurnSin;
          LSin = LSin * LTurnCos + LCos * LTurnSin;
          LCos = LNextCos;
        }
        L.PushBlock(P, N, size_t(AChannels));
        L.TapFractionalBlock(LDelays.data(), LDelayed.data(), N);
        for (uint32_t F = 0; F < N; ++F) {
          float& X = P[size_t(F) * size_t(AChannels)];
          X = (1 - LMix) * X + LMix * LDelayed[F];
        }
      }
    }
    for (uint32_t F = 0; F < AFrames; ++F) {
      FPhase += LStep;
      if (FPhase >= 1) FPhase -= std::floor(FPhase);
    }
  }

 private:
  static constexpr uint32_t Run = 64;  // frames of one channel worked at once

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
// signal shaped by a low shelf and a high cut. It runs a block of frames at a time, no
// longer than its shortest line (every value a line gives in a block was pushed before
// the block), so that its lines are read and written as runs rather than frame by frame.
class TReverb : public TProcessor {
 public:
  static constexpr uint32_t MaxBlock = 128;

  double Memory(const TDSP& U) const override { return (ParameterValue(U, 1) + ParameterValue(U, 2)) / 1000; }
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const int32_t LRate = C.System.Rate;
    if (Changed(U) || AChannels != FChannels) Design(U, LRate, AChannels);
    const size_t LChannels = size_t(std::max(AChannels, 0));
    FWet.resize(size_t(AFrames) * LChannels);
    float* const In = FBuffers[0].data();
    float* const Early = FBuffers[1].data();
    float* const Late = FBuffers[2].data();
    for (uint32_t F0 = 0; F0 < AFrames; F0 += FBlock) {
      const uint32_t B = std::min(FBlock, AFrames - F0);
      // The input, averaged over the channels; a mono one (a 3D voice's) as it is.
      if (AChannels == 1) {
        FPreDelay.PushBlock(AData + F0, B);
      } else {
        for (uint32_t F = 0; F < B; ++F) {
          const float* P = AData + size_t(F0 + F) * LChannels;
          float LIn = 0;
          for (int32_t Ch = 0; Ch < AChannels; ++Ch) LIn += P[Ch];
          In[F] = LIn / float(std::max(AChannels, 1));
        }
        FPreDelay.PushBlock(In, B);
      }
      for (size_t K = 0; K < FEarlyTaps.size(); ++K) {
        const float G = FEarlyGains[K];
        FPreDelay.Stretches(FPreDelay.TapStart(FEarlyTaps[K], B), B, [&](float* ATaps, uint32_t ACount, uint32_t AAt) {
          if (K == 0)
            InLanes<2>(ACount, {Early + AAt, ATaps}, [G](auto& E, auto& T) { E = G * T; });
          else
            InLanes<2>(ACount, {Early + AAt, ATaps}, [G](auto& E, auto& T) { E += G * T; });
        });
      }
      if (FEarlyTaps.empty()) std::fill(Early, Early + B, 0.0f);
      // Diffusion: a series of all-pass filters before the tail, each with its whole
      // length as delay: its oldest values are overwritten in place.
      FPreDelay.TapBlock(FLateTap, Late, B);
      for (TDelayLine& D : FDiffusers) {
        const float G = FDiffusion;
        D.Stretches(D.WritePosition(), B, [&](float* ARing, uint32_t ACount, uint32_t AAt) {
          InLanes<2>(ACount, {ARing, Late + AAt}, [G](auto& R, auto& L) {
            const auto LDelayed = R;
            R = L + G * LDelayed;
            L = LDelayed - G * R;
          });
        });
        D.Advance(B);
      }
      // The eight lines in two groups of four lanes: each frame's decay and damping work
      // on all of them at once. Each line's oldest values, read four frames at a time and
      // turned into frames, are overwritten in place by what goes into it.
      std::array<float*, 8> LRing;
      std::array<size_t, 8> LAt, LSize;
      for (size_t K = 0; K < 8; ++K) {
        LRing[K] = FLines[K].Ring();
        LAt[K] = FLines[K].WritePosition();
        LSize[K] = FLines[K].Capacity();
      }
      // Where line K's value for frame F of the block lies (F is below the line's length).
      const auto LIndex = [&](size_t K, uint32_t F) {
        const size_t I = LAt[K] + F;
        return I >= LSize[K] ? I - LSize[K] : I;
      };
      // Decay and damping in one step, d := a d + b v (a the damping coefficient, b the
      // rest of the step times the line's gain): each frame waits on the one before for
      // a product and a sum only.
      TLanes LDamp[2], LHold[2], LTake[2];
      std::memcpy(LDamp, FDamp.data(), sizeof LDamp);
      for (size_t K = 0; K < 8; ++K) {
        LHold[K / 4][K % 4] = FDampCoefficient[K];
        LTake[K / 4][K % 4] = (1 - FDampCoefficient[K]) * FGains[K];
      }
      float* const Tails = FTails.data();  // the four tails (the channels take them in turn), each a run
      // Four frames of the eight lines (by line, four frames in lanes) once decayed and
      // damped: the reflection of each frame and what goes into the lines, and the tails.
      const auto LMix = [](std::array<TLanes, 8>& R, const TLanes& ALate, std::array<TLanes, 4>& ATails) {
        TLanes LSum = R[0];
        for (size_t K = 1; K < 8; ++K) LSum += R[K];
        const TLanes LReflect = LSum * 2 / 8;
        for (size_t K = 0; K < 4; ++K) ATails[K] = 0.5f * (R[K * 2] - R[(K * 2 + 3) % 8] + R[(K * 2 + 5) % 8]);
        for (TLanes& V : R) V = V - LReflect + ALate;
      };
      std::array<TLanes, 4> LTails;
      uint32_t F = 0;
      for (; F + 4 <= B; F += 4) {
        std::array<TLanes, 8> R;  // by line, four frames; turned, by frame, four lines
        for (size_t K = 0; K < 8; ++K) {
          const size_t I = LIndex(K, F);
          if (I + 4 <= LSize[K])
            std::memcpy(&R[K], LRing[K] + I, sizeof(TLanes));
          else
            for (uint32_t G = 0; G < 4; ++G) R[K][G] = LRing[K][LIndex(K, F + G)];
        }
        // The decay and damping go frame by frame, for all lines at once.
        Transpose(R[0], R[1], R[2], R[3]);
        Transpose(R[4], R[5], R[6], R[7]);
        for (size_t G = 0; G < 4; ++G)
          for (size_t H = 0; H < 2; ++H) {
            TLanes& V = R[G + 4 * H];
            V = LDamp[H] = LHold[H] * LDamp[H] + LTake[H] * V;
          }
        Transpose(R[0], R[1], R[2], R[3]);
        Transpose(R[4], R[5], R[6], R[7]);
        TLanes LLate;
        std::memcpy(&LLate, Late + F, sizeof LLate);
        LMix(R, LLate, LTails);
        for (size_t K = 0; K < 4; ++K) std::memcpy(Tails + K * FBlock + F, &LTails[K], sizeof(TLanes));
        for (size_t K = 0; K < 8; ++K) {
          const size_t I = LIndex(K, F);
          if (I + 4 <= LSize[K])
            std::memcpy(LRing[K] + I, &R[K], sizeof(TLanes));
          else
            for (uint32_t G = 0; G < 4; ++G) LRing[K][LIndex(K, F + G)] = R[K][G];
        }
      }
      for (; F < B; ++F) {
        // One frame in the first lane.
        std::array<TLanes, 8> R{};
        TLanes LValues[2];
        for (size_t K = 0; K < 8; ++K) LValues[K / 4][K % 4] = LRing[K][LIndex(K, F)];
        for (int H = 0; H < 2; ++H) LDamp[H] = LHold[H] * LDamp[H] + LTake[H] * LValues[H];
        for (size_t K = 0; K < 8; ++K) R[K][0] = LDamp[K / 4][K % 4];
        LMix(R, TLanes{Late[F], 0, 0, 0}, LTails);
        for (size_t K = 0; K < 4; ++K) Tails[K * FBlock + F] = LTails[K][0];
        for (size_t K = 0; K < 8; ++K) LRing[K][LIndex(K, F)] = R[K][0];
      }
      std::memcpy(FDamp.data(), LDamp, sizeof LDamp);
      for (TDelayLine& L : FLines) L.Advance(B);
      const float LEarlyShare = 1 - FLateShare, LLateShare = FLateShare;
      if (AChannels == 1) {
        InLanes<3>(B, {FWet.data() + F0, Early, Tails}, [=](auto& W, auto& E, auto& T) {
          W = LEarlyShare * E + LLateShare * T;
        });
      } else {
        for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
          const float* T = Tails + (size_t(Ch) % 4) * FBlock;
          float* W = FWet.data() + size_t(F0) * LChannels + size_t(Ch);
          for (uint32_t G = 0; G < B; ++G) W[size_t(G) * LChannels] = LEarlyShare * Early[G] + LLateShare * T[G];
        }
      }
    }
    FShape.Process(FWet.data(), AFrames, AChannels);
    const float LDry = FDry, LWet = FWetGain;
    InLanes<2>(uint32_t(size_t(AFrames) * LChannels), {AData, FWet.data()},
               [LDry, LWet](auto& D, auto& W) { D = LDry * D + LWet * W; });
  }

 private:
  void Design(const TDSP& U, int32_t ARate, int32_t AChannels) {
    const double LDecay = std::max(0.1, ParameterValue(U, 0) / 1000);
    const double LEarlyDelay = std::max(0.0, ParameterValue(U, 1)) / 1000, LLateDelay = std::max(0.0, ParameterValue(U, 2)) / 1000;
    const double LHFReference = std::clamp(ParameterValue(U, 3), 20.0, ARate * 0.45);
    const double LHFRatio = std::clamp(ParameterValue(U, 4) / 100, 0.1, 1.0);
    const double LDensity = std::clamp(ParameterValue(U, 6) / 100, 0.1, 1.0);
    FDiffusion = float(0.75 * std::clamp(ParameterValue(U, 5) / 100, 0.0, 1.0));
    // Room for a block behind the longest tap.
    const uint32_t LPre = uint32_t((LEarlyDelay + LLateDelay) * ARate) + 2;
    if (FPreDelay.Capacity() < LPre + 1 + MaxBlock) FPreDelay.Resize(LPre + 1 + MaxBlock);
    // Early reflections spread over the late delay after the early one.
    static constexpr std::array<double, 6> Places{0.0, 0.19, 0.33, 0.52, 0.71, 0.89};
    static constexpr std::array<float, 6> Levels{0.75f, 0.55f, 0.45f, 0.35f, 0.28f, 0.2f};
    FEarlyTaps.clear();
    FEarlyGains.clear();
    // A reflection later than the line holds reads its oldest value.
    for (size_t K = 0; K < Places.size(); ++K) {
      const uint32_t LTap = std::max(1u, uint32_t((LEarlyDelay + Places[K] * std::max(LLateDelay, 0.01)) * ARate));
      FEarlyTaps.push_back(std::min(LTap, LPre + 1));
      FEarlyGains.push_back(Levels[K]);
    }
    FLateTap = std::max(1u, uint32_t((LEarlyDelay + LLateDelay) * ARate));
    FBlock = MaxBlock;
    static constexpr std::array<int32_t, 4> Diffusers{142, 107, 379, 277};
    FDiffusers.resize(Diffusers.size());
    for (size_t K = 0; K < Diffusers.size(); ++K) {
      FDiffusers[K].Resize(uint32_t(Diffusers[K] * ARate / 44100) + 1);
      FBlock = std::min(FBlock, FDiffusers[K].Capacity());
    }
    // Line lengths of no common measure; density stretches them.
    static constexpr std::array<int32_t, 8> Lengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const double LOmega = 2 * dsp::Pi * LHFReference / ARate;
    for (size_t K = 0; K < 8; ++K) {
      const uint32_t N = std::max(8u, uint32_t(Lengths[K] * (0.5 + LDensity) * ARate / 44100));
      if (FLines[K].Capacity() != N) FLines[K].Resize(N);
      FBlock = std::min(FBlock, N);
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
    for (auto& LBuffer : FBuffers) LBuffer.resize(FBlock);
    FTails.resize(size_t(FBlock) * 4);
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
  // Frames a block holds: at most MaxBlock, and no more than the shortest line.
  uint32_t FBlock = 1;
  // A block's input, early reflections and late input.
  std::array<std::vector<float>, 3> FBuffers;
  // The four tails of each frame of a block.
  std::vector<float> FTails;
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
