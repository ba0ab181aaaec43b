// SPDX-License-Identifier: MIT
// The read-outs of a step run, "Текущий шаг" and "Пройденное расстояние", on the real window:
// a number of any length shows with every digit inside its outline, smaller where it must be,
// and leaves the outline and the captions beside it as they were; a step whose text fits asks
// the window for no new layout, and a read-out looks exactly as a label in the size it is
// drawn in would.

#include "numbers/numbers.h"
#include "panel_fixture.h"

#include <QFontDatabase>
#include <QImage>
#include <QLabel>

namespace {

constexpr QRgb readoutGreen = qRgb(0, 192, 0);

// Counts the layout requests that reach the window.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// A pixel of the read-outs' green, whole or blended with the background at a glyph's edge.
bool isGreen(QRgb pixel) {
    return qGreen(pixel) > qRed(pixel) + 40 && qGreen(pixel) > qBlue(pixel) + 40;
}

// The outline drawn around a read-out, whose inside is the read-out's to draw in.
QRect insideOutline(const PanelFixture& p, const panel::Readout* readout) {
    const char* outline = readout == p.c().currentStepReadout ? "Shape1" : "Shape2";
    const auto* shape = p.form->findChild<QWidget*>(QLatin1String(outline));
    return shape ? shape->geometry().adjusted(1, 1, -1, -1) : QRect();
}

// Whether every character of the read-out is on the screen, inside its outline: the label keeps
// to the outline's inside, its text fits the label in the size it is drawn in, and its first
// and last characters leave their green on the window's picture.
void expectWhole(const PanelFixture& p, panel::Readout* readout) {
    const char* name = readout == p.c().currentStepReadout ? "the current step" : "the distance";
    const QRect box = readout->geometry();
    const QRect inside = insideOutline(p, readout);
    QVERIFY2(box.left() >= inside.left() && box.right() <= inside.right(), name);
    const QFontMetricsF shown(readout->shownFont());
    const qreal textWidth = shown.horizontalAdvance(readout->text());
    QVERIFY2(textWidth <= readout->contentsRect().width(), name);
    // One character cell at each end of the text, which is aligned right.
    const QImage picture = p.form->grab().toImage();
    const int cell = qCeil(shown.horizontalAdvance(u'0'));
    const int textLeft = qFloor(box.right() + 1 - textWidth);
    auto greenIn = [&picture, &box](int left, int right) {
        int green = 0;
        for (int x = std::max(left, 0); x <= right && x < picture.width(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                green += isGreen(picture.pixel(x, y)) ? 1 : 0;
        return green;
    };
    QVERIFY2(greenIn(textLeft, textLeft + cell - 1) > 0,
             qPrintable(QStringLiteral("the first character of %1 is hidden").arg(name)));
    QVERIFY2(greenIn(box.right() + 1 - cell, box.right()) > 0,
             qPrintable(QStringLiteral("the last character of %1 is hidden").arg(name)));
}

// The window as the screen shows it at a pixel density.
QImage pictureOf(QWidget* window, qreal scale) {
    QImage image((QSizeF(window->size()) * scale).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    window->render(&image);
    return image;
}

// The device pixels of a window's picture outside the given logical areas that differ between
// two pictures, as "x,y" for a failure; empty when they are all the same.
QString changedOutside(const QImage& before, const QImage& after, const QList<QRect>& areas,
                       qreal scale) {
    QStringList changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QPoint logical(int(x / scale), int(y / scale));
            if (std::any_of(areas.begin(), areas.end(),
                            [&](const QRect& area) { return area.contains(logical); }))
                continue;
            if (before.pixel(x, y) != after.pixel(x, y) && changed.size() < 10)
                changed << QStringLiteral("%1,%2").arg(logical.x()).arg(logical.y());
        }
    return changed.join(u' ');
}

} // namespace

class ReadoutsTest : public QObject {
    Q_OBJECT
private slots:
    void distanceOfARunShowsEveryDigit_data();
    void distanceOfARunShowsEveryDigit();
    void currentStepShowsEveryDigit_data();
    void currentStepShowsEveryDigit();
    void aLongNumberKeepsToItsBox_data();
    void aLongNumberKeepsToItsBox();
    void aStepWhoseTextFitsAsksForNoLayout();
    void aReadoutLooksAsALabelDoes_data();
    void aReadoutLooksAsALabelDoes();
};

void ReadoutsTest::distanceOfARunShowsEveryDigit_data() {
    QTest::addColumn<QString>("stepLength");
    QTest::addColumn<QString>("stepsPerMm");
    QTest::addColumn<QString>("distance"); // after three steps
    // 200000 steps of 10 mm, in three steps of a longer length.
    QTest::newRow("7 digits") << "666666.666666667"
                              << "0.001" << numbers::displayText(3 * 666666.666666667);
    QTest::newRow("10 digits") << "1000000000"
                               << "0.00001"
                               << "3000000000";
    QTest::newRow("15 digits") << "100000000000000"
                               << "0.0000000001"
                               << "300000000000000";
    QTest::newRow("exponent form") << "1e20"
                                   << "1e-16" << numbers::displayText(3 * 1e20);
}

void ReadoutsTest::distanceOfARunShowsEveryDigit() {
    QFETCH(QString, stepLength);
    QFETCH(QString, stepsPerMm);
    QFETCH(QString, distance);
    PanelFixture p;
    p.start();
    p.type(p.c().stepCountBox, QStringLiteral("3"));
    p.type(p.c().stepPeriodBox, QStringLiteral("1"));
    p.type(p.c().stepLengthBox, stepLength);
    p.type(p.c().stepsPerMmBox, stepsPerMm);
    p.openPort(QStringLiteral("115200"));
    p.click(p.c().startButton);
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(p.c().startButton->isEnabled(), 20000);
    QCOMPARE(p.c().distanceReadout->text(), distance);
    QCOMPARE(p.c().currentStepReadout->text(), QStringLiteral("3"));
    expectWhole(p, p.c().distanceReadout);
    expectWhole(p, p.c().currentStepReadout);
}

void ReadoutsTest::currentStepShowsEveryDigit_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("6 digits") << "200000";
    QTest::newRow("10 digits") << "2147483647";
    QTest::newRow("15 digits") << "999999999999999";
}

// A run of this many steps takes minutes; the read-out is given the text a tick gives it.
void ReadoutsTest::currentStepShowsEveryDigit() {
    QFETCH(QString, step);
    PanelFixture p;
    p.start();
    p.c().currentStepReadout->setCaption(step);
    QCOMPARE(p.c().currentStepReadout->text(), step);
    expectWhole(p, p.c().currentStepReadout);
    expectWhole(p, p.c().distanceReadout);
}

void ReadoutsTest::aLongNumberKeepsToItsBox_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<qreal>("scale");
    const QString numbers[] = {
        QStringLiteral("20000"),           QStringLiteral("2000000"),
        QStringLiteral("2000000000"),      QStringLiteral("999999999999999"),
        numbers::displayText(-1234567.25), numbers::displayText(-1.23456789012345e-300),
    };
    for (const qreal scale : {1.0, 2.0, 3.0})
        for (const QString& number : numbers)
            QTest::addRow("%d characters at x%g", int(number.size()), scale) << number << scale;
}

