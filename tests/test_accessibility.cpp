// SPDX-License-Identifier: MIT
// What assistive technology is told about the window: each control's name and description,
// the read-outs' values and the port's state.

#include "panel_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>

namespace {

using panel::CommandButton;
using panel::PanelControls;
using panel::layout::Member;

QAccessibleInterface* accessible(QWidget* widget) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(widget);
    // Ends the test program here, so callers may use the result without a null check. Qt keeps
    // ownership of the interface.
    if (!found)
        qFatal("no accessible interface for %s", describe(widget).constData());
    return found;
}

QString nameOf(QWidget* widget) {
    return accessible(widget)->text(QAccessible::Name);
}

} // namespace

// Qt Test calls init and cleanup around every test function and every data row, so each one starts
// on a new panel and no port state or typed text carries over.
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
    void entriesGiveTheirWholeTextAsOneRun_data();
    void entriesGiveTheirWholeTextAsOneRun();
    void directionButtonsSayTheSelectedOne();
    void startSaysWhereTheLastRunEnded();

private:
    // Valid only between init and cleanup. The _data functions run outside that span, when there
    // is no panel to refer to.
    PanelFixture& p() { return *panel_; }
    std::unique_ptr<PanelFixture> panel_;
};

// Rows hold pointers to members of PanelControls rather than widgets, because the table is filled
// before init has made a panel. The test resolves them against its own panel.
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
    // This table can hold the widgets themselves, as it is built inside the test. Each text is
    // only a fragment that the description must contain, so the wording around it may change.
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
        // The fragments are plain char strings in UTF-8 and have to be decoded before they are
        // compared with the Cyrillic description.
        QVERIFY2(description.contains(QString::fromUtf8(part)),
                 qPrintable(QStringLiteral("%1: %2").arg(nameOf(control), description)));
    }
    // No control shows a tooltip; the descriptions stand in for them.
    for (const QWidget* control : p().form->findChildren<QWidget*>())
        QVERIFY2(control->toolTip().isEmpty(), describe(control).constData());
}

void AccessibilityTest::readOutsGiveTheirValues() {
    p().openPort(QStringLiteral("115200"));
    // One millisecond a step and three steps keep the run short, well within the time the wait
    // below allows.
    p().type(p().c().stepPeriodBox, QStringLiteral("1"));
    p().type(p().c().stepCountBox, QStringLiteral("3"));
    p().click(p().c().startButton);
    // The run goes on while events are processed, so its end is polled for; the read-outs are
    // looked at only then.
    QTRY_VERIFY(!p().running());
    QCOMPARE(accessible(p().c().currentStepReadout)->text(QAccessible::Value), QStringLiteral("3"));
    // Three steps read as 30, that is 10 mm a step. The length is not typed here, so this rests on
    // the value the panel starts with.
    QCOMPARE(accessible(p().c().distanceReadout)->text(QAccessible::Value), QStringLiteral("30"));
    // The name must stay the label after the value has changed.
    QCOMPARE(nameOf(p().c().currentStepReadout), QStringLiteral("Текущий шаг"));
    // A list's value is its text.
    QCOMPARE(accessible(p().c().baudList)->text(QAccessible::Value), QStringLiteral("115200"));
    p().drain();
}

void AccessibilityTest::indicatorNamesThePortState() {
    QWidget* indicator = p().c().portIndicator;
    // Checked before the first opening, so that the later change is known to come from openPort.
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    p().openPort();
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт открыт"));
    p().click(p().c().closeButton);
    QCOMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
    // Opened once more, so that the hang-up meets an open port and the name has something to
    // change from.
    p().openPort();
    p().far.hangUp();
    // Nobody clicked this time: the panel has to notice the loss by itself, hence the polling,
    // where the close button's effect is compared at once.
    QTRY_COMPARE(nameOf(indicator), QStringLiteral("Порт закрыт"));
}

void AccessibilityTest::entriesGiveTheirWholeTextAsOneRun_data() {
    QTest::addColumn<Member>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("steps, one digit") << Member(&PanelControls::stepCountBox) << "1";
    QTest::newRow("period") << Member(&PanelControls::stepPeriodBox) << "1000";
    // With no characters the loop over offsets does not run; the row checks that count, text and
    // value are empty and that the interfaces exist.
    QTest::newRow("length, empty") << Member(&PanelControls::stepLengthBox) << "";
    // The leading space counts as a character: the run must go from 0 to 3.
    QTest::newRow("steps per mm") << Member(&PanelControls::stepsPerMmBox) << " 64";
    QTest::newRow("baud list's field") << Member(&PanelControls::baudList) << "115200";
}

