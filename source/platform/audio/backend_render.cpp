// Channels the library renders itself, chains of units, mix matrices and the
// master bus.
//
// OpenAL plays a channel straight from its sound's buffers while nothing but
// level, pitch, filters and 3D placement applies to it. Once a unit sits on its
// chain (or on a group above it), or a 2D channel gets a mix matrix of its own,
// the library reads the sound, resamples it, maps it to the speakers, runs the
// units in series and queues the result on the channel's source, a block ahead of
// the mixer; OpenAL then applies level, filters and 3D placement as before. The
// master group's units run on the whole mix.
#include <algorithm>
#include <cmath>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

TChannel::~TChannel() = default;

namespace render {

constexpr uint32_t Block = 256;  // frames rendered at a time

TVoice& VoiceOfChannel(const TChannel& AChannel) { return AChannel.System->Voices[size_t(AChannel.Voice)]; }

int32_t InputChannels(const TChannel& C) { return C.Sound ? C.Sound->Channels : 1; }

// The channels of the signal queued on a rendered channel's source: the speakers
// for a 2D channel (the matrix mapped it), the sound's own for a 3D one (OpenAL
// places it).
int32_t QueuedChannels(const TChannel& C) { return C.Is3D() ? InputChannels(C) : C.System->OutChannels; }

// The units a channel's signal runs through, in order: its own chain from the tail
// (the last index) to the head, then each group's above it up to the master group,
// whose units run on the whole mix.
std::vector<TDSP*> ChainOf(const TChannel& C) {
  std::vector<TDSP*> R(C.DSPs.rbegin(), C.DSPs.rend());
  for (const TChannelGroup* G = C.Parent; G && !G->Master; G = G->Parent) R.insert(R.end(), G->DSPs.rbegin(), G->DSPs.rend());
  return R;
}

bool AnyProcessing(const std::vector<TDSP*>& AUnits) {
  return std::any_of(AUnits.begin(), AUnits.end(), [](const TDSP* D) { return D->Processing(); });
}

bool HasOwnMatrix(const TChannel& C) {
  if (!C.Matrix.Empty()) return true;
  for (const TChannelGroup* G = C.Parent; G && !G->Master; G = G->Parent)
    if (!G->Matrix.Empty() || (G->Link && !G->Link->Matrix.Empty())) return true;
  return false;
}

// The speakers' matrix of a 2D channel: its own, then each group's above it and
// that of the group's connection to its parent.
void EffectiveMatrix(const TChannel& C, int32_t AOut, int32_t AIn, std::vector<float>& AMatrix) {
  AMatrix.resize(size_t(AOut) * size_t(AIn));
  ControlMatrix(C.Matrix, AOut, AIn, AMatrix.data());
  std::vector<float> LGroup(static_cast<size_t>(AOut) * size_t(AOut)), LProduct(AMatrix.size());
  auto LApply = [&](const TMixMatrix& AGiven) {
    if (AGiven.Empty()) return;
    ControlMatrix(AGiven, AOut, AOut, LGroup.data());
    for (int32_t O = 0; O < AOut; ++O)
      for (int32_t I = 0; I < AIn; ++I) {
        float S = 0;
        for (int32_t K = 0; K < AOut; ++K) S += LGroup[size_t(O * AOut + K)] * AMatrix[size_t(K * AIn + I)];
        LProduct[size_t(O * AIn + I)] = S;
      }
    AMatrix.swap(LProduct);
  };
  for (const TChannelGroup* G = C.Parent; G && !G->Master; G = G->Parent) {
    LApply(G->Matrix);
    if (G->Link) LApply(G->Link->Matrix);
  }
}

// The source's queue: processed blocks leave it, their buffers kept for reuse.
void Unqueue(TChannel& C, TRender& R) {
  const ALuint LSource = VoiceOfChannel(C).Source;
  ALint LProcessed = 0;
  alGetSourcei(LSource, AL_BUFFERS_PROCESSED, &LProcessed);
  LProcessed = std::min<ALint>(LProcessed, ALint(R.Queue.size()));
  for (ALint I = 0; I < LProcessed; ++I) {
    ALuint LBuffer = 0;
    alSourceUnqueueBuffers(LSource, 1, &LBuffer);
    R.Spare.push_back(LBuffer);
  }
  R.Queue.erase(R.Queue.begin(), R.Queue.begin() + LProcessed);
}

// Frames queued and not yet heard.
uint32_t Buffered(const TChannel& C, const TRender& R) {
  uint32_t LTotal = 0;
  for (const TRender::TBlock& B : R.Queue) LTotal += B.Frames;
  ALint LOffset = 0;
  if (C.Started) alGetSourcei(VoiceOfChannel(C).Source, AL_SAMPLE_OFFSET, &LOffset);
  return LTotal - std::min<uint32_t>(LTotal, uint32_t(std::max(0, LOffset)));
}

// Reads up to AFrames frames of the sound (or the generator) into R.Work,
// mapped to the queued channels; returns how many there were. Past the sound's
// end, ATail gives silence for the units' tails to ring out on.
uint32_t Read(TChannel& C, TRender& R, uint32_t AFrames, bool ATail) {
  const int32_t LIn = InputChannels(C), LOut = R.Channels;
  R.Input.assign(size_t(AFrames) * size_t(LIn), 0.0f);
  float* LTarget = R.Input.data();
  uint32_t F = 0;
  if (C.Generator) {
    const int32_t LType = std::clamp(int32_t(ParameterValue(*C.Generator, 0)), 0, 5);
    const double LStep = std::max(0.0, ParameterValue(*C.Generator, 1)) * R.Step / C.System->Rate;
    for (; F < AFrames; ++F) {
      LTarget[F] = OscillatorSample(LType, R.Phase, R.Noise);
      R.Phase += LStep;
      R.Phase -= std::floor(R.Phase);
    }
  } else {
    const TSound& S = *C.Sound;
    uint32_t LStart = 0, LEnd = 0;
    LoopRegion(C, LStart, LEnd);
    const bool LLoop = (C.Mode & FMOD_LOOP_NORMAL) && S.Frames > 0;
    const float* LData = S.Samples.data();
    while (F < AFrames && !R.Finished) {
      // Where this stretch ends: the loop's end while the loop goes on, else the sound's.
      const bool LLooping = LLoop && R.Loops != 0;
      const uint32_t LStop = LLooping ? LEnd : S.Frames;
      const double P = R.Position;
      if (R.Step == 1.0 && P == std::floor(P)) {
        // Whole frames at the sound's own rate: a plain copy.
        const uint32_t I = uint32_t(P);
        const uint32_t N = std::min(AFrames - F, LStop > I ? LStop - I : 0u);
        std::copy(LData + size_t(I) * size_t(LIn), LData + size_t(I + N) * size_t(LIn), LTarget + size_t(F) * size_t(LIn));
        F += N;
        R.Position += N;
      } else {
        const uint32_t I = std::min(uint32_t(P), S.Frames - 1);
        const float T = float(P - I);
        // The frame after I: the loop's start when the loop goes on, nothing past the end.
        const uint32_t J = I + 1 >= LStop ? (LLooping ? LStart : S.Frames) : I + 1;
        const float* A = LData + size_t(I) * size_t(LIn);
        const float* B = J < S.Frames ? LData + size_t(J) * size_t(LIn) : nullptr;
        float* Q = LTarget + size_t(F) * size_t(LIn);
        for (int32_t K = 0; K < LIn; ++K) Q[K] = A[K] + ((B ? B[K] : 0.0f) - A[K]) * T;
        ++F;
        R.Position += R.Step;
      }
      while (LLoop && R.Loops != 0 && R.Position >= LEnd) {
        R.Position -= LEnd - LStart;
        if (R.Loops > 0) --R.Loops;
      }
      if (R.Position >= S.Frames) R.Finished = true;
    }
  }
  const uint32_t LCount = R.Finished && ATail ? AFrames : F;
  R.TailFrames += LCount - F;
  if (C.Is3D()) {
    R.Work.swap(R.Input);  // OpenAL places the sound's own channels
    return LCount;
  }
  std::vector<float> LMatrix;
  EffectiveMatrix(C, LOut, LIn, LMatrix);
  R.Work.assign(size_t(AFrames) * size_t(LOut), 0.0f);
  for (uint32_t G = 0; G < F; ++G) {
    const float* Q = &R.Input[size_t(G) * size_t(LIn)];
    float* P = &R.Work[size_t(G) * size_t(LOut)];
    for (int32_t O = 0; O < LOut; ++O) {
      const float* M = &LMatrix[size_t(O * LIn)];
      float V = 0;
      for (int32_t K = 0; K < LIn; ++K) V += M[K] * Q[K];
      P[O] = V;
    }
  }
  return LCount;
}

// The longest a chain may ring on after its sound ended (an oscillator in a chain
// never falls silent).
constexpr uint32_t MaxTailSeconds = 10;

}  // namespace render

