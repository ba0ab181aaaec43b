// SPDX-License-Identifier: MIT
#include "title_bar.h"

#include "layout.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace panel {

namespace {

constexpr int barHeight = 28;
constexpr int iconSize = 20;
constexpr int gap = 6;

bool qtDrawsTheBar(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && handle &&
           !(handle->flags() & Qt::FramelessWindowHint) && handle->frameMargins().top() > 0;
}

// The close box: a cross, on a darker square while the pointer is over it.
class CloseBox : public QAbstractButton {
public:
    explicit CloseBox(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("titleBarClose"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(QStringLiteral("Закрыть"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            painter.fillRect(rect(),
                             palette().color(QPalette::Window).darker(isDown() ? 150 : 130));
        QPen pen(palette().color(QPalette::WindowText), 2);
        painter.setPen(pen);
        const QRectF cross =
            QRectF(rect()).adjusted(width() * 0.3, height() * 0.3, -width() * 0.3, -height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.bottomLeft(), cross.topRight());
    }
};

// The icon, the caption and the close box, on the window's own colours a shade darker.
class OwnBar : public QWidget {
public:
    explicit OwnBar(QWidget* window) : QWidget(window), window_(window) {
        setObjectName(QStringLiteral("titleBar"));
        QFont caption = layout::fontOf(layout::Font::Standard);
        caption.setBold(true);
        setFont(caption);
        setFocusPolicy(Qt::NoFocus);
        close_ = new CloseBox(this);
        connect(close_, &QAbstractButton::clicked, window_, &QWidget::close);
    }

    // Where the caption is drawn, between the icon and the close box.
    QRect captionArea() const {
        return QRect(QPoint(gap + iconSize + gap, 0),
                     QPoint(close_->geometry().left() - gap, height() - 1));
    }
    QString shownCaption() const {
        return fontMetrics().elidedText(window_->windowTitle().trimmed(), Qt::ElideRight,
                                        captionArea().width());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int side = height() - 4;
        close_->setGeometry(width() - gap - side, 2, side, side);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool active = window_->isActiveWindow();
        painter.fillRect(rect(), palette().color(QPalette::Window).darker(active ? 112 : 104));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
        const QIcon icon = window_->windowIcon();
        if (!icon.isNull())
            icon.paint(&painter, QRect(gap, (height() - iconSize) / 2, iconSize, iconSize));
        painter.setPen(
            palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText));
        painter.drawText(captionArea(), Qt::AlignLeft | Qt::AlignVCenter, shownCaption());
    }

    // The compositor moves the window: a Wayland client cannot place itself. The right button
    // opens the window's menu, which has what the bar can do.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window_->windowHandle())
            window_->windowHandle()->startSystemMove();
        if (event->button() == Qt::RightButton) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("Закрыть"), window_, &QWidget::close);
            menu.exec(event->globalPosition().toPoint());
        }
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange)
            update();
    }

private:
    QWidget* window_;
    CloseBox* close_;
};

} // namespace

TitleBar::TitleBar(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return false;
    // Qt makes its bar when the window is first shown.
    if (event->type() == QEvent::Show && !bar_)
        QTimer::singleShot(0, this, &TitleBar::replaceQtsBar);
    if (bar_ &&
        (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange ||
         event->type() == QEvent::ActivationChange))
        bar_->update();
    return false;
}

// The controls move down by the bar's height, and the window grows by as much.
void TitleBar::replaceQtsBar() {
    if (bar_ || !qtDrawsTheBar(window_))
        return;
    window_->windowHandle()->setFlag(Qt::FramelessWindowHint, true);
    const auto controls = window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls)
        if (!control->isWindow())
            control->move(control->pos() + QPoint(0, barHeight));
    window_->setFixedSize(window_->size() + QSize(0, barHeight));
    bar_ = new OwnBar(window_);
    bar_->setGeometry(0, 0, window_->width(), barHeight);
    bar_->show();
}

} // namespace panel
