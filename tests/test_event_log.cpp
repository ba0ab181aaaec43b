// SPDX-License-Identifier: MIT
// The panel's log on its own: stamped entries in the file and on the error stream, the rotation
// at its bound, where the log lives, and a log that cannot be written.

#include "file_size_limit.h"
#include "panel/event_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A stream like standard error whose bytes the test can read back: a pipe, which a limit on
// the size of files leaves alone.
class CapturedStream {
public:
    CapturedStream() {
        int ends[2];
        if (::pipe(ends) != 0)
            qFatal("no pipe");
        readEnd_ = ends[0];
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        file_ = ::fdopen(ends[1], "w");
    }
    ~CapturedStream() {
        std::fclose(file_);
        ::close(readEnd_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* file() const { return file_; }
    QByteArray text() {
        std::fflush(file_);
        char chunk[4096];
        for (ssize_t n; (n = ::read(readEnd_, chunk, sizeof chunk)) > 0;)
            text_.append(chunk, n);
        return text_;
    }

private:
    std::FILE* file_ = nullptr;
    int readEnd_ = -1;
    QByteArray text_;
};

// One entry: its time, then the text.
const QRegularExpression entryLine(QStringLiteral("^(\\S+) (.*)$"));

} // namespace

class EventLogTest : public QObject {
    Q_OBJECT
private slots:
    void entriesAreStampedInTheFileAndOnTheStream();
    void rotatesAtTheBound_data();
    void rotatesAtTheBound();
    void staysWithinTheStandardBound();
    void fullLogThatCannotMoveAsideStartsOver();
    void standardPathIsInTheStateFolder_data();
    void standardPathIsInTheStateFolder();
    void unwritableLogIsSaidOnceAndDropped_data();
    void unwritableLogIsSaidOnceAndDropped();
    void controlCharactersAreWrittenEscaped_data();
    void controlCharactersAreWrittenEscaped();
    void panelsClosingTogetherAtTheBoundKeepTheHistory();
};

void EventLogTest::entriesAreStampedInTheFileAndOnTheStream() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("state/stepper-panel/panel.log"));
    CapturedStream errors;
    const panel::EventLog log(path, errors.file());

    const QDateTime before = QDateTime::currentDateTime();
    log.write(QStringLiteral("Порт COM1 открыт."));
    log.write(QStringLiteral("Связь потеряна.\nПричина: устройство отключено."));
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray written = contents(path);
    QCOMPARE(errors.text(), written);
    const QStringList lines = QString::fromUtf8(written).split(u'\n');
    // A text of several lines is one entry of one line all the same.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), QString());
    QStringList texts;
    QDateTime previous = before;
    for (const QString& line : lines.mid(0, 2)) {
        const QRegularExpressionMatch entry = entryLine.match(line);
        QVERIFY2(entry.hasMatch(), qPrintable(line));
        // To the millisecond, with the offset from UTC, so that logs of two machines compare.
        const QString stamp = entry.captured(1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\."
                                                   "\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        const QDateTime at = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        QVERIFY2(at.isValid(), qPrintable(stamp));
        QCOMPARE(at.offsetFromUtc(), before.offsetFromUtc());
        QVERIFY2(previous <= at && at <= after, qPrintable(stamp));
        previous = at;
        texts << entry.captured(2);
    }
    QCOMPARE(texts, QStringList(
                        {"Порт COM1 открыт.", "Связь потеряна.\\nПричина: устройство отключено."}));
}

namespace {

// The size of one entry "entry" with its time and line end, as this machine's clock writes it.
qsizetype entrySize() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("scratch.log"));
    panel::EventLog(path, nullptr).write(QStringLiteral("entry"));
    return contents(path).size();
}

} // namespace

void EventLogTest::rotatesAtTheBound_data() {
    QTest::addColumn<qsizetype>("filled"); // bytes in the file before the entry
    QTest::addColumn<bool>("oldFile"); // a panel.log.1 from an earlier rotation stands beside it
    QTest::addColumn<bool>("rotated");
    const qsizetype entry = entrySize();
    QTest::newRow("empty") << qsizetype(0) << false << false;
    QTest::newRow("fits exactly") << 100 - entry << false << false;
    QTest::newRow("one byte over") << 100 - entry + 1 << false << true;
    QTest::newRow("full") << qsizetype(100) << false << true;
    QTest::newRow("one byte over, old file replaced") << 100 - entry + 1 << true << true;
    QTest::newRow("fits, old file kept") << qsizetype(10) << true << false;
}

