// The sound items of the audio manager: a sound file with its playback settings,
// applied to the channel that plays it.
#include <cmath>
#include <limits>

#include "lib/audio/fmod.h"
#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"
#include "lib/utils/math.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

using TLock = std::lock_guard<std::recursive_mutex>;

// Samples in ASeconds at ARate, to the nearest (ties to even); a time longer than
// the clock can count is the clock's end.
int64_t SamplesOf(int32_t ARate, double ASeconds) {
  // For example, 48000 samples a second for 0.25 s gives 12000 samples, and a negative time gives
  // a negative count.
  const double LSamples = std::nearbyint(double(ARate) * ASeconds);
  // 0x1p63 is 2 to the 63rd, the first double past the int64_t range. A count at or above it, or
  // NaN, which fails the comparison, gives the maximum instead of an out-of-range cast.
  return LSamples < 0x1p63 ? int64_t(LSamples) : std::numeric_limits<int64_t>::max();
}

}  // namespace

TClass TVantrelFMODSoundItem::ClassInfo() {
  using T = TVantrelFMODSoundItem;
  // The description is built once, on the first call, and shared by every later one. The Default
  // entries record the published defaults, while the 3D objects and Effects are listed without
  // one.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelFMODSoundItem", "Vantrel.Audio.FMOD", TCollectionItem::ClassInfo())
          .Property("FileName", &T::FileName, &T::SetFileName)
          .Default("")
          .Property("Mode", &T::Mode, &T::SetMode)
          .Default(Mode2D)
          .Property("ChannelGroup", &T::ChannelGroup, &T::SetChannelGroup)
          .Default("")
          .Property("Loop", &T::Loop, &T::SetLoop)
          .Default(false)
          .Property("LoopCount", &T::LoopCount, &T::SetLoopCount)
          .Default(int32_t(0))
          .Property("AutoStart", &T::AutoStart, &T::SetAutoStart)
          .Default(false)
          .Property("Volume", &T::Volume, &T::SetVolume)
          .Default(1.0f)
          .Property("PositionInMilliseconds", &T::PositionInMilliseconds, &T::SetPositionInMilliseconds)
          .Default(uint32_t(0))
          .Property("VolumeRamp", &T::VolumeRamp, &T::SetVolumeRamp)
          .Default(false)
          .Property("Pitch", &T::Pitch, &T::SetPitch)
          .Default(0.0f)
          .Property("Mute", &T::Mute, &T::SetMute)
          .Default(false)
          .Property("LowPassGain", &T::LowPassGain, &T::SetLowPassGain)
          .Default(1.0f)
          .Property("Priority", &T::Priority, &T::SetPriority)
          .Default(int32_t(128))
          .Property("Frequency", &T::Frequency, &T::SetFrequency)
          .Default(0.0f)
          .Property("DelayDSPClockStart", &T::DelayDSPClockStart, &T::SetDelayDSPClockStart)
          .Default(uint64_t(0))
          .Property("DelayDSPClockEnd", &T::DelayDSPClockEnd, &T::SetDelayDSPClockEnd)
          .Default(uint64_t(0))
          .Property("DelayStopChannels", &T::DelayStopChannels, &T::SetDelayStopChannels)
          .Default(false)
          .Property("FadeIn", &T::FadeIn, &T::SetFadeIn)
          .Default(0.0f)
          .Property("FadeOut", &T::FadeOut, &T::SetFadeOut)
          .Default(0.0f)
          .Property("FadeInMinVol", &T::FadeInMinVol, &T::SetFadeInMinVol)
          .Default(0.0f)
          .Property("FadeInMaxVol", &T::FadeInMaxVol, &T::SetFadeInMaxVol)
          .Default(1.0f)
          .Property("FadeOutMinVol", &T::FadeOutMinVol, &T::SetFadeOutMinVol)
          .Default(0.0f)
          .Property("FadeOutMaxVol", &T::FadeOutMaxVol, &T::SetFadeOutMaxVol)
          .Default(1.0f)
          .Property("Position3D", &T::Position3D, &T::SetPosition3D)
          .Property("Velocity3D", &T::Velocity3D, &T::SetVelocity3D)
          .Property("MinMax3DDistance", &T::MinMax3DDistance, &T::SetMinMax3DDistance)
          .Property("Cone3DSettings", &T::Cone3DSettings, &T::SetCone3DSettings)
          .Property("Effects", &T::Effects, &T::SetEffects)
          .Event("OnPlay", &T::OnPlay)
          .Event("OnPause", &T::OnPause)
          .Event("OnStop", &T::OnStop)
          .Build();
  return LInfo;
}

