#include "panel/panel.h"
#include "settings/settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    panel::PanelWindow form({settings::defaultFolder(), {}});
    // The panel is a tool window, which Qt does not count as the application's last window.
    QObject::connect(&form, &panel::PanelWindow::closed, &app, [&app] { app.exit(0); });
    form.show();
    return app.exec();
}
