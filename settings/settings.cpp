#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <span>

#include "settings/text_compare.h"

namespace kl {

namespace {

constexpr std::wstring_view kZobrazeni = L"Zobrazeni";
constexpr std::wstring_view kPamet = L"Pamet";
constexpr std::wstring_view kProhlizeni = L"Prohlizeni";
constexpr std::wstring_view kOkno = L"Okno";
constexpr std::wstring_view kSoubory = L"Soubory";
constexpr std::wstring_view kTisk = L"Tisk";
constexpr std::wstring_view kPrevod = L"Prevod";
constexpr std::wstring_view kKlavesy = L"Klavesy";

using NameList = std::span<const std::wstring_view>;
constexpr std::array<std::wstring_view, 4> kFitNames = {L"Vychozi", L"Zvetsit", L"Zmensit", L"Oboji"};
constexpr std::array<std::wstring_view, 2> kPlacementNames = {L"Stred", L"Zapamatovat"};
constexpr std::array<std::wstring_view, 4> kSortNames = {L"Nazev", L"Datum", L"Velikost", L"Typ"};
constexpr std::array<std::wstring_view, 3> kOrientationNames = {L"Auto", L"NaVysku", L"NaSirku"};
constexpr std::array<std::wstring_view, 5> kPrintSizeNames = {L"Prizpusobit", L"Vyplnit", L"Skutecna", L"Procenta",
                                                               L"Sirka"};
constexpr std::array<std::wstring_view, 5> kConvertSizeNames = {L"BezeZmeny", L"Procenta", L"DelsiStrana", L"Sirka",
                                                                 L"Vyska"};
constexpr std::array<std::wstring_view, 3> kFormatNames = {L"Stejny", L"JPG", L"PNG"};

// The white space a C-locale wcstol skips.
constexpr bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
constexpr bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads "[white space][sign]digits" at `pos` as wcstol/swscanf("%ld") do with a
// 32-bit long, saturating on overflow. False when there is no digit.
bool ScanLong(std::wstring_view text, size_t& pos, int32_t& out) {
  size_t i = pos;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  size_t first_digit = i;
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - L'0'), int64_t(1) << 31);
  }
  if (i == first_digit) return false;
  int64_t value = negative ? -magnitude : magnitude;
  out = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  pos = i;
  return true;
}

std::optional<size_t> ReadName(const IniDocument& doc, std::wstring_view section, std::wstring_view key,
                               NameList names) {
  std::optional<std::wstring> value = doc.Get(section, key);
  if (!value) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i) {
    if (EqualsIgnoreCase(*value, names[i])) return i;
  }
  return std::nullopt;
}

std::optional<int32_t> ReadInteger(const IniDocument& doc, std::wstring_view section, std::wstring_view key) {
  std::optional<std::wstring> value = doc.Get(section, key);
  return value ? ParseIniInteger(*value) : std::nullopt;
}

template <typename T>
void ReadClamped(const IniDocument& doc, std::wstring_view section, std::wstring_view key, int32_t low, int32_t high,
                 T& out) {
  if (std::optional<int32_t> value = ReadInteger(doc, section, key)) out = T(std::clamp(*value, low, high));
}

void ReadFlag(const IniDocument& doc, std::wstring_view section, std::wstring_view key, bool& out) {
  if (std::optional<int32_t> value = ReadInteger(doc, section, key)) out = *value != 0;
}

template <typename T>
void ReadEnumerated(const IniDocument& doc, std::wstring_view section, std::wstring_view key, NameList names,
                    T& out) {
  if (std::optional<size_t> index = ReadName(doc, section, key, names)) out = T(*index);
}

