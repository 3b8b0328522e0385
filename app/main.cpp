// The process entry: the first milestone, the command line, then either the
// registration modes (no window) or the Viewer.
#include <windows.h>

#include <utility>

#include "base/command_line.h"
#include "base/startup_clock.h"
#include "integration/command_line_modes.h"
#include "viewer/viewer.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
  kl::StartupClock::Instance().Mark("wwinmain");
  try {
    kl::CommandLineOptions options = kl::ParseCommandLine(GetCommandLineW());
    if (options.register_types || options.unregister_types || options.make_default) {
      return kl::RunRegistrationModes(options);
    }
    kl::Viewer viewer(instance, std::move(options));
    return viewer.Run();
  } catch (...) {
    return 1;  // out of memory before the Viewer could report anything
  }
}
