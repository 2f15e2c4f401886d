// Inside the audio library: the sample processing of DSP units. Every unit type
// has a processor that works on interleaved float frames in place; a processor
// belongs to one place in one chain (a channel's, or the master bus), so a unit on
// a channel group gets one per channel below the group. Processors read their
// unit's parameters on every block and redesign only when the unit's revision
// changed; analysers write their results back into the unit.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/audio/dsp_math.h"

namespace vantrel::audio {

// A parameter as processing uses it: held within its type's range, so that a
// value set out of range (the library keeps what it is given) cannot make a
// processor allocate or divide beyond reason.
inline double ParameterValue(const TDSP& AUnit, size_t AIndex) {
  const double V = AUnit.Values[AIndex];
  const TDSPParameterInfo& P = AUnit.Info().Parameters[AIndex];
  return P.Max > P.Min ? std::clamp(V, P.Min, P.Max) : V;
}

struct TProcessContext {
  TSystem& System;
  TDSP& Unit;
  uint64_t Clock;  // the mixer clock at which the block's first frame is heard
};

class TProcessor {
 public:
  virtual ~TProcessor() = default;
  // Processes AFrames interleaved frames of AChannels channels in place.
  virtual void Process(const TProcessContext& AContext, float* AData, uint32_t AFrames, int32_t AChannels) = 0;
  // How long (seconds) the unit can be silent before what it holds comes out again:
  // a silent tail shorter than the chain's sum of these has not ended.
  virtual double Memory(const TDSP&) const { return 0; }

 protected:
  // True once per parameter change of the unit (and on the first block).
  bool Changed(const TDSP& AUnit) {
    if (AUnit.Revision == FRevision) return false;
    FRevision = AUnit.Revision;
    return true;
  }

 private:
  uint64_t FRevision = ~uint64_t(0);
};

// The processor of a unit's type for a chain of AChannels channels.
std::unique_ptr<TProcessor> MakeProcessor(const TDSP& AUnit, int32_t AChannels);

// Factories of the effect families (backend_effects*.cpp); null for a type the
// family does not make.
std::unique_ptr<TProcessor> MakeFilterProcessor(int32_t AType);
std::unique_ptr<TProcessor> MakeTimeProcessor(int32_t AType);
std::unique_ptr<TProcessor> MakeAnalysisProcessor(int32_t AType);
std::unique_ptr<TProcessor> MakeRoutingProcessor(int32_t AType);

// A sample of the oscillator's wave (0 sine, 1 square, 2 saw up, 3 saw down,
// 4 triangle, 5 noise) at APhase 0..1; noise draws from ANoise.
float OscillatorSample(int32_t AType, double APhase, uint32_t& ANoise);

// The processors of one chain, kept across blocks while its units stay.
struct TChainState {
  struct TUnitState {
    uint64_t Serial;
    std::unique_ptr<TProcessor> Processor;
  };
  std::vector<TUnitState> Units;
  int32_t Channels = 0;
  std::vector<float> Dry;  // the input of a unit that mixes dry and wet
};

// The peak and RMS levels of a block.
void Meter(FMOD_DSP_METERING_INFO& AInfo, const float* AData, uint32_t AFrames, int32_t AChannels);

// The sum of the units' memories (seconds): how long a chain may stay silent and
// still have something to give.
double ChainMemory(const TChainState& AState, const std::vector<TDSP*>& AChain);

// Runs AFrames frames through the units of AChain in their order (inactive and
// bypassed units pass the signal on), with each unit's wet/dry mix and metering.
void RunChain(TSystem& ASystem, TChainState& AState, const std::vector<TDSP*>& AChain, float* AData,
              uint32_t AFrames, int32_t AChannels, uint64_t AClock);

// A rendered channel: the library reads the sound, resamples it, maps it to the
// speakers and runs its chain, and queues the result on the channel's source.
struct TRender {
  struct TBlock {
    ALuint Buffer;
    uint32_t Frames;
    double Start;  // sound frame of the first frame
    double Step;   // sound frames per frame
  };
  double Position = 0;     // next sound frame to read
  int32_t Loops = -1;      // loops still to come (-1: for ever)
  bool Finished = false;   // the sound has been read to its end
  uint32_t TailFrames = 0; // silence run through the units since
  uint32_t SilentFrames = 0;  // of the tail, heard as silence in a row
  bool Done = false;       // nothing more to queue: the sound and its tail are out
  double Phase = 0;        // a generator's phase, 0..1
  uint32_t Noise = 22222;  // a generator's noise
  double Step = 1;         // sound frames per mixed frame: pitch, frequency and Doppler
  int32_t Channels = 0;    // channels of the queued signal
  TChainState Chain;
  std::vector<TBlock> Queue;  // queued on the source, oldest first
  std::vector<ALuint> Spare;
  std::vector<float> Input;  // frames read from the sound, in its own channels
  std::vector<float> Work;   // the queued signal being made
};

}  // namespace vantrel::audio
