#include "settings/key_bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace kl {
namespace {

// A chord is one number: the key code in the low 16 bits and the modifier flags above, so a flag
// can be joined to a code with a bitwise or.
constexpr uint32_t kCtrl = KeyChord::kCtrl;
constexpr uint32_t kShift = KeyChord::kShift;
constexpr uint32_t kAlt = KeyChord::kAlt;

TEST(Actions, TableIsCompleteAndNamesFindTheirAction) {
  // Equal names would fall together here, so the size check after the loop proves that no two
  // actions share one. The set holds views and relies on the names outliving the loop.
  std::set<std::wstring_view> names;
  for (size_t i = 0; i < kActionCount; ++i) {
    Action action = ActionAt(i);
    EXPECT_FALSE(ActionKeyName(action).empty()) << i;
    EXPECT_FALSE(ActionLabel(action).empty()) << i;
    names.insert(ActionKeyName(action));
    EXPECT_EQ(ActionFromKeyName(ActionKeyName(action)), action);
  }
  EXPECT_EQ(names.size(), kActionCount);
  EXPECT_EQ(ActionKeyName(Action::DalsiObrazek), L"DalsiObrazek");
  EXPECT_EQ(ActionKeyName(Action::NastaveniKlaves), L"NastaveniKlaves");
  EXPECT_EQ(ActionLabel(Action::Kopirovat), L"Kopírovat výběr (bez výběru celý obrázek) do schránky");
  EXPECT_EQ(ActionDefaultKeys(Action::Otocit180), L"Ctrl+Up, Ctrl+Down");
  EXPECT_EQ(ActionFromKeyName(L"posunvlevo"), Action::PosunVlevo);
  // Case is ignored, but blanks are not trimmed, unlike in chord text.
  EXPECT_EQ(ActionFromKeyName(L"PosunVlevo "), std::nullopt);
  EXPECT_EQ(ActionFromKeyName(L""), std::nullopt);
  // The value just past the last action gives an empty name.
  EXPECT_TRUE(ActionKeyName(Action(kActionCount)).empty());
}

// An empty chord means that the text must be refused; canonical is then not looked at.
struct ChordCase {
  const wchar_t* text;
  std::optional<uint32_t> chord;
  const wchar_t* canonical;  // KeyChordText of the result
};

class ParseKeyChordCases : public testing::TestWithParam<ChordCase> {};

TEST_P(ParseKeyChordCases, ParsesAndWritesBack) {
  const ChordCase& c = GetParam();
  std::optional<KeyChord> chord = ParseKeyChord(c.text);
  ASSERT_EQ(chord.has_value(), c.chord.has_value());
  // The assertion above has shown that both sides agree, so from here on the expected chord has a
  // value too.
  if (!chord) return;
  EXPECT_EQ(chord->value, *c.chord);
  EXPECT_EQ(KeyChordText(*chord), c.canonical);
  EXPECT_EQ(ParseKeyChord(KeyChordText(*chord)), chord);
}

// Modifiers may come in any order and may repeat; they are written as Ctrl, Shift, Alt. A plus
// sign ends a prefix, but is a key when it stands alone, so "Ctrl++" is Ctrl with plus, while
// "Ctrl+" has no key left and fails. "ctrl + left" fails because a blank before the plus breaks
// the prefix, though blanks after it are trimmed. Aliases such as PageUp are read but written in
// their short form. Num takes one digit, so Num10 is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseKeyChordCases,
    testing::Values(
        ChordCase{L"ctrl+shift+left", kCtrl | kShift | 0x25, L"Ctrl+Shift+Left"},
        ChordCase{L"Shift+Ctrl+Left", kCtrl | kShift | 0x25, L"Ctrl+Shift+Left"},
        ChordCase{L"Alt+Shift+Ctrl+F4", kCtrl | kShift | kAlt | 0x73, L"Ctrl+Shift+Alt+F4"},
        ChordCase{L"alt+alt+x", kAlt | 0x58, L"Alt+X"},
        ChordCase{L"Ctrl++", kCtrl | 0xBB, L"Ctrl++"}, ChordCase{L"+", 0xBB, L"+"},
        ChordCase{L"Ctrl+-", kCtrl | 0xBD, L"Ctrl+-"}, ChordCase{L"Num+", 0x6B, L"Num+"},
        ChordCase{L"NUM-", 0x6D, L"Num-"}, ChordCase{L"num*", 0x6A, L"Num*"}, ChordCase{L"Num/", 0x6F, L"Num/"},
        ChordCase{L"num.", 0x6E, L"Num."}, ChordCase{L"Num0", 0x60, L"Num0"}, ChordCase{L"nUm9", 0x69, L"Num9"},
        ChordCase{L"a", 0x41, L"A"}, ChordCase{L"Z", 0x5A, L"Z"}, ChordCase{L"7", 0x37, L"7"},
        ChordCase{L"PageUp", 0x21, L"PgUp"}, ChordCase{L"pagedown", 0x22, L"PgDn"},
        ChordCase{L"Delete", 0x2E, L"Del"}, ChordCase{L"Escape", 0x1B, L"Esc"}, ChordCase{L"ins", 0x2D, L"Ins"},
        ChordCase{L"BACKSPACE", 0x08, L"Backspace"}, ChordCase{L"tab", 0x09, L"Tab"},
        ChordCase{L"Enter", 0x0D, L"Enter"}, ChordCase{L"space", 0x20, L"Space"},
        ChordCase{L"F1", 0x70, L"F1"}, ChordCase{L"f24", 0x87, L"F24"},
        // The number after F is read the way wcstol reads it: leading white
        // space and a sign are allowed, reading stops at the first non-digit.
        ChordCase{L"F1x", 0x70, L"F1"}, ChordCase{L"F 5", 0x74, L"F5"}, ChordCase{L"F+7", 0x76, L"F7"},
        ChordCase{L"F007", 0x76, L"F7"},
        // Spaces and tabs around the text and after a prefix are trimmed.
        ChordCase{L" \tCtrl+ Left\t ", kCtrl | 0x25, L"Ctrl+Left"},
        ChordCase{L"Ctrl+\tShift+ Up", kCtrl | kShift | 0x26, L"Ctrl+Shift+Up"},
        // Failures.
        ChordCase{L"Ctrl+", std::nullopt, L""}, ChordCase{L"Shift+", std::nullopt, L""},
        ChordCase{L"Alt+", std::nullopt, L""}, ChordCase{L"Ctrl+Shift+", std::nullopt, L""},
        ChordCase{L"Ctrl+ ", std::nullopt, L""}, ChordCase{L"ctrl + left", std::nullopt, L""},
        ChordCase{L"F25", std::nullopt, L""}, ChordCase{L"F0", std::nullopt, L""},
        ChordCase{L"F-1", std::nullopt, L""}, ChordCase{L"Fx", std::nullopt, L""},
        ChordCase{L"F99999999999999999999999", std::nullopt, L""}, ChordCase{L"Num10", std::nullopt, L""},
        ChordCase{L"NumA", std::nullopt, L""}, ChordCase{L"\u017D", std::nullopt, L""},
        ChordCase{L"\u00E1", std::nullopt, L""}, ChordCase{L"", std::nullopt, L""},
        ChordCase{L"   ", std::nullopt, L""}, ChordCase{L",", std::nullopt, L""},
        ChordCase{L"LeftRight", std::nullopt, L""}, ChordCase{L"Ctrl+Bogus", std::nullopt, L""}));

