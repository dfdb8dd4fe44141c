/*
 * Checks that a default-constructed VirtualLogger comes up, printing its error text on failure.
 */
#include "support/VirtualLogger.h"

#include <gtest/gtest.h>

TEST(SmokeE2E, VirtualLoggerStarts) {
    VirtualLogger vl;
    EXPECT_TRUE(vl.Started()) << vl.Error();
}