// Each 3D object is made with its starting values before the base Construct joins the item to
// ACollection: position and velocity at the origin, distances 1 to 10000 as X and Y, and cone X, Y
// and Z of 360, 360 and 1, read as inside angle, outside angle and outside volume. Position and
// velocity share one handler, which sends both to the channel together. The cone hooks its
// per-axis events as well as OnChange.
void TVantrelFMODSoundItem::Construct(TCollection* ACollection) {
  FPosition3D.reset(new TPosition3D(TPoint3D(0, 0, 0)));
  FPosition3D->OnChange = [this](TObject* ASender) { DoPosition3DChanged(ASender); };
  FVelocity3D.reset(new TPosition3D(TPoint3D(0, 0, 0)));
  FVelocity3D->OnChange = [this](TObject* ASender) { DoPosition3DChanged(ASender); };
  FMinMax3DDistance.reset(new TPosition(TPointF(1, 10000)));
  FMinMax3DDistance->OnChange = [this](TObject* ASender) { DoMinMax3DDistanceChanged(ASender); };
  FCone3DSettings.reset(new TPosition3D(TPoint3D(360, 360, 1)));
  auto LCone = [this](TObject* ASender) { DoCone3DSettingsChanged(ASender); };
  FCone3DSettings->OnChange = LCone;
  FCone3DSettings->OnChangeX = LCone;
  FCone3DSettings->OnChangeY = LCone;
  FCone3DSettings->OnChangeZ = LCone;
  FEffects.reset(New<TVantrelFMODEffectCollection>(static_cast<TPersistent*>(this), TVantrelFMODEffectItem::ClassInfo()));
  TCollectionItem::Construct(ACollection);
}

void TVantrelFMODSoundItem::BeforeDestruction() {
  // The effects take their units off the channel while the item is still whole.
  FreeCollection(FEffects);
  TCollectionItem::BeforeDestruction();
}

// The sound reference is let go last, after the objects whose handlers call into it.
TVantrelFMODSoundItem::~TVantrelFMODSoundItem() {
  FreeCollection(FEffects);
  FMinMax3DDistance.reset();
  FCone3DSettings.reset();
  FPosition3D.reset();
  FVelocity3D.reset();
  FReference.reset();
}

void TVantrelFMODSoundItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelFMODSoundItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  // Without this check, resetting FReference and FChannel below would drop the item's own sound
  // before copying it back.
  if (LSource == this) return;
  TLock L(FLock);
  // The target keeps no channel and shares the source's sound wrapper, so it is not playing after
  // the copy. The events are not copied.
  FReference.reset();
  FChannel.reset();
  FFileName = LSource->FFileName;
  FMode = LSource->FMode;
  FReference = LSource->FReference;
  FChannelGroup = LSource->FChannelGroup;
  FLoop = LSource->FLoop;
  FLoopCount = LSource->FLoopCount;
  FVolume = LSource->FVolume;
  FAutoStart = LSource->FAutoStart;
  FPosition = LSource->FPosition;
  FVolumeRamp = LSource->FVolumeRamp;
  FPitch = LSource->FPitch;
  FMute = LSource->FMute;
  FLowPassGain = LSource->FLowPassGain;
  FPriority = LSource->FPriority;
  FFrequency = LSource->FFrequency;
  FDelay = LSource->FDelay;
  FFadeIn = LSource->FFadeIn;
  FFadeOut = LSource->FFadeOut;
  FFadeInMinVol = LSource->FFadeInMinVol;
  FFadeInMaxVol = LSource->FFadeInMaxVol;
  FFadeOutMinVol = LSource->FFadeOutMinVol;
  FFadeOutMaxVol = LSource->FFadeOutMaxVol;
  // The sub-objects are copied into the item's own instances. If their change events fire, the
  // handlers take FLock again, which the recursive mutex allows.
  FPosition3D->Assign(LSource->FPosition3D.get());
  FVelocity3D->Assign(LSource->FVelocity3D.get());
  FMinMax3DDistance->Assign(LSource->FMinMax3DDistance.get());
  FCone3DSettings->Assign(LSource->FCone3DSettings.get());
  FEffects->Assign(LSource->FEffects.get());
}

