// The settings record and the settings file's keys: one table (SettingKeys)
// names every key once with how a load reads it and when and how a save
// writes it, plus the two lists ([Soubory] Cil1..Cil12 and [Klavesy]). Saves
// set keys in table order, so a key new to the file lands where it always
// did. Also the default text of a new file, integer reading, suffix cleaning
// and the choice of the file's location. Portable: no file I/O here.
#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/path.h"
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

std::wstring TargetKey(size_t number) { return L"Cil" + std::to_wstring(number); }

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

// A value found in the file, with the readings the keys use; each leaves its
// output alone when the value is unusable.
struct Found {
  const IniDocument& doc;
  std::wstring_view text;

  std::optional<int32_t> Integer() const { return ParseIniInteger(text); }
  template <typename T>
  void Clamped(int32_t low, int32_t high, T& out) const {
    if (std::optional<int32_t> value = Integer()) out = T(std::clamp(*value, low, high));
  }
  void Flag(bool& out) const {
    if (std::optional<int32_t> value = Integer()) out = *value != 0;
  }
  std::optional<size_t> Name(NameList names) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (EqualsIgnoreCase(text, names[i])) return i;
    }
    return std::nullopt;
  }
  template <typename T>
  void Enumerated(NameList names, T& out) const {
    if (std::optional<size_t> index = Name(names)) out = T(*index);
  }
  void Text(std::wstring& out) const { out = std::wstring(text); }
};

// Which saves write a key; `doc` is the file as written so far.
using WrittenWhen = bool (*)(const Settings& s, const IniDocument& doc, bool full);
bool Always(const Settings&, const IniDocument&, bool) { return true; }
bool FullSave(const Settings&, const IniDocument&, bool full) { return full; }
bool PositionKnown(const Settings& s, const IniDocument&, bool) { return s.window_position_known; }
bool BrowserRectKnown(const Settings& s, const IniDocument&, bool) { return s.browser_rect_known; }
bool LastFolderSet(const Settings& s, const IniDocument&, bool) { return !s.last_folder.empty(); }
// An empty printer name is written only over an existing line.
bool PrinterNamed(const Settings& s, const IniDocument& doc, bool) {
  return !s.printer_name.empty() || doc.Has(kTisk, L"Tiskarna");
}
// The print and convert keys appear once their dialog was used, and then stay.
bool PrintUsed(const Settings& s, const IniDocument& doc, bool) {
  return s.print_settings_used || doc.Has(kTisk, L"Orientace");
}
bool ConvertUsed(const Settings& s, const IniDocument& doc, bool) {
  return s.convert.used || doc.Has(kPrevod, L"Velikost");
}
// The fit mode changes during use (PrepnoutPrizpusobeni) and the choice is kept
// at exit; other saves than the dialog's leave the line alone while it (or its
// absence) still reads as the record's value, so a hand-written line stays as
// it was typed.
bool FitModeChanged(const Settings& s, const IniDocument& doc, bool full) {
  if (full) return true;
  static const FitMode kDefault = Settings{}.fit_mode;
  FitMode loaded = kDefault;
  if (std::optional<std::wstring> value = doc.Get(kZobrazeni, L"Prizpusobeni")) {
    for (size_t i = 0; i < kFitNames.size(); ++i) {
      if (EqualsIgnoreCase(*value, kFitNames[i])) loaded = FitMode(i);
    }
  }
  return loaded != s.fit_mode;
}

// One key of the file: how a load reads it (null: read with another key) and
// when and how a save writes it. Saves write in table order, which decides
// where a key new to the file lands.
struct SettingKey {
  std::wstring_view section;
  std::wstring_view key;
  void (*read)(const Found& value, Settings& s);
  WrittenWhen written;
  std::wstring (*write)(const Settings& s);
};

// [Okno] Vlevo and Nahore count only together.
void ReadPosition(const Found& value, Settings& s) {
  std::optional<int32_t> x = value.Integer();
  std::optional<std::wstring> other = value.doc.Get(kOkno, L"Nahore");
  std::optional<int32_t> y = other ? ParseIniInteger(*other) : std::nullopt;
  if (!x || !y) return;
  s.window_x = *x;
  s.window_y = *y;
  s.window_position_known = true;
}

void ReadBrowserRect(const Found& value, Settings& s) {
  std::optional<std::array<int32_t, 5>> n = ScanBrowserRect(value.text);
  // 64-bit differences: the numbers come from the file and may be anything.
  if (!n || int64_t((*n)[2]) - (*n)[0] < 200 || int64_t((*n)[3]) - (*n)[1] < 150) return;
  s.browser_rect = WindowRect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
  s.browser_rect_known = true;
  s.browser_maximized = (*n)[4] != 0;
}

