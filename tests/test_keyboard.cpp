// SPDX-License-Identifier: MIT
// The keyboard and the focus: text typed into a list's field is never a pick, the focus never
// lands in an entry on its own, the Tab key follows the window, and the window never stays
// minimised.

#include "panel_fixture.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

namespace {

using panel::PanelControls;
using panel::layout::Member;

// The controls that can take the focus, by what they are.
const std::pair<const char*, Member> focusable[] = {
    {"port list", &PanelControls::portList},
    {"baud list", &PanelControls::baudList},
    {"open", &PanelControls::openButton},
    {"close", &PanelControls::closeButton},
    {"coarse left", &PanelControls::coarseLeftButton},
    {"coarse right", &PanelControls::coarseRightButton},
    {"fine left", &PanelControls::fineLeftButton},
    {"fine right", &PanelControls::fineRightButton},
    {"step count", &PanelControls::stepCountBox},
    {"step period", &PanelControls::stepPeriodBox},
    {"step length", &PanelControls::stepLengthBox},
    {"steps per mm", &PanelControls::stepsPerMmBox},
    {"<<", &PanelControls::leftDirectionButton},
    {">>", &PanelControls::rightDirectionButton},
    {"Start", &PanelControls::startButton},
    {"Stop", &PanelControls::stopButton},
};

// What a control of the window is (a list's field counts as its list).
QString whatIs(const PanelControls& controls, const QWidget* widget) {
    // Qt reports no focus widget at all when no window of the application is active.
    if (!widget)
        return QStringLiteral("(none)");
    // The field of an editable QComboBox is its child, so one step up finds the list. A widget
    // without a parent passes through, as qobject_cast of null gives null.
    if (auto* list = qobject_cast<QComboBox*>(widget->parentWidget()))
        widget = list;
    for (const auto& [what, member] : focusable)
        if (panel::layout::widgetOf(controls, member) == widget)
            return QString::fromUtf8(what);
    return QStringLiteral("(another widget)");
}

} // namespace

// Each data row runs on a panel of its own, started with the port closed; a test that needs the
// port opens it. Focus is compared by the names in `focusable`, so a failure reads "open" against
// "close" and not as two pointers.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Without an active window QApplication::focusWidget() is null, and the tests here would have
    // nowhere to send their keys.
    void init() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start();
        panel_->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel_->form.get()));
    }
    void cleanup() { panel_.reset(); }

    void typedTextIsNeverAPick_data();
    void typedTextIsNeverAPick();
    void focusGoesToTheControlToUseNext_data();
    void focusGoesToTheControlToUseNext();
    void tabShowsTheCaretAtTheEndOfAnEntry_data();
    void tabShowsTheCaretAtTheEndOfAnEntry();
    void wheelTurnsOnlyTheFocusedList_data();
    void wheelTurnsOnlyTheFocusedList();
    void tabCycleFollowsTheWindow_data();
    void tabCycleFollowsTheWindow();
    void holdButtonsTakeTheFocusOnlyOnAClick();
    void windowNeverStaysMinimised_data();
    void windowNeverStaysMinimised();

private:
    PanelFixture& p() { return *panel_; }
    // The control that has the focus.
    QString focusedName() { return whatIs(p().c(), QApplication::focusWidget()); }
    // Presses `key` from the present focus until that control comes round again, and returns the
    // names met on the way, the first one included once.
    QStringList tabCycle(Qt::Key key);
    std::unique_ptr<PanelFixture> panel_;
};

// Two lists, three texts and seven ways of leaving the field make 42 rows.
void KeyboardTest::typedTextIsNeverAPick_data() {
    QTest::addColumn<Member>("list");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leaving");
    const QStringList ways{"Tab", "Shift+Tab",          "click elsewhere",       "Return",
                           "Esc", "window deactivated", "list opened and closed"};
    const QList<std::tuple<const char*, Member, QStringList>> texts{
        {"port list", &PanelControls::portList, {"COM5", "COM77", ""}},
        {"baud list", &PanelControls::baudList, {"19200", "12345", ""}},
    };
    for (const auto& [what, list, typed] : texts)
        for (const QString& text : typed)
            for (const QString& way : ways)
                QTest::addRow("%s \"%s\", %s", what, qPrintable(text), qPrintable(way))
                    << list << text << way;
}

