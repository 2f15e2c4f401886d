// Inventory files and form streaming.
#include <gtest/gtest.h>

#include <cstdlib>

#include "inventory_fixture.h"
#include "lib/xml/document.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// Returns the exact text SaveToStream writes, so two saves can be compared byte for byte.
std::string Saved(TVantrelInventory& AInventory) {
  TStringStream LStream;
  AInventory.SaveToStream(LStream);
  return LStream.DataString();
}

// Any exception LoadFromStream raises reaches the caller, which lets the bad-file test catch and
// check its message.
void Load(TVantrelInventory& AInventory, const std::string& AText) {
  TStringStream LStream(AText);
  AInventory.LoadFromStream(LStream);
}

// Builds a workshop with a saw, a stack of seven logs carrying a Boolean parameter and a
// digits-only string parameter, and a sword. It also gives the sawmill a name holding the
// characters XML must escape, so one save covers stacks, typed parameters and escaping.
TObjectPtr<TVantrelInventory> Full() {
  TObjectPtr<TVantrelInventory> LInventory(testing::MakeWorkshop());
  {
    TVantrelInventoryCollectState LState;
    LInventory->Collect(LInventory->FindItemTemplate("saw"), 1, LState);
    TVantrelInventoryCollectable* LLogs = LInventory->Collect(LInventory->FindItemTemplate("log"), 7, LState);
    LLogs->Parameters().AddOrSetValue("moist", TValue::From(true));
    LLogs->Parameters().AddOrSetValue("code", TValue::From(std::string("007")));
    LInventory->Collect(LInventory->FindItemTemplate("sword"), 1, LState);
  }
  // The angle brackets, ampersand and quotes only survive a save and a load if they are escaped in
  // the written text.
  LInventory->FindManufacturer("sawmill")->Name().AddOrSetValue("en-us", "Saw <mill> & \"co\"");
  return LInventory;
}

TEST(InventoryFile, SavesAndLoadsBackEqual) {
  TObjectPtr<TVantrelInventory> LInventory = Full();
  // An upgrade recipe keeps its kind.
  ASSERT_NE(LInventory->Upgrade(LInventory->FindFirstCollectedItem("sword")), nullptr);
  // Abort(true) ends the upgrade run, as the crafting tests show, and gives the sword back. The
  // upgrade recipe stays, so the save still has to write its kind.
  LInventory->FindManufacturer("sword-Upgrade")->Processes().front()->Abort(true);
  const std::string LText = Saved(*LInventory);
  // A bare inventory with no owner, so everything the comparison finds must come from the text
  // alone.
  TObjectPtr<TVantrelInventory> LBack(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  Load(*LBack, LText);
  EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LInventory));
  // Saving the loaded copy must reproduce the same text, so the format is stable across a round
  // trip and not merely equal in content.
  EXPECT_EQ(Saved(*LBack), LText);
  EXPECT_NE(LText.find("max-weight=\"5.00\""), std::string::npos);  // a group's weight with two decimals
  EXPECT_EQ(LBack->FindManufacturer("sword-Upgrade")->Kind(), TManufacturingProcessKind::Upgrading);

  testing::TempDir LDir;
  const std::string LFile = (LDir / "workshop.iff").string();
  // xmllint runs only where it is installed. The file path is wrapped in single quotes for the
  // shell.
  LInventory->SaveToFile(LFile);
  if (std::system("command -v xmllint > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + LFile + "'").c_str()), 0);
  }
  TObjectPtr<TVantrelInventory> LFromFile(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  LFromFile->LoadFromFile(LFile);
  EXPECT_EQ(testing::Dump(*LFromFile), testing::Dump(*LInventory));
  // Loading from a file remembers the path it was read from.
  EXPECT_EQ(LFromFile->FileName(), LFile);
}

// Parameters and visual items' files whose text holds NUL or U+FFFF are written so that
// the file reads back; a text that is not UTF-8 is refused on saving.
TEST(InventoryFile, TextsComeBackWhateverTheyHold) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL. A plain literal would end the std::string at the NUL,
  // leaving "a" instead of three characters.
  for (const std::string& LText : {"a\0b"s, "\0"s, "x\xEF\xBF\xBFy"s, "\xEF\xBF\xBF\0"s}) {
    TObjectPtr<TVantrelInventory> LInventory = Full();
    LInventory->FindItemTemplate("log")->Parameters().AddOrSetValue("said", TValue::From(LText));
    LInventory->FindFirstCollectedItem("log")->Parameters().AddOrSetValue("said", TValue::From(LText));
    // The text goes into three fields of the visual item. ImageLOD2 is checked directly, and the
    // Dump comparison covers the rest.
    LInventory->AddVisualItem(-1, "odd", "odd0.png", LText, LText, LText);
    const std::string LSaved = Saved(*LInventory);
    TObjectPtr<TVantrelInventory> LBack(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    // On failure the saved text is printed, so the way these characters were written can be seen.
    ASSERT_NO_THROW(Load(*LBack, LSaved)) << LSaved;
    EXPECT_EQ(LBack->FindItemTemplate("log")->Parameters().Items(std::string("said")).AsString(), LText);
    EXPECT_EQ(LBack->GetVisualItemByName("odd")->ImageLOD2(), LText);
    EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LInventory));
    EXPECT_EQ(Saved(*LBack), LSaved);
  }
  // A parameter holding a text that is not UTF-8 must make the save throw.
  TObjectPtr<TVantrelInventory> LBad = Full();
  LBad->FindItemTemplate("log")->Parameters().AddOrSetValue("said", TValue::From(std::string("caf\xC3")));
  // The stream is pre-filled, so the check below proves a refused save leaves its stream's
  // contents as they were.
  TStringStream LStream("old");
  EXPECT_THROW(LBad->SaveToStream(LStream), EVx_XmlStoringError);
  EXPECT_EQ(LStream.DataString(), "old");
}

