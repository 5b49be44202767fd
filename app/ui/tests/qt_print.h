/*
 * Prints values through PrintTo overloads that GoogleTest finds by argument-dependent lookup,
 * which is why they stand in the global namespace beside the Qt types; an empty list prints as {}.
 */
#pragma once
// Lets GoogleTest print Qt strings and string lists readably in failures.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>

#include "app/core/tests/qstring_print.h"

inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << '}';
}
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }
