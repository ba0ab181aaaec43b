// SPDX-License-Identifier: MIT
// The serial device on Windows: a handle opened for this program alone, its state set whole
// from a checked GetCommState, time-outs that never let a write wait, and both queues purged.
#include "device.h"

#include "comm_state_windows.h"

namespace serial {

namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

BYTE parityOf(Parity parity) {
    switch (parity) {
    case Parity::Even:
        return EVENPARITY;
    case Parity::Odd:
        return ODDPARITY;
    case Parity::Mark:
        return MARKPARITY;
    case Parity::Space:
        return SPACEPARITY;
    case Parity::None:
        break;
    }
    return NOPARITY;
}

BYTE stopBitsOf(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::OneAndHalf:
        return ONE5STOPBITS;
    case StopBits::Two:
        return TWOSTOPBITS;
    case StopBits::One:
        break;
    }
    return ONESTOPBIT;
}

} // namespace

DCB commStateFor(const DCB& inherited, const LineSettings& line) {
    DCB state = inherited;
    state.DCBlength = sizeof state;
    state.BaudRate = DWORD(line.baudRate);
    state.ByteSize = BYTE(line.dataBits);
    state.Parity = parityOf(line.parity);
    state.StopBits = stopBitsOf(line.stopBits);
    state.fBinary = TRUE;
    state.fParity = line.parity != Parity::None;
    // No flow control: the drive has no handshake lines and sends nothing.
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDsrSensitivity = FALSE;
    state.fTXContinueOnXoff = TRUE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    // Raised while the port is open, as Linux raises them at the open.
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    // Every byte as it came: none replaced on a parity error, no zero byte dropped.
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    // Otherwise one framing or parity error would make every later write fail until the error
    // is cleared.
    state.fAbortOnError = FALSE;
    return state;
}

COMMTIMEOUTS commTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // All zero would mean no time-out at all: a write would wait as long as the adapter does.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 1;
    return timeouts;
}

Device Device::open(const QString& path, const LineSettings& line, const QString& lockFile,
                    std::optional<Failure>* failure) {
    // Windows itself holds a port for one handle at a time: no lock file is needed.
    Q_UNUSED(lockFile);
    Device device;
    const QString name = QStringLiteral("\\\\.\\") + path;
    HANDLE port =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        *failure = Failure{Failure::Open, int(::GetLastError())};
        return device;
    }
    device.handle_ = reinterpret_cast<std::intptr_t>(port);
    DCB inherited{};
    inherited.DCBlength = sizeof inherited;
    if (!::GetCommState(port, &inherited)) {
        *failure = Failure{Failure::Settings, int(::GetLastError())};
        device.close();
        return device;
    }
    DCB state = commStateFor(inherited, line);
    COMMTIMEOUTS timeouts = commTimeouts();
    if (!::SetCommState(port, &state) || !::SetCommTimeouts(port, &timeouts) ||
        // What an earlier program left in either queue never reaches the drive or the panel.
        !::PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
        *failure = Failure{Failure::Settings, int(::GetLastError())};
        device.close();
    }
    return device;
}

std::int64_t Device::write(std::span<const std::uint8_t> bytes, int* systemError) const {
    DWORD written = 0;
    if (!::WriteFile(handleOf(handle_), bytes.data(), DWORD(bytes.size()), &written, nullptr)) {
        const DWORD error = ::GetLastError();
        // The time-out ended the write: the driver took what `written` says.
        if (error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT)
            return written;
        *systemError = int(error);
        return -1;
    }
    return written;
}

bool Device::dropInput(int* systemError) const {
    std::uint8_t bytes[256];
    DWORD read = 0;
    do {
        if (!::ReadFile(handleOf(handle_), bytes, sizeof bytes, &read, nullptr)) {
            *systemError = int(::GetLastError());
            return false;
        }
    } while (read > 0);
    // A port whose device is gone answers here too, where a read of nothing succeeds.
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(handleOf(handle_), &errors, &status)) {
        *systemError = int(::GetLastError());
        return false;
    }
    return true;
}

std::optional<std::int64_t> Device::transmitQueueBytes() const {
    COMSTAT status{};
    DWORD errors = 0;
    if (::ClearCommError(handleOf(handle_), &errors, &status))
        return status.cbOutQue;
    return std::nullopt;
}

void Device::close() {
    if (handle_ == -1)
        return;
    ::CloseHandle(handleOf(handle_));
    handle_ = -1;
}

} // namespace serial
