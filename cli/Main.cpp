// olvex: checks, formats and lists the events of XML documents from the
// command line. See README.md for the commands, the events format and the
// exit statuses.
#include "Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <thread>

namespace {

using namespace OlvexTool;

// One function serves both spellings. A positive count sets Always and any other count sets Never,
// and TakeLast lets the last one given win. With neither flag, the mode stays as it was.
void AddProgressOption(CLI::App& command, ProgressMode& mode)
{
    command
        .add_flag_function(
            "--progress,!--no-progress",
            [&mode](std::int64_t count) { mode = count > 0 ? ProgressMode::Always : ProgressMode::Never; },
            "Show or hide the status line (shown by default for inputs over 64 MiB on a terminal)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void AddNoDoctypeOption(CLI::App& command, ReaderOptions& reader)
{
    command.add_flag_function(
        "--no-doctype", [&reader](std::int64_t) { reader.allowDocumentTypeDeclaration = false; },
        "Refuse documents with a document type declaration instead of reading it and its internal entities");
}

// Both together: the catalogue serves the file resolver.
void AddEntityOptions(CLI::App& command, ReaderOptions& reader)
{
    // IsMember rejects any value but "none" or "local" before the callback runs, so "none" is the
    // only value that clears localEntities.
    command
        .add_option_function<std::string>(
            "--entities",
            [&reader](const std::string& mode) { reader.localEntities = mode == "local"; },
            "How external entities and subsets are taken: \"none\" passes over and reports them (the default), "
            "\"local\" reads them from files in the document's folder")
        ->check(CLI::IsMember({"none", "local"}))
        ->type_name("MODE");
    // The catalogue is stored whatever --entities says; Read uses it only when local entities are
    // on.
    command.add_option("--catalogue", reader.catalogue,
                       "With --entities=local, read public identifiers through this file of "
                       "\"public-id<TAB>path\" lines")
        ->type_name("FILE");
}

unsigned int DefaultJobs()
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one job is used.
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Checks, formats and lists the events of XML documents.", "olvex");
    app.set_version_flag("--version", std::string("olvex ") + Olvex::GetVersion());
    // No command is accepted at parse time, so that --help and --version work alone; a missing
    // command is refused after parsing.
    app.require_subcommand(0, 1);

    // Check reads as a conforming processor does, less what its flags turn
    // off.
    CheckOptions check;
    // Set before parsing, so -j overrides it.
    check.jobs = DefaultJobs();
    CLI::App* checkCommand = app.add_subcommand("check", "Report every FILE that is not well formed");
    checkCommand->add_option("FILE", check.paths, "Documents to check (- for standard input)")->required();
    CLI::Option* quiet = checkCommand->add_flag("-q,--quiet", check.quiet, "Print nothing, only set the exit status");
    checkCommand->add_flag("-v,--verbose", check.verbose, "Also print \"FILE: ok\" for each good file")
        ->excludes(quiet);
    checkCommand->add_option("-j,--jobs", check.jobs, "Files checked at once (default: the number of cores)")
        ->check(CLI::Range(1u, 1024u));
    checkCommand->add_flag_function(
        "--lenient", [&check](std::int64_t) { check.reader.requireWellFormedness = false; },
        "Accept what the reader accepts by default instead of checking well-formedness strictly");
    checkCommand->add_flag_function(
        "--no-namespaces", [&check](std::int64_t) { check.reader.namespaces = false; },
        "Read names as written instead of checking their namespace prefixes and declarations");
    AddNoDoctypeOption(*checkCommand, check.reader);
    AddEntityOptions(*checkCommand, check.reader);
    AddProgressOption(*checkCommand, check.progress);

    // Format and events read as a conforming processor does too, but
    // leniently and with names as written (events reads them with
    // namespaces on request): what they report is the document as written.
    FormatOptions format;
    // These defaults are changed before parsing, so the command's flags can still turn further
    // settings off, or turn namespaces on for events.
    format.reader.requireWellFormedness = false;
    format.reader.namespaces = false;
    CLI::App* formatCommand = app.add_subcommand("format", "Write FILE again, re-indented or compact");
    formatCommand->add_option("FILE", format.path, "Document to format (- for standard input)")->required();
    // --indent stores nothing, since indenting is the default; it exists so that giving it
    // together with --compact is refused.
    CLI::Option* indent = formatCommand->add_flag("--indent", "Indent nested markup with tabs (the default)");
    formatCommand->add_flag("--compact", format.compact, "No indentation")->excludes(indent);
    formatCommand
        ->add_option("--max-indent", format.maximumIndentDepth,
                     "Indent by at most N tabs, markup nested deeper as much (default 32; 0 for no limit)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    formatCommand->add_option("-o,--output", format.output,
                              "Write to this file, replaced only when the whole input has been read");
    AddNoDoctypeOption(*formatCommand, format.reader);
    AddEntityOptions(*formatCommand, format.reader);
    AddProgressOption(*formatCommand, format.progress);

    EventsOptions events;
    events.reader.requireWellFormedness = false;
    events.reader.namespaces = false;
    CLI::App* eventsCommand = app.add_subcommand("events", "List FILE's events, one per line");
    eventsCommand->add_option("FILE", events.path, "Document to read (- for standard input)")->required();
    eventsCommand->add_flag("--keep-whitespace", events.reader.keepWhitespace,
                            "Also list character data made only of whitespace");
    eventsCommand->add_flag("--namespaces", events.reader.namespaces,
                            "List names as {uri}local, with the namespace declarations");
    AddNoDoctypeOption(*eventsCommand, events.reader);
    AddEntityOptions(*eventsCommand, events.reader);
    AddProgressOption(*eventsCommand, events.progress);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // Usage errors exit with StatusFailed, the same status as an input that cannot be read.
        std::fprintf(stderr, "olvex: %s\n", error.what());
        return StatusFailed;
    }

    if (app.get_subcommands().empty()) {
        std::fprintf(stderr, "olvex: A command is required: check, format or events (see olvex --help)\n");
        return StatusFailed;
    }

    // The library is initialized only once the command line is good, and stays so until the
    // command returns.
    Olvex::Initializer initializer;
    if (checkCommand->parsed())
        return RunCheck(check);
    if (formatCommand->parsed())
        return RunFormat(format);
    // Exactly one command was parsed, so events is the only one left.
    return RunEvents(events);
}
