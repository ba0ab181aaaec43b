// SPDX-License-Identifier: MIT
#include "panel_fixture.h"

#include <QApplication>

#include <thread>

// Presses the panel's hold buttons with mouse events and checks both ends of the port: `streaming`
// tells whether the panel counts a hold as running, `far` yields the bytes that really arrived.
// Every data row gets a fresh panel with its port open and its window active. Frames sent before a
// stream ended may still be under way, so a check for silence first has to collect them.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {
// Integer division drops a partial frame: 22 bytes of a 4-byte frame give 5 copies, 20 bytes, so a
// comparison with a cut-off arrival fails on length. Zero bytes give an empty array. The frame
// itself must not be empty, as its size is the divisor.
QByteArray repeated(const QByteArray& frame, qsizetype bytes) {
    return frame.repeated(bytes / frame.size());
}
} // namespace

class HoldTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before every data row. The window has to be active before a button is
    // pressed, because losing activation is one of the things that end a hold.
    void init() {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start();
        panel_->openPort();
        panel_->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel_->form.get()));
    }
    void cleanup() { panel_.reset(); }

    void holdStreamsItsFrameUntilRelease_data();
    void holdStreamsItsFrameUntilRelease();
    void secondMouseButtonSendsNothing_data();
    void secondMouseButtonSendsNothing();
    void streamEndsWhenTheHoldIsLost_data();
    void streamEndsWhenTheHoldIsLost();
    void holdTheDisplayDoesNotSeeEndsByItself();
    void stalledWindowEndsTheStreamForGood();

private:
    // Bytes already waiting count as noise too, so a caller with frames under way drains them
    // first. A failed comparison marks the test as failed but returns only from here; the caller
    // runs on.
    void expectSilence(int milliseconds) {
        QTest::qWait(milliseconds);
        QCOMPARE(panel_->far.readAvailable(), QByteArray());
    }

    std::unique_ptr<PanelFixture> panel_;
};

void HoldTest::holdStreamsItsFrameUntilRelease_data() {
    QTest::addColumn<ButtonMember>("button");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Qt::MouseButton>("mouse");
    // The explicit length is needed: the frames contain zero bytes, and without it the array would
    // end at the first one, one byte long.
    const QByteArray rotateLeft("\x32\x00\x00\x23", 4), rotateRight("\x32\x00\x01\x23", 4);
    const QByteArray fineLeft("\x08\x00\x00\x23", 4), fineRight("\x08\x00\x01\x23", 4);
    for (const Qt::MouseButton mouse : {Qt::LeftButton, Qt::RightButton}) {
        const char* side = mouse == Qt::LeftButton ? "left mouse" : "right mouse";
        using panel::PanelControls;
        QTest::addRow("coarse left, %s", side)
            << &PanelControls::coarseLeftButton << rotateLeft << mouse;
        QTest::addRow("coarse right, %s", side)
            << &PanelControls::coarseRightButton << rotateRight << mouse;
        QTest::addRow("fine left, %s", side) << &PanelControls::fineLeftButton << fineLeft << mouse;
        QTest::addRow("fine right, %s", side)
            << &PanelControls::fineRightButton << fineRight << mouse;
    }
}

void HoldTest::holdStreamsItsFrameUntilRelease() {
    QFETCH(ButtonMember, button);
    QFETCH(QByteArray, frame);
    QFETCH(Qt::MouseButton, mouse);
    PanelFixture& p = *panel_;
    QAbstractButton* held = p.c().*button;
    const motion::Hold hold = p.holdOf(held);

    p.pressHold(held, mouse);
    QVERIFY(p.streaming(hold));
    // The first frame leaves at the press; ticks repeat it unchanged, for as long as the
    // display sees the button held.
    QByteArray arrived = p.far.readAtLeast(5 * 4, 5000);
    // Five frames are the one from the press and four ticks, so the stream is shown to repeat and
    // not just to start.
    QVERIFY(arrived.size() >= 5 * 4);
    QVERIFY(p.streaming(hold));
    p.releaseHold(held, mouse);
    // Checked without waiting: the release itself must end the stream, not a later turn of the
    // event loop.
    QVERIFY(!p.streaming(hold));
    // Frames that left before the release are still counted; the comparison below needs all of
    // them. With 24 bytes in hand it expects six copies.
    arrived += panel_->drain();
    QCOMPARE(arrived.size() % 4, 0);
    QCOMPARE(arrived, repeated(frame, arrived.size()));
    // Three ticks of this hold's own interval, long enough for a stream that still ran to show
    // itself.
    expectSilence(3 * int(motion::holdStreams[std::size_t(hold)].interval.count()));
    QVERIFY(p.messages.isEmpty());
}

void HoldTest::secondMouseButtonSendsNothing_data() {
    QTest::addColumn<bool>("releaseFirstButtonFirst");
    QTest::newRow("release the first button first") << true;
    QTest::newRow("release the second button first") << false;
}

