// SPDX-License-Identifier: MIT
#pragma once
// Where the keyboard focus goes when a control disables itself while it has it. Qt would move
// it to the next control of the Tab chain, often an entry with its text selected, where the
// operator's next keystroke would replace a number unnoticed. Instead it goes to the control
// that has just become the one to use: from ">>" to "<<" and back, from "Открыть порт" to
// "Закрыть порт" and back, from "Start" to "Stop" and back.

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace panel {

class FocusHandOver : public QObject {
    Q_OBJECT
public:
    explicit FocusHandOver(QObject* parent);

    // When `from` is disabled while it has the focus, the focus goes to `to`.
    void add(QWidget* from, QWidget* to);

    // Called with the control that has just been disabled while it had the focus. Gives the
    // focus to its successor, at once when that is enabled, otherwise as soon as it is; false
    // when the control has none.
    bool handOver(QWidget* from);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QWidget*, QWidget*> successors_;
    QPointer<QWidget> waitingFor_;
};

// The order of the Tab key: each control after the one before it.
void setTabCycle(std::initializer_list<QWidget*> controls);

} // namespace panel
