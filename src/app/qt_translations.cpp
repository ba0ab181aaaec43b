// SPDX-License-Identifier: MIT
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

int installQtTranslations(QCoreApplication& application, const QLocale& locale) {
    // The panel shows Qt's own texts of Qt Base alone (its menus and dialog buttons).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
        return 1;
    delete translator;
    return 0;
}

} // namespace app
