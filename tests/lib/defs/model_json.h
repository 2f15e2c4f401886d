// Test helper: a model read from JSON text.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lib/defs/def_types.h"
#include "support/test_support.h"

namespace vantrel::testing {

// A JSON object parsed from text (the text must hold an object).
inline std::unique_ptr<TJSONObject> ParseObject(const std::string& AText) {
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(AText, true);
  return std::unique_ptr<TJSONObject>(&LValue.release()->AsType<TJSONObject>());
}

// The text of a file of tests/lib/defs/fixtures.
inline std::string DefsFixture(const std::string& AName) {
  std::ifstream LFile(SourceDir() / "tests/lib/defs/fixtures" / AName, std::ios::binary);
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

inline std::unique_ptr<TModelDef> ReadModel(const std::string& AText) {
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(AText, true);
  auto LModel = std::make_unique<TModelDef>();
  LModel->FromJSON(&LValue->AsType<TJSONObject>());
  return LModel;
}

}  // namespace vantrel::testing
