// SPDX-License-Identifier: MIT
#pragma once
// The title bars of the program's windows where the panel has to draw them.
//
// Where a Wayland compositor leaves the title bar to its clients (weston, GNOME), Qt 6.4 draws
// one of its own, which centres the caption over the whole bar and cuts it at the icon and at
// the buttons, and which has minimise and maximise buttons whatever the window's flags say; a
// maximise asks the compositor for a size that a window of fixed size (the panel, a message
// box) cannot take, and weston ends the program for it. There each of the program's windows
// goes without Qt's bar and draws a bar of its own at its top: the icon, the caption beside it
// (ending in an ellipsis where the bar is too short for it), and the close box; a drag on it
// moves the window, the right button opens a menu with "Закрыть". The window grows by the
// bar's height and keeps its contents below it as they were. Everywhere else (X11, Windows, a
// compositor that draws the bar itself) the window system's own bar stays.

#include <QObject>

class QWidget;

namespace panel {

// Watches every window of the program while it lives, from the panel window's start.
class TitleBars : public QObject {
    Q_OBJECT
public:
    explicit TitleBars(QObject* parent);

    // The window's own bar, where it has one.
    static QWidget* ownBar(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace panel
