// The errors of the XML document layer and of the typed values read through it.
// List index errors are the run-time library's EListError.
#pragma once

#include "platform/rtl/sysutils.h"

namespace vantrel {

#define VANTREL_XML_ERROR(Name, Base) \
  class Name : public Base {          \
   public:                            \
    using Base::Base;                 \
  }
// A document that is not well-formed XML (or cannot be read at all).
VANTREL_XML_ERROR(EDOMParseError, Exception);
// Misuse of a node: no single text node, node not found, item tag not set.
VANTREL_XML_ERROR(EXMLDocError, Exception);
// A node that does not belong to the class an accessor returns.
VANTREL_XML_ERROR(EIntfCastError, Exception);
// A value whose text does not convert to the requested type.
VANTREL_XML_ERROR(EVariantError, Exception);
VANTREL_XML_ERROR(EVariantTypeCastError, EVariantError);
// A number out of the range of the requested type.
VANTREL_XML_ERROR(EVariantOverflowError, EVariantError);
#undef VANTREL_XML_ERROR

}  // namespace vantrel
