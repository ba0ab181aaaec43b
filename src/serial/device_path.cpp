// SPDX-License-Identifier: MIT
#include "device_path.h"

#include "reasons/reasons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#endif

namespace serial {

// Port 3 becomes COM3 on Windows; elsewhere it is the link folder's COM3 or, without such an
// entry, /dev/ttyS2, since ttyS nodes count from 0.
QString devicePathForPort(int portNumber, const QString& linkFolder) {
#ifdef Q_OS_WIN
    Q_UNUSED(linkFolder);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QString link = QDir(linkFolder).filePath(QStringLiteral("COM%1").arg(portNumber));
    // A dangling link still names the port: opening it must fail, not fall through to ttyS.
    const QFileInfo info(link);
    // QDir takes an empty folder name as the current directory, so without the first test a COMn
    // entry in the working directory could be picked. exists() follows the link and is false for a
    // dangling one; isSymLink() catches that case.
    if (!linkFolder.isEmpty() && (info.exists() || info.isSymLink()))
        return link;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

#ifdef Q_OS_UNIX
namespace {

// A uid without an account is shown as its number, so the message can still name an owner.
QString ownerName(uid_t uid) {
    if (const auto account = reasons::accountOf(uid))
        return account->name;
    return QString::number(uid);
}

// The strings of the entry lie in `buffer`, so the name is copied into a QString before the buffer
// goes. A return of 0 with `found` still null means there is no such group; that, like an entry
// too large for the buffer, gives the number instead.
QString groupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// The account's groups as the user database has them, which a new login would give; the
// process's own groups are those of the login it was started in.
bool accountInGroup(gid_t gid) {
    const auto account = reasons::accountOf(::getuid());
    if (!account)
        return false;
    const QByteArray name = account->name.toLocal8Bit();
    // `count` goes in as the room there is and comes back as the number of groups. With 100 groups
    // the first call fails and, in glibc, sets `count` to 100, so the second call has enough room.
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(name.constData(), account->group, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(name.constData(), account->group, groups.data(), &count) < 0)
            return false;
    }
    // Cuts off the entries that were not filled: they are zero and would make every account look
    // like a member of group 0.
    groups.resize(count);
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Who may open the device, for a message that names the remedy that helps.
void describeAccess(OpenResult& result) {
    struct stat device {};
    // When the device cannot be looked at, the access fields keep their defaults and the failure
    // is reported without them.
    if (::stat(QFile::encodeName(result.resolvedPath).constData(), &device) != 0)
        return;
    result.deviceOwner = ownerName(device.st_uid);
    result.deviceGroup = groupName(device.st_gid);
    result.deviceMode = device.st_mode;
    result.deviceGroupIsRoot = device.st_gid == 0;
    result.userInDeviceGroup = accountInGroup(device.st_gid);
}

// Takes the error number as a value because the string conversions and system calls on the way may
// overwrite errno; callers save it first. Owner, group and mode are gathered only for a refused
// access whose path was resolved: a refusal during the resolving itself has no device to describe.
OpenResult failed(OpenCause cause, const QString& path, const QString& resolved, int error) {
    OpenResult result;
    result.cause = cause;
    result.devicePath = path;
    result.resolvedPath = resolved;
    result.systemError = error;
    if (error != 0)
        result.detail = QString::fromLocal8Bit(std::strerror(error));
    if (cause == OpenCause::AccessDenied && !resolved.isEmpty())
        describeAccess(result);
    return result;
}

// Serves lstat, realpath, stat, open and tcgetattr alike. ENOTTY comes from tcgetattr on something
// that opened but is no terminal; a loop of links (ELOOP) ends as Other.
OpenCause causeOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenCause::DeviceMissing;
    case EIO:
        return OpenCause::DeviceGone;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenCause::AccessDenied;
    case EBUSY:
        return OpenCause::InUse;
    case EISDIR:
    case ENOTTY:
        return OpenCause::NotSerialDevice;
    default:
        return OpenCause::Other;
    }
}

} // namespace
#endif

