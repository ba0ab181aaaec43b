// SPDX-License-Identifier: MIT
#include "file_size_limit.h"
#include "panel_fixture.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

using panel::PanelControls;
using panel::layout::Member;

// Seven numbers, one to a CRLF line: port number, baud list index, step count, step period, steps
// per metre, step length, direction. The fifth is 1000 times what the panel shows: 64000 here is
// 64 steps per mm. The rows below address these lines by number through withLine, so their order
// matters.
const QByteArray designFile("1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");

// The design file with one line replaced (lines count from 1).
QByteArray withLine(int line, const QByteArray& text) {
    // Splitting at LF leaves the CR on each piece and an empty eighth piece after the last line
    // end, so the join restores the final CRLF.
    QList<QByteArray> lines = designFile.split('\n');
    // The new text replaces the old CR as well, so it is added again. withLine(5, "125") turns
    // "64000\r\n" into "125\r\n". Valid lines are 1 to 7.
    lines[line - 1] = text + '\r';
    return lines.join('\n');
}

// The controls that the rows below name, by what they are.
Member controlNamed(const QString& name) {
    // The entries are pointers to members, not widgets, so one list made at the first call serves
    // each panel that start() builds later.
    static const QList<std::pair<QString, Member>> controls{
        {QStringLiteral("steps"), &PanelControls::stepCountBox},
        {QStringLiteral("period"), &PanelControls::stepPeriodBox},
        {QStringLiteral("steps per mm"), &PanelControls::stepsPerMmBox},
        {QStringLiteral("length"), &PanelControls::stepLengthBox},
        {QStringLiteral("port"), &PanelControls::portList},
        {QStringLiteral("baud"), &PanelControls::baudList},
        {QStringLiteral("<<"), &PanelControls::leftDirectionButton},
        {QStringLiteral(">>"), &PanelControls::rightDirectionButton},
        {QStringLiteral("direction caption"), &PanelControls::directionCaption},
    };
    for (const auto& [named, member] : controls)
        if (named == name)
            return member;
    // qFatal ends the whole test program, so a misspelt name in a row cannot pass as a control
    // that shows nothing. It does not return, hence no value after it.
    qFatal("no control is called %s", qPrintable(name));
}

} // namespace

// Most tests here start a panel from given file bytes, look at it or type into it, close it and
// compare the whole file that the close leaves.
class ConfigTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each row, also when a failed check has left the test early, so no panel carries
    // over into the next row.
    void cleanup() { panel_.reset(); }

    void fileIsShownAndWrittenBack_data();
    void fileIsShownAndWrittenBack();
    void boxTextsAreSavedAsTheirLeadingNumber_data();
    void boxTextsAreSavedAsTheirLeadingNumber();
    void roundTripThroughTheWindow();
    void everySavedValueReadsBack_data();
    void everySavedValueReadsBack();
    void failedSaveStillClosesAndSaysWhy();
    void fileThatIsNoRegularFileIsSaidAndLeftAlone_data();
    void fileThatIsNoRegularFileIsSaidAndLeftAlone();
    void withoutASettingsFolderNothingIsSaved();

private:
    // A file of nullopt means that there is none, which differs from an empty one. The former
    // panel is destroyed here, so references from an earlier start() must not be used afterwards.
    PanelFixture& start(const std::optional<QByteArray>& file) {
        panel_ = std::make_unique<PanelFixture>();
        panel_->start(file);
        return *panel_;
    }
    // Closing the window is what saves. The fixture stays alive after it, so the messages can
    // still be checked.
    QByteArray closeAndReadBack() {
        panel_->form->close();
        return panel_->config();
    }
    // "name=value" for what the panel shows: text boxes, lists (text#index), labels, buttons
    // (on/off) and two variables.
    QString shown(const QString& name) const {
        const PanelFixture& p = *panel_;
        // The two variables are answered first: they are not in the list of controls, and
        // controlNamed() would end the program on them.
        if (name == u"direction")
            return QString::number(p.vars().direction);
        if (name == u"portNumber")
            return QString::number(p.vars().portNumber);
        QWidget* control = p.widget(controlNamed(name));
        // Text and index are both given because either can be wrong alone. A list with nothing
        // selected gives "#-1".
        if (auto* list = qobject_cast<QComboBox*>(control))
            return QStringLiteral("%1#%2").arg(list->currentText()).arg(list->currentIndex());
        if (auto* box = qobject_cast<QLineEdit*>(control))
            return box->text();
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        // Whatever comes this far must be a button, as the cast is not checked. A control of
        // another kind added to controlNamed() needs its own branch above.
        return qobject_cast<QAbstractButton*>(control)->isEnabled() ? QStringLiteral("on")
                                                                    : QStringLiteral("off");
    }

    std::unique_ptr<PanelFixture> panel_;
};

