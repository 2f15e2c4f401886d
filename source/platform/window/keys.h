// The key vocabulary of the engine is the Windows virtual-key codes that forms and
// settings files store (W = 87, left Ctrl = 162). The window layer maps SDL's
// physical key positions (scancodes) to them here, in one table.
#pragma once

#include <cstdint>

#include "platform/fmx/controls.h"

namespace vantrel {

namespace vk {
inline constexpr uint16_t Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, Shift = 0x10, Control = 0x11,
                          Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20, Prior = 0x21,
                          Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
                          Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E, Key0 = 0x30, KeyA = 0x41, LWin = 0x5B,
                          RWin = 0x5C, Apps = 0x5D, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D,
                          Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, NumLock = 0x90, Scroll = 0x91, LShift = 0xA0,
                          RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4, RMenu = 0xA5,
                          Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE,
                          Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE,
                          Oem102 = 0xE2;
}  // namespace vk

// The virtual-key code of an SDL scancode; 0 for keys without one.
uint16_t ScancodeToVirtualKey(int AScancode);
// Shift state from SDL's modifier flags and mouse button mask.
TShiftState ShiftStateFromSdl(uint16_t AModifiers, uint32_t AMouseButtons);

}  // namespace vantrel
