// SPDX-License-Identifier: MIT
#pragma once
// An orderly end on SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, a shutdown, the
// terminal going away): the signal closes the application's windows on the user-interface
// thread, exactly as the close box does, so that the settings are saved, every stream ends and
// the port is released. A second signal while that close is under way ends the program at
// once, as the signal would have without this. SIGPIPE is ignored, so that a standard error
// whose reader has gone away never ends the panel. Elsewhere than on Unix it does nothing.

#include <QObject>

#include <array>

class QSocketNotifier;

namespace app {

class SignalClose : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; only one may live at a time.
    explicit SignalClose(QObject* parent = nullptr);
    // The signals take their default action again.
    ~SignalClose() override;
    SignalClose(const SignalClose&) = delete;
    SignalClose& operator=(const SignalClose&) = delete;

private:
    void onSignalled();

    // The handler writes each signal's number into one end; the user-interface thread reads
    // them from the other.
    std::array<int, 2> pipe_{-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace app
