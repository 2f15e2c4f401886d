// Sounds: the formats libsndfile decodes, files that are not sound, memory and
// stream sources, and what a sound tells about itself.
#include <fstream>

#include "audio_test_support.h"
#include "lib/audio/fmod_sound_group.h"
#include "platform/rtl/streams.h"

namespace vantrel::testing {
namespace {

using TSoundTest = TAudioTest;

// Reads the whole file into bytes through a stream-buffer iterator; a file that cannot be opened
// yields an empty vector.
std::vector<uint8_t> FileBytes(const std::string& APath) {
  std::ifstream LFile(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(LFile), {}};
}

// Each case writes a quarter second of a 440 Hz sine at amplitude 0.5 in another container and
// checks the type FMOD reports, the length, the name and what actually plays.
TEST_F(TSoundTest, CompressedFormatsDecodeAndPlay) {
  struct TCase {
    const char* Name;
    int Format;
    int32_t Type;
  };
  const TCase Cases[] = {{"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, FMOD_SOUND_TYPE_FLAC},
                         {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, FMOD_SOUND_TYPE_OGGVORBIS},
                         {"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, FMOD_SOUND_TYPE_AIFF}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string LPath = (FTemp / C.Name).string();
    // TestRate / 4 frames at TestRate is a quarter second, which is why 250 ms is expected below.
    WriteSound(LPath, TestRate / 4, SineWave(440, 0.5), 1, C.Format);
    auto LSound = System->CreateSoundFromFile(LPath, FMOD_DEFAULT, nullptr);
    EXPECT_EQ(LSound->Format()._Type, C.Type);
    EXPECT_EQ(LSound->GetLength(FMOD_TIMEUNIT_MS), 250u);
    // No tags are written here, so the name is the file name as given.
    EXPECT_EQ(LSound->Name(), C.Name);
    // Left() grows across cases, so each case measures only from where its own output begins.
    const size_t LFrom = Left().size();
    Play(LSound);
    // TestRate / 5 frames is 200 ms, shorter than the 250 ms sound, so the whole measured span
    // holds tone. The tolerances leave room for Vorbis, which is lossy.
    Mix(TestRate / 5);
    const auto L = Left();
    EXPECT_NEAR(Peak(L, LFrom, L.size()), 0.5, 0.03);
    EXPECT_NEAR(Frequency(L, LFrom, L.size()), 440, 3);
  }
}

TEST_F(TSoundTest, FilesThatAreNotSoundFailWithClearTexts) {
  const std::string LText = (FTemp / "notes.wav").string();
  std::ofstream(LText) << "these are not samples, only words";
  const std::string LCut = (FTemp / "cut.wav").string();
  WriteSound(LCut, TestRate, SineWave(440, 0.5), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // 44 header bytes plus TestRate bytes of data, where TestRate 16-bit mono frames need 2 ×
  // TestRate bytes, so the header promises more data than the file holds.
  std::filesystem::resize_file(LCut, 44 + TestRate);  // half of its samples
  const std::string LHeaderOnly = (FTemp / "header.wav").string();
  WriteSound(LHeaderOnly, TestRate, SineWave(440, 0.5));
  // Cut to 30 bytes the header itself is incomplete, which is reported as an unsupported format
  // rather than as truncation.
  std::filesystem::resize_file(LHeaderOnly, 30);

  EXPECT_EQ(MessageOf([&] { System->CreateSoundFromFile((FTemp / "none.wav").string(), 0, nullptr); }),
            "File not found.");
  EXPECT_EQ(MessageOf([&] { System->CreateSoundFromFile(LText, 0, nullptr); }),
            "Unsupported file or audio format.");
  EXPECT_EQ(MessageOf([&] { System->CreateSoundFromFile(LHeaderOnly, 0, nullptr); }),
            "Unsupported file or audio format.");
  EXPECT_EQ(MessageOf([&] { System->CreateSoundFromFile(LCut, 0, nullptr); }),
            "End of file unexpectedly reached while trying to read essential data (truncated?).");
  TMemoryStream LGarbage;
  // Sixteen bytes: a RIFF/WAVE preamble followed by four bytes that form no usable chunk, so there
  // is no format description to read.
  LGarbage.Write("RIFF\x10\0\0\0WAVEjunk", 16);
  EXPECT_EQ(MessageOf([&] { System->CreateSoundFromStream(LGarbage, FMOD_CREATESTREAM | FMOD_OPENMEMORY, nullptr); }),
            "Unsupported file or audio format.");
}

TEST_F(TSoundTest, SoundsFromMemoryOutliveTheirSource) {
  const std::string LPath = (FTemp / "tone.wav").string();
  WriteSound(LPath, TestRate / 10, ConstantWave(0.25));
  const std::vector<uint8_t> LBytes = FileBytes(LPath);
  std::shared_ptr<TVantrelFMODSound> LFromStream, LFromMemory;
  {
    // A general stream is read from its position to its end; its copy may go at once.
    TBytesStream LStream(std::vector<uint8_t>(4, 0xEE));
    LStream.Seek(0, soEnd);
    LStream.Write(LBytes.data(), int64_t(LBytes.size()));
    LStream.Seek(4, soBeginning);
    LFromStream = TVantrelFMODSound::CreateFromStream(System, static_cast<TStream&>(LStream),
                                                      FMOD_CREATESTREAM | FMOD_OPENMEMORY, nullptr);
    // LCopy is destroyed at the end of the block, so the sound must not depend on that memory
    // afterwards.
    std::vector<uint8_t> LCopy = LBytes;
    LFromMemory = TVantrelFMODSound::CreateFromStream(System, LCopy.data(), uint32_t(LCopy.size()),
                                                      FMOD_CREATESTREAM | FMOD_OPENMEMORY, nullptr);
  }
  Play(LFromStream);
  Play(LFromMemory);
  Mix(TestBlock);
  // Each sound is a constant 0.25, so both still playing after their sources are gone gives 0.25 +
  // 0.25 = 0.5.
  EXPECT_NEAR(Left()[100], 0.5f, 1e-5);
  // Exactly TestRate / 10 frames shows that only the bytes from position 4 to the end were taken.
  EXPECT_EQ(LFromStream->GetLength(FMOD_TIMEUNIT_PCM), uint32_t(TestRate / 10));
  // A caller's record goes as it is: a wrong size is refused.
  FMOD_CREATESOUNDEXINFO LInfo{};
  // cbsize is not sizeof(FMOD_CREATESOUNDEXINFO) and is passed on unchanged. The size argument is
  // 0, so the record's length is what would give the byte count.
  LInfo.cbsize = 100;
  LInfo.length = uint32_t(LBytes.size());
  EXPECT_EQ(MessageOf([&] {
              TVantrelFMODSound::CreateFromStream(System, LBytes.data(), 0, FMOD_OPENMEMORY, &LInfo);
            }),
            "An invalid parameter was passed to this function.");
}

// The stream overloads hand the library the sound's bytes: they are opened from memory
// whatever mode the caller gives, never read as a file name.
TEST_F(TSoundTest, SoundsFromStreamsAreReadFromMemoryWhateverTheMode) {
  const std::string LPath = (FTemp / "short.wav").string();
  WriteSound(LPath, 480, ConstantWave(0.25));
  const std::vector<uint8_t> LBytes = FileBytes(LPath);
  TMemoryStream LStream;
  LStream.Write(LBytes.data(), int64_t(LBytes.size()));
  // The same three modes are tried with both overloads; none of them may make the bytes be read as
  // a path.
  for (uint32_t LMode : {FMOD_DEFAULT, FMOD_CREATESTREAM, FMOD_LOOP_NORMAL}) {
    // Each creation gets a fresh copy of the bytes.
    std::vector<uint8_t> LCopy = LBytes;
    EXPECT_EQ(TVantrelFMODSound::CreateFromStream(System, LCopy.data(), uint32_t(LCopy.size()), LMode, nullptr)
                  ->GetLength(FMOD_TIMEUNIT_PCM),
              480u)
        << LMode;
    // After Write, LStream's position sits at its end, yet each call is still expected to give all
    // 480 frames.
    EXPECT_EQ(System->CreateSoundFromStream(LStream, LMode, nullptr)->GetLength(FMOD_TIMEUNIT_PCM), 480u) << LMode;
  }
}

TEST_F(TSoundTest, TagsSyncPointsAndTheSoundsOwnValues) {
  const std::string LPath = (FTemp / "tagged.wav").string();
  {
    // SF_INFO order: frames, sample rate, channels, format, sections, seekable. This is one
    // channel at TestRate, 16-bit WAV.
    SF_INFO LInfo{TestRate, TestRate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    LInfo.frames = 0;
    SNDFILE* LFile = sf_open(LPath.c_str(), SFM_WRITE, &LInfo);
    sf_set_string(LFile, SF_STR_TITLE, "Rain");
    sf_set_string(LFile, SF_STR_ARTIST, "Nobody");
    std::vector<short> LSilence(TestRate);
    // One second of silence, TestRate frames, so the sync point at 500 ms falls inside the sound.
    sf_write_short(LFile, LSilence.data(), TestRate);
    sf_close(LFile);
  }
  auto LSound = System->CreateSoundFromFile(LPath, FMOD_3D, nullptr);
  // With a title tag present, the name comes from the tag rather than from the file name.
  EXPECT_EQ(LSound->Name(), "Rain");
  const auto LTags = LSound->GetAllTagsAsList();
  // Title is expected first and artist second, in the order they were written.
  ASSERT_EQ(LTags.size(), 2u);
  EXPECT_STREQ(LTags[1].name, "ARTIST");
  EXPECT_STREQ(static_cast<const char*>(LTags[1].data), "Nobody");
  FMOD_TAG LTag{};
  LSound->GetTag("ARTIST", 0, &LTag);
  EXPECT_STREQ(static_cast<const char*>(LTag.data), "Nobody");
  // A sound with no tags gives an empty list, not an error.
  EXPECT_TRUE(MakeSound(10, ConstantWave(0))->GetAllTagsAsList().empty());

  auto LPoint = LSound->AddSyncPoint(500, FMOD_TIMEUNIT_MS, "middle");
  std::string LName;
  const auto LInfo = LSound->GetSyncPointInfo(LPoint, LName, FMOD_TIMEUNIT_PCM);
  EXPECT_EQ(LName, "middle");
  // 500 ms at TestRate frames per second is TestRate / 2 frames.
  EXPECT_EQ(LInfo.Offset, uint32_t(TestRate / 2));
  EXPECT_EQ(LSound->NumSyncPoints(), 1);
  LSound->DeleteSyncPoint(LPoint);
  EXPECT_EQ(LSound->NumSyncPoints(), 0);

  // Only FMOD_3D was asked for; FMOD_LOOP_OFF is expected to be set as well.
  EXPECT_EQ(LSound->Mode() & (FMOD_3D | FMOD_LOOP_OFF), FMOD_3D | FMOD_LOOP_OFF);
  // The default loop count is -1.
  EXPECT_EQ(LSound->LoopCount(), -1);
  EXPECT_EQ(LSound->_3DMinMaxDistance().Min, 1.0f);
  EXPECT_EQ(LSound->_3DMinMaxDistance().Max, 10000.0f);
  EXPECT_EQ(LSound->Defaults().Priority, 128);
  EXPECT_EQ(LSound->Defaults().Frequency, float(TestRate));
  // The rolloff record holds the points and then their count.
  LSound->Set_3DCustomRolloff({{{1, 1, 0}, {5, 0.5f, 0}}, 0});
  EXPECT_EQ(LSound->_3DCustomRolloff().NumPoints, 0);  // a count of 0 sets none, whatever the array holds
  LSound->Set_3DCustomRolloff({{{1, 1, 0}, {5, 0.5f, 0}}, 2});
  EXPECT_EQ(LSound->_3DCustomRolloff().Points[1].Y, 0.5f);
  // The count says 2 while the array holds only 1 point, so it is refused.
  EXPECT_THROW(LSound->Set_3DCustomRolloff({{{1, 1, 0}}, 2}), EArgumentOutOfRangeException);

  // A released sound's wrapper reads no length and raises nothing for it.
  void* LHandle = LSound->InternalHandle();
  // A second wrapper is built from the bare handle alone.
  TVantrelFMODSound LStale(LHandle);
  // Dropping LSound releases the sound while LStale still holds the handle.
  LSound.reset();
  EXPECT_EQ(LStale.GetLength(FMOD_TIMEUNIT_MS), 0u);
}

TEST_F(TSoundTest, ASoundGroupLimitsAndScalesItsSounds) {
  auto LGroup = System->CreateSoundGroup("footsteps");
  EXPECT_EQ(LGroup->Name(), "footsteps");
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  LSound->SetSoundGroup(LGroup);
  LGroup->SetVolume(0.5f);
  LGroup->SetMaxAudible(2);
  auto LA = Play(LSound);
  auto LB = Play(LSound);
  // Under the default max-audible behaviour a third play fails with this text.
  EXPECT_EQ(MessageOf([&] { Play(LSound); }), "Reached maximum audible playback count for this sound\u00B4s soundgroup.");
  LGroup->SetMaxAudibleBehavior(FMOD_SOUNDGROUP_BEHAVIOR_STEALLOWEST);
  // Under steal-lowest the third play succeeds, and the first channel is expected to be the one
  // taken.
  auto LC = Play(LSound);
  EXPECT_FALSE(LA->IsPlaying());
  // LB and LC remain; at group volume 0.5, each constant 0.5 adds 0.25, giving 0.5.
  EXPECT_EQ(LGroup->NumPlaying(), 2);
  Mix(TestBlock);
  EXPECT_NEAR(Left()[100], 0.5f, 1e-5);  // two sounds at half volume
  LGroup->Stop();
  EXPECT_FALSE(LC->IsPlaying());
  // GetSound gives a base pointer; the cast checks its class, and the handle comparison checks
  // that it is the same FMOD sound.
  auto LFound = std::dynamic_pointer_cast<TVantrelFMODSound>(LGroup->GetSound(0));
  ASSERT_NE(LFound, nullptr);
  EXPECT_EQ(LFound->InternalHandle(), LSound->InternalHandle());
}

}  // namespace
}  // namespace vantrel::testing