std::wstring BrowserRectText(const Settings& s) {
  const WindowRect& r = s.browser_rect;
  return Number(r.left) + L"," + Number(r.top) + L"," + Number(r.right) + L"," + Number(r.bottom) + L"," +
         Flag(s.browser_maximized);
}

std::span<const SettingKey> SettingKeys() {
  static const SettingKey keys[] = {
      // Window placement and browsing, written by every save.
      {kOkno, L"Vlevo", ReadPosition, PositionKnown, [](const Settings& s) { return Number(s.window_x); }},
      {kOkno, L"Nahore", nullptr, PositionKnown, [](const Settings& s) { return Number(s.window_y); }},
      {kOkno, L"Prohlizeni", ReadBrowserRect, BrowserRectKnown, BrowserRectText},
      {kProhlizeni, L"Razeni", [](const Found& v, Settings& s) { v.Enumerated(kSortNames, s.sort_order.key); },
       Always, [](const Settings& s) { return NameOf(kSortNames, s.sort_order.key); }},
      {kProhlizeni, L"Sestupne",
       [](const Found& v, Settings& s) {
         if (std::optional<int32_t> d = v.Integer()) s.sort_order.descending = *d != 0 ? 1 : 0;
       },
       Always, [](const Settings& s) { return Flag(s.sort_order.descending != 0); }},
      {kProhlizeni, L"VelikostNahledu", [](const Found& v, Settings& s) { v.Clamped(96, 320, s.thumbnail_size); },
       Always, [](const Settings& s) { return Number(s.thumbnail_size); }},
      {kProhlizeni, L"SirkaStromu", [](const Found& v, Settings& s) { v.Clamped(100, 1000, s.tree_width); }, Always,
       [](const Settings& s) { return Number(s.tree_width); }},
      {kProhlizeni, L"PosledniSlozka", [](const Found& v, Settings& s) { v.Text(s.last_folder); }, LastFolderSet,
       [](const Settings& s) { return s.last_folder; }},
      {kZobrazeni, L"PanelNastroju", [](const Found& v, Settings& s) { v.Flag(s.toolbar_visible); }, Always,
       [](const Settings& s) { return Flag(s.toolbar_visible); }},
      // [Soubory] Cil1 .. Cil12 follow here (a list, below).
      // [Tisk]: what the print dialog remembers.
      {kTisk, L"Tiskarna", [](const Found& v, Settings& s) { v.Text(s.printer_name); }, PrinterNamed,
       [](const Settings& s) { return s.printer_name; }},
      {kTisk, L"Orientace", [](const Found& v, Settings& s) { v.Enumerated(kOrientationNames, s.print.orientation); },
       PrintUsed, [](const Settings& s) { return NameOf(kOrientationNames, s.print.orientation); }},
      {kTisk, L"Velikost", [](const Found& v, Settings& s) { v.Enumerated(kPrintSizeNames, s.print.size_mode); },
       PrintUsed, [](const Settings& s) { return NameOf(kPrintSizeNames, s.print.size_mode); }},
      {kTisk, L"Meritko", [](const Found& v, Settings& s) { v.Clamped(1, 1000, s.print.scale_percent); }, PrintUsed,
       [](const Settings& s) { return Number(IntegerPart(s.print.scale_percent)); }},
      {kTisk, L"SirkaMm", [](const Found& v, Settings& s) { v.Clamped(1, 2000, s.print.width_mm); }, PrintUsed,
       [](const Settings& s) { return Number(IntegerPart(s.print.width_mm)); }},
      {kTisk, L"Umisteni",
       [](const Found& v, Settings& s) {
         if (std::optional<int32_t> place = v.Integer(); place && *place >= 0 && *place <= 8) {
           s.print.column = *place % 3;
           s.print.row = *place / 3;
         }
       },
       PrintUsed, [](const Settings& s) { return Number(int64_t(s.print.row) * 3 + s.print.column); }},
      {kTisk, L"Okraje", [](const Found& v, Settings& s) { v.Clamped(0, 100, s.print.margin_mm); }, PrintUsed,
       [](const Settings& s) { return Number(IntegerPart(s.print.margin_mm)); }},
      {kTisk, L"Hlavicka", [](const Found& v, Settings& s) { v.Flag(s.print.header); }, PrintUsed,
       [](const Settings& s) { return Flag(s.print.header); }},
      {kTisk, L"TextHlavicky", [](const Found& v, Settings& s) { v.Text(s.print.header_text); }, PrintUsed,
       [](const Settings& s) { return s.print.header_text; }},
      {kTisk, L"Paticka", [](const Found& v, Settings& s) { v.Flag(s.print.footer); }, PrintUsed,
       [](const Settings& s) { return Flag(s.print.footer); }},
      {kTisk, L"TextPaticky", [](const Found& v, Settings& s) { v.Text(s.print.footer_text); }, PrintUsed,
       [](const Settings& s) { return s.print.footer_text; }},
      {kTisk, L"NahledyNaStranku", [](const Found& v, Settings& s) { v.Flag(s.print.contact_sheet); }, PrintUsed,
       [](const Settings& s) { return Flag(s.print.contact_sheet); }},
      {kTisk, L"Sloupce", [](const Found& v, Settings& s) { v.Clamped(1, 10, s.print.columns); }, PrintUsed,
       [](const Settings& s) { return Number(s.print.columns); }},
      {kTisk, L"Radky", [](const Found& v, Settings& s) { v.Clamped(1, 15, s.print.rows); }, PrintUsed,
       [](const Settings& s) { return Number(s.print.rows); }},
      {kTisk, L"Popisky", [](const Found& v, Settings& s) { v.Flag(s.print.captions); }, PrintUsed,
       [](const Settings& s) { return Flag(s.print.captions); }},
      {kTisk, L"JenVyber", [](const Found& v, Settings& s) { v.Flag(s.print.selection_only); }, PrintUsed,
       [](const Settings& s) { return Flag(s.print.selection_only); }},
      // [Prevod]: what the resize/convert dialog remembers.
      {kPrevod, L"Velikost", [](const Found& v, Settings& s) { v.Enumerated(kConvertSizeNames, s.convert.size_mode); },
       ConvertUsed, [](const Settings& s) { return NameOf(kConvertSizeNames, s.convert.size_mode); }},
      {kPrevod, L"Procenta", [](const Found& v, Settings& s) { v.Clamped(1, 1000, s.convert.percent); }, ConvertUsed,
       [](const Settings& s) { return Number(s.convert.percent); }},
      {kPrevod, L"Pixely", [](const Found& v, Settings& s) { v.Clamped(1, 65535, s.convert.pixels); }, ConvertUsed,
       [](const Settings& s) { return Number(s.convert.pixels); }},
      {kPrevod, L"Nezvetsovat", [](const Found& v, Settings& s) { v.Flag(s.convert.no_enlarge); }, ConvertUsed,
       [](const Settings& s) { return Flag(s.convert.no_enlarge); }},
      {kPrevod, L"Format", [](const Found& v, Settings& s) { v.Enumerated(kFormatNames, s.convert.format); },
       ConvertUsed, [](const Settings& s) { return NameOf(kFormatNames, s.convert.format); }},
      {kPrevod, L"KvalitaJPG", [](const Found& v, Settings& s) { v.Clamped(1, 100, s.convert.jpeg_quality); },
       ConvertUsed, [](const Settings& s) { return Number(s.convert.jpeg_quality); }},
      {kPrevod, L"BezMetadat", [](const Found& v, Settings& s) { v.Flag(s.convert.strip_metadata); }, ConvertUsed,
       [](const Settings& s) { return Flag(s.convert.strip_metadata); }},
      // The keys the settings dialog changes: written by full saves only, so
      // that a hand edit survives the others. The fit mode is the exception:
      // PrepnoutPrizpusobeni changes it during use, and the choice is kept at exit.
      // Trimmed once more after the cut: a space left at the end could not
      // survive the next save, which reads values trimmed.
      {kPrevod, L"Pripona",
       [](const Found& v, Settings& s) { s.convert.suffix = std::wstring(TrimIniText(SanitizeSuffix(v.text))); },
       FullSave, [](const Settings& s) { return s.convert.suffix; }},
      {kZobrazeni, L"Prizpusobeni", [](const Found& v, Settings& s) { v.Enumerated(kFitNames, s.fit_mode); },
       FitModeChanged,
       [](const Settings& s) { return NameOf(kFitNames, s.fit_mode); }},
      {kZobrazeni, L"UmisteniOkna",
       [](const Found& v, Settings& s) {
         if (std::optional<size_t> placement = v.Name(kPlacementNames)) s.centre_small_window = *placement == 0;
       },
       FullSave, [](const Settings& s) { return NameOf(kPlacementNames, s.centre_small_window ? 0 : 1); }},
      {kZobrazeni, L"Pozadi",
       [](const Found& v, Settings& s) {
         if (std::optional<uint32_t> colour = ParseColour(v.text)) s.background = *colour;
       },
       FullSave, [](const Settings& s) { return ColourText(s.background); }},
      {kZobrazeni, L"SpravaBarev", [](const Found& v, Settings& s) { v.Flag(s.colour_management); }, FullSave,
       [](const Settings& s) { return Flag(s.colour_management); }},
      {kZobrazeni, L"Prezentace", [](const Found& v, Settings& s) { v.Clamped(1, 3600, s.slideshow_seconds); },
       FullSave, [](const Settings& s) { return Number(s.slideshow_seconds); }},
      {kPamet, L"Cache", [](const Found& v, Settings& s) { v.Clamped(64, 65536, s.cache_mb); }, FullSave,
       [](const Settings& s) { return Number(s.cache_mb); }},
      {kPamet, L"PrednacitatVpred", [](const Found& v, Settings& s) { v.Clamped(0, 20, s.preload_ahead); }, FullSave,
       [](const Settings& s) { return Number(s.preload_ahead); }},
      {kPamet, L"PrednacitatVzad", [](const Found& v, Settings& s) { v.Clamped(0, 20, s.preload_behind); }, FullSave,
       [](const Settings& s) { return Number(s.preload_behind); }},
      {kPamet, L"CacheNahledu",
       [](const Found& v, Settings& s) {
         if (std::optional<int32_t> mb = v.Integer()) s.thumbnail_cache_bytes = uint64_t(std::clamp(*mb, 10, 100000)) * kMiB;
       },
       FullSave, [](const Settings& s) { return Number(int64_t(s.thumbnail_cache_bytes / kMiB)); }},
      // [Klavesy] follows here (a list, below).
  };
  return keys;
}

