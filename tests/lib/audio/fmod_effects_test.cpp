// Effects of sound items: the settings table of each type, setting values as text,
// their JSON form, the DSP chain of a playing channel and what reaches the DSP.
#include <functional>
#include <numeric>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_dsp.h"
#include "manager_test_support.h"
#include "platform/audio/dsp_parameters.h"
#include "platform/rtl/json.h"
#include "platform/rtl/streams.h"

namespace vantrel::testing {
namespace {

using TEffectTest = TManagerTest;

// The settings as JSON text, as a form stores them.
std::string SettingsText(const TVantrelFMODEffectItem& AEffect) { return AEffect.Settings()->ToJSON()->ToString(); }

TEST_F(TEffectTest, ChoosingATypeGivesItsSettingsWithTheirDefaults) {
  TVantrelFMODSoundItem* LItem = AddItem("");
  TVantrelFMODEffectItem* LEffect = LItem->Effects()->Add();
  EXPECT_EQ(LEffect->DSPType(), DSPEffectUnknown);
  EXPECT_EQ(LEffect->Settings()->Count(), 0);
  EXPECT_EQ(LEffect->WetDryMix().PreWet, 0.75f);
  EXPECT_EQ(LEffect->Dry(), 0.25f);

  int LTotal = 0;
  for (int T = 0; T < FMOD_DSP_TYPE_COUNT; ++T) {
    LEffect->SetDSPType(TVantrelFMODEffectType(T));
    LTotal += LEffect->Settings()->Count();
  }
  EXPECT_EQ(LTotal, 232);
  for (TVantrelFMODEffectType T : {DSPEffectMixer, DSPEffectVSTPlugin, DSPEffectWinAmpPlugin, DSPEffectLADSPAPlugin}) {
    LEffect->SetDSPType(T);
    EXPECT_EQ(LEffect->Settings()->Count(), 0);
  }

  LEffect->SetDSPType(DSPEffectEcho);
  ASSERT_EQ(LEffect->Settings()->Count(), 4);
  const char* Defaults[] = {"500", "50", "0", "0"};
  for (int I = 0; I < 4; ++I) {
    EXPECT_FALSE(LEffect->Settings()->Items(I)->Enabled());
    EXPECT_EQ(LEffect->Settings()->Items(I)->Value(), Defaults[I]);
  }
  EXPECT_EQ(LEffect->Settings()->Items(0)->DisplayName(), "FMOD_DSP_ECHO_DELAY");
  EXPECT_EQ(LEffect->Settings()->Items(0)->MinValue(), "1");
  EXPECT_EQ(LEffect->Settings()->Items(0)->MaxValue(), "5000");
  LEffect->Settings()->Items(0)->SetValue("250");
  LEffect->Settings()->Items(0)->SetEnabled(true);
  LEffect->SetDSPType(DSPEffectEcho);  // the same type again: back to the defaults
  EXPECT_EQ(LEffect->Settings()->Items(0)->Value(), "500");
  EXPECT_FALSE(LEffect->Settings()->Items(0)->Enabled());

  // Two pitch-shift settings share a name; each keeps its own place.
  LEffect->SetDSPType(DSPEffectPitchShift);
  EXPECT_EQ(LEffect->Settings()->Items(1)->DisplayName(), "FMOD_DSP_PITCHSHIFT_PITCH");
  EXPECT_EQ(LEffect->Settings()->Items(1)->Value(), "1024");
  EXPECT_EQ(LItem->Effects()->FindEffect(DSPEffectPitchShift), LEffect);
  EXPECT_EQ(LItem->Effects()->FindEffect(int32_t(13)), LEffect);
  EXPECT_EQ(LItem->Effects()->FindEffect(99), nullptr);  // no such type: unknown
  LEffect->SetDisplayName("Shift");
  EXPECT_EQ(LItem->Effects()->FindEffectByName("Shift"), LEffect);
  EXPECT_EQ(LItem->Effects()->FindEffectByName("shift"), nullptr);
  EXPECT_EQ(DSPTypeToEffectType(37), DSPEffectUnknown);
  EXPECT_EQ(FMODToSpeakerMode(9), SpeakerModeDefault);
  EXPECT_EQ(SpeakerModeToFMOD(SpeakerMode7Point1Point4), 8);
}

TEST_F(TEffectTest, ValuesWrittenAsTextFollowTheirKind) {
  TVantrelFMODEffectItem* LEffect = AddItem("")->Effects()->Add();
  LEffect->SetDSPType(DSPEffectCompressor);
  TVantrelFMODEffectSettings& S = *LEffect->Settings();
  ASSERT_EQ(S.Items(5)->DataType(), DataSetting);
  ASSERT_EQ(S.Items(6)->DataType(), BoolSetting);
  struct TCase {
    int Index;
    const char* Text;
    const char* Stored;
  };
  const TCase Cases[] = {{1, "7.25", "7.25"}, {1, "7,25", "0"}, {1, "abc", "0"}, {6, "False", "False"},
                         {6, "maybe", "False"}, {5, "12", "0"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    S.Items(C.Index)->SetValue(C.Text);
    EXPECT_EQ(S.Items(C.Index)->Value(), C.Stored);
  }
  EXPECT_EQ(S.Items(5)->MinValue(), S.Items(5)->Value());
  EXPECT_EQ(S.Items(6)->MinValue(), "False");
  EXPECT_EQ(S.Items(6)->MaxValue(), "True");

  LEffect->SetDSPType(DSPEffectOscillator);
  LEffect->Settings()->Items(0)->SetValue("1.5");  // an integer setting
  EXPECT_EQ(LEffect->Settings()->Items(0)->Value(), "0");
  LEffect->Settings()->Items(0)->SetValue("3");
  EXPECT_EQ(LEffect->Settings()->Items(0)->RawValue().AsInt64(), 3);
}

TEST_F(TEffectTest, SettingsTravelAsJSON) {
  TVantrelFMODEffectItem* LEffect = AddItem("")->Effects()->Add();
  LEffect->SetDSPType(DSPEffectMultibandEQ);
  const std::string LText = SettingsText(*LEffect);
  EXPECT_NE(LText.find("\"FMOD_DSP_MULTIBAND_EQ_A_Q\",\"DataType\":0,\"Enabled\":false,\"Value\":0.707"),
            std::string::npos)
      << LText;
  LEffect->SetDSPType(DSPEffectCompressor);
  LEffect->Settings()->Items(1)->SetEnabled(true);
  LEffect->Settings()->Items(1)->SetValue("4.5");
  const std::string LCompressor = SettingsText(*LEffect);
  EXPECT_NE(LCompressor.find("\"DataType\":3,\"Enabled\":false,\"Value\":null,\"MinValue\":null,\"MaxValue\":null"),
            std::string::npos)
      << LCompressor;

  // Read back: data settings come back empty, Boolean ones with their bounds.
  TVantrelFMODEffectItem* LCopy = AddItem("")->Effects()->Add();
  LCopy->Settings()->FromJSON(&TJSONObject::ParseJSONValue(LCompressor)->AsType<TJSONObject>());
  EXPECT_EQ(SettingsText(*LCopy), LCompressor);
  EXPECT_TRUE(LCopy->Settings()->Items(1)->Enabled());
  EXPECT_TRUE(LCopy->Settings()->Items(5)->RawValue().IsEmpty());
  EXPECT_EQ(LCopy->Settings()->Items(6)->RawMinValue().AsBoolean(), false);
  EXPECT_EQ(LCopy->Settings()->Items(6)->RawMaxValue().AsBoolean(), true);

  // Elements of the wrong shape are skipped; values of the wrong kind stay empty.
  const auto LRead = [&](const std::string& AText) {
    TBytesStream LStream(std::vector<uint8_t>(AText.begin(), AText.end()));
    LCopy->ReadJSONSettings(LStream);
    return LCopy->Settings()->Count();
  };
  EXPECT_EQ(LRead(R"({"Properties":[{"Name":"a","DataType":"0"},{"Name":"b","DataType":0},7,)"
                  R"({"Name":"\"c\"","DataType":1,"Enabled":1,"Value":"x","MinValue":2}]})"),
            2);
  EXPECT_EQ(LCopy->Settings()->Items(0)->DisplayName(), "b");
  EXPECT_FALSE(LCopy->Settings()->Items(0)->Enabled());
  EXPECT_EQ(LCopy->Settings()->Items(1)->DisplayName(), "c");
  EXPECT_FALSE(LCopy->Settings()->Items(1)->Enabled());
  EXPECT_TRUE(LCopy->Settings()->Items(1)->RawValue().IsEmpty());
  EXPECT_EQ(LCopy->Settings()->Items(1)->RawMinValue().AsInt64(), 2);
  // Text that is not JSON, or JSON that is not an object, holds no settings.
  EXPECT_EQ(LRead("{\"Properties\": ["), 0);
  LEffect->SetDSPType(DSPEffectEcho);
  EXPECT_EQ(LRead("[1, 2]"), 0);
  EXPECT_EQ(LRead("\"text\""), 0);
  EXPECT_EQ(LRead(""), 0);
}

