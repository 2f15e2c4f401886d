// Units that look at the signal and pass it on unchanged: the spectrum analyser,
// the loudness meter and the envelope follower. Their results go into the unit,
// where its data parameters hand them out.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <numeric>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace analysis {

// Collects a window of frames per channel and transforms it whenever it is full.
class TSpectrum : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    TDSP& U = C.Unit;
    const uint32_t LSize = std::clamp(dsp::NextPowerOfTwo(uint32_t(std::max(0.0, ParameterValue(U, 0)))), 128u, 16384u);
    const int32_t LChannels = std::min(AChannels, 32);
    if (Changed(U) || LSize != FSize || LChannels != FChannels) {
      FSize = LSize;
      FChannels = LChannels;
      FWindow = dsp::Window(int32_t(ParameterValue(U, 1)), LSize);
      FWindowSum = std::accumulate(FWindow.begin(), FWindow.end(), 0.0f);
      FInput.assign(size_t(LChannels), std::vector<float>(LSize, 0.0f));
      FFill = 0;
    }
    for (uint32_t F = 0; F < AFrames; ++F) {
      for (int32_t Ch = 0; Ch < LChannels; ++Ch) FInput[size_t(Ch)][FFill] = AData[size_t(F) * size_t(AChannels) + size_t(Ch)];
      if (++FFill == FSize) {
        FFill = 0;
        Analyse(U, C.System.Rate);
      }
    }
  }

 private:
  void Analyse(TDSP& U, int32_t ARate) {
    const uint32_t LBins = FSize / 2;
    U.SpectrumData.resize(size_t(FChannels));
    std::vector<std::complex<float>> X(FSize);
    std::vector<float> LTotal(LBins, 0.0f);
    for (int32_t Ch = 0; Ch < FChannels; ++Ch) {
      for (uint32_t K = 0; K < FSize; ++K) X[K] = FInput[size_t(Ch)][K] * FWindow[K];
      dsp::FFT(X.data(), FSize, false);
      std::vector<float>& S = U.SpectrumData[size_t(Ch)];
      S.resize(LBins);
      // A full-scale sine centred on a bin reads 1 there.
      for (uint32_t K = 0; K < LBins; ++K) {
        S[K] = std::min(1.0f, 2 * std::abs(X[K]) / FWindowSum);
        LTotal[K] += S[K];
      }
    }
    U.Spectrum.length = int32_t(LBins);
    U.Spectrum.numchannels = FChannels;
    for (int32_t Ch = 0; Ch < 32; ++Ch)
      U.Spectrum.spectrum[Ch] = Ch < FChannels ? U.SpectrumData[size_t(Ch)].data() : nullptr;
    // The dominant frequency: the strongest bin above DC, refined between its neighbours.
    const auto LPeak = std::max_element(LTotal.begin() + 1, LTotal.end());
    const size_t K = size_t(LPeak - LTotal.begin());
    double LOffset = 0;
    if (K + 1 < LBins) {
      const double A = LTotal[K - 1], B = LTotal[K], Cn = LTotal[K + 1];
      const double LDenominator = A - 2 * B + Cn;
      if (LDenominator != 0) LOffset = std::clamp(0.5 * (A - Cn) / LDenominator, -0.5, 0.5);
    }
    U.Values[3] = *LPeak > 0 ? (double(K) + LOffset) * ARate / FSize : 0.0;
  }

  uint32_t FSize = 0;
  int32_t FChannels = 0;
  std::vector<float> FWindow;
  float FWindowSum = 1;
  std::vector<std::vector<float>> FInput;
  uint32_t FFill = 0;
};

// Follows the peaks of the signal with its attack and release times.
class TEnvelope : public TProcessor {
 public:
  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    TDSP& U = C.Unit;
    const float LAttack = dsp::SmoothingCoefficient(ParameterValue(U, 0), C.System.Rate);
    const float LRelease = dsp::SmoothingCoefficient(ParameterValue(U, 1), C.System.Rate);
    for (uint32_t F = 0; F < AFrames; ++F) {
      const float LPeak = dsp::FramePeak(AData + size_t(F) * size_t(AChannels), AChannels);
      FEnvelope += (LPeak > FEnvelope ? LAttack : LRelease) * (LPeak - FEnvelope);
    }
    U.Values[2] = std::min(1.0f, FEnvelope);
  }

 private:
  float FEnvelope = 0;
};