using TBreak = std::function<void(TVantrelInventory&)>;

// A full workshop saved to AFile, then broken by ABreak and saved again.
testing::TRefusedSave RefusedWorkshopSave(TVantrelInventory& AInventory, const std::string& AFile, const TBreak& ABreak) {
  // The saver takes the file name as an argument, so RefusedSave chooses which file each save
  // writes. The break runs between the two saves.
  return testing::RefusedSave(
      AFile, [&](const std::string& AName) { AInventory.SaveToFile(AName); }, [&] { ABreak(AInventory); });
}

// A save refused for a text that is not UTF-8 leaves the file the last save wrote as it
// was, and says which parameter or name of which item holds the text. A copy in memory
// holds what the inventory holds, such a text too.
TEST(InventoryFile, ARefusedSaveKeepsThePreviousFileAndACopyKeepsEveryText) {
  // Each case pairs a break with the location the error message must name.
  struct TCase {
    TBreak Break;
    const char* Holder;
  } const LCases[] = {
      {[](TVantrelInventory& I) { I.FindItemTemplate("log")->Parameters().AddOrSetValue("said", TValue::From(std::string("caf\xE9"))); },
       "inventory/templates/template[@id='log']/params/param[@id='said']"},
      {[](TVantrelInventory& I) { I.FindFirstCollectedItem("saw")->Name().AddOrSetValue("de-de", "S\xE4ge"); },
       "inventory/items/collectable[@id='saw']/name/lang[@id='de-de']/CDATA"},
      {[](TVantrelInventory& I) { I.FindManufacturer("sawmill")->SetId("mill\xFF"); },
       "inventory/manufacturers/manufacturer[@id='mill\\xFF']/@id"},
  };
  testing::TempDir LDir;
  const std::string LFile = (LDir / "workshop.iff").string();
  for (const TCase& LCase : LCases) {
    TObjectPtr<TVantrelInventory> LInventory = Full();
    const testing::TRefusedSave LSave = RefusedWorkshopSave(*LInventory, LFile, LCase.Break);
    EXPECT_TRUE(LSave.FileKept) << LCase.Holder;
    EXPECT_EQ(LSave.Message, Format("invalid UTF-8 in the value of \"%s\" [\"\" at 0]", LCase.Holder));
    TObjectPtr<TVantrelInventory> LCopy;
    // Clone copies the inventory without the UTF-8 check, so the copy holds the refused text too.
    // The template test below shows Clone does refuse templates it cannot resolve.
    ASSERT_NO_THROW(LCopy.reset(LInventory->Clone())) << LCase.Holder;
    EXPECT_EQ(testing::Dump(*LCopy), testing::Dump(*LInventory));
  }
}