TEST_F(TEffectTest, ActiveEffectsJoinTheChannelChainInTheirOrder) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("tone.wav", TestRate, SineWave(400, 0.5)));
  const TVantrelFMODEffectType Types[] = {DSPEffectEcho, DSPEffectChorus, DSPEffectFader, DSPEffectLowPass};
  for (TVantrelFMODEffectType T : Types) {
    TVantrelFMODEffectItem* LEffect = LItem->Effects()->Add();
    LEffect->SetDSPType(T);
    LEffect->SetActive(T != DSPEffectChorus);
  }
  TVantrelFMODEffectCollection& E = *LItem->Effects();
  E.Items(0)->SetActive(false);  // the first active one is then the fader, behind nothing
  EXPECT_EQ(E.Items(0)->GetPreviousEffectIndex(0), -1);
  EXPECT_EQ(E.Items(0)->GetPreviousEffectIndex(3), 2);
  EXPECT_EQ(E.Items(0)->GetPreviousEffectIndex(99), 3);
  E.Items(0)->SetActive(true);
  E.Items(1)->SetBypass(true);
  LItem->Play();
  auto C = LItem->Channel();
  ASSERT_EQ(C->GetNumDSPs(), 3);
  EXPECT_EQ(C->GetDSP(0)->InternalHandle(), E.Items(0)->Reference()->InternalHandle());
  EXPECT_EQ(C->GetDSP(1)->InternalHandle(), E.Items(2)->Reference()->InternalHandle());
  EXPECT_EQ(C->GetDSP(2)->InternalHandle(), E.Items(3)->Reference()->InternalHandle());
  EXPECT_EQ(E.Items(1)->Reference(), nullptr);
  EXPECT_EQ(E.Items(2)->Reference()->DSPType(), 7);

  LItem->DetachEffects();
  EXPECT_EQ(C->GetNumDSPs(), 0);
  EXPECT_FALSE(E.Items(0)->Active());
  // An effect between two active ones that is not on the chain takes no place in it.
  for (int I : {1, 3}) E.Items(I)->SetActive(true);
  LItem->AttachEffects();
  EXPECT_EQ(C->GetNumDSPs(), 2);
  EXPECT_EQ(C->GetDSP(1)->InternalHandle(), E.Items(3)->Reference()->InternalHandle());
  // An effect that goes takes its unit off the chain; a new type drops the old unit.
  E.Delete(3);
  EXPECT_EQ(C->GetNumDSPs(), 1);
  E.Items(1)->SetDSPType(DSPEffectFlange);
  EXPECT_EQ(E.Items(1)->Reference(), nullptr);
}

