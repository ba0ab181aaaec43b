// SPDX-License-Identifier: MIT
#include "pseudo_terminal.h"
#include "serial/device.h"
#include "serial/device_path.h"
#include "serial/lock_file.h"
#include "serial/serial_line.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace serial;

Q_DECLARE_METATYPE(serial::LineSettings)

namespace {

constexpr std::array<std::uint8_t, 4> frame{0x32, 0x00, 0x01, 0x23};

// Frame number n of a stream, each one different, so that a lost, repeated or cut frame shows.
std::array<std::uint8_t, 4> numbered(int n) {
    return {std::uint8_t(n & 0xff), std::uint8_t((n >> 8) & 0x7f), 0x01, 0x23};
}
QByteArray numberedStream(int from, int count) {
    QByteArray bytes;
    for (int n = from; n < from + count; ++n) {
        const auto f = numbered(n);
        bytes.append(reinterpret_cast<const char*>(f.data()), 4);
    }
    return bytes;
}

// Whether the terminal behind a descriptor is in exclusive mode (TIOCEXCL), or -1.
int exclusiveMode(int descriptor) {
    int exclusive = -1;
    return ::ioctl(descriptor, TIOCGEXCL, &exclusive) == 0 ? exclusive : -1;
}

// One character of 8N1 at 9600 baud: ten bits.
constexpr qint64 characterNs9600 = 1'041'667;

// A serial layer whose operating system reports a transmit queue of a chosen length.
class QueuedLine : public SerialLine {
public:
    qint64 osQueue = 0;

protected:
    std::optional<qint64> transmitQueueBytes() const override { return osQueue; }
};

} // namespace

// Turns the serial layer as its owner does: at every turn of the event loop it hands over what
// is due and looks at the device, and keeps the losses the line reports.
class LineDriver : public QObject {
public:
    explicit LineDriver(SerialLine& line) : line_(line) {
        connect(&turn_, &QTimer::timeout, this, [this] {
            line_.handOverDue();
            line_.serviceInput();
            if (auto loss = line_.takeLoss())
                losses << *loss;
        });
        turn_.start(0);
    }
    QList<LossReason> losses;

private:
    SerialLine& line_;
    QTimer turn_;
};

class SerialLineTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyByteValueArrivesUnchanged();
    void frameOnAnIdleLineLeavesWithinTheWrite();
    void writeWhileClosedSendsNothing();
    void ownQueueBoundsTheOutputBuffer();
    void driverQueueHoldsBackTheNextFrame_data();
    void driverQueueHoldsBackTheNextFrame();
    void streamFasterThanTheLineArrivesAtTheLinesRate();
    void stalledLineNeverHoldsMoreThanTheBound();
    void lateHandOverSendsEveryFrameWhoseTimeHasCome();
    void droppingTheQueueDropsWholeFrames_data();
    void droppingTheQueueDropsWholeFrames();
    void lossIsReportedOnceWithItsKind_data();
    void lossIsReportedOnceWithItsKind();
    void failedOpens_data();
    void failedOpens();
    void secondLinkToTheSameDeviceIsBusy();
    void deviceIsItsOwnLock_data();
    void deviceIsItsOwnLock();
    void ordinaryUserOpensAgain();
    void lockFiles_data();
    void lockFiles();
    void devicePaths();
    void lineSettings_data();
    void lineSettings();
    void characterTimes_data();
    void characterTimes();
    void namedDevicesLeaveOutNamesOfDevicesThatAreGone();

private:
    void openOn(SerialLine& line, int portNumber = 3);
    // Writes frame after frame, one about every millisecond, while reading the far end, until
    // the line refuses one or the count is reached; the frames are numbered from `first`.
    // Returns the frames taken.
    int stream(SerialLine& line, int count, QByteArray& arrived, int first = 0);

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<PseudoTerminal> far_;
    std::vector<std::unique_ptr<LineDriver>> drivers_;
};

void SerialLineTest::init() {
    drivers_.clear();
    folder_ = std::make_unique<QTemporaryDir>();
    far_ = std::make_unique<PseudoTerminal>();
    QVERIFY(far_->isValid());
}

