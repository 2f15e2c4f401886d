// The effects of sound items: one DSP each, with the parameter settings of its type
// (from the audio library's own parameter table), stored in forms as JSON.
#include <algorithm>
#include <cmath>

#include "lib/audio/fmod.h"
#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_system.h"
#include "platform/audio/dsp_parameters.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// This unit name is given to all four classes registered in this file.
constexpr char EffectsUnitName[] = "Vantrel.Audio.FMOD";
using TLock = std::lock_guard<std::recursive_mutex>;

// Stores a pointer as an integer of the Pointer type. This lets a data setting's value, minimum
// and maximum live in the same TValue slots that numeric settings use.
TValue PointerValue(void* AValue) {
  return TValue::FromOrdinal(TypeInfoPointer(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(AValue)));
}

// A value in the JSON of a setting: null where the value is empty or has no JSON
// form (data settings, floats that are not finite).
std::unique_ptr<TJSONValue> JSONOfValue(TVantrelFMODEffectSettingDataType AType, const TValue& AValue) {
  // Null is also how a value comes back empty on load. For example, a float value of NaN is
  // written as null, and NumberMember then finds no number and returns an empty value.
  if (!AValue.IsEmpty()) switch (AType) {
      case FloatSetting:
        if (std::isfinite(AValue.AsDouble())) return std::make_unique<TJSONNumber>(AValue.AsDouble());
        break;
      case IntSetting:
        return std::make_unique<TJSONNumber>(AValue.AsInt64());
      case BoolSetting:
        return std::make_unique<TJSONBool>(AValue.AsBoolean());
      case DataSetting:
        break;
    }
  return std::make_unique<TJSONNull>();
}

// A number member as a double or 64-bit integer; empty when it is missing, not a
// number or does not fit.
TValue NumberMember(const TJSONObject& AObject, const char* AName, bool AInteger) {
  // The cast fails for a missing member, null, a string or a bool, so each of these yields an
  // empty value rather than zero.
  const auto* LNumber = dynamic_cast<const TJSONNumber*>(AObject.GetValue(AName));
  if (!LNumber) return TValue();
  try {
    if (AInteger) return TValue::From<int64_t>(LNumber->AsInt64());
    return TValue::From<double>(LNumber->AsDouble());
  } catch (const Exception&) {
    return TValue();
  }
}

const TJSONBool* BoolMember(const TJSONObject& AObject, const char* AName) {
  return dynamic_cast<const TJSONBool*>(AObject.GetValue(AName));
}

}  // namespace

const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODEffectType*) {
  static const TEnumTypeInfo LInfo(
      "TVantrelFMODEffectType",
      {"DSPEffectUnknown",          "DSPEffectMixer",         "DSPEffectOscillator",       "DSPEffectLowPass",
       "DSPEffectItLowPass",        "DSPEffectHighPass",      "DSPEffectEcho",             "DSPEffectFader",
       "DSPEffectFlange",           "DSPEffectDistortion",    "DSPEffectNormalize",        "DSPEffectLimiter",
       "DSPEffectParamEQ",          "DSPEffectPitchShift",    "DSPEffectChorus",           "DSPEffectVSTPlugin",
       "DSPEffectWinAmpPlugin",     "DSPEffectItEcho",        "DSPEffectCompressor",       "DSPEffectSFXReverb",
       "DSPEffectLowPassSimple",    "DSPEffectDelay",         "DSPEffectTremolo",          "DSPEffectLADSPAPlugin",
       "DSPEffectSend",             "DSPEffectReturn",        "DSPEffectHighPassSimple",   "DSPEffectPan",
       "DSPEffectThreeEQ",          "DSPEffectFFT",           "DSPEffectLoudnessMeter",    "DSPEffectEnvelopeFollower",
       "DSPEffectConvolutionReverb", "DSPEffectChannelMix",   "DSPEffectTransceiver",      "DSPEffectObjectPan",
       "DSPEffectMultibandEQ"},
      sizeof(TVantrelFMODEffectType));
  return &LInfo;
}

