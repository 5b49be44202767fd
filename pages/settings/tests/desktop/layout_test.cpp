// Every text of the settings and connection pages shows whole at the frame's
// page size: no label, button, check box, group title, drop-down entry or
// list row is wider (or taller) than its widget. With TWL_SCREENSHOT_DIR set,
// each page is also saved there as a picture to look at.

#include "app/ui/skin_controls.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/tests/agent_hub.h"
#include "pages/settings/tests/clipped_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>

#include <functional>

namespace twl::settings {
namespace {

// The page area of the 830 x 550 frame.
constexpr QSize kPageArea(830, 420);

void Save(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("TWL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + ".png"));
}

// The program's font, and one a quarter larger (a desktop with large text or
// 120 dots per inch): the layouts leave room for both.
class SettingsLayout : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        QFont font = kDefaultFont;
        font.setPointSizeF(kDefaultFont.pointSizeF() * GetParam());
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(kDefaultFont); }
    const QFont kDefaultFont = QApplication::font();
};

INSTANTIATE_TEST_SUITE_P(Fonts, SettingsLayout, ::testing::Values(1.0, 1.25),
                         [](const auto& info) { return info.param == 1.0 ? "Default" : "Larger"; });

// Clicks each column title of a list twice (ascending, then descending) and
// returns every text cut off after a click: the sort mark moves with the
// click and needs room beside the title.
QStringList ClippedAfterTitleClicks(SkinListCtrl* list) {
    QStringList out;
    for (int column = 0; column < list->columnCount(); ++column) {
        for (int click = 0; click < 2; ++click) {
            emit list->header()->sectionClicked(column);
            QApplication::processEvents();
            if (list->SortColumn() != column)
                out << QStringLiteral("%1: a click on column %2 did not sort by it").arg(list->objectName()).arg(column);
            for (const QString& text : twl::testing::ClippedTexts(list))
                out << QStringLiteral("%1 sorted by %2%3: %4")
                           .arg(list->objectName())
                           .arg(column)
                           .arg(click == 0 ? " ascending" : " descending", text);
        }
    }
    return out;
}

// The same for every list that root shows.
QStringList ClippedAfterTitleClicks(QWidget* root, int* lists) {
    QStringList out;
    for (SkinListCtrl* list : root->findChildren<SkinListCtrl*>()) {
        if (!list->isVisibleTo(root))
            continue;
        ++*lists;
        out << ClippedAfterTitleClicks(list);
    }
    return out;
}

// Shows each setting page of every category in turn and calls check with it,
// its category and its tab; returns how many there were.
int ForEachSettingPage(SettingsPage& page, const std::function<void(SettingPageBase*, int, int)>& check) {
    int pages = 0;
    for (int c = 0; c < kCategoryCount; ++c) {
        page.ChooseCategory(c);
        for (int t = 0; t < kTabSlots; ++t) {
            SettingPageBase* shown = page.PageAt(c, t);
            if (shown == nullptr)
                continue;
            page.ChooseTab(t);
            page.Tabs()->setCurrentIndex(t);
            QApplication::processEvents();
            ++pages;
            SCOPED_TRACE(page.TitleAt(c, t).toStdString());
            check(shown, c, t);
        }
    }
    return pages;
}

// Shows each tab of the connection page in turn and calls check with it.
void ForEachConnectionTab(conn::ConnectionPage& page, const std::function<void(QWidget*, int)>& check) {
    for (int t = 0; t < page.Sheet()->count(); ++t) {
        page.Sheet()->setCurrentIndex(t);
        QApplication::processEvents();
        SCOPED_TRACE(t);
        check(page.Sheet()->widget(t), t);
    }
}

TEST_P(SettingsLayout, EveryTextOfEverySettingsPageShowsWhole) {
    testing::AgentHub hub;
    SettingsPage page(nullptr);
    page.resize(kPageArea);
    page.show();
    const int pages = ForEachSettingPage(page, [&](SettingPageBase* shown, int c, int t) {
        const QStringList clipped = twl::testing::ClippedTexts(shown);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
        Save(&page, QStringLiteral("settings_%1_%2_%3").arg(c).arg(t).arg(GetParam()));
    });
    EXPECT_EQ(pages, 10);
    const QStringList clipped = twl::testing::ClippedTexts(page.CategoryList());
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
}

// The sort mark moves to the clicked title; every title keeps room for it.
TEST_P(SettingsLayout, ChannelListTitlesShowWholeWhicheverColumnIsSorted) {
    testing::AgentHub hub;
    SettingsPage page(nullptr);
    page.resize(kPageArea);
    page.show();
    page.ChooseCategory(kBroadcastCategory);
    QApplication::processEvents();
    EditableListCtrl* list = page.Broadcast()->List();
    for (int column : {0, 1, 0}) {
        SCOPED_TRACE(column);
        emit list->header()->sectionClicked(column);
        QApplication::processEvents();
        ASSERT_EQ(list->SortColumn(), column);
        const QStringList clipped = twl::testing::ClippedTexts(list);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    }
}

TEST_P(SettingsLayout, EveryTextOfEveryConnectionTabShowsWhole) {
    testing::AgentHub hub;
    conn::ConnectionPage page(nullptr, nullptr);
    page.resize(kPageArea);
    page.show();
    ForEachConnectionTab(page, [&](QWidget* tab, int t) {
        const QStringList clipped = twl::testing::ClippedTexts(tab);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
        Save(&page, QStringLiteral("connection_%1_%2").arg(t).arg(GetParam()));
    });
}

// Every list of the settings pages (network operators, dial-up profiles,
// Wi-Fi hotspots and profiles, channels), the category list, and the lists
// of the connection tabs.
TEST_P(SettingsLayout, EveryListTitleShowsWholeWhicheverColumnIsSorted) {
    testing::AgentHub hub;
    int lists = 0;
    {
        SettingsPage page(nullptr);
        page.resize(kPageArea);
        page.show();
        ForEachSettingPage(page, [&](SettingPageBase* shown, int, int) {
            const QStringList clipped = ClippedAfterTitleClicks(shown, &lists);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
        });
        const QStringList clipped = ClippedAfterTitleClicks(page.CategoryList());
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    }
    conn::ConnectionPage page(nullptr, nullptr);
    page.resize(kPageArea);
    page.show();
    ForEachConnectionTab(page, [&](QWidget* tab, int) {
        const QStringList clipped = ClippedAfterTitleClicks(tab, &lists);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    });
    // Operators, dial-up profiles, hotspots, Wi-Fi profiles, channels,
    // connections, session records.
    EXPECT_EQ(lists, 7);
}

}  // namespace
}  // namespace twl::settings
