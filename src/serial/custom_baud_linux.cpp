// SPDX-License-Identifier: MIT
// A baud rate that has no B constant (128000, 256000, a typed rate), set through termios2. Its
// header cannot meet <termios.h> in one translation unit, hence a file of its own.

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool setCustomBaudRate(int descriptor, int baudRate) {
    termios2 attributes{};
    if (::ioctl(descriptor, TCGETS2, &attributes) != 0)
        return false;
    attributes.c_cflag &= ~CBAUD;
    attributes.c_cflag |= BOTHER;
    attributes.c_cflag &= ~(CBAUD << IBSHIFT);
    attributes.c_cflag |= BOTHER << IBSHIFT;
    attributes.c_ispeed = static_cast<speed_t>(baudRate);
    attributes.c_ospeed = static_cast<speed_t>(baudRate);
    return ::ioctl(descriptor, TCSETS2, &attributes) == 0;
}

} // namespace serial
