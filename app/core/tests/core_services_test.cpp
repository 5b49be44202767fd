/*
 * Checks the program's small shared helpers: the free space test, natural text order, cell
 * broadcast channel names, application messages, and the lookup tables NameIndex and NamedIntMap.
 * The pure functions run through tables of cases, and the text order is checked twice, directly
 * and through prepared keys, so that the two cannot drift apart. Two tests change state the whole
 * process shares, namely TWL_HOME with the program directory and the installed message handler.
 * They put it back at their end, so that tests run later in the same process are not affected.
 */
#include "app/core/core_services.h"

#include "app/core/name_index.h"
#include "platform/paths.h"
#include "platform/trace.h"
#include "qstring_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TEST(CoreServices, FreeSpaceNeedsMoreThanTheAskedAmountPlusAMebibyte) {
    struct Case {
        uint64_t available;
        uint64_t asked;
        bool enough;
    };
    // The comparison is strict: 11 MiB free is not enough for 10 MiB, one byte more is. With 5
    // bytes free, an unsigned subtraction would wrap to a huge remainder and pass wrongly. In the
    // last row the asked amount plus the mebibyte comes to UINT64_MAX - 1, which still fits in 64
    // bits.
    const Case cases[] = {
        {11 * kMiB, 10 * kMiB, false},  // exactly 11 MiB
        {11 * kMiB + 1, 10 * kMiB, true},
        {10 * kMiB, 10 * kMiB, false},
        {0, 0, false},
        {kMiB + 1, 0, true},
        {5, 10 * kMiB, false},
        {UINT64_MAX, UINT64_MAX - kMiB - 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FreeSpaceSuffices(c.available, c.asked), c.enough) << c.available << " for " << c.asked;
}

TEST(CoreServices, FreeSpaceOfPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(HasFreeSpace(dir.path() + QStringLiteral("/TWL.bin"), 0)) << "a file that does not exist yet";
    // The asked amount plus a mebibyte stays below UINT64_MAX, so the refusal comes from the size
    // and not from a sum that wrapped.
    EXPECT_FALSE(HasFreeSpace(dir.path() + QStringLiteral("/TWL.bin"), UINT64_MAX - 2 * kMiB));
    EXPECT_FALSE(HasFreeSpace(QString(), 0));
    EXPECT_FALSE(HasFreeSpace(QStringLiteral("/"), 0)) << "shorter than two characters";
    // The file may be absent, but the directory that would hold it may not.
    EXPECT_FALSE(HasFreeSpace(dir.path() + QStringLiteral("/missing/TWL.bin"), 0));
}

