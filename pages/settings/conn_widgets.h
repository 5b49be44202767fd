#pragma once
// A control of the connection pages: named by its dialog control id (so
// tests and the layout find it) and placed at its designed rectangle.

#include "app/ui/skin_dialog.h"

#include <QRect>

namespace twl::conn {

template <class W>
W* Named(W* widget, int id, const QRect& r) {
    widget->setObjectName(ControlName(id));
    widget->setGeometry(r);
    return widget;
}

}  // namespace twl::conn
