// SPDX-License-Identifier: MIT
#pragma once
// A thread's scheduling as the kernel keeps it, for the tests and the benchmark: its policy,
// real-time priority and, on the ordinary policy, its time slice (Linux only).

#include <cstdint>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace support {

// The kernel's struct sched_attr, first version: the C library declares none.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0; // without SCHED_RESET_ON_FORK
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // on the ordinary policy, the slice in ns
    std::uint64_t deadline = 0, period = 0;
};

inline SchedulingAttributes schedulingOf(pid_t thread) {
    SchedulingAttributes attributes;
    ::syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0);
    attributes.policy &= ~std::uint32_t(SCHED_RESET_ON_FORK);
    return attributes;
}

// The ordinary policy with a slice of `sliceNs`; false where the system refuses.
inline bool setOrdinary(pid_t thread, std::uint64_t sliceNs) {
    SchedulingAttributes attributes;
    attributes.runtime = sliceNs;
    return ::syscall(SYS_sched_setattr, thread, &attributes, 0) == 0;
}

} // namespace support
