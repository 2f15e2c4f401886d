// The audio manager: the component a form holds to give the application sound. It
// owns the one audio system, the sounds (each with its playback settings and its
// effects) and the named channel groups, and keeps the 3D listener, which follows a
// scene control when one is set. Sound items play with their settings applied;
// effect items carry one DSP effect each with its parameter settings, which forms
// store as JSON. Main thread; each object also guards its state with a lock of its
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_dsp.h"
#include "lib/audio/fmod_intf_system.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/fmx_object.h"
#include "lib/utils/life_token.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TStream;
class TMemoryStream;
class TJSONObject;
class TControl3D;
class TPosition;
class TPosition3D;
class TTimer;
class TVantrelFMODSound;
class TVantrelFMODChannel;
class TVantrelFMODChannelGroup;
class TVantrelFMODDSP;
class TVantrelFMODAudioManager;
class TVantrelFMODSoundItem;
class TVantrelFMODEffectItem;

using IVantrelFMODChannelGroup = TVantrelFMODChannelGroup;

enum TVantrelFMODSoundMode : uint8_t { Mode2D, Mode3D };
const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODSoundMode*);

// Each value is the library's DSP type number of the same effect.
enum TVantrelFMODEffectType : uint8_t {
  DSPEffectUnknown,
  DSPEffectMixer,
  DSPEffectOscillator,
  DSPEffectLowPass,
  DSPEffectItLowPass,
  DSPEffectHighPass,
  DSPEffectEcho,
  DSPEffectFader,
  DSPEffectFlange,
  DSPEffectDistortion,
  DSPEffectNormalize,
  DSPEffectLimiter,
  DSPEffectParamEQ,
  DSPEffectPitchShift,
  DSPEffectChorus,
  DSPEffectVSTPlugin,
  DSPEffectWinAmpPlugin,
  DSPEffectItEcho,
  DSPEffectCompressor,
  DSPEffectSFXReverb,
  DSPEffectLowPassSimple,
  DSPEffectDelay,
  DSPEffectTremolo,
  DSPEffectLADSPAPlugin,
  DSPEffectSend,
  DSPEffectReturn,
  DSPEffectHighPassSimple,
  DSPEffectPan,
  DSPEffectThreeEQ,
  DSPEffectFFT,
  DSPEffectLoudnessMeter,
  DSPEffectEnvelopeFollower,
  DSPEffectConvolutionReverb,
  DSPEffectChannelMix,
  DSPEffectTransceiver,
  DSPEffectObjectPan,
  DSPEffectMultibandEQ
};
const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODEffectType*);
// 1..36 map onto themselves, every other number onto DSPEffectUnknown (0).
TVantrelFMODEffectType DSPTypeToEffectType(int32_t AType);
int32_t EffectTypeToDSPType(TVantrelFMODEffectType AType);

// Each value is the library's speaker-mode number.
enum TVantrelFMODSpeakerMode : uint8_t {
  SpeakerModeDefault,
  SpeakerModeRaw,
  SpeakerModeMono,
  SpeakerModeStereo,
  SpeakerModeQuad,
  SpeakerModeSurround,
  SpeakerMode5Point1,
  SpeakerMode7Point1,
  SpeakerMode7Point1Point4
};
const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODSpeakerMode*);
// 1..8 map onto themselves, every other number onto SpeakerModeDefault (0).
TVantrelFMODSpeakerMode FMODToSpeakerMode(int32_t AMode);
int32_t SpeakerModeToFMOD(TVantrelFMODSpeakerMode AMode);

enum TVantrelFMODEffectSettingDataType : uint8_t { FloatSetting, IntSetting, BoolSetting, DataSetting };
const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODEffectSettingDataType*);

// ---------------------------------------------------------------------------
// Effect settings: one parameter of an effect's DSP each; a setting's index is the
// DSP's parameter index.

