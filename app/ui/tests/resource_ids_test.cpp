// Every string id and image id written in the program's source resolves: the
// string table holds the text, the skin holds the bitmap, at the size the
// program's rules give for it.
#include "app/ui/skin.h"
#include "app/ui/string_table.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <map>
#include <set>

namespace twl {
namespace {

struct UsedIds {
    std::map<std::uint32_t, QString> strings;  // id -> first file that uses it
    std::map<std::uint32_t, QString> images;
};

// Scans every C++ file of the program's modules for StringId{N} / ImageId{N}
// (also "ImageId kName{N}" constants).
UsedIds ScanSourceTree() {
    UsedIds used;
    const QString root = QString::fromLocal8Bit(std::getenv("TWL_SOURCE_DIR"));
    static const QRegularExpression re(
        QStringLiteral(R"(\b(StringId|ImageId)\b(?:\s+\w+)?\s*[{(]\s*(\d+)\s*[})])"));
    for (const char* dir : {"app", "pages", "tools", "managers", "modem", "platform"}) {
        QDirIterator it(root + "/" + dir, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(root.size() + 1);
            // Fixtures may name missing ids on purpose. The path is taken from the top of the
            // tree, so that a checkout in a folder named "tests" is still scanned.
            if (relative.contains("/tests/")) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            auto match = re.globalMatch(text);
            while (match.hasNext()) {
                const auto m = match.next();
                const auto id = m.captured(2).toUInt();
                if (id == 0) continue;  // id 0 names no resource ("none", "the idle text")
                auto& into = m.captured(1) == "StringId" ? used.strings : used.images;
                into.emplace(id, relative);
            }
        }
    }
    return used;
}

TEST(ResourceIds, EveryStringIdUsedInTheSourceIsInTheTable) {
    const UsedIds used = ScanSourceTree();
    ASSERT_FALSE(used.strings.empty()) << "the scan found no string id at all";
    for (const auto& [id, file] : used.strings) {
        EXPECT_TRUE(HasString(StringId(id))) << "string " << id << " used in " << file.toStdString();
    }
}

TEST(ResourceIds, EveryImageIdUsedInTheSourceIsInTheSkin) {
    const UsedIds used = ScanSourceTree();
    ASSERT_FALSE(used.images.empty()) << "the scan found no image id at all";
    for (const auto& [id, file] : used.images) {
        EXPECT_FALSE(LoadSkinImage(ImageId(id)).isNull())
            << "image " << id << " used in " << file.toStdString();
    }
}

// The sizes the program's rules give: cell size and how many cells at least
// (strips hold their cells side by side).
struct SizeRule {
    std::uint32_t first;
    std::uint32_t last;
    int cellWidth;
    int cellHeight;
    int cells;
};
const SizeRule kSizeRules[] = {
    {137, 139, 139, 60, 6}, {480, 480, 139, 60, 6},            // page toolbar
    {150, 150, 18, 18, 1}, {152, 152, 18, 18, 1}, {412, 412, 18, 18, 1},
    {545, 549, 18, 18, 1}, {569, 569, 18, 18, 1}, {596, 596, 18, 18, 1},  // status icons
    {406, 411, 36, 18, 1},                                    // signal
    {155, 155, 46, 18, 1}, {448, 453, 46, 18, 1},             // volume
    {475, 475, 20, 22, 1},                                    // status bar background
    {485, 485, 16, 16, 1}, {520, 528, 16, 16, 1},             // menu icons
    {589, 592, 45, 45, 1},                                    // wait frames
    {413, 413, 18, 18, 10}, {492, 492, 18, 18, 3},            // folder icon lists
    {339, 339, 18, 18, 10},                                   // message and contact rows
    {474, 474, 65 * 4, 36, 15},                               // keypad: 15 rows of 4 states
    {464, 464, 32, 32, 8}, {314, 314, 16, 16, 8},             // call icons
    {328, 331, 25, 24, 12},                                   // call list bar
    {493, 496, 25, 24, 4},                                    // call history bar
    {444, 447, 25, 24, 11},                                   // phonebook bar
    {315, 318, 25, 24, 9},                                    // message page bar
    {415, 418, 26, 26, 9},                                    // message editor bar
    {344, 346, 25, 24, 3},                                    // reader bar
    {435, 435, 17, 18, 8},                                    // contact caption rows
    {323, 323, 16, 16, 1}, {552, 552, 16, 16, 4},
    {582, 582, 13, 13, 5}, {584, 584, 13, 13, 5}, {586, 586, 13, 13, 4},
    {583, 583, 16, 16, 5}, {585, 585, 16, 16, 5}, {587, 587, 16, 16, 4},
};

TEST(ResourceIds, SkinImagesHaveTheirSizes) {
    for (const SizeRule& rule : kSizeRules) {
        for (std::uint32_t id = rule.first; id <= rule.last; ++id) {
            const QImage image = LoadSkinImage(ImageId(id));
            ASSERT_FALSE(image.isNull()) << "image " << id;
            if (id == 474) {  // rows of cells: the strip is cut by rows, not columns
                EXPECT_EQ(image.width(), rule.cellWidth) << id;
                EXPECT_EQ(image.height(), rule.cellHeight * rule.cells) << id;
                continue;
            }
            EXPECT_EQ(image.height(), rule.cellHeight) << "image " << id;
            EXPECT_EQ(image.width() % rule.cellWidth, 0) << "image " << id << " width " << image.width();
            EXPECT_GE(image.width() / rule.cellWidth, rule.cells) << "image " << id;
        }
    }
}

TEST(ResourceIds, EverySkinFileSaysWhatItShowsAndRenders) {
    for (std::uint32_t id : AllSkinImageIds()) {
        QFile file(QStringLiteral(":/twl/skin/%1.svg").arg(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
        const QString first = QString::fromUtf8(file.readLine()).trimmed();
        EXPECT_TRUE(first.startsWith("<!--") && first.size() > 12) << "image " << id << ": " << first.toStdString();
        const QImage image = LoadSkinImage(ImageId(id));
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_EQ(image.size(), SkinImageSize(ImageId(id))) << id;
        // Something is drawn: not every pixel is the key colour.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = image.pixel(x, y) != kMagentaKey;
        EXPECT_TRUE(drawn) << "image " << id << " is empty";
    }
}

TEST(ResourceIds, StringTableFileParsesWithoutErrors) {
    QFile file(QString::fromLocal8Bit(std::getenv("TWL_SOURCE_DIR")) + "/resources/strings.tsv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto table = ParseStringTable(QString::fromUtf8(file.readAll()));
    EXPECT_TRUE(table.errors.isEmpty()) << table.errors.join("\n").toStdString();
    EXPECT_EQ(static_cast<qsizetype>(AllStringIds().size()), table.rows.size());
}

}  // namespace
}  // namespace twl
