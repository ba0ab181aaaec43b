// SPDX-License-Identifier: MIT
#pragma once
// The serial layer: the one way out to the drive. It opens a numbered port with its line settings
// (9600 baud, no parity, 8 data bits, 1 stop bit) and writes whole frames of raw bytes, paced by
// the line's own rate: the system is handed a frame only when, by that rate, the line has sent
// the one before, so it never holds more than the frames the line is sending (plus what the
// driver reports of its own queue, where it does). Frames that come earlier wait here, whole,
// within the output buffer size, until handOverDue() is called at nextHandOver(); a wake-up that
// comes late hands over every frame whose time has come. When the system has no room at all
// (a far end that stops reading), nothing is retried by the clock: the owner waits for the
// device to take bytes again (awaitsRoom()). A device that goes away while open is closed at
// once and its loss kept for takeLoss(). It runs no event loop and has no thread of its own:
// its owner calls it, from one thread at a time.

#include "device.h"
#include "device_path.h"
#include "line_settings.h"
#include "lock_file.h"
#include "open_result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>

namespace serial {

// A frame that counts: the owner learns how many of these a discard dropped (a step run's
// frames, whose steps the drive then never gets).
enum class Counted { No, Yes };

struct Dropped {
    int frames = 0;  // every frame dropped
    int counted = 0; // those of them written as Counted::Yes
};

enum class WriteResult {
    Sent,       // on its way, or queued whole to go at its time
    PortClosed, // nothing written: the port is not open
    BufferFull, // nothing written: the bytes would not fit the output buffer
    Failed,     // nothing reached the line: the device refused the bytes or went away
};

class SerialLine {
public:
    using Clock = std::chrono::steady_clock;

    SerialLine();
    virtual ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Where COMn links are looked for.
    void setLinkFolder(const QString& folder) { linkFolder_ = folder; }
    // Where the classic lock file is looked for and written: the system's lock folders.
    void setLockFolders(const QStringList& folders) { lockFolders_ = folders; }
    QStringList lockFolders() const { return lockFolders_; }

    void setOutBufferSize(int bytes) { outBufferSize_ = bytes; }
    int outBufferSize() const { return outBufferSize_; }
    void setCommPort(int portNumber) { commPort_ = portNumber; }
    int commPort() const { return commPort_; }
    void setLineSettings(const LineSettings& line) { line_ = line; }
    const LineSettings& lineSettings() const { return line_; }

    // Opens the device behind the port by its own path (links resolved), so that its lock is
    // the device's whatever link led to it.
    OpenResult open();
    // Closes the port. The frames still queued here are dropped, whole; the frame on its way
    // finishes. Returns how many frames were dropped.
    int close();
    bool isOpen() const { return device_.isOpen(); }
    // The open device's descriptor, to wait on for a hang-up and for room; -1 while closed.
    std::intptr_t handle() const { return device_.handle(); }
    // The port as the operator knows it (the COMn link), and the device that was opened.
    QString devicePath() const { return devicePath_; }
    QString resolvedPath() const { return resolvedPath_; }

    // One frame, handed to the system whole when the line is free, queued whole until it is,
    // or not taken at all.
    WriteResult write(std::span<const std::uint8_t> bytes, Counted counted = Counted::No);
    // The bytes written and not yet on the line: those queued here and those the line is still
    // sending (by its rate, or by the driver's count where that is larger).
    qint64 bytesWaiting() const;
    // The frames queued here, waiting for their time.
    int framesQueued() const;
    // Drops the frames queued here, whole, and never what the system holds: the frame on its
    // way finishes.
    Dropped discardPending();

    // When the next queued frame is due for the system; nothing when none waits, or when the
    // system has no room (then awaitsRoom()).
    std::optional<Clock::time_point> nextHandOver() const;
    // The system took nothing of the last frame offered: frames wait until the device is
    // writable again, which the owner waits for on handle().
    bool awaitsRoom() const { return awaitingRoom_ && !queue_.empty(); }
    // Hands the queued frames that are due to the system: every one whose time on the line has
    // come by the line's rate, however late the call.
    void handOverDue();
    // Drops what the drive sent, and notices a line that hung up.
    void serviceInput();
    // The system said the device hung up or failed (a wait saw it): the port is closed.
    void noteHangUp();

    // The device failed while open (unplugged, hung up): the port is closed already, and this
    // tells why, once.
    std::optional<LossReason> takeLoss() { return std::exchange(loss_, std::nullopt); }

protected:
    // The system's own transmit queue, when it reports one.
    virtual std::optional<qint64> transmitQueueBytes() const;

private:
    struct Frame {
        QByteArray bytes;
        Clock::time_point queuedAt;
        Counted counted = Counted::No;
        bool started = false; // its first bytes are on the line: it must finish, not be dropped
    };
    OpenResult failedOpen(OpenResult resolved, const Device::Failure& failure);
    // Hands bytes to the system, as if they went on the line at `start`; returns how many it
    // took, or -1 when the device is gone.
    qint64 handToSystem(std::span<const std::uint8_t> bytes, Clock::time_point start);
    void noteSystemQueue(Clock::time_point now);
    qint64 bytesOnTheirWay(Clock::time_point now) const;
    Clock::duration lineTime(qint64 bytes) const { return characterTime_ * bytes; }
    void loseDevice(int systemError, const QString& detail);

    Device device_;
    std::optional<LossReason> loss_;
    std::deque<Frame> queue_;
    qint64 queuedBytes_ = 0;
    // When the line will have sent all that the system was handed, by its rate.
    Clock::time_point lineFreeAt_{};
    // The system had no room for the head of the queue.
    bool awaitingRoom_ = false;
    std::chrono::nanoseconds characterTime_{};
    QString devicePath_;
    QString resolvedPath_;
    QString linkFolder_;
    QStringList lockFolders_ = systemLockFolders();
    int outBufferSize_ = 512;
    int commPort_ = 1;
    LineSettings line_ = *LineSettings::withRate(u"9600");
};

} // namespace serial
