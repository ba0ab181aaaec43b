// SPDX-License-Identifier: MIT
// Saves a picture of the panel window as it first appears, for the README (scripts/screenshots).
// The desktop it is taken on is set from outside: the fonts by FONTCONFIG_FILE, the theme by
// QT_QPA_PLATFORMTHEME and GTK_THEME, the pixel density by QT_SCALE_FACTOR.
//
//   grab_window FILE.png [--dark]
//
// --dark gives the application a dark palette, as a dark desktop theme does, for a display
// where Qt has no theme plugin to ask.

#include "panel/fonts.h"
#include "panel/panel.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: grab_window FILE.png [--dark]\n", stderr);
        return 2;
    }
    panel::registerFonts();
    if (arguments.contains(QStringLiteral("--dark"))) {
        QPalette dark(QColor(53, 53, 53), QColor(36, 36, 36));
        dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
        dark.setColor(QPalette::Text, QColor(238, 238, 236));
        dark.setColor(QPalette::ButtonText, QColor(238, 238, 236));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        QApplication::setPalette(dark);
    }
    // What the desktop's theme gave, to tell from the log that the picture shows a dark one.
    const QPalette desktop = QApplication::palette();
    std::fprintf(stderr, "grab_window: %s: the desktop's window %s, text %s\n",
                 qPrintable(arguments.at(1)), qPrintable(desktop.color(QPalette::Window).name()),
                 qPrintable(desktop.color(QPalette::WindowText).name()));
    QTemporaryDir folder;
    panel::PanelWindow form({.settingsFolder = folder.path(), .report = [](const QString&) {
                             }});
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(200); // the window manager's first configure and the first paint
    const QPixmap picture = form.grab();
    if (!picture.save(arguments.at(1))) {
        std::fprintf(stderr, "grab_window: cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    return 0;
}
