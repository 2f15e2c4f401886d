// The XML library's document: the dialect it reads, its errors, and round trips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/xml/document.h"
#include "lib/xml/parser.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// The tree as text: kind, qualified name, raw value, attributes; children indented.
void Dump(const TVx_XmlNode* ANode, std::string& AOut, int ADepth = 0) {
  AOut.append(size_t(ADepth) * 2, ' ');
  AOut += std::to_string(int(ANode->kind())) + " " + ANode->getQualifiedName() + " [" + ANode->getRawValue() + "]";
  const auto* LElement = dynamic_cast<const TVx_XmlElement*>(ANode);
  if (LElement && LElement->attributes())
    for (const auto& LEntry : *LElement->attributes())
      AOut += " " + LEntry.Node->getQualifiedName() + "=" + LEntry.Node->getRawValue();
  AOut += "\n";
  if (LElement && LElement->nodes())
    for (const TVx_XmlElement* LChild : *LElement->nodes()) Dump(LChild, AOut, ADepth + 1);
}

// The content below the header (whose attributes the writer completes).
std::string DumpOf(const TVx_XmlDocument& ADocument) {
  std::string LText;
  if (const auto* LRoot = dynamic_cast<const TVx_XmlElement*>(ADocument.root()))
    if (LRoot->nodes())
      for (const TVx_XmlElement* LChild : *LRoot->nodes()) Dump(LChild, LText);
  return LText;
}

std::string ParseError(const std::string& AText) {
  TVx_XmlDocument LDocument;
  try {
    LDocument.loadFromString(AText);
  } catch (const EVx_XmlParseError& E) {
    return E.Message();
  }
  return "(no error)";
}

TEST(VxXmlDocument, ReadsTheDialect) {
  TVx_XmlDocument LDocument;
  LDocument.loadFromString("<?xml version=\"1.0\"?><a x='1'y=\"2\"><b/>one<![CDATA[x < y]]><!-- c -->two</a>");
  ASSERT_NE(LDocument.root(), nullptr);
  EXPECT_EQ(LDocument.root()->kind(), vxDocument);
  auto* LA = static_cast<TVx_XmlElement*>(LDocument.root())->find("a");
  ASSERT_NE(LA, nullptr);
  EXPECT_EQ(LA->attribute_raw("x"), "1");
  EXPECT_EQ(LA->attribute_raw("y"), "2");
  EXPECT_EQ(LA->getRawValue(), "onetwo");
  const TVx_XmlElement* LData = LA->find("CDATA");
  ASSERT_NE(LData, nullptr);
  EXPECT_EQ(LData->kind(), vxData);
  EXPECT_EQ(LData->getRawValue(), "x < y");
  EXPECT_EQ(LA->find("COMMENT")->getRawValue(), " c ");
  EXPECT_EQ(LDocument.node_count(), 6);  // header, a, b, data, comment, end tag

  TVx_XmlDocument LNamespaced;
  LNamespaced.loadFromString("<?xml?><!DOCTYPE note><p:a xmlns:p=\"u\" p:k=\"v\">a &amp; b &lt;&#65;&#x42;&gt; &c</p:a>");
  auto* LP = static_cast<TVx_XmlElement*>(LNamespaced.root())->find("a");
  ASSERT_NE(LP, nullptr);
  EXPECT_EQ(LP->namespace_(), "p");
  EXPECT_EQ(LP->getRawValue(), "a & b <AB> &c");  // an unknown reference stays text
  EXPECT_EQ(static_cast<TVx_XmlElement*>(LNamespaced.root())->find("DOCTYPE")->getRawValue(), " note");

  // Nothing but blanks, or constructs before a header, leave no root.
  for (const char* LText : {"", "  \r\n ", "<!-- only a comment --><a/>"}) {
    TVx_XmlDocument LEmpty;
    LEmpty.loadFromString(LText);
    EXPECT_EQ(LEmpty.root(), nullptr) << LText;
  }
}