void SerialLineTest::openOn(SerialLine& line, int portNumber) {
    QVERIFY(far_->linkAsPort(folder_->path(), portNumber));
    line.setLinkFolder(folder_->path());
    line.setOutBufferSize(100);
    line.setCommPort(portNumber);
    line.setLineSettings(*LineSettings::withRate(u"9600"));
    const OpenResult result = line.open();
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QVERIFY(line.isOpen());
    drivers_.push_back(std::make_unique<LineDriver>(line));
}

int SerialLineTest::stream(SerialLine& line, int count, QByteArray& arrived, int first) {
    int taken = 0;
    const qsizetype before = arrived.size();
    QElapsedTimer clock;
    clock.start();
    for (; taken < count; ++taken) {
        const WriteResult result = line.write(numbered(first + taken));
        if (result == WriteResult::BufferFull)
            break;
        if (result != WriteResult::Sent)
            return -1;
        // The line has at most the frames its rate has allowed since the first one, plus the
        // one it is sending.
        const qint64 allowedFrames = clock.nsecsElapsed() / (4 * characterNs9600) + 1;
        if (arrived.size() - before > 4 * allowedFrames)
            return -2;
        QTest::qWait(1);
        arrived += far_->readAvailable();
    }
    return taken;
}

void SerialLineTest::everyByteValueArrivesUnchanged() {
    SerialLine line;
    openOn(line);
    QByteArray expected;
    for (int first = 0; first < 256; first += 4) {
        const std::array<std::uint8_t, 4> bytes{std::uint8_t(first), std::uint8_t(first + 1),
                                                std::uint8_t(first + 2), std::uint8_t(first + 3)};
        QCOMPARE(line.write(bytes), WriteResult::Sent);
        expected.append(reinterpret_cast<const char*>(bytes.data()), 4);
        QCOMPARE(far_->readAtLeast(expected.size() - first, 5000), expected.mid(first));
    }
}

void SerialLineTest::frameOnAnIdleLineLeavesWithinTheWrite() {
    SerialLine line;
    openOn(line);
    QCOMPARE(line.write(frame), WriteResult::Sent);
    QCOMPARE(line.framesQueued(), 0);
    // Without a turn of the event loop: the write itself handed it to the system.
    QByteArray arrived;
    for (int i = 0; i < 500 && arrived.size() < 4; ++i) {
        pollfd descriptor{far_->masterDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, 10);
        arrived += far_->readAvailable();
    }
    QCOMPARE(arrived, QByteArray("\x32\x00\x01\x23", 4));
}

void SerialLineTest::writeWhileClosedSendsNothing() {
    SerialLine line;
    QCOMPARE(line.write(frame), WriteResult::PortClosed);
    openOn(line);
    line.close();
    QVERIFY(!line.isOpen());
    QCOMPARE(line.write(frame), WriteResult::PortClosed);
    QTest::qWait(50);
    QCOMPARE(far_->readAvailable(), QByteArray());
}

void SerialLineTest::ownQueueBoundsTheOutputBuffer() {
    SerialLine line;
    openOn(line);
    // A line that takes nothing: 25 frames fill the 100 bytes.
    far_->suspendOutput(true);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(line.write(frame), WriteResult::Sent);
    QCOMPARE(line.bytesWaiting(), 100);
    QCOMPARE(line.write(std::array<std::uint8_t, 1>{0x55}), WriteResult::BufferFull);
    QCOMPARE(line.write(frame), WriteResult::BufferFull);

    far_->suspendOutput(false);
    const QByteArray arrived = far_->readAtLeast(100, 5000);
    QCOMPARE(arrived.size(), 100);
    QCOMPARE(arrived, QByteArray("\x32\x00\x01\x23", 4).repeated(25));
    QTRY_COMPARE(line.bytesWaiting(), 0);
    QCOMPARE(line.write(frame), WriteResult::Sent);
}

void SerialLineTest::driverQueueHoldsBackTheNextFrame_data() {
    QTest::addColumn<qint64>("osQueue");
    QTest::addColumn<WriteResult>("result");
    QTest::newRow("empty") << qint64(0) << WriteResult::Sent;
    QTest::newRow("room for exactly one frame") << qint64(96) << WriteResult::Sent;
    QTest::newRow("one byte short") << qint64(97) << WriteResult::BufferFull;
    QTest::newRow("full") << qint64(100) << WriteResult::BufferFull;
}