void ReadText(const IniDocument& doc, std::wstring_view section, std::wstring_view key, std::wstring& out) {
  if (std::optional<std::wstring> value = doc.Get(section, key)) out = std::move(*value);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// "#RRGGBB", exactly.
std::optional<uint32_t> ParseColour(std::wstring_view text) {
  if (text.size() != 7 || text[0] != L'#') return std::nullopt;
  uint32_t colour = 0;
  for (size_t i = 1; i < 7; ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    colour = (colour << 4) | uint32_t(digit);
  }
  return colour;
}

std::wstring ColourText(uint32_t colour) {
  constexpr std::wstring_view kHex = L"0123456789ABCDEF";
  std::wstring text = L"#";
  for (int shift = 20; shift >= 0; shift -= 4) text += kHex[(colour >> shift) & 0xF];
  return text;
}

// "%ld,%ld,%ld,%ld,%d" as swscanf reads it: all five numbers present, each
// comma exactly where expected, anything after the fifth number ignored.
std::optional<std::array<int32_t, 5>> ScanBrowserRect(std::wstring_view text) {
  std::array<int32_t, 5> numbers{};
  size_t pos = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != L',') return std::nullopt;
      ++pos;
    }
    if (!ScanLong(text, pos, numbers[i])) return std::nullopt;
  }
  return numbers;
}

void ApplyDisplay(const IniDocument& doc, Settings& s) {
  ReadEnumerated(doc, kZobrazeni, L"Prizpusobeni", kFitNames, s.fit_mode);
  if (std::optional<size_t> placement = ReadName(doc, kZobrazeni, L"UmisteniOkna", kPlacementNames)) {
    s.centre_small_window = *placement == 0;
  }
  if (std::optional<std::wstring> value = doc.Get(kZobrazeni, L"Pozadi")) {
    if (std::optional<uint32_t> colour = ParseColour(*value)) s.background = *colour;
  }
  ReadFlag(doc, kZobrazeni, L"SpravaBarev", s.colour_management);
  ReadFlag(doc, kZobrazeni, L"PanelNastroju", s.toolbar_visible);
  ReadClamped(doc, kZobrazeni, L"Prezentace", 1, 3600, s.slideshow_seconds);
}

void ApplyMemory(const IniDocument& doc, Settings& s) {
  ReadClamped(doc, kPamet, L"Cache", 64, 65536, s.cache_mb);
  ReadClamped(doc, kPamet, L"PrednacitatVpred", 0, 20, s.preload_ahead);
  ReadClamped(doc, kPamet, L"PrednacitatVzad", 0, 20, s.preload_behind);
  if (std::optional<int32_t> mb = ReadInteger(doc, kPamet, L"CacheNahledu")) {
    s.thumbnail_cache_bytes = uint64_t(std::clamp(*mb, 10, 100000)) * kMiB;
  }
}

void ApplyBrowsing(const IniDocument& doc, Settings& s) {
  ReadEnumerated(doc, kProhlizeni, L"Razeni", kSortNames, s.sort_order.key);
  if (std::optional<int32_t> descending = ReadInteger(doc, kProhlizeni, L"Sestupne")) {
    s.sort_order.descending = *descending != 0 ? 1 : 0;
  }
  ReadClamped(doc, kProhlizeni, L"VelikostNahledu", 96, 320, s.thumbnail_size);
  ReadClamped(doc, kProhlizeni, L"SirkaStromu", 100, 1000, s.tree_width);
  ReadText(doc, kProhlizeni, L"PosledniSlozka", s.last_folder);
}

void ApplyWindow(const IniDocument& doc, Settings& s) {
  std::optional<int32_t> x = ReadInteger(doc, kOkno, L"Vlevo");
  std::optional<int32_t> y = ReadInteger(doc, kOkno, L"Nahore");
  if (x && y) {
    s.window_x = *x;
    s.window_y = *y;
    s.window_position_known = true;
  }
  std::optional<std::wstring> value = doc.Get(kOkno, L"Prohlizeni");
  if (!value) return;
  std::optional<std::array<int32_t, 5>> n = ScanBrowserRect(*value);
  // 64-bit differences: the numbers come from the file and may be anything.
  if (!n || int64_t((*n)[2]) - (*n)[0] < 200 || int64_t((*n)[3]) - (*n)[1] < 150) return;
  s.browser_rect = WindowRect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
  s.browser_rect_known = true;
  s.browser_maximized = (*n)[4] != 0;
}

std::wstring TargetKey(size_t number) { return L"Cil" + std::to_wstring(number); }

