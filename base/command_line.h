// The command line: the program's own splitter, the interpretation into one
// options record, and the folder a start without an argument shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// Everything one run takes from its command line.
struct CommandLineOptions {
  std::wstring file;                 // the first ordinary argument, made absolute
  std::wstring startup_report_path;  // "--startup-report" PATH
  bool exit_after_first_frame = false;
  bool register_types = false;    // "--registrovat"
  bool unregister_types = false;  // "--odregistrovat"
  bool make_default = false;      // "--vychozi" or "--vychozi=LIST"
  std::wstring default_list;      // the LIST of "--vychozi=LIST"
  std::wstring nav_benchmark_path;
  int32_t nav_interval_ms = 400;
  int32_t nav_count = 30;
};

// Splits the raw command-line text into items. Spaces and tabs separate items
// outside quotes; a double quote toggles quoting and is dropped; there is no
// escape character (a backslash is ordinary). "" yields an empty item.
std::vector<std::wstring> SplitCommandLine(std::wstring_view text);

// Reads a number as the C runtime's _wtoi does: leading white space, an
// optional sign, digits; no digits give 0. Out-of-range values are clamped to
// the 32-bit range instead of wrapping.
int32_t ParseDecimalInt(std::wstring_view text);

// Turns an ordinary argument into an absolute path (GetFullPathNameW in the
// program; tests pass their own).
using MakeAbsoluteFn = std::function<std::wstring(const std::wstring&)>;

// Interprets split items; items[0], the program's own path, is skipped.
CommandLineOptions InterpretCommandLine(const std::vector<std::wstring>& items, const MakeAbsoluteFn& make_absolute);

// Splits and interprets GetCommandLineW() text, making the file argument
// absolute with GetFullPathNameW (the argument stays as given when that fails).
CommandLineOptions ParseCommandLine(std::wstring_view text);

// The argument made absolute with GetFullPathNameW, or unchanged when that fails.
std::wstring FullPathOf(const std::wstring& argument);

// The system look-ups that the home-folder choice makes, passed in so that the
// order of the fallbacks can be tested without them.
struct HomeFolderSources {
  std::function<bool(const std::wstring&)> is_folder;  // exists and is a directory
  std::function<std::wstring()> pictures_folder;       // empty when unknown
  std::function<std::wstring()> user_profile;          // empty when unset or too long
};

// The first that holds: the remembered folder when it exists as a folder, the
// Pictures folder when it exists, the user profile, "C:\".
std::wstring ChooseHomeFolder(const std::wstring& remembered, const HomeFolderSources& sources);

// The folder a start without an argument shows, given the remembered Browser folder.
std::wstring HomeFolder(const std::wstring& remembered);

}  // namespace kl
