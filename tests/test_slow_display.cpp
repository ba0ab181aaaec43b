// SPDX-License-Identifier: MIT
// Holds on an X display reached over a slow link (tests/support/with-slow-display: every byte
// held 150 ms each way by a proxy of the test's own), and holds of a panel whose whole process
// is stopped: the window and the executable, presses through the X server, frames counted at the
// far end of a real pseudo-terminal.

#include "executable_on_display.h"
#include "panel_fixture.h"

#include <QProcess>

#include <csignal>
#include <thread>

namespace {

const QByteArray rotateLeft("\x32\x00\x00\x23", 4);
const QByteArray fineRight("\x08\x00\x01\x23", 4);
const QString lapsedNote = QStringLiteral("остановлено: дисплей не подтверждал");
const QString lapsedMessage = QStringLiteral("остановилось раньше, чем была отпущена кнопка");

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The proxy between the panel and the X server: stopped, the display stops answering.
pid_t proxy() {
    return pid_t(qEnvironmentVariableIntValue("PANEL_TEST_SLOW_DISPLAY_PROXY"));
}

} // namespace

class SlowDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdGoesOnWhileTheButtonIsDown_data();
    void holdGoesOnWhileTheButtonIsDown();
    void displayThatStopsAnsweringEndsTheHold();
    void stoppedPanelDoesNotResumeItsHold_data();
    void stoppedPanelDoesNotResumeItsHold();

private:
    // The window of the test's own, on the slow display, with its log in a file.
    void startPanel() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start(std::nullopt, panel::EventLog(logPath(), nullptr));
        panel_->openPort();
        panel_->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel_->form.get(), 60000));
    }
    QString logPath() const { return panel_->folder.filePath(QStringLiteral("panel.log")); }

    std::unique_ptr<PanelFixture> panel_;
};

void SlowDisplayTest::initTestCase() {
    if (proxy() <= 0)
        QSKIP("runs under tests/support/with-slow-display");
    QVERIFY(support::XInput::open());
}

void SlowDisplayTest::holdGoesOnWhileTheButtonIsDown_data() {
    QTest::addColumn<ButtonMember>("button");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("frames");
    // Two seconds of each stream.
    QTest::newRow("coarse left") << &panel::PanelControls::coarseLeftButton << rotateLeft << 17;
    QTest::newRow("fine right") << &panel::PanelControls::fineRightButton << fineRight << 20;
}

// The display answers a round trip late, 300 ms and more; it is asked every 100 ms all the same,
// so an answer comes every 100 ms, and the hold goes on for as long as the button is down.
void SlowDisplayTest::holdGoesOnWhileTheButtonIsDown() {
    QFETCH(ButtonMember, button);
    QFETCH(QByteArray, frame);
    QFETCH(int, frames);
    startPanel();
    PanelFixture& p = *panel_;
    QAbstractButton* held = p.c().*button;
    const motion::Hold hold = p.holdOf(held);

    p.pressHold(held);
    QByteArray arrived = p.far.readAtLeast(frames * 4, 20000);
    QVERIFY2(arrived.size() >= frames * 4, qPrintable(QString::number(arrived.size() / 4)));
    QVERIFY(p.streaming(hold));
    p.releaseHold(held);
    arrived += p.drain();
    QCOMPARE(arrived, frame.repeated(arrived.size() / 4));
    QTest::qWait(500);
    QCOMPARE(p.far.readAvailable(), QByteArray());
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.join(u'\n')));
    QVERIFY(!contents(logPath()).contains(lapsedNote.toUtf8()));
    panel_.reset();
}

// The link stops (the proxy is stopped) while the button is down: no answer comes, and the
// stream ends within the time allowed. It is noted in the log at once and told once the
// button is let go; the answers that come when the link is back do not bring it back.
void SlowDisplayTest::displayThatStopsAnsweringEndsTheHold() {
    startPanel();
    PanelFixture& p = *panel_;
    QAbstractButton* held = p.c().coarseLeftButton;
    p.pressHold(held);
    QVERIFY(p.far.readAtLeast(5 * 4, 20000).size() >= 5 * 4);
    QVERIFY(p.streaming(motion::Hold::CoarseLeft));

    QCOMPARE(::kill(proxy(), SIGSTOP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!p.streaming(motion::Hold::CoarseLeft), 10000);
    const QByteArray ending = p.drain();
    QCOMPARE(ending, rotateLeft.repeated(ending.size() / 4));
    QTRY_VERIFY(contents(logPath()).contains(lapsedNote.toUtf8()));
    QTest::qWait(500);
    QCOMPARE(p.far.readAvailable(), QByteArray());
    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.join(u'\n')));

    // Back, with the button still down: the display says so again, and nothing moves.
    QCOMPARE(::kill(proxy(), SIGCONT), 0);
    QTest::qWait(1500);
    QCOMPARE(p.far.readAvailable(), QByteArray());
    QVERIFY(!p.streaming(motion::Hold::CoarseLeft));
    QVERIFY(p.messages.isEmpty());

    p.x->release();
    QTRY_COMPARE_WITH_TIMEOUT(p.messages.size(), 1, 10000);
    QVERIFY2(p.messages.front().contains(lapsedMessage), qPrintable(p.messages.front()));
    QVERIFY2(p.messages.front().contains(QStringLiteral("«ВРАЩАТЬ НАЛЕВО»")),
             qPrintable(p.messages.front()));
    QCOMPARE(p.far.readAvailable(), QByteArray());
    panel_.reset();
}

