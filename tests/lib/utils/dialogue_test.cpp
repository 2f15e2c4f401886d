// Dialogue vocabulary and the dialogue system's object model.
#include <gtest/gtest.h>

#include <set>

#include "dialogue_fixture.h"
#include "lib/utils/dialogue_system.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {
namespace {

using K = TVantrelDialogueItemKind;

TEST(DialogueTypes, WordsReadInAnyCaseAndFallBack) {
  EXPECT_EQ(StringToDialogueItemKind("FLOW"), K::Flow);
  EXPECT_EQ(StringToDialogueItemKind("Flow"), K::Flow);
  EXPECT_EQ(StringToDialogueItemKind(""), K::None);
  EXPECT_EQ(StringToDialogueItemKind(" flow"), K::None);  // blanks count
  EXPECT_EQ(StringToDialogueEventKind("misc"), TVantrelDialogueEventKind::Misc);
  EXPECT_EQ(StringToDialogueEventKind("juggle"), TVantrelDialogueEventKind::Misc);
  EXPECT_EQ(DialogueEventKindToString(TVantrelDialogueEventKind::ObjProperty), "property");
  EXPECT_EQ(StringToDialogueEventKind("property"), TVantrelDialogueEventKind::ObjProperty);
  EXPECT_EQ(DialogueEventTriggerToString(TVantrelDialogueEventTrigger::OnTimeout), "onTimeout");
  for (int I = 0; I < 4; ++I) {
    const auto LTrigger = TVantrelDialogueEventTrigger(I);
    EXPECT_EQ(StringToDialogueEventTrigger(DialogueEventTriggerToString(LTrigger)), LTrigger);
  }
  for (int I = 0; I < 5; ++I) EXPECT_EQ(StringToDialogueItemKind(DialogueItemKindToString(K(I))), K(I));
  EXPECT_EQ(DialogueItemKindToString(K(9)), "none");
}

TEST(DialogueTypes, VariablesAssignAndPropertiesByName) {
  TVantrelDialogueVariables LVariables, LSource;
  LVariables.AddOrSetValue("old", nullptr);
  LVariables.Assign(nullptr);
  EXPECT_EQ(LVariables.Count(), 1);
  LSource.AddOrSetValue("a", nullptr);
  LSource.AddOrSetValue("b", nullptr);
  LVariables.Assign(&LSource);
  EXPECT_EQ(LVariables.Keys().ToArray(), (std::vector<std::string>{"a", "b"}));

  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TVantrelDialogueItem* LItem = LSystem->Dialogues()->Items(0)->FindItem("ask");
  SetObjectProperty(LItem, "displaytime", TValue::From(int32_t(42)));  // any letter case
  EXPECT_EQ(LItem->DisplayTime(), 42);
  SetObjectProperty(LItem, "NoSuchProperty", TValue::From(int32_t(1)));  // nothing happens
  EXPECT_THROW(SetObjectProperty(LItem, "DisplayTime", TValue::From(std::string("x"))), EInvalidCast);
}

TEST(DialogueSystem, FindsItemsAndResolvesCharacters) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TVantrelDialogue* LDialogue = LSystem->FindDialogue("gate");
  ASSERT_NE(LDialogue, nullptr);
  TVantrelDialogueItem* LThanks = LDialogue->FindItem("thanks");
  ASSERT_NE(LThanks, nullptr);
  EXPECT_EQ(LThanks->Dialogue(), LDialogue);
  EXPECT_EQ(LThanks->Parent(), LDialogue->FindItem("pay"));
  EXPECT_EQ(LDialogue->FindItem("nobody"), nullptr);
  EXPECT_EQ(LDialogue->FindItem("gate"), nullptr);  // a dialogue is no item
  EXPECT_EQ(LDialogue->FindItemIndex("greet"), 0);
  // By Ident, by Name, and the made-up display names.
  EXPECT_EQ(LDialogue->FindItem("greet")->CharacterRef()->Name(), "Old Guard");
  EXPECT_EQ(LDialogue->FindItem("ask")->CharacterRef()->Ident(), "guard");
  EXPECT_EQ(LDialogue->FindItem("greet")->DisplayName(), "Old Guard");
  EXPECT_EQ(LDialogue->FindItem("ask")->DisplayName(), "The question");
  EXPECT_EQ(LThanks->DisplayName(), "TVantrelDialogueItem");
  EXPECT_EQ(LDialogue->FindItem("refuse")->GetAvailableItems().size(), 1u);
  EXPECT_EQ(LDialogue->FindItem("ask")->GetAvailableItems().size(), 2u);  // the bribe is disabled

