// Reading forms: 1,000 labels with 10 properties each, read into a fresh form per
// iteration; reports components per second.
#include <benchmark/benchmark.h>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/std_ctrls.h"

namespace vantrel {
namespace {

// This count is used both to build the text and to compute the item counters.
constexpr int CComponents = 1000;

// Each label gets a unique name (Label0 to Label999) and ten property lines. For example, I = 1000
// gives Position.X = 1000 and Position.Y = 280.5. The Text value joins two quoted parts with the
// character codes #13#10.
std::string MakeFormText() {
  std::string LText = "object Big: TForm\n  ClientWidth = 1280\n  ClientHeight = 720\n";
  for (int I = 0; I < CComponents; ++I) {
    LText += Format(
        "  object Label%d: TLabel\n"
        "    Position.X = %d\n"
        "    Position.Y = %d.5\n"
        "    Width = 100\n"
        "    Height = 20\n"
        "    Opacity = 0.75\n"
        "    Visible = False\n"
        "    TabOrder = %d\n"
        "    Margins.Left = 4\n"
        "    TextSettings.FontColor = claWhite\n"
        "    Text = 'Label number %d'#13#10'second line'\n"
        "  end\n",
        I, I % 1280, I % 720, I, I);
  }
  return LText + "end\n";
}

void BM_ReadForm(benchmark::State& AState) {
  // These are called before any form is created. FinalizeStdCtrls is called at the end.
  InitializeStdCtrls();
  InitializeForms();
  const std::string LText = MakeFormText();
  for (auto _ : AState) {
    // A new form each iteration keeps components from piling up across passes. Freeing the form at
    // the end of the iteration falls inside the timing.
    TObjectPtr<TForm> LForm(New<TForm>(nullptr));
    TReader::ReadComponent(LText, LForm.get());
    benchmark::DoNotOptimize(LForm->ComponentCount());
  }
  AState.SetItemsProcessed(AState.iterations() * CComponents);
  // kIsRate divides the count by the elapsed time, giving components per second.
  AState.counters["components/s"] =
      benchmark::Counter(static_cast<double>(AState.iterations() * CComponents), benchmark::Counter::kIsRate);
  FinalizeStdCtrls();
}
BENCHMARK(BM_ReadForm)->Unit(benchmark::kMillisecond);

void BM_WriteForm(benchmark::State& AState) {
  InitializeStdCtrls();
  InitializeForms();
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  // The form is read once, before the loop, so only writing is timed.
  TReader::ReadComponent(MakeFormText(), LForm.get());
  for (auto _ : AState) benchmark::DoNotOptimize(TWriter::WriteComponent(LForm.get()).size());
  AState.SetItemsProcessed(AState.iterations() * CComponents);
  FinalizeStdCtrls();
}
BENCHMARK(BM_WriteForm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
