// The UTF-8 <-> wide text conversions (portable, any thread).
#include "base/utf8.h"

namespace kl {
namespace {

// Reads one code point of wide text at `i`, advancing it; unpaired surrogates
// and values beyond U+10FFFF give U+FFFD.
char32_t NextCodePoint(std::wstring_view w, size_t& i) {
  char32_t c = char32_t(w[i++]);
  if constexpr (sizeof(wchar_t) == 2) {
    c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i < w.size()) {
      char32_t low = char32_t(w[i]) & 0xFFFF;
      // When the next unit is no low surrogate, `i` stays on it, so it is read by itself in the
      // next call.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kReplacementCharacter;
  return c;
}

// Expects a code point that NextCodePoint has already checked, as surrogates are not refused here.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring out;
  // Enough for any input: a sequence never gives more wide units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) AppendWide(out, DecodeUtf8Sequence(utf8, i).value_or(kReplacementCharacter));
  return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  // No increment in the loop header: NextCodePoint moves `i` by one or two units.
  for (size_t i = 0; i < wide.size();) AppendUtf8(out, NextCodePoint(wide, i));
  return out;
}

}  // namespace kl
