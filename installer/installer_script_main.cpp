// kl_installer_script OUT_DIR: writes the generated parts of a release into
// OUT_DIR, from the program's own code so that nothing is kept twice:
//   file_types.nsh  the installer's file types (integration/installer_script.h)
//   kalinor.ini     the portable zip's settings file: the text a first save
//                   of the settings starts from, with its comments
// Built natively; run by tools/package.sh.
#include <cstdio>
#include <fstream>
#include <string>

#include "base/utf8.h"
#include "integration/installer_script.h"
#include "settings/settings.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (out) return true;
  std::fprintf(stderr, "kl_installer_script: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kl_installer_script OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool written = WriteFile(dir + "/file_types.nsh", kl::InstallerFileTypesScript()) &&
                       WriteFile(dir + "/kalinor.ini", kl::Utf8FromWide(kl::DefaultSettingsText()));
  return written ? 0 : 1;
}
