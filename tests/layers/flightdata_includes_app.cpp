// Must not build: the flight data know no widgets.
#include "app/main/ChartImage.h"
