// SPDX-License-Identifier: MIT
// Files are written only where they belong to the user who runs the panel: the settings file,
// the log and the virtual drive's record, in a real file tree of links and owners. Root meets a
// home of another user (as after sudo -E or su without -l); an ordinary user, made for the test
// in a child process or with setpriv, meets links and files of root's in a home of its own.

#include "panel/event_log.h"
#include "settings/owned_file.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The user whose home root works in, or the ordinary user who runs the panel. No entry in the
// password database is needed for either.
constexpr uid_t testUser = 4711;

const QByteArray designFile("1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

bool writeFile(const QString& path, const QByteArray& bytes, uid_t owner, mode_t mode = 0644) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

bool makeFolder(const QString& path, uid_t owner, mode_t mode = 0755) {
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(name.constData(), owner, owner) == 0 &&
           ::chmod(name.constData(), mode) == 0;
}

bool makeLink(const QString& target, const QString& link, uid_t owner) {
    const QByteArray name = QFile::encodeName(link);
    return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0 &&
           ::lchown(name.constData(), owner, owner) == 0;
}

uid_t ownerOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid
                                                                      : static_cast<uid_t>(-1);
}

bool isLink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Every name under `folder`, with the owner of each, so that a test sees anything made there.
QStringList treeOf(const QString& folder) {
    QStringList names;
    QDir dir(folder);
    const auto entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        names << QStringLiteral("%1:%2").arg(entry.fileName()).arg(ownerOf(entry.filePath()));
        if (entry.isDir() && !entry.isSymLink())
            for (const QString& below : treeOf(entry.filePath()))
                names << entry.fileName() + u'/' + below;
    }
    return names;
}

// The work done in a child process that runs as `uid`; its exit status, or -1.
int runAs(uid_t uid, const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

enum class Runner { Root, User };

// The file tree of one case: a home of the test user, and beside it a folder of the system's
// with a file only root may read and one that anyone may write.
struct Tree {
    QTemporaryDir base;
    QString home;
    QString system;
    QString secret;
    QString shared;

    bool make() {
        home = base.filePath(QStringLiteral("home"));
        system = base.filePath(QStringLiteral("system"));
        secret = system + QStringLiteral("/secret");
        shared = system + QStringLiteral("/shared");
        return base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0 &&
               makeFolder(home, testUser) && makeFolder(system, 0) &&
               writeFile(secret, "root:secret\n", 0, 0600) &&
               writeFile(shared, "shared\n", 0, 0666);
    }

    // Puts what a case names at `path` (a link or a file of the test user's, or of root's) and
    // gives where a write through `path` would land. A file of the user's own holds `earlier`.
    std::optional<QString> plant(const QString& standing, const QString& path,
                                 const QString& usersFile, const QByteArray& earlier) const {
        const auto linked = [&](const QString& target, uid_t owner) -> std::optional<QString> {
            if (!makeLink(target, path, owner))
                return std::nullopt;
            return target;
        };
        if (standing == u"user's link to secret")
            return linked(secret, testUser);
        if (standing == u"user's link to nothing")
            return linked(system + QStringLiteral("/made-by-root"), testUser);
        if (standing == u"user's link to shared")
            return linked(shared, testUser);
        if (standing == u"user's file")
            return writeFile(path, earlier, testUser) ? std::optional(path) : std::nullopt;
        if (standing == u"user's link to user's file" ||
            standing == u"root's link to user's file") {
            if (!writeFile(usersFile, earlier, testUser))
                return std::nullopt;
            return linked(usersFile, standing.startsWith(u"root") ? 0 : testUser);
        }
        return path;
    }
};

} // namespace

Q_DECLARE_METATYPE(Runner)

class FileOwnersTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void saveWritesOnlyWhereItBelongs_data();
    void saveWritesOnlyWhereItBelongs();
    void logWritesOnlyWhereItBelongs_data();
    void logWritesOnlyWhereItBelongs();
    void rotationReplacesNoOldLogOfAnotherUser();
    void anotherUsersPlaceIsTold();
    void rootInAUsersHomeWritesNothingThere();
    void ordinaryUserPassesLinksOfOthersBy();
    void virtualDriveRecordIsNotWrittenThroughALinkOfOthers();
};

void FileOwnersTest::init() {
    // Making files of another user and becoming another user both take root; CI runs as root.
    if (::geteuid() != 0)
        QSKIP("needs root to make the files of another user");
}

void FileOwnersTest::saveWritesOnlyWhereItBelongs_data() {
    QTest::addColumn<Runner>("runner");
    QTest::addColumn<QString>("standing"); // what stands at config.inf
    QTest::addColumn<bool>("saved");
    QTest::newRow("root: the user's link to a file only root may read")
        << Runner::Root << "user's link to secret" << false;
    QTest::newRow("root: the user's link to a file not there yet")
        << Runner::Root << "user's link to nothing" << false;
    QTest::newRow("root: the user's own file") << Runner::Root << "user's file" << false;
    QTest::newRow("root: nothing yet in the user's folder") << Runner::Root << "nothing" << false;
    QTest::newRow("user: a link of the user's own to a file of its own")
        << Runner::User << "user's link to user's file" << true;
    QTest::newRow("user: nothing yet in its own folder") << Runner::User << "nothing" << true;
    QTest::newRow("user: root's link to the user's file")
        << Runner::User << "root's link to user's file" << false;
    QTest::newRow("user: its own link to root's file that anyone may write")
        << Runner::User << "user's link to shared" << false;
}

void FileOwnersTest::saveWritesOnlyWhereItBelongs() {
    QFETCH(Runner, runner);
    QFETCH(QString, standing);
    QFETCH(bool, saved);
    Tree tree;
    QVERIFY(tree.make());
    const QString folder = tree.home + QStringLiteral("/Documents/Projects");
    QVERIFY(makeFolder(tree.home + QStringLiteral("/Documents"), testUser));
    QVERIFY(makeFolder(folder, testUser));
    const QString path = settings::filePath(folder);
    const auto planted =
        tree.plant(standing, path, tree.home + QStringLiteral("/panel.inf"), "3\r\n6\r\n");
    QVERIFY(planted);
    const QString target = *planted;
    const bool existed = QFile::exists(target);
    const QByteArray before = contents(target);
    const uid_t ownerBefore = ownerOf(target);
    const QStringList systemBefore = treeOf(tree.system);

    const auto save = [&path] {
        return settings::saveFile(path, {1, 4, 10, 1000, 64000, 10, 1}) ? 1 : 0;
    };
    const int status = runner == Runner::Root ? save() : runAs(testUser, save);

    QCOMPARE(status, saved ? 0 : 1);
    if (saved) {
        QCOMPARE(contents(target), designFile);
        QCOMPARE(ownerOf(target), testUser);
    } else {
        QCOMPARE(QFile::exists(target), existed);
        QCOMPARE(contents(target), before);
        QCOMPARE(ownerOf(target), ownerBefore);
    }
    if (target != path)
        QVERIFY(isLink(path));
    // Nothing else appeared: no temporary file, nothing of root's in the user's home.
    QCOMPARE(treeOf(tree.system), systemBefore);
    for (const QString& entry : treeOf(tree.home))
        QVERIFY2(entry.endsWith(QStringLiteral(":%1").arg(testUser)) ||
                     (standing == u"root's link to user's file" &&
                      entry == QStringLiteral("Documents/Projects/config.inf:0")),
                 qPrintable(entry));
}

