#pragma once
// The frame's way to its icons and texts by resource id (the skin and the
// string table of the user-interface kit), and to the shipped defaults.
// Bitmaps come from LoadBitmapObject (app/ui/bitmap_draw.h).

#include <QIcon>
#include <QPixmap>
#include <QString>

// An icon (tray, window) by id.
QIcon AppIcon(int id);
// A string-table text by id; empty when there is none.
QString AppString(int id);
// The read-only resources shipped with the program (defaults, help).
QString ResourceDir();
