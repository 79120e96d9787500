// LarkotFonts.h -- the Tahoma fonts the windows were designed with, and their stand-ins.
#pragma once

#include <QFont>

// Tahoma with characters of the given pixel height. Where Tahoma is not installed, a sans face
// of similar width takes its place, so the fixed layouts keep their proportions.
QFont TahomaFont(int pixelSize, bool bold = false);
