#include "integration/command_line_modes.h"

namespace kl {

// The registry writer is not in this build yet. Until it is, every mode
// refuses with exit code 1 and writes nothing: no window, no message box (a
// box would stall the scripts and installers that run these modes), and no
// exit code 0 that would tell them the file types were registered.
int RunRegistrationModes(const CommandLineOptions& /*options*/) { return 1; }

}  // namespace kl