void EventLogTest::rotatesAtTheBound() {
    QFETCH(qsizetype, filled);
    QFETCH(bool, oldFile);
    QFETCH(bool, rotated);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("panel.log"));
    const QString old = path + QStringLiteral(".1");
    const QByteArray before(filled, 'x');
    if (filled > 0)
        writeBytes(path, before);
    if (oldFile)
        writeBytes(old, "older\n");

    const panel::EventLog log(path, nullptr, 100);
    log.write(QStringLiteral("entry"));

    const QByteArray current = contents(path);
    QVERIFY(current.endsWith(" entry\n"));
    QVERIFY(current.size() <= 100);
    if (rotated) {
        QCOMPARE(current.size(), entrySize());
        QCOMPARE(contents(old), before);
    } else {
        QCOMPARE(current.size(), filled + entrySize());
        QVERIFY(current.startsWith(before));
        QCOMPARE(contents(old), oldFile ? QByteArray("older\n") : QByteArray());
    }
    // One old file at most.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), oldFile || rotated ? 2 : 1);
}

// Many entries past the standard bound: the file never grows beyond it, and what the rotation
// moved aside holds the entries just before those in the file.
void EventLogTest::staysWithinTheStandardBound() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("panel.log"));
    writeBytes(path, QByteArray(panel::EventLog::standardBound - 100, 'x'));
    const panel::EventLog log(path, nullptr);
    for (int i = 0; i < 10; ++i)
        log.write(QStringLiteral("Порт COM1 закрыт, запись %1.").arg(i));
    QVERIFY(contents(path).size() <= panel::EventLog::standardBound);
    const QByteArray current = contents(path);
    const QByteArray moved = contents(path + QStringLiteral(".1"));
    QVERIFY(moved.startsWith(QByteArray(panel::EventLog::standardBound - 100, 'x')));
    QVERIFY(moved.size() <= panel::EventLog::standardBound);
    const QString all = QString::fromUtf8(moved + current);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(all.count(QStringLiteral("запись %1.").arg(i)), 1);
    QVERIFY(current.contains(QStringLiteral("запись 9.").toUtf8()));
    QVERIFY(!current.contains('x'));
}

// In a folder the panel may not write in, the full file cannot be renamed: it is emptied
// instead, so that the log stays within its bound all the same.
void EventLogTest::fullLogThatCannotMoveAsideStartsOver() {
    if (::geteuid() == 0)
        QSKIP("root renames in every folder");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("panel.log"));
    writeBytes(path, QByteArray(100, 'x'));
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    panel::EventLog(path, nullptr, 100).write(QStringLiteral("entry"));
    const QByteArray current = contents(path);
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
    QCOMPARE(current.size(), entrySize());
    QVERIFY(current.endsWith(" entry\n"));
    QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
}

void EventLogTest::standardPathIsInTheStateFolder_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("state home set") << "/home/op"
                                    << "/var/op/state"
                                    << "/var/op/state/stepper-panel/panel.log";
    QTest::newRow("state home unset")
        << "/home/op" << QString() << "/home/op/.local/state/stepper-panel/panel.log";
    QTest::newRow("state home relative") << "/home/op"
                                         << "state"
                                         << "/home/op/.local/state/stepper-panel/panel.log";
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
    // Never at the root of the file system.
    QTest::newRow("no home") << QString() << QString() << QString();
    QTest::newRow("relative home") << "op" << QString() << QString();
    QTest::newRow("state home is the root") << "/home/op"
                                            << "/" << QString();
#endif
}

void EventLogTest::standardPathIsInTheStateFolder() {
    QFETCH(QString, home);
    QFETCH(QString, stateHome);
    QFETCH(QString, expected);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("HOME", home.toUtf8());
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());
    const QString path = panel::EventLog::standardPath();
    qputenv("HOME", savedHome);
    if (hadState)
        qputenv("XDG_STATE_HOME", savedState);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(path, expected);
}

void EventLogTest::unwritableLogIsSaidOnceAndDropped_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder is a file") << "folder is a file";
    QTest::newRow("log is a folder") << "log is a folder";
    // Opening it to write would wait for a reader.
    QTest::newRow("log is a FIFO") << "log is a FIFO";
    QTest::newRow("read-only folder") << "read-only folder";
    // A folder that there is, but where not even root creates a file.
    QTest::newRow("folder closed to everyone") << "folder closed to everyone";
    QTest::newRow("disk full") << "disk full";
}

