#pragma once
// The control panel window: the port column, the hold-to-rotate buttons and the step run, with
// the state they share. Every handler runs on the user-interface thread, one at a time.

#include "protocol/motion_frame.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace serial {
class SerialLine;
struct OpenResult;
} // namespace serial

namespace timing {
class PeriodicTimer;
} // namespace timing

namespace panel {

class CommandButton;
class Label;
class Shape;

// The panel's values besides its controls.
struct PanelVariables {
    double portNumber = 0;
    QString baudText;
    double stepTotal = 0;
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
};

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(PanelOptions options, QWidget* parent = nullptr);
    ~Form1() override;

    const PanelVariables& variables() const { return vars_; }

    static QString caption();

signals:
    // The window has been closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    // Messages normally leave the panel running behind them; the last one before the window
    // goes away waits until the operator has seen it.
    enum class Wait { No, UntilSeen };
    void report(const QString& message, Wait wait = Wait::No);

    void load();
    std::optional<QString> unload() const;
    void setText(QLineEdit* box, const QString& text);

    void combo1Click();
    void combo2Click();
    void combo2Change();
    void btnOpenPortClick();
    void btnClosePortClick();
    void closeConnection();
    void portLost(const QString& reason);

    void connectHold(CommandButton* button, timing::PeriodicTimer* timer,
                     const protocol::MotionFrame& frame);
    void holdMouseDown(timing::PeriodicTimer* timer, const protocol::MotionFrame& frame);
    void holdMouseUp(timing::PeriodicTimer* timer);
    void endHolds();
    void send(const protocol::MotionFrame& frame);

    void btnLdirClick();
    void btnRdirClick();
    void showSelection(bool left);
    void btnStartClick();
    void stepTimerTick();
    void command1Click();
    void endRun();

    void txtPulseNumChange();
    void txtConstChange();
    void txtWidthChange();

    QString portName() const;
    QString openFailureMessage(const serial::OpenResult& result) const;

    PanelOptions options_;
    PanelVariables vars_;

    QGroupBox* Frame3 = nullptr;
    QLineEdit* txtPulsePeriod = nullptr;
    QLineEdit* txtPulseNum = nullptr;
    CommandButton* btnLdir = nullptr;
    CommandButton* btnRdir = nullptr;
    CommandButton* btnStart = nullptr;
    timing::PeriodicTimer* StepTimer = nullptr;
    QLineEdit* txtWidth = nullptr;
    CommandButton* Command1 = nullptr;
    QLineEdit* txtConst = nullptr;
    Label* Label3 = nullptr;
    Label* Label4 = nullptr;
    Label* Label7 = nullptr;
    Label* Label8 = nullptr;
    Label* Label5 = nullptr;
    Label* Label9 = nullptr;
    QGroupBox* Frame2 = nullptr;
    CommandButton* btnLeft = nullptr;
    CommandButton* btnRight = nullptr;
    timing::PeriodicTimer* Timer2 = nullptr;
    timing::PeriodicTimer* Timer3 = nullptr;
    CommandButton* Command2 = nullptr;
    CommandButton* Command3 = nullptr;
    timing::PeriodicTimer* Timer1 = nullptr;
    timing::PeriodicTimer* Timer4 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    CommandButton* btnOpenPort = nullptr;
    CommandButton* btnClosePort = nullptr;
    Shape* LED1 = nullptr;
    Label* Label2 = nullptr;
    serial::SerialLine* MSComm1 = nullptr;
    Shape* Shape2 = nullptr;
    Label* Label11 = nullptr;
    Label* Label1 = nullptr;
    Label* Label10 = nullptr;
    Label* Label6 = nullptr;
    Shape* Shape1 = nullptr;
};

} // namespace panel
