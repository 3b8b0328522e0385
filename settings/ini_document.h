// A line-preserving INI document: every physical line of the file is kept in
// order with its original text, so a save rewrites only the lines of the keys
// it sets and leaves comments, blank lines, odd spacing, unknown keys and
// unknown sections exactly as they were.
//
// Portable except Load, which reads the file (settings_file_win32.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

struct IniLine {
  std::wstring text;     // the whole line as written back, without its line end
  std::wstring section;  // the section the line belongs to; a header line carries its own
  std::wstring key;      // trimmed key of a "key = value" line, else ""
  std::wstring value;    // trimmed value of a "key = value" line, else ""
};

class IniDocument {
 public:
  // Reads and parses the file; false when it cannot be read (the document is then empty).
  bool Load(const std::wstring& path);
  // Replaces the document with the lines of UTF-8 bytes (leading byte-order
  // marks are skipped, invalid sequences become U+FFFD).
  void Parse(std::string_view utf8);
  // UTF-8 text, every line followed by "\r\n", no byte-order mark.
  std::string Serialize() const;

  // The value of the first line whose section and key match ignoring case.
  std::optional<std::wstring> Get(std::wstring_view section, std::wstring_view key) const;
  bool Has(std::wstring_view section, std::wstring_view key) const { return Find(section, key) != kNone; }
  // Rewrites the first matching line as "key = value", or adds the line at the
  // end of its section (before the section's trailing blank lines), or appends
  // the section. Line feeds in the value become spaces so one key stays one line.
  void Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  // As Set, but rewrites every matching line, for keys whose later lines win.
  void SetAll(std::wstring_view section, std::wstring_view key, std::wstring_view value);

  const std::vector<IniLine>& lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }

 private:
  static constexpr size_t kNone = size_t(-1);
  size_t Find(std::wstring_view section, std::wstring_view key) const;

  std::vector<IniLine> lines_;
};

// Trims space, tab and carriage return at both ends.
std::wstring_view TrimIniText(std::wstring_view text);

}  // namespace kl
