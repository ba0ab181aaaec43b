// SPDX-License-Identifier: MIT
#include "file_size_limit.h"
#include "pseudo_terminal.h"
#include "settings/settings.h"

#include "reasons/reasons.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using settings::SettingsLines;

namespace {

// The seven values of designValues in the form a save gives them: one to a line, each line ended
// by CR LF, the last one too, 30 bytes in all. The tests use it both as the expected output of a
// save and as the input of a read, so the two constants change together, along with the lists of
// strings spelled out in lines_data, savedFileReadsBack and linkToRegularFileReads.
const QByteArray designFile("1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");
// The values of the window's design entries, as a save at close gives them.
const settings::SavedSettings designValues{1, 4, 10, 1000, 64000, 10, 1};

// Drops the slots that hold no line and keeps the others in order. A line that is present but
// empty stays as an empty string, so "\r\n\r\n5" still gives three texts.
QStringList present(const SettingsLines& lines) {
    QStringList texts;
    for (const auto& line : lines) {
        if (line)
            texts << *line;
    }
    return texts;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison can
// tell it from a file that is there but empty.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

// The path has to be free: mkfifo fails where something already stands, and the result is then
// false.
bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The read in a thread of its own, so that a read that blocks fails the test instead of hanging
// it: a writer that opens and closes the FIFO then lets it end.
settings::ReadResult readWithoutHanging(const QString& path, const QString& fifo) {
    // std::launch::async forces a real thread. A deferred call would run inside get(), where
    // nothing could time it out. The path is captured by copy, so the thread does not depend on
    // the caller's string.
    auto read = std::async(std::launch::async, [path] { return settings::readFile(path); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // O_NONBLOCK makes this open fail at once if no reader waits on the FIFO, instead of
        // blocking in turn. If one does wait, the open completes its own, and the close then gives
        // it end of file. This has to come before the return, because the destructor of a future
        // from std::async waits for its thread.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        // No test expects this refusal, so the caller's comparison fails and shows the text.
        settings::ReadResult blocked;
        blocked.refusal = QStringLiteral("the read blocked");
        return blocked;
    }
    return read.get();
}

// HOME, XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR as a test sets them, restored afterwards. The
// documents folder of the environment would stand before any file a test writes, so it starts
// unset.
class SavedEnvironment {
public:
    SavedEnvironment()
        : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")),
          documents_(qgetenv("XDG_DOCUMENTS_DIR")) {
        // The initialisers have run by now, so documents_ already holds the value that is removed
        // here.
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    // Runs on an early return as well, so a failed QVERIFY or a QSKIP in the middle of a test
    // still puts the environment back for the tests after it.
    ~SavedEnvironment() {
        restore("HOME", home_);
        restore("XDG_CONFIG_HOME", config_);
        restore("XDG_DOCUMENTS_DIR", documents_);
    }
    // Each object writes to the environment when it ends, so a copy would restore the variables a
    // second time, at a moment of its own.
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    // A null value stands for a variable that was not set and an empty one for a variable set to
    // nothing. The two are kept apart because the lookups under test are run with both.
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray home_;
    QByteArray config_;
    QByteArray documents_;
};

// The home recorded for the real user id, whatever HOME says, or a null string if the user has no
// entry. getpwuid returns storage that a later call may overwrite, so the name is copied out at
// once.
QString passwordHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test: it fills the table for the slot of the same name, which then runs once for each row.
// Tests that write files do so in a QTemporaryDir of their own, which is removed when the test
// returns.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void designValuesWriteTheirBytes();
    void savedFileReadsBack();
    void saveCreatesTheFolder();
    void failedSaveLeavesThePreviousFile();
    void missingFileReadsAsNothing();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void linkToRegularFileReads();
    void unreadableFileSaysWhy();
    void onlyRegularFilesAreReplaced_data();
    void onlyRegularFilesAreReplaced();
    void saveThroughLinkReplacesTheTarget();
    void leftoverOfAnEarlierSaveIsRemoved();
    void unwritableFolderSaysWhy();
    void noFolderMeansNoFile();
    void folderInHome_data();
    void folderInHome();
    void documentsFolderFromTheEnvironment_data();
    void documentsFolderFromTheEnvironment();
    void homeFromThePasswordDatabase_data();
    void homeFromThePasswordDatabase();
};

// CR LF, a lone CR and a lone LF each end one line, and the first seven lines are what is kept.
void SettingsTest::lines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    const QStringList design{"1", "4", "10", "1000", "64000", "10", "1"};
    QTest::newRow("CR LF") << designFile << design;
    QTest::newRow("lone CR") << QByteArray("1\r4\r10\r1000\r64000\r10\r1\r") << design;
    QTest::newRow("lone LF") << QByteArray("1\n4\n10\n1000\n64000\n10\n1\n") << design;
    // The CR LF pair has to count as one end. Taken as two, it would put an empty line after the 1
    // and push the 4 into the third slot.
    QTest::newRow("mixed ends") << QByteArray("1\r\n4\r10\n1000\r\n64000\n10\r1") << design;
    // chopped(2) takes off the last CR LF, so the seventh line ends with the file.
    QTest::newRow("last line without its end") << designFile.chopped(2) << design;
    QTest::newRow("lines after the seventh") << designFile + "99\r\n98\r\n" << design;
    QTest::newRow("short file") << QByteArray("3\r\n6\r\n") << QStringList{"3", "6"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // A value is known by its position in the file, so empty lines hold their places: the 5 is the
    // third line, not the first.
    QTest::newRow("empty lines count") << QByteArray("\r\n\r\n5") << QStringList{"", "", "5"};
    QTest::newRow("blanks kept for the reader")
        << QByteArray(" 1 \r\n\t4\t") << QStringList{" 1 ", "\t4\t"};
    // As Notepad saves a file in UTF-8.
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF") + designFile << design;
    // Away from the start, the three bytes of the mark are ordinary text, one character for each
    // byte. The literal is split before the 6 because a hex escape takes in all the hex digits
    // that follow it, and \xBF6 would be read as one escape.
    QTest::newRow("byte-order mark only at the start") << QByteArray("3\r\n\xEF\xBB\xBF"
                                                                     "6")
                                                       << QStringList{"3", "\u00ef\u00bb\u00bf"
                                                                           "6"};
    // Each byte becomes the character with the same number, as in Latin-1, so FF FE is neither
    // rejected nor taken for a UTF-16 mark.
    QTest::newRow("bytes beyond ASCII")
        << QByteArray("\xff\xfe\r\n2") << QStringList{"\u00ff\u00fe", "2"};
}

void SettingsTest::lines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QCOMPARE(present(settings::parseLines(file)), lines);
}

void SettingsTest::designValuesWriteTheirBytes() {
    QCOMPARE(settings::formatFile(designValues), designFile);
    settings::SavedSettings values;
    // These fix the text form of the numbers: fractions and signs are kept, 1e20 turns to an
    // exponent with a capital E and a plus sign, 1234568 keeps its seven digits, and 0.1 comes
    // without the digits of its binary rounding.
    values.portNumber = 2.5;
    values.baudIndex = -1;
    values.stepTotal = -0.125;
    values.stepIntervalMs = 1e20;
    values.stepsPerMetre = 1234568.0f;
    values.stepLengthMm = 0.1;
    values.direction = -32768;
    QCOMPARE(settings::formatFile(values),
             QByteArray("2.5\r\n-1\r\n-0.125\r\n1E+20\r\n1234568\r\n0.1\r\n-32768\r\n"));
    // Steps per metre beyond the single range, written so that they read back as themselves.
    values.stepsPerMetre = 1e43;
    // Index 4 is the fifth line, steps per metre. The split is at LF alone, so the CR stays on the
    // text. The largest single is about 3.4e38, so 1e43 would not survive a conversion to one.
    QCOMPARE(settings::formatFile(values).split('\n')[4], QByteArray("1E+43\r"));
}

void SettingsTest::savedFileReadsBack() {
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    // saveFile gives std::nullopt for success and otherwise the reason as text.
    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    const settings::ReadResult read = settings::readFile(path);
    // An empty refusal alone does not prove a read, since a missing file gives one too. The lines
    // are therefore checked as well, before they are dereferenced.
    QCOMPARE(read.refusal, QString());
    QVERIFY(read.lines);
    QCOMPARE(present(*read.lines), QStringList({"1", "4", "10", "1000", "64000", "10", "1"}));
}

void SettingsTest::saveCreatesTheFolder() {
    QTemporaryDir home;
    // Neither Documents nor Projects exists in the fresh home, so the save has to make both
    // levels.
    const QString path = settings::filePath(home.filePath(QStringLiteral("Documents/Projects")));
    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), designFile);
}

