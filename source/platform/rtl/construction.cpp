// The root class.
#include "platform/rtl/construction.h"

#include "platform/rtl/class_registry.h"

namespace vantrel {

TClass TObject::ClassInfo() {
  // Built once, on the first call; every later call returns the same pointer.
  static const TClass LInfo = TClassBuilder<TObject>("TObject", "System", nullptr).Build();
  return LInfo;
}

const std::string& TObject::ClassName() const { return ClassType()->ClassName(); }

bool TObject::InheritsFrom(TClass AClass) const { return ClassType()->InheritsFrom(AClass); }

void TObject::Free() {
  // Runs while the object is still whole, so overrides are reached. The object must have come from
  // new, since delete follows.
  BeforeDestruction();
  delete this;
}

}  // namespace vantrel
