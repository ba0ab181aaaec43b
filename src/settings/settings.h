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

// Documents/Projects in the home of the user who runs the panel (Documents\Projects on
// Windows). It also holds the COMn links that name the serial devices.
QString defaultFolder();
QString filePath(const QString& folder);

// The texts of the seven lines, as far as the file has them. Lines end at CR LF, a lone CR or
// a lone LF; the last may lack its end; lines after the seventh are ignored.
using SettingsLines = std::array<std::optional<QString>, lineCount>;
SettingsLines parseLines(QByteArrayView bytes);

// The file's lines, or nothing when it is missing or cannot be read.
std::optional<SettingsLines> readLines(const QString& path);

// What a save writes, already in the widths of the file.
struct SavedSettings {
    double portNumber = 1;
    std::int16_t baudIndex = 4;
    double stepTotal = 10;
    double stepIntervalMs = 1000;
    float stepsPerMetre = 64000;
    double stepLengthMm = 10;
    std::int16_t direction = 1;
};

QByteArray formatFile(const SavedSettings& values);

// Writes the file whole or not at all: the old file stays until the new one is complete. The
// folder is created when missing. Gives the reason when the save failed.
std::optional<QString> saveFile(const QString& path, const SavedSettings& values);

} // namespace settings