// Each row gives the file at the start, some of what the panel must then show, and the complete
// file after the close, even where one line is of interest.
void ConfigTest::fileIsShownAndWrittenBack_data() {
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QByteArray>("written");

    // A positive number read from the file is shown with a blank where a minus would stand.
    // "steps= 10" therefore proves that the file was read, while the next row, without a file,
    // expects "steps=10".
    QTest::newRow("design values")
        << std::optional(designFile)
        << QStringList{"steps= 10",   "period= 1000", "steps per mm= 64",
                       "length= 10",  "port=COM1#0",  "baud=9600#4",
                       "<<=off",      ">>=on",        "direction caption=Налево",
                       "direction=1", "portNumber=1"}
        << designFile;
    // Closing an untouched panel creates the file with the design values.
    QTest::newRow("no file") << std::optional<QByteArray>()
                             << QStringList{"steps=10",  "period=1000", "steps per mm=64",
                                            "length=10", "port=COM1#0", "baud=9600#4",
                                            "<<=off",    ">>=on",       "direction caption=Налево"}
                             << designFile;
    QTest::newRow("empty file") << std::optional(QByteArray()) << QStringList{"length=10"}
                                << designFile;
    // The minus takes the place of the blank, and a negative length is kept as it is.
    QTest::newRow("negative step length")
        << std::optional(withLine(6, "-5")) << QStringList{"length=-5"} << withLine(6, "-5");
    QTest::newRow("steps per mm 0.125") << std::optional(withLine(5, "125"))
                                        << QStringList{"steps per mm= 0.125"} << withLine(5, "125");
    // 1234567.891 per metre is held to about seven digits: the panel shows 1234.568 per mm, and
    // the save writes that times 1000, 1234568, not the digits first read.
    QTest::newRow("steps per mm beyond 7 digits")
        << std::optional(withLine(5, "1234567.891")) << QStringList{"steps per mm= 1234.568"}
        << withLine(5, "1234568");
    QTest::newRow("direction 1") << std::optional(withLine(7, "1"))
                                 << QStringList{"direction caption=Налево", "direction=1"}
                                 << designFile;
    // A fraction is rounded before it is compared: 0.6 becomes 1, which is left, and is saved as
    // 1.
    QTest::newRow("direction 0.6")
        << std::optional(withLine(7, "0.6"))
        << QStringList{"direction caption=Налево", "<<=off", ">>=on", "direction=1"} << designFile;
    QTest::newRow("direction 0") << std::optional(withLine(7, "0"))
                                 << QStringList{"direction caption=Направо", "<<=on", ">>=off",
                                                "direction=0"}
                                 << withLine(7, "0");
    // Halves go to the even neighbour: 0.5 becomes 0 here, and 1.5 becomes 2 in the next row.
    QTest::newRow("direction 0.5")
        << std::optional(withLine(7, "0.5"))
        << QStringList{"direction caption=Направо", "direction=0"} << withLine(7, "0");
    QTest::newRow("direction 1.5")
        << std::optional(withLine(7, "1.5"))
        << QStringList{"direction caption=Направо", "direction=2"} << withLine(7, "2");
    // In these rows 1 alone means left. 2 and -1 show as right, yet are saved as they were read,
    // not turned into 0.
    QTest::newRow("direction 2") << std::optional(withLine(7, "2"))
                                 << QStringList{"direction caption=Направо", "direction=2"}
                                 << withLine(7, "2");
    QTest::newRow("direction -1") << std::optional(withLine(7, "-1"))
                                  << QStringList{"direction caption=Направо", "direction=-1"}
                                  << withLine(7, "-1");
    // 2.5 ends as port 3, at list index 2. Rounding 2.5 itself to the even neighbour, as the
    // direction is rounded, would give 2.
    QTest::newRow("port 2.5") << std::optional(withLine(1, "2.5"))
                              << QStringList{"port=COM3#2", "portNumber=3"} << withLine(1, "3");
    // The port number is the list index plus one, so 0 means that no port is selected. It is kept
    // and saved, not replaced by COM1.
    QTest::newRow("port 0") << std::optional(withLine(1, "0"))
                            << QStringList{"port=#-1", "portNumber=0"} << withLine(1, "0");
    QTest::newRow("baud index -1")
        << std::optional(withLine(2, "-1")) << QStringList{"baud=#-1"} << withLine(2, "-1");
    // 13 is the last index in the list. The row with 14 below tests the other side of this limit.
    QTest::newRow("baud index 13")
        << std::optional(withLine(2, "13")) << QStringList{"baud=256000#13"} << withLine(2, "13");
    // The file keeps the rate as its index in the list: the list's order is what every saved
    // file means, and a rate added anywhere but at the end would change it.
    const char* const savedRates[] = {"600",   "1200",   "2400",   "4800",  "9600",
                                      "14400", "19200",  "28800",  "38400", "56000",
                                      "57600", "115200", "128000", "256000"};
    // The position in the array is also the number in the file: index 11 must show 115200 and be
    // saved as 11 again.
    for (int index = 0; index < int(std::size(savedRates)); ++index) {
        const QByteArray line = QByteArray::number(index);
        QTest::addRow("saved rate index %d", index)
            << std::optional(withLine(2, line))
            << QStringList{QStringLiteral("baud=%1#%2").arg(savedRates[index]).arg(index)}
            << withLine(2, line);
    }
    // One past the last index falls back to the design index 4, and the save writes 4 instead of
    // the 14 it read.
    QTest::newRow("rate index past the list")
        << std::optional(withLine(2, "14")) << QStringList{"baud=9600#4"} << designFile;
    // Further lines are ignored, and the save drops them.
    QTest::newRow("lines after the seventh")
        << std::optional(designFile + "99\r\n98\r\n") << QStringList{"direction caption=Налево"}
        << designFile;
    // chopped(2) removes the last CRLF. The blank in "length= 10" shows that the lines before it
    // are still read, and the save puts the line end back.
    QTest::newRow("seventh line without its end")
        << std::optional(designFile.chopped(2)) << QStringList{"length= 10"} << designFile;
    QTest::newRow("blanks and tabs around numbers")
        << std::optional(QByteArray(" 3 \r\n\t6\r\n 20\t\r\n 5\r\n\t125 \r\n 2.5\r\n 0 \r\n"))
        << QStringList{"port=COM3#2",
                       "baud=19200#6",
                       "steps= 20",
                       "period= 5",
                       "steps per mm= 0.125",
                       "length= 2.5",
                       "direction caption=Направо"}
        << QByteArray("3\r\n6\r\n20\r\n5\r\n125\r\n2.5\r\n0\r\n");
    // The blank in "period= 1000" matters in this row and the next: with unsplit lines the panel
    // would show the design value, which has no blank.
    QTest::newRow("LF only") << std::optional(QByteArray("1\n4\n10\n1000\n64000\n10\n1\n"))
                             << QStringList{"period= 1000"} << designFile;
    QTest::newRow("CR only") << std::optional(QByteArray("1\r4\r10\r1000\r64000\r10\r1\r"))
                             << QStringList{"period= 1000"} << designFile;
    // The three lines present are used, and the four absent ones take design values, shown without
    // the blank. The save writes all seven.
    QTest::newRow("short file") << std::optional(QByteArray("3\r\n6\r\n-2\r\n"))
                                << QStringList{"port=COM3#2",
                                               "baud=19200#6",
                                               "steps=-2",
                                               "period=1000",
                                               "steps per mm=64",
                                               "length=10",
                                               "direction caption=Налево"}
                                << QByteArray("3\r\n6\r\n-2\r\n1000\r\n64000\r\n10\r\n1\r\n");
    // Port 12, baud index 14 and direction 40000 are each replaced by the design value, and the
    // close writes the replacements. The lines between them stay valid.
    QTest::newRow("values outside the limits take their design values")
        << std::optional(QByteArray("12\r\n14\r\n10\r\n1000\r\n64000\r\n10\r\n40000\r\n"))
        << QStringList{"port=COM1#0", "baud=9600#4", "direction caption=Налево", "direction=1"}
        << designFile;
    // The entry holds what single precision cannot; the file keeps it for the next start.
    QTest::newRow("steps per mm beyond the single range")
        << std::optional(withLine(5, "1e42")) << QStringList{"steps per mm= 1E+39"}
        << withLine(5, "1E+42");
    // 1e400 overflows a double to infinity. It is written as 1E+999, which overflows again when
    // read, so the value survives further saves.
    QTest::newRow("steps per mm of an infinity")
        << std::optional(withLine(5, "1e400")) << QStringList{"steps per mm= 1E+999"}
        << withLine(5, "1E+999");
    // As Notepad saves a file in UTF-8; the save writes plain ASCII again.
    QTest::newRow("byte-order mark")
        << std::optional(QByteArray("\xEF\xBB\xBF"
                                    "3\r\n6\r\n20\r\n5\r\n125\r\n2.5\r\n0\r\n"))
        << QStringList{"port=COM3#2",
                       "baud=19200#6",
                       "steps= 20",
                       "period= 5",
                       "steps per mm= 0.125",
                       "length= 2.5",
                       "direction caption=Направо",
                       "portNumber=3"}
        << QByteArray("3\r\n6\r\n20\r\n5\r\n125\r\n2.5\r\n0\r\n");
    // The replace hits the seventh line alone, the one "1" that has a line end on both sides. Port
    // and direction thus become infinities of opposite sign, and both fall back to design values.
    QTest::newRow("port and direction not finite")
        << std::optional(withLine(1, "1e400").replace("\r\n1\r\n", "\r\n-1e400\r\n"))
        << QStringList{"port=COM1#0", "direction caption=Налево"} << designFile;
    // Unlike port and direction, the step count has no fallback for an infinity: it is shown and
    // saved.
    QTest::newRow("any double for the step entries")
        << std::optional(withLine(3, "1e400")) << QStringList{"steps= 1E+999"}
        << withLine(3, "1E+999");
    // The length 6 is needed because the bytes hold a NUL, where a plain C string would end. Lines
    // without a number read as 0, so port and baud index become 0, while the absent lines take
    // design values.
    QTest::newRow("bytes that are no text")
        << std::optional(QByteArray("\xff\x00\xfe\r\n\x01", 6))
        << QStringList{"port=#-1", "portNumber=0", "baud=600#0", "length=10"}
        << QByteArray("0\r\n0\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");
}

