// SPDX-License-Identifier: MIT
// The motion engine on its own, without a window, on a real pseudo-terminal: what its thread
// sends whatever the calling thread does, and what a command guarantees once it returns.
#include "motion/motion_engine.h"
#include "pseudo_terminal.h"
#include "scheduling.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifdef Q_OS_LINUX
#include <sys/wait.h>
#endif

using motion::Hold;
using motion::MotionEngine;

Q_DECLARE_METATYPE(Hold)

namespace {

const protocol::MotionFrame runFrame{0x80, 0x02, 0x01, 0x23};
const QByteArray runBytes("\x80\x02\x01\x23", 4);

// The engine's thread, by its name; 0 when there is none.
int engineTask() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "motion")
            return tid.toInt();
    }
    return 0;
}

// The CPU time the engine's thread has used so far, in nanoseconds.
qint64 engineCpu() {
    QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(engineTask()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readLine().split(' ').value(0).toLongLong();
}

#ifdef Q_OS_LINUX
// What a new thread of this process may have: a real-time policy, and (on an ordinary one) a
// slice of its own choosing.
struct Grants {
    bool realTime = false;
    bool ownSlice = false;
};

Grants whatTheSystemGrants() {
    Grants grants;
    std::thread([&grants] {
        sched_param lowest{};
        lowest.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
        grants.realTime = ::sched_setscheduler(0, SCHED_FIFO, &lowest) == 0;
        grants.ownSlice = support::setOrdinary(0, 100'000) &&
                          support::schedulingOf(::gettid()).runtime == 100'000;
    }).join();
    return grants;
}
#endif

// The calling thread does nothing at all for a while: no event loop, no command.
void stallFor(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

class MotionEngineTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runGoesOnWhileTheCallerStalls();
    void runEndsAfterItsLimitAndSaysSo();
    void newLimitCountsFromTheNextTick();
    void noFrameFollowsAStop();
    void unconfirmedHoldEndsByItself_data();
    void unconfirmedHoldEndsByItself();
    void confirmedHoldGoesOn();
    void staleConfirmationsDoNotKeepAHold();
    void lapsedHoldIsToldAndStaysEnded();
    void longerConfirmationTimeLetsSparseAnswersKeepAHold();
    void confirmationTimeStaysWithinItsBounds_data();
    void confirmationTimeStaysWithinItsBounds();
    void pressOnARunningStreamChangesNothing();
    void lostDeviceEndsEveryStreamAndIsToldOnce();
    void nothingIsWrittenToAClosedPort();
    void farEndThatStopsReadingCostsNothing_data();
    void farEndThatStopsReadingCostsNothing();
    void stopCountsOnlyTheRunsDroppedFrames();
    void inputFromTheDriveCostsNothing_data();
    void inputFromTheDriveCostsNothing();
    void engineThreadTakesTheSchedulingItIsGranted_data();
    void engineThreadTakesTheSchedulingItIsGranted();
    void aPolicyChosenForTheProgramIsKept();

private:
    void openPort(int baud = 115200);

    QTemporaryDir folder_;
    std::unique_ptr<PseudoTerminal> far_;
    std::unique_ptr<MotionEngine> engine_;
};

void MotionEngineTest::init() {
    far_ = std::make_unique<PseudoTerminal>();
    QVERIFY(far_->isValid());
    QVERIFY(far_->linkAsPort(folder_.path(), 1));
    engine_ = std::make_unique<MotionEngine>();
}

void MotionEngineTest::cleanup() {
    engine_.reset();
    far_.reset();
}

void MotionEngineTest::openPort(int baud) {
    const serial::OpenResult opened = engine_->open(
        {1, *serial::LineSettings::withRate(QString::number(baud)), folder_.path(), 100});
    QVERIFY2(opened.ok(), qPrintable(opened.detail));
    QVERIFY(engine_->isOpen());
}

// The steps leave on their own thread: a caller that neither turns an event loop nor calls
// the engine for the whole run still finds every step at the far end.
void MotionEngineTest::runGoesOnWhileTheCallerStalls() {
    openPort();
    engine_->startRun({runFrame, 2, 50});
    stallFor(400);
    QCOMPARE(far_->readAvailable(), runBytes.repeated(50));
    const motion::RunProgress done = engine_->progress();
    QVERIFY(!done.running);
    QCOMPARE(done.stepShown, 50);
    QCOMPARE(done.stepIndex, 51);
}

void MotionEngineTest::runEndsAfterItsLimitAndSaysSo() {
    openPort();
    QSignalSpy ended(engine_.get(), &MotionEngine::runEnded);
    const std::uint64_t run = engine_->startRun({runFrame, 1, 2.5});
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<motion::RunEnd>(), motion::RunEnd::Completed);
    const auto progress = ended.first().at(1).value<motion::RunProgress>();
    QCOMPARE(progress.run, run);
    QCOMPARE(progress.stepShown, 2);
    QCOMPARE(far_->readAtLeast(8, 1000), runBytes.repeated(2));
}

void MotionEngineTest::newLimitCountsFromTheNextTick() {
    openPort();
    QSignalSpy ended(engine_.get(), &MotionEngine::runEnded);
    engine_->startRun({runFrame, 20, 1000});
    QTRY_VERIFY(engine_->progress().stepShown >= 2);
    engine_->setStepLimit(1);
    QTRY_COMPARE(ended.count(), 1);
    const auto progress = ended.first().at(1).value<motion::RunProgress>();
    QCOMPARE(far_->readAtLeast(1, 200).size(), progress.stepShown * 4);
    QVERIFY(progress.stepShown < 10);
}

// Once stop() returns, the far end gets no more of the run than what the progress counts.
void MotionEngineTest::noFrameFollowsAStop() {
    openPort();
    QSignalSpy ended(engine_.get(), &MotionEngine::runEnded);
    engine_->startRun({runFrame, 1, 100000});
    QTRY_VERIFY(engine_->progress().stepShown >= 20);
    const motion::RunProgress stopped = engine_->stop();
    QVERIFY(!stopped.running);
    stallFor(50);
    QCOMPARE(far_->readAvailable().size(), stopped.stepShown * 4);
    QCOMPARE(stopped.stepShown, stopped.stepIndex);
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 0);
}

