// The schema table generator refuses tables that would generate wrong bindings,
// naming the line and the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/test_support.h"

namespace vantrel {
namespace {

// Checks each table text on its own in one run of the generator; returns the
// messages per table ("" = accepted), and the run's exit status in AStatus.
std::vector<std::string> CheckEach(const std::vector<std::string>& ATables, int* AStatus = nullptr) {
  // The temporary directory holds every table file. It lives until the function returns, so the
  // files exist for the whole run.
  testing::TempDir LDir;
  // One generator run checks all files. Each path is quoted so spaces in directories survive the
  // shell.
  std::string LCommand = "python3 \"" + (testing::SourceDir() / "tools/xml_bindings.py").string() + "\" --check-each";
  for (size_t I = 0; I < ATables.size(); ++I) {
    auto LPath = LDir / ("table" + std::to_string(I) + ".txt");
    // The temporary stream is closed at the end of this statement, so each file is complete before
    // the command runs.
    std::ofstream(LPath) << ATables[I];
    LCommand += " \"" + LPath.string() + "\"";
  }
  std::string LOutput;
  // Standard error goes into the pipe too, so reports on either stream are parsed. If popen fails,
  // the output stays empty and every table reads "no report".
  if (FILE* LPipe = popen((LCommand + " 2>&1").c_str(), "r")) {
    char LBuffer[512];
    while (size_t N = fread(LBuffer, 1, sizeof LBuffer, LPipe)) LOutput.append(LBuffer, N);
    int LStatus = pclose(LPipe);
    // -1 stands for a run that did not exit normally, for example one ended by a signal. Callers
    // only compare it with 0 and 1.
    if (AStatus) *AStatus = WIFEXITED(LStatus) ? WEXITSTATUS(LStatus) : -1;
  }
  std::vector<std::string> LMessages(ATables.size());
  for (size_t I = 0; I < ATables.size(); ++I) {
    // Only the first report line naming the file is used; the name includes the colon that begins
    // the report.
    std::string LName = "table" + std::to_string(I) + ".txt:";
    size_t LAt = LOutput.find(LName);
    if (LAt == std::string::npos) {
      LMessages[I] = "no report";
      continue;
    }
    // If the report is the last line and has no newline, the length passed is huge and substr
    // keeps the rest of the output.
    std::string LLine = LOutput.substr(LAt, LOutput.find('\n', LAt) - LAt);
    // A report ending ": ok" marks an accepted table and is stored as "". Any other report is kept
    // whole for the message checks.
    LMessages[I] = LLine.ends_with(": ok") ? "" : LLine;
  }
  return LMessages;
}

// Each case pairs a table with the text its report must contain. An empty text means the table
// must be accepted.
TEST(SchemaTable, TheChecksNameTheFault) {
  // A model of two rows with the orders first and second, appended to the base where a case needs
  // it.
  const std::string kModel = "model TXMLModel 2 first=1 second=2\n  child a TXMLItem\n  child b TXMLHolder\nend\n";
  // A valid base (an item element with an attribute, a list of items and a holder with repeated
  // items) that most cases extend with the one faulty line they test.
  const std::string kBase =
      "@unit Test\n@group test.items\n"
      "element TXMLItem\n  attr id string\n"
      "list TXMLItemList TXMLItem item\n"
      "element TXMLHolder\n  rep item TXMLItem TXMLItemList\n";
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
      {"class count", "@unit Test\n@group test.pair 3\nelement TXMLA\nelement TXMLB\n", "group test.pair has 2 classes, the table says 3"},
      // Groups are named by what they hold: words, not numbers.
      {"class group name", "@unit Test\n@group Pair.2\nelement TXMLA\n", "group name 'Pair.2'"},
      {"class group counted twice", "@unit Test\n@group test.pair 1\nelement TXMLA\n@group test.pair 1\nelement TXMLB\n",
       "group test.pair counted twice"},
      {"class group continued", "@unit Test\n@group test.pair 2\nelement TXMLA\n@group test.other\nelement TXMLB\n"
       "@group test.pair\nelement TXMLC\n", ""},
      {"group size", kBase + "group G 2\n  attr a string\nend\n", "group G has 1 members, the schema says 2"},
      {"operation count", kBase + "element TXMLOwner ops=3\n  attr a string\n", "2 operations of its own"},
      {"group used before it is defined",
       kBase + "element TXMLOwner ops=3\n  use G\ngroup G 2\n  attr a string\n  child item TXMLItem\nend\n", ""},
      {"group spliced twice", kBase + "group G 1\n  attr a string\nend\nelement TXMLOwner\n  use G\n  use G\n",
       "collides"},
      {"unknown group", kBase + "element TXMLOwner\n  use H\n", "unknown group 'H'"},
      {"group defined twice", kBase + "group G 1\n  attr a string\nend\ngroup G 1\n  attr b string\nend\n",
       "group G defined twice"},
      // A misspelt option must not pass silently (the presence test would be lost).
      {"unknown class option", kBase + "element TXMLOwner opps=2\n  attr a string\n", "unknown class option 'opps'"},
      {"unknown member option", kBase + "element TXMLOwner\n  attr n int64 absnet=0\n", "unknown option 'absnet'"},
      {"option of another member", kBase + "element TXMLOwner\n  attr a string field=FA\n", "does not apply to 'attr'"},
      {"option value", kBase + "element TXMLOwner\n  attr n int64 absent=1\n", "absent=1"},
      {"list used by no owner", "@unit Test\nelement TXMLItem\nlist TXMLItemList TXMLItem item\n",
       "TXMLItemList is used by no owner"},
      {"model", kBase + kModel + "element TXMLOwner ops=4\n  attr x string\n  model TXMLModel second\n", ""},
      {"model size", kBase + "model TXMLModel 3 first=1\n  child a TXMLItem\nend\nelement TXMLOwner\n  model TXMLModel first\n",
       "model TXMLModel has 1 rows, the schema says 3"},
      {"model order", kBase + kModel + "element TXMLOwner\n  model TXMLModel third\n", "has no order 'third'"},
      {"model tag twice", kBase + "model TXMLModel 2 first=1\n  child a TXMLItem\n  child a TXMLHolder\nend\n"
       "element TXMLOwner\n  model TXMLModel first\n", "tag 'a' twice in model TXMLModel"},
      {"model row class", kBase + "model TXMLModel 1 first=1\n  child a TXMLMissing\nend\nelement TXMLOwner\n  model TXMLModel first\n",
       "TXMLMissing is not defined"},
      {"model used by no class", kBase + kModel, "model TXMLModel is registered by no class"},
      {"model row and member", kBase + kModel + "element TXMLOwner\n  model TXMLModel first\n  child a TXMLItem\n",
       "registered twice"},
  };
  // All tables go to one run, so a single run must report on each file separately.
  std::vector<std::string> LTables;
  for (const TCase& C : kCases) LTables.push_back(C.Table);
  int LStatus = 0;
  std::vector<std::string> LMessages = CheckEach(LTables, &LStatus);
  // Several cases are faulty, so the run must end with status 1.
  EXPECT_EQ(LStatus, 1) << "a failed check fails the run";
  for (size_t I = 0; I < LTables.size(); ++I) {
    const TCase& C = kCases[I];
    if (!*C.Message) {
      EXPECT_EQ(LMessages[I], "") << C.What;
    } else {
      EXPECT_NE(LMessages[I].find(C.Message), std::string::npos) << C.What << ": " << LMessages[I];
      // Besides the fault, the report must name the table's file with a location after ".txt:", so
      // the faulty line can be found.
      EXPECT_NE(LMessages[I].find(".txt:"), std::string::npos) << C.What << ": no line in " << LMessages[I];
    }
  }
}

// With one valid table the status is 0, which together with the first test shows the status
// depends on every table.
TEST(SchemaTable, CheckEachSucceedsOnlyWhenEveryTableDoes) {
  int LStatus = -1;
  std::vector<std::string> LMessages = CheckEach({"@unit Test\nelement TXMLItem\n"}, &LStatus);
  EXPECT_EQ(LMessages[0], "");
  EXPECT_EQ(LStatus, 0);
}

}  // namespace
}  // namespace vantrel