  // Texts by the system's language (de-de), then "*", then "en-us".
  EXPECT_EQ(LDialogue->FindItem("greet")->GetCurrentText(), "Halt! Wer da?");
  EXPECT_EQ(LDialogue->FindItem("ask")->GetCurrentText(), "Pay the toll or turn back.");
  EXPECT_EQ(LDialogue->FindItem("pay")->GetCurrentText(), "Here is your gold.");
  EXPECT_EQ(LDialogue->FindItem("refuse")->GetCurrentText(), "");

  // A character that goes leaves no item referring to it.
  LDialogue->FindCharacterById("guard")->Free();
  EXPECT_EQ(LDialogue->FindItem("greet")->Character(), "");
  EXPECT_EQ(LDialogue->FindItem("greet")->CharacterRef(), nullptr);
  EXPECT_EQ(LDialogue->FindItem("ask")->Character(), "");
  EXPECT_EQ(LDialogue->FindItem("pay")->Character(), "hero");
}

TEST(DialogueSystem, IdentifiersAreUniqueWithinASystem) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
  EXPECT_EQ(LSystem->Id().rfind("TVantrelDialogueSystem_", 0), 0u);
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  std::set<std::string> LIds;
  for (int I = 0; I < 300; ++I) {
    auto* LItem = static_cast<TVantrelDialogueItem*>(LDialogue->Items()->Add());
    EXPECT_EQ(LItem->Ident().rfind("TVantrelDialogueItem_", 0), 0u);
    LIds.insert(LItem->Ident());
  }
  EXPECT_EQ(LIds.size(), 300u);
}

