// Key bindings: parsing and writing the key lists of [Klavesy] ("Ctrl+Left,
// PgDn"), the default table, and an action's new keys taking the same chords
// away from other actions. Portable.
#include "settings/key_bindings.h"

#include <algorithm>
#include <array>

#include "settings/text_compare.h"

namespace kl {

namespace {

// Translates between key-list text and an ordered vector of chord and action pairs. Reading and
// writing share one name table, while letters, digits, F keys and numpad digits are computed from
// their codes. SetBindingsFromText does the changing: it drops an action's pairs, then takes each
// new chord from its holder before appending it, which keeps chords unique. The defaults are built
// through it action by action, and an edit runs it on a copy so the live list stays untouched.
struct NamedKey {
  std::wstring_view name;
  uint16_t code;
};

// When several names share a code the first one is written back.
constexpr std::array<NamedKey, 26> kKeyNames = {{
    {L"Left", kVkLeft},         {L"Right", kVkRight},        {L"Up", kVkUp},
    {L"Down", kVkDown},         {L"PgUp", kVkPrior},         {L"PgDn", kVkNext},
    {L"Home", kVkHome},         {L"End", kVkEnd},            {L"Ins", kVkInsert},
    {L"Del", kVkDelete},        {L"Space", kVkSpace},        {L"Enter", kVkReturn},
    {L"Esc", kVkEscape},        {L"Tab", kVkTab},            {L"Backspace", kVkBack},
    {L"Num+", kVkAdd},          {L"Num-", kVkSubtract},      {L"Num*", kVkMultiply},
    {L"Num/", kVkDivide},       {L"Num.", kVkDecimal},       {L"+", kVkOemPlus},
    {L"-", kVkOemMinus},        {L"PageUp", kVkPrior},       {L"PageDown", kVkNext},
    {L"Delete", kVkDelete},     {L"Escape", kVkEscape},
}};

constexpr bool IsSpaceOrTab(wchar_t c) { return c == L' ' || c == L'\t'; }

// The white space that a C-locale wcstol skips before a number.
constexpr bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

constexpr bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring_view TrimSpaceTab(std::wstring_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// Removes `prefix` when it starts the text and at least one character follows it.
bool TakeModifier(std::wstring_view& text, std::wstring_view prefix) {
  if (text.size() <= prefix.size() || !StartsWithIgnoreCase(text, prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Reads the number after "F" the way wcstol does without caring what follows:
// leading white space, one sign, digits up to the first non-digit, no digits = 0.
// Saturates instead of overflowing; only 1-24 is accepted afterwards anyway.
long ReadLeadingNumber(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Capping at every digit keeps the next step at 10000009 at most, which fits a 32-bit long.
    value = std::min(value * 10 + long(text[i] - L'0'), 1000000L);
  }
  return negative ? -value : value;
}

std::optional<uint16_t> ParseKeyName(std::wstring_view text) {
  // The table goes first, so "+" and "-" are found before the one-character rule below refuses
  // them.
  for (const NamedKey& key : kKeyNames) {
    if (EqualsIgnoreCase(text, key.name)) return key.code;
  }
  if (text.size() == 1) {
    wchar_t c = text[0];
    if (c >= L'a' && c <= L'z') c = wchar_t(c - (L'a' - L'A'));
    if ((c >= L'A' && c <= L'Z') || IsDigit(c)) return uint16_t(c);
    return std::nullopt;
  }
  if (text.size() > 1 && (text[0] == L'F' || text[0] == L'f')) {
    long number = ReadLeadingNumber(text.substr(1));
    // "F5" gives 0x70 - 1 + 5 = 0x74; "F0" and "F25" are refused, and a lone "F" was already taken
    // as the letter.
    if (number >= 1 && number <= 24) return uint16_t(kVkF1 - 1 + number);
    return std::nullopt;
  }
  // The exact length refuses "Num10", and "Num3" gives 0x60 + 3 = 0x63.
  if (text.size() == 4 && StartsWithIgnoreCase(text, L"Num") && IsDigit(text[3])) {
    return uint16_t(kVkNumpad0 + (text[3] - L'0'));
  }
  return std::nullopt;
}

// Compares modifiers as well, so removing Ctrl+Left leaves a plain Left in place.
void RemoveChord(KeyBindings& bindings, KeyChord chord) {
  std::erase_if(bindings.pairs, [chord](const KeyBinding& b) { return b.chord == chord; });
}

}  // namespace

std::optional<Action> KeyBindings::Find(KeyChord chord) const {
  for (const KeyBinding& binding : pairs) {
    if (binding.chord == chord) return binding.action;
  }
  return std::nullopt;
}

std::optional<KeyChord> ParseKeyChord(std::wstring_view text) {
  uint32_t modifiers = 0;
  // Modifiers may come in any order and repeat, since they are only OR-ed in. In "Ctrl++" the
  // first "+" belongs to the modifier and the second is left as the key name.
  for (;;) {
    text = TrimSpaceTab(text);
    if (TakeModifier(text, L"Ctrl+")) {
      modifiers |= KeyChord::kCtrl;
    } else if (TakeModifier(text, L"Shift+")) {
      modifiers |= KeyChord::kShift;
    } else if (TakeModifier(text, L"Alt+")) {
      modifiers |= KeyChord::kAlt;
    } else {
      break;
    }
  }
  std::optional<uint16_t> code = ParseKeyName(text);
  if (!code) return std::nullopt;
  // Modifier bits lie above the 16-bit code, so Ctrl+Shift+Left becomes 0x10000 | 0x20000 | 0x25 =
  // 0x30025.
  return KeyChord{modifiers | *code};
}

std::wstring KeyName(uint32_t code) {
  for (const NamedKey& key : kKeyNames) {
    if (key.code == code) return std::wstring(key.name);
  }
  if ((code >= kVkA && code <= L'Z') || (code >= kVk0 && code <= L'9')) return std::wstring(1, wchar_t(code));
  // The reverse of ParseKeyName: 0x74 - 0x6F = 5 gives "F5".
  if (code >= kVkF1 && code <= kVkF24) return L"F" + std::to_wstring(code - (kVkF1 - 1));
  if (code >= kVkNumpad0 && code <= kVkNumpad0 + 9u) return L"Num" + std::to_wstring(code - kVkNumpad0);
  return L"?";
}

std::wstring KeyChordText(KeyChord chord) {
  std::wstring text;
  if (chord.ctrl()) text += L"Ctrl+";
  if (chord.shift()) text += L"Shift+";
  if (chord.alt()) text += L"Alt+";
  text += KeyName(chord.key());
  return text;
}

bool SetBindingsFromText(KeyBindings& bindings, Action action, std::wstring_view text) {
  // Done before reading, so an empty text leaves the action without keys and the new order follows
  // the text.
  std::erase_if(bindings.pairs, [action](const KeyBinding& b) { return b.action == action; });
  bool all_read = true;
  for (;;) {
    size_t comma = text.find(L',');
    std::wstring_view item = TrimSpaceTab(text.substr(0, comma));
    // Empty items, as in "Left,,Right", are skipped without counting as unreadable.
    if (!item.empty()) {
      if (std::optional<KeyChord> chord = ParseKeyChord(item)) {
        // Also covers a chord listed twice in one text: "A, B, A" ends as B, A.
        RemoveChord(bindings, *chord);
        bindings.pairs.push_back(KeyBinding{*chord, action});
      } else {
        all_read = false;
      }
    }
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return all_read;
}

std::wstring BindingsText(const KeyBindings& bindings, Action action) {
  std::wstring text;
  for (const KeyBinding& binding : bindings.pairs) {
    if (binding.action != action) continue;
    if (!text.empty()) text += L", ";
    text += KeyChordText(binding.chord);
  }
  return text;
}

KeyBindings DefaultKeyBindings() {
  KeyBindings bindings;
  for (size_t i = 0; i < kActionCount; ++i) {
    // If two actions list the same default chord, the later one in the enumeration keeps it.
    SetBindingsFromText(bindings, ActionAt(i), ActionDefaultKeys(ActionAt(i)));
  }
  return bindings;
}

BindingEdit EditActionBindings(const KeyBindings& live, Action action, std::wstring_view text) {
  BindingEdit edit;
  edit.bindings = live;
  edit.readable = SetBindingsFromText(edit.bindings, action, text);
  // The copy may already be partly changed here, so callers must check readable before using
  // bindings.
  if (!edit.readable) return edit;
  for (size_t i = 0; i < kActionCount; ++i) {
    Action other = ActionAt(i);
    // An edit can only take pairs away from other actions, so a different text means a lost key,
    // such as "Left, PgUp" turning into "PgUp" when Left goes elsewhere.
    if (other != action && BindingsText(live, other) != BindingsText(edit.bindings, other)) {
      edit.stripped.push_back(other);
    }
  }
  return edit;
}

std::wstring StrippedActionsText(const std::vector<Action>& stripped) {
  // An empty list gives the bare heading.
  std::wstring text = kStrippedActionsHeading;
  for (Action action : stripped) text.append(L"\n\u2022 ").append(ActionLabel(action));
  return text;
}

}  // namespace kl
