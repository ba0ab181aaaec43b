// SPDX-License-Identifier: MIT
#include "fonts.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace panel {

QStringList registerFonts() {
    QStringList families;
    QDirIterator fonts(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
    while (fonts.hasNext()) {
        const QString file = fonts.next();
        const int id = QFontDatabase::addApplicationFont(file);
        // addApplicationFont returns -1 for a file it cannot load; that font is skipped with a
        // warning and the others are still registered.
        if (id < 0) {
            qWarning("the built-in font %s could not be read", qPrintable(file));
            continue;
        }
        // Several files can carry one family, such as its regular and bold faces.
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families << family;
    }
    return families;
}

} // namespace panel