// Types into the field, leaves it in the given way, then opens the port and closes the window. The
// pick made before the typing must survive at each stage: in the list's index, in the port opened
// and in the saved configuration.
void KeyboardTest::typedTextIsNeverAPick() {
    QFETCH(Member, list);
    QFETCH(QString, typed);
    QFETCH(QString, leaving);
    auto* box = qobject_cast<QComboBox*>(p().widget(list));
    // The index is the pick; the text in the field may differ from it while the operator types.
    const int pickedBefore = box->currentIndex();
    box->setFocus(Qt::TabFocusReason);
    p().type(box->lineEdit(), typed);

    if (leaving == u"Tab") {
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
    } else if (leaving == u"Shift+Tab") {
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(box->lineEdit(), Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (leaving == u"click elsewhere") {
        QTest::mouseClick(p().c().stepLengthBox, Qt::LeftButton);
    } else if (leaving == u"Return") {
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    } else if (leaving == u"Esc") {
        QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
    } else if (leaving == u"window deactivated") {
        // Lives only in this branch: once the panel is seen to lose its activation, the case is
        // made, and the panel may become active again for the click on the open button.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!p().form->isActiveWindow());
    } else {
        // Escape goes to the popup's view, not to the field, so this closes the list without
        // choosing and differs from the "Esc" case.
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!box->view()->isVisible());
    }
    QCOMPARE(box->currentIndex(), pickedBefore);
    // Left, the port's field shows the pick again; the rate's keeps the typed rate.
    const bool left =
        leaving != u"Return" && leaving != u"Esc" && leaving != u"list opened and closed";
    const QString shown = box == p().c().portList ? QStringLiteral("COM1") : typed;
    // After Return, Escape or a closed popup the focus is still in the field, so what it shows is
    // not checked until the open button has been clicked.
    if (left)
        QCOMPARE(box->currentText(), shown);

    p().click(p().c().openButton);
    // The port opened comes from the pick: with "COM77" typed it is still 1.
    QCOMPARE(p().line()->commPort(), 1);
    // What the field shows is what was opened.
    QCOMPARE(box->currentText(), shown);
    if (box == p().c().baudList) {
        // The rate is the exception to the pick rule: the typed text itself is used, so "12345" is
        // expected to give the settings "12345,N,8,1" while the list's index stays where it was.
        QCOMPARE(p().vars().baudText, typed);
        // The line opens at the typed rate; a rate that is no number opens nothing.
        if (serial::LineSettings::withRate(typed))
            QCOMPARE(p().line()->settings(), typed + QStringLiteral(",N,8,1"));
        else
            QVERIFY(!p().line()->isOpen());
    }
    // Closing the window comes before the configuration is read, so that what is read includes
    // whatever the window saves on its way out.
    p().form->close();
    // The lines end in CR LF; splitting at LF leaves the CR on each piece, which is why the
    // expected values carry it.
    const QList<QByteArray> lines = p().config().split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[0], QByteArray("1\r"));
    // The same in every row, whatever was typed into either list.
    QCOMPARE(lines[1], QByteArray("4\r"));
}

