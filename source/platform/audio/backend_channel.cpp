// Channels and channel groups: voices and their stealing, the playback plan that
// turns loop counts and loop points into OpenAL buffer queues, the effective
// state of a channel under its group tree, and the FMOD_Channel_ and
// FMOD_ChannelGroup_ entry points (the shared ones written once).
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace {

float Distance(const FMOD_VECTOR& A, const FMOD_VECTOR& B) {
  const float X = A.x - B.x, Y = A.y - B.y, Z = A.z - B.z;
  return std::sqrt(X * X + Y * Y + Z * Z);
}

// Piecewise linear volume over distance; the end points hold beyond the curve.
float RolloffVolume(const std::vector<FMOD_VECTOR>& APoints, float ADistance) {
  // APoints must hold at least one point, since front() and back() are read unchecked; callers
  // test for an empty curve first. Example with (1, 1) and (10, 0.2): distance 5.5 gives 1 + (0.2
  // - 1) * 4.5 / 9 = 0.6, distance 0.5 gives 1 and distance 20 gives 0.2.
  if (ADistance <= APoints.front().x) return APoints.front().y;
  for (size_t I = 1; I < APoints.size(); ++I) {
    const FMOD_VECTOR& A = APoints[I - 1];
    const FMOD_VECTOR& B = APoints[I];
    // When two points share a distance, the later point's volume is returned, so there is a step
    // there and no division by zero.
    if (ADistance <= B.x) return B.x > A.x ? A.y + (B.y - A.y) * (ADistance - A.x) / (B.x - A.x) : B.y;
  }
  return APoints.back().y;
}

template <class TFunc>
void ForEachAncestor(const TControl& AControl, TFunc AFunc) {
  // The walk starts at the direct parent and climbs to the root; the control itself is never
  // passed to AFunc.
  for (TChannelGroup* G = AControl.Parent; G; G = G->Parent) AFunc(*G);
}

// Channels below a control (itself, for a channel).
template <class TFunc>
void ForEachChannel(TControl& AControl, TFunc AFunc) {
  if (AControl.Kind == TKind::Channel) {
    AFunc(static_cast<TChannel&>(AControl));
    return;
  }
  // Groups are walked depth first: a group's own channels come before the channels of its child
  // groups.
  auto& LGroup = static_cast<TChannelGroup&>(AControl);
  // Copies: AFunc may end channels, which leave these lists.
  const std::vector<TChannel*> LChannels = LGroup.Channels;
  for (TChannel* C : LChannels) AFunc(*C);
  const std::vector<TChannelGroup*> LGroups = LGroup.Groups;
  for (TChannelGroup* G : LGroups) ForEachChannel(*G, AFunc);
}

// This is only valid while AChannel.Voice is a voice index. Callers test Voice < 0 first, or hold
// a channel that has just been given a voice.
TVoice& VoiceOf(const TChannel& AChannel) { return AChannel.System->Voices[size_t(AChannel.Voice)]; }

// The pitch change of a 3D channel by its motion and the listener's, as OpenAL
// works it out: f' = f (SS - DF vls) / (SS - DF vss), the velocities taken along
// the line from the source to the listener.
float DopplerFactor(const TChannel& AChannel) {
  const TSystem& S = *AChannel.System;
  // The speed of sound in metres per second, scaled by the system's distance factor; the floor of
  // 1e-6 keeps it above zero.
  const float LSpeed = 343.3f * std::max(1e-6f, S.DistanceFactor);
  // Both scales are floored at zero, so a negative Doppler scale or level means no Doppler, and a
  // zero product returns 1 below.
  const float LFactor = std::max(0.0f, S.DopplerScale) * std::max(0.0f, AChannel.DopplerLevel);
  const FMOD_VECTOR L = S.ListenerPosition, P = AChannel.Position;
  // X, Y and Z point from the source to the listener, so a positive projected velocity means
  // motion toward the listener.
  const float X = L.x - P.x, Y = L.y - P.y, Z = L.z - P.z;
  const float D = std::sqrt(X * X + Y * Y + Z * Z);
  // A source sitting on the listener has no direction to project onto, so it also gets no shift.
  if (LFactor <= 0 || D <= 0) return 1;
  const FMOD_VECTOR& VL = S.ListenerVelocity;
  const FMOD_VECTOR& VS = AChannel.Velocity;
  // Each projected velocity is capped at SS / DF, which keeps SS - DF * v at zero or above for the
  // source term.
  const float LListener = std::min((X * VL.x + Y * VL.y + Z * VL.z) / D, LSpeed / LFactor);
  const float LSource = std::min((X * VS.x + Y * VS.y + Z * VS.z) / D, LSpeed / LFactor);
  const float LDenominator = LSpeed - LFactor * LSource;
  // Example with SS 343.3 and DF 1: a listener at rest and a source closing at 10 along the line
  // give 343.3 / 333.3, about 1.03. A zero denominator returns 1, and a negative result is floored
  // at 0.
  return LDenominator > 0 ? std::max(0.0f, (LSpeed - LFactor * LListener) / LDenominator) : 1.0f;
}

// A sound's length in frames. A channel with no sound is a generator, whose tone buffer lasts
// System->Rate frames.
uint32_t SoundFrames(const TChannel& AChannel) {
  if (AChannel.Sound) return AChannel.Sound->Frames;
  return uint32_t(AChannel.System->Rate);  // a generator's one-second tone
}

// The position of the source in frames of the sound.
// The offset of the source in its queue; a source that has not played yet reads
// 0 from OpenAL, so its pending offset counts.
uint32_t QueueOffset(const TChannel& AChannel) {
  // PendingOffset is -1 once RefreshChannel has started the source. Any value from 0 up is the
  // offset BindPlan handed to AL_SAMPLE_OFFSET.
  if (AChannel.PendingOffset >= 0) return uint32_t(AChannel.PendingOffset);
  ALint LOffset = 0;
  alGetSourcei(VoiceOf(AChannel).Source, AL_SAMPLE_OFFSET, &LOffset);
  // A negative reading from OpenAL is taken as 0.
  return uint32_t(std::max(0, LOffset));
}

uint32_t PlayFrame(const TChannel& AChannel) {
  // A channel without a voice has no source to ask, so it reports frame 0.
  if (AChannel.Voice < 0) return 0;
  if (AChannel.Render) return RenderFrame(AChannel);
  uint32_t LQueued = QueueOffset(AChannel);
  // The queue offset runs across the plan's buffers in order. Example with head {0, 1000}, loop
  // {200, 800} and tail {1000, 500}: offset 1500 passes the head and leaves 500, which falls in
  // the loop, giving frame 200 + 500 = 700.
  for (const TSegment& S : AChannel.Plan) {
    if (LQueued < S.Length) return S.Start + LQueued;
    LQueued -= S.Length;
  }
  // An offset past every segment gives frame 0.
  return 0;
}

// Loops still to come on a counted loop.
int32_t RemainingLoops(const TChannel& AChannel) {
  // A rendered channel keeps its own count, which is read through RenderLoops.
  if (AChannel.Render) return RenderLoops(AChannel);
  // An endless loop, a single-buffer plan or a negative count has nothing to subtract, so the
  // stored count is returned as it is.
  if (AChannel.PlanLooping || AChannel.Plan.size() < 2 || AChannel.LoopCount < 0) return AChannel.LoopCount;
  const uint32_t LQueued = QueueOffset(AChannel);
  // The plan is head, LoopCount loops, tail: loops whose end lies behind the offset are done.
  int32_t LDone = 0;
  // Example: head {0, 800} and 3 loops of 600 frames. Offset 1500 is past the first loop's end at
  // 1400 but not the second's at 2000, so 3 - 1 = 2 loops remain.
  uint32_t LEnd = AChannel.Plan[0].Length;
  // The bound on Plan.size() keeps I + 1 inside the plan when the plan holds fewer loop buffers
  // than LoopCount.
  for (int32_t I = 0; I < AChannel.LoopCount && size_t(I) + 1 < AChannel.Plan.size(); ++I) {
    LEnd += AChannel.Plan[size_t(I) + 1].Length;
    if (LQueued >= LEnd) ++LDone;
  }
  return AChannel.LoopCount - LDone;
}

// A counted loop is queued as one buffer per loop; a channel with more loops to go
// than this is rendered by the library, which counts them as it plays.
constexpr int32_t MaxQueuedLoops = 64;

// Gives the channel's source the buffers of its plan and places it at AFrame:
// one static buffer (looped forever, through OpenAL loop points when the loop is
// a region), or a queue of head, counted loops and tail.
void BindPlan(TChannel& AChannel, uint32_t AFrame, int32_t ALoops) {
  // SyncFrame records the frame the new plan starts from, on both the rendered path and the queued
  // path.
  AChannel.SyncFrame = AFrame;
  // Only a looping sound with more than MaxQueuedLoops loops to go switches to rendering here; an
  // endless loop (ALoops -1) stays on one looping buffer. Example: 64 loops are queued as 64
  // buffers plus head and tail, while 65 are rendered.
  if (!AChannel.Render && AChannel.Sound && (AChannel.Mode & FMOD_LOOP_NORMAL) && ALoops > MaxQueuedLoops) {
    // -1 never equals a positive pitch, so the next RefreshChannel writes AL_PITCH again, using
    // the 1 it gives rendered channels.
    VoiceOf(AChannel).Pitch = -1;  // the rendering takes the pitch over from the source
    return StartRender(AChannel, AFrame, ALoops);
  }
  // A channel that is already rendering is rebound by restarting the rendering at the new frame
  // and loop count.
  if (AChannel.Render) return StartRender(AChannel, AFrame, ALoops);
  TVoice& LVoice = VoiceOf(AChannel);
  const ALuint LSource = LVoice.Source;
  // The source is stopped and emptied before new buffers go on, because OpenAL will not queue
  // buffers onto a source that holds a static buffer. Playing is cleared so that RefreshChannel
  // starts the source again.
  alSourceStop(LSource);
  alSourcei(LSource, AL_BUFFER, 0);
  AChannel.Playing = false;
  AChannel.Plan.clear();
  AChannel.PlanLooping = false;
  // A generator plays its tone buffer on endless repeat. The offset is clamped to the last frame
  // so it stays inside that buffer.
  if (AChannel.Generator) {
    alSourcei(LSource, AL_BUFFER, ALint(ToneBuffer(*AChannel.Generator)));
    alSourcei(LSource, AL_LOOPING, AL_TRUE);
    AChannel.Plan.push_back({0, SoundFrames(AChannel)});
    AChannel.PlanLooping = true;
    AChannel.PendingOffset = std::min(AFrame, SoundFrames(AChannel) - 1);
    alSourcei(LSource, AL_SAMPLE_OFFSET, ALint(AChannel.PendingOffset));
    return;
  }
  TSound& LSound = *AChannel.Sound;
  // For a mono sound played 2D, this flag is the first field of every buffer request below. That
  // is why SetModeImpl rebinds a mono channel whose 3D bit flips.
  const bool LStereoCopy = LSound.Channels == 1 && !AChannel.Is3D();
  const uint32_t LFrames = LSound.Frames;
  uint32_t LStart, LEnd;
  // LoopRegion gives the loop as a half-open range of frames, from LStart up to but not including
  // LEnd.
  LoopRegion(AChannel, LStart, LEnd);
  // An empty sound never loops, whatever its mode says.
  const bool LLoop = (AChannel.Mode & FMOD_LOOP_NORMAL) && LFrames > 0;
  uint32_t LOffset = std::min(AFrame, LFrames);
  // Without looping, the whole sound goes on the source as one buffer that does not loop.
  if (!LLoop) {
    alSourcei(LSource, AL_BUFFER, ALint(LSound.Buffer({LStereoCopy, 0, LFrames, 0, 0})));
    alSourcei(LSource, AL_LOOPING, AL_FALSE);
    AChannel.Plan.push_back({0, LFrames});
  } else if (ALoops < 0) {
    // An endless loop over the whole sound needs no loop points, so 0, 0 is passed. A region
    // passes its own bounds instead.
    const bool LWhole = LStart == 0 && LEnd == LFrames;
    alSourcei(LSource, AL_BUFFER,
              ALint(LSound.Buffer({LStereoCopy, 0, LFrames, LWhole ? 0 : LStart, LWhole ? 0 : LEnd})));
    alSourcei(LSource, AL_LOOPING, AL_TRUE);
    AChannel.Plan.push_back({0, LFrames});
    AChannel.PlanLooping = true;
  } else {
    // A position past the loop's end skips what is left of the loops.
    const bool LPastLoop = LOffset >= LEnd;
    // Example: 1000 frames, loop 200 to 799 (LEnd 800) and 2 loops give head {0, 800}, two loops
    // {200, 600} and tail {800, 200}, 2200 frames in all.
    std::vector<TSegment> LPlan;
    if (!LPastLoop) {
      LPlan.push_back({0, LEnd});
      for (int32_t I = 0; I < ALoops; ++I) LPlan.push_back({LStart, LEnd - LStart});
    }
    if (LEnd < LFrames) LPlan.push_back({LEnd, LFrames - LEnd});
    // Only the tail is queued then, so the offset is made relative to the tail's start: frame 900
    // with LEnd 800 becomes 100.
    if (LPastLoop) LOffset -= LEnd;
    // This happens when the position is past a loop that ends at the last frame. There is no tail,
    // so the whole sound is queued, and the offset works out to 0.
    if (LPlan.empty()) LPlan.push_back({0, LFrames});
    std::vector<ALuint> LBuffers;
    // Each segment becomes its own buffer with no loop points, so every repeat of the loop is a
    // separate queue entry.
    for (const TSegment& S : LPlan) LBuffers.push_back(LSound.Buffer({LStereoCopy, S.Start, S.Start + S.Length, 0, 0}));
    alSourcei(LSource, AL_LOOPING, AL_FALSE);
    alSourceQueueBuffers(LSource, ALsizei(LBuffers.size()), LBuffers.data());
    AChannel.Plan = std::move(LPlan);
  }
  // PendingOffset is set on every path, 0 included, so QueueOffset trusts it rather than OpenAL
  // until RefreshChannel starts the source.
  AChannel.PendingOffset = LOffset;
  if (LOffset > 0) alSourcei(LSource, AL_SAMPLE_OFFSET, ALint(LOffset));
}

// Rebuilds the plan at the current position (loops, loop points, 2D/3D changed).
void Rebind(TChannel& AChannel) {
  if (AChannel.Voice < 0) return;
  // Position and remaining loops are read from the current plan before BindPlan clears it. In the
  // other order, both would be read from an empty plan.
  const uint32_t LFrame = PlayFrame(AChannel);
  const int32_t LLoops = RemainingLoops(AChannel);
  BindPlan(AChannel, LFrame, LLoops);
  // BindPlan leaves the source stopped, so this refresh starts it again unless something pauses
  // it.
  RefreshChannel(AChannel);
}

void SetDirectFilter(TVoice& AVoice, float AGain, float AGainHF, float AGainLF) {
  // The filter type depends on which bands are cut: LF and HF both below 1 gives band-pass (2),
  // only LF below 1 gives high-pass (1), and anything else gives low-pass (0). RefreshChannel
  // passes AGainLF 1, so its calls always choose low-pass.
  const float LType = AGainLF < 1 ? (AGainHF < 1 ? 2.0f : 1.0f) : 0.0f;
  const std::array<float, 4> LState{LType, AGain, AGainHF, AGainLF};
  // The type and gains are cached on the voice, so an unchanged filter costs no OpenAL calls on a
  // refresh.
  if (LState == AVoice.Direct) return;
  AVoice.Direct = LState;
  // The filter object is made on first use and kept by the voice for later refreshes.
  if (!AVoice.DirectFilter) alGenFilters(1, &AVoice.DirectFilter);
  const ALuint F = AVoice.DirectFilter;
  if (LType == 2.0f) {
    alFilteri(F, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
    alFilterf(F, AL_BANDPASS_GAIN, AGain);
    alFilterf(F, AL_BANDPASS_GAINHF, AGainHF);
    alFilterf(F, AL_BANDPASS_GAINLF, AGainLF);
  } else if (LType == 1.0f) {
    alFilteri(F, AL_FILTER_TYPE, AL_FILTER_HIGHPASS);
    alFilterf(F, AL_HIGHPASS_GAIN, AGain);
    alFilterf(F, AL_HIGHPASS_GAINLF, AGainLF);
  } else {
    alFilteri(F, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    alFilterf(F, AL_LOWPASS_GAIN, AGain);
    alFilterf(F, AL_LOWPASS_GAINHF, AGainHF);
  }
  // A source copies its filter when it is attached.
  alSourcei(AVoice.Source, AL_DIRECT_FILTER, ALint(F));
}

void SetSend(TVoice& AVoice, int32_t AIndex, ALuint ASlot, float AGain) {
  const size_t I = size_t(AIndex);
  // Sends are cached per index like the direct filter: the same slot and gain means no OpenAL
  // calls.
  if (AVoice.SendSlots[I] == ASlot && AVoice.SendGains[I] == AGain) return;
  AVoice.SendSlots[I] = ASlot;
  AVoice.SendGains[I] = AGain;
  // Each send gets one low-pass filter, made once. With its high-frequency gain at 1, the filter
  // only scales the level.
  if (!AVoice.SendFilters[I]) {
    alGenFilters(1, &AVoice.SendFilters[I]);
    alFilteri(AVoice.SendFilters[I], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  }
  alFilterf(AVoice.SendFilters[I], AL_LOWPASS_GAIN, AGain);
  alFilterf(AVoice.SendFilters[I], AL_LOWPASS_GAINHF, 1);
  // A slot of 0 is passed as AL_EFFECTSLOT_NULL, which leaves the send unconnected.
  alSource3i(AVoice.Source, AL_AUXILIARY_SEND_FILTER, ASlot ? ALint(ASlot) : AL_EFFECTSLOT_NULL, AIndex,
             ALint(AVoice.SendFilters[I]));
}

// The best victim among all live voices has the highest priority number; ties go to the lowest
// audibility, then to the oldest Order. Example: asked with priority 128, a victim at 200 is
// returned, while one at 64 gives nullptr and StartChannel fails with FMOD_ERR_CHANNEL_ALLOC.
TChannel* StealVictim(TSystem& ASystem, int32_t APriority) {
  TChannel* LVictim = nullptr;
  float LVictimAudibility = 0;
  for (TVoice& V : ASystem.Voices) {
    TChannel* C = V.Channel;
    if (!C) continue;
    const float A = ChannelAudibility(*C);
    const bool LBetter = !LVictim || C->Priority > LVictim->Priority ||
                         (C->Priority == LVictim->Priority &&
                          (A < LVictimAudibility || (A == LVictimAudibility && C->Order < LVictim->Order)));
    if (LBetter) {
      LVictim = C;
      LVictimAudibility = A;
    }
  }
  // A lower number is more important: a more important sound keeps its voice.
  return LVictim && LVictim->Priority >= APriority ? LVictim : nullptr;
}

// Returns true when AGroup is AOf itself or any group above it. AddGroup uses this to refuse a
// parent that lies inside the child's own subtree.
bool IsAncestor(const TChannelGroup& AGroup, const TChannelGroup* AOf) {
  for (const TChannelGroup* G = AOf; G; G = G->Parent)
    if (G == &AGroup) return true;
  return false;
}

void Unlink(TChannelGroup& AGroup) {
  // A group with no parent is a root and has no list to leave.
  if (!AGroup.Parent) return;
  auto& LSiblings = AGroup.Parent->Groups;
  LSiblings.erase(std::remove(LSiblings.begin(), LSiblings.end(), &AGroup), LSiblings.end());
  AGroup.Parent = nullptr;
}

void MoveChannel(TChannel& AChannel, TChannelGroup& ATo) {
  // A channel leaves its old group's list before joining the new one, so it is never listed twice.
  // Moving a channel into its current group puts it at the end of that group's list.
  if (AChannel.Parent) {
    auto& L = AChannel.Parent->Channels;
    L.erase(std::remove(L.begin(), L.end(), &AChannel), L.end());
  }
  AChannel.Parent = &ATo;
  ATo.Channels.push_back(&AChannel);
}

bool HasStopDelayPassed(const TChannel& AChannel, uint64_t AClock) {
  // A stop is due only when DelayStop is set and a nonzero DelayEnd has been reached; a DelayEnd
  // of 0 means there is no end.
  auto LPassed = [AClock](const TControl& C) { return C.DelayStop && C.DelayEnd != 0 && AClock >= C.DelayEnd; };
  if (LPassed(AChannel)) return true;
  bool LResult = false;
  // If any ancestor group's stop delay has passed, the channel is ended too.
  ForEachAncestor(AChannel, [&](const TChannelGroup& G) { LResult = LResult || LPassed(G); });
  return LResult;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared operations.

void LoopRegion(const TChannel& AChannel, uint32_t& AStart, uint32_t& AEnd) {
  // LoopEnd is inclusive and AEnd exclusive, and both are clamped to the last frame. Example with
  // 1000 frames, LoopStart 200 and LoopEnd 5000: AStart 200, AEnd 1000.
  const uint32_t LFrames = SoundFrames(AChannel);
  AStart = std::min(AChannel.LoopStart, LFrames ? LFrames - 1 : 0);
  AEnd = std::min(AChannel.LoopEnd, LFrames ? LFrames - 1 : 0) + 1;
  // An empty or inverted region, or an empty sound, loops the whole sound from 0 to LFrames.
  if (AEnd <= AStart || LFrames == 0) {
    AStart = 0;
    AEnd = LFrames;
  }
}

// Makes PlayFrame from the unnamed namespace callable outside it.
uint32_t PlayFrameOf(const TChannel& AChannel) { return PlayFrame(AChannel); }

float TControl::FadeVolume(uint64_t AClock) const {
  // No fade points means full volume.
  if (Fades.empty()) return 1;
  // Before the first point and after the last, the volume of the nearest point holds.
  if (AClock <= Fades.front().Clock) return Fades.front().Volume;
  if (AClock >= Fades.back().Clock) return Fades.back().Volume;
  // InsertFadePoint keeps Fades sorted by clock with one point per clock. So B is the first point
  // after AClock and A is the point at or before it. Example: points (1000, 1) and (2000, 0) give
  // 0.5 at clock 1500.
  const auto B = std::upper_bound(Fades.begin(), Fades.end(), AClock,
                                  [](uint64_t C, const TFadePoint& P) { return C < P.Clock; });
  const auto A = B - 1;
  const double T = double(AClock - A->Clock) / double(B->Clock - A->Clock);
  return float(A->Volume + (B->Volume - A->Volume) * T);
}

bool TControl::InDelayWindow(uint64_t AClock) const {
  // A DelayEnd of 0 leaves the window open after DelayStart. Otherwise the end clock itself falls
  // outside the window.
  return AClock >= DelayStart && (DelayEnd == 0 || AClock < DelayEnd);
}

float ChannelAudibility(const TChannel& AChannel) {
  const TSystem& S = *AChannel.System;
  // The channel's volume and fade are multiplied by each ancestor's volume, fade and link mix, and
  // a mute anywhere gives 0. Fades are read at FadeClock, the clock that ApplyChannelTimes sets.
  float LGain = AChannel.Mute ? 0 : AChannel.Volume * AChannel.FadeVolume(S.FadeClock);
  ForEachAncestor(AChannel, [&](const TChannelGroup& G) {
    LGain *= G.Mute ? 0 : G.Volume * G.FadeVolume(S.FadeClock) * (G.Link ? G.Link->Mix : 1);
  });
  if (AChannel.Is3D()) {
    const float D = Distance(AChannel.Position, S.ListenerPosition);
    // A custom curve replaces the distance model. Otherwise gain falls as MinDistance /
    // (MinDistance + RolloffScale * (D - MinDistance)), with D capped at MaxDistance. Example: min
    // 1, max 100, scale 1 and D 10 give 0.1; within MinDistance the gain is left as it is.
    if (!AChannel.Rolloff.empty())
      LGain *= RolloffVolume(AChannel.Rolloff, D);
    else if (D > AChannel.MinDistance && AChannel.MinDistance > 0)
      LGain *= AChannel.MinDistance / (AChannel.MinDistance + S.RolloffScale * (std::min(D, AChannel.MaxDistance) -
                                                                                 AChannel.MinDistance));
    LGain *= 1 - AChannel.DirectOcclusion;
  }
  return LGain;
}

void RefreshChannel(TChannel& AChannel) {
  if (AChannel.Voice < 0) return;
  TSystem& S = *AChannel.System;
  TVoice& V = VoiceOf(AChannel);
  const ALuint LSource = V.Source;
  // The pitch cache is reset as in BindPlan, so the rendered channel's pitch of 1 is sent further
  // down.
  if (!AChannel.Render && NeedsRender(AChannel)) {
    // From here on the library renders the channel, from where the sound is now.
    StartRender(AChannel, PlayFrame(AChannel), RemainingLoops(AChannel));
    V.Pitch = -1;
  }

  // A channel is paused by its own flag or by being outside its delay window; in the walk below,
  // each ancestor's flag and window count too.
  bool LPaused = AChannel.Paused || !AChannel.InDelayWindow(S.Clock);
  // GroupSilenced is combined with the channel's own Mute here; each ancestor's Mute is added in
  // the walk.
  bool LMuted = AChannel.Mute || AChannel.GroupSilenced;
  // Gain, pitch, low-pass and reverb wet each start from the channel's own value and are
  // multiplied by each ancestor's value.
  float LGain = AChannel.Volume * AChannel.FadeVolume(S.FadeClock);
  float LPitch = AChannel.Pitch;
  float LLowPass = std::clamp(AChannel.LowPassGain, 0.0f, 1.0f);
  std::array<float, ReverbInstances> LWet = AChannel.ReverbWet;
  ForEachAncestor(AChannel, [&](const TChannelGroup& G) {
    LPaused = LPaused || G.Paused || !G.InDelayWindow(S.Clock);
    LMuted = LMuted || G.Mute;
    LGain *= G.Volume * G.FadeVolume(S.FadeClock) * (G.Link ? G.Link->Mix : 1);
    LPitch *= G.Pitch;
    LLowPass *= std::clamp(G.LowPassGain, 0.0f, 1.0f);
    for (int32_t I = 0; I < ReverbInstances; ++I) LWet[size_t(I)] *= G.ReverbWet[size_t(I)];
  });
  // A sound that belongs to a sound group is also scaled by that group's volume.
  if (AChannel.Sound && AChannel.Sound->Group) LGain *= AChannel.Sound->Group->Volume;
  // Frequency is measured against the sound's own rate, or against the system rate for a
  // generator. Example: Frequency 22050 on a 44100 sound at pitch 1 gives 0.5.
  const float LBaseRate = AChannel.Sound ? float(AChannel.Sound->Rate) : float(S.Rate);
  LPitch *= AChannel.Frequency / LBaseRate;
  // A zero, negative or NaN pitch pauses the source instead of being sent to OpenAL.
  if (!(LPitch > 0)) LPaused = true;

  // Mute zeroes only the final gain; pitch, filter and sends are still updated.
  if (LMuted) LGain = 0;

  const bool L3D = AChannel.Is3D();
  float LDirectOcclusion = 0, LReverbOcclusion = 0;
  if (L3D) {
    // Set occlusion and geometry occlusion combine as independent losses: 0.5 and 0.5 give 1 - 0.5
    // * 0.5 = 0.75.
    LDirectOcclusion = 1 - (1 - AChannel.DirectOcclusion) * (1 - AChannel.GeometryDirect);
    LReverbOcclusion = 1 - (1 - AChannel.ReverbOcclusion) * (1 - AChannel.GeometryReverb);
    // Positions, velocities and the cone orientation pass through Handed before they reach OpenAL.
    const FMOD_VECTOR P = Handed(S, AChannel.Position);
    FMOD_VECTOR Vel = Handed(S, AChannel.Velocity);
    float LDoppler = std::max(0.0f, AChannel.DopplerLevel);
    if (AChannel.Render) {
      // A rendered channel takes its Doppler shift into its own resampling; moving
      // with the listener, its source gets none from OpenAL.
      LPitch *= DopplerFactor(AChannel);
      Vel = Handed(S, S.ListenerVelocity);
      LDoppler = 1;
    }
    alSourcei(LSource, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(LSource, AL_POSITION, P.x, P.y, P.z);
    // Velocity is scaled by the Doppler level, so a level of 0 removes the shift OpenAL would
    // compute.
    alSource3f(LSource, AL_VELOCITY, Vel.x * LDoppler, Vel.y * LDoppler, Vel.z * LDoppler);
    alSourcef(LSource, AL_REFERENCE_DISTANCE, std::max(0.0f, AChannel.MinDistance));
    // AL_MAX_DISTANCE is never set below the reference distance.
    alSourcef(LSource, AL_MAX_DISTANCE, std::max(AChannel.MinDistance, AChannel.MaxDistance));
    // With a custom curve, the curve's volume goes into the gain and OpenAL's rolloff is set to 0,
    // so distance is not applied twice.
    if (!AChannel.Rolloff.empty()) {
      LGain *= RolloffVolume(AChannel.Rolloff, Distance(AChannel.Position, S.ListenerPosition));
      alSourcef(LSource, AL_ROLLOFF_FACTOR, 0);
    } else {
      alSourcef(LSource, AL_ROLLOFF_FACTOR, S.RolloffScale);
    }
    alSourcef(LSource, AL_CONE_INNER_ANGLE, AChannel.ConeInside);
    alSourcef(LSource, AL_CONE_OUTER_ANGLE, AChannel.ConeOutside);
    alSourcef(LSource, AL_CONE_OUTER_GAIN, std::clamp(AChannel.ConeOutsideVolume, 0.0f, 1.0f));
    // A zero direction makes an OpenAL source omnidirectional, so when there is no cone (both
    // angles 360) the orientation is not sent.
    const bool LCone = AChannel.ConeInside < 360 || AChannel.ConeOutside < 360;
    const FMOD_VECTOR LDirection = LCone ? Handed(S, AChannel.ConeOrientation) : FMOD_VECTOR{0, 0, 0};
    alSource3f(LSource, AL_DIRECTION, LDirection.x, LDirection.y, LDirection.z);
    alSourcei(LSource, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    alSourcei(LSource, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
    // Spread: a source as wide as the angle it should cover seen from the listener
    // (from 180 degrees on, the listener is inside it and hears it all around).
    const float LSpread = std::clamp(AChannel.Spread, 0.0f, 360.0f);
    const float LDistance = Distance(AChannel.Position, S.ListenerPosition);
    // Example: spread 90 at distance 10 gives a radius of 10 * sin(45 degrees), about 7.07; spread
    // 360 gives 20. At the listener's own position the radius is 0.
    alSourcef(LSource, AL_SOURCE_RADIUS,
              LSpread >= 180 ? LDistance * LSpread / 180
                             : LDistance * float(std::sin(LSpread * 3.14159265358979 / 360)));
  } else {
    // A 2D source sits at the listener and moves with it. It has no distance rolloff, and its
    // channels go straight to the output.
    alSourcei(LSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(LSource, AL_POSITION, 0, 0, 0);
    alSource3f(LSource, AL_VELOCITY, 0, 0, 0);
    alSource3f(LSource, AL_DIRECTION, 0, 0, 0);
    alSourcef(LSource, AL_ROLLOFF_FACTOR, 0);
    alSourcei(LSource, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(LSource, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
  }
  // StartChannel sets the cached gain to -1, so the first refresh sends any non-negative gain;
  // after that, only changes reach OpenAL.
  if (LGain != V.Gain) {
    V.Gain = LGain;
    alSourcef(LSource, AL_GAIN, LGain);
  }
  if (AChannel.Render) {
    // A rendered channel steps through its sound at pitch * base rate / system rate, and its
    // source plays at pitch 1. Example: pitch 1 on a 48000 sound with a 44100 system gives a step
    // of about 1.088. A non-positive pitch keeps the last step.
    if (LPitch > 0) AChannel.Render->Step = double(LPitch) * LBaseRate / S.Rate;
    LPitch = 1;
  }
  // A non-positive pitch is never sent; such a source was paused above instead.
  if (LPitch > 0 && LPitch != V.Pitch) {
    V.Pitch = LPitch;
    alSourcef(LSource, AL_PITCH, LPitch);
  }
  // On the direct path, the gain is what occlusion lets through, and high frequencies are cut by
  // the product of the low-pass gains.
  SetDirectFilter(V, std::clamp(1 - LDirectOcclusion, 0.0f, 1.0f), std::clamp(LLowPass, 0.0f, 1.0f), 1.0f);
  // There are only as many sends as both ReverbInstances and the system's Sends allow. Each send
  // is the wet level scaled by what reverb occlusion lets through.
  const int32_t LReverbSends = std::min(ReverbInstances, S.Sends);
  for (int32_t I = 0; I < LReverbSends; ++I)
    SetSend(V, I, S.ReverbSlots[size_t(I)], std::clamp(LWet[size_t(I)] * (1 - LReverbOcclusion), 0.0f, 1.0f));

  // Playing tracks whether the source was started and not paused since. A rendered channel is fed
  // before play so its queue holds audio. After play, PendingOffset goes to -1 because OpenAL now
  // reports the offset.
  if (!LPaused && !AChannel.Playing) {
    if (AChannel.Render) FeedRender(AChannel, 1);
    alSourcePlay(LSource);
    AChannel.Playing = AChannel.Started = true;
    AChannel.PendingOffset = -1;
  } else if (LPaused && AChannel.Playing) {
    // Pausing keeps the source's position, so a later play resumes from there.
    alSourcePause(LSource);
    AChannel.Playing = false;
  }
}

void RefreshTree(TControl& AControl) {
  // A channel that has played out is ended instead of refreshed. ForEachChannel walks copies of
  // the lists, so ending a channel during the walk is allowed.
  ForEachChannel(AControl, [](TChannel& C) {
    if (!ReapChannel(C)) RefreshChannel(C);
  });
}

void EndChannel(TChannel& AChannel, bool AStolen) {
  // The end event is queued first, while all of the channel's links are still in place.
  QueueEvent(AChannel, FMOD_CHANNELCONTROL_CALLBACK_END, 0);
  StopRender(AChannel);
  // The voice is freed and keeps the ended channel's handle in LastHandle.
  if (AChannel.Voice >= 0) {
    TVoice& V = VoiceOf(AChannel);
    alSourceStop(V.Source);
    alSourcei(V.Source, AL_BUFFER, 0);
    V.Channel = nullptr;
    V.LastHandle = AChannel.Handle;
  }
  // The channel leaves every list that points to it (its group, its sound, its generator and each
  // DSP's owners) before Destroy, so none of them keeps a pointer to a destroyed channel.
  if (AChannel.Parent) {
    auto& L = AChannel.Parent->Channels;
    L.erase(std::remove(L.begin(), L.end(), &AChannel), L.end());
  }
  if (AChannel.Sound) {
    auto& L = AChannel.Sound->Playing;
    L.erase(std::remove(L.begin(), L.end(), &AChannel), L.end());
  }
  if (AChannel.Generator) {
    auto& L = AChannel.Generator->Generating;
    L.erase(std::remove(L.begin(), L.end(), &AChannel), L.end());
  }
  for (TDSP* D : AChannel.DSPs) {
    auto& L = D->Owners;
    L.erase(std::remove(L.begin(), L.end(), &AChannel), L.end());
  }
  // AStolen tells Destroy whether the channel lost its voice to another channel.
  Destroy(&AChannel, AStolen);
}

bool ReapChannel(TChannel& AChannel) {
  // Only a channel marked Playing is checked; a paused or not yet started channel is never reaped
  // here.
  if (AChannel.Voice < 0 || !AChannel.Playing) return false;
  ALint LState = AL_PLAYING;
  alGetSourcei(VoiceOf(AChannel).Source, AL_SOURCE_STATE, &LState);
  // Any state other than AL_STOPPED means the source still has audio to play.
  if (LState != AL_STOPPED) return false;
  if (AChannel.Render && !AChannel.Render->Done) {
    // The mixer ran through what was queued before more came: queue more and go on.
    FeedRender(AChannel, 1);
    alSourcePlay(VoiceOf(AChannel).Source);
    return false;
  }
  // After a true result the channel is destroyed, and callers must not touch it again.
  EndChannel(AChannel, false);
  return true;
}

void ReapChannels(TSystem& ASystem) {
  // Each voice's channel is checked once. EndChannel only clears V.Channel, so the loop over
  // Voices is not disturbed.
  for (TVoice& V : ASystem.Voices)
    if (V.Channel) ReapChannel(*V.Channel);
}

void UpdateOcclusion(TSystem& ASystem) {
  // Geometry counts only when some geometry is active and has polygons.
  const bool LGeometry = std::any_of(ASystem.Geometries.begin(), ASystem.Geometries.end(),
                                     [](const TGeometry* G) { return G->Active && !G->Polygons.empty(); });
  for (TVoice& V : ASystem.Voices) {
    TChannel* C = V.Channel;
    if (!C) continue;
    // Geometry occlusion is reset on every call, so it is 0 for 2D channels and whenever no
    // geometry counts.
    C->GeometryDirect = C->GeometryReverb = 0;
    if (LGeometry && C->Is3D())
      GeometryOcclusion(ASystem, ASystem.ListenerPosition, C->Position, C->GeometryDirect, C->GeometryReverb);
  }
}

void StopControl(TControl& AControl) {
  ForEachChannel(AControl, [](TChannel& C) { EndChannel(C, false); });
}

void ApplyChannelTimes(TSystem& ASystem, uint64_t AClockAtEnd) {
  // FadeClock is set first, so every refresh below reads fades at the end of the block, while
  // delay windows and stop delays use Clock.
  ASystem.FadeClock = AClockAtEnd;
  for (TVoice& V : ASystem.Voices) {
    TChannel* C = V.Channel;
    // A reaped channel is gone and is skipped. A channel whose stop delay is due is ended, and any
    // other channel is refreshed.
    if (!C || ReapChannel(*C)) continue;
    if (HasStopDelayPassed(*C, ASystem.Clock))
      EndChannel(*C, false);
    else
      RefreshChannel(*C);
  }
}

uint64_t NextChannelEvent(TSystem& ASystem, uint64_t AFrom, uint64_t ATo) {
  // Returns the earliest delay or fade clock strictly after AFrom and before ATo, or ATo if there
  // is none. Example: AFrom 1000, ATo 2000, a fade point at 1500 and a delay end at 1800 give
  // 1500.
  uint64_t LNext = ATo;
  auto LConsider = [&](uint64_t AClock) {
    if (AClock > AFrom && AClock < LNext) LNext = AClock;
  };
  auto LEvents = [&](const TControl& C) {
    LConsider(C.DelayStart);
    // A DelayEnd of 0 means no end, so it is not an event.
    if (C.DelayEnd) LConsider(C.DelayEnd);
    for (const TFadePoint& P : C.Fades) LConsider(P.Clock);
  };
  for (TVoice& V : ASystem.Voices) {
    if (!V.Channel) continue;
    LEvents(*V.Channel);
    // Ancestors are included because their delays and fades change a channel's effective state. A
    // group above several channels is visited once per channel, which does not change the minimum.
    ForEachAncestor(*V.Channel, LEvents);
  }
  return LNext;
}

void ReloadSound(TSound& ASound) {
  struct TPlace {
    TChannel* Channel;
    uint32_t Frame;
    int32_t Loops;
  };
  std::vector<TPlace> LPlaces;
  // Each channel's frame and remaining loops are read before its source is stopped, because
  // PlayFrame reads the source's offset.
  for (TChannel* C : ASound.Playing) {
    LPlaces.push_back({C, PlayFrame(*C), RemainingLoops(*C)});
    const ALuint LSource = VoiceOf(*C).Source;
    // Buffers are detached from every source before DropBuffers, because OpenAL refuses to delete
    // a buffer that is still attached to a source.
    alSourceStop(LSource);
    alSourcei(LSource, AL_BUFFER, 0);
    C->Playing = false;
  }
  ASound.DropBuffers();
  // Each channel is rebound at its saved place and refreshed, which starts it again unless
  // something pauses it.
  for (const TPlace& P : LPlaces) {
    BindPlan(*P.Channel, P.Frame, P.Loops);
    RefreshChannel(*P.Channel);
  }
}

void RestartGenerator(TDSP& ADSP) {
  std::vector<std::pair<TChannel*, uint32_t>> LPlaces;
  // The same steps as ReloadSound, for each channel this generator feeds. Loops are not saved,
  // because a tone loops endlessly.
  for (TChannel* C : ADSP.Generating) {
    LPlaces.push_back({C, PlayFrame(*C)});
    const ALuint LSource = VoiceOf(*C).Source;
    alSourceStop(LSource);
    alSourcei(LSource, AL_BUFFER, 0);
    C->Playing = false;
  }
  // The tone buffer is deleted only after no source holds it, and Tone is cleared so it no longer
  // keeps the deleted name.
  if (ADSP.Tone) alDeleteBuffers(1, &ADSP.Tone);
  ADSP.Tone = 0;
  for (const auto& [C, LFrame] : LPlaces) {
    // A loop count of -1 rebinds the tone as an endless loop.
    BindPlan(*C, LFrame, -1);
    RefreshChannel(*C);
  }
}

void DetachDSPFromControl(TControl& AControl, TDSP& ADSP) {
  // The link is removed from both sides: the control's DSP list and the DSP's owners.
  auto& L = AControl.DSPs;
  L.erase(std::remove(L.begin(), L.end(), &ADSP), L.end());
  auto& O = ADSP.Owners;
  O.erase(std::remove(O.begin(), O.end(), &AControl), O.end());
}

void ReleaseGroup(TChannelGroup& AGroup) {
  TSystem& S = *AGroup.System;
  S.Use();
  TChannelGroup* LMaster = S.MasterGroup;
  // What the group held goes to the master group, as if it had been made there.
  for (TChannel* C : std::vector<TChannel*>(AGroup.Channels)) {
    if (LMaster && LMaster != &AGroup) {
      MoveChannel(*C, *LMaster);
      RefreshChannel(*C);
    } else {
      EndChannel(*C, false);
    }
  }
  // Child groups are moved under the master, and their link's output follows them. With no master
  // they are left as unlinked roots.
  for (TChannelGroup* G : std::vector<TChannelGroup*>(AGroup.Groups)) {
    Unlink(*G);
    if (LMaster && LMaster != &AGroup) {
      G->Parent = LMaster;
      LMaster->Groups.push_back(G);
      if (G->Link) G->Link->Output = LMaster;
      RefreshTree(*G);
    }
  }
  // DSPs are detached before the group goes, so no DSP still lists it as an owner.
  for (TDSP* D : std::vector<TDSP*>(AGroup.DSPs)) DetachDSPFromControl(AGroup, *D);
  // Last, the group leaves its parent and the system's list, and then its link and the group
  // itself are destroyed.
  Unlink(AGroup);
  auto& L = S.Groups;
  L.erase(std::remove(L.begin(), L.end(), &AGroup), L.end());
  Destroy(AGroup.Link);
  Destroy(&AGroup);
}

int32_t StartChannel(TSystem& ASystem, TSound* ASound, TDSP* AGenerator, TChannelGroup* AGroup, bool APaused,
                     TChannel*& AChannel) {
  AChannel = nullptr;
  // Channels that have played out are reaped first, so their voices count as free.
  ReapChannels(ASystem);
  // A generator asks for a voice with priority 128.
  const int32_t LPriority = ASound ? ASound->DefaultPriority : 128;
  if (ASound && ASound->Locked) return FMOD_ERR_ALREADY_LOCKED;

  TSoundGroup* LSoundGroup = ASound ? ASound->Group : nullptr;
  // A negative MaxAudible means no limit.
  if (LSoundGroup && LSoundGroup->MaxAudible >= 0) {
    std::vector<TChannel*> LMembers;
    for (TVoice& V : ASystem.Voices)
      if (V.Channel && V.Channel->Sound && V.Channel->Sound->Group == LSoundGroup) LMembers.push_back(V.Channel);
    // At or over the limit: FAIL behavior, or a limit of 0 with no members, fails with
    // FMOD_ERR_MAXAUDIBLE. STEALLOWEST ends one member, and any other behavior carries on.
    if (int32_t(LMembers.size()) >= LSoundGroup->MaxAudible) {
      if (LSoundGroup->Behavior == FMOD_SOUNDGROUP_BEHAVIOR_FAIL || LMembers.empty()) return FMOD_ERR_MAXAUDIBLE;
      if (LSoundGroup->Behavior == FMOD_SOUNDGROUP_BEHAVIOR_STEALLOWEST) {
        // The comparator ranks a higher priority number higher and, on a tie, an older Order
        // higher, so max_element picks the least important, oldest member. Example: priorities 10,
        // 200 and 200 with orders 5, 7 and 9 pick the member with order 7.
        TChannel* LVictim = *std::max_element(LMembers.begin(), LMembers.end(), [](TChannel* A, TChannel* B) {
          return A->Priority != B->Priority ? A->Priority < B->Priority : A->Order > B->Order;
        });
        EndChannel(*LVictim, true);
      }
    }
  }

  // The first free voice is taken. If there is none, a victim is stolen and its voice index is
  // reused.
  int32_t LVoice = -1;
  for (size_t I = 0; I < ASystem.Voices.size(); ++I)
    if (!ASystem.Voices[I].Channel) {
      LVoice = int32_t(I);
      break;
    }
  if (LVoice < 0) {
    TChannel* LVictim = StealVictim(ASystem, LPriority);
    if (!LVictim) return FMOD_ERR_CHANNEL_ALLOC;
    LVoice = LVictim->Voice;
    EndChannel(*LVictim, true);
  }

  // Settings come from the sound's defaults. A generator instead gets an endless 2D loop over its
  // one-second tone at the system rate.
  auto LNew = std::make_unique<TChannel>();
  TChannel& C = *LNew;
  C.System = &ASystem;
  C.Sound = ASound;
  C.Generator = AGenerator;
  C.Voice = LVoice;
  C.Paused = APaused;
  C.Order = ++ASystem.PlayCounter;
  if (ASound) {
    C.Mode = ASound->Mode;
    C.LoopCount = ASound->LoopCount;
    C.LoopStart = ASound->LoopStart;
    C.LoopEnd = ASound->LoopEnd;
    C.Frequency = ASound->DefaultFrequency;
    C.Priority = ASound->DefaultPriority;
    C.MinDistance = ASound->MinDistance;
    C.MaxDistance = ASound->MaxDistance;
    C.ConeInside = ASound->ConeInside;
    C.ConeOutside = ASound->ConeOutside;
    C.ConeOutsideVolume = ASound->ConeOutsideVolume;
    C.Rolloff = ASound->Rolloff;
  } else {
    C.Mode = FMOD_LOOP_NORMAL | FMOD_2D;
    C.Frequency = float(ASystem.Rate);
    C.LoopEnd = uint32_t(ASystem.Rate) - 1;
  }
  // From here on, the channel is known by the handle Register gives it.
  TChannel* LChannel = Register(std::move(LNew));
  TVoice& V = ASystem.Voices[size_t(LVoice)];
  // Sources are created lazily, one per voice, and reused by later channels. AL_MAX_GAIN is raised
  // from OpenAL's default of 1 so that gains above 1 are not clamped.
  if (!V.Source) {
    alGenSources(1, &V.Source);
    if (alGetError() != AL_NO_ERROR || !V.Source) {
      // If no source can be made, the channel is destroyed before it is linked anywhere, and the
      // voice stays free.
      Destroy(LChannel);
      return FMOD_ERR_MEMORY;
    }
    alSourcef(V.Source, AL_MAX_GAIN, 1000.0f);
  }
  V.Channel = LChannel;
  V.LastHandle = LChannel->Handle;
  // -1 resets the gain and pitch caches so that RefreshChannel sends both.
  V.Gain = V.Pitch = -1;
  // The channel joins its group before BindPlan and RefreshChannel, so the first refresh already
  // sees its ancestors.
  MoveChannel(*LChannel, *AGroup);
  if (ASound) ASound->Playing.push_back(LChannel);
  if (AGenerator) AGenerator->Generating.push_back(LChannel);
  // The plan starts at frame 0 with the loop count copied from the sound.
  BindPlan(*LChannel, 0, LChannel->LoopCount);
  RefreshChannel(*LChannel);
  AChannel = LChannel;
  return FMOD_OK;
}

// ---------------------------------------------------------------------------
// Entry points shared by channels and channel groups. A getter's outputs are
// zeroed before anything can fail.

namespace {

int32_t ResolveControl(void* AHandle, TKind AKind, TControl*& AControl) {
  TObject* LObject = nullptr;
  const int32_t LResult = Resolve(AHandle, AKind, LObject);
  // AControl is written even on failure, from whatever Resolve left in LObject.
  AControl = static_cast<TControl*>(LObject);
  if (LResult != FMOD_OK) return LResult;
  AControl->System->Use();
  // A channel whose source has played out is ended here and reported as an invalid handle.
  if (AKind == TKind::Channel && ReapChannel(static_cast<TChannel&>(*AControl))) {
    AControl = nullptr;
    return FMOD_ERR_INVALID_HANDLE;
  }
  return FMOD_OK;
}

template <class T>
void ZeroIfOutput(T AValue) {
  // Zeroes the target of a pointer to a writable, non-void type. A float* or void** output is
  // zeroed, while a const FMOD_VECTOR* input, a void* handle or a plain value is left alone. For
  // an array output, only the first element is touched.
  if constexpr (std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>> &&
                !std::is_void_v<std::remove_pointer_t<T>>) {
    if (AValue) *AValue = std::remove_pointer_t<T>{};
  }
}

template <auto F, class... A>
int32_t Getter(TKind AKind, void* AHandle, A... AArgs) {
  // The library lock is held for the whole call, covering the resolve and F.
  auto LLock = LockLibrary();
  (ZeroIfOutput(AArgs), ...);
  TControl* LControl;
  if (const int32_t R = ResolveControl(AHandle, AKind, LControl)) return R;
  return F(*LControl, AArgs...);
}

template <auto F, class... A>
int32_t Setter(TKind AKind, void* AHandle, A... AArgs) {
  // Setters do no zeroing, because their pointer arguments, such as positions and matrices, are
  // inputs.
  auto LLock = LockLibrary();
  TControl* LControl;
  if (const int32_t R = ResolveControl(AHandle, AKind, LControl)) return R;
  return F(*LControl, AArgs...);
}

// Returns nullptr for a group, so steps that apply only to channels can be skipped.
TChannel* AsChannel(TControl& C) { return C.Kind == TKind::Channel ? static_cast<TChannel*>(&C) : nullptr; }

int32_t GetSystemObjectImpl(TControl& C, void** system) { return Out(system, C.System->Handle); }

int32_t StopImpl(TControl& C) {
  StopControl(C);
  return FMOD_OK;
}

int32_t SetPausedImpl(TControl& C, int32_t paused) {
  // The pause reaches every channel below the control through RefreshTree.
  C.Paused = IsTrue(paused);
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetPausedImpl(TControl& C, int32_t* paused) { return Out(paused, int32_t(C.Paused)); }

int32_t SetVolumeImpl(TControl& C, float volume) {
  C.Volume = volume;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetVolumeImpl(TControl& C, float* volume) { return Out(volume, C.Volume); }

int32_t SetVolumeRampImpl(TControl& C, int32_t ramp) {
  C.VolumeRamp = IsTrue(ramp);
  return FMOD_OK;
}
int32_t GetVolumeRampImpl(TControl& C, int32_t* ramp) { return Out(ramp, int32_t(C.VolumeRamp)); }

int32_t GetAudibilityImpl(TControl& C, float* audibility) {
  // A channel's audibility includes fades, link mix and 3D attenuation. A group's uses its own
  // volume, fade and mute, then each ancestor's volume, with a muted ancestor giving 0.
  if (TChannel* Ch = AsChannel(C)) return Out(audibility, ChannelAudibility(*Ch));
  float LGain = C.Mute ? 0 : C.Volume * C.FadeVolume(C.System->FadeClock);
  ForEachAncestor(C, [&](const TChannelGroup& G) { LGain *= G.Mute ? 0 : G.Volume; });
  return Out(audibility, LGain);
}

int32_t SetPitchImpl(TControl& C, float pitch) {
  // Negative pitch and NaN are refused. A pitch of 0 is accepted, and RefreshChannel then pauses
  // the sources below.
  if (!(pitch >= 0)) return FMOD_ERR_INVALID_PARAM;
  C.Pitch = pitch;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetPitchImpl(TControl& C, float* pitch) { return Out(pitch, C.Pitch); }

int32_t SetMuteImpl(TControl& C, int32_t mute) {
  C.Mute = IsTrue(mute);
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetMuteImpl(TControl& C, int32_t* mute) { return Out(mute, int32_t(C.Mute)); }

int32_t SetReverbPropertiesImpl(TControl& C, int32_t instance, float wet) {
  // instance must name one of the ReverbInstances sends, and wet must be 0 or more; NaN fails.
  if (instance < 0 || instance >= ReverbInstances || !(wet >= 0)) return FMOD_ERR_INVALID_PARAM;
  C.ReverbWet[size_t(instance)] = wet;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetReverbPropertiesImpl(TControl& C, int32_t instance, float* wet) {
  if (instance < 0 || instance >= ReverbInstances) return FMOD_ERR_INVALID_PARAM;
  return Out(wet, C.ReverbWet[size_t(instance)]);
}

int32_t SetLowPassGainImpl(TControl& C, float gain) {
  C.LowPassGain = gain;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetLowPassGainImpl(TControl& C, float* gain) { return Out(gain, C.LowPassGain); }

int32_t SetModeImpl(TControl& C, uint32_t mode) {
  const uint32_t LOld = C.Mode;
  // The new mode is normalised against the old one before it is stored.
  const uint32_t LMode = NormalisedMode(mode, LOld);
  C.Mode = LMode;
  if (TChannel* Ch = AsChannel(C)) {
    // The plan is rebuilt when the loop bit changes, or when a mono sound moves between 2D and 3D,
    // since its buffers depend on that.
    const bool LChangedPlan = ((LOld ^ LMode) & FMOD_LOOP_NORMAL) ||
                              (Ch->Sound && Ch->Sound->Channels == 1 && ((LOld ^ LMode) & FMOD_3D));
    if (LChangedPlan) Rebind(*Ch);
  }
  // A group only gets this refresh; a channel gets it after any rebind.
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetModeImpl(TControl& C, uint32_t* mode) { return Out(mode, C.Mode); }

int32_t SetCallbackImpl(TControl& C, FMOD_CHANNELCONTROL_CALLBACK callback) {
  C.Callback = callback;
  return FMOD_OK;
}

int32_t IsPlayingImpl(TControl& C, int32_t* isplaying) {
  // A live channel plays (paused or not); a group plays while a channel below it does.
  bool LPlaying = false;
  // Any channel at all under the control makes the control count as playing.
  ForEachChannel(C, [&](TChannel&) { LPlaying = true; });
  return Out(isplaying, int32_t(LPlaying));
}

// The matrix dimensions of a control: the speakers by its input (a channel's
// sound, or the speakers again for a group).
void MatrixShape(const TControl& C, int32_t& AOut, int32_t& AIn) {
  // Example: 6 outputs and a stereo sound give a 6 by 2 matrix. A generator channel has 1 input,
  // and a group is 6 by 6.
  AOut = C.System->OutChannels;
  const TChannel* Ch = C.Kind == TKind::Channel ? static_cast<const TChannel*>(&C) : nullptr;
  AIn = Ch ? (Ch->Sound ? Ch->Sound->Channels : 1) : AOut;
}

// Gives a control a matrix of its own.
void SetMatrix(TControl& C, std::vector<float> AMatrix, int32_t AOut, int32_t AIn) {
  // The whole matrix is replaced, and then every channel below is refreshed.
  C.Matrix = {std::move(AMatrix), AOut, AIn};
  RefreshTree(C);
}

// The speaker each output of the mixer's layout is, numbered as SetMixLevelsOutput
// takes its levels: front left and right, centre, LFE, surround left and right,
// back left and right.
std::vector<int32_t> SpeakersOf(int32_t AOut) {
  // Any other output count gives an empty list, and SetMixLevelsOutputImpl then leaves every row
  // at its default.
  switch (AOut) {
    case 1: return {0};
    case 2: return {0, 1};
    case 4: return {0, 1, 4, 5};
    case 6: return {0, 1, 2, 3, 4, 5};
    case 8: return {0, 1, 2, 3, 4, 5, 6, 7};
    default: return {};
  }
}

// A pan from -1 (left) to 1 (right): the far side fades, the near one keeps its level.
int32_t SetPanImpl(TControl& C, float pan) {
  // This check also refuses NaN.
  if (!(pan >= -1 && pan <= 1)) return FMOD_ERR_INVALID_PARAM;
  int32_t LOut, LIn;
  MatrixShape(C, LOut, LIn);
  // M is row-major, outputs by inputs, so an element sits at O * LIn + I. Row 0 is the left output
  // and row 1 the right. Example: pan 0.5 scales row 0 by 0.5 and row 1 by min(1, 1.5) = 1.
  std::vector<float> M(static_cast<size_t>(LOut) * size_t(LIn));
  DefaultMatrix(LOut, LIn, M.data());
  // With a single output there is nothing to pan, and the default matrix is stored unchanged.
  if (LOut >= 2)
    for (int32_t I = 0; I < LIn; ++I) {
      M[size_t(I)] *= std::min(1.0f, 1 - pan);
      M[size_t(LIn + I)] *= std::min(1.0f, 1 + pan);
    }
  SetMatrix(C, std::move(M), LOut, LIn);
  return FMOD_OK;
}

// Each speaker's level over what the default matrix gives it.
int32_t SetMixLevelsOutputImpl(TControl& C, float fl, float fr, float ce, float lfe, float sl, float sr, float bl,
                               float br) {
  const float LLevels[8] = {fl, fr, ce, lfe, sl, sr, bl, br};
  // Non-finite levels are refused before any matrix is built.
  for (float L : LLevels)
    if (!std::isfinite(L)) return FMOD_ERR_INVALID_FLOAT;
  int32_t LOut, LIn;
  MatrixShape(C, LOut, LIn);
  std::vector<float> M(static_cast<size_t>(LOut) * size_t(LIn));
  DefaultMatrix(LOut, LIn, M.data());
  const std::vector<int32_t> LSpeakers = SpeakersOf(LOut);
  // Each output row is scaled by the level of the speaker it stands for. Example: with 4 outputs,
  // rows 0 to 3 take fl, fr, sl and sr.
  for (int32_t O = 0; O < LOut; ++O)
    for (int32_t I = 0; I < LIn; ++I)
      M[size_t(O * LIn + I)] *= O < int32_t(LSpeakers.size()) ? LLevels[LSpeakers[size_t(O)]] : 1.0f;
  SetMatrix(C, std::move(M), LOut, LIn);
  return FMOD_OK;
}

// Each input channel's level over the default matrix.
int32_t SetMixLevelsInputImpl(TControl& C, float* levels, int32_t numlevels) {
  // Up to 32 levels are accepted; a null array is allowed only with 0 levels.
  if (numlevels < 0 || numlevels > 32 || (numlevels > 0 && !levels)) return FMOD_ERR_INVALID_PARAM;
  int32_t LOut, LIn;
  MatrixShape(C, LOut, LIn);
  std::vector<float> M(static_cast<size_t>(LOut) * size_t(LIn));
  DefaultMatrix(LOut, LIn, M.data());
  // Levels past the control's inputs are ignored, and inputs past numlevels keep the default. A
  // non-finite level returns before SetMatrix, so the stored matrix stays as it was.
  for (int32_t I = 0; I < std::min(LIn, numlevels); ++I) {
    if (!std::isfinite(levels[I])) return FMOD_ERR_INVALID_FLOAT;
    for (int32_t O = 0; O < LOut; ++O) M[size_t(O * LIn + I)] *= levels[I];
  }
  SetMatrix(C, std::move(M), LOut, LIn);
  return FMOD_OK;
}

int32_t SetMixMatrixImpl(TControl& C, float* matrix, int32_t outchannels, int32_t inchannels, int32_t hop) {
  // A nonzero result from StoreMixMatrix is returned without any refresh.
  if (const int32_t R = StoreMixMatrix(C.Matrix, matrix, outchannels, inchannels, hop)) return R;
  RefreshTree(C);
  return FMOD_OK;
}

int32_t GetMixMatrixImpl(TControl& C, float* matrix, int32_t* outchannels, int32_t* inchannels, int32_t hop) {
  int32_t LOut, LIn;
  MatrixShape(C, LOut, LIn);
  // The current shape is passed so the read uses this control's dimensions.
  return ReadMixMatrix(C.Matrix, LOut, LIn, matrix, outchannels, inchannels, hop);
}

int32_t GetDSPClockImpl(TControl& C, uint64_t* dspclock, uint64_t* parentclock) {
  // Both outputs report the system clock.
  if (dspclock) *dspclock = C.System->Clock;
  if (parentclock) *parentclock = C.System->Clock;
  return FMOD_OK;
}

int32_t SetDelayImpl(TControl& C, uint64_t dspclock_start, uint64_t dspclock_end, int32_t stopchannels) {
  // A dspclock_end of 0 means no end; any other end must come after the start, so start 1000 with
  // end 1000 fails.
  if (dspclock_end != 0 && dspclock_end <= dspclock_start) return FMOD_ERR_INVALID_PARAM;
  C.DelayStart = dspclock_start;
  C.DelayEnd = dspclock_end;
  C.DelayStop = IsTrue(stopchannels);
  RefreshTree(C);
  return FMOD_OK;
}
int32_t GetDelayImpl(TControl& C, uint64_t* dspclock_start, uint64_t* dspclock_end, int32_t* stopchannels) {
  if (dspclock_start) *dspclock_start = C.DelayStart;
  if (dspclock_end) *dspclock_end = C.DelayEnd;
  if (stopchannels) *stopchannels = C.DelayStop ? 1 : 0;
  return FMOD_OK;
}

void InsertFadePoint(TControl& C, uint64_t AClock, float AVolume) {
  // Inserts at the sorted place. A point at an existing clock replaces that point's volume, so
  // clocks stay unique.
  auto It = std::lower_bound(C.Fades.begin(), C.Fades.end(), AClock,
                             [](const TFadePoint& P, uint64_t K) { return P.Clock < K; });
  if (It != C.Fades.end() && It->Clock == AClock)
    It->Volume = AVolume;
  else
    C.Fades.insert(It, {AClock, AVolume});
}

int32_t AddFadePointImpl(TControl& C, uint64_t dspclock, float volume) {
  // NaN and negative volumes are refused.
  if (!(volume >= 0)) return FMOD_ERR_INVALID_PARAM;
  InsertFadePoint(C, dspclock, volume);
  RefreshTree(C);
  return FMOD_OK;
}

int32_t RemoveFadePointsImpl(TControl& C, uint64_t dspclock_start, uint64_t dspclock_end) {
  // Both ends of the range are inclusive.
  std::erase_if(C.Fades, [&](const TFadePoint& P) { return P.Clock >= dspclock_start && P.Clock <= dspclock_end; });
  RefreshTree(C);
  return FMOD_OK;
}

// A ramp from the volume heard now to AVolume at the clock given.
int32_t SetFadePointRampImpl(TControl& C, uint64_t dspclock, float volume) {
  if (!(volume >= 0)) return FMOD_ERR_INVALID_PARAM;
  // Example: at clock 1000 with 0.8 heard, a ramp to 0 at 3000 leaves (1000, 0.8) and (3000, 0)
  // once later points are dropped. A clock in the past becomes now, and the second insert then
  // replaces the first, so the volume jumps straight to the target.
  const uint64_t LNow = C.System->Clock;
  const float LCurrent = C.FadeVolume(LNow);
  std::erase_if(C.Fades, [&](const TFadePoint& P) { return P.Clock >= LNow; });
  InsertFadePoint(C, LNow, LCurrent);
  InsertFadePoint(C, std::max(dspclock, LNow), volume);
  RefreshTree(C);
  return FMOD_OK;
}

int32_t GetDSPImpl(TControl& C, int32_t index, void** dsp) {
  if (index < 0 || index >= int32_t(C.DSPs.size())) return FMOD_ERR_INVALID_PARAM;
  return Out(dsp, C.DSPs[size_t(index)]->Handle);
}

int32_t AddDSPImpl(TControl& C, int32_t index, void* dsp) {
  TDSP* D;
  if (const int32_t R = Get(dsp, D)) return R;
  // index may equal the count, which appends. The DSP must belong to the same system as the
  // control.
  if (D->System != C.System || index < 0 || index > int32_t(C.DSPs.size())) return FMOD_ERR_INVALID_PARAM;
  // A DSP can sit on a given control only once.
  if (std::find(C.DSPs.begin(), C.DSPs.end(), D) != C.DSPs.end()) return FMOD_ERR_DSP_INUSE;
  C.DSPs.insert(C.DSPs.begin() + index, D);
  D->Owners.push_back(&C);
  // UpdateDSP runs only after the DSP lists its new owner.
  UpdateDSP(*D);
  return FMOD_OK;
}

int32_t RemoveDSPImpl(TControl& C, void* dsp) {
  TDSP* D;
  if (const int32_t R = Get(dsp, D)) return R;
  if (std::find(C.DSPs.begin(), C.DSPs.end(), D) == C.DSPs.end()) return FMOD_ERR_DSP_NOTFOUND;
  // The DSP is detached from both sides, and then the channels below are refreshed.
  DetachDSPFromControl(C, *D);
  RefreshTree(C);
  return FMOD_OK;
}

int32_t GetNumDSPsImpl(TControl& C, int32_t* numdsps) { return Out(numdsps, int32_t(C.DSPs.size())); }

int32_t SetDSPIndexImpl(TControl& C, void* dsp, int32_t index) {
  TDSP* D;
  if (const int32_t R = Get(dsp, D)) return R;
  auto It = std::find(C.DSPs.begin(), C.DSPs.end(), D);
  if (It == C.DSPs.end()) return FMOD_ERR_DSP_NOTFOUND;
  // Valid indices run from 0 to count - 1. Erasing first and then inserting at index places the
  // DSP exactly there.
  if (index < 0 || index >= int32_t(C.DSPs.size())) return FMOD_ERR_INVALID_PARAM;
  C.DSPs.erase(It);
  C.DSPs.insert(C.DSPs.begin() + index, D);
  return FMOD_OK;
}

int32_t GetDSPIndexImpl(TControl& C, void* dsp, int32_t* index) {
  TDSP* D;
  if (const int32_t R = Get(dsp, D)) return R;
  auto It = std::find(C.DSPs.begin(), C.DSPs.end(), D);
  if (It == C.DSPs.end()) return FMOD_ERR_DSP_NOTFOUND;
  return Out(index, int32_t(It - C.DSPs.begin()));
}

int32_t Set3DAttributesImpl(TControl& C, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                            const FMOD_VECTOR* alt_pan_pos) {
  // A null pointer leaves that field as it was.
  if (pos) C.Position = *pos;
  if (vel) C.Velocity = *vel;
  if (alt_pan_pos) C.AltPanPosition = *alt_pan_pos;
  // For a 3D channel, geometry occlusion is recomputed at once whenever the system has any
  // geometry, rather than waiting for UpdateOcclusion.
  if (TChannel* Ch = AsChannel(C); Ch && Ch->Is3D()) {
    const bool LGeometry = !Ch->System->Geometries.empty();
    if (LGeometry)
      GeometryOcclusion(*Ch->System, Ch->System->ListenerPosition, Ch->Position, Ch->GeometryDirect,
                        Ch->GeometryReverb);
  }
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DAttributesImpl(TControl& C, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* alt_pan_pos) {
  if (pos) *pos = C.Position;
  if (vel) *vel = C.Velocity;
  if (alt_pan_pos) *alt_pan_pos = C.AltPanPosition;
  return FMOD_OK;
}

int32_t Set3DMinMaxDistanceImpl(TControl& C, float mindistance, float maxdistance) {
  if (!ValidMinMax(mindistance, maxdistance)) return FMOD_ERR_INVALID_PARAM;
  C.MinDistance = mindistance;
  C.MaxDistance = maxdistance;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DMinMaxDistanceImpl(TControl& C, float* mindistance, float* maxdistance) {
  if (mindistance) *mindistance = C.MinDistance;
  if (maxdistance) *maxdistance = C.MaxDistance;
  return FMOD_OK;
}

int32_t Set3DConeSettingsImpl(TControl& C, float insideconeangle, float outsideconeangle, float outsidevolume) {
  if (!ValidCone(insideconeangle, outsideconeangle, outsidevolume)) return FMOD_ERR_INVALID_PARAM;
  C.ConeInside = insideconeangle;
  C.ConeOutside = outsideconeangle;
  C.ConeOutsideVolume = outsidevolume;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DConeSettingsImpl(TControl& C, float* insideconeangle, float* outsideconeangle, float* outsidevolume) {
  if (insideconeangle) *insideconeangle = C.ConeInside;
  if (outsideconeangle) *outsideconeangle = C.ConeOutside;
  if (outsidevolume) *outsidevolume = C.ConeOutsideVolume;
  return FMOD_OK;
}

int32_t Set3DConeOrientationImpl(TControl& C, FMOD_VECTOR* orientation) {
  if (!orientation) return FMOD_ERR_INVALID_PARAM;
  C.ConeOrientation = *orientation;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DConeOrientationImpl(TControl& C, FMOD_VECTOR* orientation) { return Out(orientation, C.ConeOrientation); }

int32_t Set3DCustomRolloffImpl(TControl& C, FMOD_VECTOR* points, int32_t numpoints) {
  // The points are copied, so the caller's array need not outlive the call.
  if (!ValidRolloff(points, numpoints)) return FMOD_ERR_INVALID_PARAM;
  C.Rolloff.assign(points, points + numpoints);
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DCustomRolloffImpl(TControl& C, FMOD_VECTOR** points, int32_t* numpoints) {
  // Returns a pointer into the control's own copy, or nullptr when there is no curve.
  if (points) *points = C.Rolloff.empty() ? nullptr : C.Rolloff.data();
  if (numpoints) *numpoints = int32_t(C.Rolloff.size());
  return FMOD_OK;
}

int32_t Set3DOcclusionImpl(TControl& C, float directocclusion, float reverbocclusion) {
  // Both values must lie from 0 to 1; NaN fails.
  if (!(directocclusion >= 0 && directocclusion <= 1 && reverbocclusion >= 0 && reverbocclusion <= 1))
    return FMOD_ERR_INVALID_PARAM;
  C.DirectOcclusion = directocclusion;
  C.ReverbOcclusion = reverbocclusion;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DOcclusionImpl(TControl& C, float* directocclusion, float* reverbocclusion) {
  if (directocclusion) *directocclusion = C.DirectOcclusion;
  if (reverbocclusion) *reverbocclusion = C.ReverbOcclusion;
  return FMOD_OK;
}

int32_t Set3DSpreadImpl(TControl& C, float angle) {
  // NaN fails this range check.
  if (!(angle >= 0 && angle <= 360)) return FMOD_ERR_INVALID_PARAM;
  C.Spread = angle;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DSpreadImpl(TControl& C, float* angle) { return Out(angle, C.Spread); }

int32_t Set3DLevelImpl(TControl& C, float level) {
  if (!(level >= 0 && level <= 1)) return FMOD_ERR_INVALID_PARAM;
  C.Level = level;
  return FMOD_OK;
}
int32_t Get3DLevelImpl(TControl& C, float* level) { return Out(level, C.Level); }

int32_t Set3DDopplerLevelImpl(TControl& C, float level) {
  // The level must lie from 0 to 5. RefreshChannel scales the source velocity by it.
  if (!(level >= 0 && level <= 5)) return FMOD_ERR_INVALID_PARAM;
  C.DopplerLevel = level;
  RefreshTree(C);
  return FMOD_OK;
}
int32_t Get3DDopplerLevelImpl(TControl& C, float* level) { return Out(level, C.DopplerLevel); }

int32_t Set3DDistanceFilterImpl(TControl& C, int32_t custom, float customlevel, float centerfreq) {
  // customlevel must lie from 0 to 1 and centerfreq must be positive; NaN fails both checks.
  if (!(customlevel >= 0 && customlevel <= 1) || !(centerfreq > 0)) return FMOD_ERR_INVALID_PARAM;
  C.DistanceFilterCustom = IsTrue(custom);
  C.DistanceFilterLevel = customlevel;
  C.DistanceFilterCenter = centerfreq;
  return FMOD_OK;
}
int32_t Get3DDistanceFilterImpl(TControl& C, int32_t* custom, float* customlevel, float* centerfreq) {
  if (custom) *custom = C.DistanceFilterCustom ? 1 : 0;
  if (customlevel) *customlevel = C.DistanceFilterLevel;
  if (centerfreq) *centerfreq = C.DistanceFilterCenter;
  return FMOD_OK;
}

int32_t SetUserDataImpl(TControl& C, void* userdata) {
  C.UserData = userdata;
  return FMOD_OK;
}
int32_t GetUserDataImpl(TControl& C, void** userdata) { return Out(userdata, C.UserData); }

}  // namespace

// Removes the parentheses around an argument list, so Args can be passed on as a plain list.
#define VANTREL_EXPAND(...) __VA_ARGS__
// Defines FMOD_Channel_Op and FMOD_ChannelGroup_Op with the same Params, each calling
// Dispatch<&OpImpl> with its own kind. Example: SetVolume yields FMOD_Channel_SetVolume(void* c,
// float volume), which calls Setter<&SetVolumeImpl>(TKind::Channel, c, volume).
#define VANTREL_CONTROL_ENTRY(Op, Dispatch, Params, Args)                                 \
  VANTREL_AUDIO_API int32_t FMOD_Channel_##Op Params {                                          \
    return Dispatch<&Op##Impl>(TKind::Channel, VANTREL_EXPAND Args);                     \
  }                                                                                      \
  VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_##Op Params {                                     \
    return Dispatch<&Op##Impl>(TKind::ChannelGroup, VANTREL_EXPAND Args);                \
  }

// Choosing Getter or Setter decides whether pointer outputs are zeroed first. The first name in
// Args is always the handle.
VANTREL_CONTROL_ENTRY(GetSystemObject, Getter, (void* c, void** system), (c, system))
VANTREL_CONTROL_ENTRY(Stop, Setter, (void* c), (c))
VANTREL_CONTROL_ENTRY(SetPaused, Setter, (void* c, int32_t paused), (c, paused))
VANTREL_CONTROL_ENTRY(GetPaused, Getter, (void* c, int32_t* paused), (c, paused))
VANTREL_CONTROL_ENTRY(SetVolume, Setter, (void* c, float volume), (c, volume))
VANTREL_CONTROL_ENTRY(GetVolume, Getter, (void* c, float* volume), (c, volume))
VANTREL_CONTROL_ENTRY(SetVolumeRamp, Setter, (void* c, int32_t ramp), (c, ramp))
VANTREL_CONTROL_ENTRY(GetVolumeRamp, Getter, (void* c, int32_t* ramp), (c, ramp))
VANTREL_CONTROL_ENTRY(GetAudibility, Getter, (void* c, float* audibility), (c, audibility))
VANTREL_CONTROL_ENTRY(SetPitch, Setter, (void* c, float pitch), (c, pitch))
VANTREL_CONTROL_ENTRY(GetPitch, Getter, (void* c, float* pitch), (c, pitch))
VANTREL_CONTROL_ENTRY(SetMute, Setter, (void* c, int32_t mute), (c, mute))
VANTREL_CONTROL_ENTRY(GetMute, Getter, (void* c, int32_t* mute), (c, mute))
VANTREL_CONTROL_ENTRY(SetReverbProperties, Setter, (void* c, int32_t instance, float wet), (c, instance, wet))
VANTREL_CONTROL_ENTRY(GetReverbProperties, Getter, (void* c, int32_t instance, float* wet), (c, instance, wet))
VANTREL_CONTROL_ENTRY(SetLowPassGain, Setter, (void* c, float gain), (c, gain))
VANTREL_CONTROL_ENTRY(GetLowPassGain, Getter, (void* c, float* gain), (c, gain))
VANTREL_CONTROL_ENTRY(SetMode, Setter, (void* c, uint32_t mode), (c, mode))
VANTREL_CONTROL_ENTRY(GetMode, Getter, (void* c, uint32_t* mode), (c, mode))
VANTREL_CONTROL_ENTRY(SetCallback, Setter, (void* c, FMOD_CHANNELCONTROL_CALLBACK callback), (c, callback))
VANTREL_CONTROL_ENTRY(IsPlaying, Getter, (void* c, int32_t* isplaying), (c, isplaying))
VANTREL_CONTROL_ENTRY(SetPan, Setter, (void* c, float pan), (c, pan))
VANTREL_CONTROL_ENTRY(SetMixLevelsOutput, Setter,
                      (void* c, float fl, float fr, float ce, float lfe, float sl, float sr, float bl, float br),
                      (c, fl, fr, ce, lfe, sl, sr, bl, br))
VANTREL_CONTROL_ENTRY(SetMixLevelsInput, Setter, (void* c, float* levels, int32_t numlevels), (c, levels, numlevels))
VANTREL_CONTROL_ENTRY(SetMixMatrix, Setter, (void* c, float* matrix, int32_t outch, int32_t inch, int32_t hop),
                      (c, matrix, outch, inch, hop))
VANTREL_CONTROL_ENTRY(GetMixMatrix, Getter, (void* c, float* matrix, int32_t* outch, int32_t* inch, int32_t hop),
                      (c, matrix, outch, inch, hop))
VANTREL_CONTROL_ENTRY(GetDSPClock, Getter, (void* c, uint64_t* dspclock, uint64_t* parentclock),
                      (c, dspclock, parentclock))
VANTREL_CONTROL_ENTRY(SetDelay, Setter, (void* c, uint64_t start, uint64_t end, int32_t stopchannels),
                      (c, start, end, stopchannels))
VANTREL_CONTROL_ENTRY(GetDelay, Getter, (void* c, uint64_t* start, uint64_t* end, int32_t* stopchannels),
                      (c, start, end, stopchannels))
VANTREL_CONTROL_ENTRY(AddFadePoint, Setter, (void* c, uint64_t dspclock, float volume), (c, dspclock, volume))
VANTREL_CONTROL_ENTRY(SetFadePointRamp, Setter, (void* c, uint64_t dspclock, float volume), (c, dspclock, volume))
VANTREL_CONTROL_ENTRY(RemoveFadePoints, Setter, (void* c, uint64_t start, uint64_t end), (c, start, end))
VANTREL_CONTROL_ENTRY(GetDSP, Getter, (void* c, int32_t index, void** dsp), (c, index, dsp))
VANTREL_CONTROL_ENTRY(AddDSP, Setter, (void* c, int32_t index, void* dsp), (c, index, dsp))
VANTREL_CONTROL_ENTRY(RemoveDSP, Setter, (void* c, void* dsp), (c, dsp))
VANTREL_CONTROL_ENTRY(GetNumDSPs, Getter, (void* c, int32_t* numdsps), (c, numdsps))
VANTREL_CONTROL_ENTRY(SetDSPIndex, Setter, (void* c, void* dsp, int32_t index), (c, dsp, index))
VANTREL_CONTROL_ENTRY(GetDSPIndex, Getter, (void* c, void* dsp, int32_t* index), (c, dsp, index))
VANTREL_CONTROL_ENTRY(Set3DAttributes, Setter,
                      (void* c, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* alt),
                      (c, pos, vel, alt))
VANTREL_CONTROL_ENTRY(Get3DAttributes, Getter, (void* c, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* alt),
                      (c, pos, vel, alt))
VANTREL_CONTROL_ENTRY(Set3DMinMaxDistance, Setter, (void* c, float mindistance, float maxdistance),
                      (c, mindistance, maxdistance))
VANTREL_CONTROL_ENTRY(Get3DMinMaxDistance, Getter, (void* c, float* mindistance, float* maxdistance),
                      (c, mindistance, maxdistance))
VANTREL_CONTROL_ENTRY(Set3DConeSettings, Setter, (void* c, float inside, float outside, float volume),
                      (c, inside, outside, volume))
VANTREL_CONTROL_ENTRY(Get3DConeSettings, Getter, (void* c, float* inside, float* outside, float* volume),
                      (c, inside, outside, volume))
VANTREL_CONTROL_ENTRY(Set3DConeOrientation, Setter, (void* c, FMOD_VECTOR* orientation), (c, orientation))
VANTREL_CONTROL_ENTRY(Get3DConeOrientation, Getter, (void* c, FMOD_VECTOR* orientation), (c, orientation))
VANTREL_CONTROL_ENTRY(Set3DCustomRolloff, Setter, (void* c, FMOD_VECTOR* points, int32_t numpoints),
                      (c, points, numpoints))
VANTREL_CONTROL_ENTRY(Get3DCustomRolloff, Getter, (void* c, FMOD_VECTOR** points, int32_t* numpoints),
                      (c, points, numpoints))
VANTREL_CONTROL_ENTRY(Set3DOcclusion, Setter, (void* c, float direct, float reverb), (c, direct, reverb))
VANTREL_CONTROL_ENTRY(Get3DOcclusion, Getter, (void* c, float* direct, float* reverb), (c, direct, reverb))
VANTREL_CONTROL_ENTRY(Set3DSpread, Setter, (void* c, float angle), (c, angle))
VANTREL_CONTROL_ENTRY(Get3DSpread, Getter, (void* c, float* angle), (c, angle))
VANTREL_CONTROL_ENTRY(Set3DLevel, Setter, (void* c, float level), (c, level))
VANTREL_CONTROL_ENTRY(Get3DLevel, Getter, (void* c, float* level), (c, level))
VANTREL_CONTROL_ENTRY(Set3DDopplerLevel, Setter, (void* c, float level), (c, level))
VANTREL_CONTROL_ENTRY(Get3DDopplerLevel, Getter, (void* c, float* level), (c, level))
VANTREL_CONTROL_ENTRY(Set3DDistanceFilter, Setter, (void* c, int32_t custom, float level, float center),
                      (c, custom, level, center))
VANTREL_CONTROL_ENTRY(Get3DDistanceFilter, Getter, (void* c, int32_t* custom, float* level, float* center),
                      (c, custom, level, center))
VANTREL_CONTROL_ENTRY(SetUserData, Setter, (void* c, void* userdata), (c, userdata))
VANTREL_CONTROL_ENTRY(GetUserData, Getter, (void* c, void** userdata), (c, userdata))

#undef VANTREL_CONTROL_ENTRY
#undef VANTREL_EXPAND

// GetFadePoints reads its capacity from numpoints, so its outputs are not zeroed first.
namespace {
int32_t FadePoints(TKind AKind, void* AHandle, uint32_t* numpoints, uint64_t* point_dspclock, float* point_volume) {
  auto LLock = LockLibrary();
  // The capacity is read before numpoints is zeroed, because the same variable carries the
  // capacity in and the count out.
  const uint32_t LCapacity = numpoints ? *numpoints : 0;
  if (numpoints) *numpoints = 0;
  TControl* C;
  if (const int32_t R = ResolveControl(AHandle, AKind, C)) return R;
  // A null numpoints fails only after the handle has resolved.
  if (!numpoints) return FMOD_ERR_INVALID_PARAM;
  *numpoints = uint32_t(C->Fades.size());
  // numpoints reports every fade point, but at most the capacity is copied. Example: capacity 2
  // with 5 points sets numpoints to 5 and fills two entries.
  if (point_dspclock || point_volume) {
    const size_t LCount = std::min<size_t>(LCapacity, C->Fades.size());
    for (size_t I = 0; I < LCount; ++I) {
      if (point_dspclock) point_dspclock[I] = C->Fades[I].Clock;
      if (point_volume) point_volume[I] = C->Fades[I].Volume;
    }
  }
  return FMOD_OK;
}
}  // namespace

VANTREL_AUDIO_API int32_t FMOD_Channel_GetFadePoints(void* c, uint32_t* numpoints, uint64_t* clocks, float* volumes) {
  return FadePoints(TKind::Channel, c, numpoints, clocks, volumes);
}
VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetFadePoints(void* c, uint32_t* numpoints, uint64_t* clocks, float* volumes) {
  return FadePoints(TKind::ChannelGroup, c, numpoints, clocks, volumes);
}

// ---------------------------------------------------------------------------
// Channel entry points.

namespace {

template <class TFunc>
int32_t WithChannel(void* AHandle, TFunc AFunc) {
  // The library lock is held across the resolve and AFunc. A channel that has played out fails as
  // an invalid handle.
  auto LLock = LockLibrary();
  TControl* C;
  if (const int32_t R = ResolveControl(AHandle, TKind::Channel, C)) return R;
  return AFunc(static_cast<TChannel&>(*C));
}

}  // namespace

VANTREL_AUDIO_API int32_t FMOD_Channel_SetFrequency(void* channel, float frequency) {
  return WithChannel(channel, [&](TChannel& C) {
    // Negative and NaN frequencies fail. A frequency of 0 is accepted and then pauses the source
    // through a zero pitch.
    if (!(frequency >= 0)) return FMOD_ERR_INVALID_PARAM;
    C.Frequency = frequency;
    RefreshChannel(C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetFrequency(void* channel, float* frequency) {
  ZeroOutputs(frequency);
  return WithChannel(channel, [&](TChannel& C) { return Out(frequency, C.Frequency); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_SetPriority(void* channel, int32_t priority) {
  return WithChannel(channel, [&](TChannel& C) {
    // Priority runs from 0, the most important, to 256.
    if (priority < 0 || priority > 256) return FMOD_ERR_INVALID_PARAM;
    C.Priority = priority;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetPriority(void* channel, int32_t* priority) {
  ZeroOutputs(priority);
  return WithChannel(channel, [&](TChannel& C) { return Out(priority, C.Priority); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_SetPosition(void* channel, uint32_t position, uint32_t postype) {
  return WithChannel(channel, [&](TChannel& C) {
    // Only milliseconds, PCM frames and PCM bytes are accepted.
    if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM && postype != FMOD_TIMEUNIT_PCMBYTES)
      return FMOD_ERR_INVALID_PARAM;
    uint32_t LFrame;
    if (C.Sound) {
      LFrame = C.Sound->ToFrames(position, postype);
    } else {
      // For a generator, each frame counts as two floats of bytes, and the frame wraps within the
      // one-second tone. Example: with Rate 48000, 1500 ms gives 72000, which wraps to 24000.
      LFrame = postype == FMOD_TIMEUNIT_MS ? uint32_t(uint64_t(position) * uint32_t(C.System->Rate) / 1000u)
               : postype == FMOD_TIMEUNIT_PCM ? position
                                              : position / uint32_t(2 * sizeof(float));
      LFrame %= SoundFrames(C);
    }
    // A frame beyond the sound's length fails.
    if (LFrame > SoundFrames(C)) return FMOD_ERR_INVALID_PARAM;
    // Rebinding keeps the loops still to come, not the loop count the channel started with.
    BindPlan(C, LFrame, RemainingLoops(C));
    RefreshChannel(C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetPosition(void* channel, uint32_t* position, uint32_t postype) {
  ZeroOutputs(position);
  return WithChannel(channel, [&](TChannel& C) {
    if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM && postype != FMOD_TIMEUNIT_PCMBYTES)
      return FMOD_ERR_INVALID_PARAM;
    // Generator positions convert back the same way. Example: frame 24000 at 48000 is 500 ms, or
    // 192000 bytes.
    const uint32_t LFrame = PlayFrame(C);
    if (C.Sound) return Out(position, C.Sound->FromFrames(LFrame, postype));
    return Out(position, postype == FMOD_TIMEUNIT_MS    ? uint32_t(uint64_t(LFrame) * 1000u / uint32_t(C.System->Rate))
                         : postype == FMOD_TIMEUNIT_PCM ? LFrame
                                                        : LFrame * uint32_t(2 * sizeof(float)));
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_SetChannelGroup(void* channel, void* channelgroup) {
  return WithChannel(channel, [&](TChannel& C) {
    TChannelGroup* G;
    if (const int32_t R = Get(channelgroup, G)) return R;
    // A group from another system is refused. The refresh then applies the new ancestors'
    // settings.
    if (G->System != C.System) return FMOD_ERR_INVALID_PARAM;
    MoveChannel(C, *G);
    RefreshChannel(C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetChannelGroup(void* channel, void** channelgroup) {
  ZeroOutputs(channelgroup);
  return WithChannel(channel, [&](TChannel& C) { return Out(channelgroup, C.Parent ? C.Parent->Handle : nullptr); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_SetLoopCount(void* channel, int32_t loopcount) {
  return WithChannel(channel, [&](TChannel& C) {
    // -1 loops forever; anything below it fails.
    if (loopcount < -1) return FMOD_ERR_INVALID_PARAM;
    // The frame is read before BindPlan clears the plan it comes from.
    const uint32_t LFrame = PlayFrame(C);
    C.LoopCount = loopcount;
    BindPlan(C, LFrame, loopcount);
    RefreshChannel(C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetLoopCount(void* channel, int32_t* loopcount) {
  ZeroOutputs(loopcount);
  // This reports the loops still to come, not the count that was set.
  return WithChannel(channel, [&](TChannel& C) { return Out(loopcount, RemainingLoops(C)); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_SetLoopPoints(void* channel, uint32_t loopstart, uint32_t loopstarttype,
                                              uint32_t loopend, uint32_t loopendtype) {
  return WithChannel(channel, [&](TChannel& C) {
    if (!C.Sound) return FMOD_ERR_UNSUPPORTED;
    const uint32_t LStart = C.Sound->ToFrames(loopstart, loopstarttype);
    const uint32_t LEnd = C.Sound->ToFrames(loopend, loopendtype);
    // Start must come before end, and end must lie inside the sound. Both are inclusive frames,
    // and LoopRegion makes the end exclusive.
    if (LStart >= LEnd || LEnd >= C.Sound->Frames) return FMOD_ERR_INVALID_PARAM;
    C.LoopStart = LStart;
    C.LoopEnd = LEnd;
    Rebind(C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetLoopPoints(void* channel, uint32_t* loopstart, uint32_t loopstarttype,
                                              uint32_t* loopend, uint32_t loopendtype) {
  ZeroOutputs(loopstart, loopend);
  return WithChannel(channel, [&](TChannel& C) {
    if (!C.Sound) return FMOD_ERR_UNSUPPORTED;
    if (loopstart) *loopstart = C.Sound->FromFrames(C.LoopStart, loopstarttype);
    if (loopend) *loopend = C.Sound->FromFrames(C.LoopEnd, loopendtype);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_IsVirtual(void* channel, int32_t* isvirtual) {
  ZeroOutputs(isvirtual);
  // Every live channel reports that it is not virtual.
  return WithChannel(channel, [&](TChannel&) { return Out(isvirtual, 0); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetCurrentSound(void* channel, void** sound) {
  ZeroOutputs(sound);
  return WithChannel(channel, [&](TChannel& C) { return Out(sound, C.Sound ? C.Sound->Handle : nullptr); });
}

VANTREL_AUDIO_API int32_t FMOD_Channel_GetIndex(void* channel, int32_t* index) {
  ZeroOutputs(index);
  // The index is the channel's voice slot.
  return WithChannel(channel, [&](TChannel& C) { return Out(index, C.Voice); });
}

// ---------------------------------------------------------------------------
// Channel-group entry points.

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_Release(void* channelgroup) {
  return With<TChannelGroup>(channelgroup, [](TChannelGroup& G) {
    // The master group belongs to the system and cannot be released here.
    if (G.Master) return Fail(FMOD_ERR_BADCOMMAND, "FMOD_ChannelGroup_Release", "the master group is the system's");
    ReleaseGroup(G);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_AddGroup(void* channelgroup, void* group, int32_t, void** connection) {
  ZeroOutputs(connection);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) {
    TChannelGroup* LChild;
    if (const int32_t R = Get(group, LChild)) return R;
    // The child must share the system and cannot be the master group.
    if (LChild->System != G.System || LChild->Master) return FMOD_ERR_INVALID_PARAM;
    // Refused when the child is the new parent or one of its ancestors, which would close a loop
    // in the tree.
    if (IsAncestor(*LChild, &G)) return Fail(FMOD_ERR_DSP_CONNECTION, "FMOD_ChannelGroup_AddGroup");
    // The child leaves its old parent first, so it is never listed under two groups.
    Unlink(*LChild);
    LChild->Parent = &G;
    G.Groups.push_back(LChild);
    // The child's link now outputs to its new parent, and that link's handle is returned as the
    // connection.
    LChild->Link->Output = &G;
    RefreshTree(*LChild);
    if (connection) *connection = LChild->Link->Handle;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetNumGroups(void* channelgroup, int32_t* numgroups) {
  ZeroOutputs(numgroups);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) { return Out(numgroups, int32_t(G.Groups.size())); });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetGroup(void* channelgroup, int32_t index, void** group) {
  ZeroOutputs(group);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) {
    if (index < 0 || index >= int32_t(G.Groups.size())) return FMOD_ERR_INVALID_PARAM;
    return Out(group, G.Groups[size_t(index)]->Handle);
  });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetParentGroup(void* channelgroup, void** group) {
  ZeroOutputs(group);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) { return Out(group, G.Parent ? G.Parent->Handle : nullptr); });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetName(void* channelgroup, char* name, int32_t namelen) {
  // Empty text is copied first, so a failed lookup leaves empty text in name.
  CopyText({}, name, namelen);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) {
    if (!name || namelen <= 0) return FMOD_ERR_INVALID_PARAM;
    CopyText(G.Name, name, namelen);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetNumChannels(void* channelgroup, int32_t* numchannels) {
  ZeroOutputs(numchannels);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) {
    // Channels that have played out are reaped first so they are not counted; the list is copied
    // because reaping removes entries from it.
    for (TChannel* C : std::vector<TChannel*>(G.Channels)) ReapChannel(*C);
    return Out(numchannels, int32_t(G.Channels.size()));
  });
}

VANTREL_AUDIO_API int32_t FMOD_ChannelGroup_GetChannel(void* channelgroup, int32_t index, void** channel) {
  ZeroOutputs(channel);
  return With<TChannelGroup>(channelgroup, [&](TChannelGroup& G) {
    // Reaping before the bounds check keeps the index in step with the count GetNumChannels
    // reports.
    for (TChannel* C : std::vector<TChannel*>(G.Channels)) ReapChannel(*C);
    if (index < 0 || index >= int32_t(G.Channels.size())) return FMOD_ERR_INVALID_PARAM;
    return Out(channel, G.Channels[size_t(index)]->Handle);
  });
}

}  // namespace vantrel::audio
