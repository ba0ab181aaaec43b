// SPDX-License-Identifier: MIT
#pragma once
// The settings file config.inf: seven lines of one number each, in a fixed order, ASCII, each
// line ended by CR LF. Other tools read and write the same file, so its bytes are kept exactly.
//
//   1  port number (1 for COM1)       5  motor steps per metre (steps per mm times 1000)
//   2  list index of the baud rate    6  step length in mm
//   3  number of steps of a run       7  direction: 1 left, any other value right
//   4  step period in ms

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace settings {

inline constexpr int lineCount = 7;

// The settings folder, or why there is none. It also holds the COMn links that name the serial
// devices.
struct Folder {
    QString path;   // empty when there is none
    QString reason; // why there is none, in Russian; empty when there is one
    bool exists() const { return !path.isEmpty(); }
};

// The desktop's documents folder plus Projects in the home of the user who runs the panel
// (Documents\Projects on Windows). The home is HOME when that is an absolute path other than
// the root, otherwise the user's entry in the password database; with neither there is no
// folder, so that nothing is ever written at the root of the file system.
Folder defaultFolder();

// The same inside a given home: the documents folder is XDG_DOCUMENTS_DIR of the environment when
// that names one, else the one that user-dirs.dirs names in the home's configuration folder
// (XDG_CONFIG_HOME when that is absolute), else Documents. An empty, relative or root home gives
// no folder.
Folder folderInHome(const QString& home);

// The documents folder that the text of a user-dirs.dirs names (its last XDG_DOCUMENTS_DIR line:
// "$HOME/Документы", "$HOME" or an absolute path) for this home, cleaned; empty when it names
// none or the root.
QString documentsInUserDirs(QByteArrayView userDirs, const QString& home);

// When the nearest folder of `path` that exists belongs to another user than the one who runs
// the panel (and than the system): who that is ("пользователь alice"). It is what root meets
// in a home that it reached with sudo -E or su without -l, where the panel reads but writes
// nothing, so that the user's files never become root's.
std::optional<QString> otherUsersPlace(const QString& path);

// config.inf in the folder; empty when the folder is empty.
QString filePath(const QString& folder);

// The texts of the seven lines, as far as the file has them. Lines end at CR LF, a lone CR or
// a lone LF; the last may lack its end; lines after the seventh are ignored. A UTF-8
// byte-order mark at the start is skipped.
using SettingsLines = std::array<std::optional<QString>, lineCount>;
SettingsLines parseLines(QByteArrayView bytes);

// Only a regular file is read, and only its first 64 KB: a FIFO, a device, a folder or a link to
// one is never opened for reading, so the read cannot block.
struct ReadResult {
    std::optional<SettingsLines> lines; // nothing when the file is missing or was not read
    QString refusal; // why a file that is there was not read, in Russian; empty otherwise
};
ReadResult readFile(const QString& path);

// What a save writes, already in the widths of the file. The panel fills every field from its
// entries; their design values are the window's own (its layout).
struct SavedSettings {
    double portNumber = 0;
    std::int16_t baudIndex = 0;
    double stepTotal = 0;
    double stepIntervalMs = 0;
    // Single precision, the entry's own, times 1000; beyond the single range the entry's
    // value as a double, which is written as it is.
    double stepsPerMetre = 0;
    double stepLengthMm = 0;
    std::int16_t direction = 0;
};

QByteArray formatFile(const SavedSettings& values);

// Writes the file whole or not at all: the old file stays until the new one is complete. The
// folder is created when missing. A link of the user's own is followed and its target replaced;
// a link or a file of another user is left alone, and nothing is made in another user's folder.
// What the path leads to must be missing or a regular file, anything else is left alone. A
// temporary file that an interrupted save left beside the target is removed first. Gives the
// reason, in Russian, when the save failed.
std::optional<QString> saveFile(const QString& path, const SavedSettings& values);

} // namespace settings