// Both read-outs at once, drawn at the screen's pixel density: the outlines, the captions
// beside them and the rest of the window keep every pixel, the number is drawn smaller, and
// when it shrinks again the window looks as it did before.
void ReadoutsTest::aLongNumberKeepsToItsBox() {
    QFETCH(QString, number);
    QFETCH(qreal, scale);
    PanelFixture p;
    p.start();
    panel::Readout* readouts[] = {p.c().currentStepReadout, p.c().distanceReadout};
    auto show = [&](const QString& text) {
        for (panel::Readout* readout : readouts)
            readout->setCaption(text);
        QCoreApplication::processEvents();
    };
    show(QStringLiteral("5"));
    const QImage shortNumber = pictureOf(p.form.get(), scale);
    show(number);
    const QImage longNumber = pictureOf(p.form.get(), scale);
    const QString changed =
        changedOutside(shortNumber, longNumber,
                       {insideOutline(p, readouts[0]), insideOutline(p, readouts[1])}, scale);
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("changed outside the read-outs' "
                                                          "outlines at %1")
                                               .arg(changed)));
    for (panel::Readout* readout : readouts) {
        QCOMPARE(readout->text(), number);
        QVERIFY(readout->shownFont().pixelSize() < QFontInfo(readout->font()).pixelSize());
        expectWhole(p, readout);
    }
    show(QStringLiteral("5"));
    QVERIFY(pictureOf(p.form.get(), scale) == shortNumber);
}

