// SPDX-License-Identifier: MIT
#include "application_icon.h"
#include "panel_fixture.h"
#include "serial/device_path.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Every change of an enabled flag, with the port's state and the indicator's colour at that
// moment.
class FlagRecorder : public QObject {
public:
    // Installs itself as event filter on the given controls, so recording starts here and ends
    // when the recorder is destroyed, as Qt then drops the filter. Create it after any setup whose
    // changes should not count.
    FlagRecorder(const PanelFixture& panel, const QList<std::pair<QString, QWidget*>>& controls)
        : panel_(panel) {
        for (const auto& [what, control] : controls) {
            names_.insert(control, what);
            control->installEventFilter(this);
        }
    }
    // Entries stand in the order the changes happened; a test may clear the list between two
    // steps.
    QStringList changes;

protected:
    // Qt sends EnabledChange from within setEnabled, after the flag has changed, so the entry
    // shows the new flag beside the port and colour of that very moment, such as "close on, port
    // open, LED green". Setting a flag to the value it already has sends no event and leaves no
    // entry.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            // The cast holds because the constructor installs the filter on widgets alone.
            const auto* widget = static_cast<QWidget*>(watched);
            changes << QStringLiteral("%1 %2, port %3, LED %4")
                           .arg(names_.value(widget), widget->isEnabled() ? "on" : "off",
                                panel_.line()->isOpen() ? "open" : "closed",
                                panel_.led() == Qt::green ? "green" : "red");
        }
        // Returning false lets the event go on to the control, so watching does not alter its
        // behaviour.
        return false;
    }

private:
    // Held by reference, so the fixture must outlive the recorder.
    const PanelFixture& panel_;
    QHash<const QObject*, QString> names_;
};

// The buttons whose enabled flags follow the port, by what they are.
QList<std::pair<QString, QWidget*>> portButtons(const panel::PanelControls& c) {
    // The open button must stay first, because disabledWhileClosed drops the first entry. The
    // texts become the start of the recorded entries, and portButtonsFollowThePort matches on
    // "open " and "close ".
    return {{QStringLiteral("open"), c.openButton},
            {QStringLiteral("close"), c.closeButton},
            {QStringLiteral("coarse left"), c.coarseLeftButton},
            {QStringLiteral("coarse right"), c.coarseRightButton},
            {QStringLiteral("Stop"), c.stopButton},
            {QStringLiteral("fine left"), c.fineLeftButton},
            {QStringLiteral("fine right"), c.fineRightButton},
            {QStringLiteral("Start"), c.startButton}};
}

// Every button that only an open port enables, by what it is.
QList<std::pair<QString, QWidget*>> disabledWhileClosed(const panel::PanelControls& c) {
    QList<std::pair<QString, QWidget*>> buttons = portButtons(c);
    // Removes the open button, the one that works while the port is closed.
    buttons.removeFirst();
    return buttons;
}

} // namespace

// Drives the panel through clicks and typing, then checks its widgets, its variables, the serial
// line and the messages it showed. Each test function, and each row of a table, gets its own
// started fixture from init, so no open port, typed text or message carries over to the next.
class PanelTest : public QObject {
    Q_OBJECT
private slots:
    // As the executable does: every window of the application carries its icon.
    void initTestCase() {
        // Set before init builds the first panel. A window without an icon of its own reports the
        // application's, and windowIsFixedWithItsCaption relies on an icon being there.
        QGuiApplication::setWindowIcon(
            app::themeIcon(QStringLiteral(":/icons/hicolor"), QStringLiteral(PANEL_APP_ID)));
    }
    void init() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start();
    }
    // QTest calls this after a failed test too, so the fixture is destroyed before the next one is
    // built.
    void cleanup() { panel_.reset(); }

    void startsClosedInTheDesignState();
    void windowIsFixedWithItsCaption();
    void controlsCarryTheLayoutsObjectNames_data();
    void controlsCarryTheLayoutsObjectNames();
    void portButtonsFollowThePort();
    void pickedPortTenOpensPortTen();
    void typedBaudRateIsUsed();
    void typedPortNameIsIgnored();
    void failedOpenLeavesThePanelClosed_data();
    void failedOpenLeavesThePanelClosed();
    void lostPortClosesThePanelOnce();
    void escapeNeverClosesTheWindow();
    void closingReleasesThePortAndEnds();

