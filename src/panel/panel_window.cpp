// SPDX-License-Identifier: MIT
#include "panel.h"

#include "accessibility.h"
#include "direction_selection.h"
#include "focus_hand_over.h"
#include "hold_buttons.h"
#include "hold_streams.h"
#include "layout.h"
#include "motion/motion_engine.h"
#include "never_minimised.h"
#include "operator_messages.h"
#include "port_connection.h"
#include "settings_keeper.h"
#include "step_run.h"
#include "title_bar.h"
#include "widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace panel {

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

    settings_->load(options.noFolderReason);
    if (!options.startMessage.isEmpty())
        messages_->reportWhenShown(OperatorMessages::Kind::Start, options.startMessage);
    connection_->startClosed();
    messages_->note(QStringLiteral("Панель запущена, папка настроек: %1.")
                        .arg(settingsFolder_.isEmpty() ? QStringLiteral("нет") : settingsFolder_));
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::wire() {
    const PanelControls& c = controls_;
    engine_ = new motion::MotionEngine(this);
    connection_ =
        new PortConnection({c.portList, c.baudList, c.openButton, c.closeButton, c.portIndicator},
                           *engine_, *messages_, settingsFolder_, this);
    holds_ = new HoldStreams(holdButtonsOf(c), *engine_, *messages_, this);
    direction_ = new DirectionSelection(c.leftDirectionButton, c.rightDirectionButton,
                                        c.directionCaption, this);
    run_ = new StepRun({c.startButton, c.stopButton, c.stepCountBox, c.stepPeriodBox,
                        c.stepLengthBox, c.stepsPerMmBox, c.currentStepReadout, c.distanceReadout},
                       *direction_, *engine_, *messages_, this);
    settings_ = std::make_unique<SettingsKeeper>(
        settingsFolder_,
        SettingsEntries{*connection_, c.portList, c.baudList, c.stepCountBox, c.stepPeriodBox,
                        c.stepsPerMmBox, c.stepLengthBox, *direction_},
        *messages_);

    new NeverMinimised(this);
    new TitleBars(this);
    connect(connection_, &PortConnection::portChanged, holds_, &HoldStreams::setPortOpen);
    connect(connection_, &PortConnection::portChanged, run_, &StepRun::setPortOpen);
}

void PanelWindow::arrangeFocus() {
    const PanelControls& c = controls_;
    setTabCycle({c.portList, c.baudList, c.openButton, c.closeButton, c.stepCountBox,
                 c.stepPeriodBox, c.stepLengthBox, c.stepsPerMmBox, c.leftDirectionButton,
                 c.rightDirectionButton, c.startButton, c.stopButton});
    // The hold buttons act on the mouse press and release only: a click gives them the focus,
    // the Tab key passes them by.
    for (const HoldButton& hold : holdButtonsOf(c))
        hold.button->setFocusPolicy(Qt::ClickFocus);

    focus_ = new FocusHandOver(this);
    focus_->add(c.leftDirectionButton, c.rightDirectionButton);
    focus_->add(c.rightDirectionButton, c.leftDirectionButton);
    focus_->add(c.openButton, c.closeButton);
    focus_->add(c.closeButton, c.openButton);
    focus_->add(c.startButton, c.stopButton);
    focus_->add(c.stopButton, c.startButton);
    // Closing the port disables the hold buttons; opening it again is what is left to do.
    for (const HoldButton& hold : holdButtonsOf(c))
        focus_->add(hold.button, c.openButton);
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

bool PanelWindow::isRunning() const {
    return run_->isRunning();
}

void PanelWindow::closeTakenAway(Display display) {
    displayGone_ = display == Display::Gone;
    QCloseEvent event;
    QCoreApplication::sendEvent(this, &event);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // The window is going away with everything it holds: the port is closed first, which ends
    // every stream, so that no tick still due can reach the line, not even while a last message
    // waits for the operator.
    connection_->closeIfOpen();
    messages_->note(settings_->saveAtClose(displayGone_));
    event->accept();
    emit closed();
}

} // namespace panel
