// SPDX-License-Identifier: MIT
// The panel's frames, whose titles are set into their top border, and its shapes.
#include "widgets.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <qdrawutil.h>

namespace panel {

namespace {

// The desktop's own style for everything but the frame, which it draws with its title in the
// border. Each frame owns its copy.
class FrameStyle : public QProxyStyle {
public:
    FrameStyle() : QProxyStyle(QApplication::style()->name()) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !frame)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect title = titleRect(*frame);
        const QRect border = frame->rect.adjusted(0, title.height() / 2, 0, 0);
        switch (part) {
        case SC_GroupBoxLabel:
            return title;
        case SC_GroupBoxFrame:
            return border;
        case SC_GroupBoxContents:
            return border.adjusted(1, title.height() - title.height() / 2, -1, -1);
        default:
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !frame) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect title = subControlRect(control, option, SC_GroupBoxLabel, widget);
        const QRect border = subControlRect(control, option, SC_GroupBoxFrame, widget);
        painter->save();
        // The border stops on either side of the title. It is drawn etched, a dark line with a
        // light one beside it, the same under every style (a style's own frame may keep room
        // for a title above it).
        painter->setClipRegion(QRegion(frame->rect).subtracted(title));
        qDrawShadeRect(painter, border, frame->palette, true, 1);
        painter->restore();
        const QColor colour =
            QColor::fromRgba(QRgb(proxy()->styleHint(SH_GroupBox_TextLabelColor, option, widget)));
        QPalette palette = frame->palette;
        palette.setColor(QPalette::WindowText, colour);
        proxy()->drawItemText(painter, title, Qt::AlignCenter | Qt::TextShowMnemonic, palette,
                              frame->state & State_Enabled, frame->text, QPalette::WindowText);
    }

private:
    // The title starts where the controls inside start, with a little room on either side
    // between it and the broken-off border.
    static QRect titleRect(const QStyleOptionGroupBox& frame) {
        if (frame.text.isEmpty())
            return {};
        constexpr int indent = 6;
        constexpr int room = 2;
        const QFontMetrics& metrics = frame.fontMetrics;
        return {frame.rect.left() + indent, frame.rect.top(),
                metrics.horizontalAdvance(frame.text) + 2 * room, metrics.height()};
    }
};

} // namespace

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    auto* style = new FrameStyle;
    style->setParent(this);
    setStyle(style);
}

QRect Frame::borderArea() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
}

QRect Frame::titleArea() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

Shape::Shape(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setFillColor(const QColor& color) {
    fillColor_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, kind_ == Kind::FilledCircle);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind_ == Kind::FilledCircle) {
        painter.setBrush(fillColor_);
        painter.drawEllipse(outline);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(outline);
    }
}

} // namespace panel
