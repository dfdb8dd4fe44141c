// Must not build: the link layer cannot see the window's headers.
#include "app/Form1.h"