void FileOwnersTest::logWritesOnlyWhereItBelongs_data() {
    QTest::addColumn<Runner>("runner");
    QTest::addColumn<QString>("standing"); // what stands at panel.log
    QTest::addColumn<bool>("written");
    QTest::newRow("root: the user's link to a file only root may read")
        << Runner::Root << "user's link to secret" << false;
    QTest::newRow("root: the user's link to a file not there yet")
        << Runner::Root << "user's link to nothing" << false;
    QTest::newRow("root: the user's own log") << Runner::Root << "user's file" << false;
    QTest::newRow("root: nothing yet in the user's state folder")
        << Runner::Root << "nothing" << false;
    QTest::newRow("root: not even the log's folder in the user's state folder")
        << Runner::Root << "no folder" << false;
    QTest::newRow("user: root's link to the user's file")
        << Runner::User << "root's link to user's file" << false;
    QTest::newRow("user: its own link to root's file that anyone may write")
        << Runner::User << "user's link to shared" << false;
    QTest::newRow("user: its own link to its own file")
        << Runner::User << "user's link to user's file" << true;
    QTest::newRow("user: nothing yet") << Runner::User << "nothing" << true;
}

void FileOwnersTest::logWritesOnlyWhereItBelongs() {
    QFETCH(Runner, runner);
    QFETCH(QString, standing);
    QFETCH(bool, written);
    Tree tree;
    QVERIFY(tree.make());
    const QString state = tree.home + QStringLiteral("/.local/state");
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local"), testUser));
    QVERIFY(makeFolder(state, testUser));
    const QString folder = state + QStringLiteral("/stepper-panel");
    if (standing != u"no folder")
        QVERIFY(makeFolder(folder, testUser));
    const QString path = folder + QStringLiteral("/panel.log");
    const auto planted =
        tree.plant(standing, path, tree.home + QStringLiteral("/old.log"), "earlier\n");
    QVERIFY(planted);
    const QString target = *planted;
    const bool existed = QFile::exists(target);
    const QByteArray before = contents(target);
    const QStringList systemBefore = treeOf(tree.system);

    const auto write = [&path] {
        panel::EventLog(path, nullptr).write(QStringLiteral("Панель запущена."));
        return 0;
    };
    QCOMPARE(runner == Runner::Root ? write() : runAs(testUser, write), 0);

    if (written) {
        QVERIFY(contents(target).startsWith(existed ? before : QByteArray()));
        QVERIFY(contents(target).endsWith(" Панель запущена.\n"));
        QCOMPARE(ownerOf(target), testUser);
    } else {
        QCOMPARE(QFile::exists(target), existed);
        QCOMPARE(contents(target), before);
    }
    QCOMPARE(treeOf(tree.system), systemBefore);
    for (const QString& entry : treeOf(tree.home))
        QVERIFY2(entry.endsWith(QStringLiteral(":%1").arg(testUser)) ||
                     (standing == u"root's link to user's file" &&
                      entry == QStringLiteral(".local/state/stepper-panel/panel.log:0")),
                 qPrintable(entry));
}

// The full log is not moved over a panel.log.1 of root's: it starts over in its own place.
void FileOwnersTest::rotationReplacesNoOldLogOfAnotherUser() {
    Tree tree;
    QVERIFY(tree.make());
    const QString path = tree.home + QStringLiteral("/panel.log");
    QVERIFY(writeFile(path, QByteArray(200, 'x'), testUser));
    QVERIFY(writeFile(path + QStringLiteral(".1"), "root's\n", 0, 0666));
    const auto write = [&path] {
        panel::EventLog(path, nullptr, 200).write(QStringLiteral("entry"));
        return 0;
    };
    QCOMPARE(runAs(testUser, write), 0);
    QCOMPARE(contents(path + QStringLiteral(".1")), QByteArray("root's\n"));
    QCOMPARE(ownerOf(path + QStringLiteral(".1")), uid_t(0));
    QVERIFY(contents(path).endsWith(" entry\n"));
    QVERIFY(!contents(path).contains('x'));
}

