/*
 * Builds the fixed window that drives a stepper motor over a serial line, and handles its events.
 * The constructor creates the controls, connects them and then applies the saved settings, in that
 * order because the settings go through the connected handlers. Motion frames reach MSComm1 in two
 * ways: a held button streams one constant frame on its own timer, and a run started with btnStart
 * sends a counted frame at each StepTimer tick. The handlers share vars_, which keeps the chosen
 * settings and the state of the run. Closing the window saves the settings before it releases the
 * port.
 */
#include "form1.h"

#include "numbers/numbers.h"
#include "timing/periodic_timer.h"
#include "serial/serial_line.h"
#include "settings/settings.h"
#include "widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>

#include <cmath>
#include <limits>

namespace panel {
namespace {

constexpr QRgb ledClosed = qRgb(255, 0, 0);
constexpr QRgb ledOpen = qRgb(0, 255, 0);
constexpr QRgb readoutGreen = qRgb(0, 192, 0);

// The layout is given in twips; 15 twips make one logical pixel.
QRect twips(int left, int top, int width, int height) {
    // Integer division drops a remainder, so measures should be multiples of 15: twips(4920, 0,
    // 3015, 3375) gives 328, 0, 201 and 225 pixels.
    return {left / 15, top / 15, width / 15, height / 15};
}

// Fonts are sized in logical pixels so that the fixed layout holds at any screen resolution.
QFont fontOf(const QString& family, double points, bool bold = false) {
    QFont font(family);
    // The hint steers Qt's substitute when the family is missing, so that the readouts still get a
    // typewriter face.
    font.setStyleHint(family == u"Courier New" ? QFont::TypeWriter : QFont::SansSerif);
    // At 96 pixels and 72 points to the inch, 9.75 points become 13 pixels, 12 become 16 and 18
    // become 24.
    font.setPixelSize(qRound(points * 96.0 / 72.0));
    font.setBold(bold);
    return font;
}
QFont arial(double points = 9.75) {
    return fontOf(QStringLiteral("Arial"), points);
}

// The two system colours of the layout: the active window border, nearest to the button face,
// and the menu colour, nearest to the window background.
enum class SystemColour { ActiveBorder, Menu };

void fillBackground(QWidget* widget, SystemColour colour) {
    QPalette palette = widget->palette();
    const QPalette::ColorRole role =
        colour == SystemColour::ActiveBorder ? QPalette::Button : QPalette::Window;
    // The chosen colour is copied into the Window role of the widget's own palette. Auto-fill is
    // needed as well, because a plain child widget otherwise lets its parent's background show
    // through.
    palette.setColor(QPalette::Window, palette.color(role));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

template <typename Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

QString Form1::caption() {
    return QStringLiteral("VANDREL") + QString(24, u' ') +
           QStringLiteral("Панель управления шаговым двигателем ");
}

Form1::Form1(PanelOptions options, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(caption());
    setWindowIcon(QIcon(QStringLiteral(":/pictures/panel.png")));
    // Controls are placed at absolute positions without a layout, so the window must keep its
    // size; the rightmost frame ends at pixel 529 of 537.
    setFixedSize(537, 233);
    setFont(arial());
    createControls();
    connectHandlers();
    // Needs the handlers connected: setting a text here raises textChanged, which refreshes the
    // mirrored values in vars_.
    load();
}

Form1::~Form1() = default;

// A motor must never turn on after the operator let go: when the window loses activation the
// release may go elsewhere, so every stream ends here.
void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the held-button streams end here; a run on StepTimer goes on in an inactive window. The
    // type is tested first because other change events, such as the font change from the
    // constructor, arrive before the timers are created.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        endHolds();
}

void Form1::closeEvent(QCloseEvent* event) {
    // A failure to save is kept until the port is closed: the message box waits for the operator
    // in an event loop of its own, where timers can still tick.
    const auto saveFailure = unload();
    // The window is going away with everything it holds: the port is released here so that no
    // tick still due can reach the line.
    MSComm1->close();
    if (saveFailure)
        report(*saveFailure, Wait::UntilSeen);
    // The window closes even when the settings could not be saved.
    event->accept();
    emit closed();
}

void Form1::createControls() {
    // These helpers each create, name and place one kind of control. Positions inside a frame are
    // relative to that frame, and the parent passed in owns the control.
    auto frame = [this](const char* name, const QString& title, QRect where) {
        auto* box = named(new QGroupBox(title, this), name);
        box->setGeometry(where);
        box->setFont(arial(12));
        return box;
    };
    auto textBox = [](QWidget* container, const char* name, const QString& text, QRect where) {
        auto* box = named(new QLineEdit(text, container), name);
        box->setGeometry(where);
        box->setFont(arial());
        return box;
    };
    auto button = [](QWidget* container, const char* name, const QString& caption, QRect where,
                     bool enabled) {
        auto* b = named(new CommandButton(caption, container), name);
        b->setGeometry(where);
        b->setFont(arial());
        b->setEnabled(enabled);
        return b;
    };
    auto graphicalButton = [&button](QWidget* container, const char* name, const QString& caption,
                                     QRect where, bool enabled, const char* picture) {
        auto* b = button(container, name, caption, where, enabled);
        fillBackground(b, SystemColour::ActiveBorder);
        if (picture)
            b->setPicture(QPixmap(QStringLiteral(":/pictures/") + QLatin1String(picture)));
        return b;
    };
    auto label = [](QWidget* container, const char* name, const QString& caption, QRect where,
                    Label::Sizing sizing, const QFont& font) {
        auto* l = named(new Label(caption, sizing, container), name);
        l->setFont(font);
        l->setGeometry(where);
        setTextColour(l, Qt::black);
        // Must follow setFont and setGeometry: the size now comes from the caption in its font and
        // replaces the width and height given.
        if (sizing == Label::Sizing::ToCaption)
            l->adjustSize();
        return l;
    };
    auto timer = [](QObject* owner, const char* name, int intervalMs) {
        return named(new timing::PeriodicTimer(intervalMs, owner), name);
    };
    const auto toCaption = Label::Sizing::ToCaption;

    // Qt takes the stacking of siblings and the initial Tab order from the order of creation, so
    // moving these blocks changes both.
    Frame3 = frame("Frame3", QStringLiteral("Шаговый режим"), twips(4920, 0, 3015, 3375));
    // The names of the first two boxes are crossed with their captions: txtPulsePeriod holds the
    // number of steps, and txtPulseNum holds the period in ms.
    txtPulsePeriod =
        textBox(Frame3, "txtPulsePeriod", QStringLiteral("10"), twips(2040, 240, 855, 360));
    txtPulseNum =
        textBox(Frame3, "txtPulseNum", QStringLiteral("1000"), twips(2040, 600, 855, 360));
    btnLdir = button(Frame3, "btnLdir", QStringLiteral("<<"), twips(1680, 1800, 615, 495), false);
    btnRdir = button(Frame3, "btnRdir", QStringLiteral(">>"), twips(2280, 1800, 615, 495), false);
    btnStart = graphicalButton(Frame3, "btnStart", QStringLiteral("Start"),
                               twips(120, 2400, 1335, 855), false, "start.png");
    StepTimer = timer(Frame3, "StepTimer", 1000);
    txtWidth = textBox(Frame3, "txtWidth", QStringLiteral("10"), twips(2040, 960, 855, 360));
    Command1 = graphicalButton(Frame3, "Command1", QStringLiteral("Stop"),
                               twips(1560, 2400, 1335, 855), false, "stop.png");
    txtConst = textBox(Frame3, "txtConst", QStringLiteral("64"), twips(2040, 1320, 855, 360));
    Label3 = label(Frame3, "Label3", QStringLiteral("Число шагов"), twips(120, 270, 1170, 240),
                   toCaption, arial());
    Label4 = label(Frame3, "Label4", QStringLiteral("Период шагов,мс"), twips(120, 600, 1590, 240),
                   toCaption, arial());
    Label7 = label(Frame3, "Label7", QStringLiteral("Направление:"), twips(120, 1680, 1245, 240),
                   toCaption, arial());
    Label8 = label(Frame3, "Label8", QStringLiteral("Налево"), twips(480, 2040, 660, 240),
                   toCaption, arial());
    Label5 = label(Frame3, "Label5", QStringLiteral("Длина шага,мм"), twips(120, 960, 1395, 240),
                   toCaption, arial());
    Label9 = label(Frame3, "Label9", QStringLiteral("Число шагов на мм"),
                   twips(120, 1320, 1785, 240), toCaption, arial());
    Label9->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    Frame2 = frame("Frame2", QStringLiteral("Управление"), twips(1920, 1320, 2895, 2055));
    fillBackground(Frame2, SystemColour::ActiveBorder);
    setTextColour(Frame2, Qt::black);
    btnLeft = graphicalButton(Frame2, "btnLeft", QStringLiteral("ВРАЩАТЬ НАЛЕВО"),
                              twips(120, 360, 1335, 1215), false, "left.png");
    btnRight = graphicalButton(Frame2, "btnRight", QStringLiteral("ВРАЩАТЬ НАПРАВО"),
                               twips(1440, 360, 1335, 1215), false, "right.png");
    Timer2 = timer(Frame2, "Timer2", 120);
    Timer3 = timer(Frame2, "Timer3", 120);
    Command2 = graphicalButton(Frame2, "Command2", QStringLiteral("ПЛАВНО"),
                               twips(120, 1560, 1335, 375), false, nullptr);
    Command3 = graphicalButton(Frame2, "Command3", QStringLiteral("ПЛАВНО"),
                               twips(1440, 1560, 1335, 375), false, nullptr);
    Timer1 = timer(Frame2, "Timer1", 100);
    Timer4 = timer(Frame2, "Timer4", 100);

    Frame1 = frame("Frame1", QStringLiteral("COM - порт"), twips(120, 0, 1695, 3375));
    fillBackground(Frame1, SystemColour::Menu);
    setTextColour(Frame1, Qt::black);
    auto comboBox = [this](const char* name, const QString& field, const QStringList& list,
                           QRect where) {
        auto* combo = named(new ComboBox(field, list, Frame1), name);
        combo->setGeometry(where);
        combo->setFont(arial());
        return combo;
    };
    QStringList ports;
    // Port n sits at list index n - 1, a mapping that load() and combo1Click rely on.
    for (int n = 1; n <= 10; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    Combo1 = comboBox("Combo1", QStringLiteral("COM1"), ports, twips(120, 360, 1215, 360));
    // The settings file keeps the index in this list, not the speed, so inserting or reordering
    // entries changes what saved files mean. Index 4 is "9600", the fallback in load().
    Combo2 = comboBox("Combo2", QStringLiteral("9600"),
                      {"600", "1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400",
                       "56000", "57600", "115200", "128000", "256000"},
                      twips(120, 720, 1215, 360));
    btnOpenPort = graphicalButton(Frame1, "btnOpenPort", QStringLiteral("Открыть порт"),
                                  twips(120, 1200, 1455, 735), true, "open_port.png");
    btnClosePort = graphicalButton(Frame1, "btnClosePort", QStringLiteral("Закрыть порт"),
                                   twips(120, 1920, 1455, 735), true, "close_port.png");
    LED1 = named(new Shape(Shape::Kind::FilledCircle, Frame1), "LED1");
    LED1->setGeometry(twips(1200, 2760, 255, 255));
    LED1->setFillColor(QColor(ledClosed));
    Label2 = label(Frame1, "Label2", QStringLiteral("Индикатор открытия порта"),
                   twips(120, 2760, 1455, 495), Label::Sizing::Fixed, arial());

    MSComm1 = named(new serial::SerialLine(this), "MSComm1");
    // Off Windows the operator can link a port name such as COM1 to a device in this folder, as
    // the hint in openFailureMessage shows.
    MSComm1->setLinkFolder(options_.settingsFolder);

    const QFont readout = fontOf(QStringLiteral("Courier New"), 18, true);
    Shape2 = named(new Shape(Shape::Kind::RectangleOutline, this), "Shape2");
    Shape2->setGeometry(twips(3720, 720, 1095, 375));
    Label11 = label(this, "Label11", QStringLiteral("0000"), twips(3855, 720, 840, 405), toCaption,
                    readout);
    setTextColour(Label11, QColor(readoutGreen));
    Label11->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label11->limitRepaints();
    Label1 = label(this, "Label1", QStringLiteral("Пройденное расстояние,мм:"),
                   twips(1920, 600, 1695, 615), Label::Sizing::Fixed, arial(12));
    // Replaces the black text colour that label() set, so that both text and filled background
    // follow the window's palette.
    Label1->setPalette(palette());
    Label1->setAutoFillBackground(true);
    Label10 = label(this, "Label10", QStringLiteral("Текущий шаг:"), twips(1920, 120, 1395, 270),
                    toCaption, arial(12));
    Label6 = label(this, "Label6", QStringLiteral("0000"), twips(3855, 120, 840, 405), toCaption,
                   readout);
    setTextColour(Label6, QColor(readoutGreen));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label6->limitRepaints();
    Shape1 = named(new Shape(Shape::Kind::RectangleOutline, this), "Shape1");
    Shape1->setGeometry(twips(3720, 120, 1095, 375));
}

void Form1::connectHandlers() {
    connectHold(btnLeft, Timer2, protocol::rotateLeftFrame);
    connectHold(btnRight, Timer3, protocol::rotateRightFrame);
    connectHold(Command2, Timer1, protocol::fineLeftFrame);
    connectHold(Command3, Timer4, protocol::fineRightFrame);
    // activated is raised by the operator's pick and not by setCurrentIndex, which is why load()
    // calls combo1Click and combo2Click itself.
    connect(Combo1, &QComboBox::activated, this, &Form1::combo1Click);
    connect(Combo2, &QComboBox::activated, this, &Form1::combo2Click);
    connect(Combo2, &QComboBox::editTextChanged, this, &Form1::combo2Change);
    connect(btnOpenPort, &QPushButton::clicked, this, &Form1::btnOpenPortClick);
    connect(btnClosePort, &QPushButton::clicked, this, &Form1::btnClosePortClick);
    connect(MSComm1, &serial::SerialLine::lost, this, &Form1::portLost);
    connect(btnLdir, &QPushButton::clicked, this, &Form1::btnLdirClick);
    connect(btnRdir, &QPushButton::clicked, this, &Form1::btnRdirClick);
    connect(btnStart, &QPushButton::clicked, this, &Form1::btnStartClick);
    connect(StepTimer, &timing::PeriodicTimer::timeout, this, &Form1::stepTimerTick);
    connect(Command1, &QPushButton::clicked, this, &Form1::command1Click);
    // Esc is the window's cancel key: it clicks "Stop" while "Stop" can be clicked.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, [this] {
        if (Command1->isEnabled())
            Command1->click();
    });
    // txtPulsePeriod has no handler: its text is read directly by each tick and by unload().
    connect(txtPulseNum, &QLineEdit::textChanged, this, &Form1::txtPulseNumChange);
    connect(txtConst, &QLineEdit::textChanged, this, &Form1::txtConstChange);
    connect(txtWidth, &QLineEdit::textChanged, this, &Form1::txtWidthChange);
}

void Form1::report(const QString& message, Wait wait) {
    // A callback in the options takes the place of the message boxes, and the wait argument then
    // has no effect.
    if (options_.report) {
        options_.report(message);
        return;
    }
    // The caption has 24 blanks in its middle and one at its end; simplified() collapses the
    // former to one and trims the latter.
    const QString title = windowTitle().simplified();
    if (wait == Wait::UntilSeen) {
        // Returns only after the box is closed. The box has no parent, since this window is on its
        // way out.
        QMessageBox::warning(nullptr, title, message);
        return;
    }
    // Not modal to the application: the panel's timers and handlers go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    // No pointer to the box is kept, so it deletes itself when closed; show() returns at once and
    // the caller goes on.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Applies the settings file line by line, raising the Click and Change events that each value
// raises when set. A line that is missing, or whose value the panel cannot take, leaves its
// control in the design state; the other lines still apply.
void Form1::load() {
    const settings::SettingsLines lines =
        settings::readLines(settings::filePath(options_.settingsFolder))
            .value_or(settings::SettingsLines{});
    auto number = [&lines](int line) -> std::optional<double> {
        if (!lines[line])
            return std::nullopt;
        return numbers::leadingNumber(*lines[line]);
    };
    auto listIndex = [](std::optional<double> value, const QComboBox* box) -> std::optional<int> {
        // -1 is accepted because it is the combo box's own index for no selection, which unload()
        // can save. With ten ports the accepted range is -1 to 9.
        const auto index = value ? numbers::roundedToInt16(*value) : std::nullopt;
        if (!index || *index < -1 || *index >= box->count())
            return std::nullopt;
        return *index;
    };

    const auto port = number(0);
    // The file keeps the port number, one more than its list index: 3 is checked as index 2, while
    // 11 gives index 10, which is out of range, so port 1 is used.
    vars_.portNumber = port && listIndex(*port - 1, Combo1) ? *port : 1.0;

    if (lines[1])
        vars_.baudText = *lines[1];
    // A list index set from code is a pick: the Click handler runs as for the operator's.
    Combo2->setCurrentIndex(listIndex(number(1), Combo2).value_or(4));
    combo2Click();

    if (const auto total = number(2)) {
        vars_.stepTotal = *total;
        setText(txtPulsePeriod, numbers::signedBlankText(vars_.stepTotal));
    }

    // Setting the text raises the handler, which reads it back, so the mirrored value ends as what
    // the box shows. Without a usable line the handler is called directly, so that vars_ takes the
    // design value, 1000, and unload() saves that. The next two entries work the same way.
    if (const auto period = number(3)) {
        vars_.stepIntervalMs = *period;
        setText(txtPulseNum, numbers::signedBlankText(vars_.stepIntervalMs));
    } else {
        txtPulseNumChange();
    }

    const auto perMetre = number(4);
    // The file holds steps per metre and the panel steps per mm: 64000 becomes 64. A value that is
    // not finite in single precision is treated like a missing line.
    const float perMm = perMetre ? numbers::roundedToSingle(*perMetre / 1000.0) : 0.0f;
    if (perMetre && std::isfinite(perMm)) {
        vars_.stepsPerMm = perMm;
        setText(txtConst, numbers::signedBlankText(vars_.stepsPerMm));
    } else {
        txtConstChange();
    }

    if (const auto length = number(5)) {
        vars_.stepLengthMm = *length;
        setText(txtWidth, numbers::signedBlankText(vars_.stepLengthMm));
    } else {
        txtWidthChange();
    }

    // 1 means left, and a different number shows right. A missing line, or a value that does not
    // fit 16 bits, counts as left.
    const auto direction = number(6);
    vars_.direction = direction ? numbers::roundedToInt16(*direction).value_or(1) : 1;
    showSelection(vars_.direction == 1);

    Combo1->setCurrentIndex(*listIndex(vars_.portNumber - 1, Combo1));
    combo1Click();

    // Both port buttons are created enabled; with no connection yet, only opening one makes sense.
    btnClosePort->setEnabled(false);
    MSComm1->setOutBufferSize(100);
}

std::optional<QString> Form1::unload() const {
    // The fields stand in the order in which load() reads the lines. The number of steps comes
    // straight from its box, and steps per mm are scaled back to steps per metre, so 64 is saved
    // as 64000.
    const settings::SavedSettings saved{
        vars_.portNumber,
        static_cast<std::int16_t>(Combo2->currentIndex()),
        numbers::leadingNumber(txtPulsePeriod->text()),
        vars_.stepIntervalMs,
        vars_.stepsPerMm * 1000.0f,
        vars_.stepLengthMm,
        vars_.direction,
    };
    const QString path = settings::filePath(options_.settingsFolder);
    if (const auto failure = settings::saveFile(path, saved))
        return QStringLiteral("Настройки не сохранены в %1: %2").arg(path, *failure);
    return std::nullopt;
}

// Text set from code raises the box's Change event, even when it does not change the text.
void Form1::setText(QLineEdit* box, const QString& text) {
    // QLineEdit::setText raises textChanged only when the text differs, so for an equal text the
    // signal is emitted by hand.
    if (box->text() == text)
        emit box->textChanged(text);
    else
        box->setText(text);
}

void Form1::combo1Click() {
    // With nothing selected the index is -1 and the number becomes 0.
    vars_.portNumber = Combo1->currentIndex() + 1;
}

void Form1::combo2Click() {
    vars_.baudText = Combo2->currentText();
}

void Form1::combo2Change() {
    vars_.baudText = Combo2->currentText();
}

void Form1::btnOpenPortClick() {
    if (MSComm1->isOpen())
        return;
    const auto port = numbers::roundedToInt16(vars_.portNumber);
    if (!port) {
        report(QStringLiteral("Порт не открыт: номер порта %1 вне допустимого диапазона.")
                   .arg(numbers::displayText(vars_.portNumber)));
        return;
    }
    MSComm1->setCommPort(*port);
    vars_.baudText = Combo2->currentText();
    // Gives for example "9600,N,8,1": speed, no parity, eight data bits, one stop bit. The speed
    // is whatever the field shows, picked or typed.
    MSComm1->setSettings(vars_.baudText + QStringLiteral(",N,8,1"));
    MSComm1->setInBufferSize(20);
    MSComm1->setRThreshold(20);
    MSComm1->setInputLen(1);
    const serial::OpenResult opened = MSComm1->open();
    // No control has changed yet, so after a failure the operator can correct the choice and try
    // again.
    if (!opened.ok()) {
        report(openFailureMessage(opened));
        return;
    }
    btnOpenPort->setEnabled(false);
    btnClosePort->setEnabled(true);
    LED1->setFillColor(QColor(ledOpen));
    // Command1 is left out because "Stop" is enabled only while a run is on.
    for (auto* sender : {btnLeft, btnRight, Command2, Command3, btnStart})
        sender->setEnabled(true);
}

void Form1::btnClosePortClick() {
    if (!MSComm1->isOpen())
        return;
    closeConnection();
}

void Form1::closeConnection() {
    // endRun() enables btnStart, so it has to come before the last loop here, which disables it.
    if (StepTimer->isActive())
        endRun();
    for (auto* sender : {Command1, Command2, Command3})
        sender->setEnabled(false);
    MSComm1->close();
    // The streams are stopped here rather than left to the release of a button that is being
    // disabled.
    endHolds();
    btnOpenPort->setEnabled(true);
    btnClosePort->setEnabled(false);
    LED1->setFillColor(QColor(ledClosed));
    for (auto* sender : {btnLeft, btnRight, btnStart})
        sender->setEnabled(false);
}

void Form1::portLost(const QString& reason) {
    // The connection is closed first, so the panel behind the non-modal box already shows the port
    // as closed.
    closeConnection();
    report(QStringLiteral("Связь с портом %1 (%2) потеряна, порт закрыт.\nПричина: %3")
               .arg(portName(), MSComm1->devicePath(), reason));
}

void Form1::connectHold(CommandButton* button, timing::PeriodicTimer* timer,
                        const protocol::MotionFrame& frame) {
    // The lambdas hold their own copies of the frame and the timer pointer, so they do not depend
    // on the arguments outliving this call.
    connect(button, &CommandButton::mouseDown, this, [=, this] { holdMouseDown(timer, frame); });
    connect(button, &CommandButton::mouseUp, this, [=, this] { holdMouseUp(timer); });
    connect(button, &CommandButton::mouseLost, this, [=, this] { holdMouseUp(timer); });
    connect(timer, &timing::PeriodicTimer::timeout, this, [=, this] { send(frame); });
}

void Form1::holdMouseDown(timing::PeriodicTimer* timer, const protocol::MotionFrame& frame) {
    if (timer->isActive())
        return;
    // The first frame goes out with the press itself and the timer repeats it, every 120 ms for
    // Timer2 and Timer3 and every 100 ms for Timer1 and Timer4.
    send(frame);
    timer->start();
}

void Form1::holdMouseUp(timing::PeriodicTimer* timer) {
    timer->stop();
}

void Form1::endHolds() {
    for (timing::PeriodicTimer* timer : {Timer1, Timer2, Timer3, Timer4})
        timer->stop();
}

void Form1::send(const protocol::MotionFrame& frame) {
    // The result is not looked at: while the button is held, the next tick sends the same frame
    // again.
    MSComm1->write(frame);
}

void Form1::btnLdirClick() {
    // The choice applies to the next run; a run under way keeps the direction byte taken at its
    // start.
    vars_.direction = 1;
    showSelection(true);
}

void Form1::btnRdirClick() {
    vars_.direction = 0;
    showSelection(false);
}

// The selected direction is shown by which button is disabled and by Label8.
void Form1::showSelection(bool left) {
    // The button of the selected direction is the disabled one, and btnStartClick reads the
    // direction back from that.
    btnLdir->setEnabled(!left);
    btnRdir->setEnabled(left);
    Label8->setCaption(left ? QStringLiteral("Налево") : QStringLiteral("Направо"));
}

void Form1::btnStartClick() {
    if (StepTimer->isActive())
        return;
    // Entries the timer or the frame cannot carry are refused before anything changes.
    const double periodEntry = numbers::leadingNumber(txtPulseNum->text());
    const auto period = numbers::roundedToInt32(periodEntry);
    // An entry of 0.3 rounds to 0 and is refused, as is a period that does not fit 32 bits.
    if (!period || *period < 1) {
        report(QStringLiteral("Пуск не выполнен: «Период шагов,мс» равен %1, а допустимо "
                              "от 1 до %2 мс.")
                   .arg(numbers::displayText(periodEntry))
                   .arg(std::numeric_limits<std::int32_t>::max()));
        return;
    }
    // A step of 10 mm at 64 steps per mm gives 640 motor steps. A fraction is dropped: 2.5 mm at
    // 1.5 steps per mm is 3.75 and gives 3.
    const double count = numbers::floored(numbers::leadingNumber(txtWidth->text()) *
                                          numbers::leadingNumber(txtConst->text()));
    // Written as a negated range so that NaN, which fails these comparisons, is refused too. The
    // cast to 16 bits and the dereferenced encoding below rely on this check.
    if (!(count >= 0 && count <= protocol::maxMotorSteps)) {
        report(QStringLiteral("Пуск не выполнен: «Длина шага,мм» × «Число шагов на мм» даёт %1 "
                              "шагов двигателя на шаг, а допустимо от 0 до %2.")
                   .arg(numbers::displayText(count))
                   .arg(protocol::maxMotorSteps));
        return;
    }
    btnStart->setEnabled(false);
    Command1->setEnabled(true);
    StepTimer->setInterval(*period);
    StepTimer->start();
    vars_.motorSteps = static_cast<std::int16_t>(count);
    // Only the count bytes are kept; the direction byte is the run's own.
    const protocol::MotionFrame counted =
        *protocol::encodeMotion(vars_.motorSteps, protocol::Direction::Left);
    // The count is fixed for the whole run, so later edits of the step length or the steps per mm
    // do not change its frames.
    vars_.countLow = counted[0];
    vars_.countHigh = counted[1];
    // Here 1 means right, the reverse of vars_.direction: btnLdir is enabled while right is
    // selected.
    vars_.runDirectionByte = btnLdir->isEnabled() ? 1 : 0;
    vars_.stepIndex = 0;
}

void Form1::stepTimerTick() {
    // The index is raised before the test, so it counts from 1: with a total of 10, ticks 1 to 10
    // each send a frame and tick 11 ends the run, one period after the last step.
    ++vars_.stepIndex;
    // Read from the box at each tick, so an edit takes effect during a run: a total lowered
    // beneath the current index ends it at the next tick.
    const double stepTotal = numbers::leadingNumber(txtPulsePeriod->text());
    if (!(static_cast<double>(vars_.stepIndex) <= stepTotal)) {
        endRun();
        return;
    }
    // A step counts once its frame is on its way: one that the line cannot take ends the run.
    const auto sent =
        MSComm1->write(protocol::frameOf(vars_.countLow, vars_.countHigh, vars_.runDirectionByte));
    if (sent != serial::WriteResult::Sent) {
        // A port lost in the write has ended the run and said so already.
        if (!MSComm1->isOpen())
            return;
        // The run ends before the message is shown; the step named there is the first one that did
        // not go out.
        endRun();
        report(sent == serial::WriteResult::BufferFull
                   ? QStringLiteral("Пуск остановлен на шаге %1: линия к приводу не успевает за "
                                    "периодом шагов. Увеличьте период или скорость порта.")
                         .arg(vars_.stepIndex)
                   : QStringLiteral("Пуск остановлен на шаге %1: порт не принял кадр.")
                         .arg(vars_.stepIndex));
        return;
    }
    const double index = static_cast<double>(vars_.stepIndex);
    Label6->setCaption(numbers::displayText(index));
    // The distance is the step index times the entered length, not a sum of motor steps: step 3 at
    // 10 mm shows 30. Changing the length during a run therefore rescales the whole distance.
    Label11->setCaption(numbers::displayText(index * numbers::leadingNumber(txtWidth->text())));
}

// Stop: the motor halts after the frames already on the line, not after a queue of them.
void Form1::command1Click() {
    // The timer stops before the queue is emptied, so that no further frame is queued after the
    // discard.
    endRun();
    MSComm1->discardPending();
}

// A run that ends by itself, or because the line fell behind, lets every step it counted go
// out; closing the port drops what is still queued.
void Form1::endRun() {
    // The readouts are left alone and show the last step sent until the next run sends its first.
    StepTimer->stop();
    Command1->setEnabled(false);
    btnStart->setEnabled(true);
}

void Form1::txtPulseNumChange() {
    vars_.stepIntervalMs = numbers::leadingNumber(txtPulseNum->text());
}

void Form1::txtConstChange() {
    // Rounded to single precision as in load(), so that typed and loaded values are kept alike.
    vars_.stepsPerMm = numbers::roundedToSingle(numbers::leadingNumber(txtConst->text()));
}

void Form1::txtWidthChange() {
    vars_.stepLengthMm = numbers::leadingNumber(txtWidth->text());
}

QString Form1::portName() const {
    // Takes the number held by the line, not the list's current selection, so that a message names
    // the port that was tried.
    return QStringLiteral("COM%1").arg(MSComm1->commPort());
}

QString Form1::openFailureMessage(const serial::OpenResult& result) const {
    using serial::OpenFailure;
    const QString port = portName();
    const QString settingsText = MSComm1->settings();
    QString reason;
    QString hint;
    switch (result.failure) {
    case OpenFailure::None:
    case OpenFailure::AlreadyOpen:
        // btnOpenPortClick does not get this far: it returns early when the port is open and asks
        // for a message only after a failure.
        return {};
    case OpenFailure::NoPortChosen:
        return QStringLiteral(
            "Порт не открыт: порт не выбран. Выберите порт в списке «COM - порт».");
    case OpenFailure::InvalidSettings:
        // Quotes the speed alone, the one part of the line settings that the operator enters;
        // SettingsRefused quotes the whole string.
        reason = QStringLiteral("скорость «%1» не является целым положительным числом")
                     .arg(vars_.baudText);
        hint = QStringLiteral("Выберите скорость из списка.");
        break;
    case OpenFailure::DeviceNotFound:
        reason = QStringLiteral("устройство не найдено");
#ifdef Q_OS_WIN
        hint =
            QStringLiteral("Проверьте, что адаптер подключён и в системе есть порт %1.").arg(port);
#else
        hint = QStringLiteral("Подключите адаптер или свяжите порт с устройством:\n"
                              "ln -s /dev/ttyUSB0 %1")
                   .arg(QDir(options_.settingsFolder).filePath(port));
#endif
        break;
    case OpenFailure::PermissionDenied:
        reason = QStringLiteral("нет прав доступа к устройству");
#ifndef Q_OS_WIN
        hint = QStringLiteral("Добавьте пользователя в группу dialout (sudo usermod -aG dialout "
                              "$USER) и войдите в систему заново.");
#endif
        break;
    case OpenFailure::Busy:
        reason = QStringLiteral("устройство занято другой программой");
        hint = QStringLiteral("Закройте программу, которая использует порт.");
        break;
    case OpenFailure::SettingsRefused:
        reason = QStringLiteral("устройство не принимает параметры линии «%1»").arg(settingsText);
        hint = QStringLiteral("Выберите другую скорость.");
        break;
    case OpenFailure::Other:
        // The hint stays empty here and its line is left out, so the system's own detail, when
        // there is one, has to explain the failure.
        reason = QStringLiteral("ошибка устройства");
        break;
    }
    // arg() with several strings replaces the markers in one pass, so a percent sign followed by a
    // digit inside a path or reason is not taken for another marker.
    QString message =
        QStringLiteral("Порт %1 (%2) не открыт: %3.").arg(port, result.devicePath, reason);
    if (!result.detail.isEmpty())
        message += QStringLiteral("\nСообщение системы: %1").arg(result.detail);
    if (!hint.isEmpty())
        message += u'\n' + hint;
    return message;
}

} // namespace panel
