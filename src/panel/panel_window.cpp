#include "panel.h"

#include "direction_selection.h"
#include "entry_mirrors.h"
#include "hold_streams.h"
#include "layout.h"
#include "operator_messages.h"
#include "port_connection.h"
#include "serial/serial_line.h"
#include "settings/settings.h"
#include "settings_mapping.h"
#include "step_run.h"
#include "timing/periodic_timer.h"
#include "widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QShortcut>

namespace panel {
namespace {

template <typename Control> Control* namedControl(const QWidget* window, const char* name) {
    auto* control = window->findChild<Control*>(QLatin1String(name));
    if (!control)
        qFatal("the layout has no %s of the expected kind", name);
    return control;
}

} // namespace

QString PanelWindow::caption() {
    return QStringLiteral("VANDREL") + QString(24, u' ') +
           QStringLiteral("Панель управления шаговым двигателем ");
}

PanelWindow::PanelWindow(PanelOptions options, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsFolder_(options.settingsFolder) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(caption());
    setWindowIcon(QIcon(QStringLiteral(":/pictures/panel.png")));
    setFixedSize(layout::windowSize);
    setFont(layout::fontOf(layout::Font::Standard));
    layout::build(this);
    controls_ = findControls();
    messages_ = new OperatorMessages(this, std::move(options.report));
    wire();

    applySettings(settings::readLines(settingsPath()).value_or(settings::SettingsLines{}),
                  settingsEntries());
    connection_->startClosed();
}

PanelWindow::~PanelWindow() = default;

PanelControls PanelWindow::findControls() const {
    using timing::PeriodicTimer;
    return {
        .portFrame = namedControl<QGroupBox>(this, "Frame1"),
        .portList = namedControl<QComboBox>(this, "Combo1"),
        .baudList = namedControl<QComboBox>(this, "Combo2"),
        .openButton = namedControl<CommandButton>(this, "btnOpenPort"),
        .closeButton = namedControl<CommandButton>(this, "btnClosePort"),
        .portIndicator = namedControl<Shape>(this, "LED1"),
        .line = namedControl<serial::SerialLine>(this, "MSComm1"),
        .holdFrame = namedControl<QGroupBox>(this, "Frame2"),
        .coarseLeftButton = namedControl<CommandButton>(this, "btnLeft"),
        .coarseRightButton = namedControl<CommandButton>(this, "btnRight"),
        .fineLeftButton = namedControl<CommandButton>(this, "Command2"),
        .fineRightButton = namedControl<CommandButton>(this, "Command3"),
        .coarseLeftTimer = namedControl<PeriodicTimer>(this, "Timer2"),
        .coarseRightTimer = namedControl<PeriodicTimer>(this, "Timer3"),
        .fineLeftTimer = namedControl<PeriodicTimer>(this, "Timer1"),
        .fineRightTimer = namedControl<PeriodicTimer>(this, "Timer4"),
        .runFrame = namedControl<QGroupBox>(this, "Frame3"),
        .stepCountBox = namedControl<QLineEdit>(this, "txtPulsePeriod"),
        .stepPeriodBox = namedControl<QLineEdit>(this, "txtPulseNum"),
        .stepLengthBox = namedControl<QLineEdit>(this, "txtWidth"),
        .stepsPerMmBox = namedControl<QLineEdit>(this, "txtConst"),
        .leftDirectionButton = namedControl<CommandButton>(this, "btnLdir"),
        .rightDirectionButton = namedControl<CommandButton>(this, "btnRdir"),
        .directionCaption = namedControl<Label>(this, "Label8"),
        .startButton = namedControl<CommandButton>(this, "btnStart"),
        .stopButton = namedControl<CommandButton>(this, "Command1"),
        .stepTimer = namedControl<PeriodicTimer>(this, "StepTimer"),
        .currentStepReadout = namedControl<Label>(this, "Label6"),
        .distanceReadout = namedControl<Label>(this, "Label11"),
    };
}

void PanelWindow::wire() {
    const PanelControls& c = controls_;
    serial::SerialLine& line = *c.line;
    connection_ = new PortConnection(
        {c.portList, c.baudList, c.openButton, c.closeButton, c.portIndicator, c.coarseLeftButton,
         c.coarseRightButton, c.fineLeftButton, c.fineRightButton, c.startButton, c.stopButton},
        line, *messages_, settingsFolder_, this);
    holds_ =
        new HoldStreams({{{c.coarseLeftButton, c.coarseLeftTimer, protocol::rotateLeftFrame},
                          {c.coarseRightButton, c.coarseRightTimer, protocol::rotateRightFrame},
                          {c.fineLeftButton, c.fineLeftTimer, protocol::fineLeftFrame},
                          {c.fineRightButton, c.fineRightTimer, protocol::fineRightFrame}}},
                        line, this);
    direction_ = new DirectionSelection(c.leftDirectionButton, c.rightDirectionButton,
                                        c.directionCaption, this);
    run_ = new StepRun({c.startButton, c.stopButton, c.stepTimer, c.stepCountBox, c.stepPeriodBox,
                        c.stepLengthBox, c.stepsPerMmBox, c.currentStepReadout, c.distanceReadout},
                       *direction_, line, *messages_, this);
    mirrors_ = new EntryMirrors(c.stepPeriodBox, c.stepsPerMmBox, c.stepLengthBox, this);

    connect(connection_, &PortConnection::closing, this, [this] {
        if (run_->isRunning())
            run_->end();
        holds_->endAll();
    });
    // Esc is the window's cancel key: it clicks "Stop" while "Stop" can be clicked.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, [stop = c.stopButton] {
        if (stop->isEnabled())
            stop->click();
    });
}

SettingsEntries PanelWindow::settingsEntries() const {
    return {*connection_,
            controls_.portList,
            controls_.baudList,
            controls_.stepCountBox,
            controls_.stepPeriodBox,
            controls_.stepsPerMmBox,
            controls_.stepLengthBox,
            *mirrors_,
            *direction_};
}

QString PanelWindow::settingsPath() const {
    return settings::filePath(settingsFolder_);
}

PanelVariables PanelWindow::variables() const {
    const MirroredValues& mirrored = mirrors_->values();
    const RunState& run = run_->state();
    return {
        .portNumber = connection_->portNumber(),
        .baudText = connection_->baudText(),
        .stepIntervalMs = mirrored.stepIntervalMs,
        .stepsPerMm = mirrored.stepsPerMm,
        .stepLengthMm = mirrored.stepLengthMm,
        .direction = direction_->direction(),
        .motorSteps = run.motorSteps,
        .countLow = run.countLow,
        .countHigh = run.countHigh,
        .runDirectionByte = run.runDirectionByte,
        .stepIndex = run.stepIndex,
    };
}

// A motor must never turn on after the operator let go: when the window loses activation the
// release may go elsewhere, so every stream ends here.
void PanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && holds_)
        holds_->endAll();
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    const QString path = settingsPath();
    const auto saveFailure = settings::saveFile(path, gatherSettings(settingsEntries()));
    // The window is going away with everything it holds: the port is released here so that no
    // tick still due can reach the line.
    controls_.line->close();
    if (saveFailure)
        messages_->report(QStringLiteral("Настройки не сохранены в %1: %2").arg(path, *saveFailure),
                          OperatorMessages::Wait::UntilSeen);
    event->accept();
    emit closed();
}

} // namespace panel