private:
    std::unique_ptr<PanelFixture> panel_;
};

void PanelTest::startsClosedInTheDesignState() {
    PanelFixture& p = *panel_;
    QCOMPARE(p.led(), QColor(255, 0, 0));
    QVERIFY(!p.line()->isOpen());
    QVERIFY(p.c().openButton->isEnabled());
    // The button's name is passed as the failure text, since the line alone would not tell which
    // button of the loop was wrong.
    for (const auto& [what, button] : disabledWhileClosed(p.c()))
        QVERIFY2(!button->isEnabled(), qPrintable(what));
    // The disabled arrow marks the direction in force: left is off, right can be pressed, the
    // caption says "to the left" and the direction variable below is 1.
    QVERIFY(!p.c().leftDirectionButton->isEnabled());
    QVERIFY(p.c().rightDirectionButton->isEnabled());
    QCOMPARE(p.c().directionCaption->text(), QStringLiteral("Налево"));

    QCOMPARE(p.c().portList->currentIndex(), 0);
    QCOMPARE(p.c().portList->currentText(), QStringLiteral("COM1"));
    QCOMPARE(p.c().baudList->currentIndex(), 4);
    QCOMPARE(p.c().baudList->currentText(), QStringLiteral("9600"));
    // The variables must agree with what the lists show from the start: COM1 is port number 1, and
    // the baud rate is kept as text, not as a number.
    QCOMPARE(p.vars().portNumber, 1.0);
    QCOMPARE(p.vars().baudText, QStringLiteral("9600"));
    QCOMPARE(p.vars().stepIntervalMs, 1000.0);
    QCOMPARE(p.vars().stepsPerMm, 64.0f);
    QCOMPARE(p.vars().stepLengthMm, 10.0);
    QCOMPARE(p.vars().direction, std::int16_t(1));
    QVERIFY(!p.anyStream());
    QVERIFY(p.messages.isEmpty());
}

void PanelTest::windowIsFixedWithItsCaption() {
    PanelFixture& p = *panel_;
    const QString caption = p.form->windowTitle();
    // The caption as it stands, its 24 blanks and the one at its end included.
    QCOMPARE(caption, QStringLiteral("VANDREL                        Панель управления шаговым "
                                     "двигателем "));
    QCOMPARE(p.form->size(), QSize(537, 233));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(p.form->minimumSize(), p.form->maximumSize());
    const Qt::WindowFlags flags = p.form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!p.form->windowIcon().isNull());
    // Every control sits inside the window's client area.
    for (const QWidget* control : p.form->findChildren<QWidget*>()) {
        // A widget's geometry is given in its parent's coordinates, so it can be compared with the
        // form's rectangle just for direct children. Nested controls and separate windows are
        // passed over.
        if (!control->isWindow() && control->parentWidget() == p.form.get())
            QVERIFY2(p.form->rect().contains(control->geometry()), describe(control).constData());
    }
}