TEST(InventoryFile, ASaveRefusesTemplatesItCouldNotFindAgain) {
  // A template named that is not among the inventory's (one of another inventory, or
  // one removed) would make a file its own load refuses: the save refuses it, naming
  // the holder and the template, and the previous file stays; Clone refuses it too.
  TObjectPtr<TVantrelInventory> LElsewhere(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  // LOak belongs to LElsewhere, which is declared before the loop and so outlives every case that
  // points at it.
  TVantrelInventoryItemTemplate* LOak = LElsewhere->AddItemTemplate("oak");
  struct TCase {
    TBreak Break;
    const char* Holder;
  } const LCases[] = {
      {[&](TVantrelInventory& I) { I.FindItemTemplate("log")->SetUpgradeItem(LOak); }, "template \"log\""},
      {[&](TVantrelInventory& I) { I.FindItemTemplate("plank")->SetDowngradeItem(LOak); }, "template \"plank\""},
      {[&](TVantrelInventory& I) { I.FindItemTemplate("plank")->AddDependency(LOak, 1); }, "template \"plank\""},
      {[&](TVantrelInventory& I) { I.FindManufacturer("sawmill")->AddIngredient(LOak, 1); }, "manufacturer \"sawmill\""},
      {[&](TVantrelInventory& I) { I.FindManufacturer("sawmill")->AddResultItem(LOak, 1); }, "manufacturer \"sawmill\""},
  };
  testing::TempDir LDir;
  const std::string LFile = (LDir / "workshop.iff").string();
  for (const TCase& LCase : LCases) {
    // A fresh workshop per case keeps the breaks from adding up.
    TObjectPtr<TVantrelInventory> LInventory = Full();
    const testing::TRefusedSave LSave = RefusedWorkshopSave(*LInventory, LFile, LCase.Break);
    const std::string LMessage =
        Format("%s names the template \"oak\", which is not among the inventory's templates", LCase.Holder);
    EXPECT_TRUE(LSave.FileKept) << LCase.Holder;
    EXPECT_EQ(LSave.Message, LMessage);
    // Wrapping the clone in a TObjectPtr frees it if Clone wrongly succeeds.
    EXPECT_EQ(testing::RaisedMessage([&] { TObjectPtr<TVantrelInventory>(LInventory->Clone()); }), LMessage);
  }
}

TEST(InventoryFile, BadFilesRaiseClearErrorsAndLeaveTheInventoryAsItWas) {
  // The reference save that every edited case starts from.
  const std::string LGood = Saved(*Full());
  // Edit replaces the first match only. If AFrom is absent, it records a failure and returns the
  // good text unchanged, so the case then also reports "no error".
  auto Edit = [&](const std::string& AFrom, const std::string& ATo) {
    std::string LText = LGood;
    const size_t LAt = LText.find(AFrom);
    EXPECT_NE(LAt, std::string::npos) << AFrom;
    return LAt == std::string::npos ? LText : LText.replace(LAt, AFrom.size(), ATo);
  };
  // Message is a prefix: only that many leading characters of the raised message are compared, so
  // any detail after it may vary.
  struct TCase {
    std::string Text;
    const char* Message;
  } const LCases[] = {
      {"<?xml?><other/>", "missing \"inventory\" tag in xml"},
      {"", "missing \"inventory\" tag in xml"},
      {Edit("</inventory>", ""), "tag \"inventory\" not closed"},
      {Edit("template=\"log\" quantity=\"7\"", "template=\"stone\" quantity=\"7\""),
       "invalid inventory file - collectable \"log\" is of the unknown template \"stone\""},
      {Edit("quantity=\"7\"", "quantity=\"-3\""), "invalid inventory file - collectable \"log\" has the negative quantity -3"},
      {Edit("quantity=\"7\"", "quantity=\"seven\""),
       "invalid inventory file - collectable \"log\": \"seven\" is no integer for \"quantity\""},
      {Edit("upgrade-item=\"sword+\"", "upgrade-item=\"axe\""),
       "invalid inventory file - template \"sword\" upgrades to the unknown template \"axe\""},
      {Edit("group=\"weapons\"", "group=\"armour\""),
       "invalid inventory file - template \"sword\" is in the group \"armour\", which the file does not hold"},
      {Edit("<in template=\"log\" quantity=\"2\" />", "<in template=\"bark\" quantity=\"2\" />"),
       "invalid inventory file - an entry names the unknown template \"bark\""},
      {Edit("<in template=\"log\" quantity=\"2\" />", "<in template=\"log\" quantity=\"-2\" />"),
       "invalid inventory file - in \"log\" has the negative quantity -2"},
      {Edit("kind=\"NewItem\"", "kind=\"Magic\""), "invalid inventory file - manufacturer \"sawmill\" is of the unknown kind \"Magic\""},
      {Edit("is-pooled=\"True\"", "is-pooled=\"maybe\""),
       "invalid inventory file - template \"log\": \"maybe\" is no Boolean for \"is-pooled\""},
  };
  for (const TCase& LCase : LCases) {
    // Each case loads into a full inventory rather than an empty one, so a failing load that
    // cleared or half-filled it would show in the dump comparison.
    TObjectPtr<TVantrelInventory> LInventory = Full();
    const std::string LBefore = testing::Dump(*LInventory);
    try {
      Load(*LInventory, LCase.Text);
      ADD_FAILURE() << "no error for " << LCase.Message;
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message().substr(0, std::string(LCase.Message).size()), LCase.Message);
    }
    EXPECT_EQ(testing::Dump(*LInventory), LBefore) << LCase.Message;
  }
}

