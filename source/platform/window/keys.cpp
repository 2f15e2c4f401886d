// Scancode -> virtual-key table.
#include "platform/window/keys.h"

#include <SDL.h>

#include <array>

namespace vantrel {

namespace {

// Built once into a flat array indexed by SDL scancode, so a lookup is a single read with no
// search.
struct TKeyTable {
  // Value-initialised to zeros: every scancode that the loops and pairs below do not set maps to
  // 0, the "no virtual key" answer.
  std::array<uint16_t, SDL_NUM_SCANCODES> Codes{};

  TKeyTable() {
    // Both numberings run A..Z in order, so an offset carries over: W is I = 22, giving 0x41 + 22
    // = 87.
    for (int I = 0; I < 26; ++I) Codes[SDL_SCANCODE_A + I] = static_cast<uint16_t>(vk::KeyA + I);
    // SDL numbers the digit row 1..9, 0.
    for (int I = 0; I < 9; ++I) Codes[SDL_SCANCODE_1 + I] = static_cast<uint16_t>(vk::Key0 + 1 + I);
    // SDL puts 0 after 9, so it cannot join the loop's run: SDL_SCANCODE_1 maps to Key0 + 1 =
    // 0x31, and 0 is set on its own.
    Codes[SDL_SCANCODE_0] = vk::Key0;
    for (int I = 0; I < 12; ++I) Codes[SDL_SCANCODE_F1 + I] = static_cast<uint16_t>(vk::F1 + I);
    // SDL's F13..F24 do not follow F12, so they need a loop of their own; they carry on from F1 +
    // 12 = 0x7C.
    for (int I = 0; I < 12; ++I) Codes[SDL_SCANCODE_F13 + I] = static_cast<uint16_t>(vk::F1 + 12 + I);
    // Keypad 1..9 form a run like the digit row; keypad 0 comes after 9 in SDL, so it is in the
    // pairs below.
    for (int I = 0; I < 9; ++I) Codes[SDL_SCANCODE_KP_1 + I] = static_cast<uint16_t>(vk::Numpad0 + 1 + I);
    // Keys without a common run. Some codes repeat: both Enter keys give Return, and both
    // backslash positions give Oem5.
    const std::pair<SDL_Scancode, uint16_t> LPairs[] = {
        {SDL_SCANCODE_KP_0, vk::Numpad0},
        {SDL_SCANCODE_RETURN, vk::Return},
        {SDL_SCANCODE_KP_ENTER, vk::Return},
        {SDL_SCANCODE_ESCAPE, vk::Escape},
        {SDL_SCANCODE_BACKSPACE, vk::Back},
        {SDL_SCANCODE_TAB, vk::Tab},
        {SDL_SCANCODE_SPACE, vk::Space},
        {SDL_SCANCODE_MINUS, vk::OemMinus},
        {SDL_SCANCODE_EQUALS, vk::OemPlus},
        {SDL_SCANCODE_LEFTBRACKET, vk::Oem4},
        {SDL_SCANCODE_RIGHTBRACKET, vk::Oem6},
        {SDL_SCANCODE_BACKSLASH, vk::Oem5},
        {SDL_SCANCODE_NONUSHASH, vk::Oem5},
        {SDL_SCANCODE_SEMICOLON, vk::Oem1},
        {SDL_SCANCODE_APOSTROPHE, vk::Oem7},
        {SDL_SCANCODE_GRAVE, vk::Oem3},
        {SDL_SCANCODE_COMMA, vk::OemComma},
        {SDL_SCANCODE_PERIOD, vk::OemPeriod},
        {SDL_SCANCODE_SLASH, vk::Oem2},
        {SDL_SCANCODE_NONUSBACKSLASH, vk::Oem102},
        {SDL_SCANCODE_CAPSLOCK, vk::Capital},
        {SDL_SCANCODE_PRINTSCREEN, vk::Snapshot},
        {SDL_SCANCODE_SCROLLLOCK, vk::Scroll},
        {SDL_SCANCODE_PAUSE, vk::Pause},
        {SDL_SCANCODE_INSERT, vk::Insert},
        {SDL_SCANCODE_HOME, vk::Home},
        {SDL_SCANCODE_PAGEUP, vk::Prior},
        {SDL_SCANCODE_DELETE, vk::Delete},
        {SDL_SCANCODE_END, vk::End},
        {SDL_SCANCODE_PAGEDOWN, vk::Next},
        {SDL_SCANCODE_RIGHT, vk::Right},
        {SDL_SCANCODE_LEFT, vk::Left},
        {SDL_SCANCODE_DOWN, vk::Down},
        {SDL_SCANCODE_UP, vk::Up},
        {SDL_SCANCODE_NUMLOCKCLEAR, vk::NumLock},
        {SDL_SCANCODE_KP_DIVIDE, vk::Divide},
        {SDL_SCANCODE_KP_MULTIPLY, vk::Multiply},
        {SDL_SCANCODE_KP_MINUS, vk::Subtract},
        {SDL_SCANCODE_KP_PLUS, vk::Add},
        {SDL_SCANCODE_KP_PERIOD, vk::Decimal},
        {SDL_SCANCODE_APPLICATION, vk::Apps},
        {SDL_SCANCODE_CLEAR, vk::Clear},
        // Left and right modifiers keep their own codes, as the engine's input
        // handlers tell them apart (left Ctrl crouches, right Alt crawls).
        {SDL_SCANCODE_LCTRL, vk::LControl},
        {SDL_SCANCODE_LSHIFT, vk::LShift},
        {SDL_SCANCODE_LALT, vk::LMenu},
        {SDL_SCANCODE_LGUI, vk::LWin},
        {SDL_SCANCODE_RCTRL, vk::RControl},
        {SDL_SCANCODE_RSHIFT, vk::RShift},
        {SDL_SCANCODE_RALT, vk::RMenu},
        {SDL_SCANCODE_RGUI, vk::RWin},
    };
    // Written after the loops, so a pair would overwrite a loop entry for the same scancode.
    for (const auto& [LScancode, LCode] : LPairs) Codes[LScancode] = LCode;
  }
};

}  // namespace

uint16_t ScancodeToVirtualKey(int AScancode) {
  // A function-local static, so the table is built on the first call and C++ makes that
  // construction thread-safe.
  static const TKeyTable LTable;
  // Scancodes outside the array give 0, the same as an unmapped key.
  if (AScancode < 0 || AScancode >= SDL_NUM_SCANCODES) return 0;
  return LTable.Codes[static_cast<size_t>(AScancode)];
}

// SDL's combined masks match the left or the right modifier key. Only the left, right and middle
// buttons reach the shift state; the extra buttons are dropped.
TShiftState ShiftStateFromSdl(uint16_t AModifiers, uint32_t AMouseButtons) {
  TShiftState LShift;
  if (AModifiers & KMOD_SHIFT) LShift.Include(ssShift);
  if (AModifiers & KMOD_CTRL) LShift.Include(ssCtrl);
  if (AModifiers & KMOD_ALT) LShift.Include(ssAlt);
  if (AModifiers & KMOD_GUI) LShift.Include(ssCommand);
  if (AMouseButtons & SDL_BUTTON_LMASK) LShift.Include(ssLeft);
  if (AMouseButtons & SDL_BUTTON_RMASK) LShift.Include(ssRight);
  if (AMouseButtons & SDL_BUTTON_MMASK) LShift.Include(ssMiddle);
  return LShift;
}

}  // namespace vantrel