TEST(VxXmlDocument, MalformedDocumentsNameTheFaultAndWhereItIs) {
  struct TCase {
    std::string Text;
    const char* Message;
  } const LCases[] = {
      {"<?xml?><a></b>", "failed to close tag \"a\" - closing tag \"b\" found instead"},
      {"<?xml?><a>", "tag \"a\" not closed"},
      {"<?xml?><p:a/>", "namespace \"p\" not defined for tag \"a\""},
      {"<?xml?><a q:x=\"1\" xmlns:q=\"u\"/>", "namespace \"q\" not defined for attribute \"x\""},
      {"<?xml?><a x=1/>", "invalid character"},
      {"<?xml?><a x/y/>", "\">\" expected behind \"/\""},
      {"<?xml?><a ?>", "invalid charater \"?\" - only allowed for xml header tag"},
      {"<?xml ?x>", "invalid charater - \">\" expected behind \"?\""},
      {"<?xml?><a $=\"1\"/>", "invalid character for token"},
      {"<?xml?><a p:", "incomplete namespace declaration \"p\" for attribute name"},
      {"<?xml?><a x y=\"1\"/>", "invalid character while parsing attribute \"x\""},
      {"<?xml?><a x=\"1\"", "tag \"a\" not closed"},
      {std::string("<?xml?><a x=\"1\"\0", 17), "unexpected end of data (#0)"},
      {"<?xml?><a x=\"1\" \xEF\xBF\xBF", "unexpected end of data (#$FFFF)"},
      {"<?pi?>", "xml header expected"},
      {"<?xml:x?>", "namespace declaration not allowed for xml core node"},
      {"<?xml xmlns:p=\"u\"?><p:a/>", "namespace declaration not allowed for node \"xml\""},
      {"<?xml?><?xml?>", "xml header already exist"},
      {"<?xml?><!-x>", "\"<!--\" expected for valid comment, but \"<!-\" found"},
      {"<?xml?><!DOCTIPE x>", "\"<!DOCTYPE\" expected for valid doctype-definition, but \"<!D?\" found"},
      {"<?xml?><![CDAT[x]]>", "invalid character - \"CDATA[\" expected behind \"<![\""},
      {"<?xml?><![CDATA x", "invalid character - \"[\" expected behind \"<![CDATA\""},
      {"<?xml?><![CDATA[x", "invalid character found - \"]\" expected"},
      {"<?xml?><!-- x", "invalid character found - \"-\" expected"},
      {"<?xml?></a>", "failed to close tag \"xml\" - closing tag \"a\" found instead"},
      {"</a>", "parent node is not a xml element"},
      {"<?xml?><a></a x>", "invalid character in closing tag a"},
      {"<?xml?><a>x>y</a>", "invalid character \">\" found"},
      {"<?xml?><a/>text", "(no error)"},  // text after the root is the header's
      {"text<?xml?>", "node values only allowed for element nodes"},
      {std::string("<?xml?>< \0", 10), "invalid char in tag name"},
      {"<?xml?><p:", "incomplete namespace declaration \"p\" for tag name"},
      {"<?xml version=\"1.0\"/><a/>", "xml header must end with \"?>\""},
  };
  for (const TCase& LCase : LCases) {
    const std::string LMessage = ParseError(LCase.Text);
    EXPECT_EQ(LMessage.substr(0, std::string(LCase.Message).size()), LCase.Message) << LCase.Text;
    if (std::string(LCase.Message) != "(no error)") {
      EXPECT_NE(LMessage.find(" [\"\" at "), std::string::npos) << LMessage;
    }
  }
  // The position counts UTF-16 units behind a byte-order mark; lines and columns too.
  const std::string LMessage = ParseError("\xEF\xBB\xBF<?xml?>\r\n<root>\r\n  <item>\r\n</root>");
  EXPECT_EQ(LMessage,
            "failed to close tag \"item\" - closing tag \"root\" found instead [\"\" at 33, line 4, column 7]");
}

TEST(VxXmlDocument, NestingIsBounded) {
  std::string LDeep = "<?xml?>";
  for (int I = 0; I < 600; ++I) LDeep += "<a>";
  EXPECT_EQ(ParseError(LDeep).substr(0, 38), "elements nested deeper than 512 levels");
  std::string LFine = "<?xml?>";
  for (int I = 0; I < 500; ++I) LFine += "<a>";
  for (int I = 0; I < 500; ++I) LFine += "</a>";
  EXPECT_EQ(ParseError(LFine), "(no error)");
}

TEST(VxXmlDocument, NodeCreationHandlerMayTakeOverAttributes) {
  TVx_XmlDocument LDocument;
  int LAsked = 0;
  LDocument.onCreateNode = [&](TObject*, TVx_StreamReader*, TVx_XmlNode* ACurrent, const std::string&,
                               const std::string& AName, TVx_XmlNodeKind AKind, TVx_XmlNode*& ANode) {
    ++LAsked;
    if (AKind == vxAttribute) ANode = new TVx_XmlAttribute(nullptr, ACurrent, "", AName);
  };
  // The handler read no value, so the parser meets "=" where a name must start.
  EXPECT_EQ(ParseError("<?xml?><a x=\"1\"/>").find("invalid character for token"), std::string::npos);
  try {
    LDocument.loadFromString("<?xml?><a x=\"1\"/>");
    FAIL();
  } catch (const EVx_XmlParseError& E) {
    EXPECT_EQ(E.Message().substr(0, 27), "invalid character for token");
  }
  EXPECT_EQ(LAsked, 3);  // header, element, attribute
}

TEST(VxXmlDocument, LoadingTwiceFailsOnTheSecondHeader) {
  TVx_XmlDocument LDocument;
  LDocument.loadFromString("<?xml?><a/>");
  try {
    LDocument.loadFromString("<?xml?><a/>");
    FAIL();
  } catch (const EVx_XmlParseError& E) {
    EXPECT_EQ(E.Message().substr(0, 24), "xml header already exist");
  }
  EXPECT_NE(LDocument.root(), nullptr);  // the first tree stays
}

// Documents in different encodings and with everything the writer must escape.
struct TRoundTrip {
  const char* Name;
  std::string Text;
};

std::vector<TRoundTrip> RoundTripCases() {
  return {
      {"plain", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root a=\"1\"><item id=\"x\">text</item><empty/></root>"},
      {"bom", "\xEF\xBB\xBF<?xml version=\"1.0\"?><root><n>\xC3\xA4\xE2\x82\xAC</n></root>"},
      {"entities", "<?xml?><r v=\"&lt;&amp;&quot;&gt;\">&lt;b&gt; &amp; &#32;lead and trail&#9;</r>"},
      {"quotes", "<?xml?><r single='it&apos;s \"x\"' double=\"line&#10;break\tand tab\"/>"},
      {"cdata", "<?xml?><r><![CDATA[ keep <all> & spaces ]]><![CDATA[a]]]]><![CDATA[>b]]></r>"},
      {"comments", "<?xml?><r><!-- a comment --><x/><!----></r>"},
      {"namespaces", "<?xml?><p:r xmlns:p=\"urn:p\" p:a=\"1\"><p:c/></p:r>"},
      {"deep", "<?xml?><a><b><c><d><e>leaf</e></d></c></b></a>"},
      {"doctype before the header", "<!DOCTYPE note><?xml version=\"1.0\"?><note kind=\"x\">text</note>"},
      // A declaration and an attribute named like its prefix, in either order.
      {"prefix and attribute", "<?xml?><p:a xmlns:p=\"u\" p=\"1\"><p:b p=\"2\"/></p:a>"},
      {"attribute and prefix", "<?xml?><a p=\"1\" xmlns:p=\"u\"><p:b/></a>"},
  };
}

