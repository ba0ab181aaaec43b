// SPDX-License-Identifier: MIT
#include "panel_fixture.h"

#include <functional>
#include <thread>

namespace {

// Four bytes: the motor step count in two bytes, low byte first, then the direction, then 0x23.
// 0x80 0x02 is 0x0280 = 640, the 10 mm step length times 64 steps per mm. The direction byte is 1
// for right and 0 for left, the reverse of vars().direction, where right is 0.
const QByteArray rightRun("\x80\x02\x01\x23", 4);
// The explicit length matters in these constants: built from the literal alone, the array would
// end at the zero byte.
const QByteArray leftRun("\x80\x02\x00\x23", 4);
// Count 0x0032 = 50, direction left. It differs from rightRun in both count and direction, so the
// two can be told apart when they arrive mixed.
const QByteArray holdLeft("\x32\x00\x00\x23", 4);

// A number as the operator sees it: written here with ".", shown with the locale's separator.
QString shown(QString text) {
    // The text is taken by value because replace() changes it in place. Under a locale with a
    // decimal comma "7.5" becomes "7,5"; text without a point comes back unchanged.
    return text.replace(u'.', QLocale().decimalPoint());
}

// Cuts from the first byte, so the input must start on a frame boundary. An incomplete tail is
// left out without notice: 10 bytes give two frames. A caller has to check that the size divides
// by 4 first.
QList<QByteArray> framesOf(const QByteArray& bytes) {
    QList<QByteArray> frames;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        frames << bytes.mid(at, 4);
    return frames;
}

} // namespace

// Drives the panel's widgets as an operator would and compares three things after a run: the bytes
// at the far end of the line, the read-outs on the form, and the run's own variables. Qt Test
// calls init() and cleanup() around each data row, so a row starts with a new panel, an open port
// and no messages carried over from the row before.
class RunTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Destroys the old panel before init() builds the next one. Left to the assignment in init(),
    // the new fixture would be constructed while the old one still existed.
    void cleanup() { panel_.reset(); }

    void designEntriesRun_data();
    void designEntriesRun();
    void entries_data();
    void entries();
    void refusedEntriesLeaveThePanelIdle_data();
    void refusedEntriesLeaveThePanelIdle();
    void editsDuringARun_data();
    void editsDuringARun();
    void stopAndEscapeEndTheRunAtOnce_data();
    void stopAndEscapeEndTheRunAtOnce();
    void holdDuringARunSendsBothStreams();
    void closingOrLosingThePortEndsTheRun_data();
    void closingOrLosingThePortEndsTheRun();
    void lineThatDoesNotKeepUpEndsTheRun_data();
    void lineThatDoesNotKeepUpEndsTheRun();
    void runEndingByItselfSendsNothingAfterItsEnd();
    void lineRateDecidesWhetherAOneMillisecondRunKeepsUp_data();
    void lineRateDecidesWhetherAOneMillisecondRunKeepsUp();
    void stopDuringABackedUpRunShowsOnlyStepsThatGoOut_data();
    void stopDuringABackedUpRunShowsOnlyStepsThatGoOut();
    void stalledWindowChangesNothingInARun();

private:
    PanelFixture& p() { return *panel_; }
    // Processes events while it polls, so queued work reaches the window meanwhile. The 20 s limit
    // is far below what a run of 100000 steps needs (500 s at 5 ms), so such a run passes only if
    // something ends it early. A failed check returns from this helper alone; the caller goes on.
    void waitForRunEnd() { QTRY_VERIFY_WITH_TIMEOUT(!p().running(), 20000); }
    // Leaves the Start button to the caller, as its state also depends on the port being open. It
    // does not wait, so calling it straight after a click demands that the run has already ended.
    void expectIdle() {
        QVERIFY(!p().running());
        QVERIFY(!p().c().stopButton->isEnabled());
    }

    // Set only between init() and cleanup(); p() dereferences it without a check.
    std::unique_ptr<PanelFixture> panel_;
};

