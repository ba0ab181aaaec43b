// SPDX-License-Identifier: MIT
#pragma once
// Qt's own texts (the entries' context menus, the buttons of message boxes) in the operator's
// language, from the translations installed with Qt.

#include <QLocale>

class QCoreApplication;

namespace app {

// Installs Qt's translations for the locale; returns how many of them were found. A language
// Qt has no translation for leaves its texts in English.
int installQtTranslations(QCoreApplication& application, const QLocale& locale);

} // namespace app