class TVantrelFMODEffectSetting : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;

  // Only enabled settings are sent to the DSP.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  TVantrelFMODEffectSettingDataType DataType() const { return FDataType; }
  // The value as text. Written text is read with en-US numbers; text that does not
  // read stores 0, 0.0 or false; a data setting ignores it. The DSP gets the new
  // value at the effect's next ApplySettings.
  std::string Value() const;
  void SetValue(const std::string& AValue);
  // The bounds as text (informative, never enforced); a data setting gives its value.
  std::string MinValue() const;
  std::string MaxValue() const;

  const TValue& RawValue() const { return FValue; }
  void SetRawValue(const TValue& AValue) { FValue = AValue; }
  const TValue& RawMinValue() const { return FMinValue; }
  void SetRawMinValue(const TValue& AValue) { FMinValue = AValue; }
  const TValue& RawMaxValue() const { return FMaxValue; }
  void SetRawMaxValue(const TValue& AValue) { FMaxValue = AValue; }
  TVantrelFMODEffectItem* Effect() const;

 private:
  friend class TVantrelFMODEffectSettings;
  std::string FName;
  bool FEnabled = false;
  TVantrelFMODEffectSettingDataType FDataType = FloatSetting;
  TValue FValue;
  TValue FMinValue;
  TValue FMaxValue;
};

class TVantrelFMODEffectSettings : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelFMODEffectSetting* Items(int AIndex) const {
    return static_cast<TVantrelFMODEffectSetting*>(TCollection::Items(AIndex));
  }
  TVantrelFMODEffectSetting* Add() { return static_cast<TVantrelFMODEffectSetting*>(TCollection::Add()); }

  // A disabled setting with copies of the values.
  TVantrelFMODEffectSetting* AddRawSetting(const std::string& AName, TVantrelFMODEffectSettingDataType ADataType,
                                           const TValue& AValue, const TValue& AMin, const TValue& AMax);
  TVantrelFMODEffectSetting* AddSetting(const std::string& AName, double AValue, double AMin, double AMax);
  TVantrelFMODEffectSetting* AddSetting(const std::string& AName, int32_t AValue, int32_t AMin, int32_t AMax);
  TVantrelFMODEffectSetting* AddSetting(const std::string& AName, int64_t AValue, int64_t AMin, int64_t AMax);
  // Bounds false and true.
  TVantrelFMODEffectSetting* AddSetting(const std::string& AName, bool AValue);
  // Bounds nil and all bits set.
  TVantrelFMODEffectSetting* AddSetting(const std::string& AName, void* AValue);

  // {"Properties": [{"Name", "DataType", "Enabled", "Value", "MinValue", "MaxValue"}, ...]};
  // the caller owns the result.
  std::unique_ptr<TJSONObject> ToJSON() const;
  // Replaces the settings with those of AJSON (none for nil); elements of the wrong
  // shape are skipped, values of the wrong kind left empty.
  void FromJSON(const TJSONObject* AJSON);
};

// The tagged value of a data setting: an address.
const TIntegerTypeInfo* TypeInfoPointer();

// ---------------------------------------------------------------------------
// Effect items: one DSP effect of a sound item.

class TVantrelFMODEffectItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  // Detaches the effect from its sound's channel and releases the DSP.
  void BeforeDestruction() override;
  ~TVantrelFMODEffectItem() override;
  // Copies the type, the settings, Active, Bypass, the mix and the channel format;
  // the copy makes its own DSP when it is next attached.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override;
  void SetDisplayName(const std::string& AValue) override;
  // "SettingsBinary": the settings as UTF-8 JSON text.
  void DefineProperties(TFiler& AFiler) override;

  TVantrelFMODEffectType DSPType() const { return DSPTypeToEffectType(FDSPType); }
  // A new type drops the DSP of the old one; the settings go back to the type's
  // defaults, all disabled (also when the type stays the same).
  void SetDSPType(TVantrelFMODEffectType AValue);
  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  bool Bypass() const { return FBypass; }
  void SetBypass(bool AValue);
  float PreWet() const { return FWetDryMix.PreWet; }
  void SetPreWet(float AValue);
  float PostWet() const { return FWetDryMix.PostWet; }
  void SetPostWet(float AValue);
  float Dry() const { return FWetDryMix.Dry; }
  void SetDry(float AValue);
  uint32_t ChannelMask() const { return FChannelFormat.ChannelMask; }
  void SetChannelMask(uint32_t AValue);
  int32_t NumberOfChannels() const { return FChannelFormat.NumChannels; }
  void SetNumberOfChannels(int32_t AValue);
  TVantrelFMODSpeakerMode SourceSpeakermode() const { return FMODToSpeakerMode(FChannelFormat.Source_Speakermode); }
  void SetSourceSpeakermode(TVantrelFMODSpeakerMode AValue);
  TVantrelFMODEffectSettings* Settings() const { return FSettings.get(); }

  TVantrelFMODSoundItem* SoundItem() const;
  const std::shared_ptr<TVantrelFMODDSP>& Reference() const { return FReference; }
  TVantrelFMODWetDryMix WetDryMix() const { return FWetDryMix; }
  void SetWetDryMix(const TVantrelFMODWetDryMix& AValue);
  TVantrelFMODChannelFormat ChannelFormat() const { return FChannelFormat; }
  void SetChannelFormat(const TVantrelFMODChannelFormat& AValue);

  // The highest index below AIndex whose effect is active; -1 when none is.
  int32_t GetPreviousEffectIndex(int32_t AIndex) const;
  // An active effect makes its DSP (once), sets it up, puts it on AChannel's chain
  // behind the active effects before it and sends it its settings.
  void Attach(const std::shared_ptr<TVantrelFMODChannel>& AChannel);
  // Takes an active effect's DSP off AChannel's chain and leaves the effect inactive.
  void Detach(const std::shared_ptr<TVantrelFMODChannel>& AChannel);
  // The settings of the current type, with their defaults, all disabled.
  void UpdateSettings();
  // Sends the enabled settings to the DSP.
  void ApplySettings();
  // Reads "SettingsBinary": JSON text that does not hold an object gives no settings.
  void ReadJSONSettings(TStream& AStream);

 private:
  friend class TVantrelFMODEffectSetting;
  void SettingChanged() { Changed(true); }
  void ApplyDSPState();

  mutable std::recursive_mutex FLock;
  std::string FName;
  int32_t FDSPType = 0;
  bool FActive = false;
  bool FBypass = false;
  TVantrelFMODWetDryMix FWetDryMix{0.75f, 0.75f, 0.25f};
  TVantrelFMODChannelFormat FChannelFormat;
  std::shared_ptr<TVantrelFMODDSP> FReference;
  TObjectPtr<TVantrelFMODEffectSettings> FSettings;
};

class TVantrelFMODEffectCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelFMODEffectItem* Items(int AIndex) const {
    return static_cast<TVantrelFMODEffectItem*>(TCollection::Items(AIndex));
  }
  TVantrelFMODEffectItem* Add() { return static_cast<TVantrelFMODEffectItem*>(TCollection::Add()); }

  // The first effect of the type (a library DSP type number, or an effect type);
  // nullptr when none is.
  TVantrelFMODEffectItem* FindEffect(int32_t ADSPType) const;
  TVantrelFMODEffectItem* FindEffect(TVantrelFMODEffectType AType) const;
  // Exact, case-sensitive.
  TVantrelFMODEffectItem* FindEffectByName(const std::string& AName) const;

 private:
  mutable std::recursive_mutex FLock;
};

// ---------------------------------------------------------------------------
// Sound items.

class TVantrelFMODSoundItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  ~TVantrelFMODSoundItem() override;
  // Shares the other item's sound and copies its settings and effects; the events
  // and the channel are not copied.
  void Assign(TPersistent* ASource) override;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& AValue) { FFileName = AValue; }
  // Used when the sound is next made.
  TVantrelFMODSoundMode Mode() const { return FMode; }
  void SetMode(TVantrelFMODSoundMode AValue) { FMode = AValue; }
  // The channel group's name; empty plays on the master group.
  const std::string& ChannelGroup() const { return FChannelGroup; }
  void SetChannelGroup(const std::string& AValue) { FChannelGroup = AValue; }
  bool Loop() const { return FLoop; }
  void SetLoop(bool AValue);
  int32_t LoopCount() const { return FLoopCount; }
  void SetLoopCount(int32_t AValue);
  // Played when the manager has been read from a form.
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool AValue) { FAutoStart = AValue; }

  // Settings of the channel: each applies at once while the item's channel plays.
  float Volume() const { return FVolume; }
  void SetVolume(float AValue);
  uint32_t PositionInMilliseconds() const { return FPosition; }
  void SetPositionInMilliseconds(uint32_t AValue);
  bool VolumeRamp() const { return FVolumeRamp; }
  void SetVolumeRamp(bool AValue);
  // Kept within 0..20; 0 leaves the channel's pitch as the sound has it.
  float Pitch() const { return FPitch; }
  void SetPitch(float AValue);
  bool Mute() const { return FMute; }
  void SetMute(bool AValue);
  // Kept within 0..1; 1 lets everything through.
  float LowPassGain() const { return FLowPassGain; }
  void SetLowPassGain(float AValue);
  // Kept within 0..256; lower is more important.
  int32_t Priority() const { return FPriority; }
  void SetPriority(int32_t AValue);
  // In Hz; 0 leaves the sound's own rate.
  float Frequency() const { return FFrequency; }
  void SetFrequency(float AValue);
  uint64_t DelayDSPClockStart() const { return FDelay.DSPClock_Start; }
  void SetDelayDSPClockStart(uint64_t AValue);
  uint64_t DelayDSPClockEnd() const { return FDelay.DSPClock_End; }
  void SetDelayDSPClockEnd(uint64_t AValue);
  bool DelayStopChannels() const { return FDelay.StopChannels != 0; }
  void SetDelayStopChannels(bool AValue);
  const TVantrelFMODDelay& Delay() const { return FDelay; }
  void SetDelay(const TVantrelFMODDelay& AValue);
  // Seconds. A fade-in rises from FadeInMinVol to FadeInMaxVol from the moment it is
  // set (Play sets it as the channel starts); a fade-out falls from FadeOutMaxVol to
  // FadeOutMinVol so that it ends with the sound. 0 (or less) means none.
  float FadeIn() const { return FFadeIn; }
  void SetFadeIn(float AValue);
  float FadeOut() const { return FFadeOut; }
  void SetFadeOut(float AValue);
  float FadeInMinVol() const { return FFadeInMinVol; }
  void SetFadeInMinVol(float AValue) { FFadeInMinVol = AValue; }
  float FadeInMaxVol() const { return FFadeInMaxVol; }
  void SetFadeInMaxVol(float AValue) { FFadeInMaxVol = AValue; }
  float FadeOutMinVol() const { return FFadeOutMinVol; }
  void SetFadeOutMinVol(float AValue) { FFadeOutMinVol = AValue; }
  float FadeOutMaxVol() const { return FFadeOutMaxVol; }
  void SetFadeOutMaxVol(float AValue) { FFadeOutMaxVol = AValue; }
  // 3D placement of a Mode3D sound: the channel's position and velocity, the sound's
  // distances (X minimum, Y maximum) and cone (X inside angle, Y outside angle, Z
  // outside volume).
  TPosition3D* Position3D() const { return FPosition3D.get(); }
  void SetPosition3D(TPosition3D* AValue);
  TPosition3D* Velocity3D() const { return FVelocity3D.get(); }
  void SetVelocity3D(TPosition3D* AValue);
  TPosition* MinMax3DDistance() const { return FMinMax3DDistance.get(); }
  void SetMinMax3DDistance(TPosition* AValue);
  TPosition3D* Cone3DSettings() const { return FCone3DSettings.get(); }
  void SetCone3DSettings(TPosition3D* AValue);
  TVantrelFMODEffectCollection* Effects() const { return FEffects.get(); }
  void SetEffects(TVantrelFMODEffectCollection* AValue);

  TNotifyEvent OnPlay;
  TNotifyEvent OnPause;
  TNotifyEvent OnStop;

  // The sound, made from FileName on first use (none in the designer).
  std::shared_ptr<TVantrelFMODSound> Reference();
  // The group named by ChannelGroup; nullptr for the master group.
  std::shared_ptr<TVantrelFMODChannelGroup> ChannelGroupRef() const;
  // The channel of the last Play.
  const std::shared_ptr<TVantrelFMODChannel>& Channel() const { return FChannel; }
  // Milliseconds; 0 while nothing plays.
  uint32_t PlaybackPosition() const;
  // Milliseconds; 0 before the sound is made.
  uint32_t PlaybackLength() const;
  TVantrelFMODAudioManager* AudioManager() const;
  const TLifeToken& LifeToken() const { return FLifeToken; }

  // Starts the sound with every setting and effect applied, unless its file is
  // missing, it still plays or its manager has no system (the designer); a sound
  // that ended or was stopped starts again.
  void Play();
  void Pause();
  void Stop();
  // The sound is made and its channel still plays (paused or not).
  bool IsAvailable() const;
  bool IsPlaying() const;
  void AttachEffects();
  void DetachEffects();

 private:
  friend class TVantrelFMODEffectItem;
  friend class TVantrelFMODAudioManager;
  // The channel while it plays; the channel of a sound that ended takes nothing.
  std::shared_ptr<TVantrelFMODChannel> LiveChannel() const;
  std::shared_ptr<TVantrelFMODSound> CreateSound() const;
  template <class TApply>
  void ApplyToChannel(TApply AApply);
  void ApplyDelay();
  void ApplyChannel3DAttributes();
  void DoPosition3DChanged(TObject* ASender);
  void DoMinMax3DDistanceChanged(TObject* ASender);
  void DoCone3DSettingsChanged(TObject* ASender);
  // The output's sample rate and the channel's parent clock.
  bool FadeClock(const std::shared_ptr<TVantrelFMODChannel>& AChannel, uint64_t& AParentClock, int32_t& ARate) const;
  // Play's work under the lock; true when a channel was started.
  bool StartChannel();

  TLifeToken FLifeToken;
  mutable std::recursive_mutex FLock;
  std::string FFileName;
  TVantrelFMODSoundMode FMode = Mode2D;
  std::string FChannelGroup;
  bool FLoop = false;
  int32_t FLoopCount = 0;
  float FVolume = 1.0f;
  bool FAutoStart = false;
  uint32_t FPosition = 0;
  bool FVolumeRamp = false;
  float FPitch = 0.0f;
  bool FMute = false;
  float FLowPassGain = 1.0f;
  int32_t FPriority = 128;
  float FFrequency = 0.0f;
  TVantrelFMODDelay FDelay;
  float FFadeIn = 0.0f;
  float FFadeOut = 0.0f;
  float FFadeInMinVol = 0.0f;
  float FFadeInMaxVol = 1.0f;
  float FFadeOutMinVol = 0.0f;
  float FFadeOutMaxVol = 1.0f;
  TObjectPtr<TPosition3D> FPosition3D;
  TObjectPtr<TPosition3D> FVelocity3D;
  TObjectPtr<TPosition> FMinMax3DDistance;
  TObjectPtr<TPosition3D> FCone3DSettings;
  std::shared_ptr<TVantrelFMODSound> FReference;
  std::shared_ptr<TVantrelFMODChannel> FChannel;
  TObjectPtr<TVantrelFMODEffectCollection> FEffects;
};

class TVantrelFMODSoundCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelFMODSoundItem* Items(int AIndex) const {
    return static_cast<TVantrelFMODSoundItem*>(TCollection::Items(AIndex));
  }
  TVantrelFMODSoundItem* Add() { return static_cast<TVantrelFMODSoundItem*>(TCollection::Add()); }
};

// ---------------------------------------------------------------------------
// Channel groups: a name and the group made for it by the manager's AddChannelGroup
// (a group read from a form has a name only).

class TVantrelFMODChannelGroupItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Copies the name and shares the other item's group.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override;
  void SetDisplayName(const std::string& AValue) override;
  const std::shared_ptr<TVantrelFMODChannelGroup>& Reference() const { return FReference; }

 private:
  friend class TVantrelFMODAudioManager;
  mutable std::recursive_mutex FLock;
  std::string FName;
  std::shared_ptr<TVantrelFMODChannelGroup> FReference;
};

class TVantrelFMODChannelGroupCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelFMODChannelGroupItem* Items(int AIndex) const {
    return static_cast<TVantrelFMODChannelGroupItem*>(TCollection::Items(AIndex));
  }
  TVantrelFMODChannelGroupItem* Add() { return static_cast<TVantrelFMODChannelGroupItem*>(TCollection::Add()); }
};

