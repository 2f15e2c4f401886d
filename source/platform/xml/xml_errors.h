// The errors of the XML document layer and of the typed values read through it.
#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// Stand-in base until the run-time library's Exception family is available here.
class EXMLLayerError : public std::runtime_error {
 public:
  explicit EXMLLayerError(const std::string& AMessage) : std::runtime_error(AMessage) {}
  std::string Message() const { return what(); }
};

#define VANTREL_XML_ERROR(Name, Base) \
  class Name : public Base {          \
   public:                            \
    using Base::Base;                 \
  }
// A document that is not well-formed XML (or cannot be read at all).
VANTREL_XML_ERROR(EDOMParseError, EXMLLayerError);
// Misuse of a node: no single text node, node not found, item tag not set.
VANTREL_XML_ERROR(EXMLDocError, EXMLLayerError);
// A node that does not belong to the class an accessor returns.
VANTREL_XML_ERROR(EIntfCastError, EXMLLayerError);
// A value whose text does not convert to the requested type.
VANTREL_XML_ERROR(EVariantError, EXMLLayerError);
VANTREL_XML_ERROR(EVariantTypeCastError, EVariantError);
// A number out of the range of the requested type.
VANTREL_XML_ERROR(EVariantOverflowError, EVariantError);
VANTREL_XML_ERROR(EXMLListError, EXMLLayerError);
#undef VANTREL_XML_ERROR

}  // namespace vantrel