void ConfigTest::fileIsShownAndWrittenBack() {
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QStringList, shows);
    QFETCH(QByteArray, written);
    start(file);
    for (const QString& expected : shows) {
        // Only the text before the first "=" is the name. The whole pair is compared, so that a
        // failure prints which control differs.
        const QString name = expected.section(u'=', 0, 0);
        QCOMPARE(name + u'=' + shown(name), expected);
    }
    // Loading the settings must not open the port, so there is nothing to close yet.
    QVERIFY(!panel_->c().closeButton->isEnabled());
    QCOMPARE(closeAndReadBack(), written);
    // Checked after the close, so it covers reading and saving: odd values are replaced without a
    // message to the operator.
    QVERIFY(panel_->messages.isEmpty());
}

void ConfigTest::boxTextsAreSavedAsTheirLeadingNumber_data() {
    QTest::addColumn<Member>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("value");
    // Steps per mm are saved per metre: 12 reads as 12000.
    const std::tuple<const char*, Member, int, const char*> boxes[] = {
        {"step count", &PanelControls::stepCountBox, 3, "12"},
        {"step period", &PanelControls::stepPeriodBox, 4, "12"},
        {"steps per mm", &PanelControls::stepsPerMmBox, 5, "12000"},
        {"step length", &PanelControls::stepLengthBox, 6, "12"}};
    // Reading stops at the first character that cannot belong to a number. "12abc" and "12,5" both
    // give 12, as a comma is no decimal sign here, and a text with no leading number gives 0.
    for (const auto& [what, box, line, twelve] : boxes) {
        QTest::addRow("%s empty", what) << box << "" << line << QByteArray("0");
        QTest::addRow("%s abc", what) << box << "abc" << line << QByteArray("0");
        QTest::addRow("%s 12abc", what) << box << "12abc" << line << QByteArray(twelve);
        QTest::addRow("%s 12,5", what) << box << "12,5" << line << QByteArray(twelve);
    }
    // The file holds the selected index, not the text, so typing 19200 leaves the 4 of the design
    // file. The typed port likewise leaves port 1.
    QTest::newRow("typed baud rate is not saved")
        << Member(&PanelControls::baudList) << "19200" << 2 << QByteArray("4");
    QTest::newRow("typed port is not saved")
        << Member(&PanelControls::portList) << "COM5" << 1 << QByteArray("1");
}

