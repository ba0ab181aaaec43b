// SPDX-License-Identifier: MIT
// How long a hold may go unconfirmed, from the display's answers: their round trips, as a
// display near or far gives them, on a clock of the test's own.
#include "panel/confirmation_time.h"

#include <QTest>

#include <vector>

using namespace std::chrono_literals;
using panel::ConfirmationTime;

namespace {
// An answer: when its question was asked and when it came, in milliseconds from the start.
struct Answer {
    int asked;
    int came;
};
} // namespace

Q_DECLARE_METATYPE(std::vector<Answer>)

class ConfirmationTimeTest : public QObject {
    Q_OBJECT
private slots:
    void timeFollowsTheRoundTrip_data();
    void timeFollowsTheRoundTrip();
};

void ConfirmationTimeTest::timeFollowsTheRoundTrip_data() {
    QTest::addColumn<std::vector<Answer>>("answers");
    QTest::addColumn<int>("allowedMs");
    QTest::addColumn<int>("lastRoundTripMs");
    QTest::newRow("no answer yet: the shortest") << std::vector<Answer>{} << 250 << -1;
    QTest::newRow("a display at hand")
        << std::vector<Answer>{{0, 1}, {100, 101}, {200, 220}} << 270 << 20;
    // Asked every 100 ms, answered 310 ms later: up to 410 ms between confirmations.
    QTest::newRow("150 ms each way")
        << std::vector<Answer>{{0, 310}, {100, 405}, {200, 510}} << 560 << 310;
    QTest::newRow("the slowest of the last second counts")
        << std::vector<Answer>{{0, 400}, {100, 420}, {200, 520}} << 650 << 320;
    QTest::newRow("a link that sped up, a second later")
        << std::vector<Answer>{{0, 400}, {1500, 1510}, {1600, 1605}} << 260 << 5;
    QTest::newRow("a display that answers later than the longest: the longest")
        << std::vector<Answer>{{0, 2000}} << 1000 << 2000;
    QTest::newRow("an answer collected before its question's time counts as at once")
        << std::vector<Answer>{{100, 90}} << 250 << 0;
}

void ConfirmationTimeTest::timeFollowsTheRoundTrip() {
    QFETCH(std::vector<Answer>, answers);
    QFETCH(int, allowedMs);
    QFETCH(int, lastRoundTripMs);
    ConfirmationTime time(100ms);
    const ConfirmationTime::Clock::time_point start{};
    for (const Answer& answer : answers)
        time.answered(start + std::chrono::milliseconds(answer.asked),
                      start + std::chrono::milliseconds(answer.came));
    QCOMPARE(time.timeout(), std::chrono::milliseconds(allowedMs));
    if (lastRoundTripMs < 0)
        QVERIFY(!time.lastRoundTrip());
    else
        QCOMPARE(time.lastRoundTrip(), std::optional(std::chrono::milliseconds(lastRoundTripMs)));
}

QTEST_GUILESS_MAIN(ConfirmationTimeTest)
#include "test_confirmation_time.moc"
