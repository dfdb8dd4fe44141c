// Must not build: the flight book knows no widgets.
#include "app/Form1.h"
