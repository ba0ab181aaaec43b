// SPDX-License-Identifier: MIT
#pragma once
// The panel's own kinds of control: buttons that draw a picture above their caption and report
// every mouse button, labels that fit their caption, and the indicator and outline shapes.

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTimer>

namespace panel {

class CommandButton : public QPushButton {
    Q_OBJECT
public:
    CommandButton(const QString& caption, QWidget* parent);
    // The picture drawn above the caption at `size` logical pixels, or smaller when the button
    // has no room for it; a scalable picture stays sharp at every pixel density.
    void setPicture(const QIcon& picture, QSize size);

    // Where the picture and the caption are drawn while the button is up; the picture's area
    // is empty when it has none.
    QRect pictureArea() const;
    QRect captionArea() const;

signals:
    // Any mouse button, with any modifier, not only the left one.
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    // The button was held and will not hear of the release: it lost the keyboard focus (a popup
    // or another window took over), or it was disabled or hidden.
    void mouseLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loseHold();
    QRect faceArea() const;
    QRect pictureRoom() const;

    QIcon picture_;
    QSize pictureSize_;
    bool held_ = false;
};

// A drop-down list with an editable field, where typing only ever edits the field: Return does
// not pick the entry that matches the text, and the text never joins the list. Reached by Tab,
// the field shows the caret at the end of its text, as an entry does. The mouse wheel moves
// through the list only while the list has the keyboard focus, never as the pointer passes.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    // What typing in the field can give: a value of its own (a baud rate), or nothing but a
    // pick, so that the field goes back to the pick when it is left.
    enum class Field { Typed, ShowsPick };
    ComboBox(const QString& field, const QStringList& list, Field kind, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString pick() const;

    Field kind_;
    QString firstField_; // shown until the first pick
};

// A single-line entry. Reached by Tab it shows the caret at the end of its text rather than the
// whole text selected, so that a keystroke adds to the number instead of replacing it.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    TextBox(const QString& text, QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// A label that keeps its design size, or that follows its caption when sized to it. A label
// sized to its caption and aligned right keeps its right edge in place.
class Label : public QLabel {
    Q_OBJECT
public:
    enum class Sizing { Fixed, ToCaption };
    Label(const QString& caption, Sizing sizing, QWidget* parent);
    // A caption that needs more room widens the label (towards the left when aligned right,
    // never past its window's left edge), above any caption it then reaches over; one that
    // fits keeps its size and asks its window for no new layout.
    void setCaption(const QString& caption);

protected:
    void changeEvent(QEvent* event) override;

private:
    Sizing sizing_;
    bool fixedPitch_ = false;
    qsizetype fittedLength_ = 0; // the longest caption measured since the font was set
};

// A read-out: a label for a number, which a run sets up to 60 times a second. It keeps the box
// it was given, as a display of digits does: a number too long for it is drawn in a smaller
// size of the font, whole, rather than past the box's edges. Its characters (digits, sign,
// separators, exponent) need no shaping, so it draws them straight from the font's glyphs with
// the font's own advances, which looks the same as the general text layout at a fraction of
// its cost; a caption with a character the font lacks, or a label set up in any other way, is
// drawn by the general text layout.
class Readout : public Label {
    Q_OBJECT
public:
    Readout(const QString& caption, QWidget* parent);
    // The font the caption is drawn in: the label's own, or a smaller size of it.
    QFont shownFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The caption's width at a pixel size (0 for the font's own), measured by the glyphs'
    // advances where the font has them all, else by the text layout.
    qreal widthAt(int pixelSize, bool byGlyphs) const;
    // The pixel size at which the caption fits the box, or 0 where it fits at the font's own.
    int fittedPixelSize(qreal ownWidth, bool byGlyphs) const;
    int fittedPixelSize() const;
    // The label's font (0) or a smaller size of it, as glyphs.
    const QRawFont& glyphsAt(int pixelSize) const;
    bool drawGlyphs();

    mutable QRawFont glyphs_;  // the label's font, taken again when it changes
    mutable QRawFont smaller_; // the last smaller size a caption needed
};

// A frame whose title is set into its top border, as the layout's frames are drawn: the border
// runs through the middle of the title's line, so the controls placed under the title stand
// inside it. The frame's style answers for its parts (title, border, contents) accordingly.
class Frame : public QGroupBox {
    Q_OBJECT
public:
    Frame(const QString& title, QWidget* parent);
    // Where the border and the title are drawn.
    QRect borderArea() const;
    QRect titleArea() const;
};

class Shape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
public:
    enum class Kind { FilledCircle, RectangleOutline };
    Shape(Kind kind, QWidget* parent);
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QColor fillColor_;
};

} // namespace panel