void SettingsTest::failedSaveLeavesThePreviousFile() {
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    const QByteArray previous("3\r\n6\r\n");
    {
        // The inner block closes the file, which puts the previous bytes on disk before the save
        // starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previous);
    }
    std::optional<QString> failure;
    {
        // The limit lives for this one save and is gone before the checks below. The save needs 30
        // bytes for the design values, while the previous file has 6.
        const FileSizeLimit limit(10);
        failure = settings::saveFile(path, designValues);
    }
    QVERIFY(failure);
    QCOMPARE(*failure, QStringLiteral("превышен допустимый размер файла"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), previous);
    // config.inf is the one file left: the failed save must also clear away whatever it had begun
    // to write beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"config.inf"});
}

void SettingsTest::missingFileReadsAsNothing() {
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    const settings::ReadResult missing = settings::readFile(path);
    // No lines and no refusal together mean that there was nothing to read, which is not an error.
    // A file that is there but cannot be used gives a refusal.
    QCOMPARE(missing.lines, std::nullopt);
    QCOMPARE(missing.refusal, QString());
    // A link to a file that is not there yet is as good as a missing file: the save creates it.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("elsewhere.inf")), path));
    const auto dangling = settings::readFile(path);
    QCOMPARE(dangling.lines, std::nullopt);
    QCOMPARE(dangling.refusal, QString());
}

