#pragma once
// The portable build has none of the Linux and POSIX extras (the terminal check, the driver's
// queue and error counters, the system's reasons for a failed write, the permission advice from
// the device's mode, Ctrl+C taken by a waiting thread): a test of one of them is skipped there,
// saying which.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

// Whether a mode that forbids writing stops this process: not root, and on Windows nobody (a
// mode there is at most the read-only attribute, which folders do not heed).
inline bool modesStopWrites() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

#if defined(_WIN32)
// Windows has the serial extras of its own, but not the system's reason for each failed write.
#define SKIP_IN_PORTABLE_BUILD(extra) GTEST_SKIP() << "the Windows build has no " << extra
inline constexpr bool PortableBuild = true;
#elif defined(WOLKENBUCH_PORTABLE)
#define SKIP_IN_PORTABLE_BUILD(extra) GTEST_SKIP() << "the portable build has no " << extra
inline constexpr bool PortableBuild = true;
#else
#define SKIP_IN_PORTABLE_BUILD(extra) static_cast<void>(0)
inline constexpr bool PortableBuild = false;
#endif
