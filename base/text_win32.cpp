// The system's text functions behind the path helpers: LCMapStringEx with the
// invariant locale for keys, CompareStringOrdinal for path equality and the
// shell's StrCmpLogicalW for the natural order of names.
#include <windows.h>
#include <shlwapi.h>

#include <climits>

#include "base/path.h"

namespace kl {

std::wstring LowerInvariant(std::wstring_view text) {
  if (text.empty()) return {};
  if (text.size() > size_t(INT_MAX)) return PortableLowerInvariant(text);
  // LCMAP_LOWERCASE maps code unit to code unit: the output has the input's length.
  std::wstring result(text.size(), L'\0');
  int length = int(text.size());
  int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), length,
                              result.data(), length, nullptr, nullptr, 0);
  if (written != length) return PortableLowerInvariant(text);
  return result;
}

int CompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() > size_t(INT_MAX) || b.size() > size_t(INT_MAX))
    return PortableCompareOrdinalIgnoreCase(a, b);
  int result = CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE);
  if (result == 0) return PortableCompareOrdinalIgnoreCase(a, b);
  return result - CSTR_EQUAL;
}

int NaturalCompare(const wchar_t* a, const wchar_t* b) { return StrCmpLogicalW(a, b); }

}  // namespace kl
