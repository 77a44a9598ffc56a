/*
 * Builds dbfrepair's man page and bash completion script as text from a configured CLI11 App, so
 * both follow the options that App declares. Small helpers read each subcommand's options from
 * CLI11, dropping --help because both outputs write it by hand. Others split CLI11's type name
 * into a value name and a list of allowed values, and escape text for troff. ManPage joins these
 * with fixed DESCRIPTION, EXIT STATUS and EXAMPLES sections. BashCompletion emits a shell function
 * that finds the command word already typed, then completes that command's options or the value of
 * the option just before the cursor.
 */
#include "CommandDocs.h"

#include <sstream>
#include <vector>

namespace cli::docs {
namespace {

// Every subcommand of app, in the order CLI11 returns them; the filter accepts all, so the
// synopsis, the COMMANDS section and the completion cases list the same commands.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// Either the positional arguments or the named options of command, never both. --help is dropped
// by name because ManPage and BashCompletion write it themselves; kept, it would appear twice.
std::vector<const CLI::Option*> Options(const CLI::App& command, bool positional) {
    return command.get_options([positional](const CLI::Option* option) {
        return option->get_positional() == positional && option->get_name() != "--help";
    });
}

// A flag expects at most zero values; an option that takes values has a nonzero maximum and gets a
// value name in headings and a value case in completion.
bool TakesValue(const CLI::Option& option) {
    return option.get_expected_max() != 0;
}

// The value's name without the checks CLI11 appends: "TEXT:{dbf,mdb}" -> "TEXT".
std::string ValueName(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // Without a ':' find returns npos and substr keeps the whole name, so "DIR" stays "DIR".
    return type.substr(0, type.find(':'));
}

// The values a check allows, "dbf mdb" from "TEXT:{dbf,mdb}"; empty for any value.
std::string AllowedValues(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // For "TEXT:{dbf,mdb}" open is 4 and close is 13, so the substring starts at 6 and is 7
    // characters long: "dbf,mdb". Without ":{" or "}", or with the brace before the colon, the
    // result is empty.
    const size_t open = type.find(":{"), close = type.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::string();
    std::string values = type.substr(open + 2, close - open - 2);
    // Spaces rather than commas, so the result drops straight into compgen -W as a word list and
    // reads as a list in the man page.
    for (char& c : values)
        if (c == ',')
            c = ' ';
    return values;
}

// Text as troff shows it: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // \- is troff's minus sign and \e its printable backslash; a bare backslash would start an
    // escape sequence. "a-b\c" becomes "a\-b\ec".
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A leading '.' or '\'' would make troff read the line as a request; the zero-width \& in
    // front keeps it as text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// "-j, --jobs N" in bold and italics.
std::string OptionHeading(const CLI::Option& option) {
    // Short names first, then long ones, each bold and comma-separated, then the value name in
    // italics: an option -j/--jobs taking N gives "\fB\-j\fR, \fB\-\-jobs\fR \fIN\fR".
    std::string heading;
    for (const std::string& name : option.get_snames())
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-") + Roff(name) + "\\fR";
    for (const std::string& name : option.get_lnames())
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(name) + "\\fR";
    if (TakesValue(option))
        heading += " \\fI" + Roff(ValueName(option)) + "\\fR";
    return heading;
}

std::string Synopsis(const CLI::App& command) {
    // One synopsis block per command: the command name in bold, then each named option on its own
    // line, bracketed unless required, then the positionals.
    std::string line = ".B dbfrepair " + command.get_name() + "\n";
    for (const CLI::Option* option : Options(command, false)) {
        // The long name is preferred; an option with only short names falls back to its first
        // short one.
        std::string part = option->get_lnames().empty() ? "\\-" + option->get_snames().front()
                                                        : "\\-\\-" + Roff(option->get_lnames().front());
        if (TakesValue(*option))
            part += " \\fI" + Roff(ValueName(*option)) + "\\fR";
        line += option->get_required() ? part + "\n" : "[" + part + "]\n";
    }
    // A positional that can take more than one value is followed by " ...".
    for (const CLI::Option* positional : Options(command, true))
        line += "\\fI" + Roff(positional->get_name()) + "\\fR" +
                (positional->get_expected_max() > 1 ? " ..." : "") + "\n";
    return line;
}

// The parts no option carries: what the tool does as a whole, its exit
// status, examples.
const char* const kDescription = R"(.SH DESCRIPTION
\fBdbfrepair\fR salvages the records of damaged dBASE, Clipper and FoxPro tables
(\fI.dbf\fR) and the memo files beside them (\fI.DBT\fR, \fI.FPT\fR). It works out a usable layout even when the
stored header lies, reads every record it can reach, and writes it as CSV, as a repaired dBASE table or as an
Access database. The damaged files are only read, never changed; every output file is written under a
temporary name and moved into place only when complete.
.PP
\fBexport\fR and \fBrecover\fR take several tables, or folders of tables, at once. They are repaired in
parallel, each exactly as it would be on its own, and each gets one line of the summary printed on
standard output: recovered or failed, records, warnings and the file written. One table's failure never
stops the others. A table found in a subfolder of a named folder is written to the same subfolder below
the output folder.
)";

const char* const kExitStatus = R"(.SH EXIT STATUS
.TP
.B 0
Every table was recovered (warnings or not).
.TP
.B 1
Nothing could be recovered from a table (the reason goes to standard error), or a report or summary file could not be written.
.TP
.B 2
The command line was wrong.
.TP
.B 130
Interrupted (Ctrl\-C); nothing half\-written is left behind.
)";