// A question mark stands for a code without a name. 0x88 lies just past F24, and 0x10 is the Shift
// key, which is a modifier here.
TEST(KeyName, NamesEveryNamedCodeAndNothingElse) {
  EXPECT_EQ(KeyName(0x21), L"PgUp");
  EXPECT_EQ(KeyName(0x2E), L"Del");
  EXPECT_EQ(KeyName(0x1B), L"Esc");
  EXPECT_EQ(KeyName(0x70), L"F1");
  EXPECT_EQ(KeyName(0x87), L"F24");
  EXPECT_EQ(KeyName(0x63), L"Num3");
  EXPECT_EQ(KeyName(0x88), L"?");
  EXPECT_EQ(KeyName(0x10), L"?");
  EXPECT_EQ(KeyName(0x41), L"A");
  EXPECT_EQ(KeyName(0x61), L"Num1");
  // This is Left with a modifier bit set; KeyName expects a bare code and does not mask the bits
  // away.
  EXPECT_EQ(KeyName(0x10025), L"?");
}

// Every code that has a name, with every modifier combination, parses back to
// the same chord from its canonical text.
TEST(KeyGrammar, EveryNamedChordRoundTrips) {
  int named = 0;
  // The whole 16-bit code range is tried. The counter has to be wider than 16 bits, or it would
  // wrap at 0xFFFF and the loop would never end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    std::wstring name = KeyName(code);
    if (name == L"?") continue;
    ++named;
    for (uint32_t mods = 0; mods < 8; ++mods) {
      // The values 0 to 7 give each combination of the three modifier flags, so the 92 named codes
      // make 736 chords.
      KeyChord chord{code | (mods << 16)};
      std::optional<KeyChord> parsed = ParseKeyChord(KeyChordText(chord));
      ASSERT_TRUE(parsed.has_value()) << code << " " << mods;
      EXPECT_EQ(parsed->value, chord.value);
    }
  }
  // 22 table codes (26 names, 4 of them aliases), 36 letters and digits, 24 F keys, 10 Num digits.
  EXPECT_EQ(named, 22 + 36 + 24 + 10);
}