// A screen reader builds what it speaks from the runs of text attributes: a run that does not
// hold its offset, or stops short of the end, loses characters.
void AccessibilityTest::entriesGiveTheirWholeTextAsOneRun() {
    QFETCH(Member, control);
    QFETCH(QString, text);
    QWidget* widget = p().widget(control);
    // Null for a combo box, whose text lives in an inner line edit fetched below. A list that is
    // not editable has none, and the check after it fails.
    auto* entry = qobject_cast<QLineEdit*>(widget);
    if (auto* list = qobject_cast<QComboBox*>(widget))
        entry = list->lineEdit();
    QVERIFY(entry);
    // Set directly, not typed, so a validator does not stand in the way of the row's text.
    entry->setText(text);
    QAccessibleTextInterface* shown = accessible(entry)->textInterface();
    QVERIFY(shown);
    QCOMPARE(shown->characterCount(), text.size());
    QCOMPARE(shown->text(0, shown->characterCount()), text);
    QCOMPARE(accessible(entry)->text(QAccessible::Value), text);
    // Every offset must report the same run. For "1000" the offsets 0 to 3 each have to answer 0
    // and 4.
    for (int offset = 0; offset < text.size(); ++offset) {
        // Neither -1 can pass the comparisons, so an implementation that leaves the two unwritten
        // fails.
        int start = -1;
        int end = -1;
        shown->attributes(offset, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, int(text.size()));
    }
    QVERIFY(accessible(entry)->editableTextInterface());
}

void AccessibilityTest::directionButtonsSayTheSelectedOne() {
    CommandButton* left = p().c().leftDirectionButton;
    CommandButton* right = p().c().rightDirectionButton;
    // The selected direction's button is the disabled one, so the enabled one is the only one that
    // can be clicked.
    CommandButton* enabled = left->isEnabled() ? left : right;
    // Two rounds cover both directions whichever is selected at the start, and end on that one
    // again.
    for (int change = 0; change < 2; ++change) {
        const bool leftSelected = !left->isEnabled();
        const QString selected = leftSelected ? QStringLiteral("Выбрано направление налево.")
                                              : QStringLiteral("Выбрано направление направо.");
        // Both buttons must open with the same sentence, so the selection can be learned from
        // either.
        for (QWidget* button : {left, right})
            QVERIFY2(accessible(button)->text(QAccessible::Description).startsWith(selected),
                     qPrintable(accessible(button)->text(QAccessible::Description)));
        QCOMPARE(nameOf(left), QStringLiteral("Налево"));
        p().click(enabled);
        // The click swaps the two. If left was selected it was disabled, and after the click on
        // right it must be enabled: true on both sides.
        QCOMPARE(left->isEnabled(), leftSelected);
        enabled = enabled == left ? right : left;
    }
}

void AccessibilityTest::startSaysWhereTheLastRunEnded() {
    CommandButton* start = p().c().startButton;
    // Taken before any run; the later texts are this one with a sentence put in front.
    const QString plain = accessible(start)->text(QAccessible::Description);
    p().openPort(QStringLiteral("115200"));
    p().type(p().c().stepPeriodBox, QStringLiteral("1"));
    p().type(p().c().stepCountBox, QStringLiteral("3"));
    p().click(start);
    QTRY_VERIFY(!p().running());
    QCOMPARE(accessible(start)->text(QAccessible::Description),
             QStringLiteral("Пуск закончен: шаг 3, пройдено 30 мм. ") + plain);
    // The next run forgets it; Stop ends that one where it stands.
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    p().click(start);
    QCOMPARE(accessible(start)->text(QAccessible::Description), plain);
    p().click(p().c().stopButton);
    // Only the beginning is compared, since the step reached depends on how fast the test got to
    // Stop.
    QVERIFY(accessible(start)
                ->text(QAccessible::Description)
                .startsWith(QStringLiteral("Пуск закончен: шаг ")));
    p().drain();
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
