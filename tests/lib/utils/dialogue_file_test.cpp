// Dialogue files: writing, reading back, and what a reader refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dialogue_fixture.h"
#include "lib/utils/dialogue_reader.h"
#include "lib/utils/dialogue_writer.h"
#include "lib/xml/document.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// Parses the text through a fresh reader; the returned pointer owns the system. Refused input
// surfaces as an Exception, which LoadError relies on.
TObjectPtr<TVantrelDialogueSystem> Load(const std::string& AText) {
  TStringStream LStream(AText);
  TVantrelDialogueReader LReader;
  return TObjectPtr<TVantrelDialogueSystem>(LReader.LoadFromStream(LStream));
}

std::string Saved(TVantrelDialogueSystem& ASystem) {
  TStringStream LStream;
  ASystem.SaveToStream(LStream);
  return LStream.DataString();
}

// Turns a load into its error text: the thrown Exception's message, or "(no error)" when the load
// succeeds. This lets the table test compare messages as plain strings.
std::string LoadError(const std::string& AText) {
  try {
    Load(AText);
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

TEST(DialogueFile, SavesAndLoadsBackEqual) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  const std::string LText = Saved(*LSystem);
  // rfind with start position 0 tests that the text begins with the declaration, a CRLF and then
  // the root tag.
  EXPECT_EQ(LText.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<dialogues", 0), 0u)
      << LText;
  TObjectPtr<TVantrelDialogueSystem> LBack = Load(LText);
  EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LSystem));
  // Saving the reloaded system must give byte-identical text, so the writer's output depends only
  // on the data and not on how the system was built.
  EXPECT_EQ(Saved(*LBack), LText);
  // The computed display names are not stored as own names.
  EXPECT_EQ(LText.find("display-name=\"Old Guard\""), std::string::npos);
  EXPECT_EQ(LBack->Dialogues()->Items(0)->FindItem("greet")->OwnDisplayName(), "");

  // Through a file, checked by a parser that is not ours.
  testing::TempDir LDir;
  const std::string LFile = (LDir / "guards.dlg").string();
  LSystem->SaveToFile(LFile);
  // The outside XML check only runs when xmllint is found on the path; otherwise it is skipped and
  // the file is only read back by our reader.
  if (std::system("command -v xmllint > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + LFile + "'").c_str()), 0);
  }
  TObjectPtr<TVantrelDialogueSystem> LFromFile(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
  LFromFile->LoadFromFile(LFile);
  EXPECT_EQ(testing::Dump(*LFromFile), testing::Dump(*LSystem));
}

TEST(DialogueFile, ReadsWhatTheFileSaysAndFallsBackWhereItIsSilent) {
  // Each value that does not parse falls back on its own. For example, "1.5;2" gives (1.5, 2), the
  // single "4" gives (0, 0), and "x;3" gives (0, 3), so one bad component becomes 0 without losing
  // the other. Unknown tags such as "unknown" and "other" are skipped.
  TObjectPtr<TVantrelDialogueSystem> LSystem = Load(
      "<?xml version=\"1.0\"?><dialogues id=\"d\" default-lang=\"de-ch\">"
      "<dialogue id=\"007\" enabled=\"TRUE\" position=\"1.5;2\"><items>"
      "<item id=\"a\" enabled=\"yes\" position=\"4\"><events><event id=\"e\" position=\"x;3\"/></events></item>"
      "<item id=\"b\" kind=\"flow\" ref=\"a\" display-time=\"abc\" character=\"  nobody  \"/>"
      "<item id=\"c\" kind=\"reference\" ref=\" a \"/></items>"
      "<characters><character id=\"h\" name=\"  Hero \t\"/></characters><unknown/></dialogue>"
      "<other/></dialogues>");
  EXPECT_EQ(LSystem->Id(), "d");
  EXPECT_EQ(LSystem->Language(), 4);
  TVantrelDialogue* LDialogue = LSystem->Dialogues()->Items(0);
  EXPECT_EQ(LDialogue->Ident(), "007");  // identifiers keep their form
  EXPECT_TRUE(LDialogue->Enabled());
  EXPECT_EQ(LDialogue->Position(), TPointF(1.5f, 2));
  EXPECT_EQ(LDialogue->FindCharacterById("h")->Name(), "Hero");
  TVantrelDialogueItem* LA = LDialogue->FindItem("a");
  EXPECT_EQ(LA->Kind(), TVantrelDialogueItemKind::None);  // no "kind"
  EXPECT_FALSE(LA->Enabled());
  EXPECT_EQ(LA->Position(), TPointF(0, 0));
  TVantrelDialogueItemEvent* LEvent = LA->Events()->Items(0);
  EXPECT_EQ(LEvent->Trigger(), TVantrelDialogueEventTrigger::Undefined);  // no "trigger"
  EXPECT_EQ(LEvent->Kind(), TVantrelDialogueEventKind::Misc);
  EXPECT_EQ(LEvent->Position(), TPointF(0, 3));
  TVantrelDialogueItem* LB = LDialogue->FindItem("b");
  EXPECT_EQ(LB->Reference(), "");  // "ref" only counts for references
  EXPECT_EQ(LB->DisplayTime(), 0);
  EXPECT_EQ(LB->Character(), "nobody");
  EXPECT_EQ(LDialogue->FindItem("c")->Reference(), "a");

  // Loading into a system that holds dialogues appends them.
  TStringStream LMore("<?xml?><dialogues id=\"e\"><dialogue id=\"second\"/></dialogues>");
  // A second load into the same system appends its dialogues. It takes the new id and resets the
  // language to 0 because this file has no default-lang.
  LSystem->LoadFromStream(LMore);
  EXPECT_EQ(LSystem->Dialogues()->Count(), 2);
  EXPECT_EQ(LSystem->Id(), "e");
  EXPECT_EQ(LSystem->Language(), 0);
}

TEST(DialogueFile, RefusesBrokenFilesWithClearErrors) {
  struct TCase {
    const char* Text;
    const char* Message;
  } const LCases[] = {
      {"", "invalid xml structure - \"dialogues\" tag expected"},
      {"<dialogues/>", "invalid xml structure - \"dialogues\" tag expected"},  // no declaration: no root
      {"<?xml?><other/>", "invalid xml structure - \"dialogues\" tag expected"},
      {"<?xml?><dialogues id=\"x\"/>", "invalid xml structure - no child nodes inside of \"dialogues\" tag"},
      {"<?xml?><dialogues><dialogue id=\"d\"><items><item id=\"i\"><params>"
       "<param name=\"gold\" type=\"int64\">lots</param></params></item></items></dialogue></dialogues>",
       "failed to read dialogue file - invalid parameter \"gold\" - \"lots\" is not a valid int64 value"},
      {"<?xml?><dialogues><dialogue id=\"d\"><items><item id=\"i\"><params>"
       "<param name=\"p\" type=\"matrix\">1</param></params></item></items></dialogue></dialogues>",
       "failed to read dialogue file - invalid parameter \"p\" - unknown type \"matrix\""},
      {"<?xml?><dialogues><dialogue id=\"d\">", "tag \"dialogue\" not closed"},
  };
  for (const TCase& LCase : LCases) {
    const std::string LMessage = LoadError(LCase.Text);
    // Only the message's start is compared, so any detail the reader adds after the expected text
    // does not fail the case.
    EXPECT_EQ(LMessage.substr(0, std::string(LCase.Message).size()), LCase.Message) << LCase.Text;
  }
}

// A dialogue still being made: references and redirects that point nowhere yet, or at
// items that are gone. It is saved as it stands and reads back the same, through a
// stream and through a file, and a file written by hand that way reads too.
TEST(DialogueFile, HalfMadeDialoguesReadBack) {
  using K = TVantrelDialogueItemKind;
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TVantrelDialogue* LGate = LSystem->Dialogues()->Items(0);
  // A reference item with no reference set yet; the writer still emits it, as ref="".
  testing::AddItem(LGate, "unset", K::Reference);
  testing::AddItem(LGate->FindItem("ask"), "gone", K::Reference)->SetReference("removed");
  testing::AddEvent(LGate->FindItem("thanks"), "to_nowhere", TVantrelDialogueEventKind::Redirect,
                    TVantrelDialogueEventTrigger::OnEnd)
      ->Data()
      .AddOrSetValue("*", "nowhere");
  const std::string LText = Saved(*LSystem);
  EXPECT_NE(LText.find("ref=\"\""), std::string::npos) << LText;

  TObjectPtr<TVantrelDialogueSystem> LBack;
  ASSERT_NO_THROW(LBack = Load(LText));
  EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LSystem));
  EXPECT_EQ(LBack->Dialogues()->Items(0)->FindItem("unset")->Reference(), "");
  EXPECT_EQ(LBack->Dialogues()->Items(0)->FindItem("gone")->Reference(), "removed");
  EXPECT_EQ(Saved(*LBack), LText);

  testing::TempDir LDir;
  const std::string LFile = (LDir / "half.dlg").string();
  LSystem->SaveToFile(LFile);
  TObjectPtr<TVantrelDialogueSystem> LFromFile(TVantrelDialogueReader().LoadFromFile(LFile));
  EXPECT_EQ(testing::Dump(*LFromFile), testing::Dump(*LSystem));
  // Loading the same file into a system that already holds its dialogue adds a second copy rather
  // than replacing it.
  LFromFile->LoadFromFile(LFile);  // appended again beside what is there
  EXPECT_EQ(LFromFile->Dialogues()->Count(), 2);

  // Hand-written variants: no ref, a ref of spaces only, a ref to a missing item, a redirect whose
  // data names a missing target, and a redirect with no data at all.
  const char* const LHandWritten[] = {
      "<item id=\"r\" kind=\"reference\"/>",
      "<item id=\"r\" kind=\"reference\" ref=\"  \"/>",
      "<item id=\"r\" kind=\"reference\" ref=\"gone\"/>",
      "<item id=\"r\"><events><event id=\"e\" kind=\"redirect\"><data><lang id=\"en-us\"><![CDATA[nowhere]]>"
      "</lang></data></event></events></item>",
      "<item id=\"r\"><events><event id=\"e\" kind=\"redirect\"/></events></item>"};
  for (const char* LItem : LHandWritten) {
    const std::string LFileText = std::string("<?xml?><dialogues><dialogue id=\"d\"><items>") + LItem +
                                  "</items></dialogue></dialogues>";
    TObjectPtr<TVantrelDialogueSystem> LRead;
    ASSERT_NO_THROW(LRead = Load(LFileText)) << LItem;
    TVantrelDialogueItem* R = LRead->Dialogues()->Items(0)->FindItem("r");
    ASSERT_NE(R, nullptr) << LItem;
    // Only the third variant keeps a reference ("gone"). The spaces-only ref reads as empty like
    // the missing one, which agrees with the trimming seen in the earlier test.
    EXPECT_EQ(R->Reference(), std::string(LItem).find("gone") != std::string::npos ? "gone" : "") << LItem;
    EXPECT_EQ(testing::Dump(*Load(Saved(*LRead))), testing::Dump(*LRead)) << LItem;
  }
}

