// Must build: the link layer sees its own headers and the flight data's below it.
#include "flightdata/FlightFile.h"
#include "link/LoggerSession.h"
