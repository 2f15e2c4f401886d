// Image I/O tables, the buffered file stream, and the load and save flows of
// the file format framework (masks, options, registry).
#include "lib/formats/imaging_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <thread>

#include "imaging_test_support.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::TTestImage;
using testing::TTestImages;
using F = TImageFormat;

// The I / 251 term breaks the 256-byte period of I * 7: byte 256 is 1 while byte 0 is 0, so data
// read from the wrong offset shows up.
std::vector<uint8_t> Ramp(size_t ACount) {
  std::vector<uint8_t> LBytes(ACount);
  for (size_t I = 0; I < ACount; ++I) LBytes[I] = static_cast<uint8_t>(I * 7 + I / 251);
  return LBytes;
}

void WriteFile(const std::filesystem::path& APath, const std::vector<uint8_t>& ABytes) {
  TFileStream LFile(APath.string(), fmCreate);
  LFile.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& APath) {
  TFileStream LFile(APath.string(), fmOpenRead);
  std::vector<uint8_t> LBytes(static_cast<size_t>(LFile.Size()));
  LFile.ReadBuffer(LBytes.data(), static_cast<int64_t>(LBytes.size()));
  return LBytes;
}

TEST(ImageIO, MemoryTableStaysInsideTheBlock) {
  std::vector<uint8_t> LBlock = Ramp(100);
  // The handle covers the 100 bytes of LBlock, and writes go straight into that block.
  TMemoryIOHandle LHandle{LBlock.data(), 0, 100};
  const TImageIO IO{&MemoryIO, MemoryIO.OpenRead(&LHandle)};
  uint8_t LBuffer[16];
  EXPECT_EQ(IO.Seek(95, ioSeekBeginning), 95);
  // Only 5 of the 10 requested bytes remain after offset 95.
  EXPECT_EQ(IO.Read(LBuffer, 10), 5);
  EXPECT_EQ(LBuffer[0], LBlock[95]);
  EXPECT_EQ(IO.Read(LBuffer, 10), 0);
  EXPECT_TRUE(IO.Eof());
  // Past the end or before the start nothing moves and no count goes negative.
  IO.Seek(500, ioSeekBeginning);
  // After seeking past the end, both reads and writes return 0.
  EXPECT_EQ(IO.Read(LBuffer, 10), 0);
  EXPECT_EQ(IO.Write(LBuffer, 10), 0);
  IO.Seek(-20, ioSeekBeginning);
  EXPECT_EQ(IO.Read(LBuffer, 10), 0);
  IO.Seek(-3, ioSeekEnd);
  EXPECT_EQ(IO.Remaining(), 3);
  // Three bytes before the end, a 6-byte write is cut to 3, so 'a', 'b', 'c' fill offsets 97 to
  // 99.
  EXPECT_EQ(IO.Write("abcdef", 6), 3);
  EXPECT_EQ(LBlock[99], 'c');
  IO.Seek(90, ioSeekBeginning);
  // ReadExact raises when fewer bytes remain than asked for: 16 bytes from offset 90 overruns by
  // 6, while 16 from 0 fits.
  EXPECT_THROW(IO.ReadExact(LBuffer, 16), EImagingError);
  IO.Seek(0, ioSeekBeginning);
  EXPECT_NO_THROW(IO.ReadExact(LBuffer, 16));
}

