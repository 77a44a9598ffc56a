/*
 * Builds the CLI11 parser for the three subcommands analyze, export and recover, binding every
 * option directly to a field of the caller's CommandLineOptions, so parsing fills that structure
 * in place. The returned CommandLine owns the App and keeps a pointer to each subcommand, letting
 * the caller tell which one was chosen. analyze, export and recover share the reading options,
 * each bound to its own SourceOptions; export and recover also share the batch options.
 */
#include "CommandLine.h"

namespace cli {
namespace {

// Each command passes its own SourceOptions, so a --deep given to export never sets analyze's
// value.
void AddReadingOptions(CLI::App& command, SourceOptions& options) {
    command
        .add_option("--schema", options.donor,
                    "A healthy table whose layout is borrowed when the table's own fails")
        ->type_name("DONOR");
    command
        .add_option(
            "--codepage", options.codePage,
            "Code page of the table's text (e.g. cp1251, cp866, 1250, cp936, UTF-8); by default the one "
            "the table declares, or a guess from its text")
        ->type_name("CP");
    command.add_flag(
        "--deep", options.deep,
        "Let the records judge the layout, and rebuild it from what survives where the header lies "
        "(deep scan); a sound table reads as without it");
}

void AddBatchOptions(CLI::App& command, BatchOptions& options) {
    // TABLE is required and collects every remaining path into inputs, so one run can take several
    // tables or folders.
    command.add_option("TABLE", options.inputs, "The damaged tables (.dbf), or folders holding them")
        ->required()
        ->type_name("PATH");
    command.add_flag("-r,--recursive", options.recursive, "Take the tables in the folders' subfolders too");
    command
        .add_option("-j,--jobs", options.jobs,
                    "How many tables are repaired at once (default: one per processor core)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    command
        .add_option("--summary", options.summaryPath,
                    "Write one entry per table (recovered or failed, records, warnings, files) as JSON "
                    "to this file")
        ->type_name("FILE.json");
}

}  // namespace

std::string VersionText() {
    return std::string("dbfrepair ") + DBFREPAIR_VERSION;
}

// options is captured by reference in every binding, so it must outlive the returned CommandLine
// and is read only after parsing.
CommandLine MakeCommandLine(CommandLineOptions& options) {
    CommandLine line;
    line.app = std::make_unique<CLI::App>(
        "Salvages the records of damaged dBASE tables. The source files are only read.", "dbfrepair");
    CLI::App& app = *line.app;
    // Exactly one subcommand must be given; none or two make parsing fail.
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText(), "Print the version and exit");

    line.analyze = app.add_subcommand("analyze", "Show how the table's layout was settled");
    line.analyze->add_option("TABLE", options.analyze.table, "The damaged table (.dbf)")->required();
    AddReadingOptions(*line.analyze, options.analyze);
    line.analyze->add_flag("--json", options.asJson, "Print the analysis as JSON");

    line.exportCommand = app.add_subcommand("export", "Write every record that can be reached as CSV");
    AddReadingOptions(*line.exportCommand, options.exportSource);
    AddBatchOptions(*line.exportCommand, options.exportBatch);
    line.exportCommand
        ->add_option("-o,--output", options.outputPath,
                     "CSV file to write (default: standard output); with several tables, the folder the "
                     "files <table>.csv go into")
        ->type_name("PATH");

    line.recover = app.add_subcommand("recover", "Save every record that can be reached as a repaired table");
    AddReadingOptions(*line.recover, options.recoverSource);
    AddBatchOptions(*line.recover, options.recoverBatch);
    line.recover
        ->add_option("--to", options.recover.destination, "Folder to write <table>_recovered.dbf into")
        ->required()
        ->type_name("DIR");
    // IsMember rejects any format other than "dbf" or "mdb" at parse time.
    line.recover->add_option("--format", options.recover.format, "Output kind")
        ->check(CLI::IsMember({"dbf", "mdb"}))
        ->type_name("FORMAT");
    line.recover->add_flag("--force", options.recover.force, "Replace output files that exist already");
    line.recover->add_flag("--leave-deleted-out", options.recover.leaveDeletedOut,
                           "Leave records flagged deleted out of the copy");
    line.recover
        ->add_option("--report", options.recover.reportPath,
                     "Write the repair report as JSON to this file, also when nothing could be recovered "
                     "(one table only)")
        ->type_name("FILE.json");
    return line;
}

}  // namespace cli
