#pragma once
// The portable build has none of the Linux and POSIX extras (the terminal check, the driver's
// queue and error counters, the system's reasons for a failed write, the permission advice from
// the device's mode, Ctrl+C taken by a waiting thread): a test of one of them is skipped there,
// saying which.

#include <gtest/gtest.h>

#ifdef WOLKENBUCH_PORTABLE
#define SKIP_IN_PORTABLE_BUILD(extra) GTEST_SKIP() << "the portable build has no " << extra
inline constexpr bool PortableBuild = true;
#else
#define SKIP_IN_PORTABLE_BUILD(extra) static_cast<void>(0)
inline constexpr bool PortableBuild = false;
#endif
