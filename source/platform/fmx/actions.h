// Actions: a named command component that menus, buttons and hot keys execute; its
// handler does the work.
#pragma once

#include "platform/fmx/classes.h"

namespace vantrel {

class TAction : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Runs OnExecute; true when the action has a handler.
  virtual bool Execute();

  TNotifyEvent OnExecute;
};

void InitializeActions();
void FinalizeActions();

}  // namespace vantrel