// A driver that counts its queue is asked when a frame follows close behind the one before:
// what it still holds counts against the bound and holds the next frame back.
void SerialLineTest::driverQueueHoldsBackTheNextFrame() {
    QFETCH(qint64, osQueue);
    QFETCH(WriteResult, result);
    QueuedLine line;
    openOn(line);
    line.osQueue = osQueue;
    // An idle line: the driver is not asked, the frame goes.
    QCOMPARE(line.write(numbered(0)), WriteResult::Sent);
    QCOMPARE(line.write(numbered(1)), result);
    QCOMPARE(far_->readAtLeast(4, 5000), numberedStream(0, 1));
    if (result == WriteResult::BufferFull || osQueue == 0)
        return;
    // Held for as long as the driver says it is busy, then sent.
    QTest::qWait(200);
    QCOMPARE(far_->readAvailable(), QByteArray());
    QCOMPARE(line.bytesWaiting(), 4 + osQueue);
    line.osQueue = 0;
    QCOMPARE(far_->readAtLeast(4, 5000), numberedStream(1, 1));
}

// A 1 ms stream at 9600 baud, where a frame takes 4.17 ms: the frames reach the far end whole,
// in order, no faster than the line's rate, and the bound is reached soon.
void SerialLineTest::streamFasterThanTheLineArrivesAtTheLinesRate() {
    SerialLine line;
    openOn(line);
    QByteArray arrived;
    const int taken = stream(line, 2000, arrived);
    QVERIFY2(taken != -2, "more arrived than the line's rate allows");
    QVERIFY(taken > 0);
    QVERIFY2(taken < 2000, "the bound was never reached");
    QVERIFY(line.bytesWaiting() <= 100);
    QVERIFY(line.bytesWaiting() > 100 - 4 - 4);
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesWaiting(), 0, 5000);
    arrived += far_->readAtLeast(4 * taken - arrived.size(), 5000);
    QCOMPARE(arrived, numberedStream(0, taken));
}

// A line that takes nothing (its output suspended): nothing more than the bound waits, and
// once it takes bytes again every frame taken arrives whole.
void SerialLineTest::stalledLineNeverHoldsMoreThanTheBound() {
    SerialLine line;
    openOn(line);
    QByteArray arrived;
    QCOMPARE(stream(line, 10, arrived), 10);
    far_->suspendOutput(true);
    QByteArray beforeStall = arrived + far_->readAvailable();
    const int taken = 10 + stream(line, 1000, arrived, 10);
    QVERIFY(taken < 1000);
    QTest::qWait(50);
    beforeStall += far_->readAvailable();
    QVERIFY(line.bytesWaiting() <= 100);
    far_->suspendOutput(false);
    const QByteArray afterStall = far_->readAtLeast(4 * taken - beforeStall.size(), 5000);
    QVERIFY2(afterStall.size() <= 100 + 4, qPrintable(QString::number(afterStall.size())));
    QCOMPARE(beforeStall + afterStall, numberedStream(0, taken));
}

// The owner comes late (a busy machine): one hand-over sends every queued frame whose time on
// the line has come since, not one a call, so that a stream as fast as the line keeps up.
void SerialLineTest::lateHandOverSendsEveryFrameWhoseTimeHasCome() {
    SerialLine line;
    openOn(line);
    for (int n = 0; n < 4; ++n)
        QCOMPARE(line.write(numbered(n)), WriteResult::Sent);
    QCOMPARE(line.framesQueued(), 3);
    // No event loop turns: nobody hands anything over for the line time of three frames.
    std::this_thread::sleep_for(std::chrono::nanoseconds(3 * 4 * characterNs9600));
    line.handOverDue();
    QCOMPARE(line.framesQueued(), 0);
    QCOMPARE(far_->readAvailable(), numberedStream(0, 4));
}

void SerialLineTest::droppingTheQueueDropsWholeFrames_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("discardPending") << false;
    QTest::newRow("close") << true;
}

