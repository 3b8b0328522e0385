/*
 * Turns status and image kind codes into text by using each enum value as an index into a constant
 * table, with fallback text past its end; the returned pointers refer to string literals, so
 * callers must not free them.
 */
#include "decode/status.h"

#include <array>

namespace kl {

namespace {

struct StatusText {
  const char* id;
  const wchar_t* message;
};

// Rows must stay in the order of the Status values: corrupt is 7 and picks the eighth row. A
// larger array size without a matching row would leave null pointers that pass the bounds checks
// below.
constexpr std::array<StatusText, 12> kStatusTexts = {{
    {"ok", L"V pořádku."},
    {"file_not_found", L"Soubor nebyl nalezen."},
    {"access_denied", L"K souboru nelze přistoupit (přístup odepřen nebo je soubor uzamčen)."},
    {"read_error", L"Při čtení souboru došlo k chybě."},
    {"file_too_large", L"Soubor je příliš velký."},
    {"unknown_format", L"Soubor není obrázek v rozpoznaném formátu."},
    {"unsupported", L"Tento typ obrázku zatím není podporován."},
    {"corrupt", L"Obrázek je poškozený a nelze ho zobrazit."},
    {"too_large", L"Obrázek má příliš velké rozměry."},
    {"out_of_memory", L"Nedostatek paměti pro načtení obrázku."},
    {"write_error", L"Soubor se nepodařilo uložit (plný disk nebo chyba zápisu)."},
    {"kept_in_temporary", L"Původní soubor zmizel; obrázek zůstal uložený jen v dočasném souboru"},
}};

// Ordered by ImageKind value, so jpeg_xl, 10, gives "JPEG XL".
constexpr std::array<const char*, 16> kKindNames = {
    "?",   "JPEG", "PNG",     "GIF", "BMP", "TIFF", "WebP", "HEIF",
    "AVIF", "ICO", "JPEG XL", "PSD", "DDS", "RAW",  "TGA",  "SVG",
};

}  // namespace

bool IsMomentaryFailure(Status status) {
  return status == Status::out_of_memory || status == Status::access_denied || status == Status::read_error;
}

const char* StatusId(Status status) {
  auto i = static_cast<uint32_t>(status);
  // Status 11 reads the last row; 12 would fail this check.
  return i < kStatusTexts.size() ? kStatusTexts[i].id : "unknown";
}

const wchar_t* StatusMessage(Status status) {
  auto i = static_cast<uint32_t>(status);
  return i < kStatusTexts.size() ? kStatusTexts[i].message : L"Neznámá chyba.";
}

const char* ImageKindName(ImageKind kind) {
  auto i = static_cast<uint32_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : "?";
}

}  // namespace kl