TBytes Utf16WithMark(const std::string& AText) {
  TBytes LBytes = {0xFF, 0xFE};
  for (char16_t C : Utf8ToUtf16(AText)) {
    LBytes.push_back(uint8_t(C & 0xFF));
    LBytes.push_back(uint8_t(C >> 8));
  }
  return LBytes;
}

TEST(VxXmlDocument, WritesAndReadsBackWhatItWroteByteForByte) {
  for (const TRoundTrip& LCase : RoundTripCases()) {
    std::string LText = LCase.Text;
    if (LText.compare(0, 3, "\xEF\xBB\xBF") == 0) LText.erase(0, 3);
    for (bool LWide : {false, true}) {
      TVx_XmlDocument LFirst;
      LWide ? LFirst.loadFromBytes(Utf16WithMark(LText)) : LFirst.loadFromString(LCase.Text);
      for (bool LBeautify : {false, true}) {
        const TBytes LWritten = LFirst.saveToBytes(LBeautify);
        ASSERT_FALSE(LWritten.empty()) << LCase.Name;
        EXPECT_NE(LWritten[0], 0xEF) << "no byte-order mark";
        TVx_XmlDocument LSecond;
        LSecond.loadFromBytes(LWritten);
        EXPECT_EQ(DumpOf(LSecond), DumpOf(LFirst)) << LCase.Name;
        EXPECT_EQ(LSecond.saveToBytes(LBeautify), LWritten) << LCase.Name << (LBeautify ? " beautified" : "");
      }
    }
  }
  // What was escaped comes back as it was stored.
  TVx_XmlDocument LDocument;
  LDocument.loadFromString(RoundTripCases()[2].Text);
  auto* LR = static_cast<TVx_XmlElement*>(LDocument.root())->find("r");
  EXPECT_EQ(LR->attribute_raw("v"), "<&\">");
  EXPECT_EQ(LR->getRawValue(), "<b> & \x20lead and trail\t");
  TVx_XmlDocument LData;
  LData.loadFromString(RoundTripCases()[4].Text);
  const TVx_XmlElement* LSections = static_cast<TVx_XmlElement*>(LData.root())->find("r");
  ASSERT_EQ(LSections->childCount(), 2);
  EXPECT_EQ(LSections->nodes()->Items(1)->getRawValue(), "a]]>b");
}

// What a load gives: the content, both written forms and the header's attributes, or
// the error message with its position.
std::string Outcome(TVx_XmlDocument& ADocument, const std::function<void()>& ALoad) {
  try {
    ALoad();
  } catch (const EVx_XmlParseError& E) {
    return E.Message() + Format(" @%d:%d:%d", int32_t(E.Position()), E.Line(), E.Column());
  }
  std::string LText = DumpOf(ADocument);
  try {
    if (ADocument.root()) LText += ADocument.saveToString(false) + "|" + ADocument.saveToString(true);
  } catch (const EVx_XmlStoringError& E) {
    LText += E.Message();
  }
  return LText;
}

