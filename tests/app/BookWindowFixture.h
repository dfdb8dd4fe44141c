#pragma once
// A book window over an archive folder of the test's own, with what its boxes said recorded.

#include "app/book/LogbookWindow.h"
#include "support/FakeDialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class BookWindowFixture : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Flüge"));
    FakeDialogs answers;
    std::unique_ptr<LogbookWindow> window;
};
