// The About box offscreen: Enter after a command word sends it and keeps the
// box open; any other Enter closes the box as its OK button does.

#include "app/about_dialog.h"

#include "platform/msg_loop_qt.h"

#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AboutDialog, EnterClosesTheBoxUnlessItSendsACommandWord) {
    const struct {
        const char* typed;
        bool closes;
    } cases[] = {
        {"", true},
        {"HELLO", true},
        {"VERSIONX", true},  // a word that matches no command
        {"VERSION", false},  // sent (and refused: no agent), the box stays
    };
    twl::QtLoop loop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CAboutDlg about(loop, [] { return nullptr; }, nullptr);
        about.show();
        QTest::keyClicks(&about, QString::fromLatin1(c.typed));
        QTest::keyClick(&about, Qt::Key_Return);
        if (c.closes) {
            EXPECT_TRUE(twl_test::PumpEvents([&] { return !about.isVisible(); }, 5000)) << "the box stayed open";
            EXPECT_EQ(about.result(), QDialog::Accepted);
        } else {
            auto* ok = about.findChild<QPushButton*>(QStringLiteral("ctl_1"));
            ASSERT_NE(ok, nullptr);
            EXPECT_FALSE(ok->isDown()) << "the OK button was pressed";
            EXPECT_TRUE(about.isVisible());
            EXPECT_EQ(about.ResultText(), QStringLiteral("Command failed (err 1024)"));
        }
    }
}

}  // namespace
