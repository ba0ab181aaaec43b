// SPDX-License-Identifier: MIT
#include "application_icon.h"
#include "panel_fixture.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Every change of an enabled flag, with the port's state and the indicator's colour at that
// moment, in the order the handlers make them.
class FlagRecorder : public QObject {
public:
    FlagRecorder(const PanelFixture& panel, std::initializer_list<const char*> names)
        : panel_(panel) {
        for (const char* name : names)
            panel.button(name)->installEventFilter(this);
    }
    QStringList changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            const auto* widget = static_cast<QWidget*>(watched);
            changes << QStringLiteral("%1 %2, port %3, LED %4")
                           .arg(widget->objectName(), widget->isEnabled() ? "on" : "off",
                                panel_.line()->isOpen() ? "open" : "closed",
                                panel_.led() == Qt::green ? "green" : "red");
        }
        return false;
    }

private:
    const PanelFixture& panel_;
};

const std::initializer_list<const char*> portButtons{"btnOpenPort", "btnClosePort", "btnLeft",
                                                     "btnRight",    "Command1",     "Command2",
                                                     "Command3",    "btnStart"};

} // namespace

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    // As the executable does: every window of the application carries its icon.
    void initTestCase() {
        QGuiApplication::setWindowIcon(
            app::themeIcon(QStringLiteral(":/icons/hicolor"), QStringLiteral(PANEL_APP_ID)));
    }
    void init() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start();
    }
    void cleanup() { panel_.reset(); }

    void startsClosedInTheDesignState();
    void windowIsFixedWithItsCaption();
    void openThenCloseInOrder();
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
    QVERIFY(p.button("btnOpenPort")->isEnabled());
    for (const char* name :
         {"btnClosePort", "btnLeft", "btnRight", "Command2", "Command3", "btnStart", "Command1"})
        QVERIFY2(!p.button(name)->isEnabled(), name);
    QVERIFY(!p.button("btnLdir")->isEnabled());
    QVERIFY(p.button("btnRdir")->isEnabled());
    QCOMPARE(p.caption("Label8"), QStringLiteral("Налево"));

    QCOMPARE(p.combo("Combo1")->currentIndex(), 0);
    QCOMPARE(p.combo("Combo1")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(p.combo("Combo2")->currentIndex(), 4);
    QCOMPARE(p.combo("Combo2")->currentText(), QStringLiteral("9600"));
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
    QCOMPARE(caption.size(), 68);
    QVERIFY(caption.startsWith(QStringLiteral("VANDREL") + QString(24, u' ') + u'П'));
    QVERIFY(caption.endsWith(QStringLiteral("двигателем ")));
    QCOMPARE(p.form->size(), QSize(537, 233));
    QCOMPARE(p.form->minimumSize(), p.form->maximumSize());
    const Qt::WindowFlags flags = p.form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!p.form->windowIcon().isNull());
    // Every control sits inside the window's client area.
    for (const QWidget* control : p.form->findChildren<QWidget*>()) {
        if (!control->isWindow() && control->parentWidget() == p.form.get())
            QVERIFY2(p.form->rect().contains(control->geometry()),
                     qPrintable(control->objectName()));
    }
}

