#include "pseudo_terminal.h"
#include "serial/serial_line.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <unistd.h>

using namespace serial;

namespace {

constexpr std::array<std::uint8_t, 4> frame{0x32, 0x00, 0x01, 0x23};

// A serial layer whose operating system reports a transmit queue of a chosen length.
class QueuedLine : public SerialLine {
public:
    qint64 osQueue = 0;

protected:
    std::optional<qint64> transmitQueueBytes() const override { return osQueue; }
};

} // namespace

class SerialLineTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyByteValueArrivesUnchanged();
    void writeWhileClosedSendsNothing();
    void ownQueueBoundsTheOutputBuffer();
    void systemQueueBoundsTheOutputBuffer_data();
    void systemQueueBoundsTheOutputBuffer();
    void hangUpIsReportedOnceAsLost();
    void failedOpens_data();
    void failedOpens();
    void devicePaths();
    void lineSettings_data();
    void lineSettings();

private:
    void openOn(SerialLine& line, int portNumber = 3);

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<PseudoTerminal> far_;
};

void SerialLineTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    far_ = std::make_unique<PseudoTerminal>();
    QVERIFY(far_->isValid());
}

void SerialLineTest::openOn(SerialLine& line, int portNumber) {
    QVERIFY(far_->linkAsPort(folder_->path(), portNumber));
    line.setLinkFolder(folder_->path());
    line.setOutBufferSize(100);
    line.setCommPort(portNumber);
    line.setSettings(QStringLiteral("9600,N,8,1"));
    const OpenResult result = line.open();
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QVERIFY(line.isOpen());
}

void SerialLineTest::everyByteValueArrivesUnchanged() {
    SerialLine line;
    openOn(line);
    QByteArray expected;
    for (int first = 0; first < 256; first += 4) {
        const std::array<std::uint8_t, 4> bytes{std::uint8_t(first), std::uint8_t(first + 1),
                                                std::uint8_t(first + 2), std::uint8_t(first + 3)};
        QCOMPARE(line.write(bytes), WriteResult::Sent);
        // Handed to the system at once, not at the next turn of the event loop.
        QCOMPARE(line.bytesWaiting(), 0);
        expected.append(reinterpret_cast<const char*>(bytes.data()), 4);
        // One frame at a time through the event loop, so that the buffer never fills.
        QCOMPARE(far_->readAtLeast(expected.size() - first, 5000), expected.mid(first));
    }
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

void SerialLineTest::systemQueueBoundsTheOutputBuffer_data() {
    QTest::addColumn<qint64>("osQueue");
    QTest::addColumn<WriteResult>("result");
    QTest::newRow("empty") << qint64(0) << WriteResult::Sent;
    QTest::newRow("room for exactly one frame") << qint64(96) << WriteResult::Sent;
    QTest::newRow("one byte short") << qint64(97) << WriteResult::BufferFull;
    QTest::newRow("full") << qint64(100) << WriteResult::BufferFull;
}

void SerialLineTest::systemQueueBoundsTheOutputBuffer() {
    QFETCH(qint64, osQueue);
    QFETCH(WriteResult, result);
    QueuedLine line;
    openOn(line);
    line.osQueue = osQueue;
    QCOMPARE(line.write(frame), result);
    const QByteArray expected =
        result == WriteResult::Sent ? QByteArray("\x32\x00\x01\x23", 4) : QByteArray();
    QCOMPARE(far_->readAtLeast(4, result == WriteResult::Sent ? 5000 : 100), expected);
}

void SerialLineTest::hangUpIsReportedOnceAsLost() {
    SerialLine line;
    openOn(line);
    QSignalSpy lost(&line, &SerialLine::lost);
    far_->hangUp();
    // A frame written before the loss is noticed is never reported as sent.
    QCOMPARE(line.write(frame), WriteResult::Failed);
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!line.isOpen());
    QCOMPARE(line.write(frame), WriteResult::PortClosed);
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
}

void SerialLineTest::failedOpens_data() {
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("linkTarget"); // "pty" for the pseudo-terminal
    QTest::addColumn<OpenFailure>("failure");

    QTest::newRow("no port chosen") << 0 << "9600,N,8,1"
                                    << "pty" << OpenFailure::NoPortChosen;
    QTest::newRow("negative port") << -1 << "9600,N,8,1"
                                   << "pty" << OpenFailure::NoPortChosen;
    QTest::newRow("link to nothing") << 2 << "9600,N,8,1"
                                     << "/dev/no-such-adapter" << OpenFailure::DeviceNotFound;
    QTest::newRow("empty baud") << 2 << ",N,8,1"
                                << "pty" << OpenFailure::InvalidSettings;
    QTest::newRow("word for baud") << 2 << "fast,N,8,1"
                                   << "pty" << OpenFailure::InvalidSettings;
    QTest::newRow("zero baud") << 2 << "0,N,8,1"
                               << "pty" << OpenFailure::InvalidSettings;
    QTest::newRow("negative baud") << 2 << "-9600,N,8,1"
                                   << "pty" << OpenFailure::InvalidSettings;
    QTest::newRow("fractional baud") << 2 << "9600.5,N,8,1"
                                     << "pty" << OpenFailure::InvalidSettings;
}

void SerialLineTest::failedOpens() {
    QFETCH(int, portNumber);
    QFETCH(QString, settings);
    QFETCH(QString, linkTarget);
    QFETCH(OpenFailure, failure);

    const QString target = linkTarget == u"pty" ? far_->slavePath() : linkTarget;
    QVERIFY(QFile::link(target, folder_->filePath(QStringLiteral("COM2"))));
    SerialLine line;
    line.setLinkFolder(folder_->path());
    line.setCommPort(portNumber);
    line.setSettings(settings);
    const OpenResult result = line.open();
    QCOMPARE(result.failure, failure);
    QVERIFY(!line.isOpen());
    if (failure == OpenFailure::DeviceNotFound)
        QCOMPARE(result.devicePath, folder_->filePath(QStringLiteral("COM2")));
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("baud");
    QTest::newRow("design") << "9600,N,8,1" << true << 9600;
    QTest::newRow("typed rate") << "19200,N,8,1" << true << 19200;
    QTest::newRow("rate not in the list") << "300,N,8,1" << true << 300;
    QTest::newRow("lower case parity") << "600,n,8,1" << true << 600;
    QTest::newRow("even parity, 7 bits, 2 stop") << "1200,E,7,2" << true << 1200;
    QTest::newRow("no rate") << ",N,8,1" << false << 0;
    QTest::newRow("blank rate") << " 9600,N,8,1" << true << 9600;
    QTest::newRow("plus sign") << "+9600,N,8,1" << false << 0;
    QTest::newRow("unknown parity") << "9600,X,8,1" << false << 0;
    QTest::newRow("nine data bits") << "9600,N,9,1" << false << 0;
    QTest::newRow("too few fields") << "9600,N,8" << false << 0;
    QTest::newRow("too many fields") << "9600,N,8,1,1" << false << 0;
}

void SerialLineTest::lineSettings() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, baud);
    const auto line = parseLineSettings(text);
    QCOMPARE(line.has_value(), valid);
    if (valid)
        QCOMPARE(line->baudRate, baud);
}

QTEST_GUILESS_MAIN(SerialLineTest)
#include "test_serial_line.moc"
