// SPDX-License-Identifier: MIT
#include "panel.h"

#include "accessibility.h"
#include "direction_selection.h"
#include "entry_mirrors.h"
#include "focus_hand_over.h"
#include "hold_streams.h"
#include "layout.h"
#include "motion/motion_engine.h"
#include "operator_messages.h"
#include "port_connection.h"
#include "settings/settings.h"
#include "settings_mapping.h"
#include "step_run.h"
#include "widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

namespace panel {
namespace {} // namespace

QString PanelWindow::caption() {
    return QStringLiteral("VANDREL") + QString(24, u' ') +
           QStringLiteral("Панель управления шаговым двигателем ");
}

// A tool window has no taskbar button on Windows. On X11 it would be a utility window, which
// weston's XWayland never gives the keyboard, and a dialog without a parent is on GNOME's
// taskbar whatever it asks: there the panel is a plain window that asks to be kept off the
// taskbar (app::keepOffTaskbar), with no minimise button all the same.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
constexpr Qt::WindowType panelWindowType = Qt::Window;
#else
constexpr Qt::WindowType panelWindowType = Qt::Tool;
#endif

PanelWindow::PanelWindow(PanelOptions options, QWidget* parent)
    : QWidget(parent, panelWindowType | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsFolder_(options.settingsFolder) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(caption());
    setFixedSize(layout::windowSize);
    setFont(layout::fontOf(layout::Font::Standard));
    controls_ = layout::build(this);
    messages_ = new OperatorMessages(this, std::move(options.report), std::move(options.log));
    wire();
    arrangeFocus();
    describeControls(controls_);

    loadSettings(options.noFolderReason);
    connection_->startClosed();
    messages_->note(QStringLiteral("Панель запущена, папка настроек: %1.")
                        .arg(settingsFolder_.isEmpty() ? QStringLiteral("нет") : settingsFolder_));
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::wire() {
    const PanelControls& c = controls_;
    engine_ = new motion::MotionEngine(this);
    connection_ = new PortConnection(
        {c.portList, c.baudList, c.openButton, c.closeButton, c.portIndicator, c.coarseLeftButton,
         c.coarseRightButton, c.fineLeftButton, c.fineRightButton, c.startButton, c.stopButton},
        *engine_, *messages_, settingsFolder_, this);
    using motion::Hold;
    holds_ = new HoldStreams({{{c.coarseLeftButton, Hold::CoarseLeft},
                               {c.coarseRightButton, Hold::CoarseRight},
                               {c.fineLeftButton, Hold::FineLeft},
                               {c.fineRightButton, Hold::FineRight}}},
                             *engine_, this);
    direction_ = new DirectionSelection(c.leftDirectionButton, c.rightDirectionButton,
                                        c.directionCaption, this);
    run_ = new StepRun({c.startButton, c.stopButton, c.stepCountBox, c.stepPeriodBox,
                        c.stepLengthBox, c.stepsPerMmBox, c.currentStepReadout, c.distanceReadout},
                       *direction_, *engine_, *messages_, this);
    mirrors_ = new EntryMirrors(c.stepPeriodBox, c.stepsPerMmBox, c.stepLengthBox, this);

    connect(connection_, &PortConnection::closing, this, &PanelWindow::endStreams);
    // Esc is the window's cancel key: it clicks "Stop" while "Stop" can be clicked.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, [stop = c.stopButton] {
        if (stop->isEnabled())
            stop->click();
    });
}

