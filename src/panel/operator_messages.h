// SPDX-License-Identifier: MIT
#pragma once
// Where the panel tells the operator what went wrong: a message box over the window, or the
// function given in the panel's options (the tests collect the messages there). Every message,
// and every event worth a record, goes to the panel's log as well.

#include "event_log.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace panel {

class OperatorMessages : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString&)>;
    OperatorMessages(QWidget* window, Sink sink, EventLog log = {});

    // Messages of one kind share one box: a message of a kind whose box is still open takes
    // that box over and brings it to the front, so boxes never pile up on each other.
    enum class Kind { PortOpen, PortLost, StartRefused, RunStopped, Settings };

    // Messages normally leave the panel running behind them; the last one before the window
    // goes away waits until the operator has seen it.
    enum class Wait { No, UntilSeen };
    void report(Kind kind, const QString& message, Wait wait = Wait::No) const;

    // An event for the log alone; the operator sees it on the panel itself.
    void note(const QString& event) const;

private:
    QWidget* window_;
    Sink sink_;
    EventLog log_;
};

// The message as a box shows it: a path, an option or a command is never broken across two
// lines (Qt would break after any '/' or '-'); the lines break between words only.
QString keepPathsAndCommandsWhole(const QString& message);

} // namespace panel
