// SPDX-License-Identifier: MIT
#pragma once
// The panel's log: what it told the operator and what it did with the port, one timestamped
// entry at a time, on standard error and in a file that is kept to a bounded size. The log is
// for whoever looks into what happened at the machine later; it never stands in the way of the
// panel: an entry that cannot be written is dropped, and the panel goes on.

#include <QString>

#include <cstdio>

namespace panel {

class EventLog {
public:
    // The file is replaced by a fresh one when an entry would take it past this size; the one
    // before is kept beside it with ".1" appended. Panels that share the file rotate it under a
    // lock on it, so that each full file is kept once. The file, its folders and links are
    // written only where they belong to the user (settings/owned_file.h).
    static constexpr qint64 standardBound = 1024 * 1024;

    // Writes nowhere.
    EventLog() = default;
    // Writes to the file at `filePath` (none when empty) and to `errors` (none when null).
    EventLog(QString filePath, std::FILE* errors, qint64 bound = standardBound);

    // The log of the running panel: standard error and panel.log in the user's state folder.
    static EventLog standard();
    // Standard error alone, for a panel that may write nothing in the home it runs in.
    static EventLog errorsOnly();
    // stepper-panel/panel.log in the user's state folder; empty when there is no home to put
    // it in.
    static QString standardPath();

    QString filePath() const { return filePath_; }

    // One entry, stamped with the local time to the millisecond and its offset from UTC, on one
    // line: the text's control characters are written escaped, so that no text can start a line
    // of its own, move a terminal's cursor or colour it, or turn the line's direction round.
    void write(const QString& text) const;

    // The text with every such character escaped: "\x1b", "\r", "\n", "\u202e".
    static QString escaped(const QString& text);

private:
    void writeFile(const QByteArray& entry) const;
    QString appendToFile(const QByteArray& entry) const;
    bool rotate(const QString& path) const;

    QString filePath_;
    std::FILE* errors_ = nullptr;
    qint64 bound_ = standardBound;
    // The file's trouble is told once on standard error, not with every entry.
    mutable bool troubleTold_ = false;
};

} // namespace panel