void KeyboardTest::focusGoesToTheControlToUseNext_data() {
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<bool>("byMouse");
    // Each entry holds whether the port is opened first, the button pressed, and the button
    // expected to have the focus afterwards. Pressing the first makes the second the one to use
    // next, so a pair can be walked in both directions.
    const QList<std::tuple<bool, const char*, const char*>> steps{
        {false, ">>", "<<"},
        {false, "Открыть порт", "Закрыть порт"},
        {true, "Закрыть порт", "Открыть порт"},
        {true, "Start", "Stop"},
    };
    for (bool byMouse : {false, true})
        for (const auto& [open, control, after] : steps)
            QTest::addRow("%s by %s", control, byMouse ? "mouse" : "Space")
                << open << QString::fromUtf8(control) << QString::fromUtf8(after) << byMouse;
}

void KeyboardTest::focusGoesToTheControlToUseNext() {
    QFETCH(bool, openFirst);
    QFETCH(QString, control);
    QFETCH(QString, focusAfter);
    QFETCH(bool, byMouse);
    if (openFirst)
        p().openPort();
    // Finds a button by its caption at the time of the call. qFatal ends the program, so a caption
    // that matches nothing never gives the caller a null pointer.
    auto buttonCaptioned = [this](const QString& caption) {
        for (auto* button : p().form->findChildren<QAbstractButton*>())
            if (button->text() == caption)
                return button;
        qFatal("no button %s", qPrintable(caption));
    };
    // The check inside returns only from this lambda: on a disabled button nothing is pressed, the
    // row is marked as failed and the caller goes on to its focus check.
    auto press = [byMouse](QAbstractButton* button) {
        QVERIFY(button->isEnabled());
        if (byMouse) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // The focus is set first because a key goes to the button only if it has the focus;
            // the mouse case leaves it to the click.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
    };
    QStringList entries;
    // The search goes down through all children, so the fields inside the lists are among the
    // boxes as well as the plain entries.
    const auto boxes = p().form->findChildren<QLineEdit*>();
    for (const QLineEdit* box : boxes)
        entries << box->text();

    // There and back: each control of the pair gives the focus to the other.
    for (const auto& [from, to] :
         {std::pair{control, focusAfter}, std::pair{focusAfter, control}}) {
        // For Start and Stop the loop presses Start, expects the focus on Stop, types a "5", then
        // presses Stop and expects Start. The second round works only if the first has enabled the
        // partner.
        press(buttonCaptioned(from));
        QAbstractButton* next = buttonCaptioned(to);
        QTRY_COMPARE(QApplication::focusWidget(), next);
        // A keystroke goes to the button, not into an entry.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    }
    QStringList after;
    for (const QLineEdit* box : boxes)
        after << box->text();
    // One comparison after both rounds is enough: a "5" that landed in an entry in either round
    // would still be there.
    QCOMPARE(after, entries);
}

void KeyboardTest::tabShowsTheCaretAtTheEndOfAnEntry_data() {
    QTest::addColumn<Member>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Member>("entry");
    QTest::addColumn<QString>("afterTyping");
    // Named as Member so that the stream operators below push that type; QtTest rejects a value
    // whose type differs from its column's.
    const Member open = &PanelControls::openButton, steps = &PanelControls::stepCountBox,
                 period = &PanelControls::stepPeriodBox, port = &PanelControls::portList,
                 rate = &PanelControls::baudList;
    // The expected text is the entry's starting text with a "0" added: "10" becomes "100", and
    // further down "9600" becomes "96000" and "COM1" becomes "COM10". Had the text been selected,
    // only "0" would be left.
    QTest::newRow("steps by Tab") << open << Qt::Key_Tab << steps << "100";
    QTest::newRow("steps by Shift+Tab") << period << Qt::Key_Backtab << steps << "100";
    QTest::newRow("rate by Tab") << port << Qt::Key_Tab << rate << "96000";
    QTest::newRow("rate by Shift+Tab") << open << Qt::Key_Backtab << rate << "96000";
    QTest::newRow("port by Shift+Tab") << rate << Qt::Key_Backtab << port << "COM10";
}

// A keystroke adds to the text instead of replacing it: "5" typed into the rate must not make
// 5 baud of 115200.
void KeyboardTest::tabShowsTheCaretAtTheEndOfAnEntry() {
    QFETCH(Member, from);
    QFETCH(Qt::Key, key);
    QFETCH(Member, entry);
    QFETCH(QString, afterTyping);
    p().widget(from)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), key,
                    key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(focusedName(), whatIs(p().c(), p().widget(entry)));
    // An editable QComboBox keeps the focus itself and passes keys on to its field, so for the two
    // lists this cast gives null and the field is fetched from the list. The step count is a line
    // edit and takes the focus directly.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field)
        field = qobject_cast<QComboBox*>(p().widget(entry))->lineEdit();
    QVERIFY(!field->hasSelectedText());
    // The caret is checked apart from the selection: with nothing selected but the caret at the
    // start, the digit would go in front of the text.
    QCOMPARE(field->cursorPosition(), field->text().size());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0"));
    QCOMPARE(field->text(), afterTyping);
}

