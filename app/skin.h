#pragma once
// The frame's way to its artwork and texts by resource id (the skin and
// the string table of the user-interface kit), and to the shipped defaults.

#include <QIcon>
#include <QPixmap>
#include <QString>

// A bitmap by id at its own size; a null pixmap when there is none.
QPixmap AppBitmap(int id);
// An icon (tray, window) by id.
QIcon AppIcon(int id);
// A string-table text by id; empty when there is none.
QString AppString(int id);
// The read-only resources shipped with the program (defaults, help).
QString ResourceDir();
