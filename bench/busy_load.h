// SPDX-License-Identifier: MIT
#pragma once
// One busy process per core, for measuring under full load. The benchmark starts them and ends
// them; each also ends by itself after a bound, and with the benchmark if that dies first.

#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class BusyLoad {
public:
    explicit BusyLoad(int boundSeconds) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0)
                spin(boundSeconds);
            if (pid > 0)
                children_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (const pid_t pid : children_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : children_)
            ::waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    std::size_t processes() const { return children_.size(); }

private:
    // The child: nothing but arithmetic and the clock, then _exit; it touches nothing of Qt.
    [[noreturn]] static void spin(int boundSeconds) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        timespec start{}, t{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        volatile unsigned long sink = 0;
        for (;;) {
            for (int i = 0; i < 1'000'000; ++i)
                sink = sink + static_cast<unsigned long>(i);
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            if (t.tv_sec - start.tv_sec >= boundSeconds)
                ::_exit(0);
        }
    }

    std::vector<pid_t> children_;
};

} // namespace bench