// A link is judged by what it leads to, so its reason is the same as for the thing itself. A link
// to itself leads to nothing that has a kind and gets a reason of its own.
void SettingsTest::onlyRegularFilesAreRead_data() {
    QTest::addColumn<QString>("standing"); // what config.inf is
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "это не обычный файл, а именованный канал (FIFO)";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "это не обычный файл, а именованный канал (FIFO)";
    QTest::newRow("link to /dev/null") << "link to /dev/null"
                                       << "это не обычный файл, а символьное устройство";
    QTest::newRow("directory") << "directory"
                               << "это не обычный файл, а папка";
    QTest::newRow("link to a directory") << "link to directory"
                                         << "это не обычный файл, а папка";
    QTest::newRow("link to itself") << "loop"
                                    << "символические ссылки образуют петлю";
}

void SettingsTest::onlyRegularFilesAreRead() {
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QVERIFY(makeFifo(fifo));
    const QString directory = folder.filePath(QStringLiteral("directory"));
    QVERIFY(QDir().mkdir(directory));
    // This row moves the FIFO to config.inf, while the link rows leave it where it was made.
    if (standing == "fifo")
        QVERIFY(QFile::rename(fifo, path));
    else if (standing == "link to fifo")
        QVERIFY(QFile::link(fifo, path));
    else if (standing == "link to /dev/null")
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    else if (standing == "directory")
        QVERIFY(QDir().mkdir(path));
    else if (standing == "link to directory")
        QVERIFY(QFile::link(directory, path));
    else
        QVERIFY(QFile::link(path, path));

    // The second argument is where the FIFO stands now, since a blocked read can be released only
    // through the FIFO it waits on.
    const auto result = readWithoutHanging(path, standing == "fifo" ? path : fifo);
    QCOMPARE(result.lines, std::nullopt);
    QCOMPARE(result.refusal, reason);
}

