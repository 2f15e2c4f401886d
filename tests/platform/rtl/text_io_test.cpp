/*
 * Checks TStreamReader, which decodes bytes from a stream or a file into UTF-8 text, and
 * TStringWriter, which appends to its own or a borrowed TStringBuilder. The reader picks its
 * encoding from a byte-order mark when detection is on, skips the mark in every case and reads in
 * blocks of a set size. The tests vary marks, block sizes and kinds of read call, and compare the
 * result with the UTF-8 that was encoded. WithPreamble builds input with a mark in front, and
 * ReadAllByUnits reads one UTF-16 unit at a time.
 */
#include "platform/rtl/text_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// Puts the encoding's preamble before the encoded text; an encoding with an empty preamble gives
// the bare text.
TBytes WithPreamble(const TEncoding* AEncoding, std::string_view AText) {
  TBytes LBytes = AEncoding->GetPreamble();
  const TBytes LText = AEncoding->GetBytes(AText);
  LBytes.insert(LBytes.end(), LText.begin(), LText.end());
  return LBytes;
}

std::string ReadAllByUnits(TStreamReader& AReader) {
  std::u16string LUnits;
  // Read returns one UTF-16 code unit, or -1 at the end, so a character above 0xFFFF arrives as
  // two units that only the final conversion joins.
  for (int32_t C = AReader.Read(); C >= 0; C = AReader.Read()) LUnits += static_cast<char16_t>(C);
  return Utf16ToUtf8(LUnits);
}

TEST(StreamReader, MarksSelectTheEncoding) {
  const std::string LText = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 x";
  struct Case {
    TBytes Data;
    const TEncoding* Expected;
  };
  // The second case has no mark and must fall back to UTF-8.
  const Case LCases[] = {
      {WithPreamble(TEncoding::UTF8(), LText), TEncoding::UTF8()},
      {TEncoding::UTF8()->GetBytes(LText), TEncoding::UTF8()},
      {WithPreamble(TEncoding::Unicode(), LText), TEncoding::Unicode()},
      {WithPreamble(TEncoding::BigEndianUnicode(), LText), TEncoding::BigEndianUnicode()},
  };
  for (const Case& C : LCases) {
    SCOPED_TRACE(C.Expected->EncodingName());
    TBytesStream LStream(C.Data);
    TStreamReader LReader(&LStream);
    EXPECT_EQ(LReader.Peek(), 'G');  // the mark is never part of the text
    EXPECT_EQ(LReader.ReadToEnd(), LText);
    EXPECT_EQ(LReader.CurrentEncoding(), C.Expected);
    EXPECT_TRUE(LReader.EndOfStream());
    EXPECT_EQ(LReader.Read(), -1);
    // Rewind starts over from the stream's start and must skip the mark again.
    LReader.Rewind();
    EXPECT_EQ(ReadAllByUnits(LReader), LText);
  }
  // Without detection, the given encoding's own preamble is still skipped.
  TBytesStream LStream(WithPreamble(TEncoding::Unicode(), "ab"));
  TStreamReader LReader(&LStream, TEncoding::Unicode(), false);
  EXPECT_EQ(LReader.ReadToEnd(), "ab");
  TBytesStream LCp437(TBytes{0x84, 'x'});
  // Single-byte code pages are decoded to UTF-8 output as well.
  TStreamReader LOem(&LCp437, TEncoding::CodePage437());
  EXPECT_EQ(LOem.ReadToEnd(), "\xC3\xA4x");
}

// Characters that straddle block boundaries are decoded once and whole, in every
// encoding, whatever the block size and the way the text is read.
TEST(StreamReader, BlocksNeverSplitCharacters) {
  std::mt19937 LRandom(3);
  // The alphabet mixes one-, two-, three- and four-byte UTF-8 characters, including one above
  // 0xFFFF that needs a surrogate pair, plus CR and LF.
  const char32_t LAlphabet[] = {U'a', U'\r', U'\n', 0xE4, 0x20AC, 0x1F600, U' ', 0x3B1};
  for (int LRound = 0; LRound < 60; ++LRound) {
    std::string LText;
    const int N = 50 + static_cast<int>(LRandom() % 600);
    for (int I = 0; I < N; ++I) AppendCodePoint(LText, LAlphabet[LRandom() % std::size(LAlphabet)]);
    const TEncoding* LEncoding =
        std::vector<const TEncoding*>{TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}
            [LRound % 3];
    TBytesStream LStream(WithPreamble(LEncoding, LText));
    // Detection is on, so the mark written by WithPreamble decides the encoding. Block sizes from
    // 128 to 134 move the block boundaries from round to round.
    TStreamReader LReader(&LStream, TEncoding::UTF8(), true, 128 + LRound % 7);
    std::u16string LUnits;
    TCharArray LBuffer;
    while (!LReader.EndOfStream()) {
      if (LRandom() % 2) {
        LUnits += static_cast<char16_t>(LReader.Read());
      } else {
        // Reads 1 to 200 units into LBuffer from index 0; the return value is the number of units
        // delivered.
        const int32_t LGot = LReader.Read(LBuffer, 0, 1 + static_cast<int32_t>(LRandom() % 200));
        LUnits.append(LBuffer.begin(), LBuffer.begin() + LGot);
      }
    }
    ASSERT_EQ(Utf16ToUtf8(LUnits), LText) << LEncoding->EncodingName() << " round " << LRound;
  }
}

