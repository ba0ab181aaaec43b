// SPDX-License-Identifier: MIT
// The lines of a message box as the operator sees them: the box breaks its text between words,
// never inside a path, an option or a command, at every screen scale (the suite runs at 1, 2
// and 3), and Ctrl+C copies the message as it was written.

#include "panel/operator_messages.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTextLayout>

namespace {

// The lines a label draws its text in, as QLabel lays out plain text.
QStringList shownLines(const QLabel* label) {
    QString text = label->text();
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option(label->alignment());
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    const int width = label->contentsRect().width() - 2 * qMax(0, label->margin());
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->wordWrap() ? width : 1e6);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // What the eye reads: the characters that hold words together are not seen.
    for (QString& line : lines) {
        line.remove(QChar(0x2060));
        line.replace(QChar(0x00a0), u' ');
        line.remove(QChar::LineSeparator);
        line = line.trimmed();
    }
    return lines;
}

const QString home = QStringLiteral("/home/operator-with-a-long-name/Documents/Projects");

} // namespace

class MessageLinesTest : public QObject {
    Q_OBJECT
private slots:
    void pathsAndCommandsStayWhole_data();
    void pathsAndCommandsStayWhole();
};

void MessageLinesTest::pathsAndCommandsStayWhole_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("whole");
    QTest::newRow("no adapter")
        << QStringLiteral("Порт COM1 (%1/COM1) не открыт: устройство не найдено. Адаптер "
                          "последовательного порта не подключён: в системе нет ни "
                          "/dev/ttyUSB*, ни /dev/ttyACM*. Подключите адаптер и свяжите порт "
                          "с ним:\nln -s /dev/ttyUSB0 %1/COM1")
               .arg(home)
        << QStringList{home + QStringLiteral("/COM1)"), QStringLiteral("/dev/ttyUSB*,"),
                       QStringLiteral("/dev/ttyACM*."),
                       QStringLiteral("ln -s /dev/ttyUSB0 ") + home + QStringLiteral("/COM1")};
    QTest::newRow("devices to link")
        << QStringLiteral("Порт COM3 (%1/COM3) не открыт: устройство не найдено. "
                          "Последовательные устройства в системе:\n  /dev/ttyS0\n  "
                          "/dev/ttyUSB0\nСвяжите порт с нужным, например:\nln -sfn /dev/ttyS0 "
                          "%1/COM3")
               .arg(home)
        << QStringList{QStringLiteral("ln -sfn /dev/ttyS0 ") + home + QStringLiteral("/COM3")};
    QTest::newRow("group to join")
        << QStringLiteral("Порт COM1 не открыт: нет прав на устройство /dev/ttyUSB0 "
                          "(crw-rw---- root dialout). Добавьте пользователя в группу dialout "
                          "(sudo usermod -aG dialout $USER) и войдите в систему заново.")
        << QStringList{QStringLiteral("(sudo usermod -aG dialout $USER)"),
                       QStringLiteral("(crw-rw----"), QStringLiteral("/dev/ttyUSB0")};
    QTest::newRow("settings not read")
        << QStringLiteral("Настройки не прочитаны из %1/config.inf: строка 3 не число. Панель "
                          "начинает с исходных значений.")
               .arg(home)
        << QStringList{home + QStringLiteral("/config.inf:")};
}

void MessageLinesTest::pathsAndCommandsStayWhole() {
    QFETCH(QString, message);
    QFETCH(QStringList, whole);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Панель"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const panel::OperatorMessages messages(&window, {});
    messages.report(panel::OperatorMessages::Kind::PortOpen, message);
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The label that shows the message, whatever the box calls it.
    QString written = message;
    written.replace(u'\n', u' ');
    const QLabel* label = nullptr;
    for (const QLabel* shown : box->findChildren<QLabel*>())
        if (shown->isVisible() && shownLines(shown).join(u' ').simplified().size() > 20)
            label = shown;
    QVERIFY(label);

    // Nothing is added to hold words together: a screen reader reads the label as it is, and
    // would spell out a word cut by joiners letter by letter.
    QVERIFY2(!label->text().contains(QChar(0x2060)), qPrintable(label->text()));
    QCOMPARE(label->text().simplified(), written.simplified());

    const QStringList lines = shownLines(label);
    QString read = lines.join(u' ');
    QCOMPARE(read.simplified(), written.simplified());
    for (const QString& part : whole)
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&part](const QString& line) { return line.contains(part); }),
                 qPrintable(QStringLiteral("«%1» broken in:\n%2").arg(part, lines.join(u'\n'))));

    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(QApplication::clipboard()->text().contains(message),
             qPrintable(QApplication::clipboard()->text()));
    box->close();
}

QTEST_MAIN(MessageLinesTest)
#include "test_message_lines.moc"
