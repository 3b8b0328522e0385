// The command-line registration modes: "--registrovat", "--odregistrovat",
// "--vychozi" and "--vychozi=LIST". The entry point hands over here, before
// any window exists, when one of them was given.
#pragma once

#include "base/command_line.h"

namespace kl {

// Runs the mode the options ask for and returns the process exit code.
int RunRegistrationModes(const CommandLineOptions& options);

}  // namespace kl