TEST(InventoryFile, ReadsTheFileFormWithItsDefaultsAndForwardReferences) {
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  // A hand-written file in which template "a" names "b" as its upgrade before "b" is defined.
  // Parameter "n" has no type and reads as an integer, while "t" is typed as a string. The
  // manufacturer uses both the "result" and "results" lists, and several quantities are left out.
  Load(*LInventory,
       "<?xml version=\"1.0\"?><inventory path=\"/games/shop/\"><templates>"
       "<template id=\"a\" enabled=\"True\" upgrade-item=\"b\"><name><lang id=\"en-us\">Axe</lang></name>"
       "<params><param id=\"n\">5</param><param id=\"t\" type=\"string\">5</param></params></template>"
       "<template id=\"b\"/></templates><manufacturers><manufacturer id=\"m\" enabled=\"True\">"
       "<result><in template=\"b\"/></result><results><in template=\"a\" quantity=\"2\"/></results></manufacturer>"
       "</manufacturers><items><collectable id=\"x\" template=\"b\"/></items></inventory>");
  TVantrelInventoryItemTemplate* LA = LInventory->FindItemTemplate("a");
  TVantrelInventoryItemTemplate* LB = LInventory->FindItemTemplate("b");
  ASSERT_TRUE(LA && LB);
  EXPECT_EQ(LA->UpgradeItem(), LB);  // named before it was defined
  EXPECT_EQ(LA->Name().Items(std::string("en-us")), "Axe");
  EXPECT_EQ(LA->Parameters().Items(std::string("n")).AsInteger(), 5);
  EXPECT_EQ(LA->Parameters().Items(std::string("t")).AsString(), "5");
  // Reading defaults differ from new templates: limits and weights 0, pooled, no picture.
  EXPECT_FALSE(LB->Enabled());
  EXPECT_EQ(LB->MaxQuantity(), 0);
  EXPECT_EQ(LB->Weight(), 0);
  EXPECT_EQ(LB->MaxWeight(), 0);
  EXPECT_TRUE(LB->IsPooled());
  EXPECT_EQ(LB->ImageIndex(), -1);
  TVantrelInventoryManufacturer* LM = LInventory->FindManufacturer("m");
  // The file gives no time, so the manufacturer reads with 3000.
  EXPECT_EQ(LM->TimeNeeded(), 3000);
  // Entries from both lists are merged, "result" first. Its entry has no quantity and reads as 1,
  // giving " b*1" then " a*2".
  EXPECT_EQ(testing::Entries(LM->ResultItems()), " b*1 a*2");  // the older "result" first
  // The collectable has no quantity attribute and reads as 1.
  EXPECT_EQ(LInventory->CollectedItems()->Items(0)->Quantity(), 1);
  // The inventory's path attribute becomes its FileName.
  EXPECT_EQ(LInventory->FileName(), "/games/shop/");
}