// Sets the port and the period only. Step count, step length and steps per mm keep the values the
// form starts with, and the tests rely on them: 10 steps of 10 mm at 64 steps per mm. The 5 ms
// period keeps a default run near 50 ms.
void RunTest::init() {
    panel_ = std::make_unique<PanelFixture>();
    p().start();
    p().openPort(QStringLiteral("115200"));
    p().type(p().c().stepPeriodBox, QStringLiteral("5"));
}

void RunTest::designEntriesRun_data() {
    QTest::addColumn<bool>("right");
    QTest::newRow("right") << true;
    QTest::newRow("left") << false;
}

// The left row clicks no direction button, so it also checks that a new panel starts out set to
// the left.
void RunTest::designEntriesRun() {
    QFETCH(bool, right);
    if (right)
        p().click(p().c().rightDirectionButton);
    p().click(p().c().startButton);
    QVERIFY(p().running());
    QVERIFY(!p().c().startButton->isEnabled());
    QVERIFY(p().c().stopButton->isEnabled());
    // Checked while the run is on: the count is worked out at the start, 10 * 64 = 640.
    QCOMPARE(p().vars().motorSteps, std::int16_t(640));
    waitForRunEnd();

    QCOMPARE(p().drain(), (right ? rightRun : leftRun).repeated(10));
    QCOMPARE(p().c().currentStepReadout->text(), QStringLiteral("10"));
    QCOMPARE(p().c().distanceReadout->text(), QStringLiteral("100"));
    // The index counts from 1 and moves past each step sent, so after ten steps it stands at 11.
    QCOMPARE(p().vars().stepIndex, 11);
    QVERIFY(p().c().startButton->isEnabled());
    expectIdle();
    // The variable holds 0 for right, whereas the frame's direction byte holds 1.
    QCOMPARE(p().vars().direction, std::int16_t(right ? 0 : 1));
    QCOMPARE(p().c().directionCaption->text(),
             right ? QStringLiteral("Направо") : QStringLiteral("Налево"));
    QVERIFY(p().messages.isEmpty());
}

// The columns are the three entries as typed, then the number of frames, the two count bytes of
// each frame and the two read-outs. Distances are written with a point and pass through shown()
// before the comparison.
void RunTest::entries_data() {
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("perMm");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QByteArray>("countBytes");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("distance");

    // 640 again, low byte first. Rows with no frames carry it as well, where it has no effect,
    // since repeating a frame 0 times gives an empty array.
    const QByteArray design("\x80\x02", 2);
    // The fraction of a total is dropped: 2.5 gives two steps, 2 * 10 = 20 mm.
    QTest::newRow("fractional total") << "2.5"
                                      << "10"
                                      << "64" << 2 << design << "2"
                                      << "20";
    // A total that gives no steps is not refused: the run ends with no frame and no message, and
    // both read-outs keep their "0000".
    QTest::newRow("total 0") << "0"
                             << "10"
                             << "64" << 0 << design << "0000"
                             << "0000";
    QTest::newRow("negative total") << "-3"
                                    << "10"
                                    << "64" << 0 << design << "0000"
                                    << "0000";
    QTest::newRow("total abc") << "abc"
                               << "10"
                               << "64" << 0 << design << "0000"
                               << "0000";
    QTest::newRow("empty total") << ""
                                 << "10"
                                 << "64" << 0 << design << "0000"
                                 << "0000";
    // 2.5 * 3 = 7.5 goes out as 7, but the distance comes from the length as typed, 3 * 2.5 = 7.5,
    // and not from the floored count, which would give 7.
    QTest::newRow("count floored") << "3"
                                   << "2.5"
                                   << "3" << 3 << QByteArray("\x07\x00", 2) << "3"
                                   << "7.5";
    // The length becomes 0, so the count is 0 * 64 = 0. That is a valid count: both frames are
    // still sent and the distance stays 0.
    QTest::newRow("decimal comma reads as 0") << "2"
                                              << "0,5"
                                              << "64" << 2 << QByteArray("\x00\x00", 2) << "2"
                                              << "0";
    // 0.1 * 64 = 6.4 is floored to 6. In binary floating point 3 * 0.1 is slightly more than 0.3,
    // and the read-out must not show that.
    QTest::newRow("distance of 0.1 mm steps") << "3"
                                              << "0.1"
                                              << "64" << 3 << QByteArray("\x06\x00", 2) << "3"
                                              << "0.3";
    // 32767 is 0x7FFF, the top of a signed 16-bit value, and is still accepted. The refused rows
    // cover what lies above it.
    QTest::newRow("largest count") << "1"
                                   << "32767"
                                   << "1" << 1 << QByteArray("\xFF\x7F", 2) << "1"
                                   << "32767";
}