// UTF-8 text in memory is read where it lies, other text through the positional reader
// (which a node-creation handler sees): both give the same trees, the same output and
// the same errors at the same UTF-16 positions, lines and columns, also inside and
// behind characters of several bytes and of two UTF-16 units.
TEST(VxXmlDocument, TextInMemoryReadsAsThroughTheReader) {
  const std::string LCases[] = {
      "<?xml?><a x=\"\xC3\xA9\" y='\xF0\x9F\x98\x80'>\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80 &#x1F600;&amp;</a>",
      "<?xml?>\r\n<a>\xF0\x9F\x98\x80\r<b \xC3\xA9=\"1\"/></a>",
      "<?xml?>\n<a x=\"1\" \xF0\x9F\x98\x80/>",
      "<?xml?><a x=\"1\"\xE2\x82\xAC/>",
      "<?xml?><a x=\"\xC3\xA9",
      "<?xml?><a>\xC3\xA9</a\xC3\xA9>",
      "<?xml?><a><!\xC3\xA9x>y</a>",
      "<?xml?><a><!\xC3\xA9x</a>",
      "<?xml?><a><!\xF0\x9F\x98\x80x>y</a>",
      "<?xml?><a>\xC3(\xFF</a>",
      "<?xml?><a>\xEF\xBF\xBF</a>",
      "\xEF\xBB\xBF<?xml?>\r\n<\xE2\x82\xAC/>",
      "<?xml?><a><![CDATA[\xC3\xA9]]]]><![CDATA[>b]]><!-- \xE2\x82\xAC --></a>",
      "<?xml?><p:a xmlns:p=\"u\" p:x=\"\xC3\xA9\"><!DOCTYPE \xC3\xA9></p:a>",
      "<?xml?><a>x</a",
      std::string("<?xml?><a>\xC3\xA9\0</a>", 18),
      "<?xml?><a x=\"&#xD800;\">&#xDC00;&#x110000;&#0;&#65535;&#xFFFE;</a>",
      "<?xml?><a>&#x1F600;\xF0\x9F\x98\x80&lt;\xC3\xA9&gt;</a>",
      "<?xml?><a><![\xC3\xA9" "CDATA[x]]></a>",
      "<?xml?><a><!-\xC3\xA9-></a>",
      "<?xml?><a><?\xC3\xA9 x?></a>",
      "<?xml?><a><?p \xC3\xA9?></a>",
      "<?xml?><\xC3\xA9/>",
      "<?xml?><a \xC3\xA9/>",
      "<?xml?><a x=\xC3\xA9/>",
      "<?xml?><a x='1'\xC3\xA9y='2'/>",
      "<?xml?><a>\xF0\x9F\x98\x80",
      "<?xml?><a>\xF0\x9F\x98\x80<",
      "<?xml?><a>\xF0\x9F\x98\x80</",
      "<?xml?><a><!--\xF0\x9F\x98\x80",
      "<?xml?><a><![CDATA[\xF0\x9F\x98\x80",
      "<?xml?><a><!DOCTYPE \xF0\x9F\x98\x80",
      "<?xml?><a>&\xC3\xA9;</a>",
      "<?xml?><a>&#x\xC3\xA9;</a>",
      "<?xml?><a>&amp\xC3\xA9</a>",
      "<?xml?><a>\xED\xA0\x80</a>",
      "<?xml?><a>\xF4\x90\x80\x80</a>",
      "<?xml?><a>\xC0\x80</a>",
      "<?xml?><a>\xE0\x80\x80</a>",
      "<?xml?><a>\xEF\xBF\xBE</a>",
      "<?xml?><a>\xEF\xBB\xBF</a>",
      "\xEF\xBB\xBF\xEF\xBB\xBF<?xml?><a/>",
      "\xEF\xBB\xBF",
      "",
      "<a/>",
      "<?xml?>\xC3\xA9<a/>",
      "<?xml?><a/>\xC3\xA9",
      "<?xml?><a>\r\n\xC3\xA9\r\n</a>\r\n<!--\xE2\x82\xAC-->",
      "<?xml encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>",
      "<?xml encoding=\"UTF-16\"?><a>\xC3\xA9</a>",
      "<?xml?><a b:c='1'/>",
      "<?xml?><a xmlns:\xC3\xA9='1'/>",
      // Repeated attributes: the last value stands where the first one did.
      "<?xml?><a x=\"1\" y=\"2\" x=\"3\" xy=\"4\" y=\"5\"/>",
      "<?xml?><p:a xmlns:p=\"u\" p:x=\"1\" x=\"2\" p=\"3\" p:x=\"4\" xmlns:p=\"v\" p=\"5\"/>",
      "<?xml?><a a0=\"\" a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\" a8=\"\" a9=\"\" b0=\"\" b1=\"\" b2=\"\" "
      "b3=\"\" b4=\"\" b5=\"\" b6=\"\" b7=\"1\" a3=\"2\" b7=\"3\" b8=\"4\" a0=\"5\"/>",
      "<?xml?><a x=\"1\" x=\"2\" q:x=\"3\"/>",
  };
  {
    TVx_XmlDocument LDocument;
    LDocument.loadFromString(LCases[std::size(LCases) - 4]);
    EXPECT_EQ(DumpOf(LDocument), "0 a [] x=3 y=5 xy=4\n");
  }
  std::vector<std::string> LTexts(std::begin(LCases), std::end(LCases));
  // The text in memory is searched a word at a time: a delimiter, blank or non-blank at
  // every offset from the start of a run, inside a word and past it, in texts shorter
  // than a word and in texts that end there.
  const std::string LBlanks = "\r\n\t \b\t\t\r\n  \t\t\r\n\t\t\t\t\t\t\t\t \r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  for (size_t N = 0; N <= 40; ++N) {
    const std::string LRun = LBlanks.substr(0, N), LFill(N, 'v'), LName = "n" + std::string(N, 'a');
    LTexts.push_back("<?xml?>" + LRun + "<a" + LRun + "x" + LRun + "=" + LRun + "\"" + LFill + "\"" + LRun + "/>" + LRun);
    LTexts.push_back("<?xml?><a x='" + LFill + "&amp;" + LFill + "\"' y=\"" + LFill + "'&lt;\">" + LFill + "&gt;" +
                     LFill + "<b/>" + LRun + LFill + LRun + "</a>");
    LTexts.push_back("<?xml?><" + LName + " " + LName + "='1'>" + LRun + "\x0B" + LRun + "!</" + LName + ">");
    LTexts.push_back("<?xml?><a" + LRun + "\x0B/>");
    LTexts.push_back("<?xml?><a" + LRun + "!/>");
    LTexts.push_back("<?xml?><a x" + LRun + "!/>");
    LTexts.push_back("<?xml?><a>" + LFill + "></a>");
    LTexts.push_back("<?xml?><a>" + LFill + std::string(1, '\0') + "</a>");
    LTexts.push_back("<?xml?><a x=\"" + LFill);
    LTexts.push_back("<?xml?><a x='" + LFill + "&amp;" + LFill);
    LTexts.push_back("<?xml?><a x=\"" + LFill + "\xC3\xA9\"/>" + LRun);
    LTexts.push_back("<?xml?><a>" + LFill + "\xE2\x82\xAC" + LRun);
    LTexts.push_back("<?xml?>" + LRun);
    // Closing tags: the element's own name and ">", and everything that is nearly that.
    for (const std::string& LClose : {LName + ">", LName + " >", LName + "b>", " " + LName + ">", LName, LName + "\0>",
                                      LName.substr(0, N) + ">", "p:" + LName + ">", LName + ":b>", "B" + LName + ">"})
      LTexts.push_back("<?xml?><" + LName + "><b/></" + LClose + LRun);
  }
  for (const char* LText : {"<?xml?><p:a xmlns:p=\"u\"></p:a>", "<?xml?><p:a xmlns:p=\"u\"></a>",
                            "<?xml?><p:a xmlns:p=\"u\"></p:b>", "<?xml?><a><b></a></b>", "<?xml?></xml><a/>",
                            "<?xml?><a/></xml>", "<?xml?><a></A>"})
    LTexts.push_back(LText);
  // Names of every kind of name character, and every ASCII character straight behind one.
  const std::string LNameChars = "AZaz09_-.MmQq";
  for (int C = 1; C < 128; ++C) {
    const std::string LName = LNameChars + char(C) + "x";
    LTexts.push_back("<?xml?><" + LName + " " + LName + "='1'></" + LName + ">");
  }
  LTexts.push_back("<?xml?><a" + LNameChars + "\xC3\xA9=\"1\"/>");
  // A document cut at every byte: texts that end inside a name, a value, a run of
  // blanks, a comment, a data section or a closing tag.
  const std::string LWhole =
      "<?xml version=\"1.0\"?>\r\n<root>\r\n\t\t<item id=\"item_12345678\" kind='flow &amp; more' empty=\"\">\r\n"
      "\t\t\t<!-- a comment of some length -->\r\n\t\t\t<![CDATA[Text of item &amp; more]]>\r\n\t\t\t"
      "<p:x xmlns:p=\"urn:x\">A &lt;b&gt; text of words</p:x>\r\n<!DOCTYPE some type>\t\t</item>\r\n</root>\r\n";
  for (size_t L = 0; L <= LWhole.size(); ++L) LTexts.push_back(LWhole.substr(0, L));
  for (const std::string& LText : LTexts) {
    TVx_XmlDocument LDirect;
    const std::string LExpected = Outcome(LDirect, [&] { LDirect.loadFromString(LText); });
    TVx_XmlDocument LRead;
    // A handler that makes no node of its own only sends the text through the reader.
    LRead.onCreateNode = [](TObject*, TVx_StreamReader*, TVx_XmlNode*, const std::string&, const std::string&,
                            TVx_XmlNodeKind, TVx_XmlNode*&) {};
    EXPECT_EQ(Outcome(LRead, [&] { LRead.loadFromString(LText); }), LExpected) << LText;
  }
}

