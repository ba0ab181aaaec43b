#include "file_size_limit.h"
#include "settings/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using settings::SettingsLines;

namespace {

const QByteArray designFile("1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");

QStringList present(const SettingsLines& lines) {
    QStringList texts;
    for (const auto& line : lines) {
        if (line)
            texts << *line;
    }
    return texts;
}

} // namespace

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
};

void SettingsTest::lines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    const QStringList design{"1", "4", "10", "1000", "64000", "10", "1"};
    QTest::newRow("CR LF") << designFile << design;
    QTest::newRow("lone CR") << QByteArray("1\r4\r10\r1000\r64000\r10\r1\r") << design;
    QTest::newRow("lone LF") << QByteArray("1\n4\n10\n1000\n64000\n10\n1\n") << design;
    QTest::newRow("mixed ends") << QByteArray("1\r\n4\r10\n1000\r\n64000\n10\r1") << design;
    QTest::newRow("last line without its end") << designFile.chopped(2) << design;
    QTest::newRow("lines after the seventh") << designFile + "99\r\n98\r\n" << design;
    QTest::newRow("short file") << QByteArray("3\r\n6\r\n") << QStringList{"3", "6"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("empty lines count") << QByteArray("\r\n\r\n5") << QStringList{"", "", "5"};
    QTest::newRow("blanks kept for the reader")
        << QByteArray(" 1 \r\n\t4\t") << QStringList{" 1 ", "\t4\t"};
    QTest::newRow("bytes beyond ASCII")
        << QByteArray("\xff\xfe\r\n2") << QStringList{"\u00ff\u00fe", "2"};
}

void SettingsTest::lines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QCOMPARE(present(settings::parseLines(file)), lines);
}

void SettingsTest::designValuesWriteTheirBytes() {
    QCOMPARE(settings::formatFile({}), designFile);
    settings::SavedSettings values;
    values.portNumber = 2.5;
    values.baudIndex = -1;
    values.stepTotal = -0.125;
    values.stepIntervalMs = 1e20;
    values.stepsPerMetre = 1234568.0f;
    values.stepLengthMm = 0.1;
    values.direction = -32768;
    QCOMPARE(settings::formatFile(values),
             QByteArray("2.5\r\n-1\r\n-0.125\r\n1E+20\r\n1234568\r\n0.1\r\n-32768\r\n"));
}

void SettingsTest::savedFileReadsBack() {
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    QCOMPARE(settings::saveFile(path, {}), std::nullopt);
    const auto lines = settings::readLines(path);
    QVERIFY(lines);
    QCOMPARE(present(*lines), QStringList({"1", "4", "10", "1000", "64000", "10", "1"}));
}

void SettingsTest::saveCreatesTheFolder() {
    QTemporaryDir home;
    const QString path = settings::filePath(home.filePath(QStringLiteral("Documents/Projects")));
    QCOMPARE(settings::saveFile(path, {}), std::nullopt);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), designFile);
}

void SettingsTest::failedSaveLeavesThePreviousFile() {
    QTemporaryDir folder;
    const QString path = settings::filePath(folder.path());
    const QByteArray previous("3\r\n6\r\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previous);
    }
    std::optional<QString> failure;
    {
        const FileSizeLimit limit(10);
        failure = settings::saveFile(path, {});
    }
    QVERIFY(failure);
    QVERIFY(!failure->isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), previous);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"config.inf"});
}

void SettingsTest::missingFileReadsAsNothing() {
    QTemporaryDir folder;
    QCOMPARE(settings::readLines(settings::filePath(folder.path())), std::nullopt);
    QCOMPARE(settings::readLines(folder.path()), std::nullopt); // a folder is not a file
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
