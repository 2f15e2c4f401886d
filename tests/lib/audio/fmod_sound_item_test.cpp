// Sound items: what Play applies to its channel, setters on a playing channel,
// playing again, fades, 3D placement, events and copies.
#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_sound.h"
#include "manager_test_support.h"

namespace vantrel::testing {
namespace {

using TSoundItemTest = TManagerTest;

// Play fires OnPlay once, with the item as sender, and the new channel carries the item's
// defaults. PlaybackLength is in milliseconds: a sound of TestRate frames lasts one second, so
// 1000.
TEST_F(TSoundItemTest, PlayAppliesTheItemsSettingsToANewChannel) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("tone.wav", TestRate, SineWave(500, 0.5)));
  int LPlays = 0;
  LItem->OnPlay = [&](TObject* ASender) {
    EXPECT_EQ(ASender, LItem);
    ++LPlays;
  };
  LItem->Play();
  ASSERT_NE(LItem->Channel(), nullptr);
  const auto& C = *LItem->Channel();
  EXPECT_EQ(LPlays, 1);
  EXPECT_FALSE(C.Paused());
  EXPECT_EQ(C.Volume(), 1.0f);
  EXPECT_EQ(C.Priority(), 128);
  EXPECT_EQ(C.LowPassGain(), 1.0f);  // nothing filtered
  EXPECT_FALSE(C.Mute());
  EXPECT_EQ(C.Frequency(), float(TestRate));  // left as the sound has it
  // PlaybackPosition follows the mix in milliseconds. After 4 * ManagerBlock frames it reads 4 *
  // ManagerBlock * 1000 / TestRate, within one millisecond.
  EXPECT_EQ(LItem->PlaybackLength(), 1000u);
  Mix(4 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), ManagerBlock, Frames()), 0.5, 0.02);
  EXPECT_NEAR(LItem->PlaybackPosition(), 4 * ManagerBlock * 1000.0 / TestRate, 1);

  // Setters reach the playing channel, clamped where the item keeps a range.
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<float()> Item, Channel;
    float Expected;
  };
  // Each case sets through the item, then reads the same value from the item and from the live
  // channel. Pitch 25 comes back as 20, low-pass gain -1 as 0, and priority 300 as 256. Volume
  // 0.25 and frequency 24000 lie in range and pass unchanged.
  const TCase Cases[] = {
      {"volume", [&] { LItem->SetVolume(0.25f); }, [&] { return LItem->Volume(); }, [&] { return C.Volume(); }, 0.25f},
      {"pitch", [&] { LItem->SetPitch(25); }, [&] { return LItem->Pitch(); }, [&] { return C.Pitch(); }, 20},
      {"low-pass gain", [&] { LItem->SetLowPassGain(-1); }, [&] { return LItem->LowPassGain(); },
       [&] { return C.LowPassGain(); }, 0},
      {"priority", [&] { LItem->SetPriority(300); }, [&] { return float(LItem->Priority()); },
       [&] { return float(C.Priority()); }, 256},
      {"frequency", [&] { LItem->SetFrequency(24000); }, [&] { return LItem->Frequency(); },
       [&] { return C.Frequency(); }, 24000},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    T.Set();
    EXPECT_EQ(T.Item(), T.Expected);
    EXPECT_EQ(T.Channel(), T.Expected);
  }
  LItem->SetMute(true);
  EXPECT_TRUE(C.Mute());
  // The item stores the delay's StopChannels as -1. The channel is only checked for a nonzero
  // value.
  LItem->SetDelayStopChannels(true);
  EXPECT_EQ(LItem->Delay().StopChannels, -1);
  EXPECT_EQ(C.Delay().StopChannels != 0, true);
}

// Two file names are tried: an empty one and the path of a file never written. Play raises no
// event and leaves no channel for either.
TEST_F(TSoundItemTest, WithoutItsFileNothingPlays) {
  for (const std::string& LName : {std::string(), (FTemp / "none.wav").string()}) {
    TVantrelFMODSoundItem* LItem = AddItem(LName);
    bool LPlayed = false;
    LItem->OnPlay = [&](TObject*) { LPlayed = true; };
    LItem->Play();
    EXPECT_FALSE(LPlayed);
    EXPECT_EQ(LItem->Channel(), nullptr);
    EXPECT_FALSE(LItem->IsPlaying());
  }
  // The sound itself has no such test: its load reports the library's error.
  EXPECT_THROW(Manager->Sounds()->Items(1)->Reference(), Exception);
}

