/*
 * Starts the main window through FormHarness and checks its title, start button and error list.
 */
#include "support/FormHarness.h"

#include <QPushButton>
#include <gtest/gtest.h>

TEST(Smoke, WindowStartsInStartState) {
    FormHarness h;
    EXPECT_EQ(h.Form->windowTitle(), QStringLiteral("Wolkenbuch V1.2 Rev.4"));
    EXPECT_FALSE(h.Form->Startbutton->isHidden());
    EXPECT_TRUE(h.Errors.isEmpty());
}