TEST(ImageIO, BufferedStreamWindows) {
  testing::TempDir LDir;
  const auto LPath = LDir / "data.bin";
  const std::vector<uint8_t> LData = Ramp(20000);
  WriteFile(LPath, LData);
  {
    TFileStream LFile(LPath.string(), fmOpenReadWrite);
    TBufferedStream B(&LFile);
    EXPECT_EQ(B.Size(), 20000);
    uint8_t LBuffer[16];
    B.SetPosition(16380);
    // The first window ends at 16384, 4 bytes after 16380.
    EXPECT_EQ(B.Read(LBuffer, 10), 10);  // 4 bytes from the first window, 6 from the second
    EXPECT_EQ(std::vector<uint8_t>(LBuffer, LBuffer + 10),
              std::vector<uint8_t>(LData.begin() + 16380, LData.begin() + 16390));
    EXPECT_EQ(B.Position(), 16390);
    B.SetPosition(100);
    // Setting the position the stream already has must leave it there.
    B.SetPosition(100);
    EXPECT_EQ(B.Position(), 100);
    // 3 is not a seek origin, so Seek raises.
    EXPECT_THROW(B.Seek(0, 3), Exception);
    B.Seek(19995, ioSeekBeginning);
    // From 19995, only 5 of the 20000 bytes remain.
    EXPECT_EQ(B.Read(LBuffer, 16), 5);
    EXPECT_EQ(B.Read(LBuffer, 16), 0);

    B.SetPosition(0);
    EXPECT_EQ(B.Write("HELLO", 5), 5);
    std::vector<uint8_t> LLarge(16379);
    EXPECT_EQ(B.Read(LLarge.data(), 16379), 16379);  // moves the window, committing it
    B.SetPosition(300);
  }  // destroying the buffered stream leaves the file stream at its position
  const std::vector<uint8_t> LAfter = ReadFile(LPath);
  // Only the first 5 bytes changed; everything after them still matches the original ramp.
  EXPECT_EQ(std::string(LAfter.begin(), LAfter.begin() + 5), "HELLO");
  EXPECT_EQ(std::vector<uint8_t>(LAfter.begin() + 5, LAfter.end()),
            std::vector<uint8_t>(LData.begin() + 5, LData.end()));

  TFileStream LFile(LPath.string(), fmOpenReadWrite);
  {
    TBufferedStream B(&LFile);
    B.SetPosition(300);
  }
  // The file stream ends at 300, the buffered stream's last position, not where its window began.
  EXPECT_EQ(LFile.Position(), 300);
  // Writing across windows and past the end grows the data.
  {
    TBufferedStream B(&LFile);
    B.SetPosition(19990);
    const std::vector<uint8_t> LTail = Ramp(40000);
    EXPECT_EQ(B.Write(LTail.data(), 40000), 40000);
    // 19990 + 40000 = 59990 bytes, so the write runs 39990 bytes past the old end.
    EXPECT_EQ(B.Size(), 59990);
  }
  EXPECT_EQ(LFile.Size(), 59990);
  const std::vector<uint8_t> LGrown = ReadFile(LPath);
  EXPECT_EQ(std::vector<uint8_t>(LGrown.begin() + 19990, LGrown.end()), Ramp(40000));
}

// ---------------------------------------------------------------------------
// The framework.

TEST(ImageFileFormats, MasksAndNames) {
  // With false the match ignores case; with true it does not.
  EXPECT_TRUE(MatchFileMask("photo.DDS", "*.dds", false));
  EXPECT_FALSE(MatchFileMask("photo.DDS", "*.dds", true));
  EXPECT_TRUE(MatchFileMask("a", "a?", false));
  EXPECT_TRUE(MatchFileMask("a", "a*", false));
  EXPECT_FALSE(MatchFileMask("ab", "a", false));
  EXPECT_TRUE(MatchFileMask("ab", "a?", false));
  // An empty mask matches any name.
  EXPECT_TRUE(MatchFileMask("anything", "", false));
  // Only the text after the last dot has to match the mask's extension.
  EXPECT_TRUE(MatchFileMask("x.tar.tga", "*.tga", false));
  TDDSFileFormat LDds;
  EXPECT_EQ(LDds.Masks(), std::vector<std::string>{"*.dds"});
  EXPECT_EQ(LDds.Extensions(), std::vector<std::string>{"dds"});
  EXPECT_TRUE(LDds.TestFileName("/some/dir/Texture.DDS"));
  EXPECT_FALSE(LDds.TestFileName("texture.tga"));
  EXPECT_EQ(LDds.Name(), "DirectDraw Surface");
}