// The loading cache keeps what a file names before it defines it in three maps, and
// resolves them once every template is known: the templates of collectables and entries,
// then the upgrades, then the downgrades. A manufacturer is no longer resolved there.
TEST(InventoryFile, TheLoadingCacheResolvesItsThreeMaps) {
  TObjectPtr<TVantrelInventory> LInventory(testing::MakeWorkshop());
  TVantrelInventoryCollectState LState;
  TVantrelInventoryCollectable* LLogs = LInventory->Collect(LInventory->FindItemTemplate("log"), 2, LState);
  TVantrelInventoryItemTemplate* LPlank = LInventory->FindItemTemplate("plank");
  TVantrelInventoryItemTemplate* LSaw = LInventory->FindItemTemplate("saw");
  TVantrelInventoryIngredient* LEntry = LInventory->FindManufacturer("sawmill")->ResultItems().Items(0);
  {
    // References holds templates named by collectables and ingredient entries, while Upgrade and
    // Downgrade hold templates named by templates. Resolve replaces each name with the inventory's
    // template of that id.
    TVantrelInventoryLoadingCache LCache(LInventory.get());
    EXPECT_EQ(LCache.Inventory(), LInventory.get());
    LCache.References().AddOrSetValue(LLogs, "plank");
    LCache.References().AddOrSetValue(LEntry, "saw");
    LCache.Upgrade().AddOrSetValue(LPlank, "saw");
    LCache.Downgrade().AddOrSetValue(LSaw, "plank");
    LCache.Resolve();
  }
  // The logs were of the log template. Resolving replaced that with plank, which shows the mapping
  // was applied.
  EXPECT_EQ(LLogs->Template(), LPlank);
  EXPECT_EQ(LEntry->Template(), LSaw);
  EXPECT_EQ(LPlank->UpgradeItem(), LSaw);
  EXPECT_EQ(LSaw->DowngradeItem(), LPlank);

  TVantrelInventoryLoadingCache LCache(LInventory.get());
  // A manufacturer put into References makes Resolve raise rather than resolve it.
  LCache.References().AddOrSetValue(LInventory->FindManufacturer("sawmill"), "plank");
  EXPECT_EQ(testing::RaisedMessage([&] { LCache.Resolve(); }),
            "not supported anymore to resolve template class in manufacturer");
}

TEST(InventoryFile, StreamsWithAFormAndResolvesItsReferences) {
  // Registered so the reader can create an inventory from the class name written in the form text.
  RegisterClass(TVantrelInventory::ClassInfo());
  TObjectPtr<TComponent> LForm(New<TComponent>(static_cast<TComponent*>(nullptr)));
  // The form owns the inventory and frees it with itself, so LInventory is not freed here.
  TVantrelInventory* LInventory = testing::MakeWorkshop(LForm.get());
  // The name lets FindComponent locate the read copy.
  LInventory->SetName("Bag");
  TVantrelInventoryCollectState LState;
  LInventory->Collect(LInventory->FindItemTemplate("log"), 3, LState);
  const std::string LText = TWriter::WriteComponent(LForm.get());
  // Upgrade targets are streamed as template ids and resolved again when the form is read.
  EXPECT_NE(LText.find("UpgradeItemID"), std::string::npos) << LText;
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  auto* LBack = dynamic_cast<TVantrelInventory*>(LRead->FindComponent("Bag"));
  ASSERT_NE(LBack, nullptr);
  // The form holds no ingredient lists; everything else comes back.
  for (TVantrelInventory* L : {LInventory, LBack}) {
    L->FindItemTemplate("sword")->ClearDependencies();
    L->Manufacturers()->Clear();
  }
  EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LInventory));
  // The read collectable refers to the read inventory's own template, not to the original's.
  EXPECT_EQ(LBack->CollectedItems()->Items(0)->Template(), LBack->FindItemTemplate("log"));
}

}  // namespace
}  // namespace vantrel
