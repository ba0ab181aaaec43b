// SPDX-License-Identifier: MIT
#include "options.h"

#include "settings/settings.h"

#include <QCommandLineParser>

#include <cmath>
#include <cstdio>

namespace drive {

namespace {

// Turns the command line into either a set of checked options or an exit status, printing any
// help, version, folder or error text on the way. Parsing comes first, then the requests that only
// print, then the value checks, and last the folder, which may have to come from the panel's
// settings. The first step that fails or finishes the job returns without options, so later steps
// can rely on earlier ones. Wrong arguments share one helper that writes the reason and the help
// text to stderr and yields the status to return.
int wrongArgument(const QString& why, const QCommandLineParser& parser) {
    std::fprintf(stderr, "virtual-drive: %s\n\n%s", qPrintable(why), qPrintable(parser.helpText()));
    return 2;
}

} // namespace

Parsed parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A virtual drive for the stepper panel: shows every motion frame the panel sends.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port({"p", "port"}, "Port number n: the link COMn (default 1).", "n",
                                  "1");
    const QCommandLineOption stepsPerMm({"s", "steps-per-mm"}, "Also show positions in mm.",
                                        "steps");
    const QCommandLineOption baud(
        {"b", "baud"}, "Take bytes in only as fast as a line at this rate would.", "rate");
    const QCommandLineOption folder({"f", "folder"},
                                    "Folder of the COMn link (default: the panel's settings "
                                    "folder).",
                                    "path");
    const QCommandLineOption printFolder(
        "settings-folder",
        "Print the folder of the link (the panel's settings folder unless --folder gives "
        "another) and exit.");
    parser.addOptions({port, stepsPerMm, baud, folder, printFolder});
    // parse() reports failure by returning false, where process() would end the program itself;
    // that leaves the exit to the caller.
    if (!parser.parse(app.arguments()))
        return {std::nullopt, wrongArgument(parser.errorText(), parser)};
    // Tested before the values, so "--help --port x" still prints the help and returns 0. An
    // unknown option beside --help has already failed in parse().
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return {std::nullopt, 0};
    }
    if (parser.isSet(version)) {
        std::printf("virtual-drive %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return {std::nullopt, 0};
    }
    if (!parser.positionalArguments().isEmpty())
        return {std::nullopt, wrongArgument(QStringLiteral("unexpected argument: %1")
                                                .arg(parser.positionalArguments().join(u' ')),
                                            parser)};

    Options options;
    bool ok = true;
    options.port = parser.value(port).toInt(&ok);
    // Without --port the default "1" takes this same path. "abc" and "1.5" fail in toInt, "0" and
    // "-3" fail the range test.
    if (!ok || options.port < 1)
        return {std::nullopt,
                wrongArgument("the port number must be a whole number from 1", parser)};
    if (parser.isSet(stepsPerMm)) {
        const double value = parser.value(stepsPerMm).toDouble(&ok);
        // Positions are divided by it: nan or inf would print nonsense for every frame.
        if (!ok || !std::isfinite(value) || value <= 0)
            return {std::nullopt,
                    wrongArgument("steps per mm must be a finite positive number", parser)};
        options.stepsPerMm = value;
    }
    if (parser.isSet(baud)) {
        options.baud = parser.value(baud).toInt(&ok);
        // A failed toInt has stored 0 in baud by now, but the return drops these options. Without
        // --baud the field stays empty.
        if (!ok || *options.baud <= 0)
            return {std::nullopt,
                    wrongArgument("the baud rate must be a positive whole number", parser)};
    }
    if (parser.isSet(folder)) {
        options.folder = parser.value(folder);
    } else {
        // Looked up only without --folder, so a missing settings folder doesn't stop a run that
        // names its own.
        const settings::Folder found = settings::defaultFolder();
        if (!found.exists()) {
            std::fprintf(stderr, "virtual-drive: no settings folder (%s); give one with --folder\n",
                         qPrintable(found.reason));
            return {std::nullopt, 1};
        }
        options.folder = found.path;
    }
    // Comes last because the folder must be settled first; a bad port or rate therefore still
    // returns 2 here. Only the path goes to stdout.
    if (parser.isSet(printFolder)) {
        std::printf("%s\n", qPrintable(options.folder));
        return {std::nullopt, 0};
    }
    return {options, 0};
}

} // namespace drive
