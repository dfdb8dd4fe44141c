// Must build: the twin of the probes that must not, so that they fail for their include alone.
#include "flightdata/FlightData.h"