void MotionEngineTest::unconfirmedHoldEndsByItself_data() {
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("coarse left") << Hold::CoarseLeft << QByteArray("\x32\x00\x00\x23", 4);
    QTest::newRow("fine right") << Hold::FineRight << QByteArray("\x08\x00\x01\x23", 4);
}

// Nobody confirms the hold (a display that stopped answering, a window that stalls): the
// stream ends by itself after the confirmation time and does not come back.
void MotionEngineTest::unconfirmedHoldEndsByItself() {
    QFETCH(Hold, hold);
    QFETCH(QByteArray, frame);
    openPort();
    QVERIFY(engine_->press(hold));
    stallFor(1000);
    QVERIFY(!engine_->isStreaming(hold));
    const QByteArray sent = far_->readAvailable();
    // The press, and the ticks within the confirmation time: 250 ms holds two or three.
    QCOMPARE(sent, frame.repeated(sent.size() / 4));
    QVERIFY2(sent.size() / 4 >= 1 && sent.size() / 4 <= 4,
             qPrintable(QString::number(sent.size())));
    stallFor(300);
    QCOMPARE(far_->readAvailable(), QByteArray());
}

void MotionEngineTest::confirmedHoldGoesOn() {
    openPort();
    QVERIFY(engine_->press(Hold::FineLeft));
    for (int i = 0; i < 10; ++i) {
        stallFor(100);
        engine_->confirmHolds();
    }
    QVERIFY(engine_->isStreaming(Hold::FineLeft));
    engine_->release(Hold::FineLeft);
    QVERIFY(!engine_->isStreaming(Hold::FineLeft));
    // The press and a frame every 100 ms for about a second.
    const qsizetype frames = far_->readAtLeast(1, 200).size() / 4;
    QVERIFY2(frames >= 8, qPrintable(QString::number(frames)));
    stallFor(250);
    QCOMPARE(far_->readAvailable(), QByteArray());
}