// The default keys of every action, written out by hand in enumeration order:
// the key name, the text the settings file's comment shows and the chords
// (virtual-key codes) the defaults bind.
struct DefaultKeysRow {
  const wchar_t* name;
  const wchar_t* text;
  std::vector<uint32_t> chords;
};

const std::vector<DefaultKeysRow>& DefaultKeysTable() {
  static const std::vector<DefaultKeysRow> table = {
      {L"DalsiObrazek", L"PgDn", {0x22}},
      {L"DalsiObrazekDokola", L"Space", {0x20}},
      {L"PredchoziObrazek", L"PgUp", {0x21}},
      {L"PrvniObrazek", L"Home", {0x24}},
      {L"PosledniObrazek", L"End", {0x23}},
      {L"Priblizit", L"Num+", {0x6B}},
      {L"Oddalit", L"Num-", {0x6D}},
      {L"PlnaVelikost", L"Num/", {0x6F}},
      {L"NaObrazovku", L"Num*", {0x6A}},
      {L"PrepnoutPrizpusobeni", L"", {}},
      {L"PosunVlevo", L"Left", {0x25}},
      {L"PosunVpravo", L"Right", {0x27}},
      {L"PosunNahoru", L"Up", {0x26}},
      {L"PosunDolu", L"Down", {0x28}},
      {L"OtocitVlevo", L"Ctrl+Left", {kCtrl | 0x25}},
      {L"OtocitVpravo", L"Ctrl+Right", {kCtrl | 0x27}},
      {L"Otocit180", L"Ctrl+Up, Ctrl+Down", {kCtrl | 0x26, kCtrl | 0x28}},
      {L"CelaObrazovka", L"F11", {0x7A}},
      {L"Kopirovat", L"Ctrl+C", {kCtrl | 0x43}},
      {L"ZrusitVyber", L"Ctrl+D", {kCtrl | 0x44}},
      {L"Smazat", L"Del", {0x2E}},
      {L"PauzaAnimace", L"P", {0x50}},
      {L"DalsiSnimek", L"Ctrl+PgDn", {kCtrl | 0x22}},
      {L"PredchoziSnimek", L"Ctrl+PgUp", {kCtrl | 0x21}},
      {L"ProchazeniSlozky", L"Enter", {0x0D}},
      {L"KopirovatDo", L"Alt+C", {kAlt | 0x43}},
      {L"PresunoutDo", L"Alt+M", {kAlt | 0x4D}},
      {L"Prejmenovat", L"F2", {0x71}},
      {L"Informace", L"I", {0x49}},
      {L"ZobrazitVPruzkumniku", L"Ctrl+E", {kCtrl | 0x45}},
      {L"OtevritV", L"Ctrl+O", {kCtrl | 0x4F}},
      {L"UlozitOtoceni", L"Ctrl+S", {kCtrl | 0x53}},
      {L"Tisk", L"Ctrl+P", {kCtrl | 0x50}},
      {L"ZmenitVelikost", L"Ctrl+R", {kCtrl | 0x52}},
      {L"Nastaveni", L"F12", {0x7B}},
      {L"Zavrit", L"Esc", {0x1B}},
      {L"Prezentace", L"S", {0x53}},
      {L"PanelNastroju", L"Ctrl+T", {kCtrl | 0x54}},
      {L"NastaveniKlaves", L"", {}},
  };
  return table;
}