// Stop during a backed-up stream: what arrives is whole frames, in order, and the count of
// frames dropped is exactly what never arrived.
void SerialLineTest::droppingTheQueueDropsWholeFrames() {
    QFETCH(bool, closing);
    SerialLine line;
    openOn(line);
    QByteArray arrived;
    const int taken = stream(line, 15, arrived);
    QCOMPARE(taken, 15);
    QVERIFY(line.framesQueued() > 0);
    const int dropped = closing ? line.close() : line.discardPending().frames;
    QVERIFY(dropped > 0);
    QCOMPARE(line.framesQueued(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesWaiting(), 0, 5000);
    arrived += far_->readAtLeast(4 * (taken - dropped) - arrived.size(), 5000);
    QTest::qWait(50);
    arrived += far_->readAvailable();
    QCOMPARE(arrived, numberedStream(0, taken - dropped));
    if (!closing)
        QCOMPARE(line.write(frame), WriteResult::Sent);
}

void SerialLineTest::lossIsReportedOnceWithItsKind_data() {
    QTest::addColumn<bool>("inAWrite");
    QTest::newRow("found by a write") << true;
    QTest::newRow("found while idle") << false;
}

void SerialLineTest::lossIsReportedOnceWithItsKind() {
    QFETCH(bool, inAWrite);
    SerialLine line;
    openOn(line);
    const QList<LossReason>& lost = drivers_.back()->losses;
    far_->hangUp();
    // A frame written before the loss is noticed is never reported as sent.
    if (inAWrite)
        QCOMPARE(line.write(frame), WriteResult::Failed);
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!line.isOpen());
    const LossReason reason = lost.first();
    // The far side of a pseudo-terminal takes its device node with it.
    QCOMPARE(reason.kind, LossKind::Removed);
    // The write's own error, or none: never a number left over from an earlier call.
    QCOMPARE(reason.systemError, inAWrite ? EIO : 0);
    QVERIFY(!reason.detail.isEmpty());
    QCOMPARE(line.write(frame), WriteResult::PortClosed);
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
}

void SerialLineTest::failedOpens_data() {
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("settings");
    // "pty" for the pseudo-terminal, "gone pty" for one whose far side has closed, "file",
    // "fifo" and "folder" for such an object made in the test's folder, else a path.
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<OpenCause>("cause");
    QTest::addColumn<int>("systemError");

    QTest::newRow("no port chosen") << 0 << "9600,N,8,1"
                                    << "pty" << OpenCause::NoPortChosen << 0;
    QTest::newRow("negative port") << -1 << "9600,N,8,1"
                                   << "pty" << OpenCause::NoPortChosen << 0;
    QTest::newRow("empty baud") << 2 << ",N,8,1"
                                << "pty" << OpenCause::InvalidSettings << 0;
    QTest::newRow("word for baud") << 2 << "fast,N,8,1"
                                   << "pty" << OpenCause::InvalidSettings << 0;
    QTest::newRow("zero baud") << 2 << "0,N,8,1"
                               << "pty" << OpenCause::InvalidSettings << 0;
    QTest::newRow("negative baud") << 2 << "-9600,N,8,1"
                                   << "pty" << OpenCause::InvalidSettings << 0;
    QTest::newRow("fractional baud") << 2 << "9600.5,N,8,1"
                                     << "pty" << OpenCause::InvalidSettings << 0;
    QTest::newRow("dangling link") << 2 << "9600,N,8,1"
                                   << "/dev/no-such-adapter" << OpenCause::DanglingLink << ENOENT;
    QTest::newRow("pty whose far side closed") << 2 << "9600,N,8,1"
                                               << "gone pty" << OpenCause::DanglingLink << ENOENT;
    QTest::newRow("regular file") << 2 << "9600,N,8,1"
                                  << "file" << OpenCause::NotSerialDevice << ENOTTY;
    QTest::newRow("FIFO") << 2 << "9600,N,8,1"
                          << "fifo" << OpenCause::NotSerialDevice << ENOTTY;
    QTest::newRow("folder") << 2 << "9600,N,8,1"
                            << "folder" << OpenCause::NotSerialDevice << ENOTTY;
    QTest::newRow("/dev/null") << 2 << "9600,N,8,1"
                               << "/dev/null" << OpenCause::NotSerialDevice << ENOTTY;
}

