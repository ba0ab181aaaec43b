// SPDX-License-Identifier: MIT
// The virtual drive: a pseudo-terminal that the panel opens as one of its ports, and a decoder
// that prints every frame it receives. For trying the panel, and checking what it sends,
// without a drive on the line.

#include "frame_decoder.h"
#include "link_record.h"
#include "options.h"
#include "settings/owned_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A signal handler may safely do little more than set a flag of this type; loop() tests it on each
// round, and the ordinary way out does the cleaning up.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) {
    stopRequested = 1;
}

using Clock = std::chrono::steady_clock;
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Owns both ends of the terminal and the link to it. The destructor undoes whatever run() got
// done, so a start that fails halfway needs no cleanup of its own.
class Drive {
public:
    explicit Drive(drive::Options options) : options_(std::move(options)) {}
    ~Drive() {
        // The link goes first, while the terminal it names is still open.
        removeLink();
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }

    int run() {
        // The order matters: the link's target is the path that openTerminal() finds.
        if (!openTerminal() || !makeLink())
            return 1;
        std::printf("virtual drive on COM%d: %s -> %s%s\n", options_.port, qPrintable(link_),
                    slavePath_.c_str(), options_.baud ? " (line emulated)" : "");
        std::printf("Ctrl+C ends it.\n");
        // Output to a pipe or file is buffered in blocks; without the flush a reader would not
        // learn that the port is ready.
        std::fflush(stdout);
        loop();
        // Up to three bytes of an unfinished frame may be left. They must be reported before
        // summary() reads the malformed count.
        report(decoder_.finish(), Clock::now());
        summary();
        return 0;
    }

private:
    bool openTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::fprintf(stderr, "virtual-drive: no pseudo-terminal: %s\n", std::strerror(errno));
            return false;
        }
        // Copied at once, since ptsname() returns a buffer that a later call may overwrite.
        slavePath_ = ::ptsname(master_);
        // Raw mode keeps the terminal from changing the data: with the usual output settings a
        // count byte of 0x0A would arrive as 0D 0A.
        termios attributes{};
        ::tcgetattr(master_, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(master_, TCSANOW, &attributes);
        // Held open so that the panel may close and open its port again without hanging up the
        // line; it also carries the flow control of the emulated line.
        slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return slave_ >= 0;
    }

    bool makeLink() {
        if (const auto failure = settings::makeFolders(options_.folder)) {
            std::fprintf(stderr, "virtual-drive: %s\n", qPrintable(*failure));
            return false;
        }
        const QString link =
            QDir(options_.folder).filePath(QStringLiteral("COM%1").arg(options_.port));
        // Claiming may itself delete a link left behind, so past the switch the name is free. The
        // cases that return leave link_ empty, and the destructor then touches nothing there.
        const drive::ClaimResult claimed = drive::claimLink(link);
        switch (claimed.claim) {
        case drive::Claim::Free:
            break;
        case drive::Claim::Replaced:
            std::printf("virtual-drive: replaced %s, left by a drive (process %lld) that has "
                        "ended\n",
                        qPrintable(link), static_cast<long long>(claimed.owner));
            break;
        case drive::Claim::Running:
            std::fprintf(stderr,
                         "virtual-drive: %s belongs to the virtual drive of process %lld, which "
                         "still runs. End it, or choose another port with --port.\n",
                         qPrintable(link), static_cast<long long>(claimed.owner));
            return false;
        case drive::Claim::Foreign:
            std::fprintf(stderr,
                         "virtual-drive: %s exists already and is not this drive's; it is left "
                         "alone. Remove it, or choose another port with --port.\n",
                         qPrintable(link));
            return false;
        }
        const drive::LinkRecord record{QCoreApplication::applicationPid(),
                                       QString::fromStdString(slavePath_)};
        if (const auto failure = drive::makeLink(link, record)) {
            std::fprintf(stderr, "virtual-drive: cannot make %s: %s\n", qPrintable(link),
                         qPrintable(*failure));
            return false;
        }
        // Set only after success, as this is what removeLink() goes by.
        link_ = link;
        return true;
    }

    // Only the link that still points at this drive's terminal is removed.
    void removeLink() {
        if (!link_.isEmpty())
            drive::removeLink(
                link_, {QCoreApplication::applicationPid(), QString::fromStdString(slavePath_)});
        link_.clear();
    }

    void loop() {
        // Guards each use of *options_.baud below, which must not be read when empty.
        const bool emulated = options_.baud.has_value();
        // Ten bit times for each byte: at 9600 baud about 1.04 ms, so a four-byte frame takes
        // about 4.17 ms.
        const auto byteTime = emulated ? std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(10.0 / *options_.baud))
                                       : Clock::duration::zero();
        Clock::time_point lineFreeAt = Clock::now();
        bool held = false;
        while (!stopRequested) {
            Clock::time_point now = Clock::now();
            // The emulated line takes the next bytes only once it has sent the last ones.
            if (emulated && held && now >= lineFreeAt) {
                ::tcflow(slave_, TCOON);
                held = false;
            }
            int timeoutMs = 200;
            // The cast cuts off the fraction and the 1 makes up for it: 4.17 ms left gives a wait
            // of 5, not a wake-up just too early. The upper bound keeps the stop flag looked at.
            if (emulated && held)
                timeoutMs =
                    std::clamp(static_cast<int>(millisecondsBetween(now, lineFreeAt)) + 1, 1, 200);
            pollfd descriptor{master_, POLLIN, 0};
            // Covers both a timeout and a signal that interrupts the wait; either way the loop's
            // condition is tested again.
            if (::poll(&descriptor, 1, timeoutMs) <= 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // Read again because poll() may have waited since the last reading.
            now = Clock::now();
            if (emulated) {
                ::tcflow(slave_, TCOOFF);
                held = true;
            }
            for (ssize_t i = 0; i < n; ++i) {
                Clock::time_point arrival = now;
                if (emulated) {
                    // An idle line starts at now, a busy one carries on from its last byte. Four
                    // bytes read together at 0 ms on an idle 9600 baud line end at about 1.04,
                    // 2.08, 3.13 and 4.17 ms, and the frame gets the last of these.
                    lineFreeAt = std::max(lineFreeAt, now) + byteTime;
                    arrival = lineFreeAt;
                }
                report(decoder_.feed(buffer[i]), arrival);
            }
        }
    }

    void report(const std::vector<drive::DecoderEvent>& events, Clock::time_point at) {
        for (const auto& event : events) {
            if (event.kind == drive::DecoderEvent::Kind::Malformed) {
                std::printf("malformed: %zu byte(s):", event.bytes.size());
                for (const std::uint8_t byte : event.bytes)
                    std::printf(" %02X", byte);
                std::printf("\n");
                // Malformed bytes are printed without a time and do not start the clock.
                continue;
            }
            // The first frame is the zero of the time column, so it prints 0.0 ms and later ones
            // their distance from it.
            if (!firstFrame_)
                firstFrame_ = at;
            std::printf("%10.1f ms  %5d steps  %-5s  position %9lld steps",
                        millisecondsBetween(*firstFrame_, at), event.frame.count,
                        event.frame.right ? "right" : "left",
                        static_cast<long long>(event.frame.position));
            // At 64 steps per mm, position 640 prints as 10.000 mm; a position to the left is
            // negative.
            if (options_.stepsPerMm)
                std::printf("  %12.3f mm", event.frame.position / *options_.stepsPerMm);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    void summary() {
        std::printf("frames %lld, steps left %lld, steps right %lld, net position %+lld steps",
                    static_cast<long long>(decoder_.frames()),
                    static_cast<long long>(decoder_.stepsLeft()),
                    static_cast<long long>(decoder_.stepsRight()),
                    static_cast<long long>(decoder_.position()));
        if (options_.stepsPerMm)
            std::printf(" (%+.3f mm)", decoder_.position() / *options_.stepsPerMm);
        std::printf(", malformed bytes %lld\n", static_cast<long long>(decoder_.malformedBytes()));
        std::fflush(stdout);
    }

    drive::Options options_;
    // -1 means not open; the destructor closes only what was opened.
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    QString link_;
    drive::FrameDecoder decoder_;
    std::optional<Clock::time_point> firstFrame_;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VIRTUAL_DRIVE_VERSION));
    // No options means there is nothing to run, and the parser's own status becomes the exit
    // status.
    const drive::Parsed parsed = drive::parseOptions(app);
    if (!parsed.options)
        return parsed.exitStatus;
    // Installed before the drive exists, so a signal during the start also ends in the destructor
    // and leaves no link behind.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // The temporary lives until run() has returned, then removes the link and closes the terminal
    // before main() ends.
    return Drive(*parsed.options).run();
}
