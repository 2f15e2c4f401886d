/*
 * Registers TAction's class info, with its OnExecute event, for streaming; Execute runs that
 * handler when one is set.
 */
#include "platform/fmx/actions.h"

namespace vantrel {

TClass TAction::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TAction>("TAction", "FMX.ActnList", TComponent::ClassInfo())
                                  .Event("OnExecute", &TAction::OnExecute)
                                  .Build();
  return LInfo;
}

bool TAction::Execute() {
  // With no handler nothing runs, and false tells the caller that the action was not handled.
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void InitializeActions() { RegisterClass(TAction::ClassInfo()); }
void FinalizeActions() { UnRegisterClass(TAction::ClassInfo()); }

}  // namespace vantrel
