// info_tool: the information panel's rows of files, as the metadata worker
// builds them, for the end-to-end scripts to compare with exiftool.
//
//   info_tool FILE...   for each file a line "== FILE", then one line per
//                       row "label<TAB>value" (UTF-8)
#include <windows.h>

#include <cstdio>
#include <string>

#include "decode/image_info.h"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    kl::InfoRecord record = kl::BuildImageInfo(argv[i]);
    std::printf("== %s\n", Utf8(argv[i]).c_str());
    for (const kl::InfoRow& row : record.rows) {
      std::printf("%s\t%s\n", Utf8(row.first).c_str(), Utf8(row.second).c_str());
    }
  }
  return 0;
}