TEST(ImageFileFormats, OptionsFollowTheLatestLivingObject) {
  testing::EnsureImaging();
  EXPECT_EQ(GetOptionValue(ImagingColorReductionMask), 255);
  // An unknown option id gives InvalidOption rather than an error.
  EXPECT_EQ(GetOptionValue(9999), InvalidOption);
  int32_t LValue = 7;
  EXPECT_FALSE(BindOption(-1, &LValue));
  ASSERT_TRUE(BindOption(300, &LValue));
  EXPECT_GE(OptionRegistryLength(), 556);
  // Binding id 300 makes GetOptionValue read LValue through the pointer.
  EXPECT_EQ(GetOptionValue(300), 7);

  auto LFirst = std::make_unique<TDDSFileFormat>();
  LFirst->SetSaveMipMapCount(3);
  EXPECT_EQ(GetOptionValue(ImagingDDSSaveMipMapCount), 3);
  {
    TDDSFileFormat LSecond;
    // A new object binds its own options, with a mip map count of 1, over the earlier object's 3.
    EXPECT_EQ(GetOptionValue(ImagingDDSSaveMipMapCount), 1);
    LSecond.SetSaveDepth(4);
    EXPECT_EQ(GetOptionValue(ImagingDDSSaveDepth), 4);
  }
  // The second object is gone: its options fall back to the first, not to freed memory.
  EXPECT_EQ(GetOptionValue(ImagingDDSSaveMipMapCount), 3);
  LFirst.reset();
  // Once every object made here is gone, the option still reads a valid value.
  EXPECT_NE(GetOptionValue(ImagingDDSSaveMipMapCount), InvalidOption);  // the registered instance

  TOptionStack LStack;
  // Pop on an empty stack fails. After Push, Pop restores the saved values, so LValue goes from 42
  // back to 7.
  EXPECT_FALSE(LStack.Pop());
  ASSERT_TRUE(LStack.Push());
  LValue = 42;
  ASSERT_TRUE(LStack.Pop());
  EXPECT_EQ(LValue, 7);
}

TEST(ImageFileFormats, FailedLoadsRaiseOneErrorAndRestoreTheStream) {
  testing::EnsureImaging();
  TTargaFileFormat LTga;
  TTestImages LOut;
  const std::vector<uint8_t> LJunk(64, 0xEE);
  TBytesStream LStream(LJunk);
  // The load starts at position 10, and the stream must be back at 10 after the load fails.
  LStream.SetPosition(10);
  try {
    LTga.LoadFromStream(LStream, LOut.Images);
    FAIL() << "junk loaded";
  } catch (const EImagingError& E) {
    const std::string LMessage = E.Message();
    // rfind with a start of 0 only matches at the beginning, so this checks a prefix.
    EXPECT_EQ(LMessage.rfind("Error while loading images from stream ", 0), 0u) << LMessage;
    EXPECT_NE(LMessage.find("(file format: tga). Exception Message: Stream "), std::string::npos) << LMessage;
    EXPECT_NE(LMessage.find("does not contain valid image in \"Truevision Targa Image\" format."), std::string::npos);
  }
  EXPECT_EQ(LStream.Position(), 10);
  TDDSFileFormat LDds;
  EXPECT_THROW(LDds.LoadFromMemory(LJunk.data(), 64, LOut.Images), EImagingError);
  // A file that cannot be opened also raises, rather than returning false.
  EXPECT_THROW(LDds.LoadFromFile("/nonexistent/x.dds", LOut.Images), EImagingError);
}

// A save that fails part way (a full disk) leaves the file that was there.
TEST(ImageFileFormats, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  TTargaFileFormat LTga;
  TTestImages LImages;
  LImages.Images.resize(1);
  CreateImage(64, 64, F::Gray8, LImages.Images[0]);
  const testing::TRefusedSave LSave = testing::FullDiskSave(
      (LDir / "a.tga").string(), [&](const std::string& AFile) { LTga.SaveToFile(AFile, LImages.Images); });
  EXPECT_FALSE(LSave.Message.empty());
  EXPECT_TRUE(LSave.FileKept);
}

