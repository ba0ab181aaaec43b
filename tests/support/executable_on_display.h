// SPDX-License-Identifier: MIT
#pragma once
// The executable, or a tool, run as a process of its own on a given X display: what the suites
// that start the real stepper-panel share.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace support {

// Reads a process's chosen channel until `text` has come, or it ends or stays silent for
// `timeoutMs`. What the event loop has read meanwhile (a test's waits turn it) counts first.
inline bool waitForText(QProcess& process, QString& seen, const QString& text,
                        int timeoutMs = 30000) {
    seen += QString::fromUtf8(process.readAll());
    while (!seen.contains(text)) {
        if (!process.waitForReadyRead(timeoutMs))
            return false;
        seen += QString::fromUtf8(process.readAll());
    }
    return true;
}

// xdotool on the display; what it printed.
inline QString xdotool(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The environment of a panel with a home of the test's own, on the display: its settings
// folder, log and runtime folder in that home, nothing of the session's own.
inline QProcessEnvironment panelEnvironment(const QString& home, const QString& display) {
    const QString runtime = QDir(home).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    for (const char* name :
         {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace support