void ConfigTest::boxTextsAreSavedAsTheirLeadingNumber() {
    QFETCH(Member, box);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QByteArray, value);
    PanelFixture& p = start(designFile);
    QWidget* control = p.widget(box);
    auto* list = qobject_cast<QComboBox*>(control);
    // A list takes typed text through its inner line edit, a box directly.
    p.type(list ? list->lineEdit() : qobject_cast<QLineEdit*>(control), text);
    // Comparing the whole file also shows that typing in one box changed no other line.
    QCOMPARE(closeAndReadBack(), withLine(line, value));
}

// Under a comma-decimal locale too (the suite runs under both): the file keeps its ".".
void ConfigTest::roundTripThroughTheWindow() {
    PanelFixture& p = start(std::nullopt);
    // Index 9 is port 10 in the file, whereas the baud index below is saved unchanged as 11.
    p.pick(p.c().portList, 9);
    p.pick(p.c().baudList, 11);
    p.type(p.c().stepCountBox, QStringLiteral("25"));
    p.type(p.c().stepPeriodBox, QStringLiteral("2.5"));
    p.type(p.c().stepsPerMmBox, QStringLiteral("0.125"));
    p.type(p.c().stepLengthBox, QStringLiteral("-0.75"));
    // Right is saved as 0 in the seventh line.
    p.click(p.c().rightDirectionButton);
    const QByteArray saved = closeAndReadBack();
    QCOMPARE(saved, QByteArray("10\r\n11\r\n25\r\n2.5\r\n125\r\n-0.75\r\n0\r\n"));

    // This destroys the first panel, so p must not be used from here on.
    PanelFixture& again = start(saved);
    for (const char* expected :
         {"port=COM10#9", "baud=115200#11", "steps= 25", "period= 2.5", "steps per mm= 0.125",
          "length=-0.75", "direction caption=Направо", "<<=on", ">>=off"}) {
        const QString name = QString::fromUtf8(expected).section(u'=', 0, 0);
        QCOMPARE(name + u'=' + shown(name), QString::fromUtf8(expected));
    }
    // 0.125 and 2.5 are exact in binary, so neither the detour through 125 per metre nor single
    // precision may change them.
    QCOMPARE(again.vars().stepsPerMm, 0.125f);
    QCOMPARE(again.vars().stepIntervalMs, 2.5);
    QCOMPARE(closeAndReadBack(), saved);
}

