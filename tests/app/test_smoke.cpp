/*
 * Checks the main window as it starts and after one read. The port's answer is set before the
 * click on Startbutton; panel, boxes and LoggerButton are checked after it.
 */
#include "support/FormHarness.h"

#include <QPushButton>
#include <gtest/gtest.h>

TEST(Smoke, WindowStartsInStartState) {
    FormHarness h;
    EXPECT_EQ(h.form->windowTitle(), QStringLiteral("Wolkenbuch V1.2 Rev.4"));
    EXPECT_FALSE(h.form->Startbutton->isHidden());
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

TEST(Smoke, ReadThroughTheWindow) {
    FormHarness h;
    h.port->at(300, {15, 12, 0, 3});
    h.click(h.form->Startbutton);
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(boxes(*h.form), "----+++-");
    EXPECT_FALSE(h.form->LoggerButton->isHidden());
}