// A file, a stream in memory, bytes and a string of the same text read alike, and a
// stream is left at the end of what was read.
TEST(VxXmlDocument, FileStreamBytesAndStringReadAlike) {
  vantrel::testing::TempDir LDir;
  for (const std::string& LText : {std::string("<?xml?><a x=\"\xC3\xA9\">t</a>"), std::string("<?xml?><a>\xC3(</a>"),
                                   std::string("<?xml?><a>\xC3\xA9</b>")}) {
    const std::string LFile = (LDir / "a.xml").string();
    {
      std::ofstream LOut(LFile, std::ios::binary);
      LOut << LText;
    }
    TVx_XmlDocument LString;
    const std::string LExpected = Outcome(LString, [&] { LString.loadFromString(LText); });
    TVx_XmlDocument LBytes;
    EXPECT_EQ(Outcome(LBytes, [&] { LBytes.loadFromBytes(TBytes(LText.begin(), LText.end())); }), LExpected);
    TVx_XmlDocument LStream;
    TStringStream LSource(LText);
    LSource.SetPosition(LSource.Size());  // loading starts at the beginning
    EXPECT_EQ(Outcome(LStream, [&] { LStream.loadFromStream(LSource); }), LExpected);
    // The document is read to its end: what follows reads from there.
    EXPECT_EQ(LSource.Position(), LSource.Size()) << LText;
    TVx_XmlDocument LFromFile;
    std::string LFileOutcome = Outcome(LFromFile, [&] { LFromFile.loadFromFile(LFile); });
    // Errors name the file.
    const size_t LNamed = LFileOutcome.find(LFile);
    if (LNamed != std::string::npos) LFileOutcome.erase(LNamed, LFile.size());
    EXPECT_EQ(LFileOutcome, LExpected) << LText;
  }
}

// A tree read on a thread that has ended is like any other: read, edited, and released
// on yet another thread, in pieces and whole.
TEST(VxXmlDocument, TreesOutliveTheThreadThatReadThem) {
  std::string LText = "<?xml version=\"1.0\"?>\n<list>";
  for (int I = 0; I < 5000; ++I)
    LText += "<item id=\"" + std::to_string(I) + "\" kind=\"a long enough kind\"><text>item " + std::to_string(I) +
             " &amp; more</text></item>";
  LText += "</list>";
  TVx_XmlDocument LReference;
  LReference.loadFromString(LText);
  const std::string LDump = DumpOf(LReference);
  const std::string LSaved = LReference.saveToString(true);
  TVx_XmlDocument LOwner;
  std::thread([&] { LOwner.loadFromString(LText); }).join();
  TVx_XmlNode* LTree = LOwner.root();
  ASSERT_NE(LTree, nullptr);
  EXPECT_EQ(DumpOf(LOwner), LDump);
  EXPECT_EQ(LOwner.saveToString(true), LSaved);
  // Every other item goes, then new ones come, and the rest is as it was.
  auto* LList = static_cast<TVx_XmlElement*>(LTree)->find("list");
  ASSERT_NE(LList, nullptr);
  for (int I = LList->childCount() - 1; I >= 0; I -= 2) LList->remove(LList->nodes()->Items(I));
  for (int I = 0; I < 2500; ++I) VxAddElement(LList, "new")->addAttribute("n", I);
  ASSERT_EQ(LList->childCount(), 5000);
  EXPECT_EQ(LList->nodes()->Items(0)->attribute_raw("id"), "0");
  EXPECT_EQ(LList->nodes()->Items(2499)->attribute_raw("id"), "4998");
  EXPECT_EQ(LList->nodes()->Items(4999)->attribute_raw("n"), "2499");
  // Released on yet another thread.
  std::thread([&] { LOwner.setRoot(nullptr); }).join();
  EXPECT_EQ(LOwner.root(), nullptr);
}

