// A dialogue system for the dialogue tests, and a text of everything it holds, so
// that two systems compare as texts.
#pragma once

#include <string>

#include "lib/utils/dialogue_system.h"
#include "platform/fmx/record_types.h"

namespace vantrel::testing {

inline TVantrelDialogueItem* AddItem(TVantrelDialogueParentItem* AParent, const std::string& AId,
                                     TVantrelDialogueItemKind AKind, int32_t ADisplayTime = 0) {
  auto* LItem = static_cast<TVantrelDialogueItem*>(AParent->Items()->Add());
  LItem->SetIdent(AId);
  LItem->SetKind(AKind);
  LItem->SetDisplayTime(ADisplayTime);
  return LItem;
}

inline TVantrelDialogueItemEvent* AddEvent(TVantrelDialogueItem* AItem, const std::string& AId,
                                           TVantrelDialogueEventKind AKind, TVantrelDialogueEventTrigger ATrigger) {
  auto* LEvent = static_cast<TVantrelDialogueItemEvent*>(AItem->Events()->Add());
  LEvent->SetIdent(AId);
  LEvent->SetKind(AKind);
  LEvent->SetTrigger(ATrigger);
  return LEvent;
}

// A guard stops the hero: a greeting that runs on to a question with two answers
// (one that ends the dialogue, one that loops back through a reference), texts in
// two languages, events and parameters of several types.
inline TVantrelDialogueSystem* MakeGuardDialogue(TComponent* AOwner = nullptr) {
  using K = TVantrelDialogueItemKind;
  using E = TVantrelDialogueEventKind;
  using T = TVantrelDialogueEventTrigger;
  auto* LSystem = New<TVantrelDialogueSystem>(AOwner);
  LSystem->SetId("guards");
  LSystem->SetLanguage(2);
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  LDialogue->SetIdent("gate");
  LDialogue->SetPosition(TPointF(1.5f, -2));
  auto* LGuard = static_cast<TVantrelDialogueCharacter*>(LDialogue->Characters()->Add());
  LGuard->SetIdent("guard");
  LGuard->SetName("Old Guard");
  LGuard->AddParameter("mood", TValue::From(std::string("grumpy")));
  auto* LHero = static_cast<TVantrelDialogueCharacter*>(LDialogue->Characters()->Add());
  LHero->SetIdent("hero");
  LHero->SetName("Hero");
  LHero->SetEnabled(false);

  TVantrelDialogueItem* LGreet = AddItem(LDialogue, "greet", K::Flow, 1000);
  LGreet->SetCharacter("guard");
  LGreet->Text().AddOrSetValue("en-us", "Halt! Who goes there?");
  LGreet->Text().AddOrSetValue("de-de", "Halt! Wer da?");
  AddEvent(LGreet, "greet_show", E::Text, T::OnBegin)->Data().AddOrSetValue("en-us", "show <portrait> & name");
  AddEvent(LGreet, "greet_sound", E::Audio, T::OnEnd)->SetScope("ui");

  TVantrelDialogueItem* LAsk = AddItem(LGreet, "ask", K::Question, 2000);
  LAsk->SetCharacter("Old Guard");  // by name
  LAsk->SetDisplayName("The question");
  LAsk->Text().AddOrSetValue("*", "Pay the toll or turn back.");
  TVantrelDialogueItem* LPay = AddItem(LAsk, "pay", K::Answer);
  LPay->SetCharacter("hero");
  LPay->AddParameter("gold", TValue::From(int32_t(10)));  // the answer's condition
  LPay->AddParameter("code", TValue::From(std::string("007")));
  LPay->Text().AddOrSetValue("en-us", "Here is your gold.");
  TVantrelDialogueItem* LThanks = AddItem(LPay, "thanks", K::Flow, 500);
  LThanks->Text().AddOrSetValue("en-us", "  Pass, then.  ");
  TVantrelDialogueItemEvent* LCounted = AddEvent(LThanks, "thanks_count", E::Misc, T::OnBegin);
  LCounted->SetIterations(2);
  LCounted->SetOwnerEvent("greet_show");
  TVantrelDialogueItem* LRefuse = AddItem(LAsk, "refuse", K::Answer);
  LRefuse->AddParameter("strength", TValue::From(2.5));
  LRefuse->AddParameter("at", TValue::From(TPoint(3, -4)));
  LRefuse->SetPosition(TPointF(0.1f, 100));
  TVantrelDialogueItem* LAgain = AddItem(LRefuse, "again", K::Reference);
  LAgain->SetReference("greet");
  TVantrelDialogueItem* LHidden = AddItem(LAsk, "bribe", K::Answer);
  LHidden->SetEnabled(false);
  AddEvent(LHidden, "to_thanks", E::Redirect, T::OnTimeout)->Data().AddOrSetValue("*", "thanks");
  return LSystem;
}

// Everything of an object tree as indented lines (parameters with their types).
inline void DumpParameters(const TVantrelDialogueParameterizedItem& AObject, std::string& AOut, int ADepth) {
  for (const auto& LPair : AObject.Parameters())
    AOut += std::string(size_t(ADepth + 1) * 2, ' ') + "param " + LPair.Key + ":" + LPair.Value.TypeName() + "=" +
            LPair.Value.ToString() + "\n";
}

inline void DumpMap(const char* AName, const TVantrelLanguageMap& AMap, std::string& AOut, int ADepth) {
  for (const auto& LPair : AMap)
    AOut += std::string(size_t(ADepth + 1) * 2, ' ') + AName + " " + LPair.Key + "=[" + LPair.Value + "]\n";
}

inline std::string Common(const TVantrelDialogueCustomItem& AObject) {
  return AObject.Ident() + (AObject.Enabled() ? "" : " disabled") + " @" + FloatToStr(AObject.Position().X) + ";" +
         FloatToStr(AObject.Position().Y);
}

inline void DumpItem(const TVantrelDialogueItem& AItem, std::string& AOut, int ADepth) {
  AOut += std::string(size_t(ADepth) * 2, ' ') + "item " + Common(AItem) + " " +
          DialogueItemKindToString(AItem.Kind()) + " name=" + AItem.OwnDisplayName() + " char=" + AItem.Character() +
          " ref=" + AItem.Reference() + " time=" + IntToStr(AItem.DisplayTime()) + "\n";
  DumpParameters(AItem, AOut, ADepth);
  DumpMap("text", AItem.Text(), AOut, ADepth);
  for (int I = 0; I < AItem.Events()->Count(); ++I) {
    const TVantrelDialogueItemEvent& LEvent = *AItem.Events()->Items(I);
    AOut += std::string(size_t(ADepth + 1) * 2, ' ') + "event " + Common(LEvent) + " " +
            DialogueEventKindToString(LEvent.Kind()) + " " + DialogueEventTriggerToString(LEvent.Trigger()) +
            " owner=" + LEvent.OwnerEvent() + " scope=" + LEvent.Scope() + " n=" + IntToStr(LEvent.Iterations()) + "\n";
    DumpParameters(LEvent, AOut, ADepth + 1);
    DumpMap("data", LEvent.Data(), AOut, ADepth + 1);
  }
  for (int I = 0; I < AItem.Items()->Count(); ++I) DumpItem(*AItem.Items()->Items(I), AOut, ADepth + 1);
}

inline std::string Dump(const TVantrelDialogueSystem& ASystem) {
  std::string LOut = "system " + ASystem.Id() + " lang=" + ASystem.LanguageName() + "\n";
  for (int D = 0; D < ASystem.Dialogues()->Count(); ++D) {
    const TVantrelDialogue& LDialogue = *ASystem.Dialogues()->Items(D);
    LOut += "dialogue " + Common(LDialogue) + "\n";
    DumpParameters(LDialogue, LOut, 0);
    for (int I = 0; I < LDialogue.Characters()->Count(); ++I) {
      const TVantrelDialogueCharacter& LCharacter = *LDialogue.Characters()->Items(I);
      LOut += "  character " + Common(LCharacter) + " " + LCharacter.Name() + "\n";
      DumpParameters(LCharacter, LOut, 1);
    }
    for (int I = 0; I < LDialogue.Items()->Count(); ++I) DumpItem(*LDialogue.Items()->Items(I), LOut, 1);
  }
  return LOut;
}

}  // namespace vantrel::testing