// The window keeps confirming, but only with the answer to a question asked at the press (an
// answer long on its way): it speaks for the press alone, and the hold ends as if unconfirmed.
void MotionEngineTest::staleConfirmationsDoNotKeepAHold() {
    openPort();
    QSignalSpy lapsed(engine_.get(), &MotionEngine::holdLapsed);
    const auto asked = std::chrono::steady_clock::now();
    QVERIFY(engine_->press(Hold::FineRight));
    for (int i = 0; i < 10 && engine_->isStreaming(Hold::FineRight); ++i) {
        stallFor(100);
        engine_->confirmHolds(asked);
    }
    QVERIFY(!engine_->isStreaming(Hold::FineRight));
    QTRY_COMPARE(lapsed.count(), 1);
    QCOMPARE(lapsed.front().front().value<motion::HoldLapse>().hold, Hold::FineRight);
}

// A hold that went unconfirmed past its time has ended for good: a fresh confirmation that
// comes later (the window, or the whole process, back from a stop) does not bring it back,
// and the end is told once.
void MotionEngineTest::lapsedHoldIsToldAndStaysEnded() {
    openPort();
    QSignalSpy lapsed(engine_.get(), &MotionEngine::holdLapsed);
    QVERIFY(engine_->press(Hold::CoarseLeft));
    stallFor(600);
    engine_->confirmHolds();
    QVERIFY(!engine_->isStreaming(Hold::CoarseLeft));
    far_->readAvailable();
    stallFor(300);
    QCOMPARE(far_->readAvailable(), QByteArray());
    QTRY_COMPARE(lapsed.count(), 1);
    const auto lapse = lapsed.front().front().value<motion::HoldLapse>();
    QCOMPARE(lapse.hold, Hold::CoarseLeft);
    QCOMPARE(lapse.allowed, motion::holdConfirmationTimeout);
    QVERIFY(lapse.unconfirmed > lapse.allowed);
    QCoreApplication::processEvents();
    QCOMPARE(lapsed.count(), 1);
}

// On a display a round trip away, the window allows more time: answers 300 ms apart, which the
// shortest time would not wait for, keep the hold going.
void MotionEngineTest::longerConfirmationTimeLetsSparseAnswersKeepAHold() {
    openPort();
    QSignalSpy lapsed(engine_.get(), &MotionEngine::holdLapsed);
    engine_->setHoldConfirmationTimeout(motion::longestHoldConfirmationTimeout);
    QVERIFY(engine_->press(Hold::FineLeft));
    for (int i = 0; i < 6; ++i) {
        stallFor(300);
        engine_->confirmHolds();
    }
    QVERIFY(engine_->isStreaming(Hold::FineLeft));
    engine_->release(Hold::FineLeft);
    QCoreApplication::processEvents();
    QCOMPARE(lapsed.count(), 0);
    const qsizetype frames = far_->readAtLeast(1, 200).size() / 4;
    QVERIFY2(frames >= 15, qPrintable(QString::number(frames)));
}

void MotionEngineTest::confirmationTimeStaysWithinItsBounds_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("below the shortest") << 10 << 250;
    QTest::newRow("within") << 570 << 570;
    QTest::newRow("above the longest") << 5000 << 1000;
}

void MotionEngineTest::confirmationTimeStaysWithinItsBounds() {
    QFETCH(int, asked);
    QFETCH(int, kept);
    QCOMPARE(engine_->confirmationTimeout(), motion::holdConfirmationTimeout);
    engine_->setHoldConfirmationTimeout(std::chrono::milliseconds(asked));
    QCOMPARE(engine_->confirmationTimeout(), std::chrono::milliseconds(kept));
}

void MotionEngineTest::pressOnARunningStreamChangesNothing() {
    openPort();
    QVERIFY(engine_->press(Hold::CoarseRight));
    QVERIFY(!engine_->press(Hold::CoarseRight));
    QCOMPARE(far_->readAtLeast(4, 1000), QByteArray("\x32\x00\x01\x23", 4));
    engine_->releaseAll();
    QVERIFY(!engine_->isStreaming(Hold::CoarseRight));
}

void MotionEngineTest::lostDeviceEndsEveryStreamAndIsToldOnce() {
    openPort();
    QSignalSpy lost(engine_.get(), &MotionEngine::lost);
    engine_->startRun({runFrame, 5, 100000});
    QVERIFY(engine_->press(Hold::CoarseLeft));
    QTRY_VERIFY(engine_->progress().stepShown >= 2);
    far_->hangUp();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!engine_->isOpen());
    QVERIFY(!engine_->progress().running);
    QVERIFY(!engine_->isStreaming(Hold::CoarseLeft));
    const std::int64_t step = engine_->progress().stepIndex;
    // With the device gone the engine's thread sleeps: no hang-up it keeps waking for.
    const qint64 cpuBefore = engineCpu();
    QVERIFY(cpuBefore >= 0);
    QTest::qWait(300);
    QVERIFY2(engineCpu() - cpuBefore < 30'000'000,
             qPrintable(QString::number(engineCpu() - cpuBefore)));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(engine_->progress().stepIndex, step);
}

