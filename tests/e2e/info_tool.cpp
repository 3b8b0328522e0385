// info_tool: the information panel's rows of files, as the metadata worker
// builds them, for the end-to-end scripts to compare with exiftool.
//
//   info_tool FILE...   for each file a line "== FILE", then one line per
//                       row "label<TAB>value" (UTF-8)
#include <windows.h>

#include <cstdio>
#include <string>

#include "decode/image_info.h"
#include "tests/e2e/tool_process.h"

namespace {

using kl::e2e::Utf8;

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
