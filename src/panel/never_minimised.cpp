// SPDX-License-Identifier: MIT
#include "never_minimised.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace panel {

// The window is also the parent, so Qt destroys the filter with it and window_ does not dangle.
NeverMinimised::NeverMinimised(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

bool NeverMinimised::eventFilter(QObject* watched, QEvent* event) {
    // Queued: the window system is still busy hiding the window.
    if (watched == window_ && event->type() == QEvent::WindowStateChange &&
        (window_->windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, &NeverMinimised::undo);
    // The event goes on to the window, which still handles its own state change.
    return false;
}

void NeverMinimised::undo() {
    // By the time the queued call runs, the window may already be restored.
    if (!(window_->windowState() & Qt::WindowMinimized))
        return;
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace panel
