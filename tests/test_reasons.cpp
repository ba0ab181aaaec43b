// SPDX-License-Identifier: MIT
#include "reasons/reasons.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using reasons::FileKind;

class ReasonsTest : public QObject {
    Q_OBJECT
private slots:
    void errnoReasons_data();
    void errnoReasons();
    void unknownErrnoKeepsTheSystemText();
    void fileErrors_data();
    void fileErrors();
    void realFileFailures();
    void fileKinds();
};

void ReasonsTest::errnoReasons_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ENOENT") << ENOENT << "нет такого файла или папки";
    QTest::newRow("ENODEV") << ENODEV << "нет такого устройства";
    QTest::newRow("ENXIO") << ENXIO << "устройство не подключено";
    QTest::newRow("EACCES") << EACCES << "нет прав доступа";
    QTest::newRow("EPERM") << EPERM << "операция не разрешена";
    QTest::newRow("EBUSY") << EBUSY << "устройство или файл занят другой программой";
    QTest::newRow("EAGAIN") << EAGAIN << "ресурс временно недоступен, повторите позже";
    QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << "ресурс временно недоступен, повторите позже";
    QTest::newRow("EIO") << EIO << "ошибка ввода-вывода: устройство отключено или неисправно";
    QTest::newRow("ENOTTY") << ENOTTY << "это не последовательный порт";
    QTest::newRow("EINVAL") << EINVAL << "недопустимый параметр";
    QTest::newRow("ENOSPC") << ENOSPC << "диск заполнен";
    QTest::newRow("EDQUOT") << EDQUOT << "превышена дисковая квота";
    QTest::newRow("EROFS") << EROFS << "файловая система доступна только для чтения";
    QTest::newRow("EFBIG") << EFBIG << "превышен допустимый размер файла";
    QTest::newRow("ENOTDIR") << ENOTDIR << "часть пути не является папкой";
    QTest::newRow("EISDIR") << EISDIR << "это папка, а не файл";
    QTest::newRow("ELOOP") << ELOOP << "символические ссылки образуют петлю";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "слишком длинное имя файла";
    QTest::newRow("EEXIST") << EEXIST << "файл уже существует";
    QTest::newRow("EMFILE") << EMFILE << "открыто слишком много файлов";
    QTest::newRow("ENOMEM") << ENOMEM << "не хватает памяти";
    QTest::newRow("ENOTSUP") << ENOTSUP << "операция не поддерживается";
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << "операция не поддерживается";
}

void ReasonsTest::errnoReasons() {
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(reasons::fromErrno(error), reason);
    // The system's text names the same value, so it is recognised wherever Qt passes it on.
    QCOMPARE(reasons::errnoOfSystemText(QString::fromLocal8Bit(std::strerror(error))) != 0, true);
    QCOMPARE(reasons::fromErrno(reasons::errnoOfSystemText(qt_error_string(error))), reason);
}

void ReasonsTest::unknownErrnoKeepsTheSystemText() {
    for (const int error : {EHOSTUNREACH, 98765}) {
        const QString reason = reasons::fromErrno(error);
        QVERIFY2(reason.startsWith(QStringLiteral("ошибка системы %1 (").arg(error)),
                 qPrintable(reason));
        QVERIFY2(reason.endsWith(QString::fromLocal8Bit(std::strerror(error)) + u')'),
                 qPrintable(reason));
        QCOMPARE(reasons::errnoOfSystemText(QString::fromLocal8Bit(std::strerror(error))), 0);
    }
    QCOMPARE(reasons::errnoOfSystemText(QString()), 0);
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
    QTemporaryDir folder;
    QFile missing(folder.filePath(QStringLiteral("absent")));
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

    QFile folderAsFile(folder.path());
    QVERIFY(!folderAsFile.open(QIODevice::WriteOnly));
    QCOMPARE(reasons::fromFile(folderAsFile), QStringLiteral("это папка, а не файл"));
}

void ReasonsTest::fileKinds() {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString regular = folder.filePath(QStringLiteral("regular"));
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString loop = folder.filePath(QStringLiteral("loop"));
    QVERIFY(QFile::link(loop, loop));
    const QString toNull = folder.filePath(QStringLiteral("null"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), toNull));

    struct Case {
        QString path;
        FileKind kind;
        int error;
    };
    const Case cases[] = {
        {regular, FileKind::Regular, 0},
        {folder.path(), FileKind::Directory, 0},
        {fifo, FileKind::Fifo, 0},
        {toNull, FileKind::CharacterDevice, 0},
        {folder.filePath(QStringLiteral("absent")), FileKind::Missing, ENOENT},
        {regular + QStringLiteral("/below"), FileKind::Missing, ENOTDIR},
        {loop, FileKind::Other, ELOOP},
    };
    for (const Case& c : cases) {
        const auto result = reasons::fileKindAt(c.path);
        QVERIFY2(result.kind == c.kind && result.error == c.error, qPrintable(c.path));
    }
    QCOMPARE(reasons::fileKindName(FileKind::Fifo), QStringLiteral("именованный канал (FIFO)"));
    QCOMPARE(reasons::fileKindName(FileKind::CharacterDevice),
             QStringLiteral("символьное устройство"));
}

QTEST_GUILESS_MAIN(ReasonsTest)
#include "test_reasons.moc"
