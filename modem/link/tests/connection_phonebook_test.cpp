// Phonebook storage methods against a scripted modem on a pty.

#include "modem/link/connection.h"

#include "at_test_util.h"
#include "conn_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Counts = std::array<int, 4>;

class PhonebookCommands : public ScriptedSession {
protected:
    // Only SM and ME can be selected. Any other storage name is refused by the script, which the
    // tests use to make a selection fail.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptedSession::SetUp());
        modem.Reply("AT+CPBS=\"SM\"", "\r\nOK\r\n");
        modem.Reply("AT+CPBS=\"ME\"", "\r\nOK\r\n");
    }
};

// A repeated selection sends nothing while the remembered name matches. The refused FD clears that
// name, so the third SM goes to the modem again: five calls give three lines.
TEST_F(PhonebookCommands, SelectionIsCachedUntilItFails) {
    EXPECT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
    EXPECT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
    EXPECT_EQ(conn.m_strPbkMem, QStringLiteral("SM"));
    EXPECT_EQ(conn.SelectPhonebookStorage(QStringLiteral("FD")), 100);  // unknown to this modem
    EXPECT_TRUE(conn.m_strPbkMem.isEmpty());
    EXPECT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CPBS=\"SM\"", "AT+CPBS=\"FD\"", "AT+CPBS=\"SM\""}));
    // A carriage return would end the command line early, so the name is refused before sending.
    EXPECT_EQ(conn.SelectPhonebookStorage(QStringLiteral("S\rM")), 100);
    EXPECT_EQ(Sent(), Lines{});
}

// Mode 255 asks for the range and then the usage, 1 only for the range, 3 only for the usage. The
// counts start from the defaults 100, 0, 20, 20, and each answer replaces those it covers.
TEST_F(PhonebookCommands, CountsByMode) {
    struct Case {
        const char* name;
        unsigned mode;
        const char* range;  // reply to AT+CPBR=?
        const char* used;   // reply to AT+CPBS?
        int code;
        Counts counts;
        Lines sent;
    };
    const char* rangeReply = "\r\n+CPBR: (1-250),40,8\r\n\r\nOK\r\n";
    const char* usedReply = "\r\n+CPBS: \"SM\",12,200\r\n\r\nOK\r\n";
    // In the first row the range gives 250 places, then the usage reply corrects that to 200. The
    // name length 8 is raised to 10, as is the number length 5 further down. A used count of -1
    // means unknown, and the capacity then stays at the 250 of the range.
    const Case cases[] = {
        {"all", 255, rangeReply, usedReply, 0, {200, 12, 40, 10}, {"AT+CPBR=?", "AT+CPBS?"}},
        {"used only", 3, rangeReply, usedReply, 0, {200, 12, 20, 20}, {"AT+CPBS?"}},
        {"range only", 1, rangeReply, usedReply, 0, {250, 0, 40, 10}, {"AT+CPBR=?"}},
        {"single number range", 1, "\r\n+CPBR: (250),5,14\r\n\r\nOK\r\n", usedReply, 0, {250, 0, 10, 14},
         {"AT+CPBR=?"}},
        {"no count in CPBS", 255, rangeReply, "\r\n+CPBS: \"SM\",-1,0\r\n\r\nOK\r\n", 0, {250, -1, 40, 10},
         {"AT+CPBR=?", "AT+CPBS?"}},
        {"CPBS without its optional counts", 255, rangeReply, "\r\n+CPBS: \"SM\"\r\n\r\nOK\r\n", 0,
         {250, -1, 40, 10}, {"AT+CPBR=?", "AT+CPBS?"}},
        {"negative high end keeps the default", 1, "\r\n+CPBR: (1--5),40,8\r\n\r\nOK\r\n", usedReply, 0,
         {100, 0, 40, 10}, {"AT+CPBR=?"}},
        {"range refused", 255, "\r\n+CME ERROR: 3\r\n", usedReply, 3, {100, 0, 20, 20}, {"AT+CPBR=?"}},
        // Answers that make no sense are no refusal (a list the modem keeps
        // must not be taken for one it does not).
        {"range without line", 255, "\r\nOK\r\n", usedReply, RESULT_GARBLED, {100, 0, 20, 20}, {"AT+CPBR=?"}},
        {"an entry where the range belongs", 255, "\r\n+CPBR: 2,\"5550102\",129,\"Bert\"\r\n\r\nOK\r\n",
         usedReply, RESULT_GARBLED, {100, 0, 20, 20}, {"AT+CPBR=?"}},
        {"used without line", 255, rangeReply, "\r\nOK\r\n", RESULT_GARBLED, {250, 0, 40, 10},
         {"AT+CPBR=?", "AT+CPBS?"}},
    };
    ASSERT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
    // Drops the selection from the log, so that each row lists only its own queries.
    Sent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modem.Reply("AT+CPBR=?", c.range);
        modem.Reply("AT+CPBS?", c.used);
        // No row expects -7, so every slot must be written, even when the range is refused and
        // only the defaults remain.
        Counts counts = {-7, -7, -7, -7};
        EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("SM"), counts.data(), c.mode), c.code);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(PhonebookCommands, CountsSelectTheStorageFirst) {
    modem.Reply("AT+CPBS?", "\r\n+CPBS: \"ME\",3,500\r\n\r\nOK\r\n");
    Counts counts = {};
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("ME"), counts.data(), 3), 0);
    EXPECT_EQ(counts, (Counts{500, 3, 20, 20}));
    EXPECT_EQ(Sent(), (Lines{"AT+CPBS=\"ME\"", "AT+CPBS?"}));

    // A failed selection returns before the defaults are stored, unlike a failed range query, so
    // the buffer stays untouched.
    Counts untouched = {-7, -7, -7, -7};
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("XX"), untouched.data(), 255), 100);
    EXPECT_EQ(untouched, (Counts{-7, -7, -7, -7}));
    // A null buffer is answered with 100.
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("ME"), nullptr, 255), 100);
}

