// SPDX-License-Identifier: MIT
#pragma once
// The state a Windows port is set to: the line settings and the same line as on Linux (raw
// bytes, no flow control of either kind, DTR and RTS raised, no character replaced or dropped,
// and a line error that never stops the writes after it), every field set whatever the
// driver's own state held before.

#include "line_settings.h"

#include <qt_windows.h>

namespace serial {

// `inherited` is the port's state as GetCommState gave it: only the fields this does not
// know (the flow control characters and their limits) are kept.
DCB commStateFor(const DCB& inherited, const LineSettings& line);

// Reads return at once with what is there; a write waits at most 1 ms for room in the driver's
// queue and returns what it took, so that it never holds up the thread that times the frames.
COMMTIMEOUTS commTimeouts();

} // namespace serial
