// SPDX-License-Identifier: MIT
// What assistive technology is told about the window: each control's name and description,
// the read-outs' values and the port's state.

#include "panel_fixture.h"

#include <QAccessible>

namespace {

using panel::PanelControls;
using panel::layout::Member;

QAccessibleInterface* accessible(QWidget* widget) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(widget);
    if (!found)
        qFatal("no accessible interface for %s", describe(widget).constData());
    return found;
}

QString nameOf(QWidget* widget) {
    return accessible(widget)->text(QAccessible::Name);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start();
    }
    void cleanup() { panel_.reset(); }

    void controlsAreNamed_data();
    void controlsAreNamed();
    void entriesAndButtonsAreDescribed();
    void readOutsGiveTheirValues();
    void indicatorNamesThePortState();

private:
    PanelFixture& p() { return *panel_; }
    std::unique_ptr<PanelFixture> panel_;
};

void AccessibilityTest::controlsAreNamed_data() {
    QTest::addColumn<Member>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("steps") << Member(&PanelControls::stepCountBox) << "Число шагов";
    QTest::newRow("period") << Member(&PanelControls::stepPeriodBox) << "Период шагов,мс";
    QTest::newRow("length") << Member(&PanelControls::stepLengthBox) << "Длина шага,мм";
    QTest::newRow("steps per mm") << Member(&PanelControls::stepsPerMmBox) << "Число шагов на мм";
    QTest::newRow("port list") << Member(&PanelControls::portList) << "COM-порт";
    QTest::newRow("baud list") << Member(&PanelControls::baudList) << "Скорость порта";
    QTest::newRow("current step") << Member(&PanelControls::currentStepReadout) << "Текущий шаг";
    QTest::newRow("distance") << Member(&PanelControls::distanceReadout)
                              << "Пройденное расстояние, мм";
    QTest::newRow("left fine") << Member(&PanelControls::fineLeftButton) << "ПЛАВНО налево";
    QTest::newRow("right fine") << Member(&PanelControls::fineRightButton) << "ПЛАВНО направо";
    QTest::newRow("left") << Member(&PanelControls::leftDirectionButton) << "Налево";
    QTest::newRow("right") << Member(&PanelControls::rightDirectionButton) << "Направо";
    QTest::newRow("stop") << Member(&PanelControls::stopButton) << "Stop";
}

void AccessibilityTest::controlsAreNamed() {
    QFETCH(Member, control);
    QFETCH(QString, name);
    QCOMPARE(nameOf(p().widget(control)), name);
}

void AccessibilityTest::entriesAndButtonsAreDescribed() {
    const QList<std::pair<QWidget*, const char*>> expected{
        {p().c().stepPeriodBox, "миллисекундах: от 1 до 2147483647"},
        {p().c().stepLengthBox, "миллиметрах"},
        {p().c().stepsPerMmBox, "от 0 до 32767"},
        {p().c().coarseLeftButton, "Пока кнопка нажата"},
        {p().c().coarseRightButton, "направо: 50 шагов каждые 120 мс"},
        {p().c().fineLeftButton, "8 шагов каждые 100 мс"},
        {p().c().stopButton, "Esc"},
    };
    for (const auto& [control, part] : expected) {
        const QString description = accessible(control)->text(QAccessible::Description);
        QVERIFY2(description.contains(QString::fromUtf8(part)),
                 qPrintable(QStringLiteral("%1: %2").arg(nameOf(control), description)));
    }
    // No control shows a tooltip; the descriptions stand in for them.
    for (const QWidget* control : p().form->findChildren<QWidget*>())
        QVERIFY2(control->toolTip().isEmpty(), describe(control).constData());
}

void AccessibilityTest::readOutsGiveTheirValues() {
    p().openPort(QStringLiteral("115200"));
    p().type(p().c().stepPeriodBox, QStringLiteral("1"));
    p().type(p().c().stepCountBox, QStringLiteral("3"));
    p().click(p().c().startButton);
    QTRY_VERIFY(!p().running());
    QCOMPARE(accessible(p().c().currentStepReadout)->text(QAccessible::Value), QStringLiteral("3"));
    QCOMPARE(accessible(p().c().distanceReadout)->text(QAccessible::Value), QStringLiteral("30"));
    QCOMPARE(nameOf(p().c().currentStepReadout), QStringLiteral("Текущий шаг"));
    // A list's value is its text.
    QCOMPARE(accessible(p().c().baudList)->text(QAccessible::Value), QStringLiteral("115200"));
    p().drain();
}

void AccessibilityTest::indicatorNamesThePortState() {
    QWidget* indicator = p().c().portIndicator;
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    p().openPort();
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт открыт"));
    p().click(p().c().closeButton);
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    p().openPort();
    p().far.hangUp();
    QTRY_COMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
