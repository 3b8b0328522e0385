// libFuzzer target: the settings file parser and writer on arbitrary bytes.
// Besides the sanitizers' checks it asserts the round-trip properties a
// hand-edited file relies on:
//  - parse -> serialize is a fixed point after one pass (line texts, sections,
//    keys and values come back the same);
//  - a file already in the written form (valid UTF-8, CRLF line ends, no
//    byte-order mark) is serialized back byte for byte;
//  - loading the settings from it and saving them (full) is idempotent: a second
//    load + save of the result changes no byte, and the record read back equals
//    the record that was saved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "settings/ini_document.h"
#include "settings/settings.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// True when Serialize(Parse(bytes)) must give the bytes back.
bool IsWrittenForm(std::string_view bytes) {
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return false;
  if (kl::Utf8FromWide(kl::WideFromUtf8(bytes)) != bytes) return false;
  if (!bytes.empty() && (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n")) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

bool SameLines(const kl::IniDocument& a, const kl::IniDocument& b) {
  if (a.lines().size() != b.lines().size()) return false;
  for (size_t i = 0; i < a.lines().size(); ++i) {
    const kl::IniLine& x = a.lines()[i];
    const kl::IniLine& y = b.lines()[i];
    if (x.text != y.text || x.section != y.section || x.key != y.key || x.value != y.value) return false;
  }
  return true;
}

// Every stored field of the record, written into an empty document.
std::string StoredFields(kl::Settings s) {
  s.print_settings_used = true;
  s.convert.used = true;
  kl::IniDocument doc;
  kl::WriteSettingsDocument(s, true, doc);
  return doc.Serialize();
}

std::string LoadAndSave(const std::string& bytes, bool full, kl::Settings& loaded) {
  kl::IniDocument doc;
  doc.Parse(bytes);
  kl::ApplySettingsDocument(doc, loaded);
  kl::WriteSettingsDocument(loaded, full, doc);
  return doc.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kl::IniDocument first;
  first.Parse(bytes);
  const std::string once = first.Serialize();
  kl::IniDocument second;
  second.Parse(once);
  Check(SameLines(first, second));
  Check(second.Serialize() == once);
  if (IsWrittenForm(bytes)) Check(once == bytes);

  // The record read from the file is the same for both kinds of save: it is
  // read and written out once. Every save of the settings costs ~90 lookups
  // over the whole document, and under the sanitizers and libFuzzer's
  // comparison tracing each costs ~100 times what it does in the program, so
  // the input is not loaded again for each kind of save.
  kl::Settings loaded;
  kl::ApplySettingsDocument(second, loaded);
  const std::string stored = StoredFields(loaded);
  for (bool full : {false, true}) {
    kl::IniDocument doc = second;
    kl::WriteSettingsDocument(loaded, full, doc);
    const std::string saved = doc.Serialize();
    kl::Settings reloaded;
    Check(LoadAndSave(saved, full, reloaded) == saved);
    Check(StoredFields(reloaded) == stored);
  }
  return 0;
}