void FileOwnersTest::anotherUsersPlaceIsTold() {
    Tree tree;
    QVERIFY(tree.make());
    const QString user = QStringLiteral("пользователь с uid %1").arg(testUser);
    // The nearest folder there is tells: the missing ones below it would be root's.
    QCOMPARE(settings::otherUsersPlace(tree.home), user);
    QCOMPARE(settings::otherUsersPlace(tree.home + QStringLiteral("/Documents/Projects")), user);
    QCOMPARE(settings::otherUsersPlace(tree.system), std::nullopt);
    QCOMPARE(settings::otherUsersPlace(QString()), std::nullopt);
    // The user in its own home, and in a folder of the system's.
    const auto ownPlace = [&tree] {
        return settings::otherUsersPlace(tree.home) ? 1 : 0;
    };
    QCOMPARE(runAs(testUser, ownPlace), 0);
    const auto systemPlace = [&tree] {
        return settings::otherUsersPlace(tree.system) ? 1 : 0;
    };
    QCOMPARE(runAs(testUser, systemPlace), 0);
}

namespace {

// The executable with HOME in the test's tree, as `setpriv` arguments make it run.
struct RunningPanel {
    QProcess process;
    QString errors;

    bool start(const QString& home, const QStringList& asUser = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        if (!asUser.isEmpty()) {
            // The test's display is root's; the ordinary user's panel draws off the screen.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        }
        process.setProcessEnvironment(environment);
        process.setReadChannel(QProcess::StandardError);
        if (asUser.isEmpty())
            process.start(QStringLiteral(STEPPER_PANEL), {});
        else
            process.start(QStringLiteral("setpriv"),
                          asUser +
                              QStringList{QStringLiteral("--"), QStringLiteral(STEPPER_PANEL)});
        return process.waitForStarted() && waitFor(QStringLiteral("Панель запущена"));
    }

    bool waitFor(const QString& text) {
        while (!errors.contains(text)) {
            if (!process.waitForReadyRead(30000))
                return false;
            errors += QString::fromUtf8(process.readAllStandardError());
        }
        return true;
    }

    bool end() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(30000);
        errors += QString::fromUtf8(process.readAllStandardError());
        return ended && process.exitStatus() == QProcess::NormalExit;
    }
};

// The panel's windows on the test's display, by their process.
int visibleWindowsOf(qint64 pid) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(10000);
    return static_cast<int>(QString::fromLatin1(search.readAllStandardOutput())
                                .split(u'\n', Qt::SkipEmptyParts)
                                .size());
}

} // namespace

void FileOwnersTest::rootInAUsersHomeWritesNothingThere() {
    Tree tree;
    QVERIFY(tree.make());
    const QString folder = tree.home + QStringLiteral("/Documents/Projects");
    QVERIFY(makeFolder(tree.home + QStringLiteral("/Documents"), testUser));
    QVERIFY(makeFolder(folder, testUser));
    const QByteArray usersSettings("3\r\n6\r\n20\r\n500\r\n64000\r\n10\r\n0\r\n");
    QVERIFY(writeFile(folder + QStringLiteral("/config.inf"), usersSettings, testUser));
    // The log a link the user planted, to a file of root's.
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local"), testUser));
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local/state"), testUser));
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local/state/stepper-panel"), testUser));
    QVERIFY(makeLink(tree.secret,
                     tree.home + QStringLiteral("/.local/state/stepper-panel/panel.log"),
                     testUser));
    const QStringList homeBefore = treeOf(tree.home);

    RunningPanel panel;
    QVERIFY2(panel.start(tree.home), qPrintable(panel.errors));
    // Said once, in the log and in a message over the window.
    QVERIFY(panel.waitFor(QStringLiteral("сообщение: Панель запущена как ")));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindowsOf(panel.process.processId()), 2, 10000);
    QVERIFY2(panel.end(), qPrintable(panel.errors));
    QCOMPARE(panel.process.exitCode(), 0);

    const QString said = QStringLiteral("сообщение: Панель запущена как ");
    QCOMPARE(panel.errors.count(said), 1);
    QVERIFY2(
        panel.errors.contains(QStringLiteral("папка настроек %1 принадлежит другому пользователю "
                                             "(пользователь с uid %2)")
                                  .arg(folder)
                                  .arg(testUser)),
        qPrintable(panel.errors));
    QVERIFY2(panel.errors.contains(QStringLiteral("записи идут только в стандартный поток ошибок")),
             qPrintable(panel.errors));
    QVERIFY2(panel.errors.contains(QStringLiteral("Панель закрыта, настройки не сохранены")),
             qPrintable(panel.errors));
    // No trouble with a log file: the panel never tried one.
    QVERIFY2(!panel.errors.contains(QStringLiteral("не записывается")), qPrintable(panel.errors));
    // The user's settings stay as they were, and so does the file the link leads to.
    QCOMPARE(contents(folder + QStringLiteral("/config.inf")), usersSettings);
    QCOMPARE(contents(tree.secret), QByteArray("root:secret\n"));
    QCOMPARE(treeOf(tree.home), homeBefore);
}

