/*
 * Turns the wizard's command-line arguments into one action and at most one table path, and builds
 * the help and version texts printed for them. ParseWizardArguments reads the arguments left to
 * right, stops early only for help or version, and checks the number of tables after the loop.
 * UsageText and VersionText only join product constants into text.
 */
#include "WizardArguments.h"

#include "ProductInfo.h"

namespace tarven {

WizardArguments ParseWizardArguments(const std::vector<std::string>& arguments) {
    WizardArguments parsed;
    // Once "--" is seen every argument is a table, even one starting with '-', so {"--",
    // "-old.dbf"} gives tablePath "-old.dbf".
    bool optionsEnded = false;
    std::vector<std::string> tables;
    for (const std::string& argument : arguments) {
        // A lone "-" is a name, not an option, as for most programs.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            tables.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            // Help and version are answered whatever else the line holds.
            parsed.action = WizardArguments::Action::ShowHelp;
            return parsed;
        } else if (argument == "--version") {
            parsed.action = WizardArguments::Action::ShowVersion;
            return parsed;
        } else if (parsed.action != WizardArguments::Action::UsageError) {
            parsed.action = WizardArguments::Action::UsageError;
            parsed.error = "unknown option '" + argument + "'";
        }
    }
    // An unknown option is reported before the number of tables is checked.
    if (parsed.action == WizardArguments::Action::UsageError)
        return parsed;
    // {"a.dbf", "b.dbf"} fails with "one table at a time, not 2"; no arguments at all leave
    // RunWizard with an empty path.
    if (tables.size() > 1) {
        parsed.action = WizardArguments::Action::UsageError;
        parsed.error = "one table at a time, not " + std::to_string(tables.size());
        return parsed;
    }
    if (!tables.empty())
        parsed.tablePath = tables.front();
    return parsed;
}

std::string UsageText() {
    // The manual page is made from this text (app/help_to_man.py): the
    // first line is the synopsis, the second the summary, "Options:" opens
    // the option list and "See also:" names related pages.
    return std::string("Usage: ") + kExecutableName +
           " [OPTION]... [TABLE]\n"
           "Salvage the records of damaged dBASE tables in a wizard.\n"
           "\n"
           "The wizard reads a damaged dBASE table (.dbf) and the memo file beside it,\n"
           "shows every record it can reach and saves them as a repaired dBASE table or\n"
           "as an Access database. The damaged files are only read, never changed.\n"
           "\n"
           "With TABLE, the wizard starts with that table named on its first page; Next\n"
           "checks that it exists.\n"
           "\n"
           "Options:\n"
           "  -h, --help     display this help and exit\n"
           "      --version  display the version and exit\n"
           "      --         end of options: a TABLE after it may start with '-'\n"
           "\n"
           "Only one copy of the wizard runs at a time. A second copy brings the running\n"
           "one to the front and ends; a TABLE given to it is not passed on.\n"
           "\n"
           "Exit status: 0 when the wizard ends, 2 for a command line it cannot use.\n"
           "\n"
           "See also: dbfrepair(1), the command-line tool that does the same work.\n";
}

// Ends in a newline so the caller can print it unchanged.
std::string VersionText() {
    return std::string(kExecutableName) + " " + kProductVersion + "\n";
}

}  // namespace tarven
