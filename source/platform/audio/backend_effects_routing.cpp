// Units that place or route the signal: the panners, the channel mix, sends and
// returns, transceivers, and an oscillator standing in a chain. Sends and
// transceivers exchange the signal through buses kept by the mixer clock, so a
// receiver hears a sender's frames at the moment they were meant for.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

void TBus::Add(uint64_t AClock, const float* ASource, uint32_t AFrames, int32_t AChannels, float AGain) {
  if (Data.empty()) {
    Data.assign(size_t(BusFrames) * BusChannels, 0.0f);
    Stamps.assign(BusFrames, 0);
  }
  for (uint32_t F = 0; F < AFrames; ++F) {
    const uint64_t LClock = AClock + F;
    const size_t I = size_t(LClock % BusFrames);
    float* P = &Data[I * BusChannels];
    if (Stamps[I] != LClock + 1) {
      std::fill(P, P + BusChannels, 0.0f);
      Stamps[I] = LClock + 1;
    }
    for (int32_t Ch = 0; Ch < std::min(AChannels, BusChannels); ++Ch)
      P[Ch] += AGain * ASource[size_t(F) * size_t(AChannels) + size_t(Ch)];
  }
}

void TBus::MixInto(uint64_t AClock, float* ATarget, uint32_t AFrames, int32_t AChannels, float AGain) const {
  if (Data.empty()) return;
  for (uint32_t F = 0; F < AFrames; ++F) {
    const uint64_t LClock = AClock + F;
    const size_t I = size_t(LClock % BusFrames);
    if (Stamps[I] != LClock + 1) continue;
    const float* P = &Data[I * BusChannels];
    for (int32_t Ch = 0; Ch < AChannels; ++Ch)
      ATarget[size_t(F) * size_t(AChannels) + size_t(Ch)] += AGain * P[std::min(Ch, BusChannels - 1)];
  }
}

namespace routing {

// Speaker directions in degrees (0 ahead, positive to the right) of the layouts the
// mixer plays; NaN for the LFE.
std::vector<double> SpeakerAngles(int32_t AChannels) {
  const double N = std::nan("");
  switch (AChannels) {
    case 1: return {0};
    case 2: return {-30, 30};
    case 4: return {-45, 45, -135, 135};
    case 6: return {-30, 30, 0, N, -110, 110};
    case 8: return {-30, 30, 0, N, -90, 90, -150, 150};
    default: return std::vector<double>(size_t(AChannels), N);
  }
}

// Gains of the speakers for a mono source at ADirection degrees: constant power
// between the two speakers around it; AExtent (degrees) spreads it towards all.
std::vector<float> DirectionGains(int32_t AChannels, double ADirection, double AExtent) {
  const std::vector<double> LAngles = SpeakerAngles(AChannels);
  std::vector<float> G(size_t(AChannels), 0.0f);
  auto LWrap = [](double A) { return A - 360 * std::floor((A + 180) / 360); };
  const double D = LWrap(ADirection);
  int32_t LLeft = -1, LRight = -1;
  double LLeftGap = 1e9, LRightGap = 1e9;
  size_t LCount = 0;
  for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
    if (std::isnan(LAngles[size_t(Ch)])) continue;
    ++LCount;
    const double LGap = LWrap(LAngles[size_t(Ch)] - D);  // >= 0: to the right of the source
    if (LGap >= 0 && LGap < LRightGap) LRightGap = LGap, LRight = Ch;
    if (LGap <= 0 && -LGap < LLeftGap) LLeftGap = -LGap, LLeft = Ch;
  }
  if (LCount == 0) return G;
  if (LLeft < 0) LLeft = LRight;
  if (LRight < 0) LRight = LLeft;
  if (LLeft == LRight) {
    G[size_t(LLeft)] = 1;
  } else {
    const double T = LLeftGap / (LLeftGap + LRightGap);
    G[size_t(LLeft)] = float(std::cos(T * dsp::Pi / 2));
    G[size_t(LRight)] = float(std::sin(T * dsp::Pi / 2));
  }
  const double LSpread = std::clamp(AExtent / 360, 0.0, 1.0);
  if (LSpread > 0)
    for (int32_t Ch = 0; Ch < AChannels; ++Ch)
      if (!std::isnan(LAngles[size_t(Ch)]))
        G[size_t(Ch)] = float((1 - LSpread) * G[size_t(Ch)] + LSpread / std::sqrt(double(LCount)));
  return G;
}