// Every node of the tree (attributes and namespace declarations too) names ADocument.
void ExpectDocumentOfAll(const TVx_XmlNode* ANode, const TObject* ADocument) {
  EXPECT_EQ(ANode->document(), ADocument) << ANode->getQualifiedName();
  const TVx_XmlElement* LElement = ANode->asElement();
  if (!LElement) return;
  for (const TVx_XmlAttributeMap* LMap : {LElement->attributes(), LElement->namespaces()})
    if (LMap) LMap->ForEach([&](const TVx_XmlAttribute* LNode) { ExpectDocumentOfAll(LNode, ADocument); });
  if (LElement->nodes())
    for (const TVx_XmlElement* LChild : *LElement->nodes()) ExpectDocumentOfAll(LChild, ADocument);
}

TEST(VxXmlDocument, ReleasedTreeOutlivesItsDocumentAndMovesIntoAnother) {
  const std::string LText =
      "<?xml version=\"1.0\"?><list xmlns:p=\"urn:p\"><p:item id=\"1\" p:w=\"2.5\"><text>a</text></p:item></list>";
  std::unique_ptr<TVx_XmlNode> LTree;
  {
    TVx_XmlDocument LOld;
    TFormatSettings LComma;
    LComma.DecimalSeparator = ',';
    LOld.setFormat(LComma);
    LOld.loadFromString(LText);
    LTree.reset(LOld.releaseRoot());
    ASSERT_NE(LTree, nullptr);
    EXPECT_EQ(LOld.root(), nullptr);
  }
  // The old document is gone: the tree belongs to none and works by the default format.
  ExpectDocumentOfAll(LTree.get(), nullptr);
  auto* LList = LTree->asElement()->find("list");
  ASSERT_NE(LList, nullptr);
  auto* LItem = LList->find("item");
  ASSERT_NE(LItem, nullptr);
  LItem->addAttribute("free", 1.5);
  EXPECT_EQ(LItem->attribute_raw("free"), "1.5");
  VxAddElement(LList, "late")->addAttribute("n", 0.25);
  EXPECT_THROW(LItem->setAttribute("a:b:c", "1"), EVx_XmlParseError);
  ExpectDocumentOfAll(LTree.get(), nullptr);

  // Set as another document's root, the whole tree moves into it and takes its format.
  TVx_XmlDocument LNew;
  TFormatSettings LComma;
  LComma.DecimalSeparator = ',';
  LNew.setFormat(LComma);
  LNew.setRoot(LTree.release());
  ExpectDocumentOfAll(LNew.root(), &LNew);
  LItem->addAttribute("kept", 2.5);
  EXPECT_EQ(LItem->attribute_raw("kept"), "2,5");
  EXPECT_EQ(VxAddElement(LList, "later")->document(), &LNew);
  TVx_XmlDocument LCheck;
  LCheck.loadFromString(LNew.saveToString(false));
  EXPECT_EQ(VxFindTopElement(LCheck, "list")->find("item")->attribute_raw("free"), "1.5");
  EXPECT_EQ(VxFindTopElement(LCheck, "list")->find("item")->attribute_raw("kept"), "2,5");
  EXPECT_EQ(VxFindTopElement(LCheck, "list")->find("late")->attribute_raw("n"), "0.25");
}

// Attributes and elements of a loaded tree taken out by the caller, new ones added and
// one moved into another document's tree: each part lives on whichever goes first.
TEST(VxXmlDocument, PartsTakenOutOfALoadedTreeOutliveItInEitherOrder) {
  for (bool LDocumentFirst : {false, true}) {
    SCOPED_TRACE(LDocumentFirst ? "document freed first" : "parts freed first");
    auto LDocument = std::make_unique<TVx_XmlDocument>();
    LDocument->loadFromString(
        "<?xml?><list><item a=\"1\" b=\"two\" c=\"3\" d=\"4\"><x k=\"v\"/><y/><z/></item><item/></list>");
    TVx_XmlElement* LItem = VxFindTopElement(*LDocument, "list")->find("item");
    ASSERT_NE(LItem, nullptr);
    TVx_XmlAttribute* LTaken = LItem->findAttribute("b");
    LItem->removeAttribute(LTaken);
    LItem->addAttribute("e", "5");
    TVx_XmlNodes* LNodes = LItem->nodes();
    LNodes->SetOwnsObjects(false);
    TVx_XmlElement* LX = LNodes->Items(0);
    LNodes->Delete(0);
    TVx_XmlElement* LZ = LNodes->Items(1);
    EXPECT_EQ(LNodes->Remove(LZ), 1);
    LNodes->SetOwnsObjects(true);
    VxAddElement(LItem, "added")->addAttribute("n", 1);
    TVx_XmlDocument LOther;
    TVx_XmlElement* LOtherRoot = VxNewDeclaration(LOther);
    LOtherRoot->add(LZ);
    LZ->setParent(LOtherRoot);
    LZ->moveToDocument(&LOther);
    LX->setParent(nullptr);
    LX->moveToDocument(nullptr);
    EXPECT_EQ(DumpOf(*LDocument), "0 list []\n  0 item [] a=1 c=3 d=4 e=5\n    0 y []\n    0 added [] n=1\n  0 item []\n");
    if (LDocumentFirst) LDocument.reset();
    EXPECT_EQ(LTaken->getRawValue(), "two");
    EXPECT_EQ(LX->attribute_raw("k"), "v");
    EXPECT_EQ(DumpOf(LOther), "0 z []\n");
    delete LTaken;
    delete LX;
    LDocument.reset();
  }
}

