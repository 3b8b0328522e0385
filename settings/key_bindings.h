// Key combinations and the configurable list that binds them to actions, with
// the text grammar of the [Klavesy] section ("Ctrl+Shift+Left, Num+").
//
// Portable: virtual-key codes are plain numbers here. The constants below are
// the Windows VK_ values this code needs; a Windows test checks them against
// <windows.h>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/actions.h"

namespace kl {

inline constexpr uint16_t kVkBack = 0x08;
inline constexpr uint16_t kVkTab = 0x09;
inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkEscape = 0x1B;
inline constexpr uint16_t kVkSpace = 0x20;
inline constexpr uint16_t kVkPrior = 0x21;   // PgUp
inline constexpr uint16_t kVkNext = 0x22;    // PgDn
inline constexpr uint16_t kVkEnd = 0x23;
inline constexpr uint16_t kVkHome = 0x24;
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint16_t kVkInsert = 0x2D;
inline constexpr uint16_t kVkDelete = 0x2E;
inline constexpr uint16_t kVk0 = 0x30;        // '0'..'9' are 0x30-0x39
inline constexpr uint16_t kVkA = 0x41;        // 'A'..'Z' are 0x41-0x5A
inline constexpr uint16_t kVkNumpad0 = 0x60;  // Num0..Num9 are 0x60-0x69
inline constexpr uint16_t kVkMultiply = 0x6A;
inline constexpr uint16_t kVkAdd = 0x6B;
inline constexpr uint16_t kVkSubtract = 0x6D;
inline constexpr uint16_t kVkDecimal = 0x6E;
inline constexpr uint16_t kVkDivide = 0x6F;
inline constexpr uint16_t kVkF1 = 0x70;       // F1..F24 are 0x70-0x87
inline constexpr uint16_t kVkF24 = 0x87;
inline constexpr uint16_t kVkOemPlus = 0xBB;  // the main keyboard's "+" / "=" key
inline constexpr uint16_t kVkOemMinus = 0xBD;

// One key combination: the virtual-key code in the low 16 bits plus the
// modifier bits. Compared as a whole.
struct KeyChord {
  static constexpr uint32_t kCtrl = 0x10000;
  static constexpr uint32_t kShift = 0x20000;
  static constexpr uint32_t kAlt = 0x40000;

  uint32_t value = 0;

  constexpr uint16_t key() const { return uint16_t(value & 0xFFFF); }
  constexpr bool ctrl() const { return (value & kCtrl) != 0; }
  constexpr bool shift() const { return (value & kShift) != 0; }
  constexpr bool alt() const { return (value & kAlt) != 0; }
  friend constexpr bool operator==(KeyChord, KeyChord) = default;
};

constexpr KeyChord MakeKeyChord(uint16_t key, bool ctrl, bool shift, bool alt) {
  return KeyChord{uint32_t(key) | (ctrl ? KeyChord::kCtrl : 0u) | (shift ? KeyChord::kShift : 0u) |
                  (alt ? KeyChord::kAlt : 0u)};
}

struct KeyBinding {
  KeyChord chord;
  Action action = Action::DalsiObrazek;
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

// The ordered binding list. No two pairs share a chord; the order is the order
// in which pairs were added and decides the order an action's keys are listed in.
struct KeyBindings {
  std::vector<KeyBinding> pairs;

  // The action of the first pair with this chord.
  std::optional<Action> Find(KeyChord chord) const;
  friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};

// One key combination ("Ctrl+Shift+Left", "num+", "F5"); nothing when the text is not one.
std::optional<KeyChord> ParseKeyChord(std::wstring_view text);
// The canonical name of a virtual-key code ("PgUp", "A", "F5", "Num3"); "?" for codes without a name.
std::wstring KeyName(uint32_t code);
// The canonical text of a chord: "Ctrl+", "Shift+", "Alt+" in this order, then KeyName.
std::wstring KeyChordText(KeyChord chord);

// Replaces the action's chords with those listed in `text` (comma-separated).
// Each chord is taken away from whatever action had it. Returns false when an
// item could not be read; the readable items are applied all the same.
bool SetBindingsFromText(KeyBindings& bindings, Action action, std::wstring_view text);
// The action's chords, joined by ", "; L"" when it has none.
std::wstring BindingsText(const KeyBindings& bindings, Action action);
// The default list: each action's default keys applied in enumeration order.
KeyBindings DefaultKeyBindings();

// The keys page's edit of one action (with the typed text, or the action's
// default keys for "Výchozí"), worked out on a copy of the live list.
struct BindingEdit {
  bool readable = false;         // false: an item could not be read and nothing may change
  KeyBindings bindings;          // the copy with the edit applied
  std::vector<Action> stripped;  // other actions that lost keys to it, in enumeration order
};
BindingEdit EditActionBindings(const KeyBindings& live, Action action, std::wstring_view text);
// The information text for the actions that lost keys: the heading, then "\n• label" for each.
std::wstring StrippedActionsText(const std::vector<Action>& stripped);

// Texts of the keys page's boxes (title "Kalinor").
inline constexpr wchar_t kUnreadableKeysMessage[] =
    L"Některou z kláves se nepodařilo rozpoznat. Zkontrolujte zápis (např. „Ctrl+Right, Num+“).";
inline constexpr wchar_t kStrippedActionsHeading[] = L"Klávesa patří jen jedné akci. Odebrána byla akcím:";
inline constexpr wchar_t kResetKeysQuestion[] = L"Vrátit všechny klávesy na výchozí?";

}  // namespace kl
