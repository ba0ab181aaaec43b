// SPDX-License-Identifier: MIT
#pragma once
// Reading a file that must be a regular one, without ever blocking on what stands in its place.

#include <QByteArray>
#include <QString>

#include <optional>

namespace settings {

struct FileBytes {
    std::optional<QByteArray> bytes; // nothing when the file is missing or was not read
    QString refusal; // why a file that is there was not read, in Russian; empty otherwise
};

// At most `limit` bytes of the regular file at `path`, links followed. A missing file gives
// nothing and no refusal.
FileBytes readRegularFile(const QString& path, qsizetype limit);

} // namespace settings
