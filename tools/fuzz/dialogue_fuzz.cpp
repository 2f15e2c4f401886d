// libFuzzer target for dialogue files (".dlg", ".dia"): the reader, a round trip
// through the writer (round_trip.h), then playback of every dialogue through its
// timeouts, answers, skips and pauses, with the events the file defines (redirects,
// properties set by name). Reader errors are clean refusals; crashes, sanitizer
// reports, hangs and round trips that lose or change something are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/utils/dialogue_system.h"
#include "platform/rtl/log.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

void Play(TVantrelDialogue& ADialogue) {
  ADialogue.Start();
  try {
    const TVantrelDialogueItems LFirst = ADialogue.GetAvailableItems();
    if (!LFirst.empty()) ADialogue.StartItem(LFirst.front());
    for (int LStep = 0; LStep < 16 && ADialogue.CurrentItem(); ++LStep) {
      TVantrelDialogueItem* LCurrent = ADialogue.CurrentItem();
      LCurrent->DoOnTimeout(nullptr);
      if (ADialogue.CurrentItem() == LCurrent) {
        const TVantrelDialogueItems LAnswers = LCurrent->GetAvailableItems();
        if (!LAnswers.empty())
          ADialogue.SelectItem(LAnswers[size_t(LStep) % LAnswers.size()]);
        else
          ADialogue.Skip(LStep % 2 == 0);
      }
      if (LStep == 3) {
        ADialogue.Pause();
        ADialogue.Pause();
      }
    }
  } catch (const Exception&) {
    // A reference the dialogue does not hold: StartItem refuses it.
  }
  ADialogue.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const TLogCapture LQuiet;  // playback warnings stay off the fuzzer's output
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  if (TObjectPtr<TVantrelDialogueSystem> LSystem = fuzz::ComponentRoundTrip<TVantrelDialogueSystem>(LText))
    for (int I = 0; I < LSystem->Dialogues()->Count(); ++I) Play(*LSystem->Dialogues()->Items(I));
  return 0;
}