void PanelTest::openThenCloseInOrder() {
    PanelFixture& p = *panel_;
    FlagRecorder recorder(p, portButtons);
    p.openPort();
    QCOMPARE(p.line()->commPort(), 1);
    QCOMPARE(p.line()->settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(recorder.changes, QStringList({
                                   "btnOpenPort off, port open, LED red",
                                   "btnClosePort on, port open, LED red",
                                   "btnLeft on, port open, LED green",
                                   "btnRight on, port open, LED green",
                                   "Command2 on, port open, LED green",
                                   "Command3 on, port open, LED green",
                                   "btnStart on, port open, LED green",
                               }));
    QVERIFY(!p.button("Command1")->isEnabled());

    recorder.changes.clear();
    p.click("btnClosePort");
    QVERIFY(!p.line()->isOpen());
    QCOMPARE(recorder.changes, QStringList({
                                   "Command2 off, port open, LED green",
                                   "Command3 off, port open, LED green",
                                   "btnOpenPort on, port closed, LED green",
                                   "btnClosePort off, port closed, LED green",
                                   "btnLeft off, port closed, LED red",
                                   "btnRight off, port closed, LED red",
                                   "btnStart off, port closed, LED red",
                               }));

    // And it opens again.
    p.openPort();
    QCOMPARE(p.led(), QColor(0, 255, 0));
    QVERIFY(p.messages.isEmpty());
}

void PanelTest::pickedPortTenOpensPortTen() {
    PanelFixture& p = *panel_;
    QVERIFY(p.far.linkAsPort(p.folder.path(), 10));
    QFile::remove(p.folder.filePath(QStringLiteral("COM1")));
    p.pick("Combo1", 9);
    QCOMPARE(p.combo("Combo1")->currentText(), QStringLiteral("COM10"));
    QCOMPARE(p.vars().portNumber, 10.0);
    p.openPort();
    QCOMPARE(p.line()->commPort(), 10);
    QCOMPARE(p.line()->devicePath(), p.folder.filePath(QStringLiteral("COM10")));
}

void PanelTest::typedBaudRateIsUsed() {
    PanelFixture& p = *panel_;
    p.type(p.combo("Combo2")->lineEdit(), QStringLiteral("19200"));
    QCOMPARE(p.vars().baudText, QStringLiteral("19200"));
    QCOMPARE(p.combo("Combo2")->count(), 14);
    p.openPort();
    QCOMPARE(p.line()->settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(p.vars().baudText, QStringLiteral("19200"));
}

void PanelTest::typedPortNameIsIgnored() {
    PanelFixture& p = *panel_;
    p.type(p.combo("Combo1")->lineEdit(), QStringLiteral("COM5"));
    QTest::keyClick(p.combo("Combo1"), Qt::Key_Return);
    QCOMPARE(p.vars().portNumber, 1.0);
    p.openPort();
    QCOMPARE(p.line()->commPort(), 1);
    QCOMPARE(p.combo("Combo1")->count(), 10);
}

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
    motion::MotionEngine holder;
    if (cause == u"missing") {
        QFile::remove(link);
        QVERIFY(QFile::link(QStringLiteral("/dev/no-such-adapter"), link));
    } else if (cause == u"baud") {
        p.type(p.combo("Combo2")->lineEdit(), QStringLiteral("fast"));
    } else if (cause == u"empty baud") {
        p.type(p.combo("Combo2")->lineEdit(), QString());
    } else {
        QVERIFY(holder.open({1, QStringLiteral("9600,N,8,1"), p.folder.path(), 100}).ok());
    }
    FlagRecorder recorder(p, portButtons);

    p.click("btnOpenPort");

    QVERIFY(!p.line()->isOpen());
    QCOMPARE(recorder.changes, QStringList());
    QCOMPARE(p.led(), QColor(255, 0, 0));
    QVERIFY(p.button("btnOpenPort")->isEnabled());
    QCOMPARE(p.messages.size(), 1);
    const QString message = p.messages.first();
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(message.contains(u"COM1"), qPrintable(message));
    QVERIFY2(message.contains(link), qPrintable(message));
    if (cause == u"missing")
        QVERIFY2(message.contains(u"ln -s"), qPrintable(message));
}

void PanelTest::lostPortClosesThePanelOnce() {
    PanelFixture& p = *panel_;
    p.openPort();
    p.far.hangUp();
    QTRY_COMPARE(p.messages.size(), 1);
    QVERIFY(p.messages.first().contains(u"потеряна"));
    QVERIFY(p.messages.first().contains(u"COM1"));
    QVERIFY(!p.line()->isOpen());
    QCOMPARE(p.led(), QColor(255, 0, 0));
    QVERIFY(p.button("btnOpenPort")->isEnabled());
    for (const char* name :
         {"btnClosePort", "btnLeft", "btnRight", "Command2", "Command3", "btnStart", "Command1"})
        QVERIFY2(!p.button(name)->isEnabled(), name);
    QTest::qWait(200);
    QCOMPARE(p.messages.size(), 1);
}

void PanelTest::escapeNeverClosesTheWindow() {
    PanelFixture& p = *panel_;
    p.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.form.get()));
    QTest::keyClick(p.form.get(), Qt::Key_Escape);
    QTest::keyClick(p.textBox("txtWidth"), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(p.form->isVisible());
}

void PanelTest::closingReleasesThePortAndEnds() {
    PanelFixture& p = *panel_;
    p.openPort();
    QSignalSpy closed(p.form.get(), &panel::PanelWindow::closed);
    QVERIFY(p.form->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!p.line()->isOpen());
    QVERIFY(p.messages.isEmpty());
}

QTEST_MAIN(PanelTest)
#include "test_panel.moc"
