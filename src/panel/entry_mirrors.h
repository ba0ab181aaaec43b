// SPDX-License-Identifier: MIT
#pragma once
// Three entries are followed by values of their own: every change of the step period, the
// steps per mm and the step length sets its value to the leading number of the text. Only the
// save at close reads them; a run reads the entries themselves.

#include <QObject>

class QLineEdit;

namespace panel {

struct MirroredValues {
    double stepIntervalMs = 0;
    float stepsPerMm = 0; // single precision, as the settings file keeps it
    double stepLengthMm = 0;
};

class EntryMirrors : public QObject {
    Q_OBJECT
public:
    EntryMirrors(QLineEdit* stepPeriodBox, QLineEdit* stepsPerMmBox, QLineEdit* stepLengthBox,
                 QObject* parent);

    const MirroredValues& values() const { return values_; }

    // Text set from code counts as a change, even when it leaves the text as it was.
    static void setText(QLineEdit* box, const QString& text);

private:
    MirroredValues values_;
};

} // namespace panel