// ---------------------------------------------------------------------------
// The manager.

class TVantrelFMODAudioManager : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelFMODAudioManager();
  // Outside the designer, loads the audio library (with its log) and starts the
  // system; a failure there ends construction.
  void Construct(TComponent* AOwner) override;
  // Empties the groups and sounds before the system goes and the library is unloaded.
  ~TVantrelFMODAudioManager() override;
  // Outside the designer, plays the sounds marked AutoStart.
  void Loaded() override;

  TVantrelFMODSoundCollection* Sounds() const { return FSounds.get(); }
  void SetSounds(TVantrelFMODSoundCollection* AValue);
  TVantrelFMODChannelGroupCollection* ChannelGroups() const { return FChannelGroups.get(); }
  void SetChannelGroups(TVantrelFMODChannelGroupCollection* AValue);
  // The listener (listener 0): any change is sent at once.
  TPosition3D* ListenerPosition() const { return FListenerPosition.get(); }
  void SetListenerPosition(TPosition3D* AValue);
  TPosition3D* ListenerVelocity() const { return FListenerVelocity.get(); }
  void SetListenerVelocity(TPosition3D* AValue);
  TPosition3D* ListenerForward() const { return FListenerForward.get(); }
  void SetListenerForward(TPosition3D* AValue);
  TPosition3D* ListenerUp() const { return FListenerUp.get(); }
  void SetListenerUp(TPosition3D* AValue);
  // The control whose absolute position the listener takes every
  // ListenerUpdateInterval milliseconds; cleared when the control goes away.
  TControl3D* ListenerTarget() const { return FListenerTarget; }
  void SetListenerTarget(TControl3D* AValue);
  int32_t ListenerUpdateInterval() const { return FListenerUpdateInterval; }
  void SetListenerUpdateInterval(int32_t AValue);

  // None in the designer: there the operations below that need it do nothing (or
  // give nothing), and loads add their items without a sound.
  const std::shared_ptr<TVantrelFMODSystem>& SystemObject() const { return FSystem; }
  // Whether any channel of the system plays.
  bool IsPlaying() const;
  // The listener record last sent.
  const TVantrelFMOD3DListenerAttr& Listener3DAttributes() const { return F3DListener; }

  // The system's update; the owner calls it (every frame).
  void Update();
  // The sound of an item (made on first use); nullptr out of range.
  std::shared_ptr<TVantrelFMODSound> GetSoundRef(int32_t AIndex);
  // The group of the first channel-group item of exactly that name; nullptr for an
  // empty name or none.
  std::shared_ptr<TVantrelFMODChannelGroup> GetChannelGroupRef(const std::string& AIndex) const;
  void ClearSounds();
  // A new item for a file, its sound made at once (2D, no loop).
  virtual std::shared_ptr<TVantrelFMODSound> LoadSoundFromFile(const std::string& AFilename);
  // A new item named "Sound<index>" for a sound read from the stream's position on.
  virtual std::shared_ptr<TVantrelFMODSound> LoadSoundFromStream(TStream& AStream);
  virtual std::shared_ptr<TVantrelFMODSound> LoadSoundFromStream(TMemoryStream& AMemStream);
  // The item whose sound is AHandle (asks every item for its sound).
  TVantrelFMODSoundItem* GetSoundItem(const std::shared_ptr<TVantrelFMODSound>& AHandle);
  // Plays a sound with the library's defaults (none of the item's settings); nil
  // group plays on the master group. nullptr for an index out of range.
  std::shared_ptr<TVantrelFMODChannel> PlaySound(int32_t AIndex,
                                                 const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
                                                 bool APaused);
  std::shared_ptr<TVantrelFMODChannel> PlaySound(const std::shared_ptr<TVantrelFMODSound>& AHandle,
                                                 const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
                                                 bool APaused);
  void Stop(const std::shared_ptr<TVantrelFMODChannel>& AChannel);
  // Toggles the channel's pause.
  void Pause(const std::shared_ptr<TVantrelFMODChannel>& AChannel);
  void StopAllChannels();
  // Nothing in the designer.
  void Set3DListener(const TVantrelFMOD3DListenerAttr& AAttr, int32_t AIndex);
  std::shared_ptr<TVantrelFMODChannelGroup> AddChannelGroup(const std::string& AName);
  void RemoveChannelGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AHandle);
  void ClearChannelGroups();
  TVantrelFMODChannelGroupItem* GetChannelGroupItem(const std::shared_ptr<TVantrelFMODChannelGroup>& AHandle) const;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  void UpdateListener(TObject* ASender);
  void DoListenerTimer(TObject* ASender);
  void PlayAutoStartSounds();
  TVantrelFMODSoundItem* AddStreamItem();

  TLifeToken FLifeToken;
  mutable std::recursive_mutex FLock;
  uintptr_t FFMOD = 0;
  std::shared_ptr<TVantrelFMODSystem> FSystem;
  TObjectPtr<TVantrelFMODSoundCollection> FSounds;
  TObjectPtr<TVantrelFMODChannelGroupCollection> FChannelGroups;
  TObjectPtr<TPosition3D> FListenerPosition;
  TObjectPtr<TPosition3D> FListenerVelocity;
  TObjectPtr<TPosition3D> FListenerForward;
  TObjectPtr<TPosition3D> FListenerUp;
  TVantrelFMOD3DListenerAttr F3DListener;
  TControl3D* FListenerTarget = nullptr;
  int32_t FListenerUpdateInterval = 100;
  TObjectPtr<TTimer> FListenerUpdater;
};

void InitializeAudioManager();
void FinalizeAudioManager();

}  // namespace vantrel