OpenResult resolveDevice(const QString& path) {
    OpenResult result;
    result.devicePath = path;
    result.resolvedPath = path;
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(path);
    struct stat entry {};
    // lstat looks at the entry itself, so a dangling link passes here and only a missing or
    // unreachable entry fails. That is what lets the next step tell the two apart.
    if (::lstat(encoded.constData(), &entry) != 0) {
        const int error = errno;
        return failed(causeOfOpenError(error), path, {}, error);
    }
    char resolved[PATH_MAX];
    if (::realpath(encoded.constData(), resolved) == nullptr) {
        const int error = errno;
        // With COM1 linked to an unplugged /dev/ttyUSB0, lstat succeeded and realpath now says
        // ENOENT: the link is there, its target is not.
        if (S_ISLNK(entry.st_mode) && error == ENOENT) {
            OpenResult dangling = failed(OpenCause::DanglingLink, path, {}, error);
            dangling.linkTarget = QFile::symLinkTarget(path);
            if (dangling.linkTarget.isEmpty()) {
                char target[PATH_MAX];
                // readlink writes no terminating zero, so exactly `n` bytes are taken.
                const ssize_t n = ::readlink(encoded.constData(), target, sizeof target);
                if (n > 0)
                    dangling.linkTarget = QFile::decodeName(QByteArray(target, n));
            }
            return dangling;
        }
        return failed(causeOfOpenError(error), path, {}, error);
    }
    result.resolvedPath = QFile::decodeName(resolved);
    struct stat device {};
    // The device can vanish between realpath and this call, so the failure is handled although the
    // path was just resolved.
    if (::stat(resolved, &device) != 0) {
        const int error = errno;
        return failed(causeOfOpenError(error), path, result.resolvedPath, error);
    }
    // Only a character device can be a terminal; the rest would open and then refuse the line
    // settings, which says nothing true about them.
    if (!S_ISCHR(device.st_mode))
        return failed(OpenCause::NotSerialDevice, path, result.resolvedPath, ENOTTY);
#endif
    return result;
}

// Takes no lock and leaves the line settings as they are; the descriptor is closed again before
// the result is built. On Windows nothing is tried and the cause is None.
OpenResult probeDevice(const QString& path, const QString& resolvedPath) {
#ifdef Q_OS_UNIX
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the program's controlling terminal.
    const int descriptor = ::open(QFile::encodeName(resolvedPath).constData(),
                                  O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return failed(causeOfOpenError(error), path, resolvedPath, error);
    }
    termios attributes{};
    // errno is saved before the close, which may change it.
    const int error = ::tcgetattr(descriptor, &attributes) == 0 ? 0 : errno;
    ::close(descriptor);
    if (error != 0)
        return failed(causeOfOpenError(error), path, resolvedPath, error);
#endif
    OpenResult result;
    result.cause = OpenCause::None;
    result.devicePath = path;
    result.resolvedPath = resolvedPath;
    return result;
}

QStringList namedSerialDevices(const QString& folder) {
    QStringList devices;
    const QDir names(folder);
    // QDir::System is what lists device nodes and dangling links; exists() then follows each link
    // and drops those that lead nowhere. A missing folder gives an empty list.
    for (const QString& name : names.entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(names.filePath(name)))
            devices << names.filePath(name);
    return devices;
}

// Nothing is merged: an adapter with a name under by-id is listed by that name and again by its
// ttyUSB or ttyACM node.
QStringList availableSerialDevices() {
    QStringList devices;
#ifndef Q_OS_WIN
    devices << namedSerialDevices(QStringLiteral("/dev/serial/by-id"));
    const QDir dev(QStringLiteral("/dev"));
    const QStringList adapters = {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")};
    for (const QString& name : dev.entryList(adapters, QDir::System, QDir::Name))
        devices << dev.filePath(name);
#endif
    return devices;
}

} // namespace serial