void MotionEngineTest::nothingIsWrittenToAClosedPort() {
    openPort();
    engine_->startRun({runFrame, 1, 100000});
    QVERIFY(engine_->press(Hold::FineLeft));
    QTRY_VERIFY(engine_->progress().stepShown >= 5);
    engine_->close();
    QVERIFY(!engine_->progress().running);
    QVERIFY(!engine_->press(Hold::FineLeft));
    far_->readAtLeast(1, 50);
    stallFor(150);
    QCOMPARE(far_->readAvailable(), QByteArray());
}

void MotionEngineTest::farEndThatStopsReadingCostsNothing_data() {
    QTest::addColumn<int>("baud");
    // A frame takes 0.35 ms on the line at 115200 baud, and 0.8 µs at a rate typed as
    // 50000000: less than a turn of the engine's loop.
    QTest::newRow("115200") << 115200;
    QTest::newRow("50000000") << 50'000'000;
}

// The far end stops reading in the middle of a run: the run ends once the output bound is
// reached, with nothing of it on the line; the engine then waits for the device without
// using the processor, and every command returns at once.
void MotionEngineTest::farEndThatStopsReadingCostsNothing() {
    QFETCH(int, baud);
    openPort(baud);
    QSignalSpy ended(engine_.get(), &MotionEngine::runEnded);
    engine_->startRun({runFrame, 1, 100000});
    QTRY_VERIFY(engine_->progress().stepShown >= 5);
    // A byte no frame holds.
    const qsizetype filler = far_->fillUp('\xff');
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(ended.first().at(0).value<motion::RunEnd>(), motion::RunEnd::LineBehind);
    const auto done = ended.first().at(1).value<motion::RunProgress>();
    QCOMPARE(engine_->framesQueued(), 0);

    const qint64 cpuBefore = engineCpu();
    QVERIFY(cpuBefore >= 0);
    stallFor(300);
    QVERIFY2(engineCpu() - cpuBefore < 30'000'000,
             qPrintable(QString::number(engineCpu() - cpuBefore)));
    QVERIFY(engine_->press(Hold::CoarseLeft));
    engine_->releaseAll();
    QCOMPARE(engine_->stop().stepShown, done.stepShown);

    // What arrives once the far end reads again: the filler, the steps counted and no more of
    // the run, then at most the one hold frame.
    QByteArray arrived;
    for (QByteArray more = far_->readAtLeast(1, 200); !more.isEmpty();
         more = far_->readAtLeast(1, 200))
        arrived += more;
    QCOMPARE(arrived.count('\xff'), filler);
    arrived.replace(QByteArray(1, '\xff'), QByteArray());
    QVERIFY2(arrived == runBytes.repeated(done.stepShown) ||
                 arrived == runBytes.repeated(done.stepShown) + QByteArray("\x32\x00\x00\x23", 4),
             arrived.toHex(' ').right(60).constData());
    engine_->close();
    QVERIFY(!engine_->isOpen());
}

