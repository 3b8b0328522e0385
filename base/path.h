// Path helpers and the text comparisons that paths and file names go through.
//
// Paths are compared ordinally ignoring case (PathsEqual); keys made from paths
// are lower-cased with LowerInvariant. On Windows the comparisons are the
// system's own (CompareStringOrdinal, LCMapStringEx with the invariant locale,
// StrCmpLogicalW: text_win32.cpp); the native build uses the Portable*
// equivalents below. Their case mappings agree with the system's on ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic (checked under Wine). The
// portable natural order compares character by character as Wine's
// StrCmpLogicalW does; Windows' own weighs accents only after the letters of
// the whole name, so names whose first difference is an accent (a.avif / á)
// may stand the other way round there.
#pragma once

#include <string>
#include <string_view>

namespace kl {

// folder + name: an empty folder gives name; a folder ending in '\' or '/' gets
// no second separator; otherwise a '\' is put between.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// The folder holding path: trailing separators are dropped (never below three
// characters), then everything from the last '\' or '/' on; "C:\x" gives "C:\",
// a bare name gives ".".
std::wstring ParentFolder(std::wstring_view path);

// The characters after the last '\' or '/', or the whole path.
std::wstring FileNameOf(std::wstring_view path);

// The characters after the last '.' of name; empty when it has no dot. A view
// into name.
std::wstring_view ExtensionOf(std::wstring_view name);

// The extension of a path's file name with its dot ("" when none): from the
// name's last dot, unless that dot starts the name.
std::wstring PathExtension(std::wstring_view path);

// A copy lower-cased by the invariant locale's mapping.
std::wstring LowerInvariant(std::wstring_view text);

// Ordinal comparison ignoring case (both sides upper-cased code unit by code
// unit, as CompareStringOrdinal with bIgnoreCase does): -1, 0 or 1.
int CompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b);

// Path equality everywhere in navigation and the Browser.
bool PathsEqual(std::wstring_view a, std::wstring_view b);

// True when `folder` is `path` or a folder above it: a prefix of it, compared
// as PathsEqual compares, that ends where a component ends ("C:\Fot" is no
// folder of "C:\Fotky"). An empty folder is the prefix of nothing.
bool IsFolderPrefixOf(std::wstring_view folder, std::wstring_view path);

// Natural order as the Windows shell shows names (StrCmpLogicalW): runs of
// digits compare by value, letters without regard to case. Negative, 0 or
// positive.
int NaturalCompare(const wchar_t* a, const wchar_t* b);

// Portable equivalents of the three system functions above, built everywhere
// (the Windows tests check them against the system's).
std::wstring PortableLowerInvariant(std::wstring_view text);
int PortableCompareOrdinalIgnoreCase(std::wstring_view a, std::wstring_view b);
int PortableNaturalCompare(const wchar_t* a, const wchar_t* b);

// Simple one-to-one case mappings of the portable functions. Characters
// outside ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic map to
// themselves.
char32_t PortableToLower(char32_t c);
char32_t PortableToUpper(char32_t c);

}  // namespace kl