// ---------------------------------------------------------------------------
// Matrices.

void DefaultMatrix(int32_t AOut, int32_t AIn, float* AMatrix) {
  std::fill(AMatrix, AMatrix + size_t(AOut) * size_t(AIn), 0.0f);
  if (AOut == 1) {
    // Everything into the one speaker, at the level of the average.
    for (int32_t I = 0; I < AIn; ++I) AMatrix[I] = 1.0f / float(AIn);
  } else if (AIn == 1) {
    // A mono signal plays at its own level on the front pair.
    AMatrix[0] = AMatrix[1] = 1;
  } else {
    for (int32_t I = 0; I < std::min(AIn, AOut); ++I) AMatrix[size_t(I * AIn + I)] = 1;
  }
}

void ControlMatrix(const TMixMatrix& AGiven, int32_t AOut, int32_t AIn, float* AMatrix) {
  if (AGiven.Empty()) return DefaultMatrix(AOut, AIn, AMatrix);
  for (int32_t O = 0; O < AOut; ++O)
    for (int32_t I = 0; I < AIn; ++I)
      AMatrix[size_t(O * AIn + I)] = O < AGiven.Out && I < AGiven.In ? AGiven.Values[size_t(O * AGiven.In + I)] : 0.0f;
}

int32_t StoreMixMatrix(TMixMatrix& ATarget, const float* AMatrix, int32_t AOut, int32_t AIn, int32_t AHop) {
  if (!AMatrix) {
    ATarget = {};
    return FMOD_OK;
  }
  const int32_t LHop = AHop == 0 ? AIn : AHop;
  if (AOut < 1 || AOut > 32 || AIn < 1 || AIn > 32 || LHop < AIn) return FMOD_ERR_INVALID_PARAM;
  TMixMatrix LNew{std::vector<float>(static_cast<size_t>(AOut) * size_t(AIn)), AOut, AIn};
  for (int32_t O = 0; O < AOut; ++O)
    for (int32_t I = 0; I < AIn; ++I) {
      const float V = AMatrix[size_t(O) * size_t(LHop) + size_t(I)];
      if (!std::isfinite(V)) return FMOD_ERR_INVALID_FLOAT;
      LNew.Values[size_t(O * AIn + I)] = V;
    }
  ATarget = std::move(LNew);
  return FMOD_OK;
}