// Loudness as broadcasters measure it: K-weighted mean square over 400 ms
// (momentary) and 3 s (short term) windows, and the gated mean over everything
// heard (integrated), in LUFS. Runs while its state is analysing (1); a negative
// state resets the integrated figures (-3), the peaks (-2) or both (-1).
class TLoudness : public TProcessor {
 public:
  static constexpr int32_t HistogramBins = 66;  // short-term loudness from -60 to +6 LUFS

  void Process(const TProcessContext& C, float* AData, uint32_t AFrames, int32_t AChannels) override {
    TDSP& U = C.Unit;
    const int32_t LRate = C.System.Rate;
    if (Changed(U) || AChannels != FChannels) Design(U, LRate, AChannels);
    const int32_t LState = int32_t(ParameterValue(U, 0));
    if (LState < 0) {
      Reset(U, LState);
      U.Values[0] = FRunState;
      return;
    }
    FRunState = LState;
    if (LState != 1) return;
    const uint32_t LStep = uint32_t(LRate / 10);  // blocks of 100 ms
    for (uint32_t F = 0; F < AFrames; ++F) {
      const float* P = AData + size_t(F) * size_t(AChannels);
      double LSum = 0;
      for (int32_t Ch = 0; Ch < AChannels; ++Ch) {
        U.Loudness.maxtruepeak = std::max(U.Loudness.maxtruepeak, dsp::LinearToDecibels(std::fabs(P[Ch])));
        float X = FShelfStates[size_t(Ch)].Run(FShelf, P[Ch]);
        X = FHighPassStates[size_t(Ch)].Run(FHighPass, X);
        LSum += FWeights[size_t(std::min(Ch, 31))] * X * X;
      }
      FBlockSum += LSum;
      if (++FBlockFill == LStep) {
        FBlocks.push_back(FBlockSum / LStep);
        if (FBlocks.size() > 30) FBlocks.pop_front();
        FBlockSum = 0;
        FBlockFill = 0;
        Measure(U);
      }
    }
  }

 private:
  static float Lufs(double AMeanSquare) {
    return AMeanSquare <= 0 ? -200.0f : float(-0.691 + 10 * std::log10(AMeanSquare));
  }

  void Design(TDSP& U, int32_t ARate, int32_t AChannels) {
    // The two stages of the K weighting: a high shelf near 1.7 kHz and a high-pass near 38 Hz.
    double K = std::tan(dsp::Pi * 1681.974450955533 / ARate);
    const double Vh = std::pow(10.0, 3.999843853973347 / 20), Vb = std::pow(Vh, 0.4996667741545416);
    double Q = 0.7071752369554196, A0 = 1 + K / Q + K * K;
    FShelf = {float((Vh + Vb * K / Q + K * K) / A0), float(2 * (K * K - Vh) / A0), float((Vh - Vb * K / Q + K * K) / A0),
              float(2 * (K * K - 1) / A0), float((1 - K / Q + K * K) / A0)};
    K = std::tan(dsp::Pi * 38.13547087602444 / ARate);
    Q = 0.5003270373238773;
    A0 = 1 + K / Q + K * K;
    FHighPass = {1, -2, 1, float(2 * (K * K - 1) / A0), float((1 - K / Q + K * K) / A0)};
    FShelfStates.assign(size_t(AChannels), {});
    FHighPassStates.assign(size_t(AChannels), {});
    // Channel weights: the data parameter when given, else 1 for the front and
    // 1.41 for the surround channels (and none for the LFE of a 5.1 or 7.1 mix).
    FWeights.fill(1.0f);
    if (AChannels >= 6) {
      FWeights[3] = 0;
      for (int32_t Ch = 4; Ch < AChannels && Ch < 32; ++Ch) FWeights[size_t(Ch)] = 1.41f;
    }
    const std::vector<uint8_t>& LGiven = U.Data[1];
    if (LGiven.size() >= sizeof(FMOD_DSP_LOUDNESS_METER_WEIGHTING_TYPE)) {
      FMOD_DSP_LOUDNESS_METER_WEIGHTING_TYPE W;
      std::memcpy(&W, LGiven.data(), sizeof W);
      std::copy(std::begin(W.channelweight), std::end(W.channelweight), FWeights.begin());
    }
    FChannels = AChannels;
  }

