// SPDX-License-Identifier: MIT
#pragma once
// The real panel window on a real serial layer, whose port COM1 is a pseudo-terminal that the
// test reads at the other end. Messages for the operator are collected instead of shown.

#include "motion/motion_engine.h"
#include "numbers/numbers.h"
#include "panel/direction_selection.h"
#include "panel/hold_buttons.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/port_connection.h"
#include "panel/step_run.h"
#include "panel/widgets.h"
#include "pseudo_terminal.h"
#include "x_input.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// What a control is, for a row's name or a failure: its kind and what a screen reader calls it,
// or where it stands when it has no name.
inline QByteArray describe(const QWidget* control) {
    const QString kind =
        QString::fromLatin1(control->metaObject()->className()).section(QStringLiteral("::"), -1);
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control));
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    return (name.isEmpty()
                ? QStringLiteral("%1 at %2,%3").arg(kind).arg(control->x()).arg(control->y())
                : QStringLiteral("%1 \"%2\"").arg(kind, name))
        .toUtf8();
}

struct PanelFixture {
    QTemporaryDir folder;
    PseudoTerminal far;
    QStringList messages;
    // Runs as each message arrives, before the panel goes on.
    std::function<void()> onMessage;
    std::unique_ptr<panel::PanelWindow> form;
    std::unique_ptr<support::XInput> x;

    // Starts the panel, from the given settings file when there is one; with a log of its
    // messages and events where one is given, and showing the operator's message boxes
    // instead of collecting the messages where asked.
    enum class Messages { Collected, Shown };
    void start(const std::optional<QByteArray>& config = std::nullopt, panel::EventLog log = {},
               Messages messagesGo = Messages::Collected) {
        QVERIFY(folder.isValid());
        QVERIFY(far.isValid());
        QVERIFY(far.linkAsPort(folder.path(), 1));
        if (config) {
            QFile file(configPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*config);
        }
        panel::PanelOptions options{
            .settingsFolder = folder.path(), .report = {}, .log = std::move(log)};
        if (messagesGo == Messages::Collected)
            options.report = [this](const QString& m) {
                messages << m;
                if (onMessage)
                    onMessage();
            };
        form = std::make_unique<panel::PanelWindow>(std::move(options));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    QString configPath() const { return folder.filePath(QStringLiteral("config.inf")); }
    QByteArray config() const {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The window's controls, by what they are.
    const panel::PanelControls& c() const { return form->controls(); }
    // The control a `_data` row names by its member.
    QWidget* widget(const panel::layout::Member& member) const {
        QWidget* found = panel::layout::widgetOf(c(), member);
        if (!found)
            qFatal("a row names no control");
        return found;
    }

    // The engine, which holds the line and sends every frame.
    motion::MotionEngine* line() const { return &form->engine(); }
    bool running() const { return form->isRunning(); }
    bool streaming(motion::Hold hold) const { return form->engine().isStreaming(hold); }
    // A run or any hold stream.
    bool anyStream() const {
        for (int hold = 0; hold < motion::holdCount; ++hold)
            if (streaming(motion::Hold(hold)))
                return true;
        return running();
    }
    // The stream of a hold button.
    motion::Hold holdOf(const QAbstractButton* button) const {
        for (const panel::HoldButton& held : panel::holdButtonsOf(c()))
            if (held.button == button)
                return held.hold;
        qFatal("not a hold button");
    }
    // A press and a release of a hold button that the display server itself sees, as the
    // operator's are: a hold goes on only while the server says a button is down. Through XTEST
    // where the display has it, else Qt's own events.
    void pressHold(QAbstractButton* held, Qt::MouseButton mouse = Qt::LeftButton) {
        if (!x)
            x = support::XInput::open();
        if (!x) {
            QTest::mousePress(held, mouse);
            return;
        }
        x->moveTo(held->mapToGlobal(held->rect().center()));
        x->press(mouse);
        QTRY_VERIFY(streaming(holdOf(held)));
    }
    void releaseHold(QAbstractButton* held, Qt::MouseButton mouse = Qt::LeftButton) {
        if (!x) {
            QTest::mouseRelease(held, mouse);
            return;
        }
        x->release(mouse);
        QTRY_VERIFY(!streaming(holdOf(held)));
    }

    // Runs `action` once, as soon as the current-step read-out shows `step`.
    void whenStepShown(int step, std::function<void()> action) {
        auto* look = new QTimer(form.get());
        QObject::connect(look, &QTimer::timeout, form.get(), [this, look, step, action] {
            if (c().currentStepReadout->text() != QString::number(step))
                return;
            look->stop();
            look->deleteLater();
            action();
        });
        look->start(1);
    }
    QColor led() const { return c().portIndicator->fillColor(); }
    // The panel's values besides its controls, as its parts hold them, and as the settings file
    // and the run read them from the entries.
    struct Variables {
        double portNumber = 0;
        QString baudText;
        double stepIntervalMs = 0;
        float stepsPerMm = 0;
        double stepLengthMm = 0;
        std::int16_t direction = 0;
        std::int16_t motorSteps = 0;
        std::int64_t stepIndex = 0;
    };
    Variables vars() const {
        const panel::RunState run = form->run().state();
        return {form->connection().portNumber(),
                form->connection().baudText(),
                numbers::leadingNumber(c().stepPeriodBox->text()),
                numbers::roundedToSingle(numbers::leadingNumber(c().stepsPerMmBox->text())),
                numbers::leadingNumber(c().stepLengthBox->text()),
                form->direction().direction(),
                run.motorSteps,
                run.stepIndex};
    }

    void click(QAbstractButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }

    // A pick from the list, as the operator makes it: open the list and click the entry.
    void pick(QComboBox* box, int row) const {
        box->showPopup();
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        const QModelIndex entry = box->model()->index(row, 0);
        view->scrollTo(entry);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
        QTRY_VERIFY(!view->isVisible());
    }

    // Replaces the text of an entry by typing, as the operator does.
    void type(QLineEdit* box, const QString& text) const {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    // Everything still on its way, once the serial layer has handed it all to the line.
    QByteArray drain() {
        if (!QTest::qWaitFor([this] { return line()->bytesWaiting() == 0; }, 5000))
            qWarning("the serial layer still holds bytes");
        return far.readAtLeast(1, 50);
    }

    // Opens COM1, at the given baud rate when there is one. A run whose frames come about as
    // fast as the line carries them at 9600 baud lags a frame behind, which Stop then drops:
    // such runs pick a faster line.
    void openPort(const QString& baudRate = {}) {
        if (!baudRate.isEmpty())
            type(c().baudList->lineEdit(), baudRate);
        click(c().openButton);
        QVERIFY2(line()->isOpen(), qPrintable(messages.join(u'\n')));
    }
};

// A control as a `_data` row carries it: by its member of the window's controls.
Q_DECLARE_METATYPE(panel::layout::Member)
using ButtonMember = panel::CommandButton* panel::PanelControls::*;
Q_DECLARE_METATYPE(ButtonMember)
