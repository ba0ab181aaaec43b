// SPDX-License-Identifier: MIT
#pragma once
// Where the panel tells the operator what went wrong: a message box over the window, or the
// function given in the panel's options (the tests collect the messages there). Every message,
// and every event worth a record, goes to the panel's log as well.

#include "event_log.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;
class QWidget;

namespace panel {

class OperatorMessages : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString&)>;
    OperatorMessages(QWidget* window, Sink sink, EventLog log = {});

    // Messages of one kind share one box: a message of a kind whose box is still open takes
    // that box over and brings it to the front, so boxes never pile up on each other.
    enum class Kind { PortOpen, PortLost, StartRefused, RunStopped, HoldLapsed, Settings, Start };

    // Messages normally leave the panel running behind them; the last one before the window
    // goes away waits until the operator has seen it.
    enum class Wait { No, UntilSeen };
    void report(Kind kind, const QString& message, Wait wait = Wait::No) const;
    // A message about the start, reported once the window is on the screen, so that its box
    // stands over the window.
    void reportWhenShown(Kind kind, const QString& message) const;
    // A message that no box can show (the display is gone): the log alone has it.
    void logAlone(const QString& message) const;

    // An event for the log alone; the operator sees it on the panel itself.
    void note(const QString& event) const;

private:
    QWidget* window_;
    Sink sink_;
    EventLog log_;
};

// The lines of a message as a box shows it: broken between words only, never inside a path, an
// option or a command (Qt would break after any '/' or '-'), each line at most `limit` pixels
// wide in `metrics` unless a word or a command needs more. A line of the message stays a line.
QStringList messageLines(const QString& message, const QFontMetrics& metrics, int limit);

} // namespace panel
