// libFuzzer target for the animation controller's JSON configuration: reads the input as
// a controller's file beside a model with the demo character's two animations, writes
// what it accepted, and reads that back: the controller must read its own file and write
// it again unchanged. The controller's own refusals (vantrel::Exception) of the input are
// clean; crashes, sanitizer reports, hangs and a file it cannot read back are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "lib/animation/animation_units.h"
#include "lib/context/context_units.h"
#include "lib/defs/def_types.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/model.h"
#include "lib/formats/v3d/v3d_units.h"
#include "lib/input/animation_controller.h"
#include "lib/input/input_units.h"
#include "lib/materials/materials_units.h"
#include "lib/physics/physics_units.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/units.h"

namespace {

using namespace vantrel;

// The model the files name by its id "Model1": one mesh, moved by "c-idle.dae" and
// "c-run.dae".
struct TScene {
  TScene() {
    Def = std::make_unique<TModelDef>();
    Def->SetId("Model1");
    auto* LBody = new TMeshDef(Def.get());
    LBody->SetId("body");
    Def->AddChild(LBody);
    for (const char* LId : {"c-idle.dae", "c-run.dae"}) {
      auto* LAnimation = new TAnimationDef(Def.get());
      LAnimation->SetId(LId);
      Def->AddAnimation(LAnimation);
      auto* LStage = new TAnimationStageDef(LAnimation);
      LStage->SetId(std::string(LId) + "_stage");
      LStage->SetReference(LBody);
      auto* LTrack = new TTransformationInterpolatorDef(LStage);
      LTrack->SetId(std::string(LId) + "_track");
      LTrack->Duration = 1;
      LTrack->AddKey(0, TMatrix3D::Identity, TInterpolationType::Linear);
      LTrack->AddKey(1, TMatrix3D::CreateTranslation({1, 0, 0}), TInterpolationType::Linear);
      LStage->AddInterpolator(LTrack);
      LAnimation->AddStage(LStage);
    }
    Root.reset(New<TComponent>(nullptr));
    auto* LModel = New<TVantrelModel>(Root.get());
    LModel->SetName("Model1");
    LModel->LoadFromDefinition(Def.get());
  }
  std::unique_ptr<TModelDef> Def;
  TObjectPtr<TComponent> Root;
};

TScene* GScene = nullptr;

std::string Save(TVantrelAnimationController* AController) {
  TStringStream LStream;
  AController->SaveToStream(&LStream);
  return LStream.DataString();
}

[[noreturn]] void Fail(const char* AWhat, const std::string& AFirst, const std::string& ASecond) {
  std::fprintf(stderr, "animation controller: %s\nwritten: %s\nagain:   %s\n", AWhat, AFirst.c_str(), ASecond.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TLogCapture LQuiet;
  RegisterPlatformFmxUnits();
  RegisterLibUtilsUnits();
  RegisterLibContextUnits();
  RegisterLibSceneUnits();
  RegisterLibMaterialsUnits();
  RegisterLibRenderUnits();
  RegisterLibFormatsUnits();
  RegisterLibFormatsV3DUnits();
  RegisterLibPhysicsUnits();
  RegisterLibAnimationUnits();
  RegisterLibInputUnits();
  TUnits::InitializeAll();
  GScene = new TScene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(LText);
  auto* LObject = LValue ? dynamic_cast<TJSONObject*>(LValue.get()) : nullptr;
  if (!LObject) return 0;
  // A model named by file would be loaded from the disk: the model is found by its id.
  if (auto* LModel = dynamic_cast<TJSONObject*>(LObject->GetValue("Model")))
    while (LModel->GetValue("Filename")) LModel->RemovePair("Filename");

  TLogCapture LQuiet;
  TObjectPtr<TVantrelAnimationController> LFirst(New<TVantrelAnimationController>(GScene->Root.get()));
  try {
    LFirst->FromJSON(LObject, nullptr);
  } catch (const Exception&) {
    // What was read before the refusal stays, and is written as well.
  }
  const std::string LWritten = Save(LFirst.get());
  TObjectPtr<TVantrelAnimationController> LSecond(New<TVantrelAnimationController>(GScene->Root.get()));
  try {
    TStringStream LStream(LWritten);
    LSecond->LoadFromStream(&LStream, nullptr);
  } catch (const Exception& E) {
    Fail("its own file is refused", LWritten, E.Message());
  }
  const std::string LAgain = Save(LSecond.get());
  if (LAgain != LWritten) Fail("its own file reads back otherwise", LWritten, LAgain);
  return 0;
}