TEST(KeyBindingsDefaults, MatchTheTableAndRoundTrip) {
  KeyBindings defaults = DefaultKeyBindings();
  EXPECT_EQ(defaults.pairs.size(), 38u);
  // The list holds the table's chords, action by action in enumeration order.
  const std::vector<DefaultKeysRow>& table = DefaultKeysTable();
  ASSERT_EQ(table.size(), kActionCount);
  std::vector<std::pair<uint32_t, int>> expected, actual;  // (chord, action number)
  for (size_t i = 0; i < kActionCount; ++i) {
    const Action action = ActionAt(i);
    EXPECT_EQ(ActionKeyName(action), std::wstring_view(table[i].name)) << i;
    EXPECT_EQ(ActionDefaultKeys(action), std::wstring_view(table[i].text)) << i;
    for (uint32_t chord : table[i].chords) expected.emplace_back(chord, int(i));
  }
  for (const KeyBinding& pair : defaults.pairs) actual.emplace_back(pair.chord.value, int(pair.action));
  EXPECT_EQ(actual, expected);
  for (size_t i = 0; i < kActionCount; ++i) {
    Action action = ActionAt(i);
    EXPECT_EQ(BindingsText(defaults, action), ActionDefaultKeys(action)) << i;
  }
  EXPECT_EQ(BindingsText(defaults, Action::PrepnoutPrizpusobeni), L"");
  EXPECT_EQ(BindingsText(defaults, Action::NastaveniKlaves), L"");
  std::set<uint32_t> chords;
  for (const KeyBinding& pair : defaults.pairs) {
    chords.insert(pair.chord.value);
    EXPECT_EQ(ParseKeyChord(KeyChordText(pair.chord)), pair.chord);
  }
  EXPECT_EQ(chords.size(), defaults.pairs.size());
  // Writing each action's text back changes no binding of any action.
  KeyBindings copy = defaults;
  for (size_t i = 0; i < kActionCount; ++i) {
    EXPECT_TRUE(SetBindingsFromText(copy, ActionAt(i), BindingsText(defaults, ActionAt(i))));
  }
  for (size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(BindingsText(copy, ActionAt(i)), BindingsText(defaults, ActionAt(i)));
  }
  EXPECT_EQ(defaults.Find(MakeKeyChord(kVkNext, false, false, false)), Action::DalsiObrazek);
  EXPECT_EQ(defaults.Find(MakeKeyChord(kVkDown, true, false, false)), Action::Otocit180);
  EXPECT_EQ(defaults.Find(MakeKeyChord('C', false, false, true)), Action::KopirovatDo);
  EXPECT_EQ(defaults.Find(MakeKeyChord('C', true, true, false)), std::nullopt);
}

