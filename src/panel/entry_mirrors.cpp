// SPDX-License-Identifier: MIT
#include "entry_mirrors.h"

#include "numbers/numbers.h"

#include <QLineEdit>

namespace panel {

// Keeps three numbers in step with the text of three entries by parsing at each textChanged. Text
// already in a box at construction is not read until that signal next comes.
EntryMirrors::EntryMirrors(QLineEdit* stepPeriodBox, QLineEdit* stepsPerMmBox,
                           QLineEdit* stepLengthBox, QObject* parent)
    : QObject(parent) {
    connect(stepPeriodBox, &QLineEdit::textChanged, this,
            [this](const QString& text) { values_.stepIntervalMs = numbers::leadingNumber(text); });
    connect(stepsPerMmBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        values_.stepsPerMm = numbers::roundedToSingle(numbers::leadingNumber(text));
    });
    connect(stepLengthBox, &QLineEdit::textChanged, this,
            [this](const QString& text) { values_.stepLengthMm = numbers::leadingNumber(text); });
}

void EntryMirrors::setText(QLineEdit* box, const QString& text) {
    // QLineEdit::setText stays silent when the text is unchanged, so the signal is emitted by hand
    // to have the number parsed again.
    if (box->text() == text)
        emit box->textChanged(text);
    else
        box->setText(text);
}

} // namespace panel
