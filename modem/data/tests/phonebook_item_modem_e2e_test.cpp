// Contact read, write, erase and replace against the modem simulator.

#include "modem/data/phonebook_item.h"
#include "modem/link/at_result.h"
#include "modem/link/connection.h"

#include "tools/modemsim/simulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PbkItemE2e : public testing::Test {
protected:
    // The simulator must be running before Conn_Init, which is given the port path it provides. A
    // failed ASSERT here makes gtest skip the test body, so the tests can rely on both being up.
    void SetUp() override {
        modemsim::Options options;
        options.voiceTone = false;
        sim = std::make_unique<modemsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), nullptr, 1));
        ASSERT_EQ(conn.SetDCEEcho(false), 0);
        ASSERT_EQ(conn.SetErrorFormat(1), 0);
    }

    static PhoneBookItem Make(const QString& name, const QString& number, uint8_t coding, int index,
                              const QString& storage) {
        PhoneBookItem item;
        item.SetNameNumber(name, number, coding);
        item.SetIndex(index);
        item.SetStorage(storage);
        return item;
    }

    // Members are destroyed in reverse order, so conn goes first, while the simulator behind its
    // port still exists.
    std::unique_ptr<modemsim::Simulator> sim;
    Connection conn;
};

TEST_F(PbkItemE2e, WriteAndReadBackInEachNameCoding) {
    struct Case {
        const char* label;
        QString name;
        uint8_t coding;
        int index;
    };
    // Each case has a location of its own, so none reads back what another wrote. The letters of
    // the last name all lie between U+0400 and U+047F, the one half-page that a text in the 0x81
    // form can point to.
    const Case cases[] = {
        {"IRA", QStringLiteral("Anna B."), 0, 3},
        {"UCS2", QStringLiteral("J\u00f6rg \u4e2d"), 1, 4},
        {"0x81", QStringLiteral("\u0416\u0435\u043d\u044f"), 2, 5},
    };
    // Let the 0x81 case really go out in the SIM 0x81 form.
    ASSERT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PhoneBookItem item = Make(c.name, QStringLiteral("+4915550199"), c.coding, c.index, "PC");
        item.Details().texts[kPbkEmail] = QStringLiteral("a@b.c");
        int err = -1;
        ASSERT_TRUE(item.write(&conn, QStringLiteral("SM"), err));
        EXPECT_EQ(err, 0);
        // A successful write makes the item match what the modem holds: its storage changes from
        // PC to SM, and the e-mail, for which the write command has no parameter, is cleared.
        EXPECT_EQ(item.GetStorage(), QStringLiteral("SM"));
        EXPECT_TRUE(item.GetDetails().texts[kPbkEmail].isEmpty());

        PhoneBookItem back;
        ASSERT_TRUE(back.read(&conn, QStringLiteral("SM"), c.index, err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(back.GetName(), c.name);
        EXPECT_EQ(back.GetIndex(), c.index);
        EXPECT_EQ(back.GetStorage(), QStringLiteral("SM"));
        QString name, number;
        back.GetNameNumber(name, number);
        EXPECT_EQ(number, QStringLiteral("+4915550199"));
    }
}

TEST_F(PbkItemE2e, ReadOfEmptyLocationFailsAndLeavesItem) {
    PhoneBookItem item = Make(QStringLiteral("Keep"), QStringLiteral("123"), 0, 9, "PC");
    int err = -1;
    // False with err 0 means that nothing is stored there, false with a code means that the modem
    // answered with an error. A caller has to look at both.
    EXPECT_FALSE(item.read(&conn, QStringLiteral("ME"), 9, err));
    EXPECT_EQ(err, 0) << "an empty location is no error";
    EXPECT_EQ(item.GetName(), QStringLiteral("Keep"));
    // An error answer is no empty location: its code comes back.
    const struct {
        const char* answer;
        int code;
    } errors[] = {{"+CME ERROR: 14", 14}, {"ERROR", 100}};
    // A plain ERROR carries no number and is reported as 100.
    for (const auto& e : errors) {
        sim->replyError("AT+CPBR=9", e.answer);
        err = -1;
        EXPECT_FALSE(item.read(&conn, QStringLiteral("ME"), 9, err));
        EXPECT_EQ(err, e.code) << e.answer;
        EXPECT_EQ(item.GetName(), QStringLiteral("Keep"));
    }
    EXPECT_FALSE(item.read(nullptr, QStringLiteral("ME"), 9, err));
    EXPECT_FALSE(item.read(&conn, QString(), 9, err));
}

TEST_F(PbkItemE2e, EraseRemovesEntryAndEmptyLocationCountsAsErased) {
    PhoneBookItem item = Make(QStringLiteral("Bo"), QStringLiteral("555"), 1, 6, "PC");
    int err = -1;
    // write changes the item's storage from PC to ME, so EraseItem, which is given only the
    // connection, finds location 6 of ME.
    ASSERT_TRUE(item.write(&conn, QStringLiteral("ME"), err));
    ASSERT_TRUE(item.EraseItem(&conn, err));
    EXPECT_EQ(err, 0);
    PhoneBookItem back;
    EXPECT_FALSE(back.read(&conn, QStringLiteral("ME"), 6, err));
    // Erasing again: a refused erase of an empty location still succeeds.
    sim->replyError("AT+CPBW", "+CME ERROR: 22");
    // The code 22 of the refusal must not reach the caller either.
    EXPECT_TRUE(item.EraseItem(&conn, err));
    EXPECT_EQ(err, 0);
}

TEST_F(PbkItemE2e, ReplaceAcrossStoragesRestoresOldEntryWhenWriteFails) {
    PhoneBookItem old = Make(QStringLiteral("Old"), QStringLiteral("111"), 0, 2, "PC");
    int err = -1;
    ASSERT_TRUE(old.write(&conn, QStringLiteral("SM"), err));
    PhoneBookItem repl = Make(QStringLiteral("New"), QStringLiteral("222"), 0, 8, "ME");

    // The erase of the old entry goes through, the new write fails once.
    sim->replyError("AT+CPBW=8", "+CME ERROR: 20");
    // The fault is tied to location 8, so it hits neither the erase nor the write that puts the
    // old entry back at location 2. The caller gets 20, the code of the failed write, although the
    // restore after it went through.
    EXPECT_FALSE(old.ReplaceItem(&conn, err, repl));
    EXPECT_EQ(err, 20);
    EXPECT_EQ(old.GetName(), QStringLiteral("Old"));
    PhoneBookItem back;
    ASSERT_TRUE(back.read(&conn, QStringLiteral("SM"), 2, err));
    EXPECT_EQ(back.GetName(), QStringLiteral("Old"));

    // Without the fault the replace succeeds and the old location is empty.
    ASSERT_TRUE(old.ReplaceItem(&conn, err, repl));
    // After success the object itself has taken over the replacement's name, storage and index.
    EXPECT_EQ(old.GetName(), QStringLiteral("New"));
    EXPECT_EQ(old.GetStorage(), QStringLiteral("ME"));
    EXPECT_EQ(old.GetIndex(), 8);
    EXPECT_FALSE(back.read(&conn, QStringLiteral("SM"), 2, err));
    ASSERT_TRUE(back.read(&conn, QStringLiteral("ME"), 8, err));
    EXPECT_EQ(back.GetName(), QStringLiteral("New"));
}

}  // namespace