TEST_F(TSoundItemTest, AnItemPlaysEndsAndPlaysAgain) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("blip.wav", 3 * ManagerBlock, ConstantWave(0.5)));
  int LPlays = 0, LStops = 0, LPauses = 0;
  LItem->OnPlay = [&](TObject*) { ++LPlays; };
  LItem->OnStop = [&](TObject*) { ++LStops; };
  LItem->OnPause = [&](TObject*) { ++LPauses; };
  LItem->Play();
  auto LFirst = LItem->Channel();
  // A second Play while the channel still sounds returns the same channel and does not fire OnPlay
  // again.
  LItem->Play();  // still playing: nothing new starts
  EXPECT_EQ(LItem->Channel(), LFirst);
  EXPECT_EQ(LPlays, 1);
  // The sound is three blocks long, so four blocks of mixing end it. Once ended, the position
  // reads 0.
  Mix(4 * ManagerBlock);
  EXPECT_FALSE(LItem->IsPlaying());
  EXPECT_EQ(LItem->PlaybackPosition(), 0u);
  // An ended channel takes no settings and no events.
  LItem->SetVolume(0.5f);
  LItem->Pause();
  LItem->Stop();
  EXPECT_EQ(LStops + LPauses, 0);

  const size_t LSilence = Frames();
  EXPECT_EQ(Peak(Output(), LSilence - ManagerBlock, LSilence), 0.0f);
  LItem->Play();
  EXPECT_EQ(LPlays, 2);
  EXPECT_NE(LItem->Channel(), LFirst);
  EXPECT_EQ(LItem->Channel()->Volume(), 0.5f);
  Mix(ManagerBlock);
  // The constant 0.5 at the stored volume 0.5 gives a peak of 0.25.
  EXPECT_NEAR(Peak(Output(), LSilence, Frames()), 0.25, 0.01);

  LItem->Pause();
  EXPECT_EQ(LPauses, 1);
  EXPECT_TRUE(LItem->IsPlaying());  // paused, not ended
  LItem->Stop();
  EXPECT_EQ(LStops, 1);
  EXPECT_FALSE(LItem->IsPlaying());
  LItem->Play();
  EXPECT_EQ(LPlays, 3);
  EXPECT_TRUE(LItem->IsPlaying());
}

TEST_F(TSoundItemTest, FadesRiseFromTheStartAndEndWithTheSound) {
  const uint32_t LLength = TestRate / 2;
  TVantrelFMODSoundItem* LItem = AddItem(Sound("flat.wav", LLength, ConstantWave(0.8)));
  // A fade-in with a minimum volume and a fade-out together lay four points on the channel. LFade
  // is the 0.1 s fade in frames.
  LItem->SetFadeIn(0.1f);
  LItem->SetFadeOut(0.1f);
  LItem->SetFadeInMinVol(0.25f);
  const size_t LStart = Frames();
  LItem->Play();
  EXPECT_EQ(LItem->Channel()->GetFadePoints(8).NumPoints, 4u);
  Mix(LLength + ManagerBlock);
  const auto L = Output();
  // The mixer moves the gain once per buffer, along the line between the points.
  const size_t LFade = TestRate / 10;
  // Each bound brackets the ramp at one spot. Just after the start the level is above the 0.25
  // floor but below half. Mid-way through the fade-in it is above half. At the middle of the sound
  // it is full. Mid-way through the fade-out it is partly down, and two frames before the end it
  // is near silence.
  EXPECT_GT(L[LStart + 1], 0.8 * 0.25);
  EXPECT_LT(L[LStart + 1], 0.8 * 0.5);
  EXPECT_GT(L[LStart + LFade / 2], 0.8 * 0.5);
  EXPECT_LT(L[LStart + LFade / 2], 0.8 * 0.9);
  EXPECT_NEAR(L[LStart + LLength / 2], 0.8, 0.01);
  EXPECT_GT(L[LStart + LLength - LFade / 2], 0.8 * 0.2);
  EXPECT_LT(L[LStart + LLength - LFade / 2], 0.8 * 0.7);
  EXPECT_LT(std::fabs(L[LStart + LLength - 2]), 0.1);

  // No length, or less, lays out nothing.
  TVantrelFMODSoundItem* LPlain = AddItem(Sound("plain.wav", LLength, ConstantWave(0.8)));
  // A zero fade-in and a negative fade-out each lay out no points.
  LPlain->SetFadeIn(0);
  LPlain->SetFadeOut(-1);
  LPlain->Play();
  EXPECT_EQ(LPlain->Channel()->GetFadePoints(8).NumPoints, 0u);
  // A fade-out longer than the sound starts with it.
  LPlain->SetFadeOut(5);
  const TVantrelFMODFadePoints LPoints = LPlain->Channel()->GetFadePoints(8);
  ASSERT_EQ(LPoints.NumPoints, 2u);
  uint64_t LClock = 0, LParent = 0;
  LPlain->Channel()->GetDSPClock(LClock, LParent);
  EXPECT_EQ(LPoints.Point_DSPClock[0], LParent);
  EXPECT_EQ(LPoints.Point_DSPClock[1], LParent + LLength);

  // Fades longer than the clock can count: the fade-in's top lies at the clock's end,
  // the fade-out starts with the sound (the length in samples was once out of range).
  LPlain->Stop();
  LPlain->SetFadeOut(0);
  // Both 1e30 and infinity are tried. The fade-out still runs from the start to the end of the
  // sound. The fade-in's top is placed INT64_MAX clock ticks after the start. GetFadePoints(8)
  // returns eight slots, and those past NumPoints read 0.
  for (float LLong : {1e30f, std::numeric_limits<float>::infinity()}) {
    LPlain->Play();
    LPlain->SetFadeIn(LLong);
    LPlain->SetFadeOut(LLong);
    const TVantrelFMODFadePoints LFar = LPlain->Channel()->GetFadePoints(8);
    ASSERT_EQ(LFar.NumPoints, 3u) << LLong;  // both fades start at the same clock
    LPlain->Channel()->GetDSPClock(LClock, LParent);
    EXPECT_EQ(LFar.Point_DSPClock, (std::vector<uint64_t>{LParent, LParent + LLength,
                                                          LParent + uint64_t(std::numeric_limits<int64_t>::max()), 0,
                                                          0, 0, 0, 0}))
        << LLong;  // as long as the limit asked for
    LPlain->Stop();
  }
}

