// Must not build: the flight data know no serial port.
#include "link/SerialDevice.h"