// Zero, negative numbers and anything at or past FMOD_DSP_TYPE_COUNT all map to DSPEffectUnknown.
// For example, -3 becomes DSPEffectUnknown, and 1 keeps its value.
TVantrelFMODEffectType DSPTypeToEffectType(int32_t AType) {
  return AType >= 1 && AType < FMOD_DSP_TYPE_COUNT ? static_cast<TVantrelFMODEffectType>(AType) : DSPEffectUnknown;
}

// Runs the same range check in the other direction, so an enum value outside the library's range
// becomes DSPEffectUnknown's number.
int32_t EffectTypeToDSPType(TVantrelFMODEffectType AType) { return int32_t(DSPTypeToEffectType(int32_t(AType))); }

const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODSpeakerMode*) {
  static const TEnumTypeInfo LInfo(
      "TVantrelFMODSpeakerMode",
      {"SpeakerModeDefault", "SpeakerModeRaw", "SpeakerModeMono", "SpeakerModeStereo", "SpeakerModeQuad",
       "SpeakerModeSurround", "SpeakerMode5Point1", "SpeakerMode7Point1", "SpeakerMode7Point1Point4"},
      sizeof(TVantrelFMODSpeakerMode));
  return &LInfo;
}

// Only 1 to 8 pass through unchanged. For example, 9 or -1 become SpeakerModeDefault.
TVantrelFMODSpeakerMode FMODToSpeakerMode(int32_t AMode) {
  return AMode >= 1 && AMode <= 8 ? static_cast<TVantrelFMODSpeakerMode>(AMode) : SpeakerModeDefault;
}

int32_t SpeakerModeToFMOD(TVantrelFMODSpeakerMode AMode) { return int32_t(FMODToSpeakerMode(int32_t(AMode))); }

const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODEffectSettingDataType*) {
  static const TEnumTypeInfo LInfo("TVantrelFMODEffectSettingDataType",
                                   {"FloatSetting", "IntSetting", "BoolSetting", "DataSetting"},
                                   sizeof(TVantrelFMODEffectSettingDataType));
  return &LInfo;
}

