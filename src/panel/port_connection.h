// SPDX-License-Identifier: MIT
#pragma once
// The port column: the picks of port and baud rate, opening and closing the port, a device lost
// while open, and what shows the port's state in the column (its buttons and the indicator).
// The other parts hear of the state through portChanged() and set their own controls.

#include <QObject>
#include <QString>

class QComboBox;

namespace motion {
class MotionEngine;
}
namespace serial {
struct LossReason;
}

namespace panel {

class CommandButton;
class OperatorMessages;
class Shape;

struct PortControls {
    QComboBox* portList;
    QComboBox* baudList;
    CommandButton* openButton;
    CommandButton* closeButton;
    Shape* indicator;
};

class PortConnection : public QObject {
    Q_OBJECT
public:
    PortConnection(const PortControls& controls, motion::MotionEngine& engine,
                   const OperatorMessages& messages, QString linkFolder, QObject* parent);

    double portNumber() const { return portNumber_; }
    const QString& baudText() const { return baudText_; }

    // A list index set from code is a pick: the pick handler runs as for the operator's.
    void pickPort(int index);
    void pickBaud(int index);
    // The state the window starts in, once the settings are applied: closed.
    void startClosed();
    // Closes the port if it is open, as "Закрыть порт" does.
    void closeIfOpen();

signals:
    // The port has opened, or is about to close: every stream ends before it does.
    void portChanged(bool open);

private:
    void onPortPicked();
    void onBaudPicked();
    void onOpenClicked();
    void onCloseClicked();
    void onLineLost(const serial::LossReason& reason);
    void close();
    QString portName() const;

    PortControls controls_;
    motion::MotionEngine& engine_;
    const OperatorMessages& messages_;
    QString linkFolder_;
    double portNumber_ = 0;
    QString baudText_;
    int openedPort_ = 0;
    QString openedDevice_;
};

} // namespace panel