// The level of a source ADistance away, by the rolloff kind of the panners:
// 0 inverse, 1 linear, 2 linear squared, 3 inverse tapered, 4 custom (no change).
float DistanceGain(int32_t ARolloff, double ADistance, double AMin, double AMax) {
  const double LMin = std::max(AMin, 1e-6), LMax = std::max(AMax, LMin);
  const double D = std::clamp(ADistance, LMin, LMax);
  const double LLinear = LMax > LMin ? 1 - (D - LMin) / (LMax - LMin) : 1;
  switch (ARolloff) {
    case 0: return float(LMin / D);
    case 1: return float(LLinear);
    case 2: return float(LLinear * LLinear);
    case 3: return float(LMin / D * LLinear);  // inverse, tapering to nothing at the maximum
    default: return 1;
  }
}

// Where the source of a 3D position parameter is, as seen by the listener.
bool RelativePosition(const TDSP& AUnit, size_t AIndex, FMOD_VECTOR& APosition) {
  const std::vector<uint8_t>& B = AUnit.Data[AIndex];
  if (B.size() < sizeof(FMOD_DSP_PARAMETER_3DATTRIBUTES)) return false;
  FMOD_DSP_PARAMETER_3DATTRIBUTES A;
  std::memcpy(&A, B.data(), sizeof A);
  APosition = A.relative.position;
  return true;
}

// A panner: its 2D placement (a stereo position scaling each side, or a surround
// direction placing the signal's mono sum) blended with the 3D one of its position
// parameter, whose distance also attenuates. The object panner is 3D only.
class TPan : public TProcessor {
 public:
  explicit TPan(bool AObject) : FObject(AObject) {}

  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    TDSP& U = C.Unit;
    const size_t N = size_t(AChannels);
    const bool LSurround = !FObject && int32_t(ParameterValue(U, 0)) == 2 && AChannels >= 2;
    std::vector<float> G2D(N, 1.0f);
    if (LSurround) {
      G2D = DirectionGains(AChannels, ParameterValue(U, 2) + ParameterValue(U, 4), ParameterValue(U, 3));
    } else if (!FObject && AChannels >= 2) {
      const double P = std::clamp(ParameterValue(U, 1) / 100, -1.0, 1.0);
      G2D[0] = float(std::min(1.0, 1 - P));
      G2D[1] = float(std::min(1.0, 1 + P));
    }
    const double LBlend = FObject ? 1.0 : std::clamp(ParameterValue(U, 17), 0.0, 1.0);
    // The object panner's output gain only tells what the object is heard at; the
    // mix here has no object output, so its signal always goes through the panner.
    const float LOutput = 1.0f;
    FMOD_VECTOR LPosition{};
    const bool L3D = RelativePosition(U, FObject ? 0 : 10, LPosition) && LBlend > 0;
    float LAttenuation = 1;
    std::vector<float> G3D(N, 1.0f);
    if (L3D) {
      const size_t B = FObject ? 1 : 11;  // rolloff, then minimum and maximum distance
      const double LDistance =
          std::sqrt(LPosition.x * LPosition.x + LPosition.y * LPosition.y + LPosition.z * LPosition.z);
      LAttenuation = DistanceGain(int32_t(ParameterValue(U, B)), LDistance, ParameterValue(U, B + 1), ParameterValue(U, B + 2));
      if (AChannels >= 2)
        G3D = LDistance > 1e-6 ? DirectionGains(AChannels, std::atan2(LPosition.x, LPosition.z) * 180 / dsp::Pi, 0)
                               : DirectionGains(AChannels, 0, 360);
    }
    U.OverallGain = {LOutput * (L3D ? float((1 - LBlend) + LBlend * LAttenuation) : 1.0f), 0};
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * N;
      // The mono sum of a centred pair keeps the pair's level on one speaker.
      float M = 0;
      for (size_t Ch = 0; Ch < N; ++Ch) M += P[Ch];
      M = AChannels >= 2 ? M / 2 : M;
      for (size_t Ch = 0; Ch < N; ++Ch) {
        const float LFlat = LSurround ? G2D[Ch] * M : G2D[Ch] * P[Ch];
        const float LPlaced = AChannels >= 2 ? G3D[Ch] * M : P[Ch];
        P[Ch] = LOutput * (L3D ? float((1 - LBlend) * LFlat + LBlend * LPlaced * LAttenuation) : LFlat);
      }
    }
  }

 private:
  bool FObject;
};

