// SPDX-License-Identifier: MIT
#pragma once
// The control panel window: what the panel library offers. The window builds its controls from
// the layout, wires them to the parts that hold the behaviour (the port connection, the hold
// streams, the direction, the step run, the settings) and does nothing else. Every handler
// runs on the user-interface thread, one at a time.

#include "event_log.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;

namespace motion {
class MotionEngine;
}

namespace panel {

class CommandButton;
class DirectionSelection;
class EntryMirrors;
class FocusHandOver;
class HoldStreams;
class Label;
class OperatorMessages;
class PortConnection;
class Shape;
class StepRun;
struct SettingsEntries;

// The panel's values besides its controls, as its parts hold them.
struct PanelVariables {
    double portNumber = 0;
    QString baudText;
    double stepIntervalMs = 0;
    float stepsPerMm = 0;
    double stepLengthMm = 0;
    std::int16_t direction = 0;
    std::int16_t motorSteps = 0;
    std::uint8_t countLow = 0;
    std::uint8_t countHigh = 0;
    std::uint8_t runDirectionByte = 0;
    std::int64_t stepIndex = 0;
};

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
};

// The window's controls. Each carries its object name from the layout, by which the window's
// structure is known; the member says what it is.
//
//   object name     member               what it is
//   Form1           (the window)         the panel
//   Frame1          -                    "COM - порт": the port column
//   Combo1          portList             the port, COM1 to COM10
//   Combo2          baudList             the baud rate; a rate typed into its field is used
//   btnOpenPort     openButton           "Открыть порт"
//   btnClosePort    closeButton          "Закрыть порт"
//   LED1            portIndicator        red while the port is closed, green while open
//   Label2          -                    "Индикатор открытия порта"
//   Frame2          -                    "Управление": the hold-to-rotate buttons
//   btnLeft         coarseLeftButton     "ВРАЩАТЬ НАЛЕВО": 50 steps left every 120 ms
//   btnRight        coarseRightButton    "ВРАЩАТЬ НАПРАВО": 50 steps right every 120 ms
//   Command2        fineLeftButton       the left "ПЛАВНО": 8 steps left every 100 ms
//   Command3        fineRightButton      the right "ПЛАВНО": 8 steps right every 100 ms
//   Frame3          -                    "Шаговый режим": the step run
//   txtPulsePeriod  stepCountBox         "Число шагов": the number of steps of a run
//   txtPulseNum     stepPeriodBox        "Период шагов,мс": the step period in ms
//   txtWidth        stepLengthBox        "Длина шага,мм": the step length in mm
//   txtConst        stepsPerMmBox        "Число шагов на мм": motor steps per mm
//   btnLdir         leftDirectionButton  "<<": selects left; disabled while left is selected
//   btnRdir         rightDirectionButton ">>": selects right; disabled while right is selected
//   Label8          directionCaption     "Налево" or "Направо", the selected direction
//   btnStart        startButton          "Start": starts a run
//   Command1        stopButton           "Stop": ends a run; Esc clicks it
//   Label6          currentStepReadout   the current step of a run
//   Label11         distanceReadout      the distance travelled, in mm
//   Shape1, Shape2  -                    the outlines around the two read-outs
//   Label1, Label3, Label4, Label5, Label7, Label9, Label10: captions of entries and read-outs
//
// The serial line and the streams' timing are not controls: the motion engine holds them, on a
// thread of its own (motion/motion_engine.h).
struct PanelControls {
    QComboBox* portList;
    QComboBox* baudList;
    CommandButton* openButton;
    CommandButton* closeButton;
    Shape* portIndicator;
    CommandButton* coarseLeftButton;
    CommandButton* coarseRightButton;
    CommandButton* fineLeftButton;
    CommandButton* fineRightButton;
    QLineEdit* stepCountBox;
    QLineEdit* stepPeriodBox;
    QLineEdit* stepLengthBox;
    QLineEdit* stepsPerMmBox;
    CommandButton* leftDirectionButton;
    CommandButton* rightDirectionButton;
    Label* directionCaption;
    CommandButton* startButton;
    CommandButton* stopButton;
    Label* currentStepReadout;
    Label* distanceReadout;
};

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(PanelOptions options, QWidget* parent = nullptr);
    ~PanelWindow() override;

    PanelVariables variables() const;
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
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    PanelControls findControls() const;
    void wire();
    void arrangeFocus();
    void undoMinimise();
    void loadSettings(const QString& noFolderReason);
    void endStreams();
    SettingsEntries settingsEntries() const;
    QString settingsPath() const;

    const QString settingsFolder_;
    PanelControls controls_{};
    motion::MotionEngine* engine_ = nullptr;
    OperatorMessages* messages_ = nullptr;
    PortConnection* connection_ = nullptr;
    HoldStreams* holds_ = nullptr;
    DirectionSelection* direction_ = nullptr;
    StepRun* run_ = nullptr;
    EntryMirrors* mirrors_ = nullptr;
    FocusHandOver* focus_ = nullptr;
    bool displayGone_ = false;
};

} // namespace panel