void PanelTest::controlsCarryTheLayoutsObjectNames_data() {
    using panel::PanelControls;
    using panel::layout::Member;
    QTest::addColumn<Member>("control"); // none for the window itself
    QTest::addColumn<QString>("name");
    // An empty Member holds std::monostate and stands for the window. Object names do not always
    // match the member names: stepCountBox is "txtPulsePeriod" and stepPeriodBox is "txtPulseNum".
    // Keep such pairs as they are, since the names are compared literally.
    const std::tuple<const char*, Member, const char*> names[] = {
        {"window", {}, "Form1"},
        {"port list", &PanelControls::portList, "Combo1"},
        {"baud list", &PanelControls::baudList, "Combo2"},
        {"open", &PanelControls::openButton, "btnOpenPort"},
        {"close", &PanelControls::closeButton, "btnClosePort"},
        {"port indicator", &PanelControls::portIndicator, "LED1"},
        {"coarse left", &PanelControls::coarseLeftButton, "btnLeft"},
        {"coarse right", &PanelControls::coarseRightButton, "btnRight"},
        {"fine left", &PanelControls::fineLeftButton, "Command2"},
        {"fine right", &PanelControls::fineRightButton, "Command3"},
        {"step count", &PanelControls::stepCountBox, "txtPulsePeriod"},
        {"step period", &PanelControls::stepPeriodBox, "txtPulseNum"},
        {"step length", &PanelControls::stepLengthBox, "txtWidth"},
        {"steps per mm", &PanelControls::stepsPerMmBox, "txtConst"},
        {"step count caption", &PanelControls::stepCountCaption, "Label3"},
        {"step period caption", &PanelControls::stepPeriodCaption, "Label4"},
        {"step length caption", &PanelControls::stepLengthCaption, "Label5"},
        {"steps per mm caption", &PanelControls::stepsPerMmCaption, "Label9"},
        {"<<", &PanelControls::leftDirectionButton, "btnLdir"},
        {">>", &PanelControls::rightDirectionButton, "btnRdir"},
        {"direction caption", &PanelControls::directionCaption, "Label8"},
        {"Start", &PanelControls::startButton, "btnStart"},
        {"Stop", &PanelControls::stopButton, "Command1"},
        {"current step", &PanelControls::currentStepReadout, "Label6"},
        {"distance", &PanelControls::distanceReadout, "Label11"},
        {"port frame", &PanelControls::portFrame, "Frame1"},
        {"hold frame", &PanelControls::holdFrame, "Frame2"},
        {"run frame", &PanelControls::runFrame, "Frame3"},
    };
    for (const auto& [what, control, name] : names)
        QTest::newRow(what) << control << QString::fromLatin1(name);
}

// The object names are the window's structure as the tools that walk its object tree see it
// (scripts/dump-object-tree): every control keeps the layout's own.
void PanelTest::controlsCarryTheLayoutsObjectNames() {
    QFETCH(panel::layout::Member, control);
    QFETCH(QString, name);
    PanelFixture& p = *panel_;
    // The cast gives both branches the same pointer type, which the conditional operator needs.
    const QWidget* widget = std::holds_alternative<std::monostate>(control)
                                ? static_cast<QWidget*>(p.form.get())
                                : p.widget(control);
    QCOMPARE(widget->objectName(), name);
}

// What a change of the port leaves: the buttons that send frames usable exactly while the port
// is open (never one enabled while it is closed, whatever the order the parts set them in),
// the port buttons the other way round, and the indicator green exactly while open.
void PanelTest::portButtonsFollowThePort() {
    PanelFixture& p = *panel_;
    const panel::PanelControls& c = p.c();
    // Created before the port is opened, so the changes made by the first opening are recorded
    // too.
    FlagRecorder recorder(p, portButtons(c));
    // A failing QCOMPARE returns from this lambda alone: the test is marked as failed, yet its
    // later steps still run.
    const auto expectFlags = [&](bool open) {
        QCOMPARE(c.openButton->isEnabled(), !open);
        QCOMPARE(c.closeButton->isEnabled(), open);
        for (panel::CommandButton* sender : {c.coarseLeftButton, c.coarseRightButton,
                                             c.fineLeftButton, c.fineRightButton, c.startButton})
            QCOMPARE(sender->isEnabled(), open);
        // Opening the port starts no run, so there is nothing to stop and the button stays off in
        // both states.
        QVERIFY(!c.stopButton->isEnabled());
        QCOMPARE(p.led(), open ? QColor(0, 255, 0) : QColor(255, 0, 0));
    };
    // Looks at the moments in between, which expectFlags cannot see: an entry such as "fine left
    // on, port closed, LED red" fails even if the button is off again at the end. The open and
    // close buttons send no frames and are left out.
    const auto noSenderOnWhileClosed = [&] {
        for (const QString& change : recorder.changes)
            if (!change.startsWith(u"open ") && !change.startsWith(u"close "))
                QVERIFY2(!change.contains(u" on, port closed"), qPrintable(change));
    };

    p.openPort();
    QCOMPARE(p.line()->commPort(), 1);
    // Baud rate, no parity, eight data bits and one stop bit.
    QCOMPARE(p.line()->settings(), QStringLiteral("9600,N,8,1"));
    expectFlags(true);
    noSenderOnWhileClosed();

    // Leaves the entries of the closing alone for the next check.
    recorder.changes.clear();
    p.click(c.closeButton);
    QVERIFY(!p.line()->isOpen());
    expectFlags(false);
    noSenderOnWhileClosed();

    // And it opens again.
    p.openPort();
    expectFlags(true);
    QVERIFY(p.messages.isEmpty());
}

