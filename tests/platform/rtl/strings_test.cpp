/*
 * Checks text handling: UTF-8 and UTF-16 conversion with U+FFFD for malformed input, and the
 * TEncoding instances with their bytes, preambles, code-page lookup and byte-order-mark detection.
 * It also covers TStringBuilder editing and range checks, and TStringList line splitting, sorting
 * and duplicates. Further tests cover name=value pairs, delimited text and loading and saving
 * through files, bytes and streams. Mixed, with characters of every UTF-8 length, is shared by
 * several tests.
 */
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// "aä€😀": 1 + 2 + 3 + 4 UTF-8 bytes, 1 + 1 + 1 + 2 UTF-16 units.
const std::string Mixed = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";

// Copies the raw bytes of a string, so expected encodings can be written as UTF-8 literals.
TBytes Bytes(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// Utf16Length counts code units, so the four-byte character counts as two. StringByteSize counts
// UTF-8 bytes.
TEST(Utf16, CountsAndConversions) {
  EXPECT_EQ(Utf16Length(Mixed), 5u);
  EXPECT_EQ(StringByteSize(Mixed), 10u);
  EXPECT_EQ(Utf8ToUtf16(Mixed), u"a\u00E4\u20AC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Mixed)), Mixed);
  // Bad input: a stray continuation byte, a cut-off sequence, an overlong form,
  // an encoded surrogate and an unpaired UTF-16 surrogate all become U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\x80x"), u"\uFFFDx");
  // A truncated three-byte sequence gives one replacement for each of its two bytes here, not one
  // for the whole sequence.
  EXPECT_EQ(Utf8ToUtf16("x\xE2\x82"), u"x\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  // A lone high surrogate becomes the three-byte UTF-8 form of U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
}

// For each encoding the test checks its bytes and preamble, and that GetByteCount agrees with
// GetBytes. GetMaxByteCount must be an upper bound for the UTF-16 length.
TEST(Encoding, RoundTripsAndPreambles) {
  struct Case {
    const TEncoding* Encoding;
    TBytes Expected;
    TBytes Preamble;
  };
  const std::string LText = "A\xC3\xA4\xE2\x82\xAC";  // "Aä€"
  // Characters with no mapping in a single-byte encoding become '?'.
  const Case LCases[] = {
      {TEncoding::UTF8(), Bytes(LText), {0xEF, 0xBB, 0xBF}},
      {TEncoding::Unicode(), {'A', 0, 0xE4, 0, 0xAC, 0x20}, {0xFF, 0xFE}},
      {TEncoding::BigEndianUnicode(), {0, 'A', 0, 0xE4, 0x20, 0xAC}, {0xFE, 0xFF}},
      {TEncoding::CodePage437(), {'A', 0x84, '?'}, {}},
      {TEncoding::ASCII(), {'A', '?', '?'}, {}},
  };
  for (const Case& C : LCases) {
    SCOPED_TRACE(C.Encoding->EncodingName());
    EXPECT_EQ(C.Encoding->GetBytes(LText), C.Expected);
    EXPECT_EQ(C.Encoding->GetPreamble(), C.Preamble);
    EXPECT_EQ(C.Encoding->GetByteCount(LText), C.Expected.size());
    EXPECT_GE(C.Encoding->GetMaxByteCount(Utf16Length(LText)), C.Expected.size());
    // Comparing pointers requires GetEncoding to hand back the same shared instance for a code
    // page.
    EXPECT_EQ(TEncoding::GetEncoding(C.Encoding->CodePage()), C.Encoding);
  }
  EXPECT_EQ(TEncoding::Unicode()->GetString(TEncoding::Unicode()->GetBytes(Mixed)), Mixed);
  EXPECT_EQ(TEncoding::BigEndianUnicode()->GetString(TEncoding::BigEndianUnicode()->GetBytes(Mixed)), Mixed);
  // An odd trailing byte in UTF-16 input becomes one U+FFFD.
  EXPECT_EQ(TEncoding::Unicode()->GetString(TBytes{'A', 0, 'B'}), "A\xEF\xBF\xBD");  // cut-off unit
  EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes{'a', 0xFF, 'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(TEncoding::ASCII()->GetString(TBytes{'a', 0xC3}), "a?");
  EXPECT_THROW(TEncoding::GetEncoding(1252), EEncodingError);
}

// A sample of upper-half bytes is checked both ways against reference code points. Then all 256
// bytes must round-trip, so the table maps one-to-one.
TEST(Encoding, CodePage437BothWays) {
  // Reference code points for a sample of the upper half.
  const std::pair<uint8_t, char32_t> LCases[] = {{0x80, 0xC7},   {0x81, 0xFC},   {0x9E, 0x20A7},
                                                 {0xB0, 0x2591}, {0xE1, 0xDF},   {0xE3, 0x3C0},
                                                 {0xFB, 0x221A}, {0xFF, 0xA0}};
  for (auto [Byte, Code] : LCases) {
    std::string LChar;
    // AppendCodePoint adds the code point to LChar as UTF-8.
    AppendCodePoint(LChar, Code);
    EXPECT_EQ(TEncoding::CodePage437()->GetString(TBytes{Byte}), LChar);
    EXPECT_EQ(TEncoding::CodePage437()->GetBytes(LChar), TBytes{Byte});
  }
  TBytes LAll(256);
  for (int I = 0; I < 256; ++I) LAll[I] = static_cast<uint8_t>(I);
  EXPECT_EQ(TEncoding::CodePage437()->GetBytes(TEncoding::CodePage437()->GetString(LAll)), LAll);
}

// GetBufferEncoding returns the preamble length to skip and fills a null encoding. Without a full
// mark, including a truncated one and an empty buffer, it picks UTF-8 and skips nothing.
TEST(Encoding, DetectsByteOrderMarks) {
  struct Case {
    TBytes Data;
    const TEncoding* Expected;
    size_t Skip;
  };
  const Case LCases[] = {
      {{0xEF, 0xBB, 0xBF, 'x'}, TEncoding::UTF8(), 3},
      {{0xFF, 0xFE, 'x', 0}, TEncoding::Unicode(), 2},
      {{0xFE, 0xFF, 0, 'x'}, TEncoding::BigEndianUnicode(), 2},
      {{'x', 'y'}, TEncoding::UTF8(), 0},
      {{0xEF, 0xBB}, TEncoding::UTF8(), 0},
      {{}, TEncoding::UTF8(), 0},
  };
  for (const Case& C : LCases) {
    const TEncoding* LEncoding = nullptr;
    EXPECT_EQ(TEncoding::GetBufferEncoding(C.Data, LEncoding), C.Skip);
    EXPECT_EQ(LEncoding, C.Expected);
  }
  // An encoding given by the caller is kept and nothing is skipped, even when the buffer starts
  // with a UTF-8 mark.
  const TEncoding* LGiven = TEncoding::CodePage437();
  EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF}, LGiven), 0u);
  EXPECT_EQ(LGiven, TEncoding::CodePage437());
}

// Each Append returns the builder for chaining. The double 2.5 is written as "2.5", and
// AppendFormat takes printf-style formats, so "%.2d" turns 3 into "03".
TEST(StringBuilder, AppendRemoveAndRange) {
  TStringBuilder B;
  B.Append("a").Append(',').Append(42).Append(',').Append(2.5).Append(size_t(7)).AppendFormat("[%.2d]", 3);
  EXPECT_EQ(B.ToString(), "a,42,2.57[03]");
  B.Remove(B.Length() - 1, 1);
  EXPECT_EQ(B.ToString(), "a,42,2.57[03");
  EXPECT_EQ(B.Chars(0), 'a');
  // Indexes are range checked. Remove past the end raises instead of clipping.
  EXPECT_THROW(B.Chars(B.Length()), EArgumentOutOfRangeException);
  EXPECT_THROW(B.Remove(3, 100), EArgumentOutOfRangeException);
  B.Clear().Insert(0, "yz").Insert(0, "x").Replace("y", "Y");
  EXPECT_EQ(B.ToString(), "xYz");
}

// SetText accepts CRLF, LF and a lone CR as breaks, and an empty line between breaks stays an
// item. Text always writes CRLF, including after the last line.
TEST(StringList, LinesAndText) {
  TStringList L;
  L.SetText("one\r\ntwo\nthree\rfour\r\n\r\nsix");
  ASSERT_EQ(L.Count(), 6);
  EXPECT_EQ(L[3], "four");
  EXPECT_EQ(L[4], "");
  EXPECT_EQ(L.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nsix\r\n");
  // A trailing break does not add an empty last item, and empty text gives no items.
  L.SetText("a\r\n");
  EXPECT_EQ(L.Count(), 1);
  L.SetText("");
  EXPECT_EQ(L.Count(), 0);
  EXPECT_THROW(L.Strings(0), EListError);
  EXPECT_THROW(L.Delete(-1), EListError);
  // On an empty list only index 0 may be inserted at.
  EXPECT_THROW(L.Insert(1, "x"), EListError);
}

// With sorting on, the comparison ignores case. By default a duplicate Add is dropped without
// error.
TEST(StringList, SortedFindAndDuplicates) {
  TStringList L;
  L.SetSorted(true);
  for (const char* S : {"banana", "Apple", "cherry", "apple"}) L.Add(S);
  EXPECT_EQ(L.Count(), 3);  // "apple" is a duplicate of "Apple" ignoring case
  EXPECT_EQ(L[0], "Apple");
  int I;
  EXPECT_TRUE(L.Find("CHERRY", I));
  EXPECT_EQ(I, 2);
  EXPECT_FALSE(L.Find("blueberry", I));
  EXPECT_EQ(I, 2);
  EXPECT_EQ(L.IndexOf("BANANA"), 1);
  // A sorted list refuses inserts at a chosen index.
  EXPECT_THROW(L.Insert(0, "x"), EListError);
  L.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(L.Add("apple"), EListError);
  L.SetDuplicates(TDuplicates::dupAccept);
  L.Add("apple");
  EXPECT_EQ(L.Count(), 4);
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf("APPLE"), -1);
  TStringList U;
  U.Add("b");
  U.Add("B");
  EXPECT_EQ(U.IndexOf("B"), 0);  // not sorted, case-insensitive by default
}

// Names splits at the first '=', so the value keeps later ones. A line with no '=' has an empty
// name, and Values looks up names ignoring case.
TEST(StringList, NamesAndValues) {
  TStringList L;
  L.SetText("Width=10\nName=a=b\nNoValue");
  EXPECT_EQ(L.Names(1), "Name");
  EXPECT_EQ(L.ValueFromIndex(1), "a=b");
  EXPECT_EQ(L.Values("width"), "10");
  EXPECT_EQ(L.Values("NoValue"), "");
  EXPECT_EQ(L.Names(2), "");
  L.SetValue("Height", "5");
  L.SetValue("Width", "20");
  // An existing name is replaced in place and a new one is appended. An empty value deletes the
  // line, which is why Name is gone from Text.
  L.SetValue("Name", "");
  EXPECT_EQ(L.Text(), "Width=20\r\nNoValue\r\nHeight=5\r\n");
}

// Each case is parsed, then written back with DelimitedText and parsed again. The items must
// survive the round trip.
TEST(StringList, DelimitedText) {
  struct Case {
    const char* Text;
    char Delimiter;
    bool Strict;
    std::vector<std::string> Items;
  };
  // When not strict, blanks around items are trimmed and also split items. Quotes keep a delimiter
  // inside an item, a doubled quote reads as one, and a trailing delimiter adds an empty item.
  const Case LCases[] = {
      {"a,b,c", ',', false, {"a", "b", "c"}},
      {" a , b ", ',', false, {"a", "b"}},
      {"a b,c", ',', false, {"a", "b", "c"}},  // blanks separate when not strict
      {"\"x, y\",\"say \"\"hi\"\"\"", ',', false, {"x, y", "say \"hi\""}},
      {"a,,b,", ',', false, {"a", "", "b", ""}},
      {"a  b", ' ', true, {"a", "", "b"}},  // strict single-space split keeps empty items
      {"a b, c", ',', true, {"a b", " c"}},
      {"", ',', false, {}},
  };
  for (const Case& C : LCases) {
    SCOPED_TRACE(C.Text);
    TStringList L;
    L.SetDelimiter(C.Delimiter);
    L.SetStrictDelimiter(C.Strict);
    L.SetDelimitedText(C.Text);
    EXPECT_EQ(std::vector<std::string>(L.begin(), L.end()), C.Items);
    TStringList R;
    R.SetDelimiter(C.Delimiter);
    R.SetStrictDelimiter(C.Strict);
    R.SetDelimitedText(L.DelimitedText());  // writing and reading back keeps every item
    EXPECT_EQ(std::vector<std::string>(R.begin(), R.end()), C.Items);
  }
  TStringList L;
  L.Add("plain");
  L.Add("two words");
  L.Add("q\"uote");
  // Items with a blank or a quote are quoted, with inner quotes doubled.
  EXPECT_EQ(L.CommaText(), "plain,\"two words\",\"q\"\"uote\"");
  TStringList E;
  E.Add("");
  // A single empty item is written as a quoted pair so it survives reading back as one item.
  EXPECT_EQ(E.CommaText(), "\"\"");
  E.SetCommaText(E.CommaText());
  EXPECT_EQ(E.Count(), 1);
}

// Each save writes the encoding's mark, and LoadFromFile picks the decoding from that mark.
TEST(StringList, FilesWithEncodings) {
  testing::TempDir LDir;
  TStringList L;
  L.Add("first");
  L.Add(Mixed);
  for (const TEncoding* E : {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
    SCOPED_TRACE(E->EncodingName());
    const std::string LName = (LDir / "list.txt").string();
    L.SaveToFile(LName, E);
    TStringList R;
    R.LoadFromFile(LName);  // the mark tells the encoding
    EXPECT_EQ(R.Text(), L.Text());
  }
  // Without arguments SaveToBytes writes UTF-8 with no mark. Passing true as the second argument
  // adds the UTF-8 mark.
  EXPECT_EQ(L.SaveToBytes(), Bytes("first\r\n" + Mixed + "\r\n"));  // UTF-8 without mark
  EXPECT_EQ(L.SaveToBytes(nullptr, true)[0], 0xEF);
  TStringList R;
  // With an explicit encoding the bytes are decoded through it. A bare LF still ends a line, and
  // Text writes CRLF.
  R.LoadFromBytes(TBytes{0x84, '\n', 0x94}, TEncoding::CodePage437());
  EXPECT_EQ(R.Text(), "\xC3\xA4\r\n\xC3\xB6\r\n");
  TBytesStream LStream;
  LStream.WriteBuffer("xx", 2);
  // SaveToStream starts at the stream's position, so the "xx" prefix stays. Loading from position
  // 2 finds the UTF-16 mark.
  L.SaveToStream(LStream, TEncoding::Unicode());  // at the stream's position
  LStream.SetPosition(2);
  R.LoadFromStream(LStream);
  EXPECT_EQ(R.Text(), L.Text());
  // A missing file raises EFOpenError on load, and a missing folder raises EFCreateError on save.
  EXPECT_THROW(R.LoadFromFile((LDir / "missing.txt").string()), EFOpenError);
  EXPECT_THROW(R.SaveToFile((LDir / "no/such/dir.txt").string()), EFCreateError);
}

}  // namespace
}  // namespace vantrel