void RunTest::entries() {
    QFETCH(QString, total);
    QFETCH(QString, length);
    QFETCH(QString, perMm);
    QFETCH(int, frames);
    QFETCH(QByteArray, countBytes);
    QFETCH(QString, step);
    QFETCH(QString, distance);
    p().type(p().c().stepCountBox, total);
    p().type(p().c().stepLengthBox, length);
    p().type(p().c().stepsPerMmBox, perMm);

    p().click(p().c().startButton);
    waitForRunEnd();

    // The direction byte is 0 because no row clicks a direction button.
    QCOMPARE(p().drain(), (countBytes + QByteArray("\x00\x23", 2)).repeated(frames));
    QCOMPARE(p().c().currentStepReadout->text(), step);
    QCOMPARE(p().c().distanceReadout->text(), shown(distance));
    QVERIFY(p().c().startButton->isEnabled());
    QVERIFY(p().messages.isEmpty());
}

// The last column is the caption that the message must contain, so that the operator learns which
// entry to correct. A bad count is reported under the steps per mm caption even when the step
// length caused it.
void RunTest::refusedEntriesLeaveThePanelIdle_data() {
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("perMm");
    QTest::addColumn<QString>("named");
    const QString period = QStringLiteral("Период шагов,мс");
    const QString count = QStringLiteral("Число шагов на мм");
    QTest::newRow("period 0") << "0"
                              << "10"
                              << "64" << period;
    // Half a millisecond must not be rounded up to 1.
    QTest::newRow("period rounds to 0") << "0.5"
                                        << "10"
                                        << "64" << period;
    QTest::newRow("negative period") << "-5"
                                     << "10"
                                     << "64" << period;
    QTest::newRow("period abc") << "abc"
                                << "10"
                                << "64" << period;
    // 3e9 ms is more than 2147483647, the largest signed 32-bit value.
    QTest::newRow("period beyond the timer") << "3e9"
                                             << "10"
                                             << "64" << period;
    QTest::newRow("negative step length") << "5"
                                          << "-1"
                                          << "64" << count;
    // -0.01 * 64 = -0.64. Cutting off the fraction would turn this into an acceptable 0, so the
    // sign has to count before any such rounding.
    QTest::newRow("small negative count") << "5"
                                          << "-0.01"
                                          << "64" << count;
    QTest::newRow("negative steps per mm") << "5"
                                           << "10"
                                           << "-64" << count;
    // 600 * 64 = 38400, which does not fit a signed 16-bit count.
    QTest::newRow("count above 32767") << "5"
                                       << "600"
                                       << "64" << count;
    // Each entry is a finite number by itself; their product, 1e400, overflows a double to
    // infinity.
    QTest::newRow("count not finite") << "5"
                                      << "1e200"
                                      << "1e200" << count;
}

void RunTest::refusedEntriesLeaveThePanelIdle() {
    QFETCH(QString, period);
    QFETCH(QString, length);
    QFETCH(QString, perMm);
    QFETCH(QString, named);
    p().type(p().c().stepPeriodBox, period);
    p().type(p().c().stepLengthBox, length);
    p().type(p().c().stepsPerMmBox, perMm);

    p().click(p().c().startButton);

    // No wait comes first: the refusal has to be complete when the click returns, with the index
    // still at 0.
    expectIdle();
    QVERIFY(p().c().startButton->isEnabled());
    QCOMPARE(p().vars().stepIndex, 0);
    QCOMPARE(p().messages.size(), 1);
    QVERIFY2(p().messages.first().contains(named), qPrintable(p().messages.first()));
    // Gives a frame sent by mistake time to arrive: 50 ms is ten periods in the rows that type a
    // period of 5.
    QTest::qWait(50);
    QCOMPARE(p().drain(), QByteArray());
}

