// Portable equivalents of the Windows text functions that order and key file
// names: simple case mappings for Latin, Greek and Cyrillic, ordinal
// comparison ignoring case, and the shell's natural order.
//
// On Windows the program calls the system functions themselves (text_win32.cpp);
// these serve the native build, and the Windows tests compare them with the
// system's on the same tables.
#include "base/path.h"

#include <cstdint>

namespace kl {
namespace detail {
namespace {

bool InRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Latin Extended-A alternates capital and small letters; the parity of the
// capitals changes at U+0139 and U+0179, and U+0130, U+0131, U+0138, U+0149 and
// U+017F have no partner of this kind.
bool IsExtendedACapital(char32_t c) {
  if (InRange(c, 0x100, 0x12F) || InRange(c, 0x132, 0x137) || InRange(c, 0x14A, 0x177))
    return c % 2 == 0;
  if (InRange(c, 0x139, 0x148) || InRange(c, 0x179, 0x17E)) return c % 2 == 1;
  return false;
}

bool IsExtendedASmall(char32_t c) {
  if (InRange(c, 0x101, 0x12F) || InRange(c, 0x133, 0x137) || InRange(c, 0x14B, 0x177))
    return c % 2 == 1;
  if (InRange(c, 0x13A, 0x148) || InRange(c, 0x17A, 0x17E)) return c % 2 == 0;
  return false;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Base letters of U+00C0..U+00FF and U+0100..U+017F for the natural order:
// accented letters sort with their base letter ('{' = after z, for thorn; '*'
// marks the two signs among them).
constexpr char kLatin1Base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuy{saaaaaaaceeeeiiiidnooooo*ouuuuy{y";
constexpr char kExtendedABase[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooo"
    "rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(sizeof(kLatin1Base) == 64 + 1 && sizeof(kExtendedABase) == 128 + 1);

constexpr uint32_t kLetterWeight = 1u << 24;     // letters sort after every sign
constexpr uint32_t kOtherLetterWeight = kLetterWeight + 0x1000;

// One character's weight in the natural order: primary (signs by code point,
// then Latin base letters, then other letters) and secondary (the accent; 0
// for a plain letter). Case is ignored at both levels.
struct Weight {
  uint32_t primary = 0;
  uint32_t secondary = 0;
};

bool IsLetter(char32_t c) {
  if (InRange(c, U'a', U'z') || InRange(c, U'A', U'Z')) return true;
  if (InRange(c, 0xC0, 0x17F)) return c != 0xD7 && c != 0xF7;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c < 0x100) return false;
  return !InRange(c, 0x2000, 0x2BFF) && !InRange(c, 0x3000, 0x303F) && !InRange(c, 0xFE30, 0xFE4F);
}

Weight WeightOf(char32_t c) {
  if (!IsLetter(c)) return {uint32_t(c), 0};
  char32_t lower = PortableToLower(c);
  if (InRange(lower, U'a', U'z')) return {kLetterWeight + uint32_t(lower), 0};
  char base = 0;
  if (InRange(c, 0xC0, 0xFF)) base = kLatin1Base[c - 0xC0];
  if (InRange(c, 0x100, 0x17F)) base = kExtendedABase[c - 0x100];
  if (base != 0) return {kLetterWeight + uint32_t(base), uint32_t(lower)};
  return {kOtherLetterWeight + uint32_t(lower), 0};
}

// Compares two runs of letters and signs character by character, as the
// shell's natural order does: the first character that differs decides, by its
// letter and then by its accent; a run that is a prefix of the other sorts first.
int CompareTextRuns(std::wstring_view a, std::wstring_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    Weight x = WeightOf(char32_t(a[i]));
    Weight y = WeightOf(char32_t(b[i]));
    if (x.primary != y.primary) return x.primary < y.primary ? -1 : 1;
    if (x.secondary != y.secondary) return x.secondary < y.secondary ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Compares two runs of ASCII digits by value, of any length (leading zeros
// don't count).
int CompareDigitRuns(std::wstring_view a, std::wstring_view b) {
  while (a.size() > 1 && a.front() == L'0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == L'0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Length of the run starting at text[0]: digits, or everything up to the next digit.
size_t RunLength(std::wstring_view text) {
  bool digits = IsDigit(text[0]);
  size_t n = 1;
  while (n < text.size() && IsDigit(text[n]) == digits) ++n;
  return n;
}

}  // namespace
}  // namespace detail

char32_t PortableToLower(char32_t c) {
  using namespace detail;
  if (InRange(c, U'A', U'Z')) return c + 0x20;
  if (c < 0x80) return c;
  if (InRange(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (IsExtendedACapital(c)) return c + 1;
  if (InRange(c, 0x391, 0x3A9) && c != 0x3A2) return c + 0x20;
  if (InRange(c, 0x410, 0x42F)) return c + 0x20;
  if (InRange(c, 0x400, 0x40F)) return c + 0x50;
  return c;
}

char32_t PortableToUpper(char32_t c) {
  using namespace detail;
  if (InRange(c, U'a', U'z')) return c - 0x20;
  if (c < 0x80) return c;
  if (InRange(c, 0xE0, 0xFE) && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (IsExtendedASmall(c)) return c - 1;
  if (InRange(c, 0x3B1, 0x3C9) && c != 0x3C2) return c - 0x20;
  if (InRange(c, 0x430, 0x44F)) return c - 0x20;
  if (InRange(c, 0x450, 0x45F)) return c - 0x50;
  return c;
}

std::wstring PortableLowerInvariant(std::wstring_view text) {
  std::wstring result(text);
  for (wchar_t& c : result) c = wchar_t(PortableToLower(char32_t(c)));
  return result;
}

int PortableCompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    char32_t x = PortableToUpper(char32_t(a[i]));
    char32_t y = PortableToUpper(char32_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int PortableNaturalCompare(const wchar_t* a, const wchar_t* b) {
  using namespace detail;
  std::wstring_view x(a), y(b);
  while (!x.empty() && !y.empty()) {
    size_t nx = RunLength(x), ny = RunLength(y);
    bool dx = IsDigit(x[0]), dy = IsDigit(y[0]);
    int c = 0;
    if (dx && dy) {
      c = CompareDigitRuns(x.substr(0, nx), y.substr(0, ny));
    } else if (dx != dy) {
      // A number sorts before any other character.
      c = dx ? -1 : 1;
    } else {
      c = CompareTextRuns(x.substr(0, nx), y.substr(0, ny));
    }
    if (c != 0) return c;
    x.remove_prefix(nx);
    y.remove_prefix(ny);
  }
  if (x.empty() && y.empty()) return 0;
  return x.empty() ? -1 : 1;
}

}  // namespace kl