void ReadoutsTest::aStepWhoseTextFitsAsksForNoLayout() {
    PanelFixture p;
    p.start();
    auto* step = p.c().currentStepReadout;
    auto* distance = p.c().distanceReadout;
    step->setCaption(QStringLiteral("12345678"));
    distance->setCaption(QStringLiteral("12345678"));
    QCoreApplication::processEvents();
    const QRect stepBox = step->geometry();
    const QRect distanceBox = distance->geometry();
    LayoutRequests requests(p.form.get());
    for (const char* text : {"12345679", "99999999", "1", "0", "4242"}) {
        step->setCaption(QString::fromLatin1(text));
        distance->setCaption(QString::fromLatin1(text));
        QCoreApplication::processEvents();
    }
    QCOMPARE(requests.count, 0);
    QCOMPARE(step->geometry(), stepBox);
    QCOMPARE(distance->geometry(), distanceBox);
}

void ReadoutsTest::aReadoutLooksAsALabelDoes_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<qreal>("scale");
    const QFont readout = panel::layout::fontOf(panel::layout::Font::Readout);
    QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    proportional.setPointSizeF(13.5);
    QFont large = readout;
    large.setPixelSize(31);
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    for (const qreal scale : {1.0, 2.0, 1.5}) {
        const QByteArray at = " at x" + QByteArray::number(scale);
        QTest::newRow("digits" + at) << readout << "1234567890" << right << scale;
        QTest::newRow("a comma and a sign" + at) << readout << "-12,75" << right << scale;
        QTest::newRow("an exponent" + at) << readout << "1,5E+20" << right << scale;
        QTest::newRow("a proportional font" + at) << proportional << "-1071,5" << right << scale;
        QTest::newRow("an odd pixel size, centred" + at) << large << "42,1" << centred << scale;
        // Drawn by the general text layout: no glyph of this font has them.
        QTest::newRow("characters the font lacks" + at) << readout << "1 ∞ 円" << right << scale;
        // Too long for the label at its font's size: drawn as a label in a smaller size is.
        QTest::newRow("too long" + at) << readout << "-1,23456789012345E-300" << right << scale;
        QTest::newRow("too long, proportional" + at)
            << proportional << "-1234567890123456789,5" << right << scale;
        QTest::newRow("too long, centred" + at) << large << "123456789012345" << centred << scale;
        QTest::newRow("too long, with characters the font lacks" + at)
            << readout << "1 ∞ 円 1234567890123" << right << scale;
    }
}

// Pixel for pixel, at every scale of the screen.
void ReadoutsTest::aReadoutLooksAsALabelDoes() {
    QFETCH(QFont, font);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(qreal, scale);
    QWidget window;
    panel::Readout readout(text, &window);
    QLabel label(text, &window);
    for (QLabel* shown : {static_cast<QLabel*>(&readout), &label}) {
        shown->setFont(font);
        shown->setAlignment(Qt::Alignment(alignment));
        shown->setGeometry(0, 0, 190, 45);
        QPalette colours = shown->palette();
        colours.setColor(QPalette::WindowText, QColor(readoutGreen));
        shown->setPalette(colours);
    }
    label.setFont(readout.shownFont());
    auto picture = [scale](QWidget* shown) {
        QImage image((QSizeF(shown->size()) * scale).toSize(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        shown->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage drawn = picture(&readout);
    QImage blank = drawn;
    blank.fill(Qt::white);
    QVERIFY(drawn != blank);
    QCOMPARE(drawn, picture(&label));
}

QTEST_MAIN(ReadoutsTest)
#include "test_readouts.moc"
