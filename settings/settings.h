// The record of all persistent settings and the settings file "kalinor.ini".
//
// The record is owned by the Viewer and touched only on the window thread; the
// settings dialog edits a copy. Reading and writing the record to and from an
// IniDocument is portable (settings.cpp); finding the file and the file I/O
// are Windows code (settings_location_win32.cpp, settings_file_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/folder_list.h"
#include "render/fit_mode.h"
#include "settings/ini_document.h"
#include "settings/key_bindings.h"

namespace kl {

inline constexpr size_t kMaxRecentTargets = 12;  // [Soubory] Cil1 .. Cil12
inline constexpr size_t kMaxSuffixLength = 32;
inline constexpr uint64_t kMiB = 1048576;
// Shown by the Viewer when saving after the settings dialog fails.
inline constexpr wchar_t kSettingsSaveFailedMessage[] = L"Nastavení se nepodařilo uložit";

struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Page orientations of the print dialog ([Tisk] Orientace): automatic
// follows each image's shape.
enum class PrintOrientation : uint8_t { automatic = 0, portrait = 1, landscape = 2 };

// Print size modes ([Tisk] Velikost).
enum class PrintSizeMode : uint8_t { fit = 0, fill = 1, actual = 2, percent = 3, width = 4 };

// [Tisk]: what the print dialog remembers.
struct PrintSettings {
  PrintOrientation orientation = PrintOrientation::automatic;  // Auto, NaVysku, NaSirku
  int rotation = 0;         // quarter turns clockwise, 0-3; never stored
  PrintSizeMode size_mode = PrintSizeMode::fit;  // Prizpusobit, Vyplnit, Skutecna, Procenta, Sirka
  double scale_percent = 100;
  double width_mm = 100;
  int column = 1;  // placement on the page, 0-2 each; 1, 1 is the centre
  int row = 1;
  double margin_mm = 10;
  bool header = false;
  bool footer = false;
  std::wstring header_text = L"{nazev}";
  std::wstring footer_text = L"{datum} · {rozmery} · strana {strana}/{stran}";
  bool contact_sheet = false;
  int columns = 4;
  int rows = 5;
  bool captions = true;
  bool selection_only = true;
};

// Size modes of the convert dialog ([Prevod] Velikost).
enum class SizeMode : uint8_t { unchanged = 0, percent = 1, longer_side = 2, width = 3, height = 4 };

// Output formats of the convert dialog ([Prevod] Format): same keeps each
// source's kind where it can be written.
enum class ConvertFormat : uint8_t { same = 0, jpeg = 1, png = 2 };

// [Prevod]: what the resize/convert dialog remembers.
struct ConvertSettings {
  SizeMode size_mode = SizeMode::longer_side;  // BezeZmeny, Procenta, DelsiStrana, Sirka, Vyska
  int percent = 50;
  int pixels = 1920;
  bool no_enlarge = true;
  ConvertFormat format = ConvertFormat::same;  // Stejny, JPG, PNG
  int jpeg_quality = 90;
  bool strip_metadata = false;
  bool replace_sources = false;  // never stored
  std::wstring suffix = L"_resized";
  bool used = false;  // set when the user confirmed the dialog
};

struct Settings {
  std::wstring ini_path;
  bool portable = false;
  FitMode fit_mode = FitMode::Zmensit;  // [Zobrazeni] Prizpusobeni
  uint32_t background = 0;  // [Zobrazeni] Pozadi, 0x00RRGGBB
  bool colour_management = true;
  int cache_mb = 1024;
  int preload_ahead = 3;
  int preload_behind = 2;
  bool toolbar_visible = true;
  int slideshow_seconds = 3;
  bool centre_small_window = true;  // [Zobrazeni] UmisteniOkna: Stred / Zapamatovat
  int32_t window_x = 0;             // [Okno] Vlevo, Nahore
  int32_t window_y = 0;
  bool window_position_known = false;
  KeyBindings key_bindings = DefaultKeyBindings();
  SortOrder sort_order;
  int thumbnail_size = 160;
  int tree_width = 260;
  std::wstring last_folder;
  WindowRect browser_rect;  // [Okno] Prohlizeni
  bool browser_rect_known = false;
  bool browser_maximized = false;
  std::wstring thumbnail_dir;
  uint64_t thumbnail_cache_bytes = 500 * kMiB;
  std::vector<std::wstring> recent_targets;  // newest first
  PrintSettings print;
  std::wstring printer_name;  // "" = the Windows default printer
  bool print_settings_used = false;
  ConvertSettings convert;
};

// Where the settings file and the thumbnail folder are.
struct SettingsLocation {
  std::wstring ini_path;
  std::wstring thumbnail_dir;
  bool portable = false;
};

// What the location depends on; an empty variable counts as not set.
struct LocationFacts {
  std::wstring program_folder;      // the executable's folder, without a trailing backslash
  bool ini_beside_program = false;  // "kalinor.ini" there exists and is not a folder
  std::wstring appdata;
  std::wstring local_appdata;
};

SettingsLocation ChooseSettingsLocation(const LocationFacts& facts);
// Gathers the facts from the running process and chooses (Windows).
SettingsLocation FindSettingsLocation();

// Fills the record with the defaults, finds the file and applies every key it
// holds. Never fails: a missing or unreadable file leaves the defaults.
void LoadSettings(Settings& settings);
// Writes the record into the file, keeping every line it does not own; `full`
// also writes the keys only the settings dialog changes. False when the file
// could not be written, in which case the old file is left as it was.
bool SaveSettings(const Settings& settings, bool full);

// Applies the keys found in `doc` to `settings`; unusable values keep what is there.
void ApplySettingsDocument(const IniDocument& doc, Settings& settings);
// Sets the keys a save writes, in the order a save writes them.
void WriteSettingsDocument(const Settings& settings, bool full, IniDocument& doc);
// The commented text a new settings file starts from, with every action's default keys.
std::wstring DefaultSettingsText();

// Reads a whole value as a signed decimal number (leading white space and one
// sign allowed, nothing may follow); saturates at the 32-bit range.
std::optional<int32_t> ParseIniInteger(std::wstring_view text);
// Removes control characters and \ / : * ? " < > |, then cuts to 32 characters.
std::wstring SanitizeSuffix(std::wstring_view text);

}  // namespace kl
