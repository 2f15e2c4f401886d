// The schema table generator refuses tables that would generate wrong bindings,
// naming the line and the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vantrel {
namespace {

// Checks each table text on its own in one run of the generator; returns the
// messages per table ("" = accepted).
std::vector<std::string> CheckEach(const std::vector<std::string>& ATables) {
  testing::TempDir LDir;
  std::string LCommand = "python3 \"" + (testing::SourceDir() / "tools/xml_bindings.py").string() + "\" --check-each";
  for (size_t I = 0; I < ATables.size(); ++I) {
    auto LPath = LDir / ("table" + std::to_string(I) + ".txt");
    std::ofstream(LPath) << ATables[I];
    LCommand += " \"" + LPath.string() + "\"";
  }
  std::string LOutput;
  if (FILE* LPipe = popen((LCommand + " 2>&1").c_str(), "r")) {
    char LBuffer[512];
    while (size_t N = fread(LBuffer, 1, sizeof LBuffer, LPipe)) LOutput.append(LBuffer, N);
    pclose(LPipe);
  }
  std::vector<std::string> LMessages(ATables.size());
  for (size_t I = 0; I < ATables.size(); ++I) {
    std::string LName = "table" + std::to_string(I) + ".txt:";
    size_t LAt = LOutput.find(LName);
    if (LAt == std::string::npos) {
      LMessages[I] = "no report";
      continue;
    }
    std::string LLine = LOutput.substr(LAt, LOutput.find('\n', LAt) - LAt);
    LMessages[I] = LLine.ends_with(": ok") ? "" : LLine;
  }
  return LMessages;
}

TEST(SchemaTable, TheChecksNameTheFault) {
  const std::string kBase =
      "@unit Test\n@section 1.1\n"
      "element TXMLItem\n  attr id string\n"
      "list TXMLItemList TXMLItem item\n";
  struct TCase {
    const char* What;
    std::string Table;
    const char* Message;  // "" = accepted
  } kCases[] = {
      {"valid", kBase + "element TXMLOwner\n  attr item string\n  rep item TXMLItem TXMLItemList\n", ""},
      {"undefined class", kBase + "element TXMLOwner\n  child x TXMLMissing\n", "TXMLMissing is not defined"},
      {"defined twice", kBase + "element TXMLItem\n", "defined twice"},
      {"list for another tag", kBase + "element TXMLOwner\n  rep other TXMLItem TXMLItemList\n",
       "not declared for the tag 'other'"},
      {"list of another class", kBase + "element TXMLOther\nelement TXMLOwner\n  rep item TXMLOther TXMLItemList\n",
       "holds TXMLItem"},
      {"tag registered twice", kBase + "element TXMLOwner\n  child item TXMLItem\n  rep item TXMLItem TXMLItemList\n",
       "registered twice"},
      {"base tag again", kBase + "element TXMLBase\n  child item TXMLItem\nelement TXMLDerived : TXMLBase\n  child item TXMLItem\n",
       "registered twice"},
      {"rebind", kBase + "element TXMLBase\n  child item TXMLItem\nelement TXMLDerived : TXMLBase\n  rebind item TXMLItem\n", ""},
      {"accessor clash", kBase + "element TXMLOwner\n  attr a:b string\n  attr a_b string\n", "collides"},
      {"unknown type", kBase + "element TXMLOwner\n  attr n float\n", "unknown type 'float'"},
      {"class count", "@unit Test\n@section 2.1 3\nelement TXMLA\nelement TXMLB\n", "section 2.1 has 2 classes, the schema says 3"},
      {"group size", kBase + "group G 2\n  attr a string\nend\n", "group G has 1 members, the schema says 2"},
      {"operation count", kBase + "element TXMLOwner ops=3\n  attr a string\n", "2 operations of its own"},
      {"group used before it is defined",
       kBase + "element TXMLOwner ops=3\n  use G\ngroup G 2\n  attr a string\n  child item TXMLItem\nend\n", ""},
      {"group spliced twice", kBase + "group G 1\n  attr a string\nend\nelement TXMLOwner\n  use G\n  use G\n",
       "collides"},
      {"unknown group", kBase + "element TXMLOwner\n  use H\n", "unknown group 'H'"},
  };
  std::vector<std::string> LTables;
  for (const TCase& C : kCases) LTables.push_back(C.Table);
  std::vector<std::string> LMessages = CheckEach(LTables);
  for (size_t I = 0; I < LTables.size(); ++I) {
    const TCase& C = kCases[I];
    if (!*C.Message) {
      EXPECT_EQ(LMessages[I], "") << C.What;
    } else {
      EXPECT_NE(LMessages[I].find(C.Message), std::string::npos) << C.What << ": " << LMessages[I];
      EXPECT_NE(LMessages[I].find(".txt:"), std::string::npos) << C.What << ": no line in " << LMessages[I];
    }
  }
}

}  // namespace
}  // namespace vantrel
