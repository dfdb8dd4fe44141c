// Must not build: the link layer does not know the flight book.
#include "logbook/Logbook.h"
