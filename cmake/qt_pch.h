// Precompiled for every target: the Qt and standard headers nearly every file includes.
#pragma once
#include <QtCore>
#include <QtGui>
#include <QtWidgets>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
