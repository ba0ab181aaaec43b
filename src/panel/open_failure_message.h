#pragma once
// The operator's message for a port that would not open: which port, which device, why, and
// what to do about it.

#include <QString>

namespace serial {
struct OpenResult;
}

namespace panel {

struct OpenAttempt {
    QString portName;     // COMn
    QString lineSettings; // "9600,N,8,1"
    QString baudText;     // the baud rate as the operator gave it
    QString linkFolder;   // where the COMn links live
};

QString openFailureMessage(const serial::OpenResult& result, const OpenAttempt& attempt);

} // namespace panel