TEST(DialogueSystem, IdentifiersStayUniquePastTenThousandObjects) {
  // More items than numbers below 10000, each with an event: the identifiers go on
  // from 10000 and stay unique (this took minutes while every new object searched
  // the whole system; bench_lib_utils times 20,000).
  TObjectPtr<TVantrelDialogueSystem> LSystem(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  std::set<std::string> LIds;
  for (int I = 0; I < 12000; ++I) {
    auto* LItem = static_cast<TVantrelDialogueItem*>(LDialogue->Items()->Add());
    LIds.insert(LItem->Ident());
    LIds.insert(static_cast<TVantrelDialogueItemEvent*>(LItem->Events()->Add())->Ident());
  }
  EXPECT_EQ(LIds.size(), 24000u);
  EXPECT_TRUE(LSystem->IdentInUse(LDialogue->Items()->Items(11999)->Ident()));
  // Every number below 10000 is taken; those that come free are drawn again, but not one
  // that an identifier set by hand took meanwhile.
  const auto Number = [](const std::string& AIdent) { return std::stoi(AIdent.substr(AIdent.rfind('_') + 1)); };
  std::set<std::string> LFreed;
  for (int I = 0; LFreed.size() < 3; ++I) {
    TVantrelDialogueItem* LItem = LDialogue->Items()->Items(I);
    if (Number(LItem->Ident()) >= 10000) continue;
    LFreed.insert(LItem->Ident());
    LItem->Free();
  }
  LDialogue->Items()->Items(0)->Events()->Items(0)->SetIdent(*LFreed.begin());
  LFreed.erase(LFreed.begin());
  std::set<std::string> LDrawn;
  for (int I = 0; I < 3; ++I) LDrawn.insert(static_cast<TVantrelDialogueItem*>(LDialogue->Items()->Add())->Ident());
  for (const std::string& LIdent : LFreed) EXPECT_EQ(LDrawn.count(LIdent), 1u) << LIdent;
  EXPECT_EQ(LDrawn.size(), 3u);
}

TEST(DialogueSystem, TheSystemKnowsWhichIdentifiersItsObjectsHave) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TObjectPtr<TVantrelDialogueSystem> LOther(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
  TVantrelDialogue* LGate = LSystem->Dialogues()->Items(0);
  for (const char* LId : {"gate", "guard", "greet", "greet_show", "ask", "pay", "thanks_count"})
    EXPECT_TRUE(LSystem->IdentInUse(LId)) << LId;
  EXPECT_FALSE(LSystem->IdentInUse("nobody"));
  // Renamed: the old identifier is free, the new one taken.
  LGate->FindItem("pay")->SetIdent("give");
  EXPECT_FALSE(LSystem->IdentInUse("pay"));
  EXPECT_TRUE(LSystem->IdentInUse("give"));
  // Two objects of one identifier: it stays taken until both are gone.
  TVantrelDialogueItem* LTwin = testing::AddItem(LGate, "ask", K::Flow);
  LTwin->Free();
  EXPECT_TRUE(LSystem->IdentInUse("ask"));
  // A subtree freed, or moved into another system, takes its identifiers along.
  TVantrelDialogueItem* LAsk = LGate->FindItem("ask");
  auto* LOtherDialogue = static_cast<TVantrelDialogue*>(LOther->Dialogues()->Add());
  LAsk->SetCollection(LOtherDialogue->Items());
  for (const char* LId : {"ask", "give", "thanks", "thanks_count", "again"}) {
    EXPECT_FALSE(LSystem->IdentInUse(LId)) << LId;
    EXPECT_TRUE(LOther->IdentInUse(LId)) << LId;
  }
  LGate->FindItem("greet")->Free();
  EXPECT_FALSE(LSystem->IdentInUse("greet_show"));
  // A new object never takes a used identifier, and its clone system counts copies.
  TObjectPtr<TVantrelDialogueSystem> LClone(LOther->Clone(nullptr));
  EXPECT_TRUE(LClone->IdentInUse("thanks_count"));
  LOther.reset();  // the moved items go with the system they are in now
  EXPECT_TRUE(LClone->IdentInUse("thanks"));
  LSystem->ClearDialogues();
  EXPECT_FALSE(LSystem->IdentInUse("gate"));
}

TEST(DialogueSystem, ObjectsLiveOnlyInTheirCollections) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TVantrelDialogue* LDialogue = LSystem->Dialogues()->Items(0);
  TObjectPtr<TCollection> LPlain(New<TCollection>(TVantrelDialogueItem::ClassInfo()));
  try {
    LPlain->Add();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "invalid collection type - TVantrelDialogueCustomCollection expected, but TCollection found");
  }
  EXPECT_EQ(LPlain->Count(), 0);  // the half-made item is gone
  // A whole dialogue with characters, items and events goes in one piece.
  LDialogue->Free();
  LSystem->ClearAll();
  EXPECT_EQ(LSystem->Id(), "");
  EXPECT_EQ(LSystem->Language(), 2);
  EXPECT_EQ(LSystem->Dialogues()->Count(), 0);
}

TEST(DialogueSystem, CloneCopiesEverything) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TPersistent LMarker;
  LSystem->AddVariable("door", &LMarker);
  int LCalls = 0;
  LSystem->OnStopDialogue = [&](TVantrelDialogue*) { ++LCalls; };
  TObjectPtr<TVantrelDialogueSystem> LClone(LSystem->Clone(nullptr));
  EXPECT_EQ(testing::Dump(*LClone), testing::Dump(*LSystem));
  EXPECT_EQ(LClone->GetVariable("door"), &LMarker);
  LClone->OnStopDialogue(nullptr);
  EXPECT_EQ(LCalls, 1);
  // The clone's items resolve the clone's characters.
  EXPECT_EQ(LClone->Dialogues()->Items(0)->FindItem("greet")->CharacterRef(),
            LClone->Dialogues()->Items(0)->FindCharacterById("guard"));
  // Assigning onto an object that holds the same names replaces them.
  TVantrelDialogueItem* LPay = LClone->Dialogues()->Items(0)->FindItem("pay");
  LPay->Assign(LSystem->Dialogues()->Items(0)->FindItem("pay"));
  EXPECT_EQ(LPay->GetParameter("gold").AsInteger(), 10);
}

