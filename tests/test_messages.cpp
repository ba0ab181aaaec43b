// SPDX-License-Identifier: MIT
// The panel's messages as the operator meets them: real message boxes over the real window,
// one per kind of message, and the log of every message and of the port's opening and closing.

#include "panel_fixture.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

QList<QMessageBox*> openBoxes(const PanelFixture& p) {
    QList<QMessageBox*> open;
    for (QMessageBox* box : p.form->findChildren<QMessageBox*>())
        if (box->isVisible())
            open << box;
    return open;
}

QStringList textsOf(const QList<QMessageBox*>& boxes) {
    QStringList texts;
    for (const QMessageBox* box : boxes)
        texts << box->text();
    texts.sort();
    return texts;
}

// The panel as the fixture starts it, but with its own message boxes and a log in the test's
// folder; with a sink the messages are collected instead of shown.
void startWithLog(PanelFixture& p, const QString& logPath, bool boxes) {
    p.start(std::nullopt, panel::EventLog(logPath, nullptr),
            boxes ? PanelFixture::Messages::Shown : PanelFixture::Messages::Collected);
}

const QString periodRefused = QStringLiteral(
    "Пуск не выполнен: «Период шагов,мс» равен 0, а допустимо от 1 до 2147483647 мс.");

// What the operator does to bring a message about.
void act(PanelFixture& p, const QString& action) {
    auto openCom1 = [&p] {
        if (p.line()->isOpen())
            return;
        p.pick(p.c().portList, 0);
        p.click(p.c().openButton);
        QVERIFY(p.line()->isOpen());
    };
    if (action == u"refuse the period") {
        openCom1();
        p.type(p.c().stepPeriodBox, QStringLiteral("0"));
        p.click(p.c().startButton);
    } else if (action == u"refuse the count") {
        openCom1();
        p.type(p.c().stepPeriodBox, QStringLiteral("100"));
        p.type(p.c().stepLengthBox, QStringLiteral("100000"));
        p.click(p.c().startButton);
        p.type(p.c().stepLengthBox, QStringLiteral("10"));
    } else if (action == u"open a missing port") {
        if (p.line()->isOpen())
            p.click(p.c().closeButton);
        p.pick(p.c().portList, 1);
        p.click(p.c().openButton);
        QVERIFY(!p.line()->isOpen());
    } else if (action == u"close the boxes") {
        for (QMessageBox* box : openBoxes(p))
            box->close();
        QTRY_VERIFY(openBoxes(p).isEmpty());
    } else {
        QFAIL(qPrintable(action));
    }
    QTRY_VERIFY(!openBoxes(p).isEmpty() || action == u"close the boxes");
}

const QRegularExpression entryLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\."
                                                  "\\d{3}(?:Z|[+-]\\d\\d:\\d\\d) (.*)$"));

// The texts of the log's entries, without their times, which must all be there.
QStringList loggedTexts(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no log)")};
    QStringList texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch entry = entryLine.match(line);
        texts << (entry.hasMatch() ? entry.captured(1) : QStringLiteral("(no time) ") + line);
    }
    return texts;
}

} // namespace

class MessagesTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { panel_.reset(); }

    void oneBoxPerKind_data();
    void oneBoxPerKind();
    void repeatRaisesItsBox();
    void logRecordsMessagesAndThePort_data();
    void logRecordsMessagesAndThePort();
    void lostPortIsLogged();
    void failedSaveIsLogged();
    void unwritableLogNeverStopsThePanel();

private:
    PanelFixture& startPanel(bool boxes) {
        panel_ = std::make_unique<PanelFixture>();
        startWithLog(*panel_, logPath(), boxes);
        return *panel_;
    }
    QString logPath() const { return panel_->folder.filePath(QStringLiteral("state/panel.log")); }
    std::unique_ptr<PanelFixture> panel_;
};

void MessagesTest::oneBoxPerKind_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("shown"); // a text that one of the boxes shows at the end
    const QString count = QStringLiteral("Пуск не выполнен: «Длина шага,мм» × «Число шагов на мм» "
                                         "даёт 6400000 шагов двигателя на шаг");
    const QString missing = QStringLiteral("Порт COM2");
    QTest::newRow("same message twice")
        << QStringList{"refuse the period", "refuse the period"} << 1 << periodRefused;
    QTest::newRow("same message three times")
        << QStringList{"refuse the period", "refuse the period", "refuse the period"} << 1
        << periodRefused;
    QTest::newRow("same kind, another text: the box shows the latest")
        << QStringList{"refuse the period", "refuse the count"} << 1 << count;
    QTest::newRow("two kinds") << QStringList{"refuse the period", "open a missing port"} << 2
                               << missing;
    QTest::newRow("two kinds, each again")
        << QStringList{"refuse the period", "open a missing port", "refuse the period",
                       "open a missing port"}
        << 2 << periodRefused;
    QTest::newRow("a closed box is not reused")
        << QStringList{"refuse the period", "close the boxes", "refuse the period"} << 1
        << periodRefused;
}