void ConfigTest::everySavedValueReadsBack_data() {
    QTest::addColumn<Member>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line"); // what the save writes for it
    // 1e40 lies beyond single precision, whose limit is about 3.4e38, yet the save must write the
    // typed value times 1000 and not an infinity.
    QTest::newRow("steps per mm 1e40")
        << Member(&PanelControls::stepsPerMmBox) << "1e40" << QByteArray("1E+43");
    // Within the single range, but not once multiplied by 1000.
    QTest::newRow("steps per mm 1e36")
        << Member(&PanelControls::stepsPerMmBox) << "1e36" << QByteArray("1E+39");
    // Times 1000 this is -3.4e38, just inside the single range. In the next row the typed value is
    // just inside and its product is not.
    QTest::newRow("steps per mm -3.4e35")
        << Member(&PanelControls::stepsPerMmBox) << "-3.4e35" << QByteArray("-3.4E+38");
    QTest::newRow("steps per mm 3.4e38")
        << Member(&PanelControls::stepsPerMmBox) << "3.4e38" << QByteArray("3.4E+41");
    // 1e306 is a valid double, but 1e309 is not: the product is infinite and is written as 1E+999.
    QTest::newRow("steps per mm that overflow a double")
        << Member(&PanelControls::stepsPerMmBox) << "1e306" << QByteArray("1E+999");
    // A subnormal single: what the entry holds of 1e-40, times 1000.
    QTest::newRow("steps per mm tiny")
        << Member(&PanelControls::stepsPerMmBox) << "1e-40" << QByteArray("9.999946E-38");
    // Fifteen digits would round this up to 1.79769313486232E+308, which overflows when read, so
    // it needs all 17. The next row's value has 15 digits and is written with those.
    QTest::newRow("the largest double")
        << Member(&PanelControls::stepCountBox) << "1.7976931348623157e308"
        << QByteArray("1.7976931348623157E+308");
    QTest::newRow("step length near the largest double")
        << Member(&PanelControls::stepLengthBox) << "-1.79769313486231e308"
        << QByteArray("-1.79769313486231E+308");
    // The smallest double above zero: 4.9e-324 is read as it, and the 15 digits written lead back
    // to the same value.
    QTest::newRow("step period tiny") << Member(&PanelControls::stepPeriodBox) << "4.9e-324"
                                      << QByteArray("4.94065645841247E-324");
}

