// The header bar's areas: where the owners put their fields.

#include "pages/message/sms_header_bar.h"

#include <gtest/gtest.h>

namespace {

using msg::HeaderBarGeometry;

// The value areas stay the same for both probe widths; only the third caption's y and the first
// value point's x follow the font, here 30 to 40 and 147 to 153.
TEST(HeaderBarGeometry, AreasFollowTheFontAndTheShift) {
    const QSize client(600, 260);
    const struct {
        const char* name;
        int probeWidth;
        bool shifted;
        int thirdY;
        QRect first, second;
        QPoint firstPoint;
    } cases[] = {
        {"narrow font", 8, false, 30, QRect(QPoint(170, 30), QPoint(571, 45)), QRect(QPoint(170, 70), QPoint(571, 85)),
         QPoint(147, 30)},
        {"wide font", 12, false, 40, QRect(QPoint(170, 30), QPoint(571, 45)), QRect(QPoint(170, 70), QPoint(571, 85)),
         QPoint(153, 30)},
        {"narrow font below a button bar", 8, true, 55, QRect(QPoint(170, 55), QPoint(571, 70)),
         QRect(QPoint(170, 95), QPoint(571, 110)), QPoint(147, 55)},
    };
    for (const auto& c : cases) {
        HeaderBarGeometry g;
        g.Init(c.probeWidth);
        // The shift comes after Init and adds 25 to the rows: 30 becomes 55 and 70 becomes 95.
        if (c.shifted)
            g.ShiftDown();
        EXPECT_EQ(g.thirdCaptionY, c.thirdY) << c.name;
        // QRect's corner points are inclusive, so a height of 16 from y 30 ends at 45.
        EXPECT_EQ(g.ValueArea(1, client, 16), c.first) << c.name;
        EXPECT_EQ(g.ValueArea(2, client, 16), c.second) << c.name;
        EXPECT_EQ(g.FirstValuePoint(client, 16), c.firstPoint) << c.name;
        // One expected body area serves all cases, as neither font nor shift moves it.
        EXPECT_EQ(g.BodyArea(client), QRect(QPoint(35, 135), QPoint(569, 199))) << c.name;
    }
}

}  // namespace
