#pragma once
// The busy indicator's corner pixels as the X server shows them (shared by the X11 suites
// with and without a compositor).

// Shows the indicator over a window and expects its four corner pixels on screen to be its
// frame's colour (a translucent window's come out black without a compositor).
void expectBusyCornersDrawn();