TEST_F(TEffectTest, OnlyEnabledSettingsReachTheUnitAndAreHeard) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("flat.wav", TestRate, ConstantWave(0.5)));
  TVantrelFMODEffectItem* LEcho = LItem->Effects()->Add();
  LEcho->SetDSPType(DSPEffectEcho);
  LEcho->Settings()->Items(0)->SetValue("250");
  LEcho->Settings()->Items(0)->SetEnabled(true);
  LEcho->Settings()->Items(1)->SetValue("10");  // not enabled
  TVantrelFMODEffectItem* LFader = LItem->Effects()->Add();
  LFader->SetDSPType(DSPEffectFader);
  LFader->Settings()->Items(0)->SetValue("-20");
  LFader->Settings()->Items(0)->SetEnabled(true);
  LFader->SetActive(true);
  LFader->SetWetDryMix({1, 1, 0});  // all through the effect
  LItem->Play();
  float LValue = 0;
  std::string LText;
  LFader->Reference()->GetParameterFloat(0, LValue, LText);
  EXPECT_EQ(LValue, -20.0f);
  EXPECT_EQ(LEcho->Reference(), nullptr);  // inactive: no unit at all
  LEcho->SetActive(true);
  LEcho->Attach(LItem->Channel());
  LEcho->Reference()->GetParameterFloat(0, LValue, LText);
  EXPECT_EQ(LValue, 250.0f);
  LEcho->Reference()->GetParameterFloat(1, LValue, LText);
  EXPECT_EQ(LValue, 50.0f);
  LEcho->Detach(LItem->Channel());
  // -20 dB: a tenth of the level.
  Mix(4 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), ManagerBlock, Frames()), 0.05, 0.005);
}