int32_t ReadMixMatrix(const TMixMatrix& AGiven, int32_t ADefaultOut, int32_t ADefaultIn, float* AMatrix,
                      int32_t* AOut, int32_t* AIn, int32_t AHop) {
  const int32_t LOut = AGiven.Empty() ? ADefaultOut : AGiven.Out, LIn = AGiven.Empty() ? ADefaultIn : AGiven.In;
  if (AOut) *AOut = LOut;
  if (AIn) *AIn = LIn;
  if (!AMatrix) return FMOD_OK;
  const int32_t LHop = AHop == 0 ? LIn : AHop;
  if (LHop < LIn) return FMOD_ERR_INVALID_PARAM;
  std::vector<float> M(static_cast<size_t>(LOut) * size_t(LIn));
  ControlMatrix(AGiven, LOut, LIn, M.data());
  for (int32_t O = 0; O < LOut; ++O)
    for (int32_t I = 0; I < LIn; ++I) AMatrix[size_t(O) * size_t(LHop) + size_t(I)] = M[size_t(O * LIn + I)];
  return FMOD_OK;
}

// ---------------------------------------------------------------------------
// Chains.

void RunChain(TSystem& ASystem, TChainState& AState, const std::vector<TDSP*>& AChain, float* AData,
              uint32_t AFrames, int32_t AChannels, uint64_t AClock) {
  if (AState.Channels != AChannels) {
    AState.Units.clear();
    AState.Channels = AChannels;
  }
  // Processors follow their units: a unit that stays keeps its history.
  std::vector<TChainState::TUnitState> LUnits;
  LUnits.reserve(AChain.size());
  for (TDSP* D : AChain) {
    auto It = std::find_if(AState.Units.begin(), AState.Units.end(),
                           [&](const TChainState::TUnitState& S) { return S.Processor && S.Serial == D->Serial; });
    if (It != AState.Units.end())
      LUnits.push_back(std::move(*It));
    else
      LUnits.push_back({D->Serial, MakeProcessor(*D, AChannels)});
  }
  AState.Units = std::move(LUnits);
  const size_t N = size_t(AFrames) * size_t(AChannels);
  for (size_t K = 0; K < AChain.size(); ++K) {
    TDSP& D = *AChain[K];
    if (!D.Processing()) continue;
    if (D.MeterInput) Meter(D.MeterIn, AData, AFrames, AChannels);
    TProcessor* P = AState.Units[K].Processor.get();
    if (P) {
      const bool LMixed = D.PreWet != 1 || D.PostWet != 1 || D.Dry != 0;
      if (LMixed) {
        AState.Dry.assign(AData, AData + N);
        for (size_t I = 0; I < N; ++I) AData[I] *= D.PreWet;
      }
      P->Process({ASystem, D, AClock}, AData, AFrames, AChannels);
      if (LMixed)
        for (size_t I = 0; I < N; ++I) AData[I] = D.PostWet * AData[I] + D.Dry * AState.Dry[I];
    }
    if (D.MeterOutput) Meter(D.MeterOut, AData, AFrames, AChannels);
  }
}