void MessagesTest::oneBoxPerKind() {
    QFETCH(QStringList, actions);
    QFETCH(int, boxes);
    QFETCH(QString, shown);
    PanelFixture& p = startPanel(true);
    for (const QString& action : actions) {
        act(p, action);
        if (QTest::currentTestFailed())
            return;
    }
    QTest::qWait(50);
    const QList<QMessageBox*> open = openBoxes(p);
    QCOMPARE(open.size(), boxes);
    const QStringList texts = textsOf(open);
    QVERIFY2(texts.join(u'\n').contains(shown), qPrintable(texts.join(u'\n')));
    // Each box stands over the window and leaves it working.
    for (QMessageBox* box : open) {
        QCOMPARE(box->parentWidget(), p.form.get());
        QCOMPARE(box->windowModality(), Qt::NonModal);
    }
}

// The box of a message that comes again is brought back over the window, not left behind it.
void MessagesTest::repeatRaisesItsBox() {
    PanelFixture& p = startPanel(true);
    act(p, QStringLiteral("refuse the period"));
    QList<QMessageBox*> open = openBoxes(p);
    QCOMPARE(open.size(), 1);
    QMessageBox* box = open.first();
    // The operator goes back to the window, which hides the box behind it. (The box counts as
    // active whenever its window is, so the application's own word decides.)
    p.form->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), p.form.get());
    p.click(p.c().startButton);
    QTRY_COMPARE(QApplication::activeWindow(), box);
    QCOMPARE(openBoxes(p), QList<QMessageBox*>{box});
    QCOMPARE(box->text(), periodRefused);
}

void MessagesTest::logRecordsMessagesAndThePort_data() {
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("the port closed by its button") << true;
    // The window's close closes the port, and the record says so as for the button.
    QTest::newRow("the window closed with the port open") << false;
}

void MessagesTest::logRecordsMessagesAndThePort() {
    QFETCH(bool, closeButton);
    PanelFixture& p = startPanel(false);
    p.openPort(QStringLiteral("19200"));
    p.type(p.c().stepPeriodBox, QStringLiteral("0"));
    p.click(p.c().startButton);
    p.click(p.c().startButton);
    if (closeButton)
        p.click(p.c().closeButton);
    p.form->close();

    const QString device = QDir(p.folder.path()).filePath(QStringLiteral("COM1"));
    QCOMPARE(
        loggedTexts(logPath()),
        QStringList({QStringLiteral("Панель запущена, папка настроек: %1.").arg(p.folder.path()),
                     QStringLiteral("Порт COM1 (%1) открыт: 19200,N,8,1.").arg(device),
                     QStringLiteral("сообщение: ") + periodRefused,
                     QStringLiteral("сообщение: ") + periodRefused,
                     QStringLiteral("Порт COM1 закрыт."), QStringLiteral("Панель закрыта.")}));
    QCOMPARE(p.messages, QStringList({periodRefused, periodRefused}));
}

void MessagesTest::lostPortIsLogged() {
    PanelFixture& p = startPanel(false);
    p.openPort();
    p.far.hangUp();
    QTRY_COMPARE(p.messages.size(), 1);
    const QStringList texts = loggedTexts(logPath());
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts[2], QStringLiteral("Порт COM1 закрыт."));
    // A message of several lines is one entry of one line in the log.
    QCOMPARE(texts[3],
             QStringLiteral("сообщение: ") + panel::EventLog::escaped(p.messages.first()));
    QVERIFY2(texts[3].contains(u"потеряна, порт закрыт.\\nПричина: "), qPrintable(texts[3]));
}

void MessagesTest::failedSaveIsLogged() {
    PanelFixture& p = startPanel(false);
    // A folder where the file should be: the save is refused.
    QVERIFY(QDir().mkpath(p.configPath()));
    p.form->close();
    QCOMPARE(p.messages.size(), 1);
    const QStringList texts = loggedTexts(logPath());
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts[1].startsWith(QStringLiteral("сообщение: Настройки не сохранены в ")),
             qPrintable(texts[1]));
    QCOMPARE(texts[1], QStringLiteral("сообщение: ") + p.messages.first());
    QCOMPARE(texts[2], QStringLiteral("Панель закрыта, настройки не сохранены."));
}

// With its folder taken by a file the log is dropped; the panel opens, runs and saves as ever.
void MessagesTest::unwritableLogNeverStopsThePanel() {
    panel_ = std::make_unique<PanelFixture>();
    QFile blocker(panel_->folder.filePath(QStringLiteral("state")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    startWithLog(*panel_, logPath(), false);
    PanelFixture& p = *panel_;
    p.openPort(QStringLiteral("115200"));
    p.type(p.c().stepCountBox, QStringLiteral("3"));
    p.type(p.c().stepPeriodBox, QStringLiteral("5"));
    p.click(p.c().startButton);
    QTRY_VERIFY(!p.running());
    QCOMPARE(p.drain(), QByteArray("\x80\x02\x00#\x80\x02\x00#\x80\x02\x00#", 12));
    p.click(p.c().closeButton);
    p.form->close();
    QVERIFY(p.config().startsWith("1\r\n4\r\n3\r\n5\r\n"));
    QVERIFY(p.messages.isEmpty());
    QVERIFY(QFileInfo(logPath()).isFile() == false);
}

QTEST_MAIN(MessagesTest)
#include "test_messages.moc"