void SettingsTest::linkToRegularFileReads() {
    QTemporaryDir folder;
    // The target differs from config.inf in both folder and name, so the lines can come from
    // nowhere but the followed link.
    const QString target = folder.filePath(QStringLiteral("shared/panel.inf"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    writeFile(target, designFile);
    const QString path = settings::filePath(folder.path());
    QVERIFY(QFile::link(target, path));
    const auto result = settings::readFile(path);
    QCOMPARE(result.refusal, QString());
    QVERIFY(result.lines);
    QCOMPARE(present(*result.lines), QStringList({"1", "4", "10", "1000", "64000", "10", "1"}));
}

void SettingsTest::unreadableFileSaysWhy() {
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    writeFile(path, designFile);
    // The file exists and is a regular one. Reading is all that its owner is denied, so the
    // refusal can have no other cause.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const auto result = settings::readFile(path);
    QCOMPARE(result.lines, std::nullopt);
    QCOMPARE(result.refusal, QStringLiteral("нет прав на чтение"));
}

void SettingsTest::onlyRegularFilesAreReplaced_data() {
    QTest::addColumn<QString>("standing"); // what config.inf is
    QTest::addColumn<QString>("reason");
    // Says that the thing found there is left as it is. All the reasons below end with it.
    const QString left = QStringLiteral("; он оставлен как есть");
    QTest::newRow("FIFO") << "fifo"
                          << "это не обычный файл, а именованный канал (FIFO)" + left;
    QTest::newRow("directory") << "directory"
                               << "это не обычный файл, а папка" + left;
    // %1 is the place the link leads to. It lies in a temporary folder for most link rows, so the
    // test fills it in once the path is known.
    QTest::newRow("link to a FIFO")
        << "link to fifo"
        << "config.inf ведёт к %1: это не обычный файл, а именованный канал (FIFO)" + left;
    QTest::newRow("link to a directory")
        << "link to directory"
        << "config.inf ведёт к %1: это не обычный файл, а папка" + left;
    QTest::newRow("link to a device node")
        << "link to device"
        << "config.inf ведёт к %1: это не обычный файл, а символьное устройство" + left;
}

void SettingsTest::onlyRegularFilesAreReplaced() {
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    // Declared out here and not in the branch that uses it, so that its device still exists when
    // the save runs and when its kind is checked afterwards.
    PseudoTerminal terminal;
    const QString path = settings::filePath(folder.path());
    // target is the special file itself: config.inf in the plain rows, the far end of the link in
    // the others. The checks at the end tell the two cases apart by comparing it with path.
    QString target = folder.filePath(QStringLiteral("fifo"));
    if (standing == "fifo") {
        QVERIFY(makeFifo(path));
        target = path;
    } else if (standing == "directory") {
        QVERIFY(QDir().mkdir(path));
        target = path;
    } else if (standing == "link to fifo") {
        QVERIFY(makeFifo(target));
        QVERIFY(QFile::link(target, path));
    } else if (standing == "link to directory") {
        target = folder.filePath(QStringLiteral("directory"));
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QFile::link(target, path));
    } else if (::geteuid() == 0) {
        // A copy of /dev/null of our own, so that a save that went wrong could harm nothing else.
        target = folder.filePath(QStringLiteral("null"));
        QCOMPARE(::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        QVERIFY(QFile::link(target, path));
    } else {
        // An ordinary user makes no device node: a pseudo-terminal of the test's own is one.
        QVERIFY(terminal.isValid());
        target = terminal.slavePath();
        QVERIFY(QFile::link(target, path));
    }
    const auto kindBefore = reasons::fileKindAt(target).kind;

    // value_or turns a save that wrongly succeeded into an empty text, which fails the comparison
    // instead of dereferencing an empty optional.
    QCOMPARE(settings::saveFile(path, designValues).value_or(QString()),
             target == path ? reason : reason.arg(target));
    // The refusal must be true as well as given: a save that replaced the target would leave a
    // regular file here, and one that replaced the link would leave path with no link target.
    QCOMPARE(reasons::fileKindAt(target).kind, kindBefore);
    if (target != path)
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
}

void SettingsTest::saveThroughLinkReplacesTheTarget() {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("shared/panel.inf"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    writeFile(target, "3\r\n6\r\n");
    const QString path = settings::filePath(folder.path());
    QVERIFY(QFile::link(target, path));
    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    // The link has to survive. A new file renamed over config.inf itself would take the link's
    // place and leave the old values in panel.inf.
    QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    QCOMPARE(contents(target), designFile);

    // A link to a file not there yet: the save creates the file where the link leads.
    const QString fresh = folder.filePath(QStringLiteral("shared/new.inf"));
    // A link cannot be made over an existing name, so the old one goes first. Removing a link
    // leaves its target alone.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(fresh, path));
    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    QCOMPARE(QFileInfo(path).symLinkTarget(), fresh);
    QCOMPARE(contents(fresh), designFile);
}

void SettingsTest::leftoverOfAnEarlierSaveIsRemoved() {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString path = settings::filePath(folder.path());
    writeFile(path, "3\r\n6\r\n");
    // A leftover is the file's name, a dot and six letters or digits, as the first two are. The
    // others each miss by one thing: bak has three characters, a1B2c five, a1B2c3d seven, and the
    // last belongs to another file.
    for (const char* name : {"config.inf.a1B2c3", "config.inf.ZZZZZZ", "config.inf.bak",
                             "config.inf.a1B2c", "config.inf.a1B2c3d", "other.inf.a1B2c3"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x");
    // Dir000 and Link00 fit the pattern by name, but a folder and a link are not leftovers of a
    // save and must stay.
    QVERIFY(dir.mkdir(QStringLiteral("config.inf.Dir000")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("other.inf.a1B2c3")),
                        dir.filePath(QStringLiteral("config.inf.Link00"))));

    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    QCOMPARE(contents(path), designFile);
    // QDir::System lists links whose target is gone, so Link00 would show even then. Sorting by
    // name puts capitals before small letters, hence Dir000 and Link00 ahead of a1B2c.
    QCOMPARE(
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
        QStringList({"config.inf", "config.inf.Dir000", "config.inf.Link00", "config.inf.a1B2c",
                     "config.inf.a1B2c3d", "config.inf.bak", "other.inf.a1B2c3"}));

    // Beside the target of a link, named after the target.
    const QString target = dir.filePath(QStringLiteral("shared/panel.inf"));
    QVERIFY(dir.mkdir(QStringLiteral("shared")));
    writeFile(target + QStringLiteral(".Qq1Qq1"), "x");
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(target, path));
    QCOMPARE(settings::saveFile(path, designValues), std::nullopt);
    // panel.inf did not exist before, so this shows both that the save created it and that the
    // leftover with its name is gone.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("shared"))).entryList(QDir::Files),
             QStringList{"panel.inf"});
}

void SettingsTest::unwritableFolderSaysWhy() {
    if (::geteuid() == 0)
        QSKIP("root writes in every folder");
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    writeFile(path, "3\r\n6\r\n");
    // The folder can still be written, so replacing the file by a rename would succeed in spite of
    // its read-only mode. The save has to look at the file's own permissions to refuse.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    QCOMPARE(settings::saveFile(path, designValues).value_or(QString()),
             QStringLiteral("нет прав на запись в файл %1").arg(path));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Now the file may be written but nothing can be created beside it. The execute permission
    // stays, since without it the file could not be reached at all and the reason would be a
    // different one.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QCOMPARE(settings::saveFile(path, designValues).value_or(QString()),
             QStringLiteral("нет прав на запись в папку %1").arg(folder.path()));
    // The folder must be writable again before the test ends, or QTemporaryDir could not remove
    // the file in it.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
    QCOMPARE(contents(path), QByteArray("3\r\n6\r\n"));
}