TVantrelFMODAudioManager* TVantrelFMODSoundItem::AudioManager() const {
  // The manager is the owner of the item's collection. An item outside a collection, or in one
  // owned by something else, has no manager.
  return Collection() ? dynamic_cast<TVantrelFMODAudioManager*>(Collection()->GetOwner()) : nullptr;
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSoundItem::CreateSound() const {
  TVantrelFMODAudioManager* LManager = AudioManager();
  // Without a manager a null system is passed. Only the 3D or 2D flag is set here; looping is
  // applied later by SetLoop.
  return TVantrelFMODSound::CreateFromFile(LManager ? LManager->SystemObject() : nullptr, FFileName,
                                           FMode == Mode3D ? FMOD_3D : FMOD_2D, nullptr);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSoundItem::Reference() {
  // The sound is made on first use and then kept. At design time, or with no manager, nothing is
  // made and null comes back.
  if (!FReference) {
    TVantrelFMODAudioManager* LManager = AudioManager();
    if (LManager && !LManager->IsDesigning()) FReference = CreateSound();
  }
  return FReference;
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODSoundItem::ChannelGroupRef() const {
  // An empty group name gives null, as does a missing manager.
  if (FChannelGroup.empty()) return nullptr;
  TVantrelFMODAudioManager* LManager = AudioManager();
  return LManager ? LManager->GetChannelGroupRef(FChannelGroup) : nullptr;
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODSoundItem::LiveChannel() const {
  TLock L(FLock);
  // A channel counts only while a sound exists and the channel reports itself playing. Otherwise
  // the result is null, which ApplyToChannel takes as nothing to update.
  return FReference && FChannel && FChannel->IsPlaying() ? FChannel : nullptr;
}

bool TVantrelFMODSoundItem::IsAvailable() const { return LiveChannel() != nullptr; }

bool TVantrelFMODSoundItem::IsPlaying() const { return IsAvailable(); }

template <class TApply>
void TVantrelFMODSoundItem::ApplyToChannel(TApply AApply) {
  TLock L(FLock);
  // Settings changed with no live channel are only stored, and StartChannel applies them when it
  // next plays.
  if (std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel()) AApply(*LChannel);
}

uint32_t TVantrelFMODSoundItem::PlaybackPosition() const {
  TLock L(FLock);
  const std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel();
  // Returns 0 both before a play and after the channel has stopped.
  return LChannel ? LChannel->GetPosition(FMOD_TIMEUNIT_MS) : 0;
}

uint32_t TVantrelFMODSoundItem::PlaybackLength() const {
  TLock L(FLock);
  // Returns 0 until the sound has been made.
  return FReference ? FReference->GetLength(FMOD_TIMEUNIT_MS) : 0;
}

// ---------------------------------------------------------------------------
// Settings

void TVantrelFMODSoundItem::SetLoop(bool AValue) {
  TLock L(FLock);
  FLoop = AValue;
  // The loop flag goes to the sound, not the channel, so it holds for later plays too. With no
  // sound yet, StartChannel applies it.
  if (FReference) FReference->SetMode(AValue ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
}

void TVantrelFMODSoundItem::SetLoopCount(int32_t AValue) {
  TLock L(FLock);
  FLoopCount = AValue;
  if (FReference) FReference->SetLoopCount(AValue);
}

void TVantrelFMODSoundItem::SetVolume(float AValue) {
  FVolume = AValue;
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetVolume(FVolume); });
}

void TVantrelFMODSoundItem::SetPositionInMilliseconds(uint32_t AValue) {
  FPosition = AValue;
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetPosition(FMOD_TIMEUNIT_MS, FPosition); });
}

void TVantrelFMODSoundItem::SetVolumeRamp(bool AValue) {
  FVolumeRamp = AValue;
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetVolumeRamp(FVolumeRamp); });
}

