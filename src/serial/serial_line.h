#pragma once
// The serial layer: the one way out to the drive. It opens a numbered port with a line settings
// text such as "9600,N,8,1", writes whole frames of raw bytes, and never lets more than its
// output buffer size wait for the line. Received bytes are read and dropped. A device that goes
// away while open is closed at once and reported once through lost().

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

namespace serial {

struct LineSettings {
    qint32 baudRate = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// "<baud>,<parity N|E|O|M|S>,<data bits 5-8>,<stop bits 1|1.5|2>"; the baud rate must be a
// positive whole number.
std::optional<LineSettings> parseLineSettings(QStringView text);

// The device behind port number n. On Windows it is COMn. Elsewhere it is the entry COMn of the
// link folder when there is one (a link to /dev/ttyUSB0, say), otherwise /dev/ttyS<n-1>.
QString devicePathForPort(int portNumber, const QString& linkFolder);

enum class OpenFailure {
    None,
    NoPortChosen,    // port number below 1
    InvalidSettings, // the line settings text does not parse
    DeviceNotFound,
    PermissionDenied,
    Busy,            // another program holds the device
    SettingsRefused, // the device does not take the line settings
    AlreadyOpen,
    Other,
};

struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    QString devicePath;
    QString detail; // the system's own words, when it gave any
    bool ok() const { return failure == OpenFailure::None; }
};

enum class WriteResult {
    Sent,
    PortClosed, // nothing written: the port is not open
    BufferFull, // nothing written: the bytes would not fit the output buffer
    Failed,     // nothing reached the line: the device refused the bytes or went away
};

class SerialLine : public QObject {
    Q_OBJECT
public:
    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    // Where COMn links are looked for.
    void setLinkFolder(const QString& folder) { linkFolder_ = folder; }
    QString linkFolder() const { return linkFolder_; }

    void setOutBufferSize(int bytes) { outBufferSize_ = bytes; }
    int outBufferSize() const { return outBufferSize_; }
    void setCommPort(int portNumber) { commPort_ = portNumber; }
    int commPort() const { return commPort_; }
    void setSettings(const QString& text) { settings_ = text; }
    QString settings() const { return settings_; }

    OpenResult open();
    // Closes the port; what is still queued for the line is dropped, not sent.
    void close();
    bool isOpen() const { return port_.isOpen(); }
    QString devicePath() const { return port_.portName(); }

    // One frame, written whole in one write or not at all.
    WriteResult write(std::span<const std::uint8_t> bytes);
    // The bytes written and not yet on the line, as far as the system tells.
    qint64 bytesWaiting() const;
    // Drops what is still queued for the line, ours and the system's.
    void discardPending();

signals:
    // The device failed while open (unplugged, hung up); the port is closed already.
    void lost(const QString& reason);

protected:
    // The system's own transmit queue, when it reports one.
    virtual std::optional<qint64> transmitQueueBytes() const;

private:
    void onError(QSerialPort::SerialPortError error);
    void handOver();
    OpenResult failedOpen(const QString& path) const;

    QSerialPort port_;
    QString linkFolder_;
    int outBufferSize_ = 512;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,N,8,1");
};

} // namespace serial