void PanelTest::pickedPortTenOpensPortTen() {
    PanelFixture& p = *panel_;
    QVERIFY(p.far.linkAsPort(p.folder.path(), 10));
    // With the COM1 link gone, a panel that read just the first digit of "COM10" would find no
    // device instead of opening the wrong port unnoticed.
    QFile::remove(p.folder.filePath(QStringLiteral("COM1")));
    // The index counts from 0, so entry 9 is COM10.
    p.pick(p.c().portList, 9);
    QCOMPARE(p.c().portList->currentText(), QStringLiteral("COM10"));
    QCOMPARE(p.vars().portNumber, 10.0);
    p.openPort();
    QCOMPARE(p.line()->commPort(), 10);
    QCOMPARE(p.line()->devicePath(), p.folder.filePath(QStringLiteral("COM10")));
}

void PanelTest::typedBaudRateIsUsed() {
    PanelFixture& p = *panel_;
    p.type(p.c().baudList->lineEdit(), QStringLiteral("19200"));
    QCOMPARE(p.vars().baudText, QStringLiteral("19200"));
    // Typing a rate must not add it to the list, which would change this count.
    QCOMPARE(p.c().baudList->count(), 14);
    p.openPort();
    // The line settings are built from the typed text, and the check after it shows that opening
    // leaves that text alone.
    QCOMPARE(p.line()->settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(p.vars().baudText, QStringLiteral("19200"));
}

void PanelTest::typedPortNameIsIgnored() {
    PanelFixture& p = *panel_;
    p.type(p.c().portList->lineEdit(), QStringLiteral("COM5"));
    // By default an editable QComboBox adds the typed text as a new entry on Return. The count of
    // 10 at the end shows that this does not happen here, and the port number stays 1.
    QTest::keyClick(p.c().portList, Qt::Key_Return);
    QCOMPARE(p.vars().portNumber, 1.0);
    p.openPort();
    QCOMPARE(p.line()->commPort(), 1);
    QCOMPARE(p.c().portList->count(), 10);
}

// The cause selects a branch in the test, and its spelling must match there, since an unknown one
// falls through to the busy case. The expected text is a fragment of the Russian message: "device
// not found", "is not an integer" or "busy".
void PanelTest::failedOpenLeavesThePanelClosed_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no such device") << "missing"
                                    << "устройство не найдено";
    QTest::newRow("baud rate is a word") << "baud"
                                         << "не является целым";
    QTest::newRow("empty baud rate") << "empty baud"
                                     << "не является целым";
    QTest::newRow("device held by another") << "busy"
                                            << "занято";
}