// Where the two lists go among the keys: after [Zobrazeni] PanelNastroju and
// at the end.
constexpr std::wstring_view kTargetsAfter = L"PanelNastroju";

void ReadTargets(const IniDocument& doc, Settings& s) {
  for (size_t n = 1; n <= kMaxRecentTargets; ++n) {
    std::optional<std::wstring> value = doc.Get(kSoubory, TargetKey(n));
    if (value && !value->empty()) s.recent_targets.push_back(std::move(*value));
  }
}

// A shrunk list empties the lines it no longer fills.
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

// Every key line of [Klavesy] in file order; a later line for the same action
// wins, unknown names and unreadable keys are skipped.
void ReadKeys(const IniDocument& doc, Settings& s) {
  for (const IniLine& line : doc.lines()) {
    if (line.key.empty() || !EqualsIgnoreCase(line.section, kKlavesy)) continue;
    if (std::optional<Action> action = ActionFromKeyName(line.key)) {
      SetBindingsFromText(s.key_bindings, *action, line.value);
    }
  }
}

// Every line of an action gets its keys, not only the first: in [Klavesy] a
// later line wins, so an old duplicate further down would otherwise take keys
// back at the next start. Full saves only.
void WriteKeys(const Settings& s, IniDocument& doc) {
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
    location.ini_path = JoinPath(program, L"kalinor.ini");
    location.thumbnail_dir = JoinPath(program, L"Nahledy");
    location.portable = true;
    return location;
  }
  location.ini_path = JoinPath(facts.appdata.empty() ? program : facts.appdata, L"Kalinor\\kalinor.ini");
  location.thumbnail_dir =
      JoinPath(facts.local_appdata.empty() ? program : JoinPath(facts.local_appdata, L"Kalinor"), L"Nahledy");
  return location;
}

void ApplySettingsDocument(const IniDocument& doc, Settings& settings) {
  for (const SettingKey& entry : SettingKeys()) {
    if (!entry.read) continue;
    if (std::optional<std::wstring> value = doc.Get(entry.section, entry.key)) entry.read(Found{doc, *value}, settings);
  }
  ReadTargets(doc, settings);
  ReadKeys(doc, settings);
}

void WriteSettingsDocument(const Settings& settings, bool full, IniDocument& doc) {
  for (const SettingKey& entry : SettingKeys()) {
    if (entry.written(settings, doc, full)) doc.Set(entry.section, entry.key, entry.write(settings));
    if (entry.section == kZobrazeni && entry.key == kTargetsAfter) WriteTargets(settings, doc);
  }
  if (full) WriteKeys(settings, doc);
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
