// Must build: the book sees its own headers and the flight data's below it.
#include "logbook/Logbook.h"
#include "flightdata/FlightFile.h"
