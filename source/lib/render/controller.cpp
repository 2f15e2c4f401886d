#include "lib/render/controller.h"

namespace vantrel {

TClass TVantrelController::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelController>("TVantrelController", "Vantrel.Controller", TFmxObject::ClassInfo())
          .Property("Enabled", &TVantrelController::GetEnabled, &TVantrelController::SetEnabled)
          .Stored(true)
          .Build();
  return LInfo;
}

void TVantrelController::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  FEnabled.store(true, std::memory_order_release);
}

void TVantrelController::SetEnabled(bool AValue) { FEnabled.store(AValue, std::memory_order_release); }

bool TVantrelController::GetEnabled() const { return FEnabled.load(std::memory_order_acquire); }

void InitializeController() { RegisterClass(TVantrelController::ClassInfo()); }
void FinalizeController() { UnRegisterClass(TVantrelController::ClassInfo()); }

}  // namespace vantrel