// Describes a 64-bit integer the size of a pointer. Its range spans INT64_MIN to UINT64_MAX, so
// any address fits.
const TIntegerTypeInfo* TypeInfoPointer() {
  static const TIntegerTypeInfo LInfo("Pointer", TTypeKind::tkInt64, sizeof(void*), INT64_MIN, UINT64_MAX);
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Settings

TClass TVantrelFMODEffectSetting::ClassInfo() {
  using T = TVantrelFMODEffectSetting;
  // Value is published as text and parsed by SetValue. DataType, MinValue and MaxValue are
  // read-only, so only AddRawSetting and the load path set them.
  static const TClass LInfo = TClassBuilder<T>("TVantrelFMODEffectSetting", EffectsUnitName, TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Default("")
                                  .Property("Enabled", &T::Enabled, &T::SetEnabled)
                                  .Default(false)
                                  .ReadOnly("DataType", &T::DataType)
                                  .Property("Value", &T::Value, &T::SetValue)
                                  .ReadOnly("MinValue", &T::MinValue)
                                  .ReadOnly("MaxValue", &T::MaxValue)
                                  .Build();
  return LInfo;
}

// Copies every field, including the data type. No SettingChanged notice is sent, unlike SetValue.
void TVantrelFMODEffectSetting::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelFMODEffectSetting*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  FEnabled = LSource->FEnabled;
  FDataType = LSource->FDataType;
  FValue = LSource->FValue;
  FMinValue = LSource->FMinValue;
  FMaxValue = LSource->FMaxValue;
}

void TVantrelFMODEffectSetting::SetDisplayName(const std::string& AValue) { FName = AValue; }

// Returns null when the setting is in no collection or when the collection's owner is not an
// effect item.
TVantrelFMODEffectItem* TVantrelFMODEffectSetting::Effect() const {
  return Collection() ? dynamic_cast<TVantrelFMODEffectItem*>(Collection()->GetOwner()) : nullptr;
}

std::string TVantrelFMODEffectSetting::Value() const { return FValue.ToString(); }

// A data setting reports its current value as both of its bounds.
std::string TVantrelFMODEffectSetting::MinValue() const {
  return (FDataType == DataSetting ? FValue : FMinValue).ToString();
}

std::string TVantrelFMODEffectSetting::MaxValue() const {
  return (FDataType == DataSetting ? FValue : FMaxValue).ToString();
}

// Text that does not parse stores zero or false, so "abc" on a float setting stores 0.0. The
// result is not checked against MinValue or MaxValue.
void TVantrelFMODEffectSetting::SetValue(const std::string& AValue) {
  switch (FDataType) {
    case FloatSetting: {
      double LValue = 0;
      if (!TryStrToFloat(AValue, LValue)) LValue = 0;
      FValue = TValue::From<double>(LValue);
      break;
    }
    case IntSetting: {
      int64_t LValue = 0;
      if (!TryStrToInt64(AValue, LValue)) LValue = 0;
      FValue = TValue::From<int64_t>(LValue);
      break;
    }
    case BoolSetting: {
      bool LValue = false;
      if (!TryStrToBool(AValue, LValue)) LValue = false;
      FValue = TValue::From<bool>(LValue);
      break;
    }
    // Data settings ignore text, and their owning effect is not notified.
    default:
      return;
  }
  if (TVantrelFMODEffectItem* LEffect = Effect()) LEffect->SettingChanged();
}

TClass TVantrelFMODEffectSettings::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelFMODEffectSettings>("TVantrelFMODEffectSettings", EffectsUnitName,
                                                                        TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// New settings start disabled. ApplySettings skips them, so the unit keeps its own value for that
// parameter until the setting is enabled.
TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddRawSetting(const std::string& AName,
                                                                     TVantrelFMODEffectSettingDataType ADataType,
                                                                     const TValue& AValue, const TValue& AMin,
                                                                     const TValue& AMax) {
  TVantrelFMODEffectSetting* LSetting = Add();
  LSetting->FEnabled = false;
  LSetting->FName = AName;
  LSetting->FDataType = ADataType;
  LSetting->FValue = AValue;
  LSetting->FMinValue = AMin;
  LSetting->FMaxValue = AMax;
  return LSetting;
}

TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddSetting(const std::string& AName, double AValue, double AMin,
                                                                  double AMax) {
  return AddRawSetting(AName, FloatSetting, TValue::From(AValue), TValue::From(AMin), TValue::From(AMax));
}

TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddSetting(const std::string& AName, int32_t AValue,
                                                                  int32_t AMin, int32_t AMax) {
  return AddSetting(AName, int64_t(AValue), int64_t(AMin), int64_t(AMax));
}

TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddSetting(const std::string& AName, int64_t AValue,
                                                                  int64_t AMin, int64_t AMax) {
  return AddRawSetting(AName, IntSetting, TValue::From(AValue), TValue::From(AMin), TValue::From(AMax));
}

TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddSetting(const std::string& AName, bool AValue) {
  return AddRawSetting(AName, BoolSetting, TValue::From(AValue), TValue::From(false), TValue::From(true));
}

// A data setting's bounds run from the null pointer to the all-bits-set pointer.
TVantrelFMODEffectSetting* TVantrelFMODEffectSettings::AddSetting(const std::string& AName, void* AValue) {
  return AddRawSetting(AName, DataSetting, PointerValue(AValue), PointerValue(nullptr),
                       PointerValue(reinterpret_cast<void*>(~uintptr_t(0))));
}

// Produces {"Properties":[...]} with one object per setting, holding Name, DataType (as its
// number), Enabled, Value, MinValue and MaxValue.
std::unique_ptr<TJSONObject> TVantrelFMODEffectSettings::ToJSON() const {
  auto LProperties = std::make_unique<TJSONArray>();
  for (int I = 0; I < Count(); ++I) {
    const TVantrelFMODEffectSetting* LSetting = Items(I);
    auto LObject = std::make_unique<TJSONObject>();
    LObject->AddPair("Name", LSetting->FName);
    LObject->AddPair("DataType", int64_t(LSetting->FDataType));
    LObject->AddPair("Enabled", LSetting->FEnabled);
    LObject->AddPair("Value", JSONOfValue(LSetting->FDataType, LSetting->FValue));
    LObject->AddPair("MinValue", JSONOfValue(LSetting->FDataType, LSetting->FMinValue));
    LObject->AddPair("MaxValue", JSONOfValue(LSetting->FDataType, LSetting->FMaxValue));
    LProperties->Add(std::move(LObject));
  }
  auto LResult = std::make_unique<TJSONObject>();
  LResult->AddPair("Properties", std::move(LProperties));
  return LResult;
}

// The collection is cleared first, so the JSON replaces every setting. EndUpdate runs on both the
// normal path and the exception path, so the update count stays balanced.
void TVantrelFMODEffectSettings::FromJSON(const TJSONObject* AJSON) {
  BeginUpdate();
  try {
    Clear();
    const auto* LProperties = AJSON ? dynamic_cast<const TJSONArray*>(AJSON->GetValue("Properties")) : nullptr;
    for (int I = 0; LProperties && I < LProperties->Count(); ++I) {
      const auto* LObject = dynamic_cast<const TJSONObject*>(LProperties->Items(I));
      if (!LObject) continue;
      const auto* LName = dynamic_cast<const TJSONString*>(LObject->GetValue("Name"));
      const TValue LType = NumberMember(*LObject, "DataType", true);
      // Entries without a string Name or a numeric DataType are skipped instead of being added
      // with guesses.
      if (!LName || LType.IsEmpty()) continue;
      std::string LText = LName->Text();
      // A name stored wrapped in double quotes loses them, so "\"Delay\"" becomes Delay.
      if (LText.size() >= 2 && LText.front() == '"' && LText.back() == '"') LText = LText.substr(1, LText.size() - 2);
      const auto LDataType = static_cast<TVantrelFMODEffectSettingDataType>(uint8_t(LType.AsInt64()));
      // The setting starts with empty values. A data setting, or a type not handled below, keeps
      // them empty.
      TVantrelFMODEffectSetting* LSetting = AddRawSetting(LText, LDataType, TValue(), TValue(), TValue());
      if (const TJSONBool* LEnabled = BoolMember(*LObject, "Enabled")) LSetting->FEnabled = LEnabled->AsBoolean();
      switch (LDataType) {
        case FloatSetting:
        case IntSetting: {
          const bool LInteger = LDataType == IntSetting;
          LSetting->FValue = NumberMember(*LObject, "Value", LInteger);
          LSetting->FMinValue = NumberMember(*LObject, "MinValue", LInteger);
          LSetting->FMaxValue = NumberMember(*LObject, "MaxValue", LInteger);
          break;
        }
        // The bounds of a bool setting are always false and true, whatever the JSON holds for
        // them.
        case BoolSetting:
          if (const TJSONBool* LValue = BoolMember(*LObject, "Value")) LSetting->FValue = TValue::From(LValue->AsBoolean());
          LSetting->FMinValue = TValue::From(false);
          LSetting->FMaxValue = TValue::From(true);
          break;
        default:
          break;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---------------------------------------------------------------------------
// Effect items

TClass TVantrelFMODEffectItem::ClassInfo() {
  using T = TVantrelFMODEffectItem;
  // Settings is not stored as a property. DefineProperties writes it instead, as JSON bytes under
  // SettingsBinary.
  static const TClass LInfo = TClassBuilder<T>("TVantrelFMODEffectItem", EffectsUnitName, TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Default("")
                                  .Property("DSPType", &T::DSPType, &T::SetDSPType)
                                  .Default(DSPEffectUnknown)
                                  .Property("Active", &T::Active, &T::SetActive)
                                  .Default(false)
                                  .Property("Bypass", &T::Bypass, &T::SetBypass)
                                  .Default(false)
                                  .Property("PreWet", &T::PreWet, &T::SetPreWet)
                                  .Default(0.75f)
                                  .Property("PostWet", &T::PostWet, &T::SetPostWet)
                                  .Default(0.75f)
                                  .Property("Dry", &T::Dry, &T::SetDry)
                                  .Default(0.25f)
                                  .Property("ChannelMask", &T::ChannelMask, &T::SetChannelMask)
                                  .Default(uint32_t(0))
                                  .Property("NumberOfChannels", &T::NumberOfChannels, &T::SetNumberOfChannels)
                                  .Default(int32_t(0))
                                  .Property("SourceSpeakermode", &T::SourceSpeakermode, &T::SetSourceSpeakermode)
                                  .Default(SpeakerModeDefault)
                                  .ReadOnly("Settings", &T::Settings)
                                  .Stored(false)
                                  .Build();
  return LInfo;
}

void TVantrelFMODEffectItem::Construct(TCollection* ACollection) {
  // The item owns its settings collection, which makes Effect() on each setting find this item as
  // the collection's owner.
  FSettings.reset(New<TVantrelFMODEffectSettings>(static_cast<TPersistent*>(this),
                                                  TVantrelFMODEffectSetting::ClassInfo()));
  TCollectionItem::Construct(ACollection);
}

void TVantrelFMODEffectItem::BeforeDestruction() {
  // A unit left on a channel after its effect went would go on sounding: it is
  // taken off first. The item is going away, so a refusal is only logged.
  try {
    if (TVantrelFMODSoundItem* LSound = SoundItem()) Detach(LSound->LiveChannel());
  } catch (const std::exception& E) {
    Log.d("<WARNING> FMOD: detaching the effect \"%s\" failed: %s", FName, std::string(E.what()));
  }
  // The unit wrapper is dropped only after the detach attempt, because Detach needs it to remove
  // the unit from the channel.
  FReference.reset();
  FreeCollection(FSettings);
  TCollectionItem::BeforeDestruction();
}

TVantrelFMODEffectItem::~TVantrelFMODEffectItem() {
  FReference.reset();
  FreeCollection(FSettings);
}

void TVantrelFMODEffectItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelFMODEffectItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  // Assigning an item to itself returns early, so the item does not drop its own unit and
  // settings.
  if (LSource == this) return;
  // The lock is a recursive mutex, so the setters called below can take it again on the same
  // thread.
  TLock L(FLock);
  // Dropping the unit means the setters below only store their values. The next Attach then builds
  // a fresh unit from them.
  FReference.reset();
  FName = LSource->FName;
  SetDSPType(LSource->DSPType());
  // The type's defaults are replaced by the source's settings: a copy sounds the same.
  FSettings->Assign(LSource->FSettings.get());
  SetActive(LSource->FActive);
  SetBypass(LSource->FBypass);
  SetWetDryMix(LSource->FWetDryMix);
  SetChannelFormat(LSource->FChannelFormat);
}

std::string TVantrelFMODEffectItem::DisplayName() const { return FName; }

void TVantrelFMODEffectItem::SetDisplayName(const std::string& AValue) {
  TLock L(FLock);
  FName = AValue;
}

// SettingsBinary is written only when there is at least one setting. The writer stores the
// settings' JSON text as raw bytes, and the reader parses them back through ReadJSONSettings.
void TVantrelFMODEffectItem::DefineProperties(TFiler& AFiler) {
  TCollectionItem::DefineProperties(AFiler);
  AFiler.DefineBinaryProperty(
      "SettingsBinary",
      [this](const std::vector<uint8_t>& AData) {
        TPointerStream LStream(AData.data(), int64_t(AData.size()));
        ReadJSONSettings(LStream);
      },
      [this](std::vector<uint8_t>& AData) {
        const std::string LText = FSettings->ToJSON()->ToString();
        AData.assign(LText.begin(), LText.end());
      },
      FSettings && FSettings->Count() > 0);
}

// Reads the whole stream from its start. A short read shrinks the buffer to the bytes actually
// read, and an empty stream gives an empty buffer.
void TVantrelFMODEffectItem::ReadJSONSettings(TStream& AStream) {
  std::vector<uint8_t> LBytes;
  if (AStream.Size() > 0) {
    AStream.SetPosition(0);
    LBytes.resize(size_t(AStream.Size()));
    LBytes.resize(size_t(AStream.Read(LBytes.data(), int64_t(LBytes.size()))));
  }
  const std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(LBytes);
  // The settings collection is created here if it is missing, so loading works even without it.
  if (!FSettings)
    FSettings.reset(New<TVantrelFMODEffectSettings>(static_cast<TPersistent*>(this),
                                                    TVantrelFMODEffectSetting::ClassInfo()));
  // Text that is not JSON, or JSON that is not an object, holds no settings.
  FSettings->FromJSON(LValue ? LValue->TryAs<TJSONObject>() : nullptr);
}

TVantrelFMODSoundItem* TVantrelFMODEffectItem::SoundItem() const {
  return Collection() ? dynamic_cast<TVantrelFMODSoundItem*>(Collection()->GetOwner()) : nullptr;
}

// Out-of-range values are stored as DSPEffectUnknown's number. Changing the type deactivates the
// old unit and drops it, so the next Attach creates a unit of the new type.
void TVantrelFMODEffectItem::SetDSPType(TVantrelFMODEffectType AValue) {
  const int32_t LType = EffectTypeToDSPType(AValue);
  {
    TLock L(FLock);
    if (LType != FDSPType) {
      if (FReference) {
        FReference->SetActive(false);
        FReference.reset();
      }
      FDSPType = LType;
    }
  }
  // This runs even when the type is unchanged, so setting the same type still resets the settings
  // to the table defaults. It runs outside the lock.
  UpdateSettings();
}

// The flag is stored even when there is no unit. It is pushed to the unit only when one exists.
void TVantrelFMODEffectItem::SetActive(bool AValue) {
  TLock L(FLock);
  FActive = AValue;
  if (FReference) FReference->SetActive(AValue);
}

void TVantrelFMODEffectItem::SetBypass(bool AValue) {
  TLock L(FLock);
  FBypass = AValue;
  if (FReference) FReference->SetBypass(AValue);
}

void TVantrelFMODEffectItem::SetWetDryMix(const TVantrelFMODWetDryMix& AValue) {
  TLock L(FLock);
  FWetDryMix = AValue;
  if (FReference) FReference->SetWetDryMix(FWetDryMix);
}

// Each of these builds a full mix from the new level and the two current ones, so a single level
// can change alone.
void TVantrelFMODEffectItem::SetPreWet(float AValue) { SetWetDryMix({AValue, FWetDryMix.PostWet, FWetDryMix.Dry}); }
void TVantrelFMODEffectItem::SetPostWet(float AValue) { SetWetDryMix({FWetDryMix.PreWet, AValue, FWetDryMix.Dry}); }
void TVantrelFMODEffectItem::SetDry(float AValue) { SetWetDryMix({FWetDryMix.PreWet, FWetDryMix.PostWet, AValue}); }

void TVantrelFMODEffectItem::SetChannelFormat(const TVantrelFMODChannelFormat& AValue) {
  TLock L(FLock);
  FChannelFormat = AValue;
  if (FReference) FReference->SetChannelFormat(FChannelFormat);
}

void TVantrelFMODEffectItem::SetChannelMask(uint32_t AValue) {
  SetChannelFormat({AValue, FChannelFormat.NumChannels, FChannelFormat.Source_Speakermode});
}

void TVantrelFMODEffectItem::SetNumberOfChannels(int32_t AValue) {
  SetChannelFormat({FChannelFormat.ChannelMask, AValue, FChannelFormat.Source_Speakermode});
}

void TVantrelFMODEffectItem::SetSourceSpeakermode(TVantrelFMODSpeakerMode AValue) {
  // The speaker mode is range-checked into a library number before it is stored.
  SetChannelFormat({FChannelFormat.ChannelMask, FChannelFormat.NumChannels, SpeakerModeToFMOD(AValue)});
}

// Scans down from AIndex - 1, capped at Count - 1, for the nearest active effect. It returns -1
// when AIndex is below 1 or no earlier effect is active. With [A active, B inactive, C],
// GetPreviousEffectIndex(2) returns 0.
int32_t TVantrelFMODEffectItem::GetPreviousEffectIndex(int32_t AIndex) const {
  if (AIndex < 1 || !Collection()) return -1;
  const auto* LEffects = static_cast<const TVantrelFMODEffectCollection*>(Collection());
  for (int32_t I = std::min(AIndex, LEffects->Count()) - 1; I >= 0; --I)
    if (LEffects->Items(I)->Active()) return I;
  return -1;
}

// Does nothing for a null channel or an inactive item. The unit is created on first use, from the
// system of the owning sound's audio manager.
void TVantrelFMODEffectItem::Attach(const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
  if (!AChannel) return;
  TLock L(FLock);
  if (!FActive) return;
  if (!FReference) {
    TVantrelFMODSoundItem* LSound = SoundItem();
    TVantrelFMODAudioManager* LManager = LSound ? LSound->AudioManager() : nullptr;
    FReference = TVantrelFMODDSP::CreateFromType(LManager ? LManager->SystemObject() : nullptr, FDSPType);
  }
  FReference->SetActive(true);
  FReference->SetBypass(FBypass);
  FReference->SetWetDryMix(FWetDryMix);
  FReference->SetChannelFormat(FChannelFormat);
  // Behind the active effects before this one: an inactive effect in between holds
  // no place on the chain, and the chain is never asked for a place past its end.
  int32_t LPlace = 0;
  // Counts the active effects before this one. With [A active, B inactive, C], attaching C gives
  // 0, then -1, so LPlace is 1.
  for (int32_t I = GetPreviousEffectIndex(Index()); I >= 0; I = GetPreviousEffectIndex(I)) ++LPlace;
  AChannel->AddDSP(std::min(LPlace, AChannel->GetNumDSPs()), FReference);
  // Settings are applied after the unit is on the channel, and only the enabled ones are sent.
  ApplySettings();
}

void TVantrelFMODEffectItem::Detach(const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
  if (!AChannel) return;
  TLock L(FLock);
  if (!FActive) return;
  // Clearing FActive makes a later Attach do nothing until SetActive(true) runs again. The unit
  // itself is kept for reuse.
  FActive = false;
  if (FReference) AChannel->RemoveDSP(FReference);
}

// Rebuilds the settings from the parameter table of FDSPType, in table order. That order makes a
// setting's position match the parameter index used by ApplySettings. User changes are lost.
void TVantrelFMODEffectItem::UpdateSettings() {
  if (!FSettings) return;
  FSettings->BeginUpdate();
  try {
    FSettings->Clear();
    for (const TDSPParameterInfo& P : DSPTypes[FDSPType].Parameters) {
      switch (P.Kind) {
        case TDSPParameterKind::Float:
          FSettings->AddSetting(P.Name, P.Default, P.Min, P.Max);
          break;
        case TDSPParameterKind::Int:
          // The table's values are cut to 32-bit integers for int parameters.
          FSettings->AddSetting(P.Name, int32_t(P.Default), int32_t(P.Min), int32_t(P.Max));
          break;
        case TDSPParameterKind::Bool:
          FSettings->AddSetting(P.Name, P.Default != 0);
          break;
        case TDSPParameterKind::Data:
          FSettings->AddSetting(P.Name, static_cast<void*>(nullptr));
          break;
      }
    }
  } catch (...) {
    FSettings->EndUpdate();
    throw;
  }
  FSettings->EndUpdate();
}

// Sends each enabled setting to the parameter at the same position. Floats are narrowed to single
// precision, and data settings are never sent.
void TVantrelFMODEffectItem::ApplySettings() {
  if (!FSettings || !FReference) return;
  for (int32_t I = 0; I < FSettings->Count(); ++I) {
    const TVantrelFMODEffectSetting* LSetting = FSettings->Items(I);
    if (!LSetting->Enabled()) continue;
    switch (LSetting->DataType()) {
      case FloatSetting:
        FReference->SetParameterFloat(I, LSetting->RawValue().AsSingle());
        break;
      case IntSetting:
        FReference->SetParameterInt(I, int32_t(LSetting->RawValue().AsInt64()));
        break;
      case BoolSetting:
        FReference->SetParameterBool(I, LSetting->RawValue().AsBoolean());
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------

TClass TVantrelFMODEffectCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelFMODEffectCollection>("TVantrelFMODEffectCollection", EffectsUnitName,
                                                                          TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// Maps the number through DSPTypeToEffectType, so any out-of-range number searches for
// DSPEffectUnknown.
TVantrelFMODEffectItem* TVantrelFMODEffectCollection::FindEffect(int32_t ADSPType) const {
  return FindEffect(DSPTypeToEffectType(ADSPType));
}

// Returns the first match in collection order, or null when there is none.
TVantrelFMODEffectItem* TVantrelFMODEffectCollection::FindEffect(TVantrelFMODEffectType AType) const {
  TLock L(FLock);
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->DSPType() == AType) return Items(I);
  return nullptr;
}

// Only an exact, case-sensitive name matches. The first such effect is returned.
TVantrelFMODEffectItem* TVantrelFMODEffectCollection::FindEffectByName(const std::string& AName) const {
  TLock L(FLock);
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->DisplayName() == AName) return Items(I);
  return nullptr;
}

}  // namespace vantrel
