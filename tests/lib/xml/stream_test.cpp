// The XML library's positional reader and its writer.
#include <gtest/gtest.h>

#include <string>

#include "lib/xml/parser.h"
#include "lib/xml/writer.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

// Reads until Read returns a negative value, which marks the end, and narrows each other value to
// one UTF-16 unit.
std::u16string ReadAll(TVx_StreamReader& AReader) {
  std::u16string LText;
  for (int32_t C = AReader.Read(); C >= 0; C = AReader.Read()) LText += char16_t(C);
  return LText;
}

// The same seven characters are given three ways: plain UTF-8, UTF-8 behind the EF BB BF mark, and
// UTF-16 little-endian behind FF FE. Each must decode to the same text, with the mark skipped.
TEST(VxStreamReader, ByteOrderMarksSelectTheEncodingAndAreNotPartOfTheText) {
  const std::string LText = "<a>\xC3\xA4\xE2\x82\xAC</a>";  // ä €
  TBytesStream LPlain(TBytes(LText.begin(), LText.end()));
  TBytes LWithMark = {0xEF, 0xBB, 0xBF};
  LWithMark.insert(LWithMark.end(), LText.begin(), LText.end());
  TBytesStream LMarked(LWithMark);
  // The same text as UTF-16 little-endian with its mark, read by a default reader.
  TBytes LUtf16 = {0xFF, 0xFE};
  // The literal carries its terminating NUL, so the loop breaks there. Each unit goes low byte
  // first, so U+20AC becomes AC then 20.
  for (char16_t C : u"<a>\u00E4\u20AC</a>") {
    if (!C) break;
    LUtf16.push_back(uint8_t(C & 0xFF));
    LUtf16.push_back(uint8_t(C >> 8));
  }
  TBytesStream LWide(LUtf16);

  TVx_StreamReader LA(&LPlain), LB(&LMarked), LC(&LWide);
  EXPECT_EQ(LB.Current(), -1);  // nothing decoded yet
  EXPECT_EQ(LB.Read(), '<');    // position 0 is the first character after the mark
  // Rewinds after the probing Read, so ReadAll on LB starts again at '<' and not at 'a'.
  LB.setPosition(0);
  const std::u16string LExpected = u"<a>\u00E4\u20AC</a>";
  EXPECT_EQ(ReadAll(LA), LExpected);
  EXPECT_EQ(ReadAll(LB), LExpected);
  EXPECT_EQ(ReadAll(LC), LExpected);
  // The mark, and not the reader's default, chose the decoder that is in use.
  EXPECT_EQ(LC.CurrentEncoding()->CodePage(), 1200);
}

// 4095 'x' bytes put the three-byte euro sign across byte 4096. The text is 4095 + 1 + 2 = 4098
// units, so a split or repeated character would change the size or the unit at 4095.
TEST(VxStreamReader, ACharacterAcrossABlockBoundaryIsDecodedOnceAndWhole) {
  std::string LText(4095, 'x');
  LText += "\xE2\x82\xAC";  // bytes 4095..4097
  LText += "yz";
  TBytesStream LStream(TBytes(LText.begin(), LText.end()));
  TVx_StreamReader LReader(&LStream);
  const std::u16string LRead = ReadAll(LReader);
  ASSERT_EQ(LRead.size(), 4098u);
  EXPECT_EQ(LRead[4095], u'\u20AC');
  EXPECT_EQ(LRead.substr(4096), u"yz");
}

TEST(VxStreamReader, MovesFreelyAndReportsTheEndWithoutFailing) {
  TStringStream LStream("abc");
  TVx_StreamReader LReader(&LStream);
  EXPECT_TRUE(LReader.eod());  // before any reading
  // Peek runs one ahead of Read from the start, so before any Read it already gives 'b'.
  EXPECT_EQ(LReader.Peek(), 'b');  // the character after the one Read gives
  EXPECT_EQ(LReader.Read(), 'a');
  EXPECT_EQ(LReader.Current(), 'b');
  // From position 1, forward(2) reaches 3, the length of "abc". Peek and Read then give -1 rather
  // than raising a range error.
  LReader.forward(2);
  EXPECT_EQ(LReader.Peek(), -1);  // past the end: none, no range error
  EXPECT_EQ(LReader.Read(), -1);
  EXPECT_TRUE(LReader.eod());
  // revert(1) lands on 3, the length. The later revert(3) goes back to 0, so the next Read gives
  // 'a' again.
  LReader.revert(1);
  EXPECT_EQ(LReader.position(), 3);
  LReader.revert(3);
  EXPECT_EQ(LReader.Read(), 'a');
  // A revert past the start throws and leaves the position at 1. ReadBlock then gets only the
  // remaining "bc": 2 of the 10 units asked for.
  try {
    LReader.revert(5);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "invalid internal index revert");
  }
  TCharArray LBuffer;
  EXPECT_EQ(LReader.ReadBlock(LBuffer, 10), 2);
  EXPECT_EQ(LBuffer[0], u'b');
  // After Close, Read gives -1 and ReadLine gives an empty string; neither throws.
  LReader.Close();
  EXPECT_EQ(LReader.Read(), -1);
  EXPECT_EQ(LReader.ReadLine(), "");
}

