// SPDX-License-Identifier: MIT
#pragma once
// Between the settings file and the panel: at start each line is applied to its entry in the
// file's order, raising the pick and change handlers that the entry raises when the operator
// sets it; at close the entries are gathered into the seven values that are saved.

#include "settings/settings.h"

class QComboBox;
class QLineEdit;

namespace panel {

class DirectionSelection;
class PortConnection;

struct SettingsEntries {
    PortConnection& connection;
    QComboBox* portList;
    QComboBox* baudList;
    QLineEdit* stepCountBox;
    QLineEdit* stepPeriodBox;
    QLineEdit* stepsPerMmBox;
    QLineEdit* stepLengthBox;
    DirectionSelection& direction;
};

// A line that is missing, or whose value the panel cannot take, leaves its entry in the design
// state; the other lines still apply.
void applySettings(const settings::SettingsLines& lines, const SettingsEntries& entries);

settings::SavedSettings gatherSettings(const SettingsEntries& entries);

} // namespace panel