void SettingsTest::noFolderMeansNoFile() {
    // A null folder gives a null path, and both calls accept that path: the read treats it as a
    // missing file, and the save says that the settings folder is not determined.
    QCOMPARE(settings::filePath(QString()), QString());
    const auto read = settings::readFile(QString());
    QCOMPARE(read.lines, std::nullopt);
    QCOMPARE(read.refusal, QString());
    QCOMPARE(settings::saveFile(QString(), {}).value_or(QString()),
             QStringLiteral("папка настроек не определена"));
}

void SettingsTest::folderInHome_data() {
    QTest::addColumn<QByteArray>("userDirs");  // empty: no user-dirs.dirs
    QTest::addColumn<bool>("configElsewhere"); // user-dirs.dirs under XDG_CONFIG_HOME
    QTest::addColumn<QString>("folder");       // under the home; "/..." an absolute one
    // Projects is added to whatever documents folder is found. Documents in the home is the
    // fallback when the file is absent or its entry is not usable.
    QTest::newRow("no user-dirs.dirs") << QByteArray() << false << "Documents/Projects";
    QTest::newRow("Russian desktop")
        << QByteArray("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n")
        << false << "Документы/Projects";
    QTest::newRow("under XDG_CONFIG_HOME")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n") << true << "Docs/Projects";
    QTest::newRow("absolute path")
        << QByteArray("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n") << false << "/srv/docs/Projects";
    // The home itself is accepted as the documents folder, unlike the root below.
    QTest::newRow("the home itself")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME\"\n") << false << "Projects";
    QTest::newRow("commented out")
        << QByteArray("#XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n") << false << "Documents/Projects";
    QTest::newRow("the root refused")
        << QByteArray("XDG_DOCUMENTS_DIR=\"/\"\n") << false << "Documents/Projects";
    // The parent of the root is the root, so a long enough climb ends at "/" and is refused just
    // as the plain "/" is.
    QTest::newRow("above the root refused")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/../../../../../../../../..\"\n") << false
        << "Documents/Projects";
    // The same climb, but it comes down in /srv/docs. The path is therefore judged by where it
    // ends, not by the steps in it.
    QTest::newRow("above the root and down again")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/../../../../../../../../../srv/docs\"\n") << false
        << "/srv/docs/Projects";
    QTest::newRow("last line wins")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n") << false
        << "B/Projects";
    QTest::newRow("relative path ignored")
        << QByteArray("XDG_DOCUMENTS_DIR=\"docs\"\n") << false << "Documents/Projects";
    // Qt takes a path that begins with a colon for a resource and counts it as absolute, so a test
    // for absolute paths alone would let this one through.
    QTest::newRow("Qt resource path ignored")
        << QByteArray("XDG_DOCUMENTS_DIR=:/../../../../..\n") << false << "Documents/Projects";
}

