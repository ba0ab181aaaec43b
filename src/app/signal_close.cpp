// SPDX-License-Identifier: MIT
#include "signal_close.h"

#include <QApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace app {

#ifdef Q_OS_UNIX
namespace {

constexpr std::array<int, 3> closingSignals{SIGINT, SIGTERM, SIGHUP};

// A signal handler is given nothing but the signal's number, so the one place it may write to
// has to be where it can find it. Only SignalClose sets it, and only one lives at a time.
std::atomic<int> signalWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Nothing but a write: everything else waits for the user-interface thread.
extern "C" void onClosingSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd.load(), &number, 1);
    errno = savedErrno;
}

void setAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Slow system calls go on after the handler, so that Qt and the serial layer never see
    // EINTR on this account.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : closingSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

bool makePipe(std::array<int, 2>& ends) {
    if (::pipe(ends.data()) != 0)
        return false;
    for (int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        // Neither the handler nor the reader may ever wait on the pipe.
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

SignalClose::SignalClose(QObject* parent) : QObject(parent) {
    if (!makePipe(pipe_)) {
        qWarning("stepper-panel: no pipe for signals: they end the panel without saving");
        return;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalClose::onSignalled);
    signalWriteEnd.store(pipe_[1]);
    setAction(onClosingSignal);
    // A reader of the standard error that has gone away (a pipe into a pager that was quit)
    // makes the log's next entry fail instead of ending the panel before it saves.
    ::signal(SIGPIPE, SIG_IGN);
}

SignalClose::~SignalClose() {
    if (pipe_[0] < 0)
        return;
    setAction(SIG_DFL);
    signalWriteEnd.store(-1);
    for (int end : pipe_)
        ::close(end);
}

void SignalClose::onSignalled() {
    unsigned char numbers[16];
    const ssize_t count = ::read(pipe_[0], numbers, sizeof numbers);
    if (count <= 0)
        return;
    // From here on a signal ends the program as it would without this: a second one during
    // the close does not wait for the close to finish.
    setAction(SIG_DFL);
    notifier_->setEnabled(false);
    if (count > 1) {
        ::raise(numbers[count - 1]);
        return;
    }
    QApplication::closeAllWindows();
}

#else

SignalClose::SignalClose(QObject* parent) : QObject(parent) {}
SignalClose::~SignalClose() = default;
void SignalClose::onSignalled() {}

#endif

} // namespace app