void KeyboardTest::wheelTurnsOnlyTheFocusedList_data() {
    QTest::addColumn<Member>("list");
    QTest::addColumn<bool>("focused");
    const std::pair<const char*, Member> lists[] = {{"port list", &PanelControls::portList},
                                                    {"baud list", &PanelControls::baudList}};
    for (const auto& [what, list] : lists)
        for (const bool focused : {false, true})
            QTest::addRow("%s, %s", what, focused ? "focused" : "passed over") << list << focused;
}

// The wheel as the X server reports it, over the list: the pointer passing over a list on its
// way elsewhere changes nothing; the list that has the focus moves on by one entry.
void KeyboardTest::wheelTurnsOnlyTheFocusedList() {
    // The wheel is turned by a separate program, so the event takes the whole way through the X
    // server to the widget under the pointer, which need not be the one with the focus.
    QFETCH(Member, list);
    QFETCH(bool, focused);
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("the wheel is turned through the X server");
    auto* box = qobject_cast<QComboBox*>(p().widget(list));
    QWidget* other = p().c().stepLengthBox;
    (focused ? static_cast<QWidget*>(box) : other)->setFocus(Qt::MouseFocusReason);
    const int before = box->currentIndex();
    const QString shown = box->currentText();
    // There has to be an entry after the current one; on the last entry the wheel could not move
    // the list, and the test would say nothing about the focus.
    QVERIFY(before >= 0 && before + 1 < box->count());
    // xdotool moves the pointer in screen coordinates, so the middle of the list is mapped from
    // its own.
    const QPoint over = box->mapToGlobal(box->rect().center());
    QProcess wheel;
    // X reports a wheel step as a click of a button: 5 is one step down, which moves a list to its
    // next entry.
    wheel.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                 QStringLiteral("click"), QStringLiteral("5")});
    // Fails also when xdotool cannot be started, not only when it reports an error.
    QVERIFY2(wheel.waitForFinished(10000) && wheel.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(wheel.readAllStandardError())));
    if (focused) {
        // The helper's exit does not mean the event has been handled, so the change is waited for.
        QTRY_COMPARE(box->currentIndex(), before + 1);
        return;
    }
    // Nothing to wait for: give the X server's events time to arrive and be handled.
    QTest::qWait(300);
    QCOMPARE(box->currentIndex(), before);
    QCOMPARE(box->currentText(), shown);
    // Turning the wheel over a list must not draw the focus to it either.
    QCOMPARE(QApplication::focusWidget(), other);
}

QStringList KeyboardTest::tabCycle(Qt::Key key) {
    QStringList cycle{focusedName()};
    // The limit is above the 16 named controls. If the focus never returns to where it began, the
    // loop still ends, and the overlong list fails the caller's comparison.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key,
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        const QString name = focusedName();
        // The return to the start is not recorded but does leave the focus there, so a second
        // cycle can begin from the same control.
        if (name == cycle.first())
            break;
        cycle << name;
    }
    return cycle;
}

