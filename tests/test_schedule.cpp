// SPDX-License-Identifier: MIT
#include "timing/schedule.h"

#include <QTest>

using std::chrono::microseconds;
using std::chrono::milliseconds;
using timing::Clock;
using timing::Schedule;

namespace {
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
}

// The schedule's arithmetic on chosen instants: no clock is read, so nothing here depends on
// how busy the machine is.
class ScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void firstDeadlineIsOnePeriodAfterTheStart();
    void deadlinesKeepToTheStartWhateverTheWakeUps();
    void catchUpRule_data();
    void catchUpRule();
    void shortStallIsMadeUpAtOnce();
    void longStallGivesOneBoundedBurstThenMovesOn();
    void restartStartsAFreshSchedule();
    void stoppedScheduleSendsNothing();
};

void ScheduleTest::firstDeadlineIsOnePeriodAfterTheStart() {
    Schedule schedule;
    QVERIFY(!schedule.isActive());
    schedule.start(t0, milliseconds(5));
    QVERIFY(schedule.isActive());
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(5));
    QCOMPARE(schedule.due(t0), 0);
    QCOMPARE(schedule.due(t0 + microseconds(4999)), 0);
    QCOMPARE(schedule.due(t0 + milliseconds(5)), 1);
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(10));
}

// A late wake-up does not move the deadlines after it: no drift, however the ticks come.
void ScheduleTest::deadlinesKeepToTheStartWhateverTheWakeUps() {
    Schedule schedule;
    schedule.start(t0, milliseconds(1));
    int ticks = 0;
    for (int n = 1; n <= 1000; ++n)
        ticks += schedule.due(t0 + milliseconds(n) + microseconds(n % 3 == 0 ? 900 : 10));
    QCOMPARE(ticks, 1000);
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(1001));
}

void ScheduleTest::catchUpRule_data() {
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
    QTest::newRow("the window's edge is kept") << 21ull << 0ll << 1000ll << 8 << 0ull << 13ull;
    QTest::newRow("beyond the window is dropped") << 22ull << 0ll << 1000ll << 8 << 1ull << 13ull;
    QTest::newRow("a long stall at 1 ms")
        << 1000000ull << 400ll << 1000ll << 8 << 999980ull << 12ull;
    QTest::newRow("2 ms: ten deadlines fit the window")
        << 15ull << 1500ll << 2000ll << 8 << 5ull << 2ull;
    QTest::newRow("5 ms: the newest and four before it")
        << 6ull << 0ll << 5000ll << 5 << 1ull << 0ull;
    QTest::newRow("20 ms: the one before is at the edge")
        << 2ull << 0ll << 20000ll << 2 << 0ull << 0ull;
    QTest::newRow("20 ms: just past the edge") << 2ull << 1ll << 20000ll << 1 << 1ull << 0ull;
    QTest::newRow("a missed hold frame is not sent late")
        << 2ull << 10000ll << 120000ll << 1 << 1ull << 0ull;
    QTest::newRow("the newest is sent however late")
        << 3ull << 90000ll << 100000ll << 1 << 2ull << 0ull;
    QTest::newRow("a wake-up early by the clock") << 2ull << -5ll << 1000ll << 2 << 0ull << 0ull;
}

void ScheduleTest::catchUpRule() {
    QFETCH(qulonglong, overdue);
    QFETCH(qint64, latenessUs);
    QFETCH(qint64, periodUs);
    const timing::CatchUp due = timing::catchUp(overdue, std::chrono::microseconds(latenessUs),
                                                std::chrono::microseconds(periodUs));
    QTEST(due.ticks, "ticks");
    QTEST(qulonglong(due.dropped), "dropped");
    QTEST(qulonglong(due.owed), "owed");
    QCOMPARE(due.ticks + due.dropped + due.owed, overdue);
}

// A stall of a few periods is made up at the next wake-up, not just one tick given for it.
void ScheduleTest::shortStallIsMadeUpAtOnce() {
    Schedule schedule;
    schedule.start(t0, milliseconds(1));
    QCOMPARE(schedule.due(t0 + milliseconds(6) + microseconds(300)), 6);
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(7));
}

// However long the stall, one wake-up sends no more than the longest burst; what is still within
// the window follows at the next deadline, and what is older is given up.
void ScheduleTest::longStallGivesOneBoundedBurstThenMovesOn() {
    Schedule schedule;
    schedule.start(t0, milliseconds(1));
    const Clock::time_point woken = t0 + milliseconds(100) + microseconds(400);
    QCOMPARE(schedule.due(woken), timing::longestBurst);
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(101));
    QCOMPARE(schedule.due(t0 + milliseconds(101)), timing::longestBurst);
    int rest = 0;
    for (int n = 102; n < 140; ++n)
        rest += schedule.due(t0 + milliseconds(n));
    // The 20 deadlines of the stall still within the window (the 80 before them are given up),
    // then one per period: 101 to 139.
    QCOMPARE(timing::longestBurst * 2 + rest, 20 + (139 - 101 + 1));
}

void ScheduleTest::restartStartsAFreshSchedule() {
    Schedule schedule;
    schedule.start(t0, milliseconds(1));
    schedule.start(t0 + milliseconds(50), milliseconds(100));
    QCOMPARE(schedule.due(t0 + milliseconds(60)), 0);
    QVERIFY(schedule.nextDeadline() == t0 + milliseconds(150));
    QCOMPARE(schedule.period(), std::chrono::nanoseconds(milliseconds(100)));
}

void ScheduleTest::stoppedScheduleSendsNothing() {
    Schedule schedule;
    schedule.start(t0, milliseconds(1));
    schedule.stop();
    QCOMPARE(schedule.due(t0 + milliseconds(10)), 0);
    schedule.stop();
    QVERIFY(!schedule.isActive());
}

QTEST_GUILESS_MAIN(ScheduleTest)
#include "test_schedule.moc"