TEST(SetBindingsFromText, ReplacesTheActionsKeysAndTakesThemFromOthers) {
  KeyBindings b = DefaultKeyBindings();
  // Ctrl+Left is the single default key of OtocitVlevo, which is therefore left with none. The old
  // Left of PosunVlevo is released, since the text replaces the action's list and does not add to
  // it.
  EXPECT_TRUE(SetBindingsFromText(b, Action::PosunVlevo, L"Ctrl+Left"));
  EXPECT_EQ(BindingsText(b, Action::PosunVlevo), L"Ctrl+Left");
  EXPECT_EQ(BindingsText(b, Action::OtocitVlevo), L"");
  EXPECT_EQ(b.Find(MakeKeyChord(kVkLeft, false, false, false)), std::nullopt);

  // A chord listed twice is kept once.
  EXPECT_TRUE(SetBindingsFromText(b, Action::Informace, L"F1, F1"));
  EXPECT_EQ(BindingsText(b, Action::Informace), L"F1");

  // Blank items are skipped and do not count as unreadable, so the call succeeds and clears the
  // action.
  EXPECT_TRUE(SetBindingsFromText(b, Action::Informace, L"  , ,"));
  EXPECT_EQ(BindingsText(b, Action::Informace), L"");

  // The readable items of a partly unreadable list still apply.
  EXPECT_FALSE(SetBindingsFromText(b, Action::Smazat, L"Left, Bogus,shift+del"));
  EXPECT_EQ(BindingsText(b, Action::Smazat), L"Left, Shift+Del");

  // Order of the items is the order in which they are listed.
  EXPECT_TRUE(SetBindingsFromText(b, Action::Zavrit, L"Q, Esc, ctrl+w"));
  EXPECT_EQ(BindingsText(b, Action::Zavrit), L"Q, Esc, Ctrl+W");

  EXPECT_TRUE(SetBindingsFromText(b, Action::Zavrit, L""));
  EXPECT_EQ(BindingsText(b, Action::Zavrit), L"");
  // An action without keys leaves no pair behind.
  for (const KeyBinding& pair : b.pairs) EXPECT_NE(pair.action, Action::Zavrit);
}

TEST(SetBindingsFromText, KeepsOneActionPerChord) {
  KeyBindings b;
  // Tisk first holds Ctrl+P and Ctrl+Q. Nastaveni then takes Ctrl+Q and adds Ctrl+Shift+P, which
  // Zavrit takes in turn. Each ends with one chord, so three pairs remain.
  EXPECT_TRUE(SetBindingsFromText(b, Action::Tisk, L"Ctrl+P, Ctrl+Q"));
  EXPECT_TRUE(SetBindingsFromText(b, Action::Nastaveni, L"ctrl+q, shift+ctrl+p"));
  EXPECT_TRUE(SetBindingsFromText(b, Action::Zavrit, L"Ctrl+Shift+P"));
  EXPECT_EQ(BindingsText(b, Action::Tisk), L"Ctrl+P");
  EXPECT_EQ(BindingsText(b, Action::Nastaveni), L"Ctrl+Q");
  EXPECT_EQ(BindingsText(b, Action::Zavrit), L"Ctrl+Shift+P");
  EXPECT_EQ(b.pairs.size(), 3u);
}

TEST(EditActionBindings, ReportsTheActionsThatLostTheirKeys) {
  // The bindings are const: an edit goes into a copy, so it can be dropped without undoing
  // anything.
  const KeyBindings live = DefaultKeyBindings();
  BindingEdit edit = EditActionBindings(live, Action::PosunVlevo, L"Ctrl+Left");
  ASSERT_TRUE(edit.readable);
  EXPECT_EQ(edit.stripped, std::vector<Action>{Action::OtocitVlevo});
  // The message is a fixed opening followed by a bullet with the label of the action, not its key
  // name.
  EXPECT_EQ(StrippedActionsText(edit.stripped),
            L"Klávesa patří jen jedné akci. Odebrána byla akcím:\n• "
            L"Otočit o 90° doleva (prohlížení: jen zobrazení; složka: soubory)");
  EXPECT_EQ(BindingsText(edit.bindings, Action::PosunVlevo), L"Ctrl+Left");

  // Taking keys from two actions lists both, in enumeration order.
  edit = EditActionBindings(live, Action::Zavrit, L"F12, Enter, Esc");
  EXPECT_EQ(edit.stripped, (std::vector<Action>{Action::ProchazeniSlozky, Action::Nastaveni}));

  // An unreadable item: the edit is refused as a whole.
  edit = EditActionBindings(live, Action::PosunVlevo, L"Left, Doleva");
  EXPECT_FALSE(edit.readable);
  EXPECT_TRUE(edit.stripped.empty());

  // Restoring the default keys of an action that has them takes nothing from others.
  edit = EditActionBindings(live, Action::Otocit180, ActionDefaultKeys(Action::Otocit180));
  EXPECT_TRUE(edit.readable);
  EXPECT_TRUE(edit.stripped.empty());
  EXPECT_EQ(BindingsText(edit.bindings, Action::Otocit180), L"Ctrl+Up, Ctrl+Down");
}

}  // namespace
}  // namespace kl