// An action is a word and, for an entry, its new value after a space. Edits to the total take
// effect during the run, while the count and direction in the frames stay as they were at the
// start.
void RunTest::editsDuringARun_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<bool>("rightFrames");
    QTest::newRow("total lowered to the last step") << "total 2" << 2 << "20" << true;
    // The second step is already out when the total drops to 1, so the run ends at 2 and not at 1.
    QTest::newRow("total lowered below it") << "total 1" << 2 << "20" << true;
    QTest::newRow("total raised") << "total 12" << 12 << "120" << true;
    // The whole distance is worked out again with the new length, 10 * 5 = 50, not 2 * 10 + 8 * 5
    // = 60. The frames still carry the count of 640.
    QTest::newRow("step length edited") << "length 5" << 10 << "50" << true;
    QTest::newRow("<< clicked") << "<<" << 10 << "100" << true;
    QTest::newRow(">> clicked") << ">>" << 10 << "100" << false;
}

void RunTest::editsDuringARun() {
    QFETCH(QString, action);
    QFETCH(int, frames);
    QFETCH(QString, distance);
    QFETCH(bool, rightFrames);
    if (rightFrames)
        p().click(p().c().rightDirectionButton);
    // Steps far enough apart for the edit to come between the second and the third.
    p().type(p().c().stepPeriodBox, QStringLiteral("100"));
    // Registered before the start so that step 2 cannot be missed. The lambda holds references to
    // locals of this test, which stay alive through the wait for the run's end.
    p().whenStepShown(2, [&] {
        if (action.startsWith(u"total"))
            p().c().stepCountBox->setText(action.section(u' ', 1));
        else if (action.startsWith(u"length"))
            p().c().stepLengthBox->setText(action.section(u' ', 1));
        else
            (action == u"<<" ? p().c().leftDirectionButton : p().c().rightDirectionButton)->click();
    });

    p().click(p().c().startButton);
    waitForRunEnd();

    QCOMPARE(p().drain(), (rightFrames ? rightRun : leftRun).repeated(frames));
    QCOMPARE(p().c().currentStepReadout->text(), QString::number(frames));
    QCOMPARE(p().c().distanceReadout->text(), distance);
    // The click reaches the variable at once, although the frames compared above kept the
    // direction the run started with.
    if (action == u"<<")
        QCOMPARE(p().vars().direction, std::int16_t(1));
    if (action == u">>")
        QCOMPARE(p().vars().direction, std::int16_t(0));
}

void RunTest::stopAndEscapeEndTheRunAtOnce_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop clicked") << false;
    QTest::newRow("Esc pressed in an entry") << true;
}

// The total is far out of reach, so only the stop can end the run. Keyboard focus needs an active
// window, hence the activation before the start.
void RunTest::stopAndEscapeEndTheRunAtOnce() {
    QFETCH(bool, escape);
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    p().form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p().form.get()));

    p().click(p().c().startButton);
    QTRY_VERIFY(p().vars().stepIndex >= 3);
    if (escape) {
        p().c().stepLengthBox->setFocus();
        QTest::keyClick(p().c().stepLengthBox, Qt::Key_Escape);
    } else {
        p().click(p().c().stopButton);
    }

    // Checked without waiting, since the run must be over by the time the click or key press
    // returns.
    expectIdle();
    QVERIFY(p().c().startButton->isEnabled());
    QVERIFY(p().form->isVisible());
    const QString stepAtStop = p().c().currentStepReadout->text();
    const qsizetype sent = p().drain().size();
    // A stop must not cut a frame in two.
    QCOMPARE(sent % 4, 0);
    // Frames still queued at the stop are dropped, never sent late.
    QVERIFY(sent / 4 <= stepAtStop.toInt());
    // The far end may have received one step fewer than the read-out shows, but no fewer than
    // that.
    QVERIFY(sent / 4 >= stepAtStop.toInt() - 1);
    // Ten periods of silence show that no timer or queue outlived the stop.
    QTest::qWait(50);
    QCOMPARE(p().far.readAvailable(), QByteArray());
    QCOMPARE(p().c().currentStepReadout->text(), stepAtStop);

    // Start again counts from 1; the old captions stay until the first step.
    p().type(p().c().stepCountBox, QStringLiteral("2"));
    p().click(p().c().startButton);
    QCOMPARE(p().c().currentStepReadout->text(), stepAtStop);
    waitForRunEnd();
    QCOMPARE(p().c().currentStepReadout->text(), QStringLiteral("2"));
    // The index started again from 1: two steps leave it at 3, whatever the stopped run had
    // reached.
    QCOMPARE(p().vars().stepIndex, 3);
    QCOMPARE(p().drain(), leftRun.repeated(2));
    // Esc while idle does nothing.
    QTest::keyClick(p().form.get(), Qt::Key_Escape);
    QVERIFY(p().c().startButton->isEnabled());
    QVERIFY(p().messages.isEmpty());
}

