// SPDX-License-Identifier: MIT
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
    // A fresh decoder for each call, so its position starts at zero and no half-read frame carries
    // over from another row.
    drive::FrameDecoder decoder;
    QStringList seen;
    // One call to the decoder can hand back several events, and a run of malformed bytes arrives
    // as one event: 55 66 before a frame gives a single "M2", not two of "M1".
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
    // Bytes go in one at a time, so the decoder has to keep a partial frame between calls. The
    // cast matters where char is signed: 0x80 would otherwise be a negative number.
    for (const char byte : bytes)
        note(decoder.feed(static_cast<std::uint8_t>(byte)));
    // finish() reports what is still pending. In the row that ends with 08 00 this gives the "M2";
    // without the call those two bytes would not show up in the list.
    note(decoder.finish());
    seen << QStringLiteral("=%1").arg(decoder.position());
    return seen;
}

// The record is a hidden file in the link's own folder: for <folder>/COM3 it is
// <folder>/.COM3.virtual-drive. The path is built from the link's name, not from the terminal it
// points at.
QString recordOf(const QString& link) {
    const QFileInfo info(link);
    return info.dir().filePath(QStringLiteral(".%1.virtual-drive").arg(info.fileName()));
}

// Writes the same two lines the tests expect from a running drive. The file is closed when this
// returns, so a drive started afterwards reads the whole record. A failed open ends only this
// helper, with the test marked as failed.
void writeRecord(const QString& link, qint64 pid, const QString& target) {
    QFile file(recordOf(link));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("pid %1\ntarget %2\n").arg(pid).arg(target).toUtf8());
}

// A file that is missing or can't be opened reads as empty, so a comparison before and after also
// works where there is no record.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id of a process that has ended.
qint64 endedProcess() {
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    if (!process.waitForStarted())
        return 0;
    // The id is taken while the process runs, since QProcess gives 0 once it has finished. Waiting
    // after the kill also reaps the child, so the id does not linger as a zombie. A result of 0
    // means that sleep could not be started.
    const qint64 pid = process.processId();
    process.kill();
    process.waitForFinished();
    return pid;
}

} // namespace

// Decoding is tested in this process; the other tests start the real executable on a temporary
// folder and judge it by its output, its exit code and the files it leaves. Qt Test runs each slot
// once for every row of the _data slot with the same name.
class VirtualDriveTest : public QObject {
    Q_OBJECT
private slots:
    void decoding_data();
    void decoding();
    void driveShowsWhatThePortSends();
    void wrongArguments_data();
    void wrongArguments();
    void helpAndVersion_data();
    void helpAndVersion();
    void linksItDidNotMakeStay_data();
    void linksItDidNotMakeStay();
    void linkOfAKilledDriveIsReplaced();
};