TEST_F(TSoundItemTest, ThreeDSettingsReachOnlyThreeDSounds) {
  TVantrelFMODSoundItem* L3D = AddItem(Sound("a.wav", TestRate, ConstantWave(0.1)), Mode3D);
  TVantrelFMODSoundItem* L2D = AddItem(Sound("b.wav", TestRate, ConstantWave(0.1)), Mode2D);
  // The same distance, cone, position and cone-Z settings go to both items. The position and cone
  // Z are set after Play, so they must reach the live channel and sound.
  for (TVantrelFMODSoundItem* LItem : {L3D, L2D}) {
    LItem->MinMax3DDistance()->SetPoint(TPointF(2, 50));
    LItem->Cone3DSettings()->SetPoint(TPoint3D(90, 180, 0.5f));
    LItem->Play();
    LItem->Position3D()->SetPoint(TPoint3D(1, 2, 3));
    LItem->Cone3DSettings()->SetZ(0.25f);
  }
  EXPECT_EQ(L3D->Channel()->_3DAttributes().Pos, TPoint3D(1, 2, 3));
  EXPECT_EQ(L3D->Reference()->_3DMinMaxDistance().Max, 50);
  EXPECT_EQ(L3D->Reference()->_3DConeSettings().OutsideVolume, 0.25f);
  // The 2D item keeps the defaults: a zero position and a maximum distance of 10000. Its sound
  // mode carries FMOD_2D.
  EXPECT_EQ(L2D->Channel()->_3DAttributes().Pos, TPoint3D(0, 0, 0));
  EXPECT_EQ(L2D->Reference()->_3DMinMaxDistance().Max, 10000);
  EXPECT_NE(L2D->Reference()->Mode() & FMOD_2D, 0u);
}

TEST_F(TSoundItemTest, LoopSettingsReachTheSoundAtEveryPlay) {
  // Half a block with a loop count of 2 plays three passes, one and a half blocks in all. It still
  // sounds after one block and has ended after three.
  TVantrelFMODSoundItem* LItem = AddItem(Sound("loop.wav", ManagerBlock / 2, ConstantWave(0.3)));
  LItem->SetLoop(true);
  LItem->SetLoopCount(2);
  LItem->Play();
  EXPECT_NE(LItem->Reference()->Mode() & FMOD_LOOP_NORMAL, 0u);
  EXPECT_EQ(LItem->Reference()->LoopCount(), 2);
  Mix(ManagerBlock);
  EXPECT_TRUE(LItem->IsPlaying());  // three passes of half a block
  Mix(2 * ManagerBlock);
  EXPECT_FALSE(LItem->IsPlaying());
  // Turning looping off rewrites the sound's mode to FMOD_LOOP_OFF.
  LItem->SetLoop(false);
  EXPECT_NE(LItem->Reference()->Mode() & FMOD_LOOP_OFF, 0u);
}

