// Shared by the tests of the audio manager, its items and its controller: a form
// holding a manager whose system mixes, one buffer per Update, into a WAV file in a
// folder of the test's own (where the library's log goes too).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio_test_support.h"
#include "lib/audio/fmod.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/timer.h"

namespace vantrel::testing {

inline constexpr uint32_t ManagerBlock = 1024;  // frames one Update mixes

class TManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldDir = std::filesystem::current_path();
    std::filesystem::current_path(FTemp.Path());
    setenv("VANTREL_AUDIO_OUTPUT", "wavwriter_nrt", 1);
    setenv("XDG_DATA_HOME", FTemp.Path().c_str(), 1);
    Form.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    Manager = New<TVantrelFMODAudioManager>(Form.get());
    Manager->SetName("Audio");
  }

  void TearDown() override {
    Form.reset();
    std::filesystem::current_path(FOldDir);
  }

  // A sound file of AFrames frames in the test's folder.
  template <class TWave>
  std::string Sound(const std::string& AName, uint32_t AFrames, TWave AWave) {
    const std::string LPath = (FTemp / AName).string();
    WriteSound(LPath, AFrames, AWave);
    return LPath;
  }
  TVantrelFMODSoundItem* AddItem(const std::string& AFileName, TVantrelFMODSoundMode AMode = Mode2D) {
    TVantrelFMODSoundItem* LItem = Manager->Sounds()->Add();
    LItem->SetFileName(AFileName);
    LItem->SetMode(AMode);
    return LItem;
  }
  // Mixes at least AFrames frames (whole updates).
  void Mix(uint32_t AFrames) {
    for (uint32_t N = 0; N < AFrames; N += ManagerBlock) Manager->Update();
  }
  std::vector<float> Output(int AChannel = 0) const { return ReadChannel("vantrel_audio.wav", AChannel); }
  size_t Frames() const { return Output().size(); }
  // Mixes ABlocks updates and gives the peak after the first two (changes settled).
  float SettledPeak(uint32_t ABlocks = 8) {
    const size_t LFrom = Frames();
    Mix(ABlocks * ManagerBlock);
    return Peak(Output(), LFrom + 2 * ManagerBlock, Frames());
  }
  // Fires every running timer once: each call is a minute further on than the last.
  static void TickTimers() {
    static int64_t GLater = 0;
    GLater += 60000;
    TTimer::ProcessTimers(TTimer::NowMs() + GLater);
  }

  TempDir FTemp;
  std::filesystem::path FOldDir;
  TObjectPtr<TComponent> Form;
  TVantrelFMODAudioManager* Manager = nullptr;
};

}  // namespace vantrel::testing
