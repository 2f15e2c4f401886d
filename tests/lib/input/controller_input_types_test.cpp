/*
 * Pins the character controller's hot-key and state enumerations to fixed ordinals, names, counts
 * and a one-byte size through their type info. It also pins the state set's bit layout, so values
 * kept in stored files keep their meaning.
 */
#include "lib/input/controller_input_types.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CharacterControllerVocabulary, OrdinalsAndNamesAreThoseStoredFilesUse) {
  const TEnumTypeInfo* LKeys = GetTypeInfo(static_cast<const TVantrelCharacterControllerHotKey*>(nullptr));
  ASSERT_EQ(LKeys->Count(), CharacterControllerHotKeyCount);
  EXPECT_EQ(LKeys->ValueName(UnknownHotKey), "UnknownHotKey");
  EXPECT_EQ(LKeys->ValueName(KeyboardCustomAction4), "KeyboardCustomAction4");
  EXPECT_EQ(int(MouseDragMove), 21);
  EXPECT_EQ(int(GamePadAim), 34);
  EXPECT_EQ(LKeys->ValueOf("GamePadMenuRight"), 45);
  EXPECT_EQ(sizeof(TVantrelCharacterControllerHotKey), 1u);

  const TEnumTypeInfo* LStates = GetTypeInfo(static_cast<const TVantrelCharacterControllerState*>(nullptr));
  ASSERT_EQ(LStates->Count(), CharacterControllerStateCount);
  EXPECT_EQ(LStates->ValueName(fpNavigation), "fpNavigation");
  // The set stores each state as one bit: fpIdle alone gives 1 and fpJumping alone gives 128.
  EXPECT_EQ(TVantrelCharacterControllerStates({fpIdle}).Bits(), 1u);
  EXPECT_EQ(TVantrelCharacterControllerStates({fpJumping}).Bits(), 128u);
  // On sets, <= tests inclusion.
  EXPECT_TRUE(TVantrelCharacterControllerStates({fpMoving, fpBoost}) <=
              TVantrelCharacterControllerStates({fpMoving, fpBoost, fpAiming}));
}

}  // namespace
}  // namespace vantrel
