// SPDX-License-Identifier: MIT
#pragma once
// The COMn links the drive makes, and the record beside each: the drive's process id and the
// link's target. With the record a later drive tells a link left behind by a drive that was
// killed (its process is gone) from a link that is someone else's, which it never touches.

#include <QString>

#include <optional>

namespace drive {

struct LinkRecord {
    qint64 pid = 0;
    QString target;
};

// ".COMn.virtual-drive" beside the link COMn.
QString recordPath(const QString& link);
std::optional<LinkRecord> readRecord(const QString& link);
// Gives the reason when it was not written; a record is written only where the drive's user
// may write a file (settings/owned_file.h).
std::optional<QString> writeRecord(const QString& link, const LinkRecord& record);

enum class Claim {
    Free,     // nothing there: the link may be made
    Replaced, // a link of a drive whose process is gone, removed with its record
    Running,  // a link of a drive that still runs
    Foreign,  // anything else at that name
};
struct ClaimResult {
    Claim claim = Claim::Free;
    qint64 owner = 0; // the recorded process, for Replaced and Running
};
ClaimResult claimLink(const QString& link);

// Makes the link and its record; gives the reason when that failed.
std::optional<QString> makeLink(const QString& link, const LinkRecord& record);

// Removes the link and its record, but only while they are still this drive's.
void removeLink(const QString& link, const LinkRecord& record);

} // namespace drive
