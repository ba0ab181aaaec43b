// SPDX-License-Identifier: MIT
#pragma once
// The drive's command line.

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace drive {

struct Options {
    int port = 1;
    std::optional<double> stepsPerMm;
    std::optional<int> baud;
    QString folder;
};

// What the command line asks for: a run with these options, or an exit with this status: 0
// after --help, --version and --settings-folder, 2 for every wrong argument (an unknown option, a missing or bad
// value, a stray argument), 1 when there is no settings folder to put the link in.
struct Parsed {
    std::optional<Options> options;
    int exitStatus = 0;
};

Parsed parseOptions(const QCoreApplication& app);

} // namespace drive