void SlowDisplayTest::stoppedPanelDoesNotResumeItsHold_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("the X server itself") << qEnvironmentVariable("PANEL_TEST_DIRECT_DISPLAY");
    QTest::newRow("over the slow link") << qEnvironmentVariable("DISPLAY");
}

// The whole panel is stopped (SIGSTOP) for two seconds while a button is held down, and goes on
// (SIGCONT) with it still down: its hold went unconfirmed for longer than the time allowed, so
// it has ended, and no answer of the display, old or new, brings it back.
void SlowDisplayTest::stoppedPanelDoesNotResumeItsHold() {
    QFETCH(QString, display);
    const QString server = qEnvironmentVariable("PANEL_TEST_DIRECT_DISPLAY");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("Documents/Projects"));
    QVERIFY(QDir().mkpath(folder));
    PseudoTerminal far;
    QVERIFY(far.isValid());
    QVERIFY(far.linkAsPort(folder, 1));

    QProcess panel;
    panel.setProcessEnvironment(support::panelEnvironment(home.path(), display));
    panel.setReadChannel(QProcess::StandardError);
    panel.start(QStringLiteral(STEPPER_PANEL), {});
    QString said;
    QVERIFY2(support::waitForText(panel, said, QStringLiteral("Панель запущена"), 60000),
             qPrintable(said));
    const QString window =
        support::xdotool(server, {"search", "--sync", "--onlyvisible", "--name", "VANDREL"})
            .section(u'\n', 0, 0);
    QVERIFY(!window.isEmpty());
    // "Открыть порт", then a press on "ВРАЩАТЬ НАЛЕВО" that stays down. A window that has only
    // just come up on a slow display may not take the first click yet.
    const QString opened = QStringLiteral("открыт: 9600,N,8,1");
    for (int click = 0; click < 10 && !said.contains(opened); ++click) {
        support::xdotool(server, {"mousemove", "--window", window, "64", "104", "click", "1"});
        support::waitForText(panel, said, opened, 5000);
    }
    QVERIFY2(said.contains(opened), qPrintable(said));
    support::xdotool(server, {"mousemove", "--window", window, "180", "152", "mousedown", "1"});
    QByteArray before = far.readAtLeast(5 * 4, 20000);
    QVERIFY2(before.size() >= 5 * 4, qPrintable(said));

    const auto pid = pid_t(panel.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    before += far.readAvailable();
    QCOMPARE(::kill(pid, SIGCONT), 0);

    // Frames still on their way when it stopped may arrive; none is sent after it went on.
    QTest::qWait(200);
    const QByteArray late = far.readAvailable();
    QTest::qWait(1500);
    const QByteArray after = far.readAvailable();
    QVERIFY2(after.isEmpty(), qPrintable(QStringLiteral("%1 frames before the stop, %2 after it")
                                             .arg((before.size() + late.size()) / 4)
                                             .arg(after.size() / 4)));
    QCOMPARE(before + late, rotateLeft.repeated((before.size() + late.size()) / 4));
    QVERIFY2(support::waitForText(panel, said, lapsedNote), qPrintable(said));

    support::xdotool(server, {"mouseup", "1"});
    QVERIFY2(
        support::waitForText(panel, said, QStringLiteral("сообщение: Вращение «ВРАЩАТЬ НАЛЕВО»")),
        qPrintable(said));
    QVERIFY2(said.contains(lapsedMessage), qPrintable(said));
    panel.terminate();
    QVERIFY(panel.waitForFinished(60000));
    QCOMPARE(far.readAvailable(), QByteArray());
}

QTEST_MAIN(SlowDisplayTest)
#include "test_slow_display.moc"