// What one start saves, the next start shows and saves again, byte for byte.
void ConfigTest::everySavedValueReadsBack() {
    QFETCH(Member, box);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    const int lineNumber = box == Member(&PanelControls::stepCountBox)    ? 3
                           : box == Member(&PanelControls::stepPeriodBox) ? 4
                           : box == Member(&PanelControls::stepsPerMmBox) ? 5
                                                                          : 6;
    PanelFixture& first = start(designFile);
    first.type(qobject_cast<QLineEdit*>(first.widget(box)), text);
    // A copy, because the second start() destroys the panel that these variables belong to.
    const PanelFixture::Variables typed = first.vars();
    const QByteArray saved = closeAndReadBack();
    QCOMPARE(saved, withLine(lineNumber, line));

    PanelFixture& again = start(saved);
    const PanelFixture::Variables read = again.vars();
    // The variables are compared as well as the file, since the panel could show the right text
    // and still calculate with another value.
    QCOMPARE(read.stepsPerMm, typed.stepsPerMm);
    QCOMPARE(read.stepIntervalMs, typed.stepIntervalMs);
    QCOMPARE(read.stepLengthMm, typed.stepLengthMm);
    QCOMPARE(closeAndReadBack(), saved);
}

void ConfigTest::failedSaveStillClosesAndSaysWhy() {
    // Six bytes, which fit under the limit below, while a full save of seven lines does not. Two
    // lines also make any rewriting of the file visible at the end.
    PanelFixture& p = start(QByteArray("1\r\n6\r\n"));
    p.openPort();
    // A run and a hold in progress: nothing ticks on while the message waits for the operator.
    p.click(p.c().startButton);
    QTest::mousePress(p.c().coarseLeftButton, Qt::LeftButton);
    QStringList runningAtMessage;
    // Called while a message is being reported, so it records what was still active at that
    // moment, not after the close.
    p.onMessage = [&] {
        if (p.running())
            runningAtMessage << QStringLiteral("run");
        if (p.streaming(motion::Hold::CoarseLeft))
            runningAtMessage << QStringLiteral("hold");
    };
    QSignalSpy closed(p.form.get(), &panel::PanelWindow::closed);
    bool accepted = false;
    {
        // The limit holds for this block only and is lifted before the checks. The save needs
        // about 30 bytes and gets 10.
        const FileSizeLimit fullDisk(10);
        accepted = p.form->close();
    }

    // A failed save must not keep the window open: it still closes, reports so once and releases
    // the port.
    QVERIFY(accepted);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!p.line()->isOpen());
    QCOMPARE(p.messages.size(), 1);
    QVERIFY2(p.messages.first().contains(p.configPath()), qPrintable(p.messages.first()));
    QCOMPARE(runningAtMessage, QStringList());
    // The former file is intact, neither emptied nor cut at 10 bytes.
    QCOMPARE(p.config(), QByteArray("1\r\n6\r\n"));
}

