// Interim exception classes until the run-time library's sysutils.h is in the tree.
#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

class Exception : public std::exception {
 public:
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EArgumentException : public Exception {
 public:
  using Exception::Exception;
};

class EArgumentOutOfRangeException : public EArgumentException {
 public:
  using EArgumentException::EArgumentException;
};

}  // namespace vantrel