  void Reset(TDSP& U, int32_t ACommand) {
    if (ACommand == -3 || ACommand == -1) {
      FGated.clear();
      FHistogram.fill(0);
      U.Loudness.integratedloudness = -200;
      U.Loudness.loudness10thpercentile = U.Loudness.loudness95thpercentile = -200;
      std::fill(std::begin(U.Loudness.loudnesshistogram), std::end(U.Loudness.loudnesshistogram), 0.0f);
    }
    if (ACommand == -2 || ACommand == -1) {
      U.Loudness.maxtruepeak = -200;
      U.Loudness.maxmomentaryloudness = -200;
    }
  }

  void Measure(TDSP& U) {
    auto LMean = [&](size_t ACount) {
      const size_t N = std::min(ACount, FBlocks.size());
      return N ? std::accumulate(FBlocks.end() - long(N), FBlocks.end(), 0.0) / double(N) : 0.0;
    };
    FMOD_DSP_LOUDNESS_METER_INFO_TYPE& L = U.Loudness;
    const double LMomentary = LMean(4);
    L.momentaryloudness = Lufs(LMomentary);
    L.shorttermloudness = Lufs(LMean(30));
    L.maxmomentaryloudness = std::max(L.maxmomentaryloudness, L.momentaryloudness);
    if (FBlocks.size() >= 4) {
      // Gating blocks of 400 ms every 100 ms: absolute gate at -70 LUFS, relative at
      // 10 LU below the mean of those above it.
      if (L.momentaryloudness > -70) FGated.push_back(LMomentary);
      if (!FGated.empty()) {
        const double LAbove = std::accumulate(FGated.begin(), FGated.end(), 0.0) / double(FGated.size());
        const double LGate = std::pow(10.0, (Lufs(LAbove) - 10 + 0.691) / 10);
        double LSum = 0;
        size_t LCount = 0;
        for (double B : FGated)
          if (B > LGate) LSum += B, ++LCount;
        L.integratedloudness = LCount ? Lufs(LSum / double(LCount)) : -200;
      }
    }
    if (FBlocks.size() >= 30 && L.shorttermloudness > -70) {
      const int32_t LBin = std::clamp(int32_t(std::floor(L.shorttermloudness + 60)), 0, HistogramBins - 1);
      ++FHistogram[size_t(LBin)];
      const double LTotal = std::accumulate(FHistogram.begin(), FHistogram.end(), 0.0);
      double LRunning = 0;
      L.loudness10thpercentile = L.loudness95thpercentile = -200;
      for (int32_t B = 0; B < HistogramBins; ++B) {
        L.loudnesshistogram[B] = float(FHistogram[size_t(B)] / LTotal);
        const double LBefore = LRunning;
        LRunning += FHistogram[size_t(B)];
        if (LBefore < 0.10 * LTotal && LRunning >= 0.10 * LTotal) L.loudness10thpercentile = float(B - 60);
        if (LBefore < 0.95 * LTotal && LRunning >= 0.95 * LTotal) L.loudness95thpercentile = float(B - 60);
      }
    }
  }

  int32_t FChannels = 0;
  int32_t FRunState = 0;
  dsp::TBiquad FShelf, FHighPass;
  std::vector<dsp::TBiquadState> FShelfStates, FHighPassStates;
  std::array<float, 32> FWeights{};
  double FBlockSum = 0;
  uint32_t FBlockFill = 0;
  std::deque<double> FBlocks;  // mean squares of the last 100 ms blocks
  std::vector<double> FGated;
  std::array<double, HistogramBins> FHistogram{};
};

}  // namespace analysis

std::unique_ptr<TProcessor> MakeAnalysisProcessor(int32_t AType) {
  using namespace analysis;
  switch (AType) {
    case FMOD_DSP_TYPE_FFT: return std::make_unique<TSpectrum>();
    case FMOD_DSP_TYPE_ENVELOPEFOLLOWER: return std::make_unique<TEnvelope>();
    case FMOD_DSP_TYPE_LOUDNESS_METER: return std::make_unique<TLoudness>();
    default: return nullptr;
  }
}

}  // namespace vantrel::audio