void PanelTest::failedOpenLeavesThePanelClosed() {
    QFETCH(QString, cause);
    QFETCH(QString, expected);
    PanelFixture& p = *panel_;
    const QString link = p.folder.filePath(QStringLiteral("COM1"));
    // Declared outside the branches so that in the busy case it keeps the device open until the
    // test ends.
    motion::MotionEngine holder;
    if (cause == u"missing") {
        // The old link must go first, because QFile::link does not replace an existing file. The
        // new one points at a device that does not exist, so the name COM1 is still there but
        // leads nowhere.
        QFile::remove(link);
        QVERIFY(QFile::link(QStringLiteral("/dev/no-such-adapter"), link));
    } else if (cause == u"baud") {
        p.type(p.c().baudList->lineEdit(), QStringLiteral("fast"));
    } else if (cause == u"empty baud") {
        p.type(p.c().baudList->lineEdit(), QString());
    } else {
        // Takes the same port 1 in the same folder before the panel tries, so the click below
        // meets a device already in use.
        QVERIFY(
            holder.open({1, *serial::LineSettings::withRate(u"9600"), p.folder.path(), 100}).ok());
    }
    // Created after the setup, so that just the effects of the click are recorded.
    FlagRecorder recorder(p, portButtons(p.c()));

    p.click(p.c().openButton);

    QVERIFY(!p.line()->isOpen());
    // No flag may change even for a moment. Comparing the final state alone would miss a button
    // that was switched on and off again.
    QCOMPARE(recorder.changes, QStringList());
    QCOMPARE(p.led(), QColor(255, 0, 0));
    QVERIFY(p.c().openButton->isEnabled());
    QCOMPARE(p.messages.size(), 1);
    const QString message = p.messages.first();
    QVERIFY2(message.contains(expected), qPrintable(message));
    // Whatever the cause, a bad baud rate included, the message names both the port and the full
    // path of its link.
    QVERIFY2(message.contains(u"COM1"), qPrintable(message));
    QVERIFY2(message.contains(link), qPrintable(message));
    // The link leads to a device that is gone: the message proposes one that is there, or says
    // that no adapter is.
    if (cause == u"missing") {
        // The expected advice depends on the machine running the test: with a serial device
        // present it is an ln command for the first one, without any it says that none is
        // connected and gives no command.
        const QStringList devices = serial::availableSerialDevices();
        if (devices.isEmpty())
            QVERIFY2(message.contains(u"не подключён") && !message.contains(u"ln -s"),
                     qPrintable(message));
        else
            QVERIFY2(message.contains(QStringLiteral("ln -sfn ") + devices.first()),
                     qPrintable(message));
    }
}

void PanelTest::lostPortClosesThePanelOnce() {
    PanelFixture& p = *panel_;
    p.openPort();
    p.far.hangUp();
    // The loss is noticed through the event loop, not inside hangUp, so this keeps processing
    // events until the message arrives or the time runs out.
    QTRY_COMPARE(p.messages.size(), 1);
    QVERIFY(p.messages.first().contains(u"потеряна"));
    QVERIFY(p.messages.first().contains(u"COM1"));
    QVERIFY(!p.line()->isOpen());
    QCOMPARE(p.led(), QColor(255, 0, 0));
    QVERIFY(p.c().openButton->isEnabled());
    for (const auto& [what, button] : disabledWhileClosed(p.c()))
        QVERIFY2(!button->isEnabled(), qPrintable(what));
    // Gives a second report of the same loss time to arrive; the message count must still be 1
    // afterwards.
    QTest::qWait(200);
    QCOMPARE(p.messages.size(), 1);
}

void PanelTest::escapeNeverClosesTheWindow() {
    PanelFixture& p = *panel_;
    p.form->activateWindow();
    // The window is made active first, so that the keys meet it in the state it has in use.
    QVERIFY(QTest::qWaitForWindowActive(p.form.get()));
    QTest::keyClick(p.form.get(), Qt::Key_Escape);
    // A key that an input box does not handle passes on to its parent, so Escape is tried from
    // inside a box as well as on the window itself.
    QTest::keyClick(p.c().stepLengthBox, Qt::Key_Escape);
    // Lets a close that was merely queued by the key take effect before the window is checked.
    QTest::qWait(50);
    QVERIFY(p.form->isVisible());
}

void PanelTest::closingReleasesThePortAndEnds() {
    PanelFixture& p = *panel_;
    p.openPort();
    // The spy must exist before close is called, or it would miss the signal.
    QSignalSpy closed(p.form.get(), &panel::PanelWindow::closed);
    // close returns true when the window accepts the request; a panel that refused to close with
    // its port open would fail here.
    QVERIFY(p.form->close());
    QCOMPARE(closed.count(), 1);
    // Checked without waiting, so the port must already be released when close returns, not when
    // the fixture is destroyed.
    QVERIFY(!p.line()->isOpen());
    QVERIFY(p.messages.isEmpty());
}

// Unlike the GUI-less main, this one creates a QApplication, which widgets need before they can be
// built.
QTEST_MAIN(PanelTest)
#include "test_panel.moc"