void TVantrelFMODSoundItem::SetPitch(float AValue) {
  // The value is clamped into 0 to 20 before it is stored, so 25 is kept as 20.
  FPitch = ClampSingle(AValue, 0, 20);
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetPitch(FPitch); });
}

void TVantrelFMODSoundItem::SetMute(bool AValue) {
  FMute = AValue;
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetMute(FMute); });
}

void TVantrelFMODSoundItem::SetLowPassGain(float AValue) {
  FLowPassGain = ClampSingle(AValue, 0, 1);
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetLowPassGain(FLowPassGain); });
}

void TVantrelFMODSoundItem::SetPriority(int32_t AValue) {
  // The value is clamped into 0 to 256, so 300 is kept as 256.
  FPriority = ClampInteger(AValue, 0, 256);
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetPriority(FPriority); });
}

void TVantrelFMODSoundItem::SetFrequency(float AValue) {
  FFrequency = AValue;
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetFrequency(FFrequency); });
}

// The delay setters hold FLock while they change a field, and ApplyToChannel takes the lock again
// here, which the recursive mutex allows.
void TVantrelFMODSoundItem::ApplyDelay() {
  ApplyToChannel([&](TVantrelFMODChannel& C) { C.SetDelay(FDelay); });
}

void TVantrelFMODSoundItem::SetDelayDSPClockStart(uint64_t AValue) {
  TLock L(FLock);
  FDelay.DSPClock_Start = AValue;
  ApplyDelay();
}

void TVantrelFMODSoundItem::SetDelayDSPClockEnd(uint64_t AValue) {
  TLock L(FLock);
  FDelay.DSPClock_End = AValue;
  ApplyDelay();
}

void TVantrelFMODSoundItem::SetDelayStopChannels(bool AValue) {
  TLock L(FLock);
  // True is stored as -1 and false as 0.
  FDelay.StopChannels = AValue ? -1 : 0;
  ApplyDelay();
}

void TVantrelFMODSoundItem::SetDelay(const TVantrelFMODDelay& AValue) {
  TLock L(FLock);
  FDelay = AValue;
  ApplyDelay();
}

bool TVantrelFMODSoundItem::FadeClock(const std::shared_ptr<TVantrelFMODChannel>& AChannel, uint64_t& AParentClock,
                                      int32_t& ARate) const {
  TVantrelFMODAudioManager* LManager = AudioManager();
  if (!AChannel || !LManager || !LManager->SystemObject()) return false;
  uint64_t LOwnClock = 0;
  // Only the parent's clock is kept, because fade points are set in the parent's clock. The
  // system's software sample rate turns seconds into those samples.
  AChannel->GetDSPClock(LOwnClock, AParentClock);
  ARate = LManager->SystemObject()->SoftwareFormat().SampleRate;
  return true;
}

void TVantrelFMODSoundItem::SetFadeIn(float AValue) {
  TLock L(FLock);
  FFadeIn = AValue;
  // A fade-in of zero, a negative one or NaN is stored but laid out on no channel.
  if (!(AValue > 0)) return;
  const std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel();
  uint64_t LParent = 0;
  int32_t LRate = 0;
  if (!FadeClock(LChannel, LParent, LRate)) return;
  LChannel->AddFadePoint(LParent, FFadeInMinVol);
  // For example, a 2 s fade at 48000 Hz from parent clock P ramps from FFadeInMinVol at P to
  // FFadeInMaxVol at P + 96000.
  LChannel->AddFadePoint(LParent + uint64_t(SamplesOf(LRate, AValue)), FFadeInMaxVol);
}

