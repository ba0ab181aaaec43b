// SPDX-License-Identifier: MIT
#pragma once
// The control panel window: what the panel library offers. The window builds its controls from
// the layout, wires them to the parts that hold the behaviour (the port connection, the hold
// streams, the direction, the step run, the settings) and does nothing else. Every handler
// runs on the user-interface thread, one at a time.

#include "controls.h"
#include "event_log.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;

namespace motion {
class MotionEngine;
}

namespace panel {

class CommandButton;
class DirectionSelection;
class FocusHandOver;
class HoldStreams;
class Label;
class OperatorMessages;
class PortConnection;
class Shape;
class StepRun;
class SettingsKeeper;

struct PanelOptions {
    // Holds the settings file and the COMn links to the serial devices.
    QString settingsFolder;
    // Where messages for the operator go; by default a message box that does not block.
    std::function<void(const QString&)> report;
    // Why there is no settings folder, when there is none: the panel then starts from its
    // design entries, says so once, and saves nothing.
    QString noFolderReason = {};
    // Where the panel keeps a record of its messages and of the port's opening and closing; by
    // default nowhere.
    EventLog log = {};
    // What the operator is told about the start itself, once the window is on the screen (a
    // panel run in another user's home); nothing when empty.
    QString startMessage = {};
};

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(PanelOptions options, QWidget* parent = nullptr);
    ~PanelWindow() override;

    // The parts, for those who observe the panel's state.
    const PortConnection& connection() const { return *connection_; }
    const StepRun& run() const { return *run_; }
    const DirectionSelection& direction() const { return *direction_; }
    const PanelControls& controls() const { return controls_; }
    // The engine that sends every frame, for those who observe the line.
    motion::MotionEngine& engine() const { return *engine_; }
    bool isRunning() const;

    static QString caption();

    // The end of a window that the window system took away: destroyed from outside, or its
    // display gone. It is the close box's end, without the window drawn again; with the display
    // gone, a message that would wait for the operator goes to the log alone.
    enum class Display { Alive, Gone };
    void closeTakenAway(Display display);

signals:
    // The window has been closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void wire();
    void arrangeFocus();

    const QString settingsFolder_;
    PanelControls controls_{};
    motion::MotionEngine* engine_ = nullptr;
    OperatorMessages* messages_ = nullptr;
    PortConnection* connection_ = nullptr;
    HoldStreams* holds_ = nullptr;
    DirectionSelection* direction_ = nullptr;
    StepRun* run_ = nullptr;
    FocusHandOver* focus_ = nullptr;
    std::unique_ptr<SettingsKeeper> settings_;
    bool displayGone_ = false;
};

} // namespace panel