// The maps of the dialogue objects are published properties: each reads as the object's
// own map, the parameters and variables take a copy when written, and the form stream
// still carries them as their JSON properties, not as published ones.
TEST(DialogueSystem, TheMapsArePublished) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  TVantrelDialogue* LDialogue = LSystem->Dialogues()->Items(0);
  TVantrelDialogueItem* LGreet = LDialogue->FindItem("greet");
  TVantrelDialogueItemEvent* LShow = LGreet->FindEventById("greet_show");
  const struct {
    TObject* Instance;
    const char* Property;
    TObject* Map;
    bool Writable;
  } LCases[] = {
      {LGreet, "Parameters", &LGreet->Parameters(), true},
      {LShow, "Parameters", &LShow->Parameters(), true},
      {LDialogue->Characters()->Items(0), "Parameters", &LDialogue->Characters()->Items(0)->Parameters(), true},
      {LDialogue, "Parameters", &LDialogue->Parameters(), true},
      {LGreet, "Text", &LGreet->Text(), false},
      {LShow, "Data", &LShow->Data(), false},
      {LSystem.get(), "Variables", &LSystem->Variables(), true},
  };
  for (const auto& C : LCases) {
    SCOPED_TRACE(C.Property);
    const TPropertyInfo* LInfo = C.Instance->ClassType()->FindProperty(C.Property);
    ASSERT_NE(LInfo, nullptr);
    EXPECT_EQ(LInfo->Kind(), TTypeKind::tkClass);
    EXPECT_EQ(LInfo->GetValue(*C.Instance).AsObject(), C.Map);
    EXPECT_EQ(LInfo->IsWritable(), C.Writable);
  }
  TVantrelDialogueParameters LParameters;
  LParameters.AddOrSetValue("gate", TValue::From(int32_t(3)));
  LGreet->ClassType()->FindProperty("Parameters")->SetValue(*LGreet, TValue::From(&LParameters));
  EXPECT_EQ(LGreet->GetParameter("gate").AsInteger(), 3);
  EXPECT_EQ(LGreet->Parameters().Count(), 1);
  TVantrelDialogueVariables LVariables;
  LVariables.AddOrSetValue("door", LGreet);
  LSystem->ClassType()->FindProperty("Variables")->SetValue(*LSystem, TValue::From(&LVariables));
  EXPECT_EQ(LSystem->GetVariable("door"), LGreet);

  RegisterClass(TVantrelDialogueSystem::ClassInfo());
  TObjectPtr<TComponent> LForm(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TVantrelDialogueSystem* LOnForm = testing::MakeGuardDialogue(LForm.get());
  LOnForm->SetName("Talk");
  const std::string LText = TWriter::WriteComponent(LForm.get());
  for (const char* LWritten : {"ParameterMap", "TextMap", "DataMap"}) EXPECT_NE(LText.find(LWritten), std::string::npos);
  for (const char* LNotWritten : {"Parameters", "Text =", "Data =", "Variables"})
    EXPECT_EQ(LText.find(LNotWritten), std::string::npos) << LNotWritten;
}

// Every item has its display timer from the start: disabled, an hour long, until the
// item times.
TEST(DialogueSystem, AnItemHasItsDisplayTimerFromItsCreation) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(testing::MakeGuardDialogue());
  auto* LItem = static_cast<TVantrelDialogueItem*>(LSystem->Dialogues()->Items(0)->Items()->Add());
  ASSERT_NE(LItem->DisplayTimer(), nullptr);
  EXPECT_FALSE(LItem->DisplayTimer()->Enabled());
  EXPECT_EQ(LItem->DisplayTimer()->Interval(), 3600000u);
}

TEST(DialogueSystem, StreamsWithAForm) {
  RegisterClass(TVantrelDialogueSystem::ClassInfo());
  TObjectPtr<TComponent> LForm(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TVantrelDialogueSystem* LSystem = testing::MakeGuardDialogue(LForm.get());
  LSystem->SetName("Talk");
  const std::string LText = TWriter::WriteComponent(LForm.get());
  EXPECT_NE(LText.find("TextMap"), std::string::npos) << LText;
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  auto* LBack = dynamic_cast<TVantrelDialogueSystem*>(LRead->FindComponent("Talk"));
  ASSERT_NE(LBack, nullptr);
  EXPECT_EQ(testing::Dump(*LBack), testing::Dump(*LSystem));
}

}  // namespace
}  // namespace vantrel