void KeyboardTest::tabCycleFollowsTheWindow_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("cycle");
    // "<<" is disabled while left, the design direction, is selected.
    QTest::newRow("port closed") << false
                                 << QStringList{"port list",    "baud list",   "open",
                                                "step count",   "step period", "step length",
                                                "steps per mm", ">>"};
    // The close button takes the place of the open button, and Start joins at the end. The four
    // hold buttons are in neither cycle, as their click-only focus policy keeps them out of the
    // Tab order.
    QTest::newRow("port open") << true << QStringList{"port list",    "baud list",   "close",
                                                      "step count",   "step period", "step length",
                                                      "steps per mm", ">>",          "Start"};
}

void KeyboardTest::tabCycleFollowsTheWindow() {
    QFETCH(bool, open);
    QFETCH(QStringList, cycle);
    // The first focus at start is the port list.
    QCOMPARE(focusedName(), QStringLiteral("port list"));
    if (open) {
        p().openPort();
        // Opening the port may move the focus, and the expected cycle begins at the port list.
        p().c().portList->setFocus(Qt::TabFocusReason);
    }
    QCOMPARE(tabCycle(Qt::Key_Tab), cycle);
    // Backwards the cycle still begins at the same control and then runs from the end: a, b, c, d
    // becomes a, d, c, b.
    QStringList backwards{cycle.first()};
    for (qsizetype i = cycle.size() - 1; i > 0; --i)
        backwards << cycle[i];
    QCOMPARE(tabCycle(Qt::Key_Backtab), backwards);
}

void KeyboardTest::holdButtonsTakeTheFocusOnlyOnAClick() {
    p().openPort();
    for (QAbstractButton* hold : {p().c().coarseLeftButton, p().c().coarseRightButton,
                                  p().c().fineLeftButton, p().c().fineRightButton}) {
        QCOMPARE(hold->focusPolicy(), Qt::ClickFocus);
        // A click is a press and a release, so each one begins and ends a hold; the frames this
        // may send are drained at the end.
        QTest::mouseClick(hold, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), hold);
    }
    p().drain();
}

void KeyboardTest::windowNeverStaysMinimised_data() {
    QTest::addColumn<bool>("throughWindowManager");
    QTest::newRow("the window's own state") << false;
    QTest::newRow("a request to the window manager") << true;
}

void KeyboardTest::windowNeverStaysMinimised() {
    QFETCH(bool, throughWindowManager);
    // Without a window manager, nobody answers a request to minimise.
    if (throughWindowManager && qEnvironmentVariableIsEmpty("PANEL_TEST_WINDOW_MANAGER"))
        QSKIP("needs a window manager: tests/support/with-window-manager runs this");
    p().openPort();
    // The button stays down while the window is minimised: that is the case where a stream left
    // running would be out of the operator's sight.
    QAbstractButton* hold = p().c().coarseLeftButton;
    QTest::mousePress(hold, Qt::LeftButton);
    QVERIFY(p().streaming(motion::Hold::CoarseLeft));

    if (throughWindowManager)
        p().form->windowHandle()->showMinimized();
    else
        p().form->setWindowState(Qt::WindowMinimized);
    // The release comes only at the end of the test, so here it is the minimising that must have
    // ended the stream.
    QTRY_VERIFY(!p().streaming(motion::Hold::CoarseLeft));
    // Only the one bit is tested, as windowState() is a set of flags and others may be on.
    QTRY_VERIFY(!(p().form->windowState() & Qt::WindowMinimized));
    QTRY_VERIFY(p().form->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(p().form.get()));
    // Being visible again is not enough: the window must also be active, or the keyboard would not
    // reach it.
    QTRY_VERIFY(p().form->isActiveWindow());
    // Gives Qt the release that matches the press, after all the checks, so that it cannot be what
    // made them pass.
    QTest::mouseRelease(hold, Qt::LeftButton);
    p().drain();
}

QTEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
