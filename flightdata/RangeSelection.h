#pragma once
// The export range, marked on the final chart with the left and the right mouse button.

class TCanvas;

// Rows above this one keep the grid labels readable: bands never cover them.
constexpr int BandTopRow = 22;

// Block under the marker column x: the product in 32 bits, then divided in floating point.
int MarkerBlock(int x, int lastBlock, int width);
// Inverts the columns from..to (both included) below BandTopRow; drawing a band twice
// restores it. Leaves a black pen in copy mode.
void InvertBand(TCanvas& canvas, int from, int to, int height);