void SettingsTest::folderInHome() {
    QFETCH(QByteArray, userDirs);
    QFETCH(bool, configElsewhere);
    QFETCH(QString, folder);
    // Has to stand before the first change to the environment, since it saves what it finds.
    const SavedEnvironment saved;
    QTemporaryDir home;
    QTemporaryDir config;
    const QString configFolder =
        configElsewhere ? config.path() : home.filePath(QStringLiteral(".config"));
    if (configElsewhere)
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    else
        qunsetenv("XDG_CONFIG_HOME");
    // With configElsewhere the home gets no .config folder, so the entry can be found through
    // XDG_CONFIG_HOME alone.
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir().mkpath(configFolder));
        writeFile(QDir(configFolder).filePath(QStringLiteral("user-dirs.dirs")), userDirs);
    }
    const auto found = settings::folderInHome(home.path());
    QCOMPARE(found.reason, QString());
    // QTemporaryDir::filePath does not accept absolute paths, so those rows are compared as they
    // stand.
    QCOMPARE(found.path, folder.startsWith(u'/') ? folder : home.filePath(folder));
}

void SettingsTest::documentsFolderFromTheEnvironment_data() {
    QTest::addColumn<QByteArray>("environment"); // XDG_DOCUMENTS_DIR
    QTest::addColumn<bool>("userDirs");          // a user-dirs.dirs that names Документы
    QTest::addColumn<QString>("folder");         // under the home; "/..." an absolute one
    // The session's own variable comes first, as xdg-user-dir has it, then the file.
    QTest::newRow("absolute, no user-dirs.dirs")
        << QByteArray("/srv/papers") << false << "/srv/papers/Projects";
    QTest::newRow("absolute, before user-dirs.dirs")
        << QByteArray("/srv/papers") << true << "/srv/papers/Projects";
    // The variable holds a literal $HOME, which the lookup replaces just as it does in the file.
    QTest::newRow("under the home, before user-dirs.dirs")
        << QByteArray("$HOME/Papers") << true << "Papers/Projects";
    // A variable that is set but empty counts as not given, and so does a relative one.
    QTest::newRow("empty: user-dirs.dirs") << QByteArray("") << true << "Документы/Projects";
    QTest::newRow("relative: user-dirs.dirs")
        << QByteArray("papers") << true << "Документы/Projects";
    QTest::newRow("the root: Documents") << QByteArray("/") << false << "Documents/Projects";
}

