// SPDX-License-Identifier: MIT
#include "reasons/reasons.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using reasons::FileKind;

Q_DECLARE_METATYPE(FileKind)

namespace {

// The rule every reason keeps, for it follows a colon in a sentence of the operator's message:
// something to say, a lower-case start, no blank at either end and no full stop.
void checkFragment(const QString& reason) {
    QVERIFY2(!reason.isEmpty(), "empty reason");
    QVERIFY2(reason.front().isLower(), qPrintable(reason));
    QVERIFY2(reason == reason.trimmed(), qPrintable(reason));
    QVERIFY2(!reason.endsWith(u'.'), qPrintable(reason));
}

const QString unknownErrno = QStringLiteral("ошибка системы ");

} // namespace

class ReasonsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyErrnoKeepsTheRule_data();
    void everyErrnoKeepsTheRule();
    void errnoReasons_data();
    void errnoReasons();
    void textOfNoValueNamesNone();
    void everyFileErrorKeepsTheRule_data();
    void everyFileErrorKeepsTheRule();
    void fileErrors_data();
    void fileErrors();
    void realFileFailures();
    void everyFileKindKeepsTheRule_data();
    void everyFileKindKeepsTheRule();
    void fileKinds_data();
    void fileKinds();

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

void ReasonsTest::initTestCase() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
}

// Every value the system has, and one far beyond them.
void ReasonsTest::everyErrnoKeepsTheRule_data() {
    QTest::addColumn<int>("error");
    for (int error = 1; error <= 140; ++error) {
        const char* name = ::strerrorname_np(error);
        if (name)
            QTest::newRow(name) << error;
        else
            QTest::addRow("errno %d", error) << error;
    }
    QTest::newRow("98765") << 98765;
}

void ReasonsTest::everyErrnoKeepsTheRule() {
    QFETCH(int, error);
    const QString reason = reasons::fromErrno(error);
    checkFragment(reason);
    if (QTest::currentTestFailed())
        return;
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    if (reason.startsWith(unknownErrno)) {
        // A value the panel has no words for: its number and the system's own words.
        QCOMPARE(reason, QStringLiteral("ошибка системы %1 (%2)").arg(error).arg(system));
        QCOMPARE(reasons::errnoOfSystemText(system), 0);
        return;
    }
    // A value it knows is said in Russian alone, and is known again from the system's text as
    // strerror or Qt words it, wherever a file class passes that text on.
    QVERIFY2(!reason.contains(system), qPrintable(reason));
    QCOMPARE(reasons::fromErrno(reasons::errnoOfSystemText(system)), reason);
    QCOMPARE(reasons::fromErrno(reasons::errnoOfSystemText(qt_error_string(error))), reason);
}

// The values whose words the operator's messages depend on, two of them sharing a value with
// another name.
void ReasonsTest::errnoReasons_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ENOENT") << ENOENT << "нет такого файла или папки";
    QTest::newRow("EACCES") << EACCES << "нет прав доступа";
    QTest::newRow("EPERM") << EPERM << "операция не разрешена";
    QTest::newRow("EBUSY") << EBUSY << "устройство или файл занят другой программой";
    QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << "ресурс временно недоступен, повторите позже";
    QTest::newRow("EIO") << EIO << "ошибка ввода-вывода: устройство отключено или неисправно";
    QTest::newRow("ENOTTY") << ENOTTY << "это не последовательный порт";
    QTest::newRow("ENOSPC") << ENOSPC << "диск заполнен";
    QTest::newRow("EISDIR") << EISDIR << "это папка, а не файл";
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << "операция не поддерживается";
    QTest::newRow("EHOSTUNREACH, which the panel has no words for")
        << EHOSTUNREACH
        << QStringLiteral("ошибка системы %1 (%2)")
               .arg(EHOSTUNREACH)
               .arg(QString::fromLocal8Bit(std::strerror(EHOSTUNREACH)));
}

void ReasonsTest::errnoReasons() {
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(reasons::fromErrno(error), reason);
}

void ReasonsTest::textOfNoValueNamesNone() {
    QCOMPARE(reasons::errnoOfSystemText(QString()), 0);
    QCOMPARE(reasons::errnoOfSystemText(QStringLiteral("Device went away")), 0);
}

// Every kind of Qt's file errors, with no text, with Qt's text for an error it cannot name, and
// with a text that no errno value explains.
void ReasonsTest::everyFileErrorKeepsTheRule_data() {
    QTest::addColumn<QFileDevice::FileError>("kind");
    QTest::addColumn<QString>("systemText");
    for (int kind = QFileDevice::ReadError; kind <= QFileDevice::CopyError; ++kind) {
        const auto error = static_cast<QFileDevice::FileError>(kind);
        QTest::addRow("kind %d, no text", kind) << error << QString();
        QTest::addRow("kind %d, unknown error", kind) << error << "Unknown error";
        QTest::addRow("kind %d, a text of its own", kind) << error << "Device went away";
    }
}

void ReasonsTest::everyFileErrorKeepsTheRule() {
    QFETCH(QFileDevice::FileError, kind);
    QFETCH(QString, systemText);
    const QString reason = reasons::fromFileError(kind, systemText);
    checkFragment(reason);
    if (QTest::currentTestFailed())
        return;
    const QString alone = reasons::fromFileError(kind, QString());
    if (systemText.isEmpty() || systemText == u"Unknown error")
        QCOMPARE(reason, alone);
    else
        QCOMPARE(reason, QStringLiteral("%1 (%2)").arg(alone, systemText));
}

