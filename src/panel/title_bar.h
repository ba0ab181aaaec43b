// SPDX-License-Identifier: MIT
#pragma once
// The window's title bar where the panel has to draw it.
//
// Where a Wayland compositor leaves the title bar to its clients (weston, GNOME), Qt 6.4 draws
// one of its own, which centres the caption over the whole bar and cuts it at the icon and at
// the buttons, and which has minimise and maximise buttons whatever the window's flags say; a
// maximise asks the compositor for a size that the fixed window cannot take, and weston ends
// the program for it. There the window goes without Qt's bar and draws a bar of its own at its
// top: the icon, the caption beside it (ending in an ellipsis where the bar is too short for
// it), and the close box; a drag on it moves the window. Everywhere else (X11, Windows, a
// compositor that draws the bar itself) the window system's own bar stays.

#include <QObject>

class QWidget;

namespace panel {

class TitleBar : public QObject {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    // Whether the window draws its bar itself, and the bar, when it does.
    QWidget* ownBar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void replaceQtsBar();

    QWidget* window_;
    QWidget* bar_ = nullptr;
};

} // namespace panel
