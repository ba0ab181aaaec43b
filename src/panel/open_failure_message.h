// SPDX-License-Identifier: MIT
#pragma once
// The operator's messages about the port: one that would not open (which port, which device,
// what happened, and what to do about it) and one that was lost while open. Every reason is in
// Russian, from the kind of failure and the system's error number.

#include <QString>
#include <QStringList>

namespace serial {
struct OpenResult;
struct LossReason;
} // namespace serial

namespace panel {

struct OpenAttempt {
    QString portName;     // COMn
    QString lineSettings; // "9600,N,8,1"
    QString baudText;     // the baud rate as the operator gave it
    QString linkFolder;   // where the COMn links live
    QStringList devices;  // the serial devices that are there, to name in the hint
    qint64 ownProcess;    // this panel's process id, for a lock it holds itself
};

QString openFailureMessage(const serial::OpenResult& result, const OpenAttempt& attempt);

// Why an open port was lost.
QString lossReason(const serial::LossReason& reason);

} // namespace panel