// At 600 baud a frame takes 67 ms, so that frames of a 20 ms run and of a hold wait together
// in the queue; Stop drops them all, and the run's progress loses only its own.
void MotionEngineTest::stopCountsOnlyTheRunsDroppedFrames() {
    openPort(600);
    engine_->startRun({runFrame, 20, 100000});
    QVERIFY(engine_->press(Hold::CoarseLeft));
    QVERIFY(QTest::qWaitFor(
        [this] {
            engine_->confirmHolds();
            return engine_->framesQueued() >= 8;
        },
        10000));
    const motion::RunProgress stopped = engine_->stop();
    engine_->releaseAll();
    QCOMPARE(engine_->framesQueued(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(engine_->bytesWaiting(), 0, 5000);
    const QByteArray arrived = far_->readAtLeast(1, 50);
    QCOMPARE(arrived.size() % 4, 0);
    qsizetype runFrames = 0;
    for (qsizetype at = 0; at < arrived.size(); at += 4)
        runFrames += arrived.mid(at, 4) == runBytes ? 1 : 0;
    QVERIFY(runFrames < arrived.size() / 4);
    QCOMPARE(runFrames, stopped.stepShown);
}

void MotionEngineTest::inputFromTheDriveCostsNothing_data() {
    QTest::addColumn<bool>("during");
    QTest::newRow("idle") << false;
    QTest::newRow("during a run") << true;
}

// The drive (or a line with noise on it) sends without pause: the engine drops it without a
// wake-up per burst, and a run goes on to the step.
void MotionEngineTest::inputFromTheDriveCostsNothing() {
    QFETCH(bool, during);
    openPort();
    if (during)
        engine_->startRun({runFrame, 1, 100000});
    std::atomic<bool> flooding{true};
    std::thread flood([&flooding, master = far_->masterDescriptor()] {
        const QByteArray noise(256, 'x');
        while (flooding.load())
            if (::write(master, noise.constData(), size_t(noise.size())) <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    stallFor(100);
    const qint64 cpuBefore = engineCpu();
    stallFor(400);
    const qint64 used = engineCpu() - cpuBefore;
    flooding.store(false);
    flood.join();
    // A 1 ms run costs a few microseconds a tick, even under ThreadSanitizer well below this.
    QVERIFY2(used < (during ? 120'000'000 : 30'000'000), qPrintable(QString::number(used)));
    QVERIFY(engine_->isOpen());
    if (during)
        QVERIFY(engine_->stop().stepShown > 0);
}

// The thread that waits for the deadlines preempts a busy neighbour at once where it may: on a
// real-time policy where the system grants one, otherwise on a short slice. Checked for this
// user and, when that is root, for an ordinary one.
void MotionEngineTest::engineThreadTakesTheSchedulingItIsGranted_data() {
    QTest::addColumn<bool>("ordinaryUser");
    QTest::newRow("this user") << false;
    QTest::newRow("an ordinary user") << true;
}

void MotionEngineTest::engineThreadTakesTheSchedulingItIsGranted() {
#ifdef Q_OS_LINUX
    QFETCH(bool, ordinaryUser);
    if (ordinaryUser) {
        if (::geteuid() != 0)
            QSKIP("this user is an ordinary one");
        // The row for this user, run as uid 4711 in a process of its own, whose threads start
        // after no fork.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(4711, 4711, 4711) != 0 || ::setresuid(4711, 4711, 4711) != 0)
                ::_exit(90);
            char name[] = "test_motion_engine",
                 row[] = "engineThreadTakesTheSchedulingItIsGranted:this user";
            char* arguments[] = {name, row, nullptr};
            ::execv("/proc/self/exe", arguments);
            ::_exit(91);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        return;
    }
    const Grants grants = whatTheSystemGrants();
    QTRY_VERIFY(engineTask() != 0);
    const support::SchedulingAttributes engine = support::schedulingOf(engineTask());
    if (grants.realTime) {
        QCOMPARE(engine.policy, std::uint32_t(SCHED_FIFO));
        QCOMPARE(int(engine.priority), ::sched_get_priority_min(SCHED_FIFO));
        return;
    }
    QCOMPARE(engine.policy, std::uint32_t(SCHED_OTHER));
    if (grants.ownSlice)
        QCOMPARE(engine.runtime, std::uint64_t(100'000));
#else
    QSKIP("Linux scheduling");
#endif
}

// Started under a policy of the operator's (chrt), the engine's thread stays on it.
void MotionEngineTest::aPolicyChosenForTheProgramIsKept() {
#ifdef Q_OS_LINUX
    engine_.reset();
    const sched_param none{};
    QCOMPARE(::sched_setscheduler(0, SCHED_BATCH, &none), 0);
    engine_ = std::make_unique<MotionEngine>();
    ::sched_setscheduler(0, SCHED_OTHER, &none);
    QTRY_VERIFY(engineTask() != 0);
    QCOMPARE(support::schedulingOf(engineTask()).policy, std::uint32_t(SCHED_BATCH));
#else
    QSKIP("Linux scheduling");
#endif
}

QTEST_GUILESS_MAIN(MotionEngineTest)
#include "test_motion_engine.moc"
