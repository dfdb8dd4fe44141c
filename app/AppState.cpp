/*
 * Gives the two globals declared extern in the header their storage.
 */
#include "app/AppState.h"

TAppState AppState{};
TForm1* Form1 = nullptr;