// Checks a file with an XML parser that is not ours; empty when it is well-formed.
std::string IndependentCheck(const std::filesystem::path& AFile) {
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0) return "skip";
  const std::string LCommand = "xmllint --noout '" + AFile.string() + "' 2>&1";
  std::string LOutput;
  if (FILE* LPipe = popen(LCommand.c_str(), "r")) {
    char LBuffer[512];
    while (fgets(LBuffer, sizeof(LBuffer), LPipe)) LOutput += LBuffer;
    if (pclose(LPipe) != 0 && LOutput.empty()) LOutput = "xmllint failed";
  }
  return LOutput;
}

TEST(VxXmlDocument, OutputIsWellFormedForAnIndependentParser) {
  testing::TempDir LDir;
  bool LChecked = false;
  for (const TRoundTrip& LCase : RoundTripCases()) {
    TVx_XmlDocument LDocument;
    LDocument.loadFromString(LCase.Text);
    for (bool LBeautify : {false, true}) {
      const auto LFile = LDir / (std::string(LCase.Name) + (LBeautify ? "_pretty.xml" : ".xml"));
      LDocument.saveToFile(LFile.string(), LBeautify);
      const std::string LResult = IndependentCheck(LFile);
      if (LResult == "skip") GTEST_SKIP() << "xmllint is not installed";
      EXPECT_EQ(LResult, "") << LCase.Name;
      LChecked = true;
    }
  }
  EXPECT_TRUE(LChecked);
}

TEST(VxXmlDocument, NamespaceDeclarationsKeepAttributesOfTheirPrefixsName) {
  TVx_XmlDocument LDocument;
  LDocument.loadFromString("<?xml?><a p=\"1\" xmlns:p=\"u\"><p:b/></a>");
  const TVx_XmlElement* LA = VxFindTopElement(LDocument, "a");
  EXPECT_EQ(LA->attribute_raw("p"), "1");
  ASSERT_NE(LA->namespace_("p"), nullptr);
  EXPECT_EQ(LA->namespace_("p")->getRawValue(), "u");
  EXPECT_EQ(LDocument.saveToString(false),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a p=\"1\" xmlns:p=\"u\"><p:b /></a>");
}

TEST(VxXmlDocument, ADocumentTypeInTheTreeIsNotWritten) {
  // The reader keeps a document type below the header; the writer has no form for it.
  TVx_XmlDocument LDocument;
  LDocument.loadFromString("<?xml version=\"1.0\"?><!DOCTYPE note><note kind=\"x\">text</note>");
  try {
    LDocument.saveToString(false);
    FAIL();
  } catch (const EVx_XmlStoringError& E) {
    EXPECT_EQ(E.Message(), "invalid node kind [\"\" at 0]");
  }
  // Without it the rest is written.
  auto* LRoot = static_cast<TVx_XmlElement*>(LDocument.root());
  LRoot->remove(LRoot->find("DOCTYPE"));
  EXPECT_EQ(LDocument.saveToString(false),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><note kind=\"x\">text</note>");
}

// Where a text may stand: element text, an attribute, a data section, a comment.
enum class TPlace { Text, Attribute, Data, Comment };

// A document holding AText at APlace of an element "a".
void PutText(TVx_XmlDocument& ADocument, TPlace APlace, const std::string& AText) {
  TVx_XmlElement* LA = VxAddElement(VxNewDeclaration(ADocument), "a");
  switch (APlace) {
    case TPlace::Text: LA->setRawValue(AText); break;
    case TPlace::Attribute: LA->setAttribute_raw("x", AText); break;
    case TPlace::Data:
    case TPlace::Comment: {
      TVx_XmlElement* LSection = VxAddElement(LA, APlace == TPlace::Data ? "CDATA" : "COMMENT");
      LSection->setKind(APlace == TPlace::Data ? vxData : vxComment);
      LSection->setRawValue(AText);
      break;
    }
  }
}

std::string TextAt(const TVx_XmlDocument& ADocument, TPlace APlace) {
  const TVx_XmlElement* LA = VxFindTopElement(ADocument, "a");
  if (!LA) return "(no element)";
  switch (APlace) {
    case TPlace::Text: return LA->getRawValue();
    case TPlace::Attribute: return LA->attribute_raw("x");
    default: return LA->childCount() == 1 ? LA->nodes()->Items(0)->getRawValue() : "(no section)";
  }
}

