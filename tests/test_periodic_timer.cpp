#include "timing/periodic_timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using timing::PeriodicTimer;

namespace {
// Keeps the thread busy, so that deadlines pass without the event loop seeing them.
void busyFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
    }
}
} // namespace

class PeriodicTimerTest : public QObject {
    Q_OBJECT
private slots:
    void ticksUntilStopped();
    void stopIsFinalEvenWithADeadlinePassed();
    void missedDeadlinesGiveOneTick();
    void fewMissedDeadlinesAreMadeUp();
    void stoppingAStoppedTimerChangesNothing();
    void newIntervalRestartsTheSchedule();
};

void PeriodicTimerTest::ticksUntilStopped() {
    PeriodicTimer timer(5, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingTime(), -1);
    timer.start();
    QVERIFY(timer.isActive());
    QVERIFY(timer.remainingTime() <= 5);
    QCOMPARE(ticks.count(), 0); // the first tick is an interval away, never at once
    QTRY_VERIFY(ticks.count() >= 3);
    timer.stop();
    const int seen = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), seen);
}

void PeriodicTimerTest::stopIsFinalEvenWithADeadlinePassed() {
    PeriodicTimer timer(1, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    busyFor(5);
    timer.stop();
    QTest::qWait(20);
    QCOMPARE(ticks.count(), 0);
}

void PeriodicTimerTest::missedDeadlinesGiveOneTick() {
    PeriodicTimer timer(1000, nullptr);
    timer.setInterval(1);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    busyFor(20);
    QCoreApplication::processEvents();
    timer.stop();
    QCOMPARE(ticks.count(), 1);
}

void PeriodicTimerTest::fewMissedDeadlinesAreMadeUp() {
    QCOMPARE(PeriodicTimer::ticksFor(0), 0);
    QCOMPARE(PeriodicTimer::ticksFor(1), 1);
    QCOMPARE(PeriodicTimer::ticksFor(2), 2);
    QCOMPARE(PeriodicTimer::ticksFor(3), 3);
    QCOMPARE(PeriodicTimer::ticksFor(4), 1);
    QCOMPARE(PeriodicTimer::ticksFor(1000000), 1);
}

void PeriodicTimerTest::stoppingAStoppedTimerChangesNothing() {
    PeriodicTimer timer(100, nullptr);
    timer.stop();
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 100);
}

void PeriodicTimerTest::newIntervalRestartsTheSchedule() {
    PeriodicTimer timer(100000, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    timer.setInterval(2);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 2);
    QTRY_VERIFY(ticks.count() >= 2);
}

QTEST_GUILESS_MAIN(PeriodicTimerTest)
#include "test_periodic_timer.moc"
