// Must not build: the link layer cannot see the window's headers.
#include "app/main/Form1.h"
