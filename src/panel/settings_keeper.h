// SPDX-License-Identifier: MIT
#pragma once
// The panel's settings over its life: read from config.inf and applied to the entries at start,
// gathered and saved at close, with what the operator is told when either fails.

#include "settings_mapping.h"

#include <QString>

namespace panel {

class OperatorMessages;

class SettingsKeeper {
public:
    SettingsKeeper(QString folder, const SettingsEntries& entries,
                   const OperatorMessages& messages);

    // Applies the file's lines to the entries; `noFolderReason` says why there is no folder,
    // when there is none.
    void load(const QString& noFolderReason);
    // Saves the entries, unless the folder is another user's. The failure is said in a message
    // that waits for the operator, or only noted when the display has gone. Returns the note
    // that closes the record of the panel's run.
    QString saveAtClose(bool displayGone);

private:
    QString path() const;

    QString folder_;
    SettingsEntries entries_;
    const OperatorMessages& messages_;
};

} // namespace panel