TEST_F(PhonebookCommands, StorageList) {
    modem.Reply("AT+CPBS=?", "\r\n+CPBS: (\"SM\",\"ME\",\"FD\")\r\n\r\nOK\r\n");
    // New names are added behind the ones already present, and the two failures below, a bare OK
    // among them, add nothing.
    std::vector<QString> names = {QStringLiteral("PC")};
    EXPECT_EQ(conn.GetPhonebookStorages(names), 0);
    EXPECT_EQ(names, (std::vector<QString>{"PC", "SM", "ME", "FD"}));

    modem.Reply("AT+CPBS=?", "\r\nOK\r\n");
    EXPECT_EQ(conn.GetPhonebookStorages(names), 100);
    modem.Reply("AT+CPBS=?", "\r\nERROR\r\n");
    EXPECT_EQ(conn.GetPhonebookStorages(names), 100);
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(PhonebookCommands, ReadWriteAndErase) {
    modem.Reply("AT+CPBR=5", "\r\n+CPBR: 5,\"12345\",129,\"0041\"\r\n\r\nOK\r\n");
    modem.Reply("AT+CPBW=5", "\r\nOK\r\n");
    modem.Reply("AT+CPBW=,\"+8612345\",145,\"00410042\"", "\r\nOK\r\n");
    ATResult r;
    EXPECT_EQ(conn.ReadPbkEntry(5, &r), 0);
    EXPECT_EQ(RenderResult(r), "\"+CPBR\" 5 \"12345\" 129 \"0041\"");
    ATResult w;
    // With a location of 0 or more the text is dropped and the bare AT+CPBW=5 goes out, so this
    // call erases and does not overwrite. Text is sent only with -1.
    EXPECT_EQ(conn.WritePbkEntry(5, ",\"1\",129,\"whatever\"", &w), 0);  // erases location 5
    EXPECT_EQ(conn.WritePbkEntry(-1, ",\"+8612345\",145,\"00410042\"", &w), 0);
    // The line break would start a second command, so the whole text is refused and neither part
    // is sent.
    EXPECT_EQ(conn.WritePbkEntry(-1, ",\"1\",129,\"x\"\r\nAT+CFUN=0", &w), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CPBR=5", "AT+CPBW=5", "AT+CPBW=,\"+8612345\",145,\"00410042\""}));
}

}  // namespace