void ApplyTargets(const IniDocument& doc, Settings& s) {
  for (size_t n = 1; n <= kMaxRecentTargets; ++n) {
    std::optional<std::wstring> value = doc.Get(kSoubory, TargetKey(n));
    if (value && !value->empty()) s.recent_targets.push_back(std::move(*value));
  }
}

void ApplyPrint(const IniDocument& doc, Settings& s) {
  PrintSettings& p = s.print;
  ReadText(doc, kTisk, L"Tiskarna", s.printer_name);
  ReadEnumerated(doc, kTisk, L"Orientace", kOrientationNames, p.orientation);
  ReadEnumerated(doc, kTisk, L"Velikost", kPrintSizeNames, p.size_mode);
  ReadClamped(doc, kTisk, L"Meritko", 1, 1000, p.scale_percent);
  ReadClamped(doc, kTisk, L"SirkaMm", 1, 2000, p.width_mm);
  if (std::optional<int32_t> place = ReadInteger(doc, kTisk, L"Umisteni"); place && *place >= 0 && *place <= 8) {
    p.column = *place % 3;
    p.row = *place / 3;
  }
  ReadClamped(doc, kTisk, L"Okraje", 0, 100, p.margin_mm);
  ReadFlag(doc, kTisk, L"Hlavicka", p.header);
  ReadFlag(doc, kTisk, L"Paticka", p.footer);
  ReadText(doc, kTisk, L"TextHlavicky", p.header_text);
  ReadText(doc, kTisk, L"TextPaticky", p.footer_text);
  ReadFlag(doc, kTisk, L"NahledyNaStranku", p.contact_sheet);
  ReadClamped(doc, kTisk, L"Sloupce", 1, 10, p.columns);
  ReadClamped(doc, kTisk, L"Radky", 1, 15, p.rows);
  ReadFlag(doc, kTisk, L"Popisky", p.captions);
  ReadFlag(doc, kTisk, L"JenVyber", p.selection_only);
}

void ApplyConvert(const IniDocument& doc, Settings& s) {
  ConvertSettings& c = s.convert;
  ReadEnumerated(doc, kPrevod, L"Velikost", kConvertSizeNames, c.size_mode);
  ReadClamped(doc, kPrevod, L"Procenta", 1, 1000, c.percent);
  ReadClamped(doc, kPrevod, L"Pixely", 1, 65535, c.pixels);
  ReadFlag(doc, kPrevod, L"Nezvetsovat", c.no_enlarge);
  ReadEnumerated(doc, kPrevod, L"Format", kFormatNames, c.format);
  ReadClamped(doc, kPrevod, L"KvalitaJPG", 1, 100, c.jpeg_quality);
  ReadFlag(doc, kPrevod, L"BezMetadat", c.strip_metadata);
  // Trimmed once more after the cut: a space left at the end could not survive
  // the next save, which reads values trimmed.
  if (std::optional<std::wstring> suffix = doc.Get(kPrevod, L"Pripona")) {
    c.suffix = std::wstring(TrimIniText(SanitizeSuffix(*suffix)));
  }
}

// Every key line of [Klavesy] in file order; a later line for the same action
// wins, unknown names and unreadable keys are skipped.
void ApplyKeys(const IniDocument& doc, Settings& s) {
  for (const IniLine& line : doc.lines()) {
    if (line.key.empty() || !EqualsIgnoreCase(line.section, kKlavesy)) continue;
    if (std::optional<Action> action = ActionFromKeyName(line.key)) {
      SetBindingsFromText(s.key_bindings, *action, line.value);
    }
  }
}

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }
std::wstring Number(int64_t value) { return std::to_wstring(value); }

template <typename T>
std::wstring NameOf(NameList names, T index) {
  size_t i = size_t(index);
  return std::wstring(i < names.size() ? names[i] : names[0]);
}

