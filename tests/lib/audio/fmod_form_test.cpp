// A form holding an audio manager, the control its listener follows and a controller:
// written and read back equal, and heard as written.
#include "lib/audio/controller_input_audio_manager.h"
#include "lib/audio/fmod_channel.h"
#include "lib/scene/transform.h"
#include "manager_test_support.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/json.h"

namespace vantrel::testing {
namespace {

using TAudioFormTest = TManagerTest;

std::string SettingsOf(TVantrelFMODAudioManager& AManager, int ASound, int AEffect) {
  return AManager.Sounds()->Items(ASound)->Effects()->Items(AEffect)->Settings()->ToJSON()->ToString();
}

TEST_F(TAudioFormTest, AFormWithAnAudioManagerStreamsBackEqualAndPlays) {
  auto* LHead = New<TVantrelTransform>(Form.get());
  LHead->SetName("Head");
  LHead->Position()->SetPoint(TPoint3D(0, 0, 2));

  TVantrelFMODSoundItem* LHum = AddItem(Sound("hum.wav", TestRate, SineWave(300, 0.8)), Mode3D);
  LHum->SetLoop(true);
  LHum->SetPriority(10);
  LHum->MinMax3DDistance()->SetPoint(TPointF(1, 500));
  LHum->Cone3DSettings()->SetPoint(TPoint3D(360, 360, 0));
  TVantrelFMODEffectItem* LFader = LHum->Effects()->Add();
  LFader->SetDisplayName("Quieter");
  LFader->SetDSPType(DSPEffectFader);
  LFader->SetActive(true);
  LFader->SetWetDryMix({1, 1, 0});
  LFader->Settings()->Items(0)->SetValue("-6");
  LFader->Settings()->Items(0)->SetEnabled(true);
  TVantrelFMODEffectItem* LEcho = LHum->Effects()->Add();
  LEcho->SetDSPType(DSPEffectEcho);
  LEcho->SetSourceSpeakermode(SpeakerModeStereo);
  LEcho->Settings()->Items(0)->SetValue("125.5");
  LEcho->Settings()->Items(3)->SetEnabled(true);

  TVantrelFMODSoundItem* LBlip = AddItem(Sound("blip.wav", 2 * ManagerBlock, ConstantWave(0.5)));
  LBlip->SetAutoStart(true);
  LBlip->SetChannelGroup("Effects");
  LBlip->SetFadeInMaxVol(0.9f);
  LBlip->SetDelayDSPClockEnd(123456789);
  Manager->AddChannelGroup("Music");
  Manager->AddChannelGroup("Effects");
  Manager->ListenerUp()->SetPoint(TPoint3D(0, 1, 0));
  Manager->SetListenerTarget(LHead);
  Manager->SetListenerUpdateInterval(50);
  auto* LController = New<TVantrelAudioManagerController>(Form.get());
  LController->SetName("Controller");
  LController->SetAudioManager(Manager);
  LController->AddHotKeyMapping("jump", 1, KeyboardJump, {fpJumping});

  const std::string LText = TWriter::WriteComponent(Form.get());
  EXPECT_NE(LText.find("SettingsBinary = {"), std::string::npos) << LText;
  EXPECT_NE(LText.find("Cone3DSettings.Z = 0"), std::string::npos) << LText;
  const std::string LFaderSettings = SettingsOf(*Manager, 0, 0);
  const std::string LEchoSettings = SettingsOf(*Manager, 0, 1);
  // One system writes the mix at a time: the form read back makes the next one.
  Form.reset();
  Manager = nullptr;

  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);
  Manager = dynamic_cast<TVantrelFMODAudioManager*>(LRead->FindComponent("Audio"));
  ASSERT_NE(Manager, nullptr);
  EXPECT_EQ(SettingsOf(*Manager, 0, 0), LFaderSettings);
  EXPECT_EQ(SettingsOf(*Manager, 0, 1), LEchoSettings);
  EXPECT_EQ(Manager->Sounds()->Items(0)->Effects()->Items(1)->SourceSpeakermode(), SpeakerModeStereo);
  EXPECT_EQ(Manager->Sounds()->Items(1)->DelayDSPClockEnd(), 123456789u);
  EXPECT_EQ(Manager->ListenerTarget(), LRead->FindComponent("Head"));
  EXPECT_EQ(Manager->SystemObject()->Get3DListenerAttributes(0).Up, TPoint3D(0, 1, 0));
  EXPECT_EQ(dynamic_cast<TVantrelAudioManagerController*>(LRead->FindComponent("Controller"))->AudioManager(),
            Manager);

  // The group read from the form has no library group: the item plays on the master group.
  TVantrelFMODSoundItem* LReadBlip = Manager->Sounds()->Items(1);
  ASSERT_TRUE(LReadBlip->IsPlaying());  // started when the form had been read
  Mix(4 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), 0, ManagerBlock), 0.5, 0.01);
  EXPECT_FALSE(LReadBlip->IsPlaying());
  const size_t LEnded = Frames();
  LReadBlip->Play();
  Mix(ManagerBlock);
  EXPECT_NEAR(Peak(Output(), LEnded, Frames()), 0.5, 0.01);
  Mix(2 * ManagerBlock);

  // The humming sound through its fader (-6 dB), quieter as the listener moves away.
  auto* LReadHead = dynamic_cast<TVantrelTransform*>(LRead->FindComponent("Head"));
  TickTimers();
  Manager->Sounds()->Items(0)->Play();
  const float LNear = SettledPeak();
  LReadHead->Position()->SetPoint(TPoint3D(0, 0, 6));
  TickTimers();
  const float LFar = SettledPeak();
  EXPECT_GT(LNear, 0.05f);
  EXPECT_NEAR(LNear / LFar, 3.0f, 0.15f);

  // The control goes while the sound plays; then the manager does.
  LReadHead->Free();
  EXPECT_EQ(Manager->ListenerTarget(), nullptr);
  TickTimers();
  Mix(ManagerBlock);
  LRead.reset();
  Manager = nullptr;
}

}  // namespace
}  // namespace vantrel::testing