// Each input channel, at its own gain, to the output channel it names.
class TChannelMix : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    const int32_t N = std::min(AChannels, 32);
    std::vector<float> LGain(static_cast<size_t>(N));
    std::vector<int32_t> LTarget(static_cast<size_t>(N));
    for (int32_t Ch = 0; Ch < N; ++Ch) {
      LGain[size_t(Ch)] = dsp::DecibelsToLinear(ParameterValue(U, size_t(1 + Ch)));
      LTarget[size_t(Ch)] = std::clamp(int32_t(ParameterValue(U, size_t(33 + Ch))), 0, AChannels - 1);
    }
    std::vector<float> LOut(static_cast<size_t>(AChannels));
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(AChannels);
      std::fill(LOut.begin(), LOut.end(), 0.0f);
      for (int32_t Ch = 0; Ch < N; ++Ch) LOut[size_t(LTarget[size_t(Ch)])] += LGain[size_t(Ch)] * P[Ch];
      std::copy(LOut.begin(), LOut.end(), P);
    }
  }
};

class TSend : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const int32_t LId = int32_t(ParameterValue(C.Unit, 0));
    auto It = C.System.ReturnBuses.find(LId);
    if (It == C.System.ReturnBuses.end()) return;
    It->second.Add(C.Clock, AData, AFrames, AChannels, float(std::max(0.0, ParameterValue(C.Unit, 1))));
  }
};

class TReturn : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    auto It = C.System.ReturnBuses.find(int32_t(ParameterValue(C.Unit, 0)));
    if (It != C.System.ReturnBuses.end()) It->second.MixInto(C.Clock, AData, AFrames, AChannels, 1);
  }
};

class TTransceiver : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const TDSP& U = C.Unit;
    TBus& B = C.System.Transceivers[size_t(std::clamp(int32_t(ParameterValue(U, 2)), 0, 31))];
    const float G = dsp::DecibelsToLinear(ParameterValue(U, 1));
    if (ParameterValue(U, 0) != 0)
      B.Add(C.Clock, AData, AFrames, AChannels, G);
    else
      B.MixInto(C.Clock, AData, AFrames, AChannels, G);
  }
};

// An oscillator in a chain: its tone takes the place of the signal.
class TOscillator : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    const int32_t LType = std::clamp(int32_t(ParameterValue(C.Unit, 0)), 0, 5);
    const double LStep = std::max(0.0, ParameterValue(C.Unit, 1)) / C.System.Rate;
    for (uint32_t F = 0; F < AFrames; ++F) {
      const float V = OscillatorSample(LType, FPhase, FNoise);
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) AData[size_t(F) * size_t(AChannels) + size_t(Ch)] = V;
      FPhase += LStep;
      FPhase -= std::floor(FPhase);
    }
  }

 private:
  double FPhase = 0;
  uint32_t FNoise = 22222;
};

}  // namespace routing

float OscillatorSample(int32_t AType, double APhase, uint32_t& ANoise) {
  switch (AType) {
    case 0: return float(std::sin(2 * dsp::Pi * APhase));
    case 1: return APhase < 0.5 ? 1.0f : -1.0f;
    case 2: return float(2 * APhase - 1);
    case 3: return float(1 - 2 * APhase);
    case 4: return float(1 - 4 * std::fabs(APhase - 0.5));
    default:
      ANoise = ANoise * 1664525u + 1013904223u;
      return float(double(ANoise >> 8) / double(1u << 23) - 1);
  }
}

std::unique_ptr<TProcessor> MakeRoutingProcessor(int32_t AType) {
  using namespace routing;
  switch (AType) {
    case FMOD_DSP_TYPE_PAN: return std::make_unique<TPan>(false);
    case FMOD_DSP_TYPE_OBJECTPAN: return std::make_unique<TPan>(true);
    case FMOD_DSP_TYPE_CHANNELMIX: return std::make_unique<TChannelMix>();
    case FMOD_DSP_TYPE_SEND: return std::make_unique<TSend>();
    case FMOD_DSP_TYPE_RETURN: return std::make_unique<TReturn>();
    case FMOD_DSP_TYPE_TRANSCEIVER: return std::make_unique<TTransceiver>();
    case FMOD_DSP_TYPE_OSCILLATOR: return std::make_unique<TOscillator>();
    default: return nullptr;
  }
}

}  // namespace vantrel::audio