void FileOwnersTest::ordinaryUserPassesLinksOfOthersBy() {
    Tree tree;
    QVERIFY(tree.make());
    // Root's link where the user's log would be, as a careless root run might leave one.
    const QString logFolder = tree.home + QStringLiteral("/.local/state/stepper-panel");
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local"), testUser));
    QVERIFY(makeFolder(tree.home + QStringLiteral("/.local/state"), testUser));
    QVERIFY(makeFolder(logFolder, testUser));
    QVERIFY(makeLink(tree.shared, logFolder + QStringLiteral("/panel.log"), 0));

    RunningPanel panel;
    const QStringList asUser{QStringLiteral("--reuid=%1").arg(testUser),
                             QStringLiteral("--regid=%1").arg(testUser),
                             QStringLiteral("--clear-groups")};
    QVERIFY2(panel.start(tree.home, asUser), qPrintable(panel.errors));
    QVERIFY2(panel.end(), qPrintable(panel.errors));
    QCOMPARE(panel.process.exitCode(), 0);

    QCOMPARE(contents(tree.shared), QByteArray("shared\n"));
    QVERIFY2(panel.errors.contains(QStringLiteral("ссылка другого пользователя")),
             qPrintable(panel.errors));
    // Its own settings are saved as ever, and are its own.
    const QString config = tree.home + QStringLiteral("/Documents/Projects/config.inf");
    QCOMPARE(contents(config), designFile);
    QCOMPARE(ownerOf(config), testUser);
}

void FileOwnersTest::virtualDriveRecordIsNotWrittenThroughALinkOfOthers() {
    Tree tree;
    QVERIFY(tree.make());
    const QString folder = tree.home + QStringLiteral("/Documents/Projects");
    QVERIFY(makeFolder(tree.home + QStringLiteral("/Documents"), testUser));
    QVERIFY(makeFolder(folder, testUser));
    // The record beside COM7, planted by the user as a link to a file of root's.
    QVERIFY(makeLink(tree.secret, folder + QStringLiteral("/.COM7.virtual-drive"), testUser));

    QProcess drive;
    drive.setProcessChannelMode(QProcess::MergedChannels);
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder, "--port", "7"});
    QVERIFY(drive.waitForFinished(30000));
    const QString output = QString::fromUtf8(drive.readAll());
    QCOMPARE(drive.exitCode(), 1);
    QVERIFY2(output.contains(QStringLiteral("cannot make")), qPrintable(output));
    QCOMPARE(contents(tree.secret), QByteArray("root:secret\n"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/COM7")));
    QVERIFY(isLink(folder + QStringLiteral("/.COM7.virtual-drive")));
}

QTEST_GUILESS_MAIN(FileOwnersTest)
#include "test_file_owners.moc"
