// The callback through which the dynamic AABB tree reports the leaves a query meets.
#pragma once

#include <cstdint>

namespace vantrel {

class TRigidQueryCallbackObject {
 public:
  virtual ~TRigidQueryCallbackObject() = default;
  // Called for every leaf whose box meets the query; false ends the query.
  virtual bool TreeCallBack(int32_t AIndex) = 0;
};

}  // namespace vantrel
