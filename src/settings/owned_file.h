// SPDX-License-Identifier: MIT
#pragma once
// Writing files only where they belong to the user who runs the program. A symbolic link is
// followed only while it belongs to that user, and a file it leads to must belong to that user
// too; an existing file of another user is never replaced or added to; a new file or folder is
// made only in a folder of that user or of the system (root). It is the rule the kernel keeps
// for links in world-writable folders, kept everywhere: a program run as root in another user's
// home (sudo -E, su without -l) then neither writes through a link that user planted nor leaves
// files of root's behind that the user can no longer replace.

#include "reasons/reasons.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace settings {

// Writes every byte to a descriptor, or gives the errno value of the write that failed (on Unix;
// elsewhere files are written through Qt).
int writeAll(int fd, const QByteArray& bytes);

// An open file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release();
    void close();

private:
    int fd_ = -1;
};

// Where a write through `path` lands: its links followed one by one, each only while it belongs
// to the user.
struct Destination {
    QString path;                                        // the end of the links
    reasons::FileKind kind = reasons::FileKind::Missing; // what stands there
    QString refusal; // why nothing may be written there, in Russian; empty when it may
};
Destination destinationOf(const QString& path);

// Makes the folder and the folders above it that are missing, each only inside a folder of the
// user or of the system. Gives the reason, in Russian, when that failed.
std::optional<QString> makeFolders(const QString& folder);

// Why a new file may not be made in `folder` (another user's), or nothing when it may.
std::optional<QString> newFileRefusal(const QString& folder);

// The regular file at `path` (its destination) opened for appending, created when missing; the
// owner is checked on the open file, so that nothing that took its place since is written.
// Unix only.
struct AppendFile {
    Descriptor file;
    QString path;    // the destination that was opened
    QString refusal; // why it was not opened, in Russian; empty when it was
};
AppendFile openForAppending(const QString& path);

// The file at `path` (its destination) replaced whole or not at all: the bytes go to a new file
// beside it, which then takes its name. An existing file keeps its permissions. What stands at
// the destination must be missing or a regular file of the user.
std::optional<QString> replaceWhole(const QString& path, const QByteArray& bytes);

// The user whose files these are: the effective user id.
unsigned currentUser();

// "пользователь alice" or "пользователь с uid 1000".
QString userName(unsigned uid);

} // namespace settings
