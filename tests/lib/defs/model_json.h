// Test helper: a model read from JSON text.
#pragma once

#include <memory>
#include <string>

#include "lib/defs/def_types.h"

namespace vantrel::testing {

inline std::unique_ptr<TModelDef> ReadModel(const std::string& AText) {
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(AText, true);
  auto LModel = std::make_unique<TModelDef>();
  LModel->FromJSON(&LValue->AsType<TJSONObject>());
  return LModel;
}

}  // namespace vantrel::testing