TEST_F(TEffectTest, AnEffectTheUnitRefusesFailsThePlayAndLeavesNoSilentChannel) {
  // Play starts its channel paused, applies the settings and only then lets it run:
  // a setting the unit refuses must not leave that channel behind, paused for good,
  // where it would keep every later Play of the item from starting the sound.
  struct TCase {
    const char* Name;
    std::function<void(TVantrelFMODEffectItem&)> Spoil, Mend;
  };
  const TCase Cases[] = {
      {"a value no single float can hold",
       [](TVantrelFMODEffectItem& E) {
         E.Settings()->Items(0)->SetValue("1e39");
         E.Settings()->Items(0)->SetEnabled(true);
       },
       [](TVantrelFMODEffectItem& E) { E.Settings()->Items(0)->SetValue("-6"); }},
      {"a setting the unit does not have",
       [](TVantrelFMODEffectItem& E) {
         E.Settings()->AddSetting("FMOD_DSP_FADER_EXTRA", 1.0, 0.0, 2.0)->SetEnabled(true);
       },
       [](TVantrelFMODEffectItem& E) { E.Settings()->Delete(E.Settings()->Count() - 1); }},
  };
  const std::string LFile = Sound("flat.wav", TestRate, ConstantWave(0.5));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TVantrelFMODSoundItem* LItem = AddItem(LFile);
    TVantrelFMODEffectItem* LFader = LItem->Effects()->Add();
    LFader->SetDSPType(DSPEffectFader);
    LFader->SetActive(true);
    C.Spoil(*LFader);
    int LPlays = 0;
    LItem->OnPlay = [&](TObject*) { ++LPlays; };
    EXPECT_THROW(LItem->Play(), Exception);
    EXPECT_EQ(LItem->Channel(), nullptr);
    EXPECT_FALSE(LItem->IsPlaying());
    EXPECT_FALSE(Manager->IsPlaying());
    EXPECT_EQ(LPlays, 0);
    EXPECT_THROW(LItem->Play(), Exception);  // again: refused again, not silently ignored
    EXPECT_FALSE(Manager->IsPlaying());

    C.Mend(*LFader);
    LItem->Play();
    EXPECT_EQ(LPlays, 1);
    EXPECT_TRUE(LItem->IsPlaying());
    EXPECT_GT(SettledPeak(), 0.1f);
    LItem->Stop();
    Manager->Sounds()->Delete(LItem->Index());
  }
}

}  // namespace
}  // namespace vantrel::testing