// The integer part of a double, for values the dialogs keep as doubles.
int32_t IntegerPart(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

void WriteWindowAndBrowsing(const Settings& s, IniDocument& doc) {
  if (s.window_position_known) {
    doc.Set(kOkno, L"Vlevo", Number(s.window_x));
    doc.Set(kOkno, L"Nahore", Number(s.window_y));
  }
  if (s.browser_rect_known) {
    const WindowRect& r = s.browser_rect;
    doc.Set(kOkno, L"Prohlizeni",
            Number(r.left) + L"," + Number(r.top) + L"," + Number(r.right) + L"," + Number(r.bottom) + L"," +
                Flag(s.browser_maximized));
  }
  doc.Set(kProhlizeni, L"Razeni", NameOf(kSortNames, s.sort_order.key));
  doc.Set(kProhlizeni, L"Sestupne", Flag(s.sort_order.descending != 0));
  doc.Set(kProhlizeni, L"VelikostNahledu", Number(s.thumbnail_size));
  doc.Set(kProhlizeni, L"SirkaStromu", Number(s.tree_width));
  if (!s.last_folder.empty()) doc.Set(kProhlizeni, L"PosledniSlozka", s.last_folder);
  doc.Set(kZobrazeni, L"PanelNastroju", Flag(s.toolbar_visible));
}

void WriteTargets(const Settings& s, IniDocument& doc) {
  for (size_t n = 1; n <= kMaxRecentTargets; ++n) {
    std::wstring key = TargetKey(n);
    if (s.recent_targets.size() >= n) {
      doc.Set(kSoubory, key, s.recent_targets[n - 1]);
    } else if (doc.Has(kSoubory, key)) {
      doc.Set(kSoubory, key, L"");
    }
  }
}

void WritePrint(const Settings& s, IniDocument& doc) {
  if (!s.printer_name.empty() || doc.Has(kTisk, L"Tiskarna")) doc.Set(kTisk, L"Tiskarna", s.printer_name);
  if (!s.print_settings_used && !doc.Has(kTisk, L"Orientace")) return;
  const PrintSettings& p = s.print;
  doc.Set(kTisk, L"Orientace", NameOf(kOrientationNames, p.orientation));
  doc.Set(kTisk, L"Velikost", NameOf(kPrintSizeNames, p.size_mode));
  doc.Set(kTisk, L"Meritko", Number(IntegerPart(p.scale_percent)));
  doc.Set(kTisk, L"SirkaMm", Number(IntegerPart(p.width_mm)));
  doc.Set(kTisk, L"Umisteni", Number(int64_t(p.row) * 3 + p.column));
  doc.Set(kTisk, L"Okraje", Number(IntegerPart(p.margin_mm)));
  doc.Set(kTisk, L"Hlavicka", Flag(p.header));
  doc.Set(kTisk, L"TextHlavicky", p.header_text);
  doc.Set(kTisk, L"Paticka", Flag(p.footer));
  doc.Set(kTisk, L"TextPaticky", p.footer_text);
  doc.Set(kTisk, L"NahledyNaStranku", Flag(p.contact_sheet));
  doc.Set(kTisk, L"Sloupce", Number(p.columns));
  doc.Set(kTisk, L"Radky", Number(p.rows));
  doc.Set(kTisk, L"Popisky", Flag(p.captions));
  doc.Set(kTisk, L"JenVyber", Flag(p.selection_only));
}

void WriteConvert(const Settings& s, IniDocument& doc) {
  if (!s.convert.used && !doc.Has(kPrevod, L"Velikost")) return;
  const ConvertSettings& c = s.convert;
  doc.Set(kPrevod, L"Velikost", NameOf(kConvertSizeNames, c.size_mode));
  doc.Set(kPrevod, L"Procenta", Number(c.percent));
  doc.Set(kPrevod, L"Pixely", Number(c.pixels));
  doc.Set(kPrevod, L"Nezvetsovat", Flag(c.no_enlarge));
  doc.Set(kPrevod, L"Format", NameOf(kFormatNames, c.format));
  doc.Set(kPrevod, L"KvalitaJPG", Number(c.jpeg_quality));
  doc.Set(kPrevod, L"BezMetadat", Flag(c.strip_metadata));
}

// The keys only the settings dialog changes.
void WriteDialogKeys(const Settings& s, IniDocument& doc) {
  doc.Set(kPrevod, L"Pripona", s.convert.suffix);
  doc.Set(kZobrazeni, L"Prizpusobeni", NameOf(kFitNames, s.fit_mode < 0 ? 0 : s.fit_mode));
  doc.Set(kZobrazeni, L"UmisteniOkna", s.centre_small_window ? L"Stred" : L"Zapamatovat");
  doc.Set(kZobrazeni, L"Pozadi", ColourText(s.background));
  doc.Set(kZobrazeni, L"SpravaBarev", Flag(s.colour_management));
  doc.Set(kZobrazeni, L"Prezentace", Number(s.slideshow_seconds));
  doc.Set(kPamet, L"Cache", Number(s.cache_mb));
  doc.Set(kPamet, L"PrednacitatVpred", Number(s.preload_ahead));
  doc.Set(kPamet, L"PrednacitatVzad", Number(s.preload_behind));
  doc.Set(kPamet, L"CacheNahledu", Number(int64_t(s.thumbnail_cache_bytes / kMiB)));
  // Every line of an action gets its keys, not only the first: in [Klavesy] a
  // later line wins, so an old duplicate further down would otherwise take
  // keys back at the next start.
  for (size_t i = 0; i < kActionCount; ++i) {
    doc.SetAll(kKlavesy, ActionKeyName(ActionAt(i)), BindingsText(s.key_bindings, ActionAt(i)));
  }
}

constexpr std::array<std::wstring_view, 59> kDefaultHead = {
    L"; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění.",
    L"; Leží-li tento soubor vedle kalinor.exe, aplikace běží jako přenosná (portable).",
    L"",
    L"[Zobrazeni]",
    L"; Automatické přizpůsobení velikosti obrázku:",
    L";   Vychozi = vždy 1:1, Zvetsit = menší obrázky zvětšit na obrazovku,",
    L";   Zmensit = větší obrázky zmenšit na obrazovku, Oboji = vždy na celou obrazovku",
    L"Prizpusobeni = Zmensit",
    L"; Umístění okna s obrázkem, které je menší než obrazovka:",
    L";   Stred = na střed obrazovky, Zapamatovat = levý horní roh zůstává tam, kde byl naposledy",
    L"UmisteniOkna = Stred",
    L"; Barva pozadí (#RRGGBB)",
    L"Pozadi = #000000",
    L"; Správa barev: obrázky s profilem jiným než sRGB (Adobe RGB, Display P3…) převést do profilu",
    L";   monitoru z nastavení Windows (jinak do sRGB). 0 = vypnuto.",
    L"SpravaBarev = 1",
    L"; Panel nástrojů nahoře v okně (tlačítka základních funkcí). 0 = skrytý.",
    L"PanelNastroju = 1",
    L"; Prezentace: doba zobrazení jednoho obrázku v sekundách",
    L"Prezentace = 3",
    L"",
    L"[Pamet]",
    L"; Limit paměti pro dekódované obrázky v MB (RAM + grafická karta)",
    L"Cache = 1024",
    L"; Počet přednačítaných obrázků ve směru listování a proti němu",
    L"PrednacitatVpred = 3",
    L"PrednacitatVzad = 2",
    L"; Limit cache náhledů na disku v MB",
    L"CacheNahledu = 500",
    L"",
    L"[Prohlizeni]",
    L"; Řazení souborů: Nazev, Datum, Velikost, Typ; Sestupne = 1 pro opačné pořadí",
    L"Razeni = Nazev",
    L"Sestupne = 0",
    L"; Velikost náhledů v pixelech (96–320), mění se i Ctrl + kolečkem",
    L"VelikostNahledu = 160",
    L"; Šířka stromu složek v pixelech",
    L"SirkaStromu = 260",
    L"",
    L"[Okno]",
    L"; Poloha oken, ukládá se při zavření",
    L"",
    L"[Soubory]",
    L"; Naposledy použité cílové složky pro Kopírovat do / Přesunout do (Cil1 = nejnovější)",
    L"",
    L"[Prevod]",
    L"; Změna velikosti a převod do JPG/PNG. Přípona názvu nových souborů (foto_resized.jpg):",
    L"Pripona = _resized",
    L"",
    L"[Klavesy]",
    L"; Klávesy: písmena, číslice, F1–F24, Left, Right, Up, Down, PgUp, PgDn, Home, End, Ins, Del,",
    L";   Space, Enter, Esc, Tab, Backspace, Num0–Num9, Num+, Num-, Num*, Num/, Num.",
    L"; Modifikátory: Ctrl+, Shift+, Alt+. Více kláves oddělte čárkou, prázdná hodnota = bez klávesy.",
    L"; Myš: kolečko = další/předchozí, Ctrl+kolečko = zoom, prostřední tlačítko = celá obrazovka,",
    L";   tažení levým tlačítkem = posun, Shift+tažení = výběr oblasti, dvojklik = prohlížení složky.",
    L"; Klávesy platí pro prohlížení obrázku; v prohlížení složky mají šipky, Enter, Backspace",
    L";   a Ctrl+A/C/X/V pevný význam, operace se soubory (Smazat, KopirovatDo, PresunoutDo,",
    L";   Prejmenovat, Informace, ZobrazitVPruzkumniku, OtevritV, Tisk, ZmenitVelikost, Prezentace,",
    L";   PanelNastroju) platí i tam.",
};

}  // namespace

