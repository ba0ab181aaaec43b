// SPDX-License-Identifier: MIT
// The engine thread's wait on Windows: with the high-resolution timer or, where it is refused,
// the plain one; it ends at the deadline and never spins.

#include "motion/wake_up.h"

#include <QTest>

#include <chrono>

using motion::WakeUp;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(WakeUp::Timer)

class WakeUpTest : public QObject {
    Q_OBJECT
private slots:
    void endsAtTheDeadlineWithoutSpinning_data();
    void endsAtTheDeadlineWithoutSpinning();
    void signalEndsAWaitWithoutDeadline();
};

void WakeUpTest::endsAtTheDeadlineWithoutSpinning_data() {
    QTest::addColumn<WakeUp::Timer>("wanted");
    QTest::newRow("high resolution where granted") << WakeUp::Timer::HighResolution;
    QTest::newRow("plain, as before Windows 10 1803") << WakeUp::Timer::Plain;
}

void WakeUpTest::endsAtTheDeadlineWithoutSpinning() {
    QFETCH(WakeUp::Timer, wanted);
    WakeUp wakeUp(wanted);
    if (wanted == WakeUp::Timer::Plain)
        QCOMPARE(wakeUp.timer(), WakeUp::Timer::Plain);
    const auto deadline = timing::Clock::now() + 50ms;
    // A wait that fails at once (a timer that was never made) would come back thousands of
    // times before the deadline; a wait on a timer comes back once, or twice where the
    // system's timer ends it a little early.
    int wakes = 0;
    while (timing::Clock::now() < deadline && wakes < 1000) {
        const WakeUp::Woken woken = wakeUp.wait(deadline, -1, false);
        QVERIFY(!woken.hungUp);
        ++wakes;
    }
    QVERIFY2(wakes <= 5, qPrintable(QString::number(wakes)));
}

void WakeUpTest::signalEndsAWaitWithoutDeadline() {
    WakeUp wakeUp;
    wakeUp.signal();
    // Signalled before: the wait without a deadline ends at once.
    const WakeUp::Woken woken = wakeUp.wait(std::nullopt, -1, false);
    QVERIFY(!woken.hungUp);
}

QTEST_GUILESS_MAIN(WakeUpTest)
#include "test_wake_up.moc"
