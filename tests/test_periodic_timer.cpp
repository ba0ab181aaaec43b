// SPDX-License-Identifier: MIT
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
    // elapsed() counts whole milliseconds, so the loop lasts at least ms. Control stays here
    // throughout, and a timer on this thread can deliver nothing until the caller runs the event
    // loop.
    while (clock.elapsed() < ms) {
    }
}
} // namespace

// The catch-up rule is checked as plain arithmetic in catchUpRule(); the other tests run a real
// timer, and use bounds where the machine's load can change the count.
class PeriodicTimerTest : public QObject {
    Q_OBJECT
private slots:
    void ticksUntilStopped();
    void stopIsFinalEvenWithADeadlinePassed();
    void catchUpRule_data();
    void catchUpRule();
    void shortStallIsMadeUp();
    void longStallGivesOneBoundedBurst();
    void restartInsideABurstEndsIt();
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
    // An upper bound alone, since part of the interval may have gone by after start().
    QVERIFY(timer.remainingTime() <= 5);
    QCOMPARE(ticks.count(), 0); // the first tick is an interval away, never at once
    QTRY_VERIFY(ticks.count() >= 3);
    timer.stop();
    // Taken after stop(), because the number of ticks so far depends on the machine. The wait then
    // covers six periods of 5 ms.
    const int seen = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), seen);
}