// The run goes right and the held button left, so each received frame can be assigned to its
// source.
void RunTest::holdDuringARunSendsBothStreams() {
    p().type(p().c().stepCountBox, QStringLiteral("40"));
    p().click(p().c().rightDirectionButton);
    p().click(p().c().startButton);
    QTRY_VERIFY(p().vars().stepIndex >= 2);
    QTest::mousePress(p().c().coarseLeftButton, Qt::LeftButton);
    // Keeps the button down over many run steps, so that both sources send during the same
    // stretch.
    QTRY_VERIFY(p().vars().stepIndex >= 20);
    QTest::mouseRelease(p().c().coarseLeftButton, Qt::LeftButton);
    waitForRunEnd();

    const QByteArray bytes = p().drain();
    QCOMPARE(bytes.size() % 4, 0);
    int runFrames = 0;
    int holdFrames = 0;
    for (const QByteArray& frame : framesOf(bytes)) {
        // Comparing whole frames also proves that the streams interleave only at frame boundaries;
        // a frame split by the other stream would match neither.
        QVERIFY2(frame == rightRun || frame == holdLeft, frame.toHex(' ').constData());
        (frame == rightRun ? runFrames : holdFrames)++;
    }
    QCOMPARE(runFrames, 40);
    // The number of hold frames depends on timing, so only a lower bound is checked. The run's
    // frames are exact: holding must not cost it a step.
    QVERIFY(holdFrames >= 1);
}

void RunTest::closingOrLosingThePortEndsTheRun_data() {
    QTest::addColumn<bool>("lost");
    QTest::newRow("port closed") << false;
    QTest::newRow("port lost") << true;
}

// The operator's own close comes from inside the step 2 callback and must raise no message. A lost
// line is cut from the far end and must raise exactly one.
void RunTest::closingOrLosingThePortEndsTheRun() {
    QFETCH(bool, lost);
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    p().type(p().c().stepPeriodBox, QStringLiteral("100"));
    if (!lost)
        p().whenStepShown(2, [&] { p().c().closeButton->click(); });
    p().click(p().c().startButton);
    if (lost) {
        QTRY_VERIFY(p().vars().stepIndex >= 2);
        p().far.hangUp();
    }
    waitForRunEnd();

    QVERIFY(!p().line()->isOpen());
    QVERIFY(!p().c().stopButton->isEnabled());
    // Without an open port no run can be started, unlike after a stop.
    QVERIFY(!p().c().startButton->isEnabled());
    const std::int64_t stepAtClose = p().vars().stepIndex;
    // One full period at 100 ms, in which a run still alive would move the index.
    QTest::qWait(100);
    QCOMPARE(p().vars().stepIndex, stepAtClose);
    if (!lost) {
        const QByteArray bytes = p().far.readAtLeast(1, 50);
        QCOMPARE(bytes.size() % 4, 0);
        // The port closes when step 2 is shown, so a third frame would have been sent after the
        // close. Fewer than two are accepted.
        QVERIFY(bytes.size() / 4 <= 2);
        QVERIFY(p().messages.isEmpty());
    } else {
        QCOMPARE(p().messages.size(), 1);
    }
}

