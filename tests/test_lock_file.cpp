// SPDX-License-Identifier: MIT
// Lock files that anyone may plant in a shared lock folder, and the busy message between two
// panels, each open in a process of its own, as the users they run as see one another. The
// same executable is every process of a case: run with a helper's word first, it plants an
// entry, holds the device open without any lock, or opens the port as a panel does.
#include "panel/open_failure_message.h"
#include "pseudo_terminal.h"
#include "serial/lock_file.h"
#include "serial/serial_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace serial;

namespace {

// The users of a case: the one running the suite, and two others of no account, whom only root
// can become.
enum User { Self, First, Second };

uid_t idOf(User user) {
    switch (user) {
    case First:
        return 4711;
    case Second:
        return 4712;
    case Self:
        break;
    }
    return ::geteuid();
}

// What a helper tells, a line of words and then the lines of a message, closed by "end".
constexpr QByteArrayView endOfReport = "\nend\n";

void report(const QByteArray& text) {
    std::fputs(text.constData(), stdout);
    std::fwrite(endOfReport.data(), 1, size_t(endOfReport.size()), stdout);
    std::fflush(stdout);
}

// Until the test lets go: its end of the helper's input closed.
void waitForRelease() {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
}

// --plant file|link|fifo PATH TEXT: a lock file holding TEXT, a link to TEXT, or a FIFO.
int plant(const QStringList& words) {
    const QString& kind = words.at(0);
    const QByteArray path = QFile::encodeName(words.at(1));
    if (kind == u"link")
        return ::symlink(QFile::encodeName(words.at(2)).constData(), path.constData()) == 0 ? 0 : 1;
    if (kind == u"fifo")
        return ::mkfifo(path.constData(), 0644) == 0 ? 0 : 1;
    QFile file(words.at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 1;
    file.write(words.at(2).toUtf8());
    return 0;
}

// --hold-plain DEVICE: the device open as a terminal program or a far end has it, no lock taken.
int holdPlain(const QString& device) {
    const int descriptor =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    report(descriptor >= 0 ? "open" : "failed");
    waitForRelease();
    return 0;
}

// --open LINKFOLDER PORT [LOCKFOLDER...]: the port opened as a panel opens it, with the cause, the
// process named, and the message the operator would read; held open until released.
int openAsPanel(const QStringList& words) {
    SerialLine line;
    line.setLinkFolder(words.at(0));
    line.setCommPort(words.at(1).toInt());
    line.setLockFolders(words.mid(2));
    const OpenResult result = line.open();
    const panel::OpenAttempt attempt{QStringLiteral("COM%1").arg(line.commPort()),
                                     QStringLiteral("9600,N,8,1"),
                                     QStringLiteral("9600"),
                                     words.at(0),
                                     {},
                                     QCoreApplication::applicationPid()};
    report(QByteArray::number(int(result.cause)) + ' ' + QByteArray::number(result.lockOwner) +
           '\n' + panel::openFailureMessage(result, attempt).toUtf8());
    waitForRelease();
    return 0;
}

// One helper process of a case, as the user given.
class Helper {
public:
    Helper(const QStringList& arguments, User user) {
        if (user != Self)
            process_.setChildProcessModifier([id = idOf(user)] {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
                    ::setresuid(id, id, id) != 0)
                    ::_exit(100);
            });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Helper() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    qint64 pid() const { return process_.processId(); }
    // The helper's report, once it is complete; empty when the helper ended without one.
    QByteArray report() {
        while (!output_.endsWith(endOfReport) &&
               (process_.bytesAvailable() > 0 || process_.waitForReadyRead(20000)))
            output_ += process_.readAll();
        return output_.endsWith(endOfReport) ? output_.chopped(endOfReport.size()) : QByteArray();
    }
    // Waits for a helper that does its work and ends: its exit code, -1 when it did not end.
    int exitCode() {
        if (!process_.waitForFinished(20000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QByteArray output_;
};

// A panel's open, as its helper reported it.
struct Opened {
    int cause = -1;
    qint64 owner = -1;
    QString message;
};

Opened parse(const QByteArray& report) {
    Opened opened;
    const qsizetype lineEnd = report.indexOf('\n');
    const QList<QByteArray> words = report.left(lineEnd).split(' ');
    if (lineEnd < 0 || words.size() != 2)
        return opened;
    opened.cause = words.at(0).toInt();
    opened.owner = words.at(1).toLongLong();
    opened.message = QString::fromUtf8(report.mid(lineEnd + 1));
    return opened;
}

QByteArray lockText(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10) + '\n';
}

} // namespace

class LockFileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void aLockFileCountsOnlyWhileItsProcessHasTheDeviceOpen_data();
    void aLockFileCountsOnlyWhileItsProcessHasTheDeviceOpen();
    void theBusyMessageNamesTheFlockHolder_data();
    void theBusyMessageNamesTheFlockHolder();

private:
    QStringList openArguments(const QStringList& lockFolders) const;

    std::unique_ptr<QTemporaryDir> base_;
    std::unique_ptr<PseudoTerminal> far_;
    QString lockFolder_;
};

void LockFileTest::init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    far_ = std::make_unique<PseudoTerminal>();
    QVERIFY(far_->isValid());
    QVERIFY(far_->linkAsPort(base_->path(), 3));
    // The links and the lock folder reachable by every user of a case; the lock folder as the
    // system's are, writable by all with the sticky bit, and the device open to all, as a udev
    // rule may leave it.
    QCOMPARE(::chmod(QFile::encodeName(base_->path()).constData(), 0755), 0);
    lockFolder_ = base_->filePath(QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(lockFolder_));
    QCOMPARE(::chmod(QFile::encodeName(lockFolder_).constData(), 01777), 0);
    if (::geteuid() == 0)
        QCOMPARE(::chmod(QFile::encodeName(far_->slavePath()).constData(), 0666), 0);
}

QStringList LockFileTest::openArguments(const QStringList& lockFolders) const {
    return QStringList{QStringLiteral("--open"), base_->path(), QStringLiteral("3")} + lockFolders;
}

// Anyone may write in the shared lock folders. A lock file counts while the process it names
// has the device open, and only then; a link or a FIFO in its place is removed as itself, or
// passed by where it may not be, and never followed or read. A process that has the device open
// without any lock, as a far end has it, is there in every case.
void LockFileTest::aLockFileCountsOnlyWhileItsProcessHasTheDeviceOpen_data() {
    QTest::addColumn<QString>("form");  // "file", "link" (to a file beside), "fifo"
    QTest::addColumn<QString>("names"); // "pid 1", "holder": the process without a lock
    QTest::addColumn<int>("planter");
    QTest::addColumn<int>("holder");
    QTest::addColumn<int>("opener");
    QTest::addColumn<int>("cause");
    QTest::addColumn<bool>("plantedStays");

    const int opens = int(OpenCause::None);
    QTest::newRow("naming pid 1") << "file"
                                  << "pid 1" << int(Self) << int(Self) << int(Self) << opens
                                  << false;
    QTest::newRow("naming pid 1, another user's, opened by root")
        << "file"
        << "pid 1" << int(First) << int(Self) << int(Self) << opens << false;
    QTest::newRow("naming pid 1, an ordinary user's own")
        << "file"
        << "pid 1" << int(First) << int(Self) << int(First) << opens << false;
    // Stale, and not this user's to remove: passed by, no process blamed.
    QTest::newRow("naming pid 1, another ordinary user's")
        << "file"
        << "pid 1" << int(First) << int(Self) << int(Second) << opens << true;
    QTest::newRow("naming a process that has the device open")
        << "file"
        << "holder" << int(Self) << int(Self) << int(Self) << int(OpenCause::LockedByProcess)
        << true;
    // Another user's process hides its files from an ordinary user: a lock file written by that
    // process's own user is believed.
    QTest::newRow("naming another user's process that has it open, in that user's file")
        << "file"
        << "holder" << int(First) << int(First) << int(Second) << int(OpenCause::LockedByProcess)
        << true;
    QTest::newRow("a link to a file naming a process that has it open")
        << "link"
        << "holder" << int(Self) << int(Self) << int(Self) << opens << false;
    QTest::newRow("another user's link to a file naming a process that has it open")
        << "link"
        << "holder" << int(First) << int(First) << int(Second) << opens << true;
    QTest::newRow("a FIFO") << "fifo" << QString() << int(Self) << int(Self) << int(Self) << opens
                            << false;
}

void LockFileTest::aLockFileCountsOnlyWhileItsProcessHasTheDeviceOpen() {
    QFETCH(QString, form);
    QFETCH(QString, names);
    QFETCH(int, planter);
    QFETCH(int, holder);
    QFETCH(int, opener);
    QFETCH(int, cause);
    QFETCH(bool, plantedStays);
    if ((planter != Self || holder != Self || opener != Self) && ::geteuid() != 0)
        QSKIP("needs root, to run the processes of other users");

    Helper plainHolder({QStringLiteral("--hold-plain"), far_->slavePath()}, User(holder));
    QCOMPARE(plainHolder.report(), QByteArray("open"));
    // Seen as open by whoever may look at its files (root without the right to trace another
    // user's process may not).
    QVERIFY(processHasOpen(plainHolder.pid(), far_->slavePath()) != false);

    const QString lockPath = QDir(lockFolder_).filePath(lockFileName(far_->slavePath()));
    const qint64 named = names == u"holder" ? plainHolder.pid() : 1;
    const QString target = base_->filePath(QStringLiteral("lock-elsewhere"));
    if (form == u"link") {
        QFile elsewhere(target);
        QVERIFY(elsewhere.open(QIODevice::WriteOnly));
        elsewhere.write(lockText(named));
    }
    const QString content = form == u"link" ? target : QString::fromLatin1(lockText(named));
    Helper planting({QStringLiteral("--plant"), form, lockPath, content}, User(planter));
    QCOMPARE(planting.exitCode(), 0);
    struct stat planted {};
    QCOMPARE(::lstat(QFile::encodeName(lockPath).constData(), &planted), 0);

    Helper panel(openArguments({lockFolder_}), User(opener));
    const Opened opened = parse(panel.report());
    QCOMPARE(opened.cause, cause);
    struct stat now {};
    const bool entryThere = ::lstat(QFile::encodeName(lockPath).constData(), &now) == 0;
    if (cause == int(OpenCause::LockedByProcess)) {
        QCOMPARE(opened.owner, named);
        QVERIFY2(opened.message.contains(QStringLiteral("(процесс %1)").arg(named)),
                 qPrintable(opened.message));
    } else {
        QVERIFY2(!opened.message.contains(QStringLiteral("процесс")), qPrintable(opened.message));
    }
    if (plantedStays) {
        QVERIFY(entryThere);
        QCOMPARE(now.st_ino, planted.st_ino);
    } else {
        // Removed as itself, and the panel's own lock file in its place, naming the panel.
        QVERIFY(entryThere);
        QVERIFY(S_ISREG(now.st_mode));
        QFile written(lockPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), lockText(panel.pid()));
    }
    // Whatever a link led to is never touched.
    if (form == u"link") {
        QFile elsewhere(target);
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), lockText(named));
    }
}

