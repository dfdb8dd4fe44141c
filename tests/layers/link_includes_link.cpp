// Must build: the link layer sees its own headers and the flight data's below it.
#include "link/LoggerSession.h"
#include "flightdata/FlightFile.h"