void RunTest::lineThatDoesNotKeepUpEndsTheRun_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("period");
    QTest::addColumn<bool>("farEndStopped");
    // A frame is 40 bits: 67 ms at 600 baud, so that the queue grows by a frame every tick at
    // 1 ms, and by about two every three ticks at 20 ms.
    QTest::newRow("the far end takes nothing") << "115200"
                                               << "1" << true;
    // At 1 ms a run is about 67 times faster than this line.
    QTest::newRow("600 baud, 1 ms") << "600"
                                    << "1" << false;
    // Three ticks take 60 ms, less than the 67 ms of a single frame, so the queue fills here too,
    // only more slowly.
    QTest::newRow("600 baud, 20 ms") << "600"
                                     << "20" << false;
}

// The run ends as soon as the output bound is reached, and from then on nothing of it reaches
// the drive: the frames still queued are dropped, and the step the message names and the
// read-outs show is the last one the drive gets.
void RunTest::lineThatDoesNotKeepUpEndsTheRun() {
    QFETCH(QString, baud);
    QFETCH(QString, period);
    QFETCH(bool, farEndStopped);
    // init() has already opened the port at 115200, so it is closed before being opened at the
    // row's speed.
    p().click(p().c().closeButton);
    p().openPort(baud);
    p().type(p().c().stepPeriodBox, period);
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    // Set before the start so that the far end takes nothing from the first step on.
    p().far.suspendOutput(farEndStopped);
    p().click(p().c().startButton);
    waitForRunEnd();

    QCOMPARE(p().messages.size(), 1);
    QVERIFY2(p().messages.first().contains(u"не успевает"), qPrintable(p().messages.first()));
    // Falling behind ends the run but not the connection: the port stays open and Start can be
    // used again.
    QVERIFY(p().line()->isOpen());
    QVERIFY(p().c().startButton->isEnabled());
    QCOMPARE(p().line()->framesQueued(), 0);
    const int shownSteps = p().c().currentStepReadout->text().toInt();
    QVERIFY2(p().messages.first().contains(QStringLiteral("на шаге %1:").arg(shownSteps)),
             qPrintable(p().messages.first()));
    // After this kind of end the index is one past the last step shown, as after a complete run.
    QCOMPARE(p().vars().stepIndex, shownSteps + 1);
    // The far end must take bytes again before the drain, or the frames already handed to the line
    // could not arrive.
    p().far.suspendOutput(false);
    QCOMPARE(p().drain(), leftRun.repeated(shownSteps));
    // Longer than the 67 ms of one frame at 600 baud, so a frame sent late would be seen.
    QTest::qWait(100);
    QCOMPARE(p().far.readAvailable(), QByteArray());
}

// A run that ends by itself on a line that lags behind it: the steps not yet handed to the
// line are dropped at the end, as at a stop, and the read-outs show what the drive gets.
void RunTest::runEndingByItselfSendsNothingAfterItsEnd() {
    p().click(p().c().closeButton);
    p().openPort(QStringLiteral("600"));
    p().type(p().c().stepPeriodBox, QStringLiteral("1"));
    p().type(p().c().stepCountBox, QStringLiteral("10"));
    p().click(p().c().startButton);
    waitForRunEnd();
    const int shownSteps = p().c().currentStepReadout->text().toInt();
    // At least one step goes out, yet never all ten; ten would mean that the line had not lagged
    // and the case was not tested.
    QVERIFY2(shownSteps >= 1 && shownSteps < 10, qPrintable(QString::number(shownSteps)));
    QCOMPARE(p().drain(), leftRun.repeated(shownSteps));
    QTest::qWait(100);
    QCOMPARE(p().far.readAvailable(), QByteArray());
    // The run reached its total before the output bound, so the dropped steps are not reported as
    // a failure.
    QVERIFY(p().messages.isEmpty());
}

void RunTest::lineRateDecidesWhetherAOneMillisecondRunKeepsUp_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("keepsUp");
    // A frame is 40 bits on the line: 4.17 ms at 9600 baud, 0.16 ms at 256000.
    QTest::newRow("9600") << "9600" << false;
    QTest::newRow("256000") << "256000" << true;
}

