// Must not build: the flight book knows no widgets.
#include "app/main/Form1.h"