// A frame is the count's low byte, its high byte, the direction (0 left, 1 right) and 0x23: 80 02
// 01 23 is 0x0280 = 640 steps right. Right adds to the position and left subtracts, so 8 right
// after 50 left ends at -42. The lengths are given because the data holds zero bytes, which would
// otherwise end the array early.
void VirtualDriveTest::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("one frame right")
        << QByteArray("\x80\x02\x01\x23", 4) << QStringList{"F640R", "=640"};
    QTest::newRow("left and right")
        << QByteArray("\x32\x00\x00\x23\x08\x00\x01\x23", 8) << QStringList{"F50L", "F8R", "=-42"};
    // 35 is 0x23, the terminator's own value, so a decoder that cut the stream at each 0x23 would
    // lose this frame.
    QTest::newRow("count of 35 looks like a terminator")
        << QByteArray("\x23\x00\x00\x23", 4) << QStringList{"F35L", "=-35"};
    QTest::newRow("garbage before a frame")
        << QByteArray("\x55\x66\x32\x00\x01\x23", 6) << QStringList{"M2", "F50R", "=50"};
    QTest::newRow("stray terminator before a frame")
        << QByteArray("\x23\x32\x00\x00\x23", 5) << QStringList{"M1", "F50L", "=-50"};
    QTest::newRow("unfinished frame at the end")
        << QByteArray("\x08\x00\x01\x23\x08\x00", 6) << QStringList{"F8R", "M2", "=8"};
    // With a terminator in place but a bad direction, all four bytes are dropped as one piece and
    // the next frame is read whole.
    QTest::newRow("direction byte out of range")
        << QByteArray("\x08\x00\x02\x23\x08\x00\x01\x23", 8) << QStringList{"M4", "F8R", "=8"};
    // 00 80 would be a count of 32768; it is refused, and the position stays at 0.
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
    // Beside the link, the record that tells a later drive whose link it is.
    const QString terminal = QFile::symLinkTarget(link);
    QTRY_COMPARE(
        contents(recordOf(link)),
        QStringLiteral("pid %1\ntarget %2\n").arg(drive.processId()).arg(terminal).toUtf8());

    // The panel's own serial layer, as the panel would open the port.
    serial::SerialLine line;
    line.setLinkFolder(folder.path());
    line.setCommPort(3);
    // The test writes 4 + 1 + 4 = 9 bytes in all, well within this size.
    line.setOutBufferSize(100);
    QVERIFY(line.open().ok());
    const std::array<std::uint8_t, 4> right{0x80, 0x02, 0x01, 0x23};
    const std::array<std::uint8_t, 4> left{0x32, 0x00, 0x00, 0x23};
    QCOMPARE(line.write(right), serial::WriteResult::Sent);
    // A lone byte between two frames: the drive must report it as malformed and still decode the
    // left frame behind it.
    QCOMPARE(line.write(std::array<std::uint8_t, 1>{0x55}), serial::WriteResult::Sent);
    QCOMPARE(line.write(left), serial::WriteResult::Sent);
    // The serial layer paces the frames by the line's rate, handed over as they fall due: all of
    // them are on their way before the port closes, and the drive has printed the last.
    QTRY_COMPARE((line.handOverDue(), line.bytesWaiting()), 0);
    // Each readAll() takes the output away from the process, so the pieces are gathered here and
    // joined with the rest after the drive ends. The left frame is sent last; once it is printed,
    // the lines before it are there too.
    QByteArray printed;
    QTRY_VERIFY((printed += drive.readAll()).contains(" steps  left "));
    line.close();

    ::kill(static_cast<pid_t>(drive.processId()), SIGINT);
    QVERIFY(drive.waitForFinished(5000));
    QCOMPARE(drive.exitCode(), 0);
    const QString output = QString::fromUtf8(printed + drive.readAll());
    // Only the time and the padding may vary. At 64 steps per mm, 640 steps are 10.000 mm; after
    // 50 to the left, 590 / 64 = 9.21875 is printed as 9.219.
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
    // exists() follows the link and is false for one that dangles, so isSymLink() is needed to
    // show that the link itself is gone.
    QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(recordOf(link)));
}

// "said" is a piece of the expected reason. nan and inf have rows of their own because number
// parsers commonly accept them, so a check for valid digits alone would let them through.
void VirtualDriveTest::wrongArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("steps per mm nan") << QStringList{"--steps-per-mm", "nan"} << "steps per mm";
    QTest::newRow("steps per mm inf") << QStringList{"-s", "inf"} << "steps per mm";
    QTest::newRow("steps per mm -inf") << QStringList{"--steps-per-mm", "-inf"} << "steps per mm";
    QTest::newRow("steps per mm 0") << QStringList{"--steps-per-mm", "0"} << "steps per mm";
    QTest::newRow("steps per mm negative") << QStringList{"--steps-per-mm=-64"} << "steps per mm";
    QTest::newRow("steps per mm not a number") << QStringList{"-s", "64x"} << "steps per mm";
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "port number";
    QTest::newRow("port not a number") << QStringList{"--port", "COM1"} << "port number";
    QTest::newRow("baud 0") << QStringList{"--baud", "0"} << "baud rate";
    QTest::newRow("unknown option") << QStringList{"--speed", "9600"} << "speed";
    QTest::newRow("missing value") << QStringList{"--port"} << "--port";
    QTest::newRow("stray argument") << QStringList{"3"} << "unexpected argument: 3";
    QTest::newRow("stray after options") << QStringList{"--port", "2", "extra"} << "extra";
}

void VirtualDriveTest::wrongArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QProcess drive;
    // The folder goes first, so that in the "missing value" row --port is the last argument and
    // has nothing to take as its value.
    drive.start(QStringLiteral(VIRTUAL_DRIVE), QStringList{"--folder", folder.path()} + arguments);
    QVERIFY(drive.waitForFinished(10000));
    QCOMPARE(drive.exitStatus(), QProcess::NormalExit);
    // Status 2 is for a wrong command line; a link that the drive refuses to touch gives 1.
    QCOMPARE(drive.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(drive.readAllStandardError());
    QVERIFY2(error.startsWith("virtual-drive: ") && error.contains(said), qPrintable(error));
    QVERIFY2(error.contains("--steps-per-mm"), "the usage follows the reason");
    QCOMPARE(drive.readAllStandardOutput(), QByteArray());
    // Hidden is needed to see names that start with a dot, as the drive's record does.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void VirtualDriveTest::helpAndVersion_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("--help") << "--help"
                            << "--steps-per-mm";
    QTest::newRow("-h") << "-h"
                        << "--folder";
    QTest::newRow("--version") << "--version"
                               << "virtual-drive " PROJECT_VERSION "\n";
}