TEST(StreamReader, LinesAcrossBlocks) {
  // A CR at the end of the first 128-byte block and its LF at the start of the next.
  const std::string LText = std::string(127, 'x') + "\r\nsecond\rthird\n\nlast";
  TBytesStream LStream(TEncoding::UTF8()->GetBytes(LText));
  TStreamReader LReader(&LStream, TEncoding::UTF8(), false, 128);
  // The CR LF pair split across the block boundary must give one line break, not an extra empty
  // line; a lone CR and a lone LF each end a line too.
  EXPECT_EQ(LReader.ReadLine(), std::string(127, 'x'));
  EXPECT_EQ(LReader.ReadLine(), "second");
  EXPECT_EQ(LReader.ReadLine(), "third");
  EXPECT_EQ(LReader.ReadLine(), "");
  EXPECT_EQ(LReader.ReadLine(), "last");
  EXPECT_TRUE(LReader.EndOfStream());
  // Past the end, ReadLine returns an empty string rather than throwing.
  EXPECT_EQ(LReader.ReadLine(), "");
  TBytesStream LShort(TEncoding::UTF8()->GetBytes("a\r\nb"));
  // Uses the default block size and encoding.
  TStreamReader LShortReader(&LShort);
  EXPECT_EQ(LShortReader.ReadLine(), "a");
  EXPECT_EQ(LShortReader.ReadLine(), "b");
  EXPECT_EQ(LShortReader.ReadLine(), "");
}

TEST(StreamReader, ArgumentsFilesAndClose) {
  try {
    TStreamReader LReader(nullptr);
    FAIL();
  } catch (const EArgumentNilException& E) {
    // The message names the missing argument.
    EXPECT_NE(E.Message().find("Stream"), std::string::npos);
  }
  TBytesStream LStream;
  EXPECT_THROW(TStreamReader(&LStream, nullptr), EArgumentNilException);
  TStreamReader LEmpty(&LStream);
  EXPECT_TRUE(LEmpty.EndOfStream());
  EXPECT_EQ(LEmpty.Peek(), -1);
  EXPECT_EQ(LEmpty.ReadToEnd(), "");

  testing::TempDir LDir;
  const std::string LName = (LDir / "text.txt").string();
  // The file starts with a UTF-8 mark that the path constructor must skip.
  std::ofstream(LName, std::ios::binary) << "\xEF\xBB\xBFone\ntwo";
  TStreamReader LFile(LName);
  EXPECT_EQ(LFile.ReadLine(), "one");
  LFile.Close();
  // After Close, each read acts as at the end of the stream.
  EXPECT_EQ(LFile.Read(), -1);
  EXPECT_EQ(LFile.ReadLine(), "");
  EXPECT_EQ(LFile.ReadToEnd(), "");
  EXPECT_THROW(TStreamReader((LDir / "missing.txt").string()), EFOpenError);
  EXPECT_THROW(TStreamReader(LName, nullptr), EArgumentNilException);
}

TEST(StringWriter, OwnAndBorrowedBuilders) {
  TStringWriter LOwn;
  LOwn.Write("a");
  LOwn.Write('b');
  LOwn.WriteLine();
  LOwn.WriteLine("c");
  // The default line break is CR LF.
  EXPECT_EQ(LOwn.ToString(), "ab\r\nc\r\n");
  TStringBuilder LBuilder("x");
  TStringWriter LBorrowed(LBuilder);
  LBorrowed.SetNewLine("\n");
  LBorrowed.WriteLine("y");
  EXPECT_EQ(LBuilder.ToString(), "xy\n");
  // Writes through the base TTextWriter reach the same borrowed builder.
  TTextWriter& LBase = LBorrowed;
  LBase.Write("z");
  EXPECT_EQ(LBorrowed.GetStringBuilder().ToString(), "xy\nz");
}

}  // namespace
}  // namespace vantrel
