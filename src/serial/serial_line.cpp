#include "serial_line.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace serial {

std::optional<LineSettings> parseLineSettings(QStringView text) {
    const auto fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings line;
    bool ok = false;
    const QStringView baud = fields[0].trimmed();
    line.baudRate = baud.toInt(&ok);
    if (!ok || line.baudRate <= 0 || baud.startsWith(u'+'))
        return std::nullopt;

    const QStringView parity = fields[1].trimmed();
    if (parity.compare(u"N", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::NoParity;
    else if (parity.compare(u"E", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::EvenParity;
    else if (parity.compare(u"O", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::OddParity;
    else if (parity.compare(u"M", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::MarkParity;
    else if (parity.compare(u"S", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const QStringView dataBits = fields[2].trimmed();
    if (dataBits == u"5")
        line.dataBits = QSerialPort::Data5;
    else if (dataBits == u"6")
        line.dataBits = QSerialPort::Data6;
    else if (dataBits == u"7")
        line.dataBits = QSerialPort::Data7;
    else if (dataBits == u"8")
        line.dataBits = QSerialPort::Data8;
    else
        return std::nullopt;

    const QStringView stopBits = fields[3].trimmed();
    if (stopBits == u"1")
        line.stopBits = QSerialPort::OneStop;
    else if (stopBits == u"1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (stopBits == u"2")
        line.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return line;
}

QString devicePathForPort(int portNumber, const QString& linkFolder) {
#ifdef Q_OS_WIN
    Q_UNUSED(linkFolder);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QString link = QDir(linkFolder).filePath(QStringLiteral("COM%1").arg(portNumber));
    // A dangling link still names the port: opening it must fail, not fall through to ttyS.
    const QFileInfo info(link);
    if (!linkFolder.isEmpty() && (info.exists() || info.isSymLink()))
        return link;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

SerialLine::SerialLine(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
    connect(&port_, &QSerialPort::readyRead, this, [this] { port_.readAll(); });
}

SerialLine::~SerialLine() = default;

OpenResult SerialLine::open() {
    if (port_.isOpen())
        return {OpenFailure::AlreadyOpen, port_.portName(), {}};
    if (commPort_ < 1)
        return {OpenFailure::NoPortChosen, {}, {}};
    const QString path = devicePathForPort(commPort_, linkFolder_);
    const auto line = parseLineSettings(settings_);
    if (!line)
        return {OpenFailure::InvalidSettings, path, {}};

    port_.setPortName(path);
    port_.setBaudRate(line->baudRate);
    port_.setParity(line->parity);
    port_.setDataBits(line->dataBits);
    port_.setStopBits(line->stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Read and write: a port opened for writing only never learns that its device went away.
    if (!port_.open(QIODevice::ReadWrite))
        return failedOpen(path);
    return {OpenFailure::None, path, {}};
}

OpenResult SerialLine::failedOpen(const QString& path) const {
    OpenResult result{OpenFailure::Other, path, port_.errorString()};
    switch (port_.error()) {
    case QSerialPort::DeviceNotFoundError:
        result.failure = OpenFailure::DeviceNotFound;
        break;
    case QSerialPort::PermissionError: {
        const QFileInfo device(path);
        result.failure = device.isReadable() && device.isWritable() ? OpenFailure::Busy
                                                                    : OpenFailure::PermissionDenied;
        break;
    }
    case QSerialPort::OpenError:
        result.failure = OpenFailure::Busy;
        break;
    case QSerialPort::UnsupportedOperationError:
        result.failure = OpenFailure::SettingsRefused;
        break;
    default:
        break;
    }
    return result;
}

void SerialLine::close() {
    if (!port_.isOpen())
        return;
    discardPending();
    port_.close();
}

void SerialLine::discardPending() {
    if (port_.isOpen())
        port_.clear(QSerialPort::Output);
}

WriteResult SerialLine::write(std::span<const std::uint8_t> bytes) {
    if (!port_.isOpen())
        return WriteResult::PortClosed;
    const auto size = static_cast<qint64>(bytes.size());
    if (bytesWaiting() + size > outBufferSize_)
        return WriteResult::BufferFull;
    const qint64 written = port_.write(reinterpret_cast<const char*>(bytes.data()), size);
    // QSerialPort queues the whole block or nothing.
    if (written != size)
        return WriteResult::Failed;
    handOver();
    // The hand-over may find the device gone; the port is closed then, and the frame lost.
    return port_.isOpen() ? WriteResult::Sent : WriteResult::Failed;
}

// Gives the queue to the system now rather than at the next turn of the event loop, so that a
// frame leaves at once. Only when the line has room: QSerialPort reports a write that finds
// none as an error, which is no loss of the device.
void SerialLine::handOver() {
#ifdef Q_OS_UNIX
    pollfd descriptor{static_cast<int>(port_.handle()), POLLOUT, 0};
    if (::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLOUT))
        port_.flush();
#endif
}

qint64 SerialLine::bytesWaiting() const {
    if (!port_.isOpen())
        return 0;
    return port_.bytesToWrite() + transmitQueueBytes().value_or(0);
}

std::optional<qint64> SerialLine::transmitQueueBytes() const {
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return std::nullopt;
}

void SerialLine::onError(QSerialPort::SerialPortError error) {
    // Errors of a failed open come back as open()'s result. Once open, any error means the
    // device cannot be trusted: QSerialPort would keep reporting it in a loop on a hung-up line.
    if (error == QSerialPort::NoError || !port_.isOpen())
        return;
    const QString reason = port_.errorString();
    port_.close();
    emit lost(reason);
}

} // namespace serial
