// libFuzzer target: the key grammar on arbitrary text. Besides the sanitizers'
// checks it asserts:
//  - a chord that parses is written in a canonical text that parses to the
//    same chord and is written the same way again, and that holds no comma;
//  - a key list applied to the default bindings keeps one action per chord, and
//    the action's written text applied again changes no binding of any action.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "base/utf8.h"
#include "settings/ini_document.h"
#include "settings/key_bindings.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The first byte picks how the rest becomes text: UTF-8, or raw 16-bit code
// units (which reach characters UTF-8 decoding never gives, like lone surrogates).
std::wstring TextOf(const uint8_t* data, size_t size) {
  if (size == 0) return std::wstring();
  if ((data[0] & 1) == 0) return kl::WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  std::wstring text;
  for (size_t i = 1; i + 1 < size; i += 2) text.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
  return text;
}

void CheckChord(const std::wstring& text) {
  std::optional<kl::KeyChord> chord = kl::ParseKeyChord(text);
  if (!chord) return;
  const std::wstring canonical = kl::KeyChordText(*chord);
  Check(canonical.find(L',') == std::wstring::npos);
  std::optional<kl::KeyChord> again = kl::ParseKeyChord(canonical);
  Check(again.has_value() && *again == *chord);
  Check(kl::KeyChordText(*again) == canonical);
  Check(kl::KeyName(chord->key()) != L"?");
}

void CheckList(kl::Action action, const std::wstring& text) {
  kl::KeyBindings bindings = kl::DefaultKeyBindings();
  kl::SetBindingsFromText(bindings, action, text);
  std::set<uint32_t> chords;
  for (const kl::KeyBinding& pair : bindings.pairs) Check(chords.insert(pair.chord.value).second);

  const std::wstring written = kl::BindingsText(bindings, action);
  kl::KeyBindings copy = bindings;
  Check(kl::SetBindingsFromText(copy, action, written));
  for (size_t i = 0; i < kl::kActionCount; ++i) {
    Check(kl::BindingsText(copy, kl::ActionAt(i)) == kl::BindingsText(bindings, kl::ActionAt(i)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = TextOf(data, size);
  CheckChord(text);
  const kl::Action action = kl::ActionAt(size == 0 ? 0 : data[size - 1] % kl::kActionCount);
  CheckList(action, text);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    CheckChord(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  (void)kl::KeyName(size >= 2 ? uint32_t(data[0] | (data[1] << 8)) : 0);
  return 0;
}
