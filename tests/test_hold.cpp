// SPDX-License-Identifier: MIT
#include "panel_fixture.h"

#include <QApplication>

Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {
QByteArray repeated(const QByteArray& frame, qsizetype bytes) {
    return frame.repeated(bytes / frame.size());
}
} // namespace

class HoldTest : public QObject {
    Q_OBJECT
private slots:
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

private:
    void expectSilence(int milliseconds) {
        QTest::qWait(milliseconds);
        QCOMPARE(panel_->far.readAvailable(), QByteArray());
    }

    std::unique_ptr<PanelFixture> panel_;
};

void HoldTest::holdStreamsItsFrameUntilRelease_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("timer");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Qt::MouseButton>("mouse");
    const QByteArray rotateLeft("\x32\x00\x00\x23", 4), rotateRight("\x32\x00\x01\x23", 4);
    const QByteArray fineLeft("\x08\x00\x00\x23", 4), fineRight("\x08\x00\x01\x23", 4);
    for (const Qt::MouseButton mouse : {Qt::LeftButton, Qt::RightButton}) {
        const char* side = mouse == Qt::LeftButton ? "left mouse" : "right mouse";
        QTest::addRow("btnLeft, %s", side) << "btnLeft"
                                           << "Timer2" << rotateLeft << mouse;
        QTest::addRow("btnRight, %s", side) << "btnRight"
                                            << "Timer3" << rotateRight << mouse;
        QTest::addRow("Command2, %s", side) << "Command2"
                                            << "Timer1" << fineLeft << mouse;
        QTest::addRow("Command3, %s", side) << "Command3"
                                            << "Timer4" << fineRight << mouse;
    }
}

void HoldTest::holdStreamsItsFrameUntilRelease() {
    QFETCH(QString, button);
    QFETCH(QString, timer);
    QFETCH(QByteArray, frame);
    QFETCH(Qt::MouseButton, mouse);
    PanelFixture& p = *panel_;
    QAbstractButton* held = p.button(qPrintable(button));
    timing::PeriodicTimer* repeat = p.timer(qPrintable(timer));

    QTest::mousePress(held, mouse, Qt::ShiftModifier);
    QVERIFY(repeat->isActive());
    // The first frame leaves at the press; ticks repeat it unchanged.
    QByteArray arrived = p.far.readAtLeast(3 * 4, 5000);
    QVERIFY(arrived.size() >= 3 * 4);
    QTest::mouseRelease(held, mouse, Qt::ShiftModifier);
    QVERIFY(!repeat->isActive());
    arrived += panel_->drain();
    QCOMPARE(arrived.size() % 4, 0);
    QCOMPARE(arrived, repeated(frame, arrived.size()));
    expectSilence(3 * repeat->interval());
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
    QAbstractButton* held = p.button("btnRight");
    timing::PeriodicTimer* repeat = p.timer("Timer3");

    QTest::mousePress(held, Qt::LeftButton);
    const int remaining = repeat->remainingTime();
    QTest::mousePress(held, Qt::RightButton);
    // Not restarted, and nothing written: the stream goes on undisturbed.
    QVERIFY(repeat->isActive());
    QVERIFY(repeat->remainingTime() <= remaining);
    QCOMPARE(panel_->drain(), QByteArray("\x32\x00\x01\x23", 4));

    QTest::mouseRelease(held, releaseFirstButtonFirst ? Qt::LeftButton : Qt::RightButton);
    QVERIFY(!repeat->isActive());
    QTest::mouseRelease(held, releaseFirstButtonFirst ? Qt::RightButton : Qt::LeftButton);
    QVERIFY(!repeat->isActive());
    panel_->drain();
    expectSilence(3 * repeat->interval());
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
    QWidget other;
    QTest::mousePress(p.button("btnLeft"), Qt::LeftButton);
    QVERIFY(p.timer("Timer2")->isActive());
    QVERIFY(p.far.readAtLeast(4, 5000).size() >= 4);

    if (how == u"deactivate") {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else if (how == u"popup") {
        p.combo("Combo1")->showPopup();
        QTRY_VERIFY(p.combo("Combo1")->view()->isVisible());
    } else if (how == u"close port") {
        QAbstractButton* close = p.button("btnClosePort");
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Space);
        QVERIFY(!p.line()->isOpen());
    } else {
        p.far.hangUp();
        QTRY_VERIFY(!p.line()->isOpen());
    }

    QTRY_VERIFY(!p.timer("Timer2")->isActive());
    if (p.line()->isOpen()) {
        panel_->drain();
        expectSilence(300);
    }
}

QTEST_MAIN(HoldTest)
#include "test_hold.moc"
