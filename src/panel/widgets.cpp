// SPDX-License-Identifier: MIT
#include "widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

namespace panel {

CommandButton::CommandButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {}

void CommandButton::setPicture(const QIcon& picture, QSize size) {
    picture_ = picture;
    pictureSize_ = size;
    update();
}

QRect CommandButton::faceArea() const {
    return rect().adjusted(3, 3, -3, -3);
}

// The caption keeps its lines at the bottom; the picture takes the room left above them,
// centred in it, shrunk when the button is too small for it.
QRect CommandButton::pictureRoom() const {
    if (picture_.isNull() || pictureSize_.isEmpty())
        return {};
    const QRect area = faceArea();
    const int captionHeight =
        fontMetrics().boundingRect(area, Qt::TextWordWrap | Qt::AlignCenter, text()).height();
    return {area.topLeft(), QSize(area.width(), qMax(0, area.height() - captionHeight))};
}

QRect CommandButton::pictureArea() const {
    const QRect room = pictureRoom();
    if (room.isEmpty())
        return {};
    QSize size = pictureSize_;
    if (size.width() > room.width() || size.height() > room.height())
        size.scale(room.size(), Qt::KeepAspectRatio);
    return {QPoint(room.left() + (room.width() - size.width()) / 2,
                   room.top() + (room.height() - size.height()) / 2),
            size};
}

QRect CommandButton::captionArea() const {
    QRect area = faceArea();
    if (!picture_.isNull() && !pictureSize_.isEmpty())
        area.setTop(area.top() + pictureRoom().height());
    return area;
}

void CommandButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QPoint shift;
    if (isDown())
        shift = {style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                 style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this)};
    const QRect picture = pictureArea();
    if (!picture.isEmpty())
        picture_.paint(&painter, picture.translated(shift), Qt::AlignCenter,
                       isEnabled() ? QIcon::Normal : QIcon::Disabled);
    style()->drawItemText(&painter, captionArea().translated(shift),
                          Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), text(),
                          QPalette::ButtonText);
}

// QPushButton acts on the left button only: the panel's buttons answer to any of them.
// The press is reported before the button draws itself pressed, so that a frame it sends does
// not wait for the painting.
void CommandButton::mousePressEvent(QMouseEvent* event) {
    held_ = true;
    emit mouseDown(event->button());
    if (event->button() == Qt::LeftButton)
        QPushButton::mousePressEvent(event);
    else
        event->accept();
}

void CommandButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        QPushButton::mouseReleaseEvent(event);
    else
        event->accept();
    held_ = event->buttons() != Qt::NoButton;
    emit mouseUp(event->button());
}

void CommandButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    loseHold();
}

void CommandButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    loseHold();
}

void CommandButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        loseHold();
}

void CommandButton::loseHold() {
    if (!held_)
        return;
    held_ = false;
    emit mouseLost();
}

ComboBox::ComboBox(const QString& field, const QStringList& list, Field kind, QWidget* parent)
    : QComboBox(parent), kind_(kind), firstField_(field) {
    // The panel's own entry as the field, for its caret at the end when Tab reaches it.
    setLineEdit(new TextBox(QString(), this));
    // Not Qt's wheel focus: a wheel turned over the list would take the focus and then the pick.
    setFocusPolicy(Qt::StrongFocus);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    addItems(list);
    setCurrentIndex(-1);
    setEditText(field);
    lineEdit()->installEventFilter(this);
    // When the field is left (Tab, a click elsewhere, the window losing activation), Qt would
    // pick the entry that matches the typed text, as if the operator had chosen it: the list
    // hears nothing of the field's end of editing. Set before any connection of the panel's own.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

namespace {
bool isReturn(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && isReturn(event))
        return true;
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::keyPressEvent(QKeyEvent* event) {
    if (isReturn(event))
        event->accept();
    else
        QComboBox::keyPressEvent(event);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

QString ComboBox::pick() const {
    return currentIndex() >= 0 ? itemText(currentIndex()) : firstField_;
}

// Leaving for the list's own popup is not leaving: the operator is about to pick.
void ComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    if (kind_ == Field::ShowsPick && event->reason() != Qt::PopupFocusReason &&
        currentText() != pick())
        setEditText(pick());
}

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

void TextBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        deselect();
        end(false);
    }
}

Label::Label(const QString& caption, Sizing sizing, QWidget* parent)
    : QLabel(caption, parent), sizing_(sizing) {
    if (sizing_ == Sizing::Fixed)
        setWordWrap(true);
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fixedPitch_ = QFontInfo(font()).fixedPitch();
        fittedLength_ = 0;
    }
}

void Label::setCaption(const QString& caption) {
    // A label whose size is fixed does not ask its window to lay out again at every new text,
    // which would cost a read-out a wake-up of the event loop at every step.
    if (minimumSize() != size() || maximumSize() != size())
        setFixedSize(size());
    setText(caption);
    if (sizing_ == Sizing::Fixed)
        return;
    // The label is transparent, so a box wider than its text looks the same as a tight one:
    // it only grows, which spares the window a new layout whenever a read-out loses a digit.
    // In a font of fixed pitch a caption no longer than one that fitted fits as well, which
    // spares a read-out the measuring of its text at every step.
    if (fixedPitch_ && caption.size() <= fittedLength_)
        return;
    fittedLength_ = caption.size();
    const QSize wanted = sizeHint().expandedTo(size());
    if (wanted == size())
        return;
    const int right = geometry().right();
    setFixedSize(wanted);
    if (alignment() & Qt::AlignRight)
        move(std::max(0, right - width() + 1), y());
    // Grown over the edge of a neighbour (the outline around a read-out, the caption beside it,
    // which is opaque), the label is drawn above it and on a background of its own, so that
    // every character shows and no line or letter of the neighbour runs through it.
    if (!parentWidget())
        return;
    const auto siblings = parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const bool overNeighbour =
        std::any_of(siblings.begin(), siblings.end(), [this](QWidget* other) {
            // A label grows sideways: a neighbour whose width spans it is not reached over.
            const QRect around = other->geometry();
            return other != this && !other->isWindow() && other->isVisibleTo(parentWidget()) &&
                   around.intersects(geometry()) &&
                   !(around.left() <= x() && around.right() >= geometry().right());
        });
    if (overNeighbour) {
        setAutoFillBackground(true);
        raise();
    }
}

} // namespace panel