void SerialLineTest::failedOpens() {
    QFETCH(int, portNumber);
    QFETCH(QString, settings);
    QFETCH(QString, linkTarget);
    QFETCH(OpenCause, cause);
    QFETCH(int, systemError);

    QString target = linkTarget;
    if (linkTarget == u"pty" || linkTarget == u"gone pty") {
        target = far_->slavePath();
    } else if (linkTarget == u"file") {
        target = folder_->filePath(QStringLiteral("plain"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (linkTarget == u"fifo") {
        target = folder_->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (linkTarget == u"folder") {
        target = folder_->filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(target));
    }
    if (linkTarget == u"gone pty")
        far_->hangUp();
    const QString link = folder_->filePath(QStringLiteral("COM2"));
    QVERIFY(QFile::link(target, link));
    // A rate that is no positive whole number is refused before anything is opened.
    const auto parsed = LineSettings::withRate(settings.section(u',', 0, 0));
    if (!parsed) {
        QCOMPARE(cause, OpenCause::InvalidSettings);
        return;
    }
    SerialLine line;
    line.setLinkFolder(folder_->path());
    line.setCommPort(portNumber);
    line.setLineSettings(*parsed);
    const OpenResult result = line.open();
    QCOMPARE(result.cause, cause);
    QCOMPARE(result.systemError, systemError);
    QCOMPARE(result.detail.isEmpty(), systemError == 0);
    QVERIFY(!line.isOpen());
    if (portNumber >= 1)
        QCOMPARE(result.devicePath, link);
    if (cause == OpenCause::DanglingLink)
        QCOMPARE(result.linkTarget, target);
    if (cause == OpenCause::NotSerialDevice)
        QCOMPARE(result.resolvedPath, QFileInfo(target).canonicalFilePath());
}

// Two links to one device take one lock, the device's: the second open is refused, naming
// the process that holds it, whoever runs it (root too, whom the device's own exclusive mode
// does not stop).
void SerialLineTest::secondLinkToTheSameDeviceIsBusy() {
    // A lock folder of the test's own: the system's is shared by every user, and may hold a
    // stale lock of another user's for this very terminal, which an ordinary user passes by.
    const QString locks = folder_->filePath(QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(locks));
    SerialLine first;
    first.setLockFolders({locks});
    openOn(first, 3);
    SerialLine second;
    second.setLockFolders({locks});
    QVERIFY(far_->linkAsPort(folder_->path(), 4));
    second.setLinkFolder(folder_->path());
    second.setCommPort(4);
    const OpenResult refused = second.open();
    QCOMPARE(refused.cause, OpenCause::LockedByProcess);
    QCOMPARE(refused.lockOwner, QCoreApplication::applicationPid());
    QCOMPARE(refused.devicePath, folder_->filePath(QStringLiteral("COM4")));
    QCOMPARE(refused.resolvedPath, far_->slavePath());
    QVERIFY(refused.lockFile.endsWith(lockFileName(far_->slavePath())));
    QVERIFY(!second.isOpen());
    QCOMPARE(first.resolvedPath(), far_->slavePath());
    QCOMPARE(first.devicePath(), folder_->filePath(QStringLiteral("COM3")));

    first.close();
    QVERIFY(second.open().ok());
    QCOMPARE(second.write(frame), WriteResult::Sent);
    QCOMPARE(far_->readAtLeast(4, 5000), QByteArray("\x32\x00\x01\x23", 4));
}

// The device itself is the lock: a second open is refused whoever makes it, root included (who
// passes TIOCEXCL), and whether or not any lock folder would take a lock file.
void SerialLineTest::deviceIsItsOwnLock_data() {
    QTest::addColumn<bool>("otherUser");
    QTest::newRow("the same user") << false;
    QTest::newRow("another user") << true;
}

void SerialLineTest::deviceIsItsOwnLock() {
    QFETCH(bool, otherUser);
    if (otherUser && ::geteuid() != 0)
        QSKIP("needs root, to open the device as another user");
    const auto line = LineSettings::withRate(u"115200");
    QVERIFY(line);
    std::optional<Device::Failure> failure;
    Device first = Device::open(far_->slavePath(), *line, {}, &failure);
    QVERIFY(!failure);
    if (!otherUser) {
        Device second = Device::open(far_->slavePath(), *line, {}, &failure);
        QVERIFY(!second.isOpen());
        QVERIFY(failure);
        // The exclusive mode refuses an ordinary user's open itself; root passes it and meets
        // the flock.
        const auto refusedAt =
            ::geteuid() == 0 ? Device::Failure::Exclusive : Device::Failure::Open;
        QCOMPARE(int(failure->step), int(refusedAt));
        QCOMPARE(failure->systemError, EBUSY);
        // Who holds it, for the message: this process.
        QCOMPARE(flockHolder(far_->slavePath()), QCoreApplication::applicationPid());
        // The refused open leaves the holder's exclusive mode as it was.
        QCOMPARE(exclusiveMode(int(first.handle())), 1);
    } else {
        // The device open to all, as a udev rule may leave it: only the lock keeps them out.
        QCOMPARE(::chmod(QFile::encodeName(far_->slavePath()).constData(), 0666), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(4711, 4711, 4711) != 0 || ::setresuid(4711, 4711, 4711) != 0)
                ::_exit(90);
            std::optional<Device::Failure> refused;
            Device second = Device::open(far_->slavePath(), *line, {}, &refused);
            ::_exit(second.isOpen() ? 91 : refused && refused->systemError == EBUSY ? 0 : 92);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    first.close();
    // The terminal stays (the far end holds it), without the mode of the panel that closed it.
    const int plain = ::open(QFile::encodeName(far_->slavePath()).constData(),
                             O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(plain >= 0);
    QCOMPARE(exclusiveMode(plain), 0);
    ::close(plain);
    Device again = Device::open(far_->slavePath(), *line, {}, &failure);
    QVERIFY(again.isOpen());
}

// The exclusive mode is the open panel's, and goes with it: an ordinary user, whom the mode
// keeps out, opens the port again after closing it, while the far end stays open all along (as
// the virtual drive keeps its terminal). Run as root, the rounds run as uid 4711, in a process
// of its own.
void SerialLineTest::ordinaryUserOpensAgain() {
    QVERIFY(far_->linkAsPort(folder_->path(), 3));
    // Plain system calls at the far end: the rounds may run in a child, without an event loop.
    const auto arrivedAtFarEnd = [this](int count) {
        QByteArray bytes;
        for (int i = 0; i < 500 && bytes.size() < count; ++i) {
            pollfd descriptor{far_->masterDescriptor(), POLLIN, 0};
            ::poll(&descriptor, 1, 10);
            char buffer[64];
            const ssize_t n = ::read(far_->masterDescriptor(), buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
        }
        return bytes;
    };
    const auto rounds = [&]() -> QByteArray {
        for (int round = 1; round <= 3; ++round) {
            SerialLine line;
            line.setLinkFolder(folder_->path());
            line.setCommPort(3);
            line.setLineSettings(*LineSettings::withRate(u"9600"));
            const OpenResult result = line.open();
            if (!result.ok())
                return "open " + QByteArray::number(round) + " refused, cause " +
                       QByteArray::number(int(result.cause)) + ": " + result.detail.toUtf8();
            if (line.write(numbered(round)) != WriteResult::Sent)
                return "write " + QByteArray::number(round) + " not sent";
            if (arrivedAtFarEnd(4) != numberedStream(round, 1))
                return "frame " + QByteArray::number(round) + " not at the far end";
            line.close();
        }
        return {};
    };
    QByteArray failure;
    if (::geteuid() != 0) {
        failure = rounds();
    } else {
        const QByteArray device = QFile::encodeName(far_->slavePath());
        QCOMPARE(::chown(device.constData(), 4711, 4711), 0);
        QVERIFY(QFile::setPermissions(folder_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther));
        int pipe[2];
        QCOMPARE(::pipe(pipe), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipe[0]);
            QByteArray told = "no user change";
            if (::setgroups(0, nullptr) == 0 && ::setresgid(4711, 4711, 4711) == 0 &&
                ::setresuid(4711, 4711, 4711) == 0)
                told = rounds();
            const bool written =
                ::write(pipe[1], told.constData(), size_t(told.size())) == told.size();
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe[1]);
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            failure.append(buffer, n);
        ::close(pipe[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    QVERIFY2(failure.isEmpty(), failure.constData());
}

void SerialLineTest::lockFiles_data() {
    QTest::addColumn<QString>("content"); // "live", "dead" for a process of that kind
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<unsigned>("userId");
    QTest::addColumn<int>("kind");

    const unsigned root = 0;
    const unsigned other = 65534;
    QTest::newRow("no lock") << QString() << false << root << int(LockCheck::Free);
    QTest::newRow("live process") << "live" << false << root << int(LockCheck::HeldByProcess);
    QTest::newRow("live process, classic format")
        << "classic live" << false << root << int(LockCheck::HeldByProcess);
    QTest::newRow("stale, removable") << "dead" << false << root << int(LockCheck::Free);
    QTest::newRow("stale, another user's in a sticky folder")
        << "dead" << true << other << int(LockCheck::Free);
    QTest::newRow("stale, another user's in a plain folder")
        << "dead" << false << other << int(LockCheck::Free);
    QTest::newRow("no usable folder")
        << "no folder" << false << root << int(LockCheck::NoWritableFolder);
    // Anyone can plant a link in a world-writable lock folder: one that leads nowhere locks
    // nothing.
    QTest::newRow("a dangling link in its place, removable")
        << "dangling" << false << root << int(LockCheck::Free);
    QTest::newRow("a dangling link in its place, another user's in a sticky folder")
        << "dangling" << true << other << int(LockCheck::Free);
    QTest::newRow("empty, just written")
        << "empty" << false << root << int(LockCheck::BeingWritten);
    QTest::newRow("garbage, just written")
        << "garbage" << false << root << int(LockCheck::BeingWritten);
    QTest::newRow("empty, older than a second")
        << "old empty" << false << root << int(LockCheck::Free);
}

void SerialLineTest::lockFiles() {
    QFETCH(QString, content);
    QFETCH(bool, sticky);
    QFETCH(unsigned, userId);
    QFETCH(int, kind);

    // A live lock names a process that has the device open: this one holds the pty's slave side.
    const QString device = far_->slavePath();
    const QString lockFolder = folder_->filePath(QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(lockFolder));
    if (sticky)
        QCOMPARE(::chmod(QFile::encodeName(lockFolder).constData(), 01777), 0);
    QStringList folders{folder_->filePath(QStringLiteral("missing")), lockFolder};
    if (content == u"no folder")
        folders = {folder_->filePath(QStringLiteral("missing"))};

    qint64 pid = 0;
    if (content.endsWith(u"live")) {
        pid = QCoreApplication::applicationPid();
    } else if (content == u"dead") {
        QProcess finished;
        finished.start(QStringLiteral("true"));
        QVERIFY(finished.waitForStarted(5000));
        pid = finished.processId();
        QVERIFY(finished.waitForFinished(5000));
        QVERIFY(pid > 0);
    }
    const QString lockPath = QDir(lockFolder).filePath(lockFileName(device));
    if (pid > 0) {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content.startsWith(u"classic")
                       ? QByteArray::number(pid).rightJustified(10, ' ') + '\n'
                       : QByteArray::number(pid) + "\npanel\nhost\n");
    }

    if (content == u"dangling") {
        QVERIFY(QFile::link(folder_->filePath(QStringLiteral("nowhere")), lockPath));
    } else if (content.endsWith(u"empty") || content == u"garbage") {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        if (content == u"garbage")
            lock.write("\x01\x02 not a pid\n");
        lock.close();
        if (content.startsWith(u"old")) {
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-5),
                                     QFileDevice::FileModificationTime));
        }
    }

    const LockCheck check = checkLock(device, folders, userId);
    QCOMPARE(int(check.kind), kind);
    if (kind == LockCheck::HeldByProcess)
        QCOMPARE(check.owner, pid);
    // One that cannot be removed is passed by: no lock file is written then.
    if ((content == u"dangling" || content == u"dead") && sticky && userId != 0)
        QCOMPARE(check.path, QString());
    else if (kind != LockCheck::NoWritableFolder)
        QCOMPARE(check.path, lockPath);
}

void SerialLineTest::devicePaths() {
    const QString folder = folder_->path();
    QCOMPARE(devicePathForPort(1, folder), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(devicePathForPort(10, folder), QStringLiteral("/dev/ttyS9"));
    QVERIFY(far_->linkAsPort(folder, 4));
    QCOMPARE(devicePathForPort(4, folder), folder_->filePath(QStringLiteral("COM4")));
    QVERIFY(QFile::link(QStringLiteral("/dev/gone"), folder_->filePath(QStringLiteral("COM5"))));
    QCOMPARE(devicePathForPort(5, folder), folder_->filePath(QStringLiteral("COM5")));
}

void SerialLineTest::lineSettings_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("text"); // empty: refused
    QTest::newRow("design") << "9600"
                            << "9600,N,8,1";
    QTest::newRow("typed rate") << "19200"
                                << "19200,N,8,1";
    QTest::newRow("rate not in the list") << "300"
                                          << "300,N,8,1";
    QTest::newRow("blanks around it") << " 9600 "
                                      << "9600,N,8,1";
    QTest::newRow("no rate") << ""
                             << "";
    QTest::newRow("plus sign") << "+9600"
                               << "";
    QTest::newRow("a fraction") << "9600.5"
                                << "";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("negative") << "-9600"
                              << "";
    QTest::newRow("beyond 32 bits") << "4294967296"
                                    << "";
}

// The panel's line takes the rate as typed or picked, with no parity, 8 data bits, 1 stop bit.
void SerialLineTest::lineSettings() {
    QFETCH(QString, rate);
    QFETCH(QString, text);
    const auto line = LineSettings::withRate(rate);
    QCOMPARE(line.has_value(), !text.isEmpty());
    if (!line)
        return;
    QCOMPARE(line->text(), text);
    QCOMPARE(line->parity, serial::Parity::None);
    QCOMPARE(line->dataBits, 8);
    QCOMPARE(line->stopBits, serial::StopBits::One);
}

void SerialLineTest::characterTimes_data() {
    QTest::addColumn<LineSettings>("line");
    QTest::addColumn<qint64>("nanoseconds");
    using serial::Parity, serial::StopBits;
    QTest::newRow("8N1 at 9600: ten bits")
        << LineSettings{9600, Parity::None, 8, StopBits::One} << qint64(1'041'667);
    QTest::newRow("7E2 at 9600: eleven bits")
        << LineSettings{9600, Parity::Even, 7, StopBits::Two} << qint64(1'145'834);
    QTest::newRow("5N1.5 at 1200: 7.5 bits")
        << LineSettings{1200, Parity::None, 5, StopBits::OneAndHalf} << qint64(6'250'000);
    QTest::newRow("8O1 at 115200: eleven bits")
        << LineSettings{115200, Parity::Odd, 8, StopBits::One} << qint64(95'487);
}

void SerialLineTest::characterTimes() {
    QFETCH(LineSettings, line);
    QFETCH(qint64, nanoseconds);
    QCOMPARE(qint64(line.characterTime().count()), nanoseconds);
}

// A folder as /dev/serial/by-id is: a name for a pseudo-terminal that is there, and one left
// behind by an adapter that was unplugged.
void SerialLineTest::namedDevicesLeaveOutNamesOfDevicesThatAreGone() {
    PseudoTerminal far;
    QVERIFY(far.isValid());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString there = folder.filePath(QStringLiteral("usb-FTDI_FT232R_A1-if00-port0"));
    const QString gone = folder.filePath(QStringLiteral("usb-FTDI_FT232R_B2-if00-port0"));
    QVERIFY(QFile::link(far.slavePath(), there));
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB-unplugged"), gone));
    QCOMPARE(serial::namedSerialDevices(folder.path()), QStringList{there});
    QCOMPARE(serial::namedSerialDevices(folder.filePath(QStringLiteral("none"))), QStringList());
}

QTEST_GUILESS_MAIN(SerialLineTest)
#include "test_serial_line.moc"