double ChainMemory(const TChainState& AState, const std::vector<TDSP*>& AChain) {
  double LSum = 0;
  for (size_t K = 0; K < AChain.size() && K < AState.Units.size(); ++K)
    if (AChain[K]->Processing() && AState.Units[K].Processor) LSum += AState.Units[K].Processor->Memory(*AChain[K]);
  return LSum;
}

void Meter(FMOD_DSP_METERING_INFO& AInfo, const float* AData, uint32_t AFrames, int32_t AChannels) {
  const int32_t N = std::min(AChannels, 32);
  AInfo.numsamples = int32_t(AFrames);
  AInfo.numchannels = int16_t(N);
  for (int32_t Ch = 0; Ch < 32; ++Ch) AInfo.peaklevel[Ch] = AInfo.rmslevel[Ch] = 0;
  for (int32_t Ch = 0; Ch < N; ++Ch) {
    float LPeak = 0;
    double LSquares = 0;
    for (uint32_t F = 0; F < AFrames; ++F) {
      const float V = AData[size_t(F) * size_t(AChannels) + size_t(Ch)];
      LPeak = std::max(LPeak, std::fabs(V));
      LSquares += double(V) * V;
    }
    AInfo.peaklevel[Ch] = LPeak;
    AInfo.rmslevel[Ch] = AFrames ? float(std::sqrt(LSquares / AFrames)) : 0.0f;
  }
}

