/*
 * Checks the raw-key types and the message buffer that hot-key matching reads. It covers the
 * four-slot code lists that sort and test subsets, and the three-device raw key with its weight,
 * equality and hash. It also covers the mapping of pad buttons to codes, and a buffer that keeps
 * one message per code and whose raw key and clearing follow an input mode and a stamp. Each test
 * builds its values directly and checks them by count or by their printed form.
 */
#include <gtest/gtest.h>

#include "lib/input/controller_input.h"
#include "platform/fmx/record_types.h"

namespace vantrel {
namespace {

// Fills the slots in the order given, then sorts, so a case may list its codes in any order;
// callers pass at most four codes.
TVantrelHotKeyInputRaw Raw(std::initializer_list<int64_t> ACodes) {
  TVantrelHotKeyInputRaw R;
  for (int64_t C : ACodes) R.Codes[R.Count++] = C;
  R.Sort();
  return R;
}

TEST(InputRawTest, ContainsIsASubsetTestWhereAnEmptyEntryMatchesEverything) {
  struct TCase {
    TVantrelHotKeyInputRaw Current, Key;
    bool Expected;
  } LCases[] = {
      {Raw({}), Raw({}), true},                    // nothing wanted, nothing held
      {Raw({87, 160}), Raw({}), true},             // nothing wanted, something held
      {Raw({}), Raw({87}), false},                 // codes wanted, nothing held
      {Raw({87, 160}), Raw({87}), true},           // subset
      {Raw({87, 160}), Raw({160, 87}), true},      // order does not matter
      {Raw({87}), Raw({87, 160}), false},          // more wanted than held
      {Raw({65, 87, 160, 162}), Raw({162, 65}), true},
  };
  // The failure message prints both raw keys, so a failing row of the table can be told apart.
  for (const TCase& C : LCases)
    EXPECT_EQ(C.Current.Contains(C.Key), C.Expected) << C.Current.ToString() << " " << C.Key.ToString();
}

// ToString prints the count and then all four slots, unused ones as 0. Sorting orders only the
// first Count codes, since the zeros stay at the end, and a negative code sorts first: -1, 5,
// 2097164.
TEST(InputRawTest, SortsAscendingAndPrintsEverySlot) {
  TVantrelHotKeyInputRaw R;
  R.Codes[0] = 160;
  R.Codes[1] = 87;
  R.Count = 2;
  R.Sort();
  EXPECT_EQ(R.ToString(), "(2:[87;160;0;0])");
  EXPECT_EQ(Raw({2097164, -1, 5}).ToString(), "(3:[-1;5;2097164;0])");
}

TEST(InputRawTest, HotKeyRawKeepsFourCodesPerDeviceAndWeighsAll) {
  TObjectPtr<TVantrelHotKeyCombinations> LCombinations(
      New<TVantrelHotKeyCombinations>(nullptr, TVantrelHotKeyInputItem::ClassInfo()));
  TVantrelHotKeyRaw LRaw = TVantrelHotKeyRaw::Create();
  // The fifth keyboard code, 50, is dropped although it is the lowest, so the four kept are the
  // first four added, sorted afterwards to 60, 70, 80, 90.
  for (int64_t C : {90, 80, 70, 60, 50}) {
    TVantrelHotKeyInputItem* I = LCombinations->Add();
    I->SetCode(C);
    LRaw.AddInput(I);
  }
  TVantrelHotKeyInputItem* LMouse = LCombinations->Add();
  LMouse->SetKind(TVantrelInputDeviceType::Mouse);
  LMouse->SetCode(input_code::MouseLButton);
  LRaw.AddInput(LMouse);
  LRaw.Sort();
  EXPECT_EQ(LRaw.ToString(), "(4:[60;70;80;90])(1:[1048578;0;0;0])(0:[0;0;0;0])");
  // The weight counts the codes of every device: four keyboard codes plus one mouse code give 5.
  EXPECT_EQ(LRaw.GetWeight(), 5);

  TVantrelHotKeyRaw LKey = TVantrelHotKeyRaw::Create();
  LKey.Input(TVantrelInputDeviceType::Keyboard) = Raw({70});
  EXPECT_TRUE(LRaw.Contains(LKey));  // the mouse and pad entries of the key are empty
  // A pad code that LRaw does not hold makes the key fail, because each device entry of the key
  // must be a subset of the same device's entry.
  LKey.Input(TVantrelInputDeviceType::GamePad) = Raw({input_code::GamePadConnected});
  EXPECT_FALSE(LRaw.Contains(LKey));
  EXPECT_TRUE(LRaw.Contains(TVantrelHotKeyRaw::Create()));
  EXPECT_EQ(LRaw, LRaw);
  EXPECT_NE(LRaw, LKey);
  EXPECT_EQ(TVantrelHotKeyRawHash{}(LRaw), TVantrelHotKeyRawHash{}(LRaw));
}

// The asserted values show ButtonB at 2097167 and ButtonX at 2097169; the loop checks that no
// button from None to ButtonY yields the code between them.
TEST(InputTypesTest, GamePadButtonCodesSkipSixteen) {
  using B = TVantrelGamePadButton;
  EXPECT_EQ(GamePadButtonToCode(B::None), -1);
  EXPECT_EQ(GamePadButtonToCode(B::DPadUp), 2097155);
  EXPECT_EQ(GamePadButtonToCode(B::LeftShoulder), 2097164);
  EXPECT_EQ(GamePadButtonToCode(B::RightShoulder), 2097165);
  EXPECT_EQ(GamePadButtonToCode(B::ButtonB), 2097167);
  EXPECT_EQ(GamePadButtonToCode(B::ButtonX), 2097169);
  EXPECT_EQ(GamePadButtonToCode(B::ButtonY), 2097170);
  for (int I = 0; I <= int(B::ButtonY); ++I) EXPECT_NE(GamePadButtonToCode(B(I)), 2097168);
}

TVantrelInputMessage Message(int64_t ACode, TVantrelInputMode AMode, bool APersistent = false) {
  TVantrelInputMessage M = TVantrelInputMessage::Create(TVantrelInputDeviceType::Keyboard, AMode);
  M.Code = ACode;
  M.Persistent = APersistent;
  return M;
}

// A second message with the same code replaces the first, so the count stays 1 and Get returns the
// later Deactivated mode.
TEST(InputMessageBufferTest, KeepsTheLatestMessagePerCode) {
  TVantrelInputMessageBuffer B;
  B.Add(Message(87, TVantrelInputMode::Activated));
  B.Add(Message(87, TVantrelInputMode::Deactivated));
  EXPECT_EQ(B.Count(), 1);
  TVantrelInputMessage M;
  ASSERT_TRUE(B.Get(87, M));
  EXPECT_EQ(M.Mode, TVantrelInputMode::Deactivated);

  // M is given a non-default code, data and flags first, so the checks below show that a failed
  // Get resets the output message instead of leaving it as it was.
  M.Data = TValue::From(TPoint(1, 2));
  M.Flags = 7;
  EXPECT_FALSE(B.Get(65, M));
  EXPECT_EQ(M.Code, 0);
  EXPECT_EQ(M.Flags, 0u);
  EXPECT_TRUE(M.Data.IsEmpty());

  B.Remove(87);
  EXPECT_FALSE(B.Contains(87));
  B.Remove(87);  // absent: nothing happens
}

// The persistent MousePosition message and the Deactivated 160 are left out. Of the five activated
// codes only four fit: 68, the fifth added, is dropped and the rest print sorted.
TEST(InputMessageBufferTest, RawKeyTakesFourNonPersistentCodesOfTheMode) {
  TVantrelInputMessageBuffer B;
  B.Add(Message(input_code::MousePosition, TVantrelInputMode::Activated, true));
  for (int64_t C : {90, 65, 87, 83, 68}) B.Add(Message(C, TVantrelInputMode::Activated));
  B.Add(Message(160, TVantrelInputMode::Deactivated));
  EXPECT_EQ(B.GetRawKey(TVantrelInputMode::Activated).ToString(), "(4:[65;83;87;90])");
  EXPECT_EQ(B.GetRawKey(TVantrelInputMode::Deactivated).ToString(), "(1:[160;0;0;0])");

  // Clearing the Activated messages removes the persistent one as well: of seven messages, only
  // the deactivated 160 remains.
  B.ClearSelectedMessages(TVantrelInputMode::Activated);
  EXPECT_EQ(B.Count(), 1);
  EXPECT_TRUE(B.Contains(160));
  B.Clear();
  EXPECT_EQ(B.Count(), 0);
}

// A buffer that reads its raw keys otherwise (here: never more than one code) is read so
// by the hot-key thread too, which takes the stamp of what it read along; what is stored
// after the read has a later stamp.
TEST(InputMessageBufferTest, TheStampedRawKeyIsTheBuffersOwnReading) {
  class TFirstCodeOnly : public TVantrelInputMessageBuffer {
   public:
    TVantrelHotKeyInputRaw GetRawKey(TVantrelInputMode AMode) const override {
      TVantrelHotKeyInputRaw R = TVantrelInputMessageBuffer::GetRawKey(AMode);
      if (R.Count > 1) R.Count = 1;
      for (int I = 1; I < 4; ++I) R.Codes[I] = 0;
      return R;
    }
  };
  TFirstCodeOnly LOwn;
  TVantrelInputMessageBuffer& B = LOwn;  // as the hot-key thread sees a handler's buffer
  for (int64_t C : {87, 65}) B.Add(Message(C, TVantrelInputMode::Activated));
  uint64_t LStamp = 0;
  // The two-argument GetRawKey reaches the override through the base reference, so only one code
  // is kept, and it returns the stamp current at that reading in LStamp.
  EXPECT_EQ(B.GetRawKey(TVantrelInputMode::Activated, LStamp).ToString(), "(1:[65;0;0;0])");
  EXPECT_EQ(LStamp, B.Stamp());
  B.Add(Message(90, TVantrelInputMode::Activated));
  EXPECT_GT(B.Stamp(), LStamp);
  // Clearing up to the earlier stamp removes 87 and 65 but keeps 90, stored after the read;
  // otherwise the one-code reading below would show 65.
  B.ClearSelectedMessages(TVantrelInputMode::Activated, LStamp);
  EXPECT_EQ(B.GetRawKey(TVantrelInputMode::Activated, LStamp).ToString(), "(1:[90;0;0;0])");
}

}  // namespace
}  // namespace vantrel
