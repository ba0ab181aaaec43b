// SPDX-License-Identifier: MIT
#include "title_bar.h"

#include "layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace panel {

namespace {

// Replaces the title bar that Qt draws on Wayland with a child widget at the top of the window.
// TitleBars watches the application's events and, after a window or dialog is shown, queues
// replaceQtsBar(), which makes the window frameless, moves its contents down and adds an OwnBar.
// From then on the OwnBar filters its window's events to keep its width and caption current. The
// object name barName is the only mark of a window already treated: ownBar() searches for it, so
// the contents are not moved twice.
constexpr int barHeight = 28;
constexpr int iconSize = 20;
constexpr int gap = 6;
const auto barName = QStringLiteral("titleBar");

bool qtDrawsTheBar(const QWidget* window) {
    // The handle exists only once the native window has been made, and a top margin above 0 shows
    // that Qt has put its bar there. A window already made frameless fails this test, so showing
    // it again changes nothing.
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
        // Has the box repainted when the pointer enters or leaves, which the underMouse() shade in
        // paintEvent() relies on.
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
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        const QRectF cross =
            QRectF(rect()).adjusted(width() * 0.3, height() * 0.3, -width() * 0.3, -height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.bottomLeft(), cross.topRight());
    }
};

// The icon, the caption and the close box, on the window's colours a shade darker; it follows
// its window's width, caption, icon and activation.
class OwnBar : public QWidget {
public:
    explicit OwnBar(QWidget* window) : QWidget(window), window_(window) {
        setObjectName(barName);
        QFont caption = layout::fontOf(layout::Font::Standard);
        caption.setBold(true);
        setFont(caption);
        setFocusPolicy(Qt::NoFocus);
        close_ = new CloseBox(this);
        // Goes through QWidget::close(), so the window's closeEvent() runs and can still refuse.
        connect(close_, &QAbstractButton::clicked, window_, &QWidget::close);
        window_->installEventFilter(this);
        // The window already has its final size here, so the bar cannot wait for a Resize event to
        // get its width.
        setGeometry(0, 0, window_->width(), barHeight);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(0, 0, window_->width(), barHeight);
            // Keeps the bar above siblings that were added or raised since.
            raise();
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
        case QEvent::ActivationChange:
            update();
            break;
        default:
            break;
        }
        // The bar only listens: true would keep the event from the window itself.
        return false;
    }

    void resizeEvent(QResizeEvent*) override {
        // A bar 28 high gives a box of 24 with 2 pixels above and below; in a window 300 wide its
        // left edge is at 300 - 6 - 24 = 270.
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
        // The icon's place is kept even when there is no icon, so the caption starts at 6 + 20 + 6
        // = 32.
        const QRect caption(QPoint(gap + iconSize + gap, 0),
                            QPoint(close_->geometry().left() - gap, height() - 1));
        painter.setPen(
            palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(window_->windowTitle().trimmed(), Qt::ElideRight,
                                                  caption.width()));
    }

    // The compositor moves the window: a Wayland client cannot place itself.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window_->windowHandle())
            window_->windowHandle()->startSystemMove();
        if (event->button() == Qt::RightButton) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("Закрыть"), window_, &QWidget::close);
            menu.exec(event->globalPosition().toPoint());
        }
    }

private:
    QWidget* window_;
    CloseBox* close_;
};

// Below the bar: a window laid out by a layout gets a margin as high as the bar (a message box
// then takes its fixed size from the layout with it), the panel's fixed layout moves down.
void replaceQtsBar(QWidget* window) {
    // The window arrives through a QPointer and is null when it was destroyed before the queued
    // call ran.
    if (!window || !qtDrawsTheBar(window))
        return;
    window->windowHandle()->setFlag(Qt::FramelessWindowHint, true);
    // A window made again by the window system (new flags) has its bar already.
    if (TitleBars::ownBar(window))
        return;
    // Read before the margins change, since a layout may then set new size limits.
    const bool fixed = window->minimumSize() == window->maximumSize();
    if (window->layout()) {
        QMargins margins = window->contentsMargins();
        margins.setTop(margins.top() + barHeight);
        window->setContentsMargins(margins);
    } else {
        // Only direct children move, as deeper ones go with their parents; child windows have
        // positions of their own. The bar is created afterwards, so it is not moved with them.
        const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children)
            if (!child->isWindow())
                child->move(child->pos() + QPoint(0, barHeight));
    }
    // resize() cannot pass the limits of a fixed window, so these are raised too: 400 by 300
    // becomes 400 by 328.
    if (fixed)
        window->setFixedSize(window->size() + QSize(0, barHeight));
    else
        window->resize(window->size() + QSize(0, barHeight));
    (new OwnBar(window))->show();
}

} // namespace

TitleBars::TitleBars(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

QWidget* TitleBars::ownBar(const QWidget* window) {
    return window->findChild<QWidget*>(barName, Qt::FindDirectChildrenOnly);
}

// Qt makes its bar when a window is first shown.
bool TitleBars::eventFilter(QObject* watched, QEvent* event) {
    // A QWindow gets Show events as well; the type check makes the cast below valid.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        // Menus, tooltips and other window types are left alone. The work waits for the next turn
        // of the event loop, when the show is over, and is dropped if this object is destroyed
        // first.
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog))
            QTimer::singleShot(0, this,
                               [window = QPointer<QWidget>(widget)] { replaceQtsBar(window); });
    }
    return false;
}

} // namespace panel
