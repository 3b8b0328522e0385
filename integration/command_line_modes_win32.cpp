#include "integration/command_line_modes.h"

#include "integration/registration.h"

namespace kl {

// "--odregistrovat" wins over "--registrovat", and either over "--vychozi".
// The boxes have no owner: no window exists on this path.
int RunRegistrationModes(const CommandLineOptions& options) {
  if (options.unregister_types) {
    int count = UnregisterExtensions();
    MessageBoxW(nullptr, UnregisteredMessage(count).c_str(), L"Kalinor", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (options.register_types) {
    if (RegisterExtensions(RunningExePath()) < 0) {
      MessageBoxW(nullptr, kRegistrationFailedMessage, L"Kalinor", MB_OK | MB_ICONERROR);
      return 1;
    }
    return RunDefaultProgramStep(nullptr, L"", false, kRegisterAgainSuffix, false) ? 0 : 1;
  }
  return RunDefaultProgramStep(nullptr, options.default_list, true, L"", false) ? 0 : 1;
}

}  // namespace kl