// NUL and U+FFFF (which a reference in a file may give) end the reader's text where
// they stand as they are; every text the writer writes reads back equal, wherever it
// stands and whatever its ends.
TEST(VxXmlDocument, EveryTextItWritesReadsBackEqual) {
  using namespace std::string_literals;
  const std::string LTexts[] = {
      "a\0b"s, "\0"s, "\0lead"s, "trail\0"s, "x\xEF\xBF\xBFy", "\xEF\xBF\xBF", "\xEF\xBF\xBF \0 \xEF\xBF\xBF"s,
      " \0\t\xEF\xBF\xBF<&>\xEF\xBF\xBE\xF0\x9F\x98\x80\r\n\0 "s, "&#0;&#xFFFF;",
  };
  for (const TPlace LPlace : {TPlace::Text, TPlace::Attribute, TPlace::Data, TPlace::Comment})
    for (const std::string& LText : LTexts)
      for (const bool LBeautify : {false, true}) {
        TVx_XmlDocument LFirst;
        PutText(LFirst, LPlace, LText);
        const std::string LWritten = LFirst.saveToString(LBeautify);
        TVx_XmlDocument LSecond;
        try {
          LSecond.loadFromString(LWritten);
        } catch (const EVx_XmlParseError& E) {
          ADD_FAILURE() << int(LPlace) << " " << E.Message() << "\n" << LWritten;
          continue;
        }
        EXPECT_EQ(TextAt(LSecond, LPlace), LText) << int(LPlace) << "\n" << LWritten;
        EXPECT_EQ(LSecond.saveToString(LBeautify), LWritten) << int(LPlace);
      }
  // References in a file give the characters, which are written so that they come back.
  TVx_XmlDocument LRead;
  LRead.loadFromString("<?xml?><a>&#0;x&#xFFFF;y&#65535;&#x0;</a>");
  EXPECT_EQ(TextAt(LRead, TPlace::Text), "\0x\xEF\xBF\xBFy\xEF\xBF\xBF\0"s);
  TVx_XmlDocument LBack;
  LBack.loadFromString(LRead.saveToString(true));
  EXPECT_EQ(TextAt(LBack, TPlace::Text), TextAt(LRead, TPlace::Text));
}

// A text that is not UTF-8 would come back with U+FFFD in place of its bad bytes: it is
// refused with the storing error, which says where it stands; the stream keeps what it
// held, and a file what the last save that went through wrote.
TEST(VxXmlDocument, TextThatIsNotUtf8IsRefusedOnWriting) {
  testing::TempDir LDir;
  const std::string LFile = (LDir / "a.xml").string();
  for (const TPlace LPlace : {TPlace::Text, TPlace::Attribute, TPlace::Data, TPlace::Comment}) {
    const char* LPath[] = {"a", "a/@x", "a/CDATA", "a/COMMENT"};
    TVx_XmlDocument LDocument;
    PutText(LDocument, LPlace, "caf\xC3");
    TStringStream LStream("old");
    try {
      LDocument.saveToStream(LStream, true);
      ADD_FAILURE() << int(LPlace);
    } catch (const EVx_XmlStoringError& E) {
      EXPECT_EQ(E.Message(), Format("invalid UTF-8 in the value of \"%s\" [\"\" at 0]", LPath[int(LPlace)]));
    }
    EXPECT_EQ(LStream.DataString(), "old");

    TVx_XmlDocument LSaved;
    PutText(LSaved, LPlace, "cafe");
    const testing::TRefusedSave LSave = testing::RefusedSave(
        LFile, [&](const std::string& AFile) { LSaved.saveToFile(AFile, true); },
        [&] { PutText(LSaved, LPlace, "caf\xC3"); });
    EXPECT_TRUE(LSave.FileKept) << int(LPlace);
    EXPECT_EQ(LSave.Message, Format("invalid UTF-8 in the value of \"%s\" [\"%s\" at 0]", LPath[int(LPlace)], LFile));
  }
  // The holder is named by its "id" or "name", and bytes that are no UTF-8 are shown as
  // their numbers.
  TVx_XmlDocument LNested;
  TVx_XmlElement* LItem = VxAddElement(VxAddElement(VxNewDeclaration(LNested), "items"), "item");
  LItem->setAttribute_raw("name", "n");
  TVx_XmlElement* LParam = VxAddElement(LItem, "param");
  LParam->setAttribute_raw("name", "said");
  LParam->setRawValue("\xFF");
  EXPECT_EQ(testing::RaisedMessage([&] { LNested.saveToString(true); }),
            "invalid UTF-8 in the value of \"items/item[@name='n']/param[@name='said']\" [\"\" at 0]");
  LItem->setAttribute_raw("id", "k\xE9y");
  EXPECT_EQ(testing::RaisedMessage([&] { LNested.saveToString(true); }),
            "invalid UTF-8 in the value of \"items/item[@id='k\\xE9y']/@id\" [\"\" at 0]");
}

TEST(VxXmlDocument, FilesKeepTheirNameInErrors) {
  testing::TempDir LDir;
  const std::string LFile = (LDir / "bad.xml").string();
  std::ofstream(LFile) << "<?xml?><a>";
  TVx_XmlDocument LDocument;
  try {
    LDocument.loadFromFile(LFile);
    FAIL();
  } catch (const EVx_XmlParseError& E) {
    EXPECT_NE(E.Message().find("[\"" + LFile + "\" at 11"), std::string::npos) << E.Message();
    EXPECT_EQ(E.Line(), 1);
  }
  EXPECT_EQ(LDocument.root(), nullptr);  // a failed header leaves no tree
}

}  // namespace
}  // namespace vantrel
