// Type descriptions of the platform's value records, so that typed values carry
// them and the rendering context can upload records field by field. The records
// are registered by name ("TPoint3D") at start-up, for readers that meet a record
// by its name.
#pragma once

#include "platform/fmx/colors.h"
#include "platform/fmx/types.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

const TRecordTypeInfo* GetTypeInfo(const TPoint*);
const TRecordTypeInfo* GetTypeInfo(const TPointF*);
const TRecordTypeInfo* GetTypeInfo(const TPoint3D*);
const TRecordTypeInfo* GetTypeInfo(const TVector3D*);
const TRecordTypeInfo* GetTypeInfo(const TQuaternion3D*);
const TRecordTypeInfo* GetTypeInfo(const TMatrix*);
const TRecordTypeInfo* GetTypeInfo(const TMatrix3D*);
const TRecordTypeInfo* GetTypeInfo(const TAlphaColorF*);

void InitializeRecordTypes();
void FinalizeRecordTypes();

}  // namespace vantrel
