// SPDX-License-Identifier: MIT
#pragma once
// What a Windows error code (GetLastError) means for a serial port: why an open failed, or how
// an open port was lost. Plain numbers of winerror.h, so that the table is the same, and checked,
// on every system the panel is built on.

#include "open_result.h"

namespace serial {

// Codes of winerror.h that a serial port gives.
namespace windows_error {
inline constexpr int invalidFunction = 1;       // ERROR_INVALID_FUNCTION
inline constexpr int fileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr int pathNotFound = 3;          // ERROR_PATH_NOT_FOUND
inline constexpr int accessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr int invalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr int notEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr int badUnit = 20;              // ERROR_BAD_UNIT
inline constexpr int notReady = 21;             // ERROR_NOT_READY
inline constexpr int badCommand = 22;           // ERROR_BAD_COMMAND
inline constexpr int generalFailure = 31;       // ERROR_GEN_FAILURE
inline constexpr int sharingViolation = 32;     // ERROR_SHARING_VIOLATION
inline constexpr int notSupported = 50;         // ERROR_NOT_SUPPORTED
inline constexpr int deviceNotExist = 55;       // ERROR_DEV_NOT_EXIST
inline constexpr int invalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr int semaphoreTimeout = 121;    // ERROR_SEM_TIMEOUT
inline constexpr int invalidName = 123;         // ERROR_INVALID_NAME
inline constexpr int busy = 170;                // ERROR_BUSY
inline constexpr int noSuchDevice = 433;        // ERROR_NO_SUCH_DEVICE
inline constexpr int operationAborted = 995;    // ERROR_OPERATION_ABORTED
inline constexpr int ioDevice = 1117;           // ERROR_IO_DEVICE
inline constexpr int disabledByPolicy = 1260;   // ERROR_ACCESS_DISABLED_BY_POLICY
inline constexpr int privilegeNotHeld = 1314;   // ERROR_PRIVILEGE_NOT_HELD
inline constexpr int deviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED
inline constexpr int timeout = 1460;            // ERROR_TIMEOUT
inline constexpr int deviceRemoved = 1617;      // ERROR_DEVICE_REMOVED
} // namespace windows_error

// The cause of a failed open from the error of the call that failed: CreateFileW (`opening`),
// or one that sets the port up after it opened (GetCommState, SetCommState, PurgeComm).
OpenCause openCauseOfWindowsError(int error, bool opening);

// How an open port was lost, from the error of the read or write that found it.
LossKind lossKindOfWindowsError(int error);

} // namespace serial
