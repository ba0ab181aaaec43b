// SPDX-License-Identifier: MIT
#include "focus_hand_over.h"

#include <QEvent>
#include <QWidget>

namespace panel {

FocusHandOver::FocusHandOver(QObject* parent) : QObject(parent) {}

void FocusHandOver::add(QWidget* from, QWidget* to) {
    successors_.insert(from, to);
    to->installEventFilter(this);
}

bool FocusHandOver::handOver(QWidget* from) {
    QWidget* to = successors_.value(from);
    if (!to)
        return false;
    if (to->isEnabled()) {
        to->setFocus(Qt::OtherFocusReason);
        waitingFor_ = nullptr;
    } else {
        // The handlers disable the control in use before they enable the next one.
        waitingFor_ = to;
    }
    return true;
}

bool FocusHandOver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && watched == waitingFor_ &&
        waitingFor_->isEnabled()) {
        QWidget* to = waitingFor_;
        waitingFor_ = nullptr;
        // Only when nothing else has taken the focus meanwhile.
        const QWidget* focused = to->window()->focusWidget();
        if (!focused || !focused->isEnabled())
            to->setFocus(Qt::OtherFocusReason);
    }
    return QObject::eventFilter(watched, event);
}

void setTabCycle(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace panel