void ProcessMasterBus(TSystem& ASystem, float* AData, uint32_t AFrames) {
  TChannelGroup* M = ASystem.MasterGroup;
  if (!M || (M->DSPs.empty() && M->Matrix.Empty() && !ASystem.MasterChain)) return;
  const int32_t N = ASystem.OutChannels;
  if (!M->Matrix.Empty()) {
    std::vector<float> LMatrix(static_cast<size_t>(N) * size_t(N)), LFrame(static_cast<size_t>(N));
    ControlMatrix(M->Matrix, N, N, LMatrix.data());
    for (uint32_t F = 0; F < AFrames; ++F) {
      float* P = AData + size_t(F) * size_t(N);
      for (int32_t O = 0; O < N; ++O) {
        float V = 0;
        for (int32_t I = 0; I < N; ++I) V += LMatrix[size_t(O * N + I)] * P[I];
        LFrame[size_t(O)] = V;
      }
      std::copy(LFrame.begin(), LFrame.end(), P);
    }
  }
  if (!ASystem.MasterChain) ASystem.MasterChain = std::make_unique<TChainState>();
  const std::vector<TDSP*> LChain(M->DSPs.rbegin(), M->DSPs.rend());
  RunChain(ASystem, *ASystem.MasterChain, LChain, AData, AFrames, N, ASystem.Clock);
  if (LChain.empty()) ASystem.MasterChain.reset();
}

// ---------------------------------------------------------------------------
// Rendered channels.

bool NeedsRender(const TChannel& AChannel) {
  return render::AnyProcessing(render::ChainOf(AChannel)) || (!AChannel.Is3D() && render::HasOwnMatrix(AChannel));
}

void StartRender(TChannel& AChannel, uint32_t AFrame, int32_t ALoops) {
  if (!AChannel.Render) AChannel.Render = std::make_unique<TRender>();
  TRender& R = *AChannel.Render;
  const ALuint LSource = render::VoiceOfChannel(AChannel).Source;
  alSourceStop(LSource);
  alSourcei(LSource, AL_BUFFER, 0);
  alSourcei(LSource, AL_LOOPING, AL_FALSE);
  for (const TRender::TBlock& B : R.Queue) R.Spare.push_back(B.Buffer);
  R.Queue.clear();
  R.Position = AChannel.Sound ? std::min<double>(AFrame, AChannel.Sound->Frames) : 0;
  R.Loops = ALoops;
  R.Finished = AChannel.Sound && (AChannel.Sound->Frames == 0 || AFrame >= AChannel.Sound->Frames);
  R.Done = false;
  R.TailFrames = R.SilentFrames = 0;
  if (AChannel.Generator) R.Phase = double(AFrame) / AChannel.System->Rate;
  const int32_t LChannels = render::QueuedChannels(AChannel);
  if (LChannels != R.Channels) {
    R.Channels = LChannels;
    R.Chain = TChainState{};
  }
  AChannel.Playing = false;
  AChannel.Started = false;
  AChannel.Plan.clear();
  AChannel.PlanLooping = false;
  AChannel.PendingOffset = AFrame;
}

