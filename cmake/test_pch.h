#pragma once
#include "qt_pch.h"
#include <QTest>
#include <gtest/gtest.h>
