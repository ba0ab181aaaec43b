// SPDX-License-Identifier: MIT
// What assistive technology is told about the window: each control's name and description,
// the read-outs' values and the port's state.

#include "panel_fixture.h"

#include <QAccessible>

namespace {

QAccessibleInterface* accessible(QWidget* widget) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(widget);
    if (!found)
        qFatal("no accessible interface for %s", qPrintable(widget->objectName()));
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
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    QTest::newRow("steps") << "txtPulsePeriod"
                           << "Число шагов";
    QTest::newRow("period") << "txtPulseNum"
                            << "Период шагов,мс";
    QTest::newRow("length") << "txtWidth"
                            << "Длина шага,мм";
    QTest::newRow("steps per mm") << "txtConst"
                                  << "Число шагов на мм";
    QTest::newRow("port list") << "Combo1"
                               << "COM-порт";
    QTest::newRow("baud list") << "Combo2"
                               << "Скорость порта";
    QTest::newRow("current step") << "Label6"
                                  << "Текущий шаг";
    QTest::newRow("distance") << "Label11"
                              << "Пройденное расстояние, мм";
    QTest::newRow("left fine") << "Command2"
                               << "ПЛАВНО налево";
    QTest::newRow("right fine") << "Command3"
                                << "ПЛАВНО направо";
    QTest::newRow("left") << "btnLdir"
                          << "Налево";
    QTest::newRow("right") << "btnRdir"
                           << "Направо";
    QTest::newRow("stop") << "Command1"
                          << "Stop";
}

void AccessibilityTest::controlsAreNamed() {
    QFETCH(QString, object);
    QFETCH(QString, name);
    QCOMPARE(nameOf(p().child<QWidget>(qPrintable(object))), name);
}

void AccessibilityTest::entriesAndButtonsAreDescribed() {
    const QList<std::pair<const char*, const char*>> expected{
        {"txtPulseNum", "миллисекундах: от 1 до 2147483647"},
        {"txtWidth", "миллиметрах"},
        {"txtConst", "от 0 до 32767"},
        {"btnLeft", "Пока кнопка нажата"},
        {"btnRight", "направо: 50 шагов каждые 120 мс"},
        {"Command2", "8 шагов каждые 100 мс"},
        {"Command1", "Esc"},
    };
    for (const auto& [object, part] : expected) {
        const QString description =
            accessible(p().child<QWidget>(object))->text(QAccessible::Description);
        QVERIFY2(description.contains(QString::fromUtf8(part)),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(object), description)));
    }
    // No control shows a tooltip; the descriptions stand in for them.
    for (const QWidget* control : p().form->findChildren<QWidget*>())
        QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName()));
}

void AccessibilityTest::readOutsGiveTheirValues() {
    p().openPort(QStringLiteral("115200"));
    p().type(p().textBox("txtPulseNum"), QStringLiteral("1"));
    p().type(p().textBox("txtPulsePeriod"), QStringLiteral("3"));
    p().click("btnStart");
    QTRY_VERIFY(!p().running());
    QCOMPARE(accessible(p().child<QWidget>("Label6"))->text(QAccessible::Value),
             QStringLiteral("3"));
    QCOMPARE(accessible(p().child<QWidget>("Label11"))->text(QAccessible::Value),
             QStringLiteral("30"));
    QCOMPARE(nameOf(p().child<QWidget>("Label6")), QStringLiteral("Текущий шаг"));
    // A list's value is its text.
    QCOMPARE(accessible(p().child<QWidget>("Combo2"))->text(QAccessible::Value),
             QStringLiteral("115200"));
    p().drain();
}

void AccessibilityTest::indicatorNamesThePortState() {
    QWidget* indicator = p().child<QWidget>("LED1");
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    p().openPort();
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт открыт"));
    p().click("btnClosePort");
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    p().openPort();
    p().far.hangUp();
    QTRY_COMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
