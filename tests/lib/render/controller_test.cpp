#include "lib/render/controller.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A descendant that reacts to the switch, as the engine's controllers do.
class TWatchedController : public TVantrelController {
 public:
  void SetEnabled(bool AValue) override {
    ++Changes;
    TVantrelController::SetEnabled(AValue);
  }
  int Changes = 0;
};

TEST(ControllerTest, StartsEnabledAndAlwaysStoresTheSwitchThroughItsVirtuals) {
  TObjectPtr<TWatchedController> C(New<TWatchedController>(nullptr));
  EXPECT_TRUE(C->Enabled());
  const TPropertyInfo* LEnabled = TVantrelController::ClassInfo()->FindProperty("Enabled");
  ASSERT_NE(LEnabled, nullptr);
  EXPECT_FALSE(LEnabled->HasDefault());
  EXPECT_TRUE(LEnabled->IsStored(*C));
  LEnabled->SetValue(*C, TValue::From(false));
  EXPECT_EQ(C->Changes, 1);
  EXPECT_FALSE(C->Enabled());
  EXPECT_FALSE(LEnabled->GetValue(*C).AsBoolean());
}

}  // namespace
}  // namespace vantrel