void ConfigTest::fileThatIsNoRegularFileIsSaidAndLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a FIFO") << "link";
}

// A FIFO would block the start for ever, a folder cannot be read: the panel starts from its
// design entries at once, says why once, and at close leaves the path as it found it.
void ConfigTest::fileThatIsNoRegularFileIsSaidAndLeftAlone() {
    QFETCH(QString, kind);
    // Built without start(), because the FIFO, folder or link must stand at the settings path
    // before the panel reads it.
    panel_ = std::make_unique<PanelFixture>();
    PanelFixture& p = *panel_;
    const QString path = p.configPath();
    const QString fifo = p.folder.filePath(QStringLiteral("elsewhere.fifo"));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 &&
                QFile::link(fifo, path));
    p.start();
    QTRY_COMPARE(p.messages.size(), 1);
    QVERIFY2(p.messages[0].startsWith(QStringLiteral("Настройки не прочитаны из ")),
             qPrintable(p.messages[0]));
    QCOMPARE(p.c().stepCountBox->text(), QStringLiteral("10"));
    QCOMPARE(p.c().baudList->currentIndex(), 4);

    p.form->close();
    // One message came from the start and one from the close, so neither is repeated.
    QCOMPARE(p.messages.size(), 2);
    QVERIFY2(p.messages[1].startsWith(QStringLiteral("Настройки не сохранены в ")),
             qPrintable(p.messages[1]));
    const QFileInfo after(path);
    if (kind == u"folder")
        QVERIFY(after.isDir());
    else if (kind == u"fifo")
        QVERIFY(after.exists() && !after.isFile());
    else
        QVERIFY(after.isSymLink() && QFileInfo::exists(fifo) && !QFileInfo(fifo).isFile());
}

void ConfigTest::withoutASettingsFolderNothingIsSaved() {
    // Declared before the window, so that it outlives the window whose report callback refers to
    // it.
    QStringList messages;
    panel::PanelWindow form(
        {.settingsFolder = {},
         .report = [&messages](const QString& m) { messages << m; },
         .noFolderReason = QStringLiteral("у пользователя нет домашней папки")});
    form.show();
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages[0], QStringLiteral("Настройки не будут ни прочитаны, ни сохранены: у "
                                         "пользователя нет домашней папки."));
    QCOMPARE(form.controls().stepCountBox->text(), QStringLiteral("10"));
    form.close();
    // The start has already said that nothing will be saved, so the close adds no second message.
    QCOMPARE(messages.size(), 1);
    // A relative path, so this looks in the working directory, where an empty folder name could
    // otherwise make the file land.
    QVERIFY(!QFileInfo::exists(QStringLiteral("config.inf")));
}

QTEST_MAIN(ConfigTest)
#include "test_config.moc"