void RunTest::lineRateDecidesWhetherAOneMillisecondRunKeepsUp() {
    QFETCH(QString, baud);
    QFETCH(bool, keepsUp);
    p().click(p().c().closeButton);
    p().openPort(baud);
    p().type(p().c().stepPeriodBox, QStringLiteral("1"));
    // 300 steps take about 0.3 s and must all go out. The slow line gets a total it cannot reach
    // within the wait, so only the bound can end that run.
    p().type(p().c().stepCountBox, keepsUp ? QStringLiteral("300") : QStringLiteral("100000"));
    p().click(p().c().startButton);
    waitForRunEnd();

    const QByteArray received = p().drain();
    const int shownSteps = p().c().currentStepReadout->text().toInt();
    QCOMPARE(received.size() % 4, 0);
    // Every step shown is a step that reached the line, and only those.
    QCOMPARE(received, leftRun.repeated(shownSteps));
    if (keepsUp) {
        QVERIFY2(p().messages.isEmpty(), qPrintable(p().messages.join(u'\n')));
        QCOMPARE(shownSteps, 300);
    } else {
        QCOMPARE(p().messages.size(), 1);
        QVERIFY2(p().messages.first().contains(u"не успевает"), qPrintable(p().messages.first()));
        // The run ends as soon as the output bound is reached, long before its last step.
        QVERIFY(shownSteps < 1000);
    }
}

void RunTest::stopDuringABackedUpRunShowsOnlyStepsThatGoOut_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop") << false;
    QTest::newRow("Esc") << true;
}

// With the line held back, the steps of a run wait in the serial layer's queue; a stop drops
// them, and the read-outs go back to the last step that the drive gets.
void RunTest::stopDuringABackedUpRunShowsOnlyStepsThatGoOut() {
    QFETCH(bool, escape);
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    // A fractional length makes the distance a separate check: three steps must read 7.5, with the
    // locale's separator.
    p().type(p().c().stepLengthBox, QStringLiteral("2.5"));
    p().form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p().form.get()));
    p().far.suspendOutput(true);
    p().click(p().c().startButton);
    QTRY_VERIFY(p().vars().stepIndex >= 12);
    // Without queued frames the stop would have nothing to drop and the test would prove nothing.
    QVERIFY(p().line()->framesQueued() > 0);
    if (escape)
        QTest::keyClick(p().form.get(), Qt::Key_Escape);
    else
        p().click(p().c().stopButton);
    expectIdle();
    // Checked while the far end is still held back, so the queue can only have been emptied by
    // dropping, not by sending.
    QCOMPARE(p().line()->framesQueued(), 0);
    p().far.suspendOutput(false);

    const QByteArray received = p().drain();
    QCOMPARE(received.size() % 4, 0);
    const qsizetype frames = received.size() / 4;
    // At least 12 steps had been counted before the stop, so fewer frames than that shows that
    // some were dropped.
    QVERIFY(frames < 12);
    // After a stop the index equals the last step that goes out, not one past it as when a run
    // ends by itself or falls behind.
    QCOMPARE(p().vars().stepIndex, frames);
    QCOMPARE(p().c().currentStepReadout->text(), QString::number(frames));
    QCOMPARE(p().c().distanceReadout->text(), shown(QString::number(frames * 2.5)));
}

// The window thread hangs for longer than the whole run (a slow paint, a display that does not
// answer): the steps leave on time all the same, and the read-outs catch up once it is back.
void RunTest::stalledWindowChangesNothingInARun() {
    p().type(p().c().stepCountBox, QStringLiteral("40"));
    p().click(p().c().startButton);
    // A plain sleep on purpose: QTest::qWait would process events and so keep the window alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Read before any event is processed, so all 40 frames must have left without help from the
    // window's thread.
    QCOMPARE(p().far.readAvailable(), leftRun.repeated(40));
    // Events are processed again from here, which lets the read-outs reach 40 steps and 40 * 10 =
    // 400 mm.
    waitForRunEnd();
    QCOMPARE(p().c().currentStepReadout->text(), QStringLiteral("40"));
    QCOMPARE(p().c().distanceReadout->text(), QStringLiteral("400"));
    QVERIFY(p().messages.isEmpty());
}

// The form and its buttons need a GUI application object, which QTEST_GUILESS_MAIN would not
// create.
QTEST_MAIN(RunTest)
#include "test_run.moc"