TEST(ImageFileFormats, SavingSeveralImagesWithASingleImageFormat) {
  testing::TempDir LDir;
  TTargaFileFormat LTga;
  TDynImageDataArray LImages(3);
  for (int K = 0; K < 3; ++K) CreateImage(2 + K, 2, F::Gray8, LImages[static_cast<size_t>(K)]);
  // A Targa file holds one image, so three images become a000, a001 and a002, and no a.tga is
  // written.
  ASSERT_TRUE(LTga.SaveToFile((LDir / "a.tga").string(), LImages));
  for (const char* LName : {"a000.tga", "a001.tga", "a002.tga"})
    EXPECT_TRUE(std::filesystem::exists(LDir / LName)) << LName;
  EXPECT_FALSE(std::filesystem::exists(LDir / "a.tga"));
  // With the extra true argument, b.tga itself is written, and reading it back gives the first
  // image, 2 pixels wide.
  ASSERT_TRUE(LTga.SaveToFile((LDir / "b.tga").string(), LImages, true));
  TTestImages LBack;
  ASSERT_TRUE(LTga.LoadFromFile((LDir / "b.tga").string(), LBack.Images));
  EXPECT_EQ(LBack.Images[0].Width, 2);
  // Into memory: the block's size comes back as the bytes written.
  std::vector<uint8_t> LBlock(100);
  int64_t LSize = 100;
  ASSERT_TRUE(LTga.SaveToMemory(LBlock.data(), LSize, LImages, true));
  // 18 header bytes plus the 2 by 2 Gray8 first image at one byte per pixel.
  EXPECT_EQ(LSize, 18 + 4);
  ReleaseImages(LImages);
}

TEST(ImageFileFormats, MakeCompatibleSharesAcceptedImages) {
  TTargaFileFormat LTga;
  TTestImage LAccepted(2, 2, F::R8G8B8);
  TImageData LCompatible;
  bool LMustBeFreed = true;
  // An image already in an accepted format is shared: same bits, nothing to free. R5G6B5 is
  // converted to A1R5G5B5 in new memory that the caller must free.
  ASSERT_TRUE(LTga.MakeCompatible(LAccepted.Image, LCompatible, LMustBeFreed));
  EXPECT_FALSE(LMustBeFreed);
  EXPECT_EQ(LCompatible.Bits, LAccepted.Image.Bits);
  TTestImage LOther(2, 2, F::R5G6B5);
  TCompatibleImage LConverted;
  ASSERT_TRUE(LTga.MakeCompatible(LOther.Image, LConverted));
  EXPECT_TRUE(LConverted.MustBeFreed);
  EXPECT_EQ(LConverted.Image.Format, F::A1R5G5B5);
}

TEST(ImageFileFormats, LoadsOnSeveralThreadsStayApart) {
  // Each thread saves and loads its own picture many times; none may see another's.
  std::vector<std::thread> LThreads;
  // Each thread writes only its own counter slot, so the threads need no lock.
  std::vector<int> LFailures(4, 0);
  for (int T = 0; T < 4; ++T)
    LThreads.emplace_back([T, &LFailures] {
      TTargaFileFormat LTga;
      LTga.SetUseRLE(T % 2 == 0);
      TTestImage I(16, 8, F::R8G8B8);
      // Every byte is 10 + T, so byte 7 of a loaded image shows which thread's picture came back.
      // Even-numbered threads save with RLE and odd-numbered ones without.
      std::memset(I.Image.Bits, 10 + T, static_cast<size_t>(I.Image.Size));
      for (int K = 0; K < 50; ++K) {
        TBytesStream LStream;
        TTestImages L;
        if (!LTga.SaveToStream(LStream, TDynImageDataArray{I.Image})) ++LFailures[static_cast<size_t>(T)];
        LStream.SetPosition(0);
        if (!LTga.LoadFromStream(LStream, L.Images) || L.Images[0].Bits[7] != 10 + T)
          ++LFailures[static_cast<size_t>(T)];
      }
    });
  for (std::thread& T : LThreads) T.join();
  EXPECT_EQ(LFailures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vantrel