const char* const kExamples = R"(.SH EXAMPLES
.TP
.B dbfrepair analyze orders.dbf
How the layout of orders.dbf was settled, and the repair report.
.TP
.B dbfrepair export orders.dbf \-o orders.csv
The records of orders.dbf as CSV.
.TP
.B dbfrepair recover \-\-recursive \-\-jobs 4 \-\-summary summary.json \-\-to repaired damaged/
Every table below damaged/ repaired into repaired/, four at a time, with a summary as JSON.
)";

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version) {
    std::ostringstream page;
    // The date field of .TH is left empty; the version fills the next field and is escaped like
    // any other text.
    page << ".TH DBFREPAIR 1 \"\" \"" << Roff(version) << "\" \"User Commands\"\n";
    page << ".SH NAME\ndbfrepair \\- salvage the records of damaged dBASE tables\n";
    page << ".SH SYNOPSIS\n";
    // Each command's synopsis ends with .br so the next starts on a new line; the --version and
    // --help forms follow all the commands.
    for (const CLI::App* command : Commands(app))
        page << Synopsis(*command) << ".br\n";
    page << ".B dbfrepair \\-\\-version\n.br\n.B dbfrepair\n[\\fIcommand\\fR] \\fB\\-\\-help\\fR\n";
    page << kDescription;
    page << ".SH OPTIONS\n";
    // Only the top-level app's named options go under OPTIONS; each command's own options are
    // listed under its .SS heading further down.
    for (const CLI::Option* option : Options(app, false))
        page << ".TP\n" << OptionHeading(*option) << "\n" << Roff(option->get_description()) << "\n";
    page << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the help of the tool, or of a command, and exit.\n";
    page << ".SH COMMANDS\n";
    for (const CLI::App* command : Commands(app)) {
        // A period is appended after each command's description.
        page << ".SS " << command->get_name() << "\n" << Roff(command->get_description()) << ".\n";
        for (const CLI::Option* positional : Options(*command, true))
            page << ".TP\n\\fI" << Roff(positional->get_name()) << "\\fR\n"
                 << Roff(positional->get_description()) << "\n";
        for (const CLI::Option* option : Options(*command, false)) {
            page << ".TP\n" << OptionHeading(*option) << "\n" << Roff(option->get_description());
            // A checked option's allowed values follow its description in parentheses, for example
            // "(dbf mdb)".
            if (const std::string values = AllowedValues(*option); !values.empty())
                page << " (" << Roff(values) << ")";
            page << "\n";
        }
    }
    page << kExitStatus << kExamples;
    page << ".SH SEE ALSO\n.BR tarvenholtix\\-dbf\\-repair (1)\n";
    return page.str();
}

