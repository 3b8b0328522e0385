// The line-preserving INI document of the settings file: parsing UTF-8 bytes
// into lines (section, key, value), Get/Set that rewrite only the lines of the
// keys they own, serialising with CRLF; its text goes through base/utf8.h.
// Portable.
#include "settings/ini_document.h"

#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "settings/text_compare.h"

namespace kl {

namespace {

bool IsHeader(std::wstring_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == L'[' && trimmed.back() == L']';
}

// Splits one line into its parts; `section` is the section in force and
// becomes the new one when the line is a header.
IniLine MakeLine(std::wstring text, std::wstring& section) {
  IniLine line;
  std::wstring_view trimmed = TrimIniText(text);
  if (IsHeader(trimmed)) {
    section = std::wstring(TrimIniText(trimmed.substr(1, trimmed.size() - 2)));
  } else if (!trimmed.empty() && trimmed.front() != L';' && trimmed.front() != L'#') {
    // Only the first "=" splits, so "a = b = c" has the key "a" and the value "b = c"; a line
    // without one keeps an empty key.
    size_t equals = trimmed.find(L'=');
    if (equals != std::wstring_view::npos) {
      line.key = std::wstring(TrimIniText(trimmed.substr(0, equals)));
      line.value = std::wstring(TrimIniText(trimmed.substr(equals + 1)));
    }
  }
  line.section = section;
  // Moved last, since trimmed is a view into text.
  line.text = std::move(text);
  return line;
}

// Builds the line through MakeLine so that key and value hold what a later Parse would read, for
// example a value without its outer blanks.
IniLine MakeKeyLine(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  std::wstring text;
  text.reserve(key.size() + 3 + value.size());
  text.append(key).append(L" = ").append(value);
  for (wchar_t& c : text) {
    if (c == L'\n') c = L' ';
  }
  std::wstring current(section);
  IniLine line = MakeLine(std::move(text), current);
  // MakeLine changes its section argument if the text looks like a header, so the caller's section
  // is put back.
  line.section = std::wstring(section);
  return line;
}

}  // namespace

std::wstring_view TrimIniText(std::wstring_view text) {
  auto is_blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

void IniDocument::Parse(std::string_view utf8) {
  lines_.clear();
  // A doubled mark is skipped too: kept as U+FEFF it would hide the first
  // line's header or comment, and the next save would write it as a mark.
  while (utf8.size() > 2 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  std::wstring text = WideFromUtf8(utf8);
  std::wstring section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    size_t stop = end == std::wstring::npos ? text.size() : end;
    size_t length = stop - start;
    // Without the length test an empty line would look at the character before its own start.
    if (length > 0 && text[stop - 1] == L'\r') --length;
    lines_.push_back(MakeLine(text.substr(start, length), section));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const IniLine& line : lines_) {
    out += Utf8FromWide(line.text);
    out += "\r\n";
  }
  return out;
}

size_t IniDocument::Find(std::wstring_view section, std::wstring_view key) const {
  // Headers, comments and blank lines have an empty key, so an empty search key would match them.
  if (key.empty()) return kNone;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const IniLine& line = lines_[i];
    if (EqualsIgnoreCase(line.key, key) && EqualsIgnoreCase(line.section, section)) return i;
  }
  return kNone;
}

std::optional<std::wstring> IniDocument::Get(std::wstring_view section, std::wstring_view key) const {
  size_t index = Find(section, key);
  if (index == kNone) return std::nullopt;
  return lines_[index].value;
}

void IniDocument::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  size_t last_of_section = kNone;
  for (size_t i = 0; i < lines_.size(); ++i) {
    IniLine& line = lines_[i];
    if (!EqualsIgnoreCase(line.section, section)) continue;
    if (!key.empty() && EqualsIgnoreCase(line.key, key)) {
      // The new line copies the section before the old one is overwritten, and so keeps the file's
      // spelling of it.
      line = MakeKeyLine(line.section, key, value);
      return;
    }
    // The header and comments count too, so a section without keys still has a place to insert
    // after.
    if (!TrimIniText(line.text).empty()) last_of_section = i;
  }
  if (last_of_section != kNone) {
    IniLine line = MakeKeyLine(lines_[last_of_section].section, key, value);
    // With a header at 5, a comment at 6 and a blank line at 7, the key goes in at 7 and the blank
    // moves to 8.
    lines_.insert(lines_.begin() + std::ptrdiff_t(last_of_section + 1), std::move(line));
    return;
  }
  if (!lines_.empty() && !TrimIniText(lines_.back().text).empty()) {
    IniLine blank;
    blank.section = lines_.back().section;
    lines_.push_back(std::move(blank));
  }
  std::wstring header = L"[" + std::wstring(section) + L"]";
  std::wstring current;
  lines_.push_back(MakeLine(std::move(header), current));
  lines_.push_back(MakeKeyLine(lines_.back().section, key, value));
}

void IniDocument::SetAll(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  bool found = false;
  for (IniLine& line : lines_) {
    if (!key.empty() && EqualsIgnoreCase(line.key, key) && EqualsIgnoreCase(line.section, section)) {
      line = MakeKeyLine(line.section, key, value);
      found = true;
    }
  }
  // Called after the loop because Set may insert into lines_, which would invalidate the loop's
  // iterators.
  if (!found) Set(section, key, value);
}

}  // namespace kl
