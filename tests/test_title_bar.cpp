// SPDX-License-Identifier: MIT
// The windows' title bars. As a native client of weston, which leaves the bar to its clients,
// the panel window and its message boxes draw their own: the icon, then the whole caption
// beside it, and only the close box, which closes the window; the contents stand below it as
// they stood in the window. On X11 the window system's bar stays and the window is as the
// layout gives it.

#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

constexpr QRgb iconRed = qRgb(220, 0, 0);

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A dark pixel of the caption's letters, on the bar's light grey.
bool isInk(QRgb pixel) {
    return qGray(pixel) < 110 && qAbs(qRed(pixel) - qGreen(pixel)) < 30;
}

QImage pictureOf(QWidget* widget) {
    const qreal scale = widget->devicePixelRatioF();
    QImage image((QSizeF(widget->size()) * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

} // namespace

class TitleBarTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theWindowSystemsBarOrTheWindowsOwn();
    void theIconStandsBesideTheWholeCaption();
    void theCloseBoxClosesTheWindow();
    void aMessageBoxHasTheBarToo();

private:
    QWidget* bar() const { return panel::TitleBars::ownBar(form_.get()); }

    QTemporaryDir folder_;
    std::unique_ptr<panel::PanelWindow> form_;
};

void TitleBarTest::init() {
    QVERIFY(folder_.isValid());
    QPixmap red(64, 64);
    red.fill(QColor(iconRed));
    QGuiApplication::setWindowIcon(QIcon(red));
    form_ = std::make_unique<panel::PanelWindow>(
        panel::PanelOptions{.settingsFolder = folder_.path(), .report = [](const QString&) {
                            }});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The bar is made once the window is on the screen.
    QTest::qWait(100);
}

void TitleBarTest::cleanup() {
    form_.reset();
}

void TitleBarTest::theWindowSystemsBarOrTheWindowsOwn() {
    const QSize design = panel::layout::windowSize;
    if (!onWayland()) {
        QVERIFY(!bar());
        QCOMPARE(form_->size(), design);
        QVERIFY(!(form_->windowHandle()->flags() & Qt::FramelessWindowHint));
        return;
    }
    QTRY_VERIFY(bar());
    // Qt's bar, with its maximise button, is gone.
    QVERIFY(form_->windowHandle()->flags() & Qt::FramelessWindowHint);
    QCOMPARE(form_->windowHandle()->frameMargins(), QMargins());
    QCOMPARE(bar()->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(bar()->width(), form_->width());
    QCOMPARE(form_->size(), design + QSize(0, bar()->height()));
    const auto buttons = bar()->findChildren<QAbstractButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->objectName(), QStringLiteral("titleBarClose"));
    // Every control below the bar, as far from it as from the window's top in the layout.
    const auto controls = form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls)
        if (control != bar() && !control->isWindow())
            QVERIFY2(control->y() >= bar()->height(), qPrintable(control->objectName()));
    const QWidget* port = form_->findChild<QWidget*>(QStringLiteral("Frame1"));
    QVERIFY(port);
    QCOMPARE(port->y(), bar()->height());
}

// The icon's red, then the caption's letters after it: from VANDREL's V to the last letter of
// the Russian title, as wide as the caption in the bar's font, and clear of the close box.
void TitleBarTest::theIconStandsBesideTheWholeCaption() {
    if (!onWayland())
        QSKIP("the window system draws the bar");
    QTRY_VERIFY(bar());
    const QImage picture = pictureOf(bar());
    const qreal scale = picture.devicePixelRatio();
    int iconLeft = picture.width(), iconRight = -1, inkLeft = picture.width(), inkRight = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (pixel == iconRed) {
                iconLeft = std::min(iconLeft, x);
                iconRight = std::max(iconRight, x);
            } else if (isInk(pixel)) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    QVERIFY2(iconRight >= 0, "no icon");
    QVERIFY2(inkLeft > iconRight, qPrintable(QStringLiteral("the caption starts at %1, under the "
                                                            "icon (%2 to %3)")
                                                 .arg(inkLeft)
                                                 .arg(iconLeft)
                                                 .arg(iconRight)));
    const auto* close = bar()->findChild<QWidget*>(QStringLiteral("titleBarClose"));
    QVERIFY(close);
    // The cross of the close box is ink too: the caption ends before the box.
    const int closeLeft = qRound(close->x() * scale);
    int captionRight = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < closeLeft; ++x)
            if (isInk(picture.pixel(x, y)))
                captionRight = std::max(captionRight, x);
    QFont font = bar()->font();
    const qreal whole = QFontMetricsF(font).horizontalAdvance(form_->windowTitle().trimmed());
    const qreal drawn = (captionRight - inkLeft + 1) / scale;
    QVERIFY2(qAbs(drawn - whole) <= 3,
             qPrintable(QStringLiteral("%1 px of the caption's %2 drawn").arg(drawn).arg(whole)));
}

void TitleBarTest::theCloseBoxClosesTheWindow() {
    if (!onWayland())
        QSKIP("the window system draws the bar");
    QTRY_VERIFY(bar());
    auto* close = bar()->findChild<QAbstractButton*>(QStringLiteral("titleBarClose"));
    QVERIFY(close);
    QSignalSpy closed(form_.get(), &panel::PanelWindow::closed);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!form_->isVisible());
}

// The message for a port whose link leads nowhere, in the box the operator gets.
void TitleBarTest::aMessageBoxHasTheBarToo() {
    form_.reset();
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB-unplugged"), folder_.filePath("COM1")));
    form_ = std::make_unique<panel::PanelWindow>(
        panel::PanelOptions{.settingsFolder = folder_.path(), .report = {}});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto* open = form_->findChild<QAbstractButton*>(QStringLiteral("btnOpenPort"));
    QVERIFY(open);
    QTest::mouseClick(open, Qt::LeftButton);
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = form_->findChild<QMessageBox*>()) && box->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(box));
    if (!onWayland()) {
        QTest::qWait(100);
        QVERIFY(!panel::TitleBars::ownBar(box));
        return;
    }
    QTRY_VERIFY(panel::TitleBars::ownBar(box));
    QWidget* bar = panel::TitleBars::ownBar(box);
    QVERIFY(box->windowHandle()->flags() & Qt::FramelessWindowHint);
    QCOMPARE(bar->geometry(), QRect(0, 0, box->width(), bar->height()));
    QCOMPARE(bar->findChildren<QAbstractButton*>().size(), 1);
    // The message's text and its icon stand below the bar, whole.
    auto shownLabels = [box, bar] {
        QList<QLabel*> shown;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !bar->isAncestorOf(label))
                shown << label;
        return shown;
    };
    auto areaOf = [box](const QLabel* label) {
        return QRect(label->mapTo(box, QPoint(0, 0)), label->size());
    };
    QVERIFY(!shownLabels().isEmpty());
    auto belowTheBar = [&] {
        const QList<QLabel*> labels = shownLabels();
        return std::all_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return areaOf(label).top() >= bar->height(); });
    };
    QTRY_VERIFY(belowTheBar());
    for (QLabel* label : shownLabels()) {
        QVERIFY(box->rect().contains(areaOf(label)));
        if (label->wordWrap())
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }
    QTest::mouseClick(bar->findChild<QAbstractButton*>(), Qt::LeftButton);
    QTRY_VERIFY(!box->isVisible());
    QVERIFY(form_->isVisible());
}

QTEST_MAIN(TitleBarTest)
#include "test_title_bar.moc"