std::string BashCompletion(const CLI::App& app) {
    std::ostringstream script;
    // topOptions starts with --help because Options drops it; only long names of top-level options
    // are offered.
    std::string commandNames, topOptions = "--help";
    for (const CLI::App* command : Commands(app))
        commandNames += (commandNames.empty() ? "" : " ") + command->get_name();
    for (const CLI::Option* option : Options(app, false))
        for (const std::string& name : option->get_lnames())
            topOptions += " --" + name;

    // The generated function scans the words before the cursor; the first that equals a command
    // name sets command and ends the scan. With no command yet, command names and top-level
    // options are offered.
    script << "# bash completion for dbfrepair, written from its command line.\n"
           << "_dbfrepair() {\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           << "    local command= i\n"
           << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           << "        case ${COMP_WORDS[i]} in " <<
        [&] {
            // Command names joined by '|' form the case pattern: "analyze export recover" becomes
            // "analyze|export|recover".
            std::string alternatives = commandNames;
            for (char& c : alternatives)
                if (c == ' ')
                    c = '|';
            return alternatives;
        }() << ") command=${COMP_WORDS[i]}; break ;; esac\n"
           << "    done\n"
           << "    if [[ -z $command ]]; then\n"
           << "        COMPREPLY=($(compgen -W \"" << commandNames << " " << topOptions
           << "\" -- \"$cur\"))\n"
           << "        return\n"
           << "    fi\n"
           << "    local options=\n"
           << "    case $command in\n";
    // One case arm per command: it sets options to that command's short and long names, then
    // checks whether the previous word is an option that takes a value.
    for (const CLI::App* command : Commands(app)) {
        script << "    " << command->get_name() << ")\n";
        std::string names = "--help";
        for (const CLI::Option* option : Options(*command, false)) {
            for (const std::string& name : option->get_snames())
                names += " -" + name;
            for (const std::string& name : option->get_lnames())
                names += " --" + name;
        }
        script << "        options=\"" << names << "\"\n        case $prev in\n";
        // Each value-taking option gets a pattern of all its names, such as "-j|--jobs". Its arm
        // fills COMPREPLY and returns, so the generic completion at the end cannot replace it.
        for (const CLI::Option* option : Options(*command, false)) {
            if (!TakesValue(*option))
                continue;
            std::string patterns;
            for (const std::string& name : option->get_snames())
                patterns += (patterns.empty() ? "" : "|") + std::string("-") + name;
            for (const std::string& name : option->get_lnames())
                patterns += (patterns.empty() ? "" : "|") + std::string("--") + name;
            const std::string values = AllowedValues(*option), value = ValueName(*option);
            script << "        " << patterns << ")\n";
            // An allowed-value list wins. A value named DIR completes folders; DONOR completes
            // folders and files ending in .dbf in any letter case. N and CP offer nothing, and any
            // other value name completes any file.
            if (!values.empty())
                script << "            COMPREPLY=($(compgen -W \"" << values << "\" -- \"$cur\"))\n";
            else if (value == "DIR")
                script << "            compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\"))\n";
            else if (value == "DONOR")
                script << "            compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\") $(compgen "
                          "-f -X "
                          "'!*.[dD][bB][fF]' -- \"$cur\"))\n";
            else if (value == "N" || value == "CP")
                script << "            COMPREPLY=()\n";
            else
                script << "            compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))\n";
            script << "            return ;;\n";
        }
        script << "        esac ;;\n";
    }
    // When no value case matched, a word starting with '-' completes from the command's options;
    // any other word is offered folders and files ending in .dbf in any case.
    script << "    esac\n"
           << "    if [[ $cur == -* ]]; then\n"
           << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           << "    else\n"
           << "        compopt -o filenames\n"
           << "        COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X '!*.[dD][bB][fF]' -- \"$cur\"))\n"
           << "    fi\n"
           << "}\n"
           << "complete -F _dbfrepair dbfrepair\n";
    return script.str();
}

}  // namespace cli::docs