void EventLogTest::unwritableLogIsSaidOnceAndDropped() {
    QFETCH(QString, fault);
    QTemporaryDir folder;
    const QString logFolder = folder.filePath(QStringLiteral("stepper-panel"));
    const QString path = fault == u"folder closed to everyone"
                             ? QStringLiteral("/proc/stepper-panel-test.log")
                             : logFolder + QStringLiteral("/panel.log");
    std::unique_ptr<FileSizeLimit> limit;
    if (fault == u"folder is a file") {
        writeBytes(logFolder, "not a folder");
    } else if (fault == u"log is a folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (fault == u"log is a FIFO") {
        QVERIFY(QDir().mkpath(logFolder));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (fault == u"read-only folder") {
        if (::geteuid() == 0)
            QSKIP("root writes in every folder");
        QVERIFY(QDir().mkpath(logFolder));
        QVERIFY(QFile::setPermissions(logFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else if (fault == u"disk full") {
        QVERIFY(QDir().mkpath(logFolder));
        limit = std::make_unique<FileSizeLimit>(8);
    }

    CapturedStream errors;
    const panel::EventLog log(path, errors.file());
    log.write(QStringLiteral("первая запись"));
    log.write(QStringLiteral("вторая запись"));
    limit.reset();

    // Every entry still reaches the stream, and the trouble is said there once, with the file.
    const QString said = QString::fromUtf8(errors.text());
    QCOMPARE(said.count(QStringLiteral("первая запись")), 1);
    QCOMPARE(said.count(QStringLiteral("вторая запись")), 1);
    QCOMPARE(said.count(QStringLiteral("stepper-panel: журнал ") + path +
                        QStringLiteral(" не записывается: ")),
             1);
    QVERIFY2(!QFileInfo(path).isFile() || QFileInfo(path).size() <= 8, qPrintable(said));
    QFile::setPermissions(logFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void EventLogTest::controlCharactersAreWrittenEscaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A baud rate typed by someone who wants the log's reader to see what was never there.
    QTest::newRow("forged line and colours")
        << QStringLiteral("Порт не открыт: 96\x1b[2J\x1b[31mX\rFAKE LINE\a")
        << QStringLiteral("Порт не открыт: 96\\x1b[2J\\x1b[31mX\\rFAKE LINE\\x07");
    QTest::newRow("line feed and tab") << QStringLiteral("a\nb\tc") << QStringLiteral("a\\nb\\tc");
    QTest::newRow("NUL and DEL") << QStringView(u"a\u0000b\u007fc", 5).toString()
                                 << QStringLiteral("a\\x00b\\x7fc");
    QTest::newRow("C1 controls") << QString::fromUtf16(u"a\u009b31mb\u0085c")
                                 << QStringLiteral("a\\u009b31mb\\u0085c");
    QTest::newRow("direction overrides and isolates")
        << QString::fromUtf16(u"COM1\u202eexe.\u202a\u2066x\u2069")
        << QStringLiteral("COM1\\u202eexe.\\u202a\\u2066x\\u2069");
    QTest::newRow("line separators")
        << QString::fromUtf16(u"a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
    QTest::newRow("Russian and signs stay")
        << QStringLiteral("«Период шагов,мс» — 0 ≤ x; C:\\путь")
        << QStringLiteral("«Период шагов,мс» — 0 ≤ x; C:\\путь");
}

void EventLogTest::controlCharactersAreWrittenEscaped() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("panel.log"));
    CapturedStream errors;
    panel::EventLog(path, errors.file()).write(text);

    const QByteArray written = contents(path);
    QCOMPARE(errors.text(), written);
    QVERIFY(written.endsWith('\n'));
    // One entry, one line, and not one byte that a terminal acts on.
    const QByteArray line = written.chopped(1);
    for (const char byte : line)
        QVERIFY2(static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f, written.constData());
    const QRegularExpressionMatch entry = entryLine.match(QString::fromUtf8(line));
    QVERIFY2(entry.hasMatch(), written.constData());
    QCOMPARE(entry.captured(2), shown);
}

// Two panels that share one state folder, closed together with the log at its bound: the file
// is rotated once, the full history is kept beside it, and both closing entries are in the
// fresh file. Without a lock the one panel's rotation could move the other's fresh file over
// the history, or remove it.
void EventLogTest::panelsClosingTogetherAtTheBoundKeepTheHistory() {
    constexpr qint64 bound = 64 * 1024;
    const QByteArray history = QByteArray("history start\n") + QByteArray(bound - 200, 'h') +
                               QByteArray("\nhistory end\n");
    for (int trial = 0; trial < 40; ++trial) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("panel.log"));
        writeBytes(path, history);
        int gate[2];
        QCOMPARE(::pipe(gate), 0);
        pid_t panels[2];
        for (int i = 0; i < 2; ++i) {
            panels[i] = ::fork();
            QVERIFY(panels[i] >= 0);
            if (panels[i] == 0) {
                ::close(gate[1]);
                char go;
                // Both wait at the gate, and go when it opens.
                [[maybe_unused]] const ssize_t n = ::read(gate[0], &go, 1);
                panel::EventLog(path, nullptr, bound)
                    .write(QStringLiteral("Панель %1 закрыта.").arg(i) + QString(300, u'.'));
                ::_exit(0);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t child : panels) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QByteArray current = contents(path);
        QVERIFY2(contents(path + QStringLiteral(".1")) == history,
                 qPrintable(QStringLiteral("trial %1: the history was lost").arg(trial)));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(current.count(QStringLiteral("Панель %1 закрыта.").arg(i).toUtf8()) == 1,
                     qPrintable(QStringLiteral("trial %1: entry %2 missing").arg(trial).arg(i)));
        QVERIFY(!current.contains("history"));
    }
}

QTEST_GUILESS_MAIN(EventLogTest)
#include "test_event_log.moc"
