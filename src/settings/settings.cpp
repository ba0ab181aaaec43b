#include "settings.h"

#include <QDir>
#include <QStandardPaths>

namespace settings {

QString defaultFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("Projects"));
}

} // namespace settings