void HoldTest::secondMouseButtonSendsNothing() {
    QFETCH(bool, releaseFirstButtonFirst);
    PanelFixture& p = *panel_;
    QAbstractButton* held = p.c().coarseRightButton;

    QTest::mousePress(held, Qt::LeftButton);
    QTest::mousePress(held, Qt::RightButton);
    // Nothing written: the stream goes on undisturbed.
    QVERIFY(p.streaming(motion::Hold::CoarseRight));
    // A frame sent by the second press could make this eight bytes instead of four.
    QCOMPARE(p.far.readAtLeast(4, 1000), QByteArray("\x32\x00\x01\x23", 4));

    // Either release ends the stream although the other button is still down, and the later
    // release must not start it again.
    QTest::mouseRelease(held, releaseFirstButtonFirst ? Qt::LeftButton : Qt::RightButton);
    QVERIFY(!p.streaming(motion::Hold::CoarseRight));
    QTest::mouseRelease(held, releaseFirstButtonFirst ? Qt::RightButton : Qt::LeftButton);
    QVERIFY(!p.streaming(motion::Hold::CoarseRight));
    panel_->drain();
    expectSilence(3 * 120);
}

void HoldTest::streamEndsWhenTheHoldIsLost_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another window is activated") << "deactivate";
    QTest::newRow("a popup takes the mouse") << "popup";
    QTest::newRow("the port is closed from the keyboard") << "close port";
    QTest::newRow("the port is lost") << "hang up";
}

void HoldTest::streamEndsWhenTheHoldIsLost() {
    QFETCH(QString, how);
    PanelFixture& p = *panel_;
    // Declared out here so that it outlives its branch: destroyed earlier, it could hand the
    // activation back before the stream is checked.
    QWidget other;
    QTest::mousePress(p.c().coarseLeftButton, Qt::LeftButton);
    QVERIFY(p.streaming(motion::Hold::CoarseLeft));
    QVERIFY(p.far.readAtLeast(4, 5000).size() >= 4);

    if (how == u"deactivate") {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else if (how == u"popup") {
        p.c().portList->showPopup();
        QTRY_VERIFY(p.c().portList->view()->isVisible());
    } else if (how == u"close port") {
        // Closed by key, since the mouse button is still down on the hold button.
        QAbstractButton* close = p.c().closeButton;
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Space);
        QVERIFY(!p.line()->isOpen());
    } else {
        p.far.hangUp();
        QTRY_VERIFY(!p.line()->isOpen());
    }

    // The mouse button has not been released in any of the cases, so the end of the stream is owed
    // to the loss alone.
    QTRY_VERIFY(!p.streaming(motion::Hold::CoarseLeft));
    if (p.line()->isOpen()) {
        panel_->drain();
        expectSilence(300);
    }
}

// A press the display server never saw (as after a release it lost): the server never confirms
// the hold, and the stream ends by itself within the confirmation time.
void HoldTest::holdTheDisplayDoesNotSeeEndsByItself() {
    PanelFixture& p = *panel_;
    if (!support::XInput::open())
        QSKIP("needs an X display, which is asked whether a button is down");
    // QTest hands the press to Qt inside this process; the X server still reports the button as
    // up.
    QTest::mousePress(p.c().fineRightButton, Qt::LeftButton);
    QVERIFY(p.streaming(motion::Hold::FineRight));
    QTRY_VERIFY(!p.streaming(motion::Hold::FineRight));
    // Nothing arriving passes as well: zero bytes equal zero copies.
    const QByteArray sent = p.far.readAtLeast(1, 50);
    QCOMPARE(sent, repeated(QByteArray("\x08\x00\x01\x23", 4), sent.size()));
    QVERIFY2(sent.size() / 4 <= 4, qPrintable(QString::number(sent.size() / 4)));
    expectSilence(300);
    // Told once the button is let go, not while it is held.
    QVERIFY(p.messages.isEmpty());
    QTest::mouseRelease(p.c().fineRightButton, Qt::LeftButton);
    QCOMPARE(p.messages.size(), 1);
    QVERIFY2(p.messages.front().startsWith(
                 QStringLiteral("Вращение «ПЛАВНО» направо остановилось раньше, чем была "
                                "отпущена кнопка")),
             qPrintable(p.messages.front()));
}

// The window thread stops turning its event loop while a button is held (a handler that hangs,
// a display call that does not return): nobody confirms the hold, the engine ends the stream
// within its confirmation time, and it stays ended once the window comes back.
void HoldTest::stalledWindowEndsTheStreamForGood() {
    PanelFixture& p = *panel_;
    p.pressHold(p.c().coarseLeftButton);
    // A plain sleep, not QTest::qWait, which would keep the event loop turning and so the window
    // alive.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // With ticks 120 ms apart, a full second gives the frame at the press and 8 ticks; 250 ms
    // covers only the frames at 0, 120 and 240 ms.
    const qsizetype frames = p.far.readAvailable().size() / 4;
    // A second's hold sends 9; unconfirmed for 250 ms, the stream has ended after 3.
    QVERIFY2(frames >= 1 && frames <= 4, qPrintable(QString::number(frames)));
    QTRY_VERIFY(!p.streaming(motion::Hold::CoarseLeft));
    expectSilence(300);
    // The late release meets a stream that is already over and must send nothing.
    p.releaseHold(p.c().coarseLeftButton);
    expectSilence(150);
}

QTEST_MAIN(HoldTest)
#include "test_hold.moc"