void TVantrelFMODSoundItem::SetFadeOut(float AValue) {
  TLock L(FLock);
  FFadeOut = AValue;
  // A fade-out of no length (or less) has nothing to lay out.
  if (!(AValue > 0)) return;
  const std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel();
  uint64_t LParent = 0;
  int32_t LRate = 0;
  if (!FadeClock(LChannel, LParent, LRate)) return;
  // The end is the sound's full length counted from the parent clock now. For example, 10000 ms at
  // 48000 Hz gives 480000 samples, and a 2 s fade then starts 96000 earlier, at 384000.
  const int64_t LEnd = SamplesOf(LRate, double(PlaybackLength()) / 1000.0);
  // A fade longer than the sound starts with it.
  const int64_t LStart = std::max<int64_t>(0, LEnd - SamplesOf(LRate, AValue));
  LChannel->AddFadePoint(LParent + uint64_t(LStart), FFadeOutMaxVol);
  LChannel->AddFadePoint(LParent + uint64_t(LEnd), FFadeOutMinVol);
}

// ---------------------------------------------------------------------------
// 3D

void TVantrelFMODSoundItem::SetPosition3D(TPosition3D* AValue) {
  TLock L(FLock);
  // The value is copied into the item's own object, which keeps its change handlers.
  FPosition3D->Assign(AValue);
}

void TVantrelFMODSoundItem::SetVelocity3D(TPosition3D* AValue) {
  TLock L(FLock);
  FVelocity3D->Assign(AValue);
}

void TVantrelFMODSoundItem::SetMinMax3DDistance(TPosition* AValue) {
  TLock L(FLock);
  FMinMax3DDistance->Assign(AValue);
}

void TVantrelFMODSoundItem::SetCone3DSettings(TPosition3D* AValue) {
  TLock L(FLock);
  FCone3DSettings->Assign(AValue);
}

void TVantrelFMODSoundItem::SetEffects(TVantrelFMODEffectCollection* AValue) {
  TLock L(FLock);
  FEffects->Assign(AValue);
}

void TVantrelFMODSoundItem::ApplyChannel3DAttributes() {
  // Only 3D items are updated, and the third point is passed as zero.
  if (FMode != Mode3D) return;
  ApplyToChannel([&](TVantrelFMODChannel& C) {
    C.Set_3DAttributes({FPosition3D->Point(), FVelocity3D->Point(), TPoint3D(0, 0, 0)});
  });
}

void TVantrelFMODSoundItem::DoPosition3DChanged(TObject*) {
  TLock L(FLock);
  ApplyChannel3DAttributes();
}

void TVantrelFMODSoundItem::DoMinMax3DDistanceChanged(TObject*) {
  // The distance belongs to the sound, not the channel. With no sound yet, the change waits for
  // StartChannel, which calls this again. X is the minimum and Y the maximum.
  if (!FReference) return;
  TLock L(FLock);
  if (FMode == Mode3D) FReference->Set_3DMinMaxDistance({FMinMax3DDistance->X(), FMinMax3DDistance->Y()});
}

void TVantrelFMODSoundItem::DoCone3DSettingsChanged(TObject*) {
  if (!FReference) return;
  TLock L(FLock);
  // X, Y and Z go to the inside angle, the outside angle and the outside volume.
  if (FMode == Mode3D)
    FReference->Set_3DConeSettings({FCone3DSettings->X(), FCone3DSettings->Y(), FCone3DSettings->Z()});
}

// ---------------------------------------------------------------------------
// Playing