TEST(CoreServices, NaturalOrderComparesDigitRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Letter case is ignored and a run of digits counts as one number, so 2 comes before 10. When
    // the values are equal, as in "a2" and "a02", the text with the leading zero comes first.
    const Case cases[] = {
        {"Folder 2", "Folder 10", -1},
        {"Folder 10", "Folder 2", 1},
        {"abc", "ABC", 0},
        {"a", "b", -1},
        {"x9y", "x10y", -1},
        {"", "a", -1},
        {"Anna", "bert", -1},
        {"a2", "a02", 1},
        {"+4915550103", "Anna", -1},
        {"Contact 12; +4915550101", "contact 12; +4915550101", 0},
    };
    // Only the direction of a comparison matters, so results are reduced to -1, 0 or 1 before they
    // are compared.
    const auto sign = [](int r) { return (r > 0) - (r < 0); };
    for (const Case& c : cases) {
        const QString a = QString::fromLatin1(c.a), b = QString::fromLatin1(c.b);
        EXPECT_EQ(sign(NaturalCompare(a, b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(NaturalKey(a).Compare(NaturalKey(b))), c.sign) << "keys: " << c.a << " vs " << c.b;
    }
    // Keys made once order every pair as the texts themselves do.
    const QStringList texts = {QStringLiteral("Folder 2"), QStringLiteral("folder 10"), QStringLiteral("a02"),
                               QStringLiteral("a2"),       QStringLiteral("+4915550101"), QStringLiteral("+49 1555"),
                               QString::fromUtf8("张伟"),  QString::fromUtf8("Émile"),     QStringLiteral("emile"),
                               QString(),                  QStringLiteral("Zoe; Anna"),   QStringLiteral("2026/12/28 23:58:58")};
    // The 12 texts give 144 pairs, each text against itself and every two in both orders, so a
    // lopsided comparison would show too.
    for (const QString& a : texts) {
        for (const QString& b : texts)
            EXPECT_EQ(sign(NaturalKey(a).Compare(NaturalKey(b))), sign(NaturalCompare(a, b))) << a.toStdString() << " vs " << b.toStdString();
    }
}

TEST(CoreServices, CellBroadcastChannelNamesComeFromTheProgramDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray old = qgetenv("TWL_HOME");
    qputenv("TWL_HOME", dir.path().toLocal8Bit());
    // The reset follows the change of TWL_HOME, so that the program directory is worked out from
    // the new value.
    twl::ResetProgramDirForTests();
    EXPECT_EQ(ReadCbChannelList(QStringLiteral("50")), QString()) << "no file";
    QFile f(dir.path() + QStringLiteral("/cb_channel.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Blanks around the key and the value are dropped (" Alerts " reads as "Alerts"), and the
    // 300-character value comes back cut to 259.
    f.write("[ChannelInfo]\n50=Weather\n4370 = Alerts \n999=" + QByteArray(300, 'x') + "\n");
    f.close();
    EXPECT_EQ(ReadCbChannelList(QStringLiteral("50")), QStringLiteral("Weather"));
    EXPECT_EQ(ReadCbChannelList(QStringLiteral("4370")), QStringLiteral("Alerts"));
    EXPECT_EQ(ReadCbChannelList(QStringLiteral("51")), QString());
    EXPECT_EQ(ReadCbChannelList(QStringLiteral("999")).size(), 259);
    if (old.isNull())
        qunsetenv("TWL_HOME");
    else
        qputenv("TWL_HOME", old);
    // This has to come after the variable is restored, or the temporary directory could be taken
    // up again.
    twl::ResetProgramDirForTests();
}

TEST(CoreServices, MessagesGoToTheInstalledHandlerOrTheTrace) {
    std::vector<QString> shown;
    // The handler refers to the local list shown, so it must not stay installed when the test
    // ends. The call returns the handler it replaces, which is put back last.
    AppMessageHandler previous = SetAppMessageHandler([&](const QString& t) { shown.push_back(t); });
    ShowAppMessage(QStringLiteral("one"));
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("one")});
    SetAppMessageHandler(nullptr);
    // The capture is set up before the message, which goes to the trace now that no handler is
    // installed.
    twl::TraceCapture trace;
    ShowAppMessage(QStringLiteral("two"));
    EXPECT_NE(trace.text().find("two"), std::string::npos);
    SetAppMessageHandler(previous);
}

TEST(NameIndex, ValuesComeOutInTheOrderTheyWentIn) {
    NameIndex index;
    uint32_t v = 99;
    EXPECT_EQ(index.Take(QStringLiteral("SM"), v), 0) << "never added";
    // Each name keeps its own queue: Take removes the oldest value and returns 1, or returns 0 and
    // leaves v alone when the queue is empty.
    index.Add(QStringLiteral("SM"), 1);
    index.Add(QStringLiteral("SM"), 2);
    index.Add(QStringLiteral("sm"), 7);
    EXPECT_EQ(index.Take(QStringLiteral("SM"), v), 1);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(index.Take(QStringLiteral("SM"), v), 1);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(index.Take(QStringLiteral("SM"), v), 0);
    EXPECT_EQ(v, 2u) << "left as it was";
    EXPECT_EQ(index.Count(QStringLiteral("sm")), 1) << "letter case makes another key";
    index.Add(QStringLiteral("SM"), 5);  // the emptied entry is reused
    EXPECT_EQ(index.Take(QStringLiteral("SM"), v), 1);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(index.Take(QStringLiteral("S"), v), 0) << "only exact names match";
    // "sm" still holds its 7 here, so Clear has something to drop.
    index.Clear();
    EXPECT_TRUE(index.IsEmpty());
}

TEST(NamedIntMap, TheFirstValueOfAKeyStays) {
    NamedIntMap table;
    EXPECT_TRUE(table.Insert(5, 1));
    // A second insert for key 5 is refused and reported as false; the stored 1 is not overwritten
    // by 2.
    EXPECT_FALSE(table.Insert(5, 2));
    EXPECT_TRUE(table.Insert(-3, 0));
    EXPECT_EQ(table.pairs.at(5), 1);
    EXPECT_EQ(table.pairs.begin()->first, -3) << "ascending keys";
}

}  // namespace