void PeriodicTimerTest::stopIsFinalEvenWithADeadlinePassed() {
    PeriodicTimer timer(1, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    // About five deadlines of 1 ms pass here, so a wake-up may already be waiting when stop() is
    // called. The event loop run below must not turn it into a tick.
    busyFor(5);
    timer.stop();
    QTest::qWait(20);
    QCOMPARE(ticks.count(), 0);
}

void PeriodicTimerTest::catchUpRule_data() {
    // QTest checks a value's type against its column's at run time, hence the ull and ll suffixes
    // in the rows. The rows agree on two limits: a deadline up to 20 ms late is kept, and one
    // wake-up sends at most 8 ticks. Kept deadlines beyond those 8 are owed, older ones are
    // dropped.
    QTest::addColumn<qulonglong>("overdue");
    QTest::addColumn<qint64>("latenessUs"); // of the newest overdue deadline
    QTest::addColumn<qint64>("periodUs");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<qulonglong>("dropped");
    QTest::addColumn<qulonglong>("owed");

    QTest::newRow("nothing due") << 0ull << 0ll << 1000ll << 0 << 0ull << 0ull;
    QTest::newRow("on time") << 1ull << 50ll << 1000ll << 1 << 0ull << 0ull;
    QTest::newRow("one late tick of a long period")
        << 1ull << 90000ll << 120000ll << 1 << 0ull << 0ull;
    QTest::newRow("a 7 ms stall at 1 ms, made up whole")
        << 7ull << 300ll << 1000ll << 7 << 0ull << 0ull;
    QTest::newRow("a burst is cut at its longest") << 12ull << 300ll << 1000ll << 8 << 0ull << 4ull;
    // The oldest of the 21 is 20 * 1000 us late, exactly 20 ms, so none is dropped: 8 are sent and
    // 13 owed. In the next row the 22nd is 21 ms late and falls out.
    QTest::newRow("the window's edge is kept") << 21ull << 0ll << 1000ll << 8 << 0ull << 13ull;
    QTest::newRow("beyond the window is dropped") << 22ull << 0ll << 1000ll << 8 << 1ull << 13ull;
    // The twentieth newest is 400 + 19 * 1000 us = 19.4 ms late, so 20 are kept: 1000000 - 20 are
    // dropped and 20 - 8 = 12 owed.
    QTest::newRow("a long stall at 1 ms")
        << 1000000ull << 400ll << 1000ll << 8 << 999980ull << 12ull;
    // The tenth newest is 1500 + 9 * 2000 us = 19.5 ms late, the eleventh 21.5 ms.
    QTest::newRow("2 ms: ten deadlines fit the window")
        << 15ull << 1500ll << 2000ll << 8 << 5ull << 2ull;
    QTest::newRow("5 ms: the newest and four before it")
        << 6ull << 0ll << 5000ll << 5 << 1ull << 0ull;
    QTest::newRow("20 ms: the one before is at the edge")
        << 2ull << 0ll << 20000ll << 2 << 0ull << 0ull;
    QTest::newRow("20 ms: just past the edge") << 2ull << 1ll << 20000ll << 1 << 1ull << 0ull;
    QTest::newRow("a missed hold frame is not sent late")
        << 2ull << 10000ll << 120000ll << 1 << 1ull << 0ull;
    // Here even the newest is more than 20 ms late, yet it still gives one tick; the two before it
    // are dropped.
    QTest::newRow("the newest is sent however late")
        << 3ull << 90000ll << 100000ll << 1 << 2ull << 0ull;
    // Negative lateness: the newest deadline is 5 us ahead of the clock and still counts as due.
    QTest::newRow("a wake-up early by the clock") << 2ull << -5ll << 1000ll << 2 << 0ull << 0ull;
}

void PeriodicTimerTest::catchUpRule() {
    QFETCH(qulonglong, overdue);
    QFETCH(qint64, latenessUs);
    QFETCH(qint64, periodUs);
    const timing::CatchUp due = timing::catchUp(overdue, std::chrono::microseconds(latenessUs),
                                                std::chrono::microseconds(periodUs));
    QTEST(due.ticks, "ticks");
    QTEST(qulonglong(due.dropped), "dropped");
    QTEST(qulonglong(due.owed), "owed");
    // No deadline may be lost or counted twice.
    QCOMPARE(due.ticks + due.dropped + due.owed, overdue);
}

// A stall of a few periods is made up at the next wake-up, not just one tick given for it.
void PeriodicTimerTest::shortStallIsMadeUp() {
    PeriodicTimer timer(1, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    busyFor(6);
    QCoreApplication::processEvents();
    timer.stop();
    // Some six deadlines are overdue. More than 3 leaves room for timing, yet a single tick for
    // the whole stall would fail.
    QVERIFY2(ticks.count() > 3, qPrintable(QString::number(ticks.count())));
    QVERIFY(ticks.count() <= timing::longestBurst);
}

// However long the stall, one wake-up sends no more than the longest burst; what is still
// within the window follows at the next deadlines.
void PeriodicTimerTest::longStallGivesOneBoundedBurst() {
    PeriodicTimer timer(1, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start();
    busyFor(100);
    QCoreApplication::processEvents();
    // 100 ms is five times the window, so the burst is full wherever the deadlines fell, and the
    // count can be exact.
    QCOMPARE(ticks.count(), timing::longestBurst);
    QTRY_VERIFY(ticks.count() > timing::longestBurst);
    timer.stop();
}

void PeriodicTimerTest::restartInsideABurstEndsIt() {
    PeriodicTimer timer(1, nullptr);
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    // Runs directly inside the emission, so the restart happens in the middle of a burst. The spy
    // was connected first and has recorded the tick by then; about ten deadlines are overdue, so
    // more ticks would follow if the burst went on.
    connect(&timer, &PeriodicTimer::timeout, &timer, [&timer] { timer.setInterval(100000); });
    timer.start();
    busyFor(10);
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 1);
    QVERIFY(timer.isActive());
    // More than a second left shows that the new interval of 100 s is running, not the old one of
    // 1 ms.
    QVERIFY(timer.remainingTime() > 1000);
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
    // The pending deadline is 100 s away. If it were kept, QTRY_VERIFY below would give up after
    // its default 5 s without a tick.
    timer.setInterval(2);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 2);
    QTRY_VERIFY(ticks.count() >= 2);
}

QTEST_GUILESS_MAIN(PeriodicTimerTest)
#include "test_periodic_timer.moc"