// The events are raised after the item's lock is let go, from a copy: a handler may free
// the item (a sound that removes itself once played or stopped).
void TVantrelFMODSoundItem::Play() {
  // No event is raised when nothing was started, which includes when the sound is already live.
  if (!StartChannel()) return;
  if (const TNotifyEvent LEvent = OnPlay) LEvent(this);
}

bool TVantrelFMODSoundItem::StartChannel() {
  // The group is looked up before the item's lock is taken: the manager's lock is
  // then never waited for under it (the manager takes its own lock, then items').
  const std::shared_ptr<TVantrelFMODChannelGroup> LGroup = ChannelGroupRef();
  TLock L(FLock);
  TVantrelFMODAudioManager* LManager = AudioManager();
  // A missing manager, system or file ends the start with false before a sound is made.
  if (!LManager || !LManager->SystemObject() || !FileExists(FFileName)) return false;
  if (!FReference) FReference = CreateSound();
  // The sound-level settings are sent before the live check, so they reach the sound even when the
  // call goes on to return false.
  SetLoopCount(FLoopCount);
  SetLoop(FLoop);
  DoMinMax3DDistanceChanged(this);
  DoCone3DSettingsChanged(this);
  // A sound that is already live is not started again, and Play then returns without OnPlay.
  if (IsAvailable()) return false;
  // The channel starts paused so that every setting below is in place before it is heard; it is
  // unpaused only at the end.
  FChannel = LManager->SystemObject()->PlaySoundWithChannel(FReference, LGroup, true);
  try {
    SetVolume(FVolume);
    // A position, pitch or frequency of zero or less is not sent, which leaves the channel with
    // the value the library gives it.
    if (FPosition > 0) SetPositionInMilliseconds(FPosition);
    SetVolumeRamp(FVolumeRamp);
    if (FPitch > 0) SetPitch(FPitch);
    SetMute(FMute);
    SetLowPassGain(FLowPassGain);
    SetPriority(FPriority);
    if (FFrequency > 0) SetFrequency(FFrequency);
    // The fades are laid out from the channel's clock now, while the channel is still paused.
    SetFadeIn(FFadeIn);
    SetFadeOut(FFadeOut);
    ApplyChannel3DAttributes();
    AttachEffects();
    FChannel->SetPaused(false);
  } catch (...) {
    // A start whose settings failed leaves no channel: left paused, it would hold a
    // voice in silence and keep every later Play from starting the sound.
    const std::shared_ptr<TVantrelFMODChannel> LFailed = std::move(FChannel);
    try {
      // A failure while stopping is only logged, so the first error is the one that is rethrown.
      LFailed->Stop();
    } catch (const std::exception& E) {
      Log.d("<WARNING> FMOD: stopping the channel of \"%s\" failed: %s", FFileName, std::string(E.what()));
    }
    throw;
  }
  return true;
}

void TVantrelFMODSoundItem::Pause() {
  // Nothing happens, and no event is raised, unless a channel is live.
  if (!IsPlaying()) return;
  {
    TLock L(FLock);
    FChannel->SetPaused(true);
  }
  if (const TNotifyEvent LEvent = OnPause) LEvent(this);
}

void TVantrelFMODSoundItem::Stop() {
  if (!IsPlaying()) return;
  {
    TLock L(FLock);
    FChannel->Stop();
  }
  if (const TNotifyEvent LEvent = OnStop) LEvent(this);
}

void TVantrelFMODSoundItem::AttachEffects() {
  TLock L(FLock);
  const std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel();
  if (!LChannel) return;
  // Each effect attaches to the channel in collection order. With no live channel, no effect is
  // touched.
  for (int I = 0; I < FEffects->Count(); ++I) FEffects->Items(I)->Attach(LChannel);
}

void TVantrelFMODSoundItem::DetachEffects() {
  TLock L(FLock);
  const std::shared_ptr<TVantrelFMODChannel> LChannel = LiveChannel();
  if (!LChannel) return;
  // The effects come off in the same order they went on.
  for (int I = 0; I < FEffects->Count(); ++I) FEffects->Items(I)->Detach(LChannel);
}

}  // namespace vantrel