std::optional<int32_t> ParseIniInteger(std::wstring_view text) {
  size_t pos = 0;
  int32_t value = 0;
  if (!ScanLong(text, pos, value) || pos != text.size()) return std::nullopt;
  return value;
}

std::wstring SanitizeSuffix(std::wstring_view text) {
  constexpr std::wstring_view kForbidden = L"\\/:*?\"<>|";
  std::wstring out;
  for (wchar_t c : text) {
    if (uint32_t(c) <= 31 || kForbidden.find(c) != std::wstring_view::npos) continue;
    out.push_back(c);
  }
  if (out.size() > kMaxSuffixLength) {
    size_t length = kMaxSuffixLength;
    // Never keep half of a UTF-16 surrogate pair.
    if constexpr (sizeof(wchar_t) == 2) {
      if (out[length - 1] >= 0xD800 && out[length - 1] <= 0xDBFF) --length;
    }
    out.resize(length);
  }
  return out;
}

SettingsLocation ChooseSettingsLocation(const LocationFacts& facts) {
  SettingsLocation location;
  const std::wstring& program = facts.program_folder;
  if (facts.ini_beside_program) {
    location.ini_path = program + L"\\kalinor.ini";
    location.thumbnail_dir = program + L"\\Nahledy";
    location.portable = true;
    return location;
  }
  location.ini_path = (facts.appdata.empty() ? program : facts.appdata) + L"\\Kalinor\\kalinor.ini";
  location.thumbnail_dir = (facts.local_appdata.empty() ? program : facts.local_appdata + L"\\Kalinor") + L"\\Nahledy";
  return location;
}

void ApplySettingsDocument(const IniDocument& doc, Settings& settings) {
  ApplyDisplay(doc, settings);
  ApplyMemory(doc, settings);
  ApplyBrowsing(doc, settings);
  ApplyWindow(doc, settings);
  ApplyTargets(doc, settings);
  ApplyPrint(doc, settings);
  ApplyConvert(doc, settings);
  ApplyKeys(doc, settings);
}

void WriteSettingsDocument(const Settings& settings, bool full, IniDocument& doc) {
  WriteWindowAndBrowsing(settings, doc);
  WriteTargets(settings, doc);
  WritePrint(settings, doc);
  WriteConvert(settings, doc);
  if (full) WriteDialogKeys(settings, doc);
}

std::wstring DefaultSettingsText() {
  std::wstring text;
  for (std::wstring_view line : kDefaultHead) text.append(line).append(L"\r\n");
  for (size_t i = 0; i < kActionCount; ++i) {
    Action action = ActionAt(i);
    text.append(L"; ").append(ActionLabel(action)).append(L"\r\n");
    text.append(ActionKeyName(action)).append(L" = ").append(ActionDefaultKeys(action)).append(L"\r\n");
  }
  return text;
}

}  // namespace kl
