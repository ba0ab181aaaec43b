// SPDX-License-Identifier: MIT
#include "entry_accessible.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <algorithm>

namespace panel {

// Lets assistive technology read and edit a QLineEdit through Qt's text interfaces. Nothing is
// cached: calls ask the entry itself, so answers follow its present text, caret and selection.
// Reading, counting and character places rest on what shown() gives. Setting the value, deleting
// and inserting all end in replaceText, the one place where a change is checked and made.
EntryAccessible::EntryAccessible(QLineEdit* entry)
    : QAccessibleWidget(entry, QAccessible::EditableText) {}

QLineEdit* EntryAccessible::entry() const {
    return static_cast<QLineEdit*>(widget());
}

// Outside Normal mode displayText stands in for the text, so a password's characters are not read
// out; in NoEcho mode the result is empty.
QString EntryAccessible::shown() const {
    return entry()->echoMode() == QLineEdit::Normal ? entry()->text() : entry()->displayText();
}

QString EntryAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return shown();
    return QAccessibleWidget::text(kind);
}

void EntryAccessible::setText(QAccessible::Text kind, const QString& text) {
    if (kind != QAccessible::Value) {
        QAccessibleWidget::setText(kind, text);
        return;
    }
    // Passing through replaceText means a refused value leaves the old text in place.
    replaceText(0, characterCount(), text);
}

QAccessible::State EntryAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !entry()->isReadOnly();
    state.readOnly = entry()->isReadOnly();
    state.passwordEdit = entry()->echoMode() != QLineEdit::Normal;
    state.selectableText = true;
    return state;
}

void* EntryAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The caller gets a bare pointer, so the cast to the exact base must happen here: the bases
    // lie at different addresses within the object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void EntryAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !entry()->hasSelectedText())
        return;
    *startOffset = entry()->selectionStart();
    *endOffset = entry()->selectionEnd();
}

int EntryAccessible::selectionCount() const {
    return entry()->hasSelectedText() ? 1 : 0;
}

// An entry holds at most one selection, so adding one replaces the one there.
void EntryAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void EntryAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        entry()->deselect();
}

void EntryAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = std::clamp(endOffset, 0, count);
    // A reversed range is kept: from 5 to 2 gives a length of -3, which QLineEdit selects
    // backwards, leaving the caret at 2.
    entry()->setSelection(startOffset, endOffset - startOffset);
}

int EntryAccessible::cursorPosition() const {
    return entry()->cursorPosition();
}

void EntryAccessible::setCursorPosition(int position) {
    entry()->setCursorPosition(position);
}

QString EntryAccessible::text(int startOffset, int endOffset) const {
    const QString whole = shown();
    const int count = int(whole.size());
    startOffset = std::clamp(startOffset, 0, count);
    // A negative end means the end of the text: for "1000", 1 and -1 give "000". An end before the
    // start gives an empty string.
    endOffset = endOffset < 0 ? count : std::clamp(endOffset, 0, count);
    return whole.mid(startOffset, std::max(0, endOffset - startOffset));
}

int EntryAccessible::characterCount() const {
    return int(shown().size());
}

// Where the entry draws a character, as it lays out its one line from the left of its field.
QRect EntryAccessible::characterRect(int offset) const {
    const QString whole = shown();
    if (offset < 0 || offset >= whole.size())
        return {};
    QStyleOptionFrame option;
    option.initFrom(entry());
    // initFrom fills in only the general widget state, so the frame width is set here for the
    // style to work out the contents area.
    option.lineWidth =
        entry()->hasFrame()
            ? entry()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry())
            : 0;
    const QRect field =
        entry()->style()->subElementRect(QStyle::SE_LineEditContents, &option, entry()) -
        entry()->textMargins();
    const QFontMetrics metrics(entry()->font());
    // The cursor stands one pixel left of the character it precedes; so does the glyph.
    const int left = field.left() + metrics.horizontalAdvance(whole.left(offset));
    const QRect local(left, field.center().y() - metrics.height() / 2,
                      metrics.horizontalAdvance(whole.at(offset)), metrics.height());
    return QRect(entry()->mapToGlobal(local.topLeft()), local.size());
}

int EntryAccessible::offsetAtPoint(const QPoint& point) const {
    return entry()->cursorPositionAt(entry()->mapFromGlobal(point));
}

void EntryAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The field scrolls to keep its caret in view. Visiting the end first and the start last
    // leaves the start visible, with the caret on it.
    entry()->setCursorPosition(endIndex);
    entry()->setCursorPosition(startIndex);
}

// An entry's text has one look throughout: one run, from its first character to its last.
QString EntryAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void EntryAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void EntryAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

// As the entry's own editing would: refused where a validator or a limit refuses it.
void EntryAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (entry()->isReadOnly())
        return;
    const QString whole = entry()->text();
    const int count = int(whole.size());
    startOffset = std::clamp(startOffset, 0, count);
    // The start must be clamped first, as it is the lower bound here. Replacing 1 to 3 of "1000"
    // with "5" gives "150"; an end before the start becomes a plain insertion.
    endOffset = std::clamp(endOffset, startOffset, count);
    QString changed = whole;
    changed.replace(startOffset, endOffset - startOffset, text);
    // Too long a result is refused whole, since setText would silently cut it to the limit.
    if (changed.size() > entry()->maxLength())
        return;
    if (const QValidator* validator = entry()->validator()) {
        // The caret is taken to stand after the inserted text. Only Invalid refuses, so an
        // Intermediate, half-finished value passes. validate takes the text by reference, so a
        // validator's own correction is what gets set.
        int position = startOffset + int(text.size());
        if (validator->validate(changed, position) == QValidator::Invalid)
            return;
    }
    entry()->setText(changed);
}

} // namespace panel
