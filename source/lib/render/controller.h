// The base of the engine's controller components: render passes, the input controller
// and the animation controller. A controller is a form component that can be switched
// off; descendants react to the switch by overriding SetEnabled and GetEnabled.
#pragma once

#include <atomic>

#include "platform/fmx/fmx_object.h"

namespace vantrel {

class TVantrelController : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;

  bool Enabled() const { return GetEnabled(); }
  virtual void SetEnabled(bool AValue);
  virtual bool GetEnabled() const;

 protected:
  // Controllers run work on threads of their own, which read the switch too.
  std::atomic<bool> FEnabled{false};
};

void InitializeController();
void FinalizeController();

}  // namespace vantrel
