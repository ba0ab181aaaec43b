// SPDX-License-Identifier: MIT
// The read-outs of a step run, "Текущий шаг" and "Пройденное расстояние", on the real window:
// a number of any length shows with every digit, a step whose text fits asks the window for
// no new layout, and a read-out looks exactly as a label with its text would.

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

// Whether every character of the read-out is on the screen: its box holds the whole text inside
// the window, nothing is drawn over it, and its first and last characters leave their green on
// the window's picture.
void expectWhole(const PanelFixture& p, panel::Label* readout) {
    const char* name = readout == p.c().currentStepReadout ? "the current step" : "the distance";
    const QRect box = readout->geometry();
    QVERIFY2(box.width() >= readout->sizeHint().width(), name);
    QVERIFY2(QRect(QPoint(0, 0), p.form->size()).contains(box), name);
    const QObjectList& stacked = p.form->children();
    for (qsizetype i = stacked.indexOf(readout) + 1; i < stacked.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(stacked[i]);
        // The outline around a read-out stands above it by design, as long as the read-out
        // stays between its sides.
        if (!above || !above->isVisible() || above->isWindow())
            continue;
        const QRect around = above->geometry();
        QVERIFY2(!around.intersects(box) ||
                     (around.left() <= box.left() && around.right() >= box.right()),
                 qPrintable(QStringLiteral("%1 covers %2")
                                .arg(QString::fromUtf8(describe(above)), QLatin1String(name))));
    }
    // One character cell at each end of the text, which is aligned right.
    const QImage picture = p.form->grab().toImage();
    const int cell = readout->fontMetrics().horizontalAdvance(u'0');
    const int textLeft =
        box.right() + 1 - readout->fontMetrics().horizontalAdvance(readout->text());
    auto greenIn = [&picture](int left, int right, int top, int bottom) {
        int green = 0;
        for (int x = std::max(left, 0); x <= right && x < picture.width(); ++x)
            for (int y = top; y <= bottom; ++y)
                green += picture.pixel(x, y) == readoutGreen ? 1 : 0;
        return green;
    };
    QVERIFY2(greenIn(textLeft, textLeft + cell - 1, box.top(), box.bottom()) > 0,
             qPrintable(QStringLiteral("the first character of %1 is hidden").arg(name)));
    QVERIFY2(greenIn(box.right() + 1 - cell, box.right(), box.top(), box.bottom()) > 0,
             qPrintable(QStringLiteral("the last character of %1 is hidden").arg(name)));
}

} // namespace

class ReadoutsTest : public QObject {
    Q_OBJECT
private slots:
    void distanceOfARunShowsEveryDigit_data();
    void distanceOfARunShowsEveryDigit();
    void currentStepShowsEveryDigit_data();
    void currentStepShowsEveryDigit();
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
