// SPDX-License-Identifier: MIT
// The serial device on Windows: a handle set by SetCommState, with time-outs that never wait.
#include "device.h"

#include <qt_windows.h>

namespace serial {

Device Device::open(const QString& path, const LineSettings& line, const QString& lockFile,
                    std::optional<Failure>* failure) {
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
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ::GetCommState(port, &settings);
    settings.BaudRate = DWORD(line.baudRate);
    settings.fBinary = TRUE;
    settings.ByteSize = BYTE(line.dataBits);
    settings.fParity = line.parity != Parity::None;
    settings.Parity = line.parity == Parity::Even    ? EVENPARITY
                      : line.parity == Parity::Odd   ? ODDPARITY
                      : line.parity == Parity::Mark  ? MARKPARITY
                      : line.parity == Parity::Space ? SPACEPARITY
                                                     : NOPARITY;
    settings.StopBits = line.stopBits == StopBits::Two          ? TWOSTOPBITS
                        : line.stopBits == StopBits::OneAndHalf ? ONE5STOPBITS
                                                                : ONESTOPBIT;
    settings.fOutxCtsFlow = settings.fOutxDsrFlow = FALSE;
    settings.fOutX = settings.fInX = FALSE;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    // Reads return at once with what is there, writes never wait for the line.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    if (!::SetCommState(port, &settings) || !::SetCommTimeouts(port, &timeouts)) {
        *failure = Failure{Failure::Settings, int(::GetLastError())};
        device.close();
    }
    return device;
}

std::int64_t Device::write(std::span<const std::uint8_t> bytes, int* systemError) const {
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), DWORD(bytes.size()), &written,
                     nullptr)) {
        *systemError = int(::GetLastError());
        return -1;
    }
    return written;
}

bool Device::dropInput(int* systemError) const {
    std::uint8_t bytes[256];
    DWORD read = 0;
    do {
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), bytes, sizeof bytes, &read, nullptr)) {
            *systemError = int(::GetLastError());
            return false;
        }
    } while (read > 0);
    return true;
}

std::optional<std::int64_t> Device::transmitQueueBytes() const {
    COMSTAT status{};
    DWORD errors = 0;
    if (::ClearCommError(reinterpret_cast<HANDLE>(handle_), &errors, &status))
        return status.cbOutQue;
    return std::nullopt;
}

void Device::close() {
    if (handle_ == -1)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

} // namespace serial
