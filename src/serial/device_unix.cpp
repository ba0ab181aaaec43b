// SPDX-License-Identifier: MIT
// The serial device on Unix: a descriptor, termios, TIOCEXCL and flock.
#include "device.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

#ifdef Q_OS_LINUX
// custom_baud_linux.cpp: rates without a B constant, through termios2.
bool setCustomBaudRate(int descriptor, int baudRate);
#endif

namespace {

speed_t standardSpeed(int rate) {
    switch (rate) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
#ifdef B460800
    case 460800:
        return B460800;
    case 921600:
        return B921600;
#endif
    default:
        return B0;
    }
}

tcflag_t characterSize(int bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Raw bytes both ways, no flow control, the modem lines ignored.
bool applyLineSettings(int descriptor, const LineSettings& line) {
    termios attributes{};
    if (::tcgetattr(descriptor, &attributes) != 0)
        return false;
    ::cfmakeraw(&attributes);
    attributes.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
#ifdef CMSPAR
    attributes.c_cflag &= ~CMSPAR;
#endif
    attributes.c_cflag |= CLOCAL | CREAD | characterSize(line.dataBits);
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (line.stopBits != StopBits::One)
        attributes.c_cflag |= CSTOPB;
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Even:
        attributes.c_cflag |= PARENB;
        break;
    case Parity::Odd:
        attributes.c_cflag |= PARENB | PARODD;
        break;
#ifdef CMSPAR
    case Parity::Mark:
        attributes.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        attributes.c_cflag |= PARENB | CMSPAR;
        break;
#endif
    default:
        errno = EINVAL;
        return false;
    }
    // With at least one byte asked for, a read on an empty line says EAGAIN, and only a line that
    // hung up reads as its end.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    const speed_t speed = standardSpeed(line.baudRate);
    if (speed != B0 && ::cfsetspeed(&attributes, speed) != 0)
        return false;
    if (::tcsetattr(descriptor, TCSANOW, &attributes) != 0)
        return false;
    if (speed != B0)
        return true;
#ifdef Q_OS_LINUX
    return setCustomBaudRate(descriptor, line.baudRate);
#else
    errno = EINVAL;
    return false;
#endif
}

bool createLockFile(const QString& path) {
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    // The classic form: the process id in ten columns and a line end.
    const QByteArray content = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
    const bool written =
        ::write(file, content.constData(), size_t(content.size())) == ssize_t(content.size());
    ::close(file);
    if (!written)
        ::unlink(QFile::encodeName(path).constData());
    return written;
}

} // namespace

Device Device::open(const QString& path, const LineSettings& line, const QString& lockFile,
                    std::optional<Failure>* failure) {
    Device device;
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *failure = Failure{Failure::Open, errno};
        return device;
    }
    device.handle_ = descriptor;
    // The device itself is the lock every panel takes, whoever runs it: flock is kept by the
    // kernel with the open descriptor, so a crashed panel leaves nothing behind.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::ioctl(descriptor, TIOCEXCL) != 0) {
        *failure = Failure{Failure::Exclusive, errno == EWOULDBLOCK ? EBUSY : errno};
        device.close();
        return device;
    }
    if (!applyLineSettings(descriptor, line)) {
        *failure = Failure{Failure::Settings, errno};
        device.close();
        return device;
    }
    ::tcflush(descriptor, TCIOFLUSH);
    if (!lockFile.isEmpty() && createLockFile(lockFile))
        device.lockFile_ = lockFile;
    return device;
}

std::int64_t Device::write(std::span<const std::uint8_t> bytes, int* systemError) const {
    for (;;) {
        const ssize_t n = ::write(int(handle_), bytes.data(), bytes.size());
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *systemError = errno;
        return -1;
    }
}

bool Device::dropInput(int* systemError) const {
    // One read tells a line that hung up (its end of file) or failed; whatever else the drive
    // sent is flushed whole, so that input costs two calls however fast it comes.
    std::uint8_t bytes[64];
    ssize_t n = 0;
    do
        n = ::read(int(handle_), bytes, sizeof bytes);
    while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        *systemError = n == 0 ? 0 : errno;
        return false;
    }
    if (n > 0)
        ::tcflush(int(handle_), TCIFLUSH);
    return true;
}

std::optional<std::int64_t> Device::transmitQueueBytes() const {
#ifdef TIOCOUTQ
    int queued = 0;
    if (::ioctl(int(handle_), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return std::nullopt;
}

void Device::close() {
    if (handle_ == -1)
        return;
    // The kernel keeps the exclusive mode with the terminal, not with the descriptor: while
    // another descriptor holds the terminal (a pseudo-terminal's far end), it would stay after
    // this close and refuse every later open but root's. It belongs to whoever holds the flock,
    // so a device that was refused here for being busy keeps the mode its holder set.
    const int descriptor = int(handle_);
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        ::ioctl(descriptor, TIOCNXCL);
    ::close(descriptor);
    handle_ = -1;
    if (!lockFile_.isEmpty())
        ::unlink(QFile::encodeName(lockFile_).constData());
    lockFile_.clear();
}

} // namespace serial