void FeedRender(TChannel& AChannel, uint32_t AFrames) {
  TRender& R = *AChannel.Render;
  TSystem& S = *AChannel.System;
  render::Unqueue(AChannel, R);
  uint32_t LAhead = render::Buffered(AChannel, R);
  const std::vector<TDSP*> LChain = render::ChainOf(AChannel);
  const bool LTail = render::AnyProcessing(LChain);
  while (LAhead < AFrames && !R.Done) {
    const uint32_t LWanted = std::max(render::Block, (AFrames - LAhead + render::Block - 1) / render::Block * render::Block);
    const double LStart = R.Position;
    const uint32_t LCount = render::Read(AChannel, R, LWanted, LTail);
    if (LCount == 0) {
      R.Done = true;
      break;
    }
    RunChain(S, R.Chain, LChain, R.Work.data(), LCount, R.Channels, S.Clock + LAhead);
    if (R.Finished) {
      // The sound has ended: the channel ends with the tail of its units, once they
      // have been silent for longer than they can hold sound.
      float LPeak = 0;
      for (float V : R.Work) LPeak = std::max(LPeak, std::fabs(V));
      R.SilentFrames = LPeak < 1e-6f ? R.SilentFrames + LCount : 0;
      const double LMemory = ChainMemory(R.Chain, LChain) * S.Rate + render::Block;
      if (!LTail || R.SilentFrames > LMemory || R.TailFrames > render::MaxTailSeconds * uint32_t(S.Rate))
        R.Done = true;
    }
    ALuint LBuffer = 0;
    if (!R.Spare.empty()) {
      LBuffer = R.Spare.back();
      R.Spare.pop_back();
    } else {
      alGenBuffers(1, &LBuffer);
    }
    alBufferData(LBuffer, FloatFormat(R.Channels), R.Work.data(),
                 ALsizei(size_t(LCount) * size_t(R.Channels) * sizeof(float)), S.Rate);
    alSourceQueueBuffers(render::VoiceOfChannel(AChannel).Source, 1, &LBuffer);
    R.Queue.push_back({LBuffer, LCount, LStart, R.Step});
    LAhead += LCount;
  }
}

uint32_t RenderFrame(const TChannel& AChannel) {
  const TRender& R = *AChannel.Render;
  const uint32_t LFrames = AChannel.Sound ? AChannel.Sound->Frames : uint32_t(AChannel.System->Rate);
  if (AChannel.Generator) return uint32_t(R.Phase * LFrames) % std::max(LFrames, 1u);
  ALint LOffset = 0;
  if (AChannel.Started && !R.Queue.empty())
    alGetSourcei(render::VoiceOfChannel(AChannel).Source, AL_SAMPLE_OFFSET, &LOffset);
  uint32_t LLeft = uint32_t(std::max(0, LOffset));
  for (const TRender::TBlock& B : R.Queue) {
    if (LLeft < B.Frames) {
      double P = B.Start + LLeft * B.Step;
      uint32_t LStart, LEnd;
      LoopRegion(AChannel, LStart, LEnd);
      if ((AChannel.Mode & FMOD_LOOP_NORMAL) && LEnd > LStart)
        while (P >= LEnd) P -= LEnd - LStart;
      return std::min(uint32_t(P), LFrames);
    }
    LLeft -= B.Frames;
  }
  return std::min(uint32_t(R.Position), LFrames);
}

int32_t RenderLoops(const TChannel& AChannel) { return AChannel.Render->Loops; }

void StopRender(TChannel& AChannel) {
  if (!AChannel.Render) return;
  TRender& R = *AChannel.Render;
  if (AChannel.Voice >= 0) {
    const ALuint LSource = render::VoiceOfChannel(AChannel).Source;
    alSourceStop(LSource);
    alSourcei(LSource, AL_BUFFER, 0);
  }
  for (const TRender::TBlock& B : R.Queue) R.Spare.push_back(B.Buffer);
  if (!R.Spare.empty()) alDeleteBuffers(ALsizei(R.Spare.size()), R.Spare.data());
  R.Queue.clear();
  R.Spare.clear();
}

// ---------------------------------------------------------------------------
// Callbacks.

void QueueEvent(TControl& AControl, int32_t AType, intptr_t AData) {
  // A program that never updates does not make the list grow without end.
  constexpr size_t MaxEvents = 1 << 16;
  if (!AControl.Callback || AControl.System->Events.size() >= MaxEvents) return;
  AControl.System->Events.push_back({AControl.Callback, AControl.Handle, AType, AData});
}

}  // namespace vantrel::audio
