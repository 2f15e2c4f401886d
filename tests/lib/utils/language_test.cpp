// Language ids and language maps in their XML and JSON forms.
#include <gtest/gtest.h>

#include <memory>

#include "lib/utils/language.h"
#include "lib/xml/document.h"
#include "lib/xml/writer.h"
#include "platform/rtl/json.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

TEST(Language, NamesAndIdsConvertBothWaysWithFallbacks) {
  EXPECT_EQ(GetLanguageId("de-at"), 3);
  EXPECT_EQ(GetLanguageId("EN-US"), 0);
  EXPECT_EQ(GetLanguageId("fr-fr"), 0);
  EXPECT_EQ(GetLanguageName(4), "de-ch");
  EXPECT_EQ(GetLanguageName(7), "en-us");
  EXPECT_EQ(GetLanguageName(-1), "en-us");
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(GetLanguageId(GetLanguageName(I)), I);
}

TVx_XmlElement* Parse(TVx_XmlDocument& ADocument, const char* AText) {
  ADocument.loadFromString(AText);
  return static_cast<TVx_XmlElement*>(ADocument.root())->nodes()->Items(0);
}

TEST(LanguageMap, ReadsTheSingleAndTheMultilingualForm) {
  TVantrelLanguageMap LMap;
  LMap.AddOrSetValue("en-us", "Hello");
  struct TCase {
    const char* Text;
    const char* Key;  // the entry set, or null for none
  } const LCases[] = {
      {"<?xml?><t id=\"de-de\">Hallo</t>", "de-de"},
      {"<?xml?><t lang=\"de-at\">Servus</t>", "de-at"},
      {"<?xml?><t>ohne</t>", nullptr},
  };
  for (const TCase& LCase : LCases) {
    TVx_XmlDocument LDocument;
    const int LBefore = LMap.Count();
    LMap.FromXml(Parse(LDocument, LCase.Text));
    EXPECT_EQ(LMap.Count(), LBefore + (LCase.Key ? 1 : 0)) << LCase.Text;
    EXPECT_EQ(LMap.Items(std::string("en-us")), "Hello");  // the others stay
  }

  TVx_XmlDocument LDocument;
  LMap.FromXml(Parse(LDocument,
                     "<?xml?><text type=\"multilingual\"><lang id=\"en-us\"><![CDATA[Hi]]></lang>"
                     "<lang id=\"de-de\">Hallo</lang><lang id=\"de-ch\"><x/></lang><other id=\"x\"/>"
                     "<lang id=\"en-us\"><![CDATA[Hi again]]></lang></text>"));
  ASSERT_EQ(LMap.Count(), 2);  // replaced, not merged; no entry without a data section
  EXPECT_EQ(LMap.Items(std::string("en-us")), "Hi again");
  EXPECT_EQ(LMap.Items(std::string("de-de")), "Hallo");
}

TEST(LanguageMap, WritesLangElementsWithDataSections) {
  TVantrelLanguageMap LMap;
  LMap.AddOrSetValue("en-us", "Hello");
  TVx_XmlElement LParent(nullptr, nullptr, "", "item");
  TVx_XmlElement* LHolder = LMap.ToXml("name", true, &LParent);
  TVx_StreamWriter LWriter(nullptr, true);
  LHolder->toStream(LWriter);
  EXPECT_EQ(LWriter.ToString(),
            "<name type=\"multilingual\">\r\n\t<lang id=\"en-us\">\r\n\t\t<![CDATA[Hello]]>\r\n\t</lang>\r\n</name>\r\n");
  EXPECT_EQ(LMap.ToXml("ignored", false, &LParent), &LParent);
  EXPECT_EQ(LParent.childCount(), 2);  // "name" and the "lang" put directly into the parent
  // Without a parent: a new element is the caller's; entries with nowhere to go are refused.
  const std::unique_ptr<TVx_XmlElement> LOwn(LMap.ToXml("name", true, nullptr));
  ASSERT_NE(LOwn, nullptr);
  EXPECT_EQ(LOwn->parent(), nullptr);
  EXPECT_EQ(LOwn->childCount(), 1);
  EXPECT_EQ(testing::RaisedMessage([&] { LMap.ToXml("name", false, nullptr); }), "Argument must not be nil: AParent");
  EXPECT_THROW(LMap.ToXml("name", false, nullptr), EArgumentNilException);
  EXPECT_EQ(TVantrelLanguageMap().ToXml("name", false, nullptr), nullptr);  // nothing to write
}

// AMap written as the element "text" of a document, saved, read back into AInto.
void ThroughAFile(TVantrelLanguageMap& AMap, TVantrelLanguageMap& AInto) {
  TVx_XmlDocument LDocument;
  auto* LRoot = new TVx_XmlElement(&LDocument, nullptr, "", "xml");
  LRoot->setKind(vxDocument);
  LDocument.setRoot(LRoot);
  AMap.ToXml("text", true, LRoot);
  TVx_XmlDocument LRead;
  LRead.loadFromBytes(LDocument.saveToBytes(true));
  AInto.FromXml(static_cast<TVx_XmlElement*>(LRead.root())->find("text"));
}

TEST(LanguageMap, KeysAndTextsComeBackUnchanged) {
  // Through XML: any key (one that reads as a number too) and any text.
  TVantrelLanguageMap LMap;
  LMap.AddOrSetValue("7", "  padded ]]> text ");
  LMap.AddOrSetValue("007", "x");
  LMap.AddOrSetValue("en-us", "quote \" slash / backslash \\ line\nfeed");
  TVantrelLanguageMap LBack;
  ThroughAFile(LMap, LBack);
  ASSERT_EQ(LBack.Count(), 3);
  for (const auto& LPair : LMap) EXPECT_EQ(LBack.Items(LPair.Key), LPair.Value) << LPair.Key;
  // An empty map is written as an empty element and reads back as empty: it replaces
  // what the map held (a skill's default name came back in its place).
  TVantrelLanguageMap LEmpty;
  ThroughAFile(LEmpty, LBack);
  EXPECT_EQ(LBack.Count(), 0);

  // Through JSON.
  TVantrelLanguageMap LJson;
  const auto LText = LMap.ToJSON()->ToString();
  const auto LParsed = TJSONObject::ParseJSONValue(LText, true);
  LJson.FromJSON(&LParsed->AsType<TJSONObject>());
  ASSERT_EQ(LJson.Count(), 3);
  for (const auto& LPair : LMap) EXPECT_EQ(LJson.Items(LPair.Key), LPair.Value);

  for (const char* LBad : {"{}", "{\"Values\": 3}", "{\"Values\": [1, {\"Key\": 1, \"Value\": \"x\"}]}"}) {
    const auto LObject = TJSONObject::ParseJSONValue(LBad, true);
    LJson.FromJSON(&LObject->AsType<TJSONObject>());
    EXPECT_EQ(LJson.Count(), 0) << LBad;
  }

  LMap.Assign(&LMap);  // a copy of itself keeps everything
  EXPECT_EQ(LMap.Count(), 3);
  LMap.Assign(nullptr);
  EXPECT_EQ(LMap.Count(), 0);
}

}  // namespace
}  // namespace vantrel
