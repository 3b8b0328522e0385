// The native (non-Windows) build's stand-ins for the system's text functions
// behind the path helpers: the portable equivalents. The Windows build has its
// own definitions in text_win32.cpp, so this file is empty there.
#if !defined(_WIN32)

#include "base/path.h"

namespace kl {

std::wstring LowerInvariant(std::wstring_view text) { return PortableLowerInvariant(text); }

int CompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b) {
  return PortableCompareOrdinalIgnoreCase(a, b);
}

int NaturalCompare(const wchar_t* a, const wchar_t* b) { return PortableNaturalCompare(a, b); }

}  // namespace kl

#endif  // !_WIN32