TEST_F(TSoundItemTest, AnEventMayFreeItsItem) {
  const std::string LFile = Sound("tone.wav", TestRate, SineWave(500, 0.5));
  // Each case pairs an event, held as a pointer to a member field, with the method that raises it.
  struct TCase {
    const char* Name;
    TNotifyEvent TVantrelFMODSoundItem::*Event;
    void (TVantrelFMODSoundItem::*Call)();
  };
  const TCase LCases[] = {{"Play", &TVantrelFMODSoundItem::OnPlay, &TVantrelFMODSoundItem::Play},
                          {"Pause", &TVantrelFMODSoundItem::OnPause, &TVantrelFMODSoundItem::Pause},
                          {"Stop", &TVantrelFMODSoundItem::OnStop, &TVantrelFMODSoundItem::Stop}};
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    TVantrelFMODSoundItem* LItem = AddItem(LFile);
    // Pause and Stop raise their events only on a playing channel, so the item is started first.
    if (C.Call != &TVantrelFMODSoundItem::Play) LItem->Play();
    int LRaised = 0;
    // The handler frees the item it is raised for and then keeps running. The test passes only if
    // the call that raised it touches the item no more.
    LItem->*C.Event = [&](TObject* ASender) {
      ASender->Free();
      ++LRaised;  // the handler goes on after its item went
    };
    (LItem->*C.Call)();
    EXPECT_EQ(LRaised, 1);
    EXPECT_EQ(Manager->Sounds()->Count(), 0);
  }
}

TEST_F(TSoundItemTest, AutoStartSurvivesAnOnPlayThatRemovesSoundsOrTheManager) {
  const std::string LFile = Sound("tone.wav", TestRate, SineWave(500, 0.5));
  for (const bool LFreeManager : {false, true}) {
    SCOPED_TRACE(LFreeManager ? "frees the manager" : "clears the sounds");
    // A manager of its own is created, so freeing it leaves the fixture's Manager untouched. The
    // handlers capture LManager by value for this reason.
    auto* LManager = New<TVantrelFMODAudioManager>(Form.get());
    TVantrelFMODSoundItem* A = LManager->Sounds()->Add();
    TVantrelFMODSoundItem* B = LManager->Sounds()->Add();
    int LPlays = 0;
    for (TVantrelFMODSoundItem* LItem : {A, B}) {
      LItem->SetFileName(LFile);
      LItem->SetAutoStart(true);
      LItem->OnPlay = [&, LManager](TObject*) {
        ++LPlays;
        if (LFreeManager)
          LManager->Free();
        else
          LManager->ClearSounds();
      };
    }
    // Loaded starts each auto-start item. The first OnPlay removes both items, or the whole
    // manager, so B never plays and LPlays stays 1.
    LManager->Loaded();
    EXPECT_EQ(LPlays, 1);
    if (!LFreeManager) {
      EXPECT_EQ(LManager->Sounds()->Count(), 0);
      // Only when the sounds were cleared does the manager survive to be freed here.
      LManager->Free();
    }
  }
}

TEST_F(TSoundItemTest, ACopySharesTheSoundAndItsSettings) {
  TVantrelFMODSoundItem* LSource = AddItem(Sound("tone.wav", TestRate, SineWave(500, 0.5)), Mode3D);
  LSource->SetVolume(0.5f);
  LSource->SetPitch(2);
  LSource->SetPriority(10);
  LSource->Cone3DSettings()->SetZ(0);
  TVantrelFMODEffectItem* LEcho = LSource->Effects()->Add();
  LEcho->SetDSPType(DSPEffectEcho);
  LEcho->Settings()->Items(0)->SetValue("250");
  LSource->Play();
  bool LCopyPlayed = false;
  TVantrelFMODSoundItem* LCopy = AddItem("");
  LCopy->OnPlay = [&](TObject*) { LCopyPlayed = true; };
  LCopy->Assign(LSource);
  // The copy shares the loaded sound itself but gets no channel until it plays. Mode, levels,
  // priority, cone and effect settings are all copied.
  EXPECT_EQ(LCopy->Reference(), LSource->Reference());
  EXPECT_EQ(LCopy->Channel(), nullptr);
  EXPECT_EQ(LCopy->Mode(), Mode3D);
  EXPECT_EQ(LCopy->Volume(), 0.5f);
  EXPECT_EQ(LCopy->Pitch(), 2.0f);
  EXPECT_EQ(LCopy->Priority(), 10);
  EXPECT_EQ(LCopy->Cone3DSettings()->Z(), 0.0f);
  ASSERT_EQ(LCopy->Effects()->Count(), 1);
  EXPECT_EQ(LCopy->Effects()->Items(0)->Settings()->Items(0)->Value(), "250");
  LCopy->Play();
  EXPECT_TRUE(LCopyPlayed);  // events are the copy's own
}

}  // namespace
}  // namespace vantrel::testing