void VirtualDriveTest::helpAndVersion() {
    QFETCH(QString, option);
    QFETCH(QString, printed);
    QTemporaryDir folder;
    QProcess drive;
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder.path(), option});
    QVERIFY(drive.waitForFinished(10000));
    QCOMPARE(drive.exitCode(), 0);
    QCOMPARE(drive.readAllStandardError(), QByteArray());
    const QString output = QString::fromLocal8Bit(drive.readAllStandardOutput());
    // The version line is compared whole, newline included; the help text only has to name the
    // option.
    QVERIFY2(option == "--version" ? output == printed : output.contains(printed),
             qPrintable(output));
    QVERIFY(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void VirtualDriveTest::linksItDidNotMakeStay_data() {
    QTest::addColumn<QString>("record"); // what stands beside the link
    QTest::addColumn<QString>("said");
    QTest::newRow("no record") << "none"
                               << "is not this drive's";
    // The recorded process has ended, so the mismatch of targets alone must make the drive refuse.
    QTest::newRow("record of another target") << "other target"
                                              << "is not this drive's";
    // The record names this test's own process, which is sure to be running while the drive looks,
    // and its target matches the link.
    QTest::newRow("record of a drive that runs") << "running"
                                                 << "still runs";
}

// A link the drive did not make, or one of a drive that still runs, is never touched: the drive
// says so and ends with status 1.
void VirtualDriveTest::linksItDidNotMakeStay() {
    QFETCH(QString, record);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString taken = folder.filePath(QStringLiteral("COM1"));
    const QString target = QStringLiteral("/dev/ttyUSB7");
    QVERIFY(QFile::link(target, taken));
    if (record == "other target")
        writeRecord(taken, endedProcess(), QStringLiteral("/dev/pts/77"));
    else if (record == "running")
        writeRecord(taken, QCoreApplication::applicationPid(), target);
    const QByteArray recordBefore = contents(recordOf(taken));

    QProcess drive;
    // No port is given: the drive is expected to go for COM1, the name taken above.
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder.path()});
    QVERIFY(drive.waitForFinished(10000));
    QCOMPARE(drive.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(drive.readAllStandardError());
    QVERIFY2(error.contains(taken) && error.contains(said), qPrintable(error));
    QCOMPARE(QFile::symLinkTarget(taken), target);
    QCOMPARE(contents(recordOf(taken)), recordBefore);
}

// After a SIGKILL the link stays, pointing at a terminal that is no longer the drive's: the next
// drive replaces it.
void VirtualDriveTest::linkOfAKilledDriveIsReplaced() {
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("COM2"));
    const QString gone = QStringLiteral("/dev/pts/9999");
    QVERIFY(QFile::link(gone, link));
    const qint64 ended = endedProcess();
    QVERIFY(ended > 0);
    // Both conditions for a replacement hold here: the recorded process has ended, and the
    // recorded target is the one the link points at.
    writeRecord(link, ended, gone);

    QProcess drive;
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder.path(), "--port", "2"});
    QVERIFY(drive.waitForStarted());
    QByteArray printed;
    // The hint about Ctrl+C marks the drive as ready; the message about the replaced link must
    // already be in the output by then.
    QTRY_VERIFY((printed += drive.readAllStandardOutput()).contains("Ctrl+C"));
    QVERIFY2(printed.contains(QStringLiteral("replaced %1, left by a drive (process %2)")
                                  .arg(link)
                                  .arg(ended)
                                  .toLocal8Bit()),
             printed.constData());
    const QString terminal = QFile::symLinkTarget(link);
    QVERIFY(terminal != gone && QFileInfo(terminal).exists());
    // The record must be rewritten along with the link, now with the new drive's id and terminal.
    QCOMPARE(contents(recordOf(link)),
             QStringLiteral("pid %1\ntarget %2\n").arg(drive.processId()).arg(terminal).toUtf8());

    ::kill(static_cast<pid_t>(drive.processId()), SIGINT);
    QVERIFY(drive.waitForFinished(5000));
    QCOMPARE(drive.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(recordOf(link)));
}

QTEST_GUILESS_MAIN(VirtualDriveTest)
#include "test_virtual_drive.moc"
