// The one UTF-8 decoder and the one encoder of the program. Text from files
// (EXIF strings, the settings file) is untrusted, so overlong forms,
// surrogates and code points past U+10FFFF are refused (as MultiByteToWideChar
// with MB_ERR_INVALID_CHARS refuses them); callers of the sequence decoder
// choose what an invalid sequence becomes. The encoder writes the bytes
// WideCharToMultiByte(CP_UTF8) writes, an unpaired surrogate as U+FFFD.
// Portable, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one sequence at `i` (which must be inside `s`) and advances `i` past
// it. An invalid sequence gives nothing and advances past its maximal invalid
// part (at least one byte), so a caller that replaces it with U+FFFD follows
// the Unicode recommendation.
inline std::optional<char32_t> DecodeUtf8Sequence(std::string_view s, size_t& i) {
  const uint8_t b = uint8_t(s[i++]);
  if (b < 0x80) return b;
  // The sequence length and the range of the second byte, which rules out
  // overlong forms, surrogates and values above U+10FFFF.
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  char32_t cp = b & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) {
    if (i >= s.size() || uint8_t(s[i]) < low || uint8_t(s[i]) > high) return std::nullopt;
    cp = (cp << 6) | (uint8_t(s[i++]) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return cp;
}

// Appends a code point as wide text (a surrogate pair where wchar_t has 16 bits).
inline void AppendWide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(wchar_t(0xD800 + (cp >> 10)));
      out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out.push_back(wchar_t(cp));
}

// UTF-8 <-> wide text (UTF-16 on Windows, UTF-32 where wchar_t has 32 bits).
// Invalid input becomes U+FFFD, one per maximal invalid subsequence.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace kl