// Panel A holds the port, a process without any lock has the device open as the far end has
// it, and panel B's message names A, whoever runs each of them, with or without a lock file
// of A's to go by.
void LockFileTest::theBusyMessageNamesTheFlockHolder_data() {
    QTest::addColumn<int>("holder");
    QTest::addColumn<int>("opener");
    QTest::addColumn<bool>("lockFile");

    QTest::newRow("one user, a lock file besides") << int(Self) << int(Self) << true;
    QTest::newRow("one user, no lock folder takes a file") << int(Self) << int(Self) << false;
    QTest::newRow("root's panel holds it, an ordinary user's opens")
        << int(Self) << int(Second) << false;
    QTest::newRow("root's panel holds it with a lock file, an ordinary user's opens")
        << int(Self) << int(Second) << true;
    QTest::newRow("an ordinary user's panel holds it, root's opens")
        << int(First) << int(Self) << false;
    QTest::newRow("two ordinary users") << int(First) << int(Second) << false;
    QTest::newRow("two ordinary users, a lock file besides") << int(First) << int(Second) << true;
}

void LockFileTest::theBusyMessageNamesTheFlockHolder() {
    QFETCH(int, holder);
    QFETCH(int, opener);
    QFETCH(bool, lockFile);
    if ((holder != Self || opener != Self) && ::geteuid() != 0)
        QSKIP("needs root, to run the processes of other users");

    Helper farEnd({QStringLiteral("--hold-plain"), far_->slavePath()}, Self);
    QCOMPARE(farEnd.report(), QByteArray("open"));
    const QString noFolder = base_->filePath(QStringLiteral("missing"));
    Helper panelA(openArguments({lockFile ? lockFolder_ : noFolder}), User(holder));
    QCOMPARE(parse(panelA.report()).cause, int(OpenCause::None));
    QCOMPARE(flockHolder(far_->slavePath()), panelA.pid());
    QCOMPARE(QFileInfo::exists(QDir(lockFolder_).filePath(lockFileName(far_->slavePath()))),
             lockFile);

    Helper panelB(openArguments({lockFolder_}), User(opener));
    const Opened refused = parse(panelB.report());
    QCOMPARE(refused.cause, int(OpenCause::LockedByProcess));
    QCOMPARE(refused.owner, panelA.pid());
    QVERIFY2(refused.message.contains(
                 QStringLiteral("занято другой программой (процесс %1)").arg(panelA.pid())),
             qPrintable(refused.message));
    QVERIFY(!refused.message.contains(QString::number(farEnd.pid())));
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString word = arguments.value(1);
    if (word == u"--plant" && arguments.size() == 5)
        return plant(arguments.mid(2));
    if (word == u"--hold-plain" && arguments.size() == 3)
        return holdPlain(arguments.at(2));
    if (word == u"--open" && arguments.size() >= 4)
        return openAsPanel(arguments.mid(2));
    LockFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lock_file.moc"
