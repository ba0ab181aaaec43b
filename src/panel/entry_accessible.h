// SPDX-License-Identifier: MIT
#pragma once
// What assistive technology reads of a single-line entry (a text box, the field of a list).
// Qt 6.4's own interface gives every character an empty run of text attributes, from which a
// screen reader (Orca) builds the text it speaks one character short: "100" for 1000, nothing
// for "1". This one gives the whole text as one run, and otherwise what Qt's gives: the text,
// the caret, the selection, the characters' places, and editing.

#include <QAccessibleWidget>

class QLineEdit;

namespace panel {

class EntryAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit EntryAccessible(QLineEdit* entry);

    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* entry() const;
    // What the entry shows: its text, or the dots of a password.
    QString shown() const;
};

} // namespace panel