TEST(DialogueFile, WhatTheWriterWritesTheReaderReadsBack) {
  // An empty system, made or read from a file whose "dialogues" holds no dialogue.
  TObjectPtr<TVantrelDialogueSystem> LMade(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
  LMade->SetId("none");
  LMade->SetLanguage(3);
  // The root holds a child, so the "no child nodes" error does not apply; the unknown child is
  // skipped, leaving zero dialogues.
  TObjectPtr<TVantrelDialogueSystem> LRead = Load("<?xml?><dialogues id=\"r\"><x/></dialogues>");
  for (TVantrelDialogueSystem* LEmpty : {LMade.get(), LRead.get()}) {
    const std::string LText = Saved(*LEmpty);
    TObjectPtr<TVantrelDialogueSystem> LBack = Load(LText);
    EXPECT_EQ(LBack->Dialogues()->Count(), 0);
    EXPECT_EQ(LBack->Id(), LEmpty->Id());
    EXPECT_EQ(LBack->Language(), LEmpty->Language());
    EXPECT_EQ(Saved(*LBack), LText);
  }
}

// A parameter's text holding NUL or U+FFFF (which "&#xFFFF;" in a file gives) is
// written so that the file reads back; a text that is not UTF-8 is refused on saving.
TEST(DialogueFile, ParameterTextsComeBackWhateverTheyHold) {
  using namespace std::string_literals;
  // Texts with embedded NUL bytes and with the UTF-8 bytes EF BF BF of U+FFFF, alone and mixed.
  // Each is stored both on an item and on a character.
  for (const std::string& LText : {"a\0b"s, "\0"s, "x\xEF\xBF\xBFy"s, "\xEF\xBF\xBF\0"s}) {
    TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
    LSystem->Dialogues()->Items(0)->FindItem("pay")->AddParameter("said", TValue::From(LText));
    LSystem->Dialogues()->Items(0)->FindCharacterById("hero")->AddParameter("said", TValue::From(LText));
    const std::string LSaved = Saved(*LSystem);
    TObjectPtr<TVantrelDialogueSystem> LBack;
    ASSERT_NO_THROW(LBack = Load(LSaved)) << LSaved;
    EXPECT_EQ(LBack->Dialogues()->Items(0)->FindItem("pay")->GetParameter("said").AsString(), LText);
    EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LSystem));
    EXPECT_EQ(Saved(*LBack), LSaved);
  }
  TObjectPtr<TVantrelDialogueSystem> LRead = Load(
      "<?xml?><dialogues><dialogue id=\"d\"><items><item id=\"i\"><params><param name=\"p\">&#xFFFF;</param>"
      "</params></item></items></dialogue></dialogues>");
  // The character reference reads back as the three UTF-8 bytes of U+FFFF.
  EXPECT_EQ(LRead->Dialogues()->Items(0)->FindItem("i")->GetParameter("p").AsString(), "\xEF\xBF\xBF");
  EXPECT_EQ(testing::Dump(*Load(Saved(*LRead))), testing::Dump(*LRead));

  TObjectPtr<TVantrelDialogueSystem> LBad(testing::MakeGuardDialogue());
  // "caf" followed by the lone lead byte C3 has no continuation byte, so the text is not valid
  // UTF-8.
  LBad->Dialogues()->Items(0)->FindItem("pay")->AddParameter("said", TValue::From(std::string("caf\xC3")));
  TStringStream LStream("old");
  EXPECT_THROW(LBad->SaveToStream(LStream), EVx_XmlStoringError);
  // The stream starts out holding "old", and after the refused save it must still hold exactly
  // that text.
  EXPECT_EQ(LStream.DataString(), "old");
}

