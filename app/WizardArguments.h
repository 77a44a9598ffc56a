// The wizard's own command line, read before the toolkit starts so that
// --help and --version work without a display.
#pragma once

#include <string>
#include <vector>

namespace tarven {

struct WizardArguments {
    enum class Action { RunWizard, ShowHelp, ShowVersion, UsageError };
    Action action = Action::RunWizard;
    // The table named on the command line (empty when none), exactly as given.
    std::string tablePath;
    // Why the command line was refused (UsageError only).
    std::string error;
};

WizardArguments ParseWizardArguments(const std::vector<std::string>& arguments);

// The --help text; the manual page is generated from it.
std::string UsageText();
// "tarvenholtix-dbf-repair <version>", the --version line.
std::string VersionText();

}  // namespace tarven
