// SPDX-License-Identifier: MIT
#include "pseudo_terminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Gives a test the far end of a serial port: the master side is read here, and the slave is linked
// under a COM name for the serial layer to open. The constructor also holds the slave open itself,
// so that reads on the master do not start failing when the serial layer closes its end. If the
// terminal cannot be created or unlocked, master_ is -1 and the reads return nothing.
PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        hangUp();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw on the master's side as well, so that no byte is translated on its way in.
    termios attributes{};
    if (::tcgetattr(master_, &attributes) == 0) {
        ::cfmakeraw(&attributes);
        ::tcsetattr(master_, TCSANOW, &attributes);
    }
}

PseudoTerminal::~PseudoTerminal() {
    hangUp();
    if (slave_ >= 0)
        ::close(slave_);
}

void PseudoTerminal::suspendOutput(bool suspended) {
    if (slave_ >= 0)
        ::tcflow(slave_, suspended ? TCOOFF : TCOON);
}

// Relies on the non-blocking slave: a write that finds no room fails instead of waiting, which
// ends the loop.
qsizetype PseudoTerminal::fillUp(char filler) {
    const QByteArray chunk(512, filler);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t n = ::write(slave_, chunk.constData(), size_t(chunk.size()));
        if (n <= 0)
            return filled;
        filled += n;
    }
}

bool PseudoTerminal::linkAsPort(const QString& folder, int portNumber) const {
    QDir().mkpath(folder);
    const QString link = QDir(folder).filePath(QStringLiteral("COM%1").arg(portNumber));
    // QFile::link does not replace an existing name, so an old link has to go first.
    QFile::remove(link);
    return QFile::link(slavePath_, link);
}

QByteArray PseudoTerminal::readAvailable() {
    QByteArray bytes;
    if (master_ < 0)
        return bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray PseudoTerminal::readAtLeast(int count, int timeoutMs) {
    QByteArray bytes = readAvailable();
    const QDeadlineTimer deadline(timeoutMs);
    // On a timeout the caller gets whatever came, and the last read may bring more than count.
    while (bytes.size() < count && !deadline.hasExpired()) {
        // The serial layer writes from the event loop, so keep it turning while waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd descriptor{master_, POLLIN, 0};
        ::poll(&descriptor, 1, 5);
        bytes += readAvailable();
    }
    return bytes;
}

void PseudoTerminal::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    // Marks the master as closed, so that the destructor's call after an earlier hangUp() closes
    // nothing.
    master_ = -1;
}
