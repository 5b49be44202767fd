// The anchor of first_paint_bench: an empty Qt main window until its first
// paint, in a program that links Qt Widgets only.

#include "bench/first_paint_watch.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return ShowEmptyWindow();
}