// A save refused for a text that is not UTF-8 leaves the file the last save wrote as it
// was, through the system and through the writer, and says which parameter, event text
// or character name of which item holds the text.
TEST(DialogueFile, ARefusedSaveKeepsThePreviousFileAndNamesWhatHoldsTheText) {
  using TBreak = std::function<void(TVantrelDialogueSystem&)>;
  // Break spoils one value of the guard dialogue, and Holder is the path that the error message
  // must name for that value.
  struct TCase {
    TBreak Break;
    const char* Holder;
  } const LCases[] = {
      {[](TVantrelDialogueSystem& S) { S.Dialogues()->Items(0)->FindItem("pay")->AddParameter("said", TValue::From(std::string("caf\xE9"))); },
       "dialogues[@id='guards']/dialogue[@id='gate']/items/item[@id='greet']/items/item[@id='ask']/items/item[@id='pay']/params/"
       "param[@name='said']"},
      {[](TVantrelDialogueSystem& S) { S.Dialogues()->Items(0)->FindItem("greet")->Events()->Items(0)->Data().AddOrSetValue("de-de", "\xFF"); },
       "dialogues[@id='guards']/dialogue[@id='gate']/items/item[@id='greet']/events/event[@id='greet_show']/data/lang[@id='de-de']/CDATA"},
      {[](TVantrelDialogueSystem& S) { S.Dialogues()->Items(0)->FindCharacterById("hero")->SetName("H\xE9ro"); },
       "dialogues[@id='guards']/dialogue[@id='gate']/characters/character[@id='hero']/@name"},
  };
  testing::TempDir LDir;
  const std::string LFile = (LDir / "guards.dlg").string();
  // Every case runs through both save paths, the system's own and the writer's, reusing the same
  // file path.
  for (const bool LThroughWriter : {false, true})
    for (const TCase& LCase : LCases) {
      TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
      const testing::TRefusedSave LSave = testing::RefusedSave(
          LFile,
          [&](const std::string& AFile) {
            if (LThroughWriter)
              TVantrelDialogueWriter().SaveToFile(LSystem.get(), AFile);
            else
              LSystem->SaveToFile(AFile);
          },
          [&] { LCase.Break(*LSystem); });
      EXPECT_TRUE(LSave.FileKept) << LCase.Holder;
      // The expected message embeds the holder path in a fixed wording through Format, so the path
      // string must match the writer's exactly.
      EXPECT_EQ(LSave.Message, Format("invalid UTF-8 in the value of \"%s\" [\"\" at 0]", LCase.Holder));
    }
}

}  // namespace
}  // namespace vantrel
