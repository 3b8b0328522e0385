// The 39 user commands: their key names in the settings file, Czech labels,
// default keys, and which of them the Browser carries out too. Portable.
#include "settings/actions.h"

#include <array>

#include "settings/text_compare.h"

namespace kl {

namespace {

// Keeps a constant table with one row per action and answers lookups on it in both directions.
// From an action to its texts, the three getters go through TextOf, which does the range check;
// from a name back to an action, ActionFromKeyName scans the rows. The table never changes at run
// time, so calls need no particular order, and the returned views point at string literals that
// outlive every caller.
struct ActionText {
  // Both written to the settings file and matched on load, so after a rename ReadKeys skips the
  // lines saved under the old name.
  std::wstring_view key_name;
  // Must stay a single line: DefaultSettingsText puts "; " before it only once.
  std::wstring_view label;
  // Commas separate alternatives, as in "Ctrl+Up, Ctrl+Down" for Otocit180.
  std::wstring_view default_keys;
};

// Row order must equal the enum numbering, because the row index is the action's number: Otocit180
// = 16 is row 16. The compiler rejects surplus rows but not swapped ones, and a missing row would
// leave an empty one at the end.
constexpr std::array<ActionText, kActionCount> kActionTexts = {{
    {L"DalsiObrazek", L"Další obrázek (na konci složky se zastaví)", L"PgDn"},
    {L"DalsiObrazekDokola", L"Další obrázek (za posledním pokračuje prvním)", L"Space"},
    {L"PredchoziObrazek", L"Předchozí obrázek (na začátku se zastaví)", L"PgUp"},
    {L"PrvniObrazek", L"První obrázek ve složce", L"Home"},
    {L"PosledniObrazek", L"Poslední obrázek ve složce", L"End"},
    {L"Priblizit", L"Přiblížit", L"Num+"},
    {L"Oddalit", L"Oddálit", L"Num-"},
    {L"PlnaVelikost", L"Plná velikost 1:1", L"Num/"},
    {L"NaObrazovku", L"Celý obrázek na obrazovku", L"Num*"},
    {L"PrepnoutPrizpusobeni", L"Přepnout režim automatického přizpůsobení", L""},
    {L"PosunVlevo", L"Posun zvětšeného obrázku vlevo", L"Left"},
    {L"PosunVpravo", L"Posun zvětšeného obrázku vpravo", L"Right"},
    {L"PosunNahoru", L"Posun zvětšeného obrázku nahoru", L"Up"},
    {L"PosunDolu", L"Posun zvětšeného obrázku dolů", L"Down"},
    {L"OtocitVlevo", L"Otočit o 90° doleva (prohlížení: jen zobrazení; složka: soubory)", L"Ctrl+Left"},
    {L"OtocitVpravo", L"Otočit o 90° doprava (prohlížení: jen zobrazení; složka: soubory)", L"Ctrl+Right"},
    {L"Otocit180", L"Otočit o 180° (prohlížení: jen zobrazení; složka: soubory)", L"Ctrl+Up, Ctrl+Down"},
    {L"CelaObrazovka", L"Celá obrazovka (také prostřední tlačítko myši)", L"F11"},
    {L"Kopirovat", L"Kopírovat výběr (bez výběru celý obrázek) do schránky", L"Ctrl+C"},
    {L"ZrusitVyber", L"Zrušit výběr", L"Ctrl+D"},
    {L"Smazat", L"Přesunout soubor do koše", L"Del"},
    {L"PauzaAnimace", L"Pozastavit / spustit animaci", L"P"},
    {L"DalsiSnimek", L"Další snímek animace / stránka", L"Ctrl+PgDn"},
    {L"PredchoziSnimek", L"Předchozí snímek animace / stránka", L"Ctrl+PgUp"},
    {L"ProchazeniSlozky", L"Přepnout do prohlížení složky (také dvojklik)", L"Enter"},
    {L"KopirovatDo", L"Kopírovat soubor do složky…", L"Alt+C"},
    {L"PresunoutDo", L"Přesunout soubor do složky…", L"Alt+M"},
    {L"Prejmenovat", L"Přejmenovat soubor", L"F2"},
    {L"Informace", L"Zobrazit / skrýt informace o obrázku (EXIF)", L"I"},
    {L"ZobrazitVPruzkumniku", L"Zobrazit soubor v Průzkumníku", L"Ctrl+E"},
    {L"OtevritV", L"Otevřít soubor v jiném programu…", L"Ctrl+O"},
    {L"UlozitOtoceni", L"Uložit otočení do souboru (bezeztrátově, jen JPEG)", L"Ctrl+S"},
    {L"Tisk", L"Tisk… (prohlížení: zobrazený obrázek; složka: vybrané soubory)", L"Ctrl+P"},
    {L"ZmenitVelikost",
     L"Změnit velikost / převést do JPG, PNG… (prohlížení: zobrazený obrázek; složka: vybrané soubory)", L"Ctrl+R"},
    {L"Nastaveni", L"Nastavení", L"F12"},
    {L"Zavrit", L"Zavřít aplikaci (běžící prezentaci jen zastaví)", L"Esc"},
    {L"Prezentace", L"Spustit / zastavit prezentaci (automatické listování)", L"S"},
    {L"PanelNastroju", L"Zobrazit / skrýt panel nástrojů", L"Ctrl+T"},
    {L"NastaveniKlaves", L"Nastavení klávesových zkratek", L""},
}};

const ActionText* TextOf(Action action) {
  size_t index = ActionIndex(action);
  // ActionAt casts unchecked, so an Action can hold a number without a row: 38 gives the last row,
  // 39 gives null.
  return index < kActionTexts.size() ? &kActionTexts[index] : nullptr;
}

}  // namespace

std::wstring_view ActionKeyName(Action action) {
  const ActionText* text = TextOf(action);
  return text ? text->key_name : std::wstring_view();
}

std::wstring_view ActionLabel(Action action) {
  const ActionText* text = TextOf(action);
  return text ? text->label : std::wstring_view();
}

std::wstring_view ActionDefaultKeys(Action action) {
  const ActionText* text = TextOf(action);
  // Empty has two meanings here, no default key or no such action, and the caller cannot tell them
  // apart.
  return text ? text->default_keys : std::wstring_view();
}

std::optional<Action> ActionFromKeyName(std::wstring_view name) {
  for (size_t i = 0; i < kActionTexts.size(); ++i) {
    // L"tisk" matches row 32 and so yields Action::Tisk; i stays below the table size, which
    // ActionAt itself does not check.
    if (EqualsIgnoreCase(name, kActionTexts[i].key_name)) return ActionAt(i);
  }
  return std::nullopt;
}

}  // namespace kl
