#include "frame_decoder.h"
#include "serial/serial_line.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>

namespace {

// "F<count><L|R>" for a frame, "M<n>" for n malformed bytes, "=<position>" at the end.
QStringList decode(const QByteArray& bytes) {
    drive::FrameDecoder decoder;
    QStringList seen;
    auto note = [&seen](const std::vector<drive::DecoderEvent>& events) {
        for (const auto& event : events) {
            if (event.kind == drive::DecoderEvent::Kind::Malformed)
                seen << QStringLiteral("M%1").arg(event.bytes.size());
            else
                seen << QStringLiteral("F%1%2")
                            .arg(event.frame.count)
                            .arg(QChar(event.frame.right ? u'R' : u'L'));
        }
    };
    for (const char byte : bytes)
        note(decoder.feed(static_cast<std::uint8_t>(byte)));
    note(decoder.finish());
    seen << QStringLiteral("=%1").arg(decoder.position());
    return seen;
}

} // namespace

class VirtualDriveTest : public QObject {
    Q_OBJECT
private slots:
    void decoding_data();
    void decoding();
    void driveShowsWhatThePortSends();
    void driveLeavesOtherFilesAlone();
};

void VirtualDriveTest::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("one frame right")
        << QByteArray("\x80\x02\x01\x23", 4) << QStringList{"F640R", "=640"};
    QTest::newRow("left and right")
        << QByteArray("\x32\x00\x00\x23\x08\x00\x01\x23", 8) << QStringList{"F50L", "F8R", "=-42"};
    QTest::newRow("count of 35 looks like a terminator")
        << QByteArray("\x23\x00\x00\x23", 4) << QStringList{"F35L", "=-35"};
    QTest::newRow("garbage before a frame")
        << QByteArray("\x55\x66\x32\x00\x01\x23", 6) << QStringList{"M2", "F50R", "=50"};
    QTest::newRow("stray terminator before a frame")
        << QByteArray("\x23\x32\x00\x00\x23", 5) << QStringList{"M1", "F50L", "=-50"};
    QTest::newRow("unfinished frame at the end")
        << QByteArray("\x08\x00\x01\x23\x08\x00", 6) << QStringList{"F8R", "M2", "=8"};
    QTest::newRow("direction byte out of range")
        << QByteArray("\x08\x00\x02\x23\x08\x00\x01\x23", 8) << QStringList{"M4", "F8R", "=8"};
    QTest::newRow("high count byte above 0x7F")
        << QByteArray("\x00\x80\x00\x23", 4) << QStringList{"M4", "=0"};
}

void VirtualDriveTest::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, seen);
    QCOMPARE(decode(bytes), seen);
}

void VirtualDriveTest::driveShowsWhatThePortSends() {
    QTemporaryDir folder;
    QProcess drive;
    drive.setProcessChannelMode(QProcess::MergedChannels);
    drive.start(QStringLiteral(VIRTUAL_DRIVE),
                {"--folder", folder.path(), "--port", "3", "--steps-per-mm", "64"});
    QVERIFY(drive.waitForStarted());
    const QString link = folder.filePath(QStringLiteral("COM3"));
    QTRY_VERIFY(QFileInfo(link).isSymLink());

    // The panel's own serial layer, as the panel would open the port.
    serial::SerialLine line;
    line.setLinkFolder(folder.path());
    line.setCommPort(3);
    line.setOutBufferSize(100);
    QVERIFY(line.open().ok());
    const std::array<std::uint8_t, 4> right{0x80, 0x02, 0x01, 0x23};
    const std::array<std::uint8_t, 4> left{0x32, 0x00, 0x00, 0x23};
    QCOMPARE(line.write(right), serial::WriteResult::Sent);
    QCOMPARE(line.write(std::array<std::uint8_t, 1>{0x55}), serial::WriteResult::Sent);
    QCOMPARE(line.write(left), serial::WriteResult::Sent);
    QByteArray printed;
    QTRY_VERIFY((printed += drive.readAll()).count(" steps  ") >= 2);
    line.close();

    ::kill(static_cast<pid_t>(drive.processId()), SIGINT);
    QVERIFY(drive.waitForFinished(5000));
    QCOMPARE(drive.exitCode(), 0);
    const QString output = QString::fromUtf8(printed + drive.readAll());
    QVERIFY2(output.contains(QRegularExpression(
                 "\\n +[0-9.]+ ms +640 steps +right +position +640 steps +10\\.000 mm\\n")),
             qPrintable(output));
    QVERIFY2(output.contains("malformed: 1 byte(s): 55\n"), qPrintable(output));
    QVERIFY2(output.contains(
                 QRegularExpression("ms +50 steps +left +position +590 steps +9\\.219 mm\\n")),
             qPrintable(output));
    QVERIFY2(output.contains("frames 2, steps left 50, steps right 640, net position +590 steps "
                             "(+9.219 mm), malformed bytes 1\n"),
             qPrintable(output));
    QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
}

void VirtualDriveTest::driveLeavesOtherFilesAlone() {
    QTemporaryDir folder;
    const QString taken = folder.filePath(QStringLiteral("COM1"));
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB7"), taken));
    QProcess drive;
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder.path()});
    QVERIFY(drive.waitForFinished(5000));
    QCOMPARE(drive.exitCode(), 2);
    QVERIFY(drive.readAllStandardError().contains("COM1"));
    QCOMPARE(QFile::symLinkTarget(taken), QStringLiteral("/dev/ttyUSB7"));
}

QTEST_GUILESS_MAIN(VirtualDriveTest)
#include "test_virtual_drive.moc"
