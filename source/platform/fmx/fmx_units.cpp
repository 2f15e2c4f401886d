// The folder's units in start-up order.
#include "platform/fmx/fmx_units.h"

#include "platform/fmx/actions.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/dialogs.h"
#include "platform/fmx/edit.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/img_list.h"
#include "platform/fmx/list_box.h"
#include "platform/fmx/memo.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/units.h"

namespace vantrel {

namespace {

// Sets up the record types first, then registers the TTimer class.
void InitializeFmxTypes() {
  InitializeRecordTypes();
  RegisterClasses({TTimer::ClassInfo()});
}

// Undoes InitializeFmxTypes in reverse order: TTimer is unregistered before the record types are
// finalized.
void FinalizeFmxTypes() {
  UnRegisterClass(TTimer::ClassInfo());
  FinalizeRecordTypes();
}

// Each pair registers one class on start-up and unregisters the same class on shutdown.
void InitializeImgList() { RegisterClass(TImageList::ClassInfo()); }
void FinalizeImgList() { UnRegisterClass(TImageList::ClassInfo()); }

}  // namespace

// The order of these calls is the start-up order. A unit whose Initialize relies on another unit
// must be registered after that unit, so FMX.Types comes first and the other units follow. Each
// unit is given its Initialize and Finalize functions together.
void RegisterPlatformFmxUnits() {
  TUnits::RegisterUnit("FMX.Types", &InitializeFmxTypes, &FinalizeFmxTypes);
  TUnits::RegisterUnit("FMX.ImgList", &InitializeImgList, &FinalizeImgList);
  TUnits::RegisterUnit("FMX.StdCtrls", &InitializeStdCtrls, &FinalizeStdCtrls);
  TUnits::RegisterUnit("FMX.Edit", &InitializeEdit, &FinalizeEdit);
  TUnits::RegisterUnit("FMX.Memo", &InitializeMemo, &FinalizeMemo);
  TUnits::RegisterUnit("FMX.ListBox", &InitializeListBox, &FinalizeListBox);
  TUnits::RegisterUnit("FMX.Dialogs", &InitializeFmxDialogs, &FinalizeFmxDialogs);
  TUnits::RegisterUnit("FMX.Forms", &InitializeForms, &FinalizeForms);
  TUnits::RegisterUnit("FMX.Controls3D", &InitializeControls3D, &FinalizeControls3D);
  TUnits::RegisterUnit("FMX.Ani", &InitializeAnimations, &FinalizeAnimations);
  TUnits::RegisterUnit("FMX.ActnList", &InitializeActions, &FinalizeActions);
}

}  // namespace vantrel