// A CR directly followed by LF is one break. The fifth call, past the end, gives an empty line.
TEST(VxStreamReader, LinesEndAtCrLfCrOrLf) {
  TStringStream LStream("a\r\nb\rc\nd");
  TVx_StreamReader LReader(&LStream);
  for (const char* LLine : {"a", "b", "c", "d", ""}) EXPECT_EQ(LReader.ReadLine(), LLine);
  TStringStream LEmpty("");
  TVx_StreamReader LNone(&LEmpty);
  EXPECT_TRUE(LNone.EndOfStream());
  EXPECT_EQ(LNone.ReadToEnd(), "");
}

TEST(VxStreamReader, NilArgumentsAreNamed) {
  TStringStream LStream("x");
  try {
    TVx_StreamReader LReader(nullptr);
    FAIL();
  } catch (const EArgumentNilException& E) {
    EXPECT_NE(E.Message().find("Stream"), std::string::npos);
  }
  // A nullptr in the second argument throws the same exception type as a nullptr stream.
  EXPECT_THROW(TVx_StreamReader(&LStream, nullptr, true, 10), EArgumentNilException);
}

TEST(VxStreamWriter, IndentsOnlyWhenBeautifying) {
  TStringStream LStream;
  TVx_StreamWriter LPretty(&LStream, true);
  // Two indents and one outdent leave one level, so write(..., true) puts a single tab before "x".
  LPretty.indent();
  LPretty.indent();
  LPretty.outdent();
  LPretty.write("x", true);
  LPretty.crlf();
  EXPECT_EQ(LPretty.ToString(), "\tx\r\n");
  // Without beautifying, indent adds no tab.
  TVx_StreamWriter LFlat(&LStream, false);
  LFlat.indent();
  LFlat.write("x", true);
  EXPECT_EQ(LFlat.ToString(), "x");
}

TEST(VxStreamWriter, FlushRewritesFromTheStartAndCutsWhatWasBehind) {
  // The stream starts as 20 '#' bytes, longer than the document.
  TStringStream LStream(std::string(20, '#'));
  TVx_StreamWriter LWriter(&LStream, false);
  LWriter.write("0123456789");
  // flush writes from offset 0 and cuts the 10 old bytes that were left behind. A second flush
  // gives the same 10 bytes rather than appending them again.
  LWriter.flush();
  EXPECT_EQ(LStream.DataString(), "0123456789");  // no stale bytes behind the document
  LWriter.flush();
  EXPECT_EQ(LStream.DataString(), "0123456789");
}

TEST(VxStreamWriter, EscapesEveryPlaceSoTheTextComesBack) {
  using namespace std::string_view_literals;
  struct TCase {
    TVx_Escape Escape;
    std::string_view Text;
    std::string_view Written;
  } const LCases[] = {
      {TVx_Escape::Text, "a<b>&c", "a&lt;b&gt;&amp;c"},
      {TVx_Escape::Text, " x\t", "&#32;x&#9;"},
      // The reader's text ends at NUL and U+FFFF, wherever they stand.
      {TVx_Escape::Text, "a\0b\0"sv, "a&#0;b&#0;"},
      {TVx_Escape::Text, "\xEF\xBF\xBFx\xEF\xBF\xBE\xEF\xBF\xBF", "&#xFFFF;x\xEF\xBF\xBE&#xFFFF;"},
      {TVx_Escape::Attribute, "say \"hi\" & 'bye'\n", "say &quot;hi&quot; &amp; 'bye'&#10;"},
      {TVx_Escape::Attribute, "a\0\xEF\xBF\xBF\xC3\xA9"sv, "a\0\xEF\xBF\xBF\xC3\xA9"sv},
      {TVx_Escape::Data, "a]]>b", "a]]]]><![CDATA[>b"},
      {TVx_Escape::Comment, "a--b-", "a- -b- "},
  };
  // A writer built without a stream still collects text, which ToString returns. write reports
  // success as its result.
  for (const TCase& LCase : LCases) {
    TVx_StreamWriter LWriter(nullptr, false);
    EXPECT_TRUE(LWriter.write(LCase.Text, LCase.Escape)) << LCase.Text;
    EXPECT_EQ(LWriter.ToString(), LCase.Written) << LCase.Text;
  }
  // Text that is not UTF-8 would come back with U+FFFD in place of its bad bytes: no
  // place takes it.
  for (const TVx_Escape LEscape : {TVx_Escape::Text, TVx_Escape::Attribute, TVx_Escape::Data, TVx_Escape::Comment})
    for (const std::string_view LBad : {"\xC3(", "ab\xFF", "\xED\xA0\x80", "\xC0\x80", "x\xF4\x90\x80\x80", " \xE2\x82"}) {
      // Each malformed UTF-8 input makes write return false in all four places.
      TVx_StreamWriter LWriter(nullptr, false);
      EXPECT_FALSE(LWriter.write(LBad, LEscape)) << LBad << " " << int(LEscape);
    }
}

}  // namespace
}  // namespace vantrel