void PanelWindow::loadSettings(const QString& noFolderReason) {
    QString problem;
    settings::SettingsLines lines;
    if (settingsFolder_.isEmpty()) {
        problem = QStringLiteral("Настройки не будут ни прочитаны, ни сохранены: %1.")
                      .arg(noFolderReason);
    } else {
        const settings::ReadResult read = settings::readFile(settingsPath());
        lines = read.lines.value_or(settings::SettingsLines{});
        if (!read.refusal.isEmpty())
            problem = QStringLiteral("Настройки не прочитаны из %1: %2. Панель начинает с "
                                     "исходных значений.")
                          .arg(settingsPath(), read.refusal);
    }
    applySettings(lines, settingsEntries());
    // Said once the window is on the screen, so that the message stands over it.
    if (!problem.isEmpty())
        QTimer::singleShot(0, messages_, [messages = messages_, problem] {
            messages->report(OperatorMessages::Kind::Settings, problem);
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

void PanelWindow::endStreams() {
    run_->stop();
    holds_->endAll();
}

void PanelWindow::arrangeFocus() {
    const PanelControls& c = controls_;
    setTabCycle({c.portList, c.baudList, c.openButton, c.closeButton, c.stepCountBox,
                 c.stepPeriodBox, c.stepLengthBox, c.stepsPerMmBox, c.leftDirectionButton,
                 c.rightDirectionButton, c.startButton, c.stopButton});
    // The hold buttons act on the mouse press and release only: a click gives them the focus,
    // the Tab key passes them by.
    for (QWidget* hold :
         {c.coarseLeftButton, c.coarseRightButton, c.fineLeftButton, c.fineRightButton})
        hold->setFocusPolicy(Qt::ClickFocus);

    focus_ = new FocusHandOver(this);
    focus_->add(c.leftDirectionButton, c.rightDirectionButton);
    focus_->add(c.rightDirectionButton, c.leftDirectionButton);
    focus_->add(c.openButton, c.closeButton);
    focus_->add(c.closeButton, c.openButton);
    focus_->add(c.startButton, c.stopButton);
    focus_->add(c.stopButton, c.startButton);
    // Closing the port disables the hold buttons; opening it again is what is left to do.
    for (QWidget* hold :
         {c.coarseLeftButton, c.coarseRightButton, c.fineLeftButton, c.fineRightButton})
        focus_->add(hold, c.openButton);
    c.portList->setFocus(Qt::OtherFocusReason);
}

// Qt moves the focus on from a control that has just been disabled by asking its window for
// the next one in the chain.
bool PanelWindow::focusNextPrevChild(bool next) {
    QWidget* focused = focusWidget();
    if (focused && !focused->isEnabled() && focus_ && focus_->handOver(focused))
        return true;
    return QWidget::focusNextPrevChild(next);
}

QString PanelWindow::settingsPath() const {
    return settings::filePath(settingsFolder_);
}

bool PanelWindow::isRunning() const {
    return run_->isRunning();
}

PanelVariables PanelWindow::variables() const {
    const MirroredValues& mirrored = mirrors_->values();
    const RunState run = run_->state();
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
    if (!holds_)
        return;
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        holds_->endAll();
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        holds_->endAll();
        // Queued: the window system is still busy hiding the window.
        QTimer::singleShot(0, this, &PanelWindow::undoMinimise);
    }
}

// The window has no taskbar button: minimised, the operator would have no obvious way back to
// it, so it never stays minimised.
void PanelWindow::undoMinimise() {
    if (!(windowState() & Qt::WindowMinimized))
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void PanelWindow::closeTakenAway(Display display) {
    displayGone_ = display == Display::Gone;
    QCloseEvent event;
    QCoreApplication::sendEvent(this, &event);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    const QString path = settingsPath();
    std::optional<QString> saveFailure;
    // In another user's folder (root run with that user's home) nothing is saved, as the
    // panel said at start.
    const auto folderOwner = settings::otherUsersPlace(settingsFolder_);
    if (!path.isEmpty() && !folderOwner)
        saveFailure = settings::saveFile(path, gatherSettings(settingsEntries()));
    // The window is going away with everything it holds: the streams end and the port is
    // released here, so that no tick still due can reach the line, not even while a last
    // message waits for the operator.
    endStreams();
    connection_->closeIfOpen();
    if (saveFailure && displayGone_)
        messages_->note(
            QStringLiteral("сообщение: Настройки не сохранены в %1: %2.").arg(path, *saveFailure));
    else if (saveFailure)
        messages_->report(
            OperatorMessages::Kind::Settings,
            QStringLiteral("Настройки не сохранены в %1: %2.").arg(path, *saveFailure),
            OperatorMessages::Wait::UntilSeen);
    if (folderOwner)
        messages_->note(QStringLiteral("Панель закрыта, настройки не сохранены: папка %1 "
                                       "принадлежит другому пользователю (%2).")
                            .arg(settingsFolder_, *folderOwner));
    else
        messages_->note(saveFailure ? QStringLiteral("Панель закрыта, настройки не сохранены.")
                                    : QStringLiteral("Панель закрыта."));
    event->accept();
    emit closed();
}

} // namespace panel