void ReasonsTest::fileErrors_data() {
    QTest::addColumn<QFileDevice::FileError>("kind");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no error") << QFileDevice::NoError << QString() << QString();
    QTest::newRow("errno text replaces the kind")
        << QFileDevice::OpenError << qt_error_string(EACCES) << "нет прав доступа";
    QTest::newRow("strerror text")
        << QFileDevice::WriteError << QString::fromLocal8Bit(std::strerror(ENOSPC))
        << "диск заполнен";
    QTest::newRow("other text kept in brackets")
        << QFileDevice::WriteError << "Existing file /x/config.inf is not writable"
        << "ошибка записи (Existing file /x/config.inf is not writable)";
    QTest::newRow("kind alone") << QFileDevice::RenameError << QString()
                                << "файл не переименовывается";
    QTest::newRow("Qt's unknown error adds nothing")
        << QFileDevice::UnspecifiedError << "Unknown error"
        << "неизвестная ошибка";
}

void ReasonsTest::fileErrors() {
    QFETCH(QFileDevice::FileError, kind);
    QFETCH(QString, systemText);
    QFETCH(QString, reason);
    QCOMPARE(reasons::fromFileError(kind, systemText), reason);
}

// What Qt's own file classes report reaches the operator as the errno value's reason.
void ReasonsTest::realFileFailures() {
    QFile missing(folder_->filePath(QStringLiteral("absent")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(reasons::fromFile(missing), QStringLiteral("нет такого файла или папки"));

    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(full.write("1\r\n"), -1);
    QCOMPARE(reasons::fromFile(full), QStringLiteral("диск заполнен"));

    // errno read after the call stands in only where Qt kept no text of its own.
    QCOMPARE(reasons::fromFile(full, EIO), QStringLiteral("диск заполнен"));
    QFile unknown;
    QCOMPARE(reasons::fromFile(unknown, ENOSPC), QString()); // no error, nothing to say

    QFile folderAsFile(folder_->path());
    QVERIFY(!folderAsFile.open(QIODevice::WriteOnly));
    QCOMPARE(reasons::fromFile(folderAsFile), QStringLiteral("это папка, а не файл"));
}

void ReasonsTest::everyFileKindKeepsTheRule_data() {
    QTest::addColumn<FileKind>("kind");
    QTest::newRow("missing") << FileKind::Missing;
    QTest::newRow("regular") << FileKind::Regular;
    QTest::newRow("folder") << FileKind::Directory;
    QTest::newRow("FIFO") << FileKind::Fifo;
    QTest::newRow("character device") << FileKind::CharacterDevice;
    QTest::newRow("block device") << FileKind::BlockDevice;
    QTest::newRow("socket") << FileKind::Socket;
    QTest::newRow("other") << FileKind::Other;
}

// Each kind has a name of its own, and the reason for a kind where a regular file must be
// names it.
void ReasonsTest::everyFileKindKeepsTheRule() {
    QFETCH(FileKind, kind);
    const QString name = reasons::fileKindName(kind);
    checkFragment(name);
    if (QTest::currentTestFailed())
        return;
    for (int other = int(FileKind::Missing); other <= int(FileKind::Other); ++other) {
        if (other != int(kind))
            QVERIFY2(reasons::fileKindName(FileKind(other)) != name, qPrintable(name));
    }
    const QString notRegular = reasons::notRegularFile(kind);
    checkFragment(notRegular);
    QVERIFY2(notRegular.endsWith(name), qPrintable(notRegular));
}

void ReasonsTest::fileKinds_data() {
    QTest::addColumn<QString>("path"); // in the test's folder
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("name");

    QFile file(folder_->filePath(QStringLiteral("regular")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(
        ::mkfifo(QFile::encodeName(folder_->filePath(QStringLiteral("fifo"))).constData(), 0600),
        0);
    QVERIFY(QFile::link(folder_->filePath(QStringLiteral("loop")),
                        folder_->filePath(QStringLiteral("loop"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder_->filePath(QStringLiteral("null"))));

    QTest::newRow("regular file") << "regular" << FileKind::Regular << 0 << "обычный файл";
    QTest::newRow("folder") << "." << FileKind::Directory << 0 << "папка";
    QTest::newRow("FIFO") << "fifo" << FileKind::Fifo << 0 << "именованный канал (FIFO)";
    QTest::newRow("link to /dev/null")
        << "null" << FileKind::CharacterDevice << 0 << "символьное устройство";
    QTest::newRow("missing") << "absent" << FileKind::Missing << ENOENT << "ничего";
    QTest::newRow("below a regular file")
        << "regular/below" << FileKind::Missing << ENOTDIR << "ничего";
    QTest::newRow("link to itself") << "loop" << FileKind::Other << ELOOP << "файл особого типа";
}

void ReasonsTest::fileKinds() {
    QFETCH(QString, path);
    QFETCH(FileKind, kind);
    QFETCH(int, error);
    QFETCH(QString, name);
    const auto result = reasons::fileKindAt(folder_->filePath(path));
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.error, error);
    QCOMPARE(reasons::fileKindName(result.kind), name);
}

QTEST_GUILESS_MAIN(ReasonsTest)
#include "test_reasons.moc"
