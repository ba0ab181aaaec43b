// SPDX-License-Identifier: MIT
#include "settings_keeper.h"

#include "operator_messages.h"
#include "settings/settings.h"

namespace panel {

// Reads the settings file of one folder into the panel's entries and writes the entries back to it
// at close. load() applies whatever lines it has, even none, and reports a problem afterwards;
// saveAtClose() returns the closing note and reports a failed save itself. The entries are
// references and pointers to widgets, and the messages are held by reference, so all of them must
// outlive the last call here.
SettingsKeeper::SettingsKeeper(QString folder, const SettingsEntries& entries,
                               const OperatorMessages& messages)
    : folder_(std::move(folder)), entries_(entries), messages_(messages) {}

QString SettingsKeeper::path() const {
    return settings::filePath(folder_);
}

void SettingsKeeper::load(const QString& noFolderReason) {
    QString problem;
    settings::SettingsLines lines;
    if (folder_.isEmpty()) {
        problem = QStringLiteral("Настройки не будут ни прочитаны, ни сохранены: %1.")
                      .arg(noFolderReason);
    } else {
        const settings::ReadResult read = settings::readFile(path());
        // Without lines every setting counts as missing, so applySettings() still runs and picks
        // the design port and baud rate.
        lines = read.lines.value_or(settings::SettingsLines{});
        if (!read.refusal.isEmpty())
            problem = QStringLiteral("Настройки не прочитаны из %1: %2. Панель начинает с "
                                     "исходных значений.")
                          .arg(path(), read.refusal);
    }
    applySettings(lines, entries_);
    if (!problem.isEmpty())
        messages_.reportWhenShown(OperatorMessages::Kind::Settings, problem);
}

QString SettingsKeeper::saveAtClose(bool displayGone) {
    // In another user's folder (root run with that user's home) nothing is saved, as the
    // panel said at start.
    if (const auto folderOwner = settings::otherUsersPlace(folder_))
        return QStringLiteral("Панель закрыта, настройки не сохранены: папка %1 принадлежит "
                              "другому пользователю (%2).")
            .arg(folder_, *folderOwner);
    // With no folder path() has nothing to build on; load() is where the operator is told that
    // nothing will be saved.
    if (folder_.isEmpty())
        return QStringLiteral("Панель закрыта.");
    // The optional holds the reason for a failure; empty means the file was saved.
    const std::optional<QString> failure = settings::saveFile(path(), gatherSettings(entries_));
    if (!failure)
        return QStringLiteral("Панель закрыта.");
    const QString message =
        QStringLiteral("Настройки не сохранены в %1: %2.").arg(path(), *failure);
    if (displayGone)
        messages_.logAlone(message);
    else
        messages_.report(OperatorMessages::Kind::Settings, message,
                         OperatorMessages::Wait::UntilSeen);
    return QStringLiteral("Панель закрыта, настройки не сохранены.");
}

} // namespace panel