void SettingsTest::documentsFolderFromTheEnvironment() {
    QFETCH(QByteArray, environment);
    QFETCH(bool, userDirs);
    QFETCH(QString, folder);
    const SavedEnvironment saved;
    qunsetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    if (userDirs) {
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
        writeFile(home.filePath(QStringLiteral(".config/user-dirs.dirs")),
                  QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"));
    }
    // Set after SavedEnvironment, whose constructor removes this variable. HOME is for
    // defaultFolder, which takes no argument, while folderInHome is told the home directly.
    qputenv("XDG_DOCUMENTS_DIR", environment);
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString expected = folder.startsWith(u'/') ? folder : home.filePath(folder);
    QCOMPARE(settings::folderInHome(home.path()).path, expected);
    // The panel's and the drive's own lookup.
    QCOMPARE(settings::defaultFolder().path, expected);
}

// None of these values of HOME can serve as a home, so the lookup has to turn to the password
// database. The root is refused although it is an absolute path.
void SettingsTest::homeFromThePasswordDatabase_data() {
    QTest::addColumn<QByteArray>("home"); // null: HOME unset
    QTest::newRow("HOME unset") << QByteArray();
    QTest::newRow("HOME empty") << QByteArray("");
    QTest::newRow("HOME relative") << QByteArray("me");
    QTest::newRow("HOME the root") << QByteArray("/");
}

void SettingsTest::homeFromThePasswordDatabase() {
    QFETCH(QByteArray, home);
    const SavedEnvironment saved;
    qunsetenv("XDG_CONFIG_HOME");
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    const QString recorded = passwordHome();
    // Such a user gives the test nothing to compare with, since the root is no more accepted from
    // the database than from HOME.
    if (recorded.isEmpty() || recorded == QLatin1String("/"))
        QSKIP("this user has no home in the password database");
    const auto found = settings::defaultFolder();
    QCOMPARE(found.reason, QString());
    // The recorded home is the user's real one and may have a user-dirs.dirs, so the expected path
    // comes from the same lookup and not from a fixed text.
    QCOMPARE(found.path, settings::folderInHome(recorded).path);
    // The slash matters: without it /home/me2 would pass as lying under /home/me.
    QVERIFY(found.path.startsWith(recorded + u'/'));

    // Without any home there is no folder, and the reason says so.
    for (const QString& none : {QString(), QStringLiteral("me"), QStringLiteral("/")}) {
        const auto nothing = settings::folderInHome(none);
        QVERIFY(!nothing.exists());
        QCOMPARE(nothing.reason, QStringLiteral("нет домашней папки пользователя"));
    }
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
