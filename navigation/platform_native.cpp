// The native (non-Windows) build's stand-ins for the platform functions of the
// navigation code: the portable text functions, and no thread priorities.
// The Windows build has its own definitions in the *_win32.cpp files, so this
// file is empty there.
#if !defined(_WIN32)

#include "navigation/decode_scheduler.h"
#include "navigation/path.h"

namespace kl {

std::wstring LowerInvariant(std::wstring_view text) { return PortableLowerInvariant(text); }

int CompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b) {
  return PortableCompareOrdinalIgnoreCase(a, b);
}

int NaturalCompare(const wchar_t* a, const wchar_t* b) { return PortableNaturalCompare(a, b); }

void SetDecodeThreadPriority(bool) {}

}  // namespace kl

#endif  // !_WIN32
