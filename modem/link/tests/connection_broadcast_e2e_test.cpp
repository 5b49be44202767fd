// Cell broadcast channels and languages, and the ETWS setting, against the
// modem simulator, which keeps the accepted lists as AT+CSCB changes them.

#include "modem/link/connection.h"

#include "modem/link/connection_records_broadcast.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class BroadcastE2e : public SimSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartModem(FastModem()));
        PresetQuietModem();
        ASSERT_NO_FATAL_FAILURE(Open(0, UrcRecorder::Callback));
    }

    // "enabled all | channels | languages" as the modem reports them now.
    std::string Settings() {
        // With nothing set, both lists join to an empty text, so the whole reads "1 0 |  | " with
        // two spaces in the middle.
        CBSInfo info;
        EXPECT_EQ(conn.GetCBSInfo(info), 0);
        const auto join = [](const std::vector<QString>& v) {
            return QStringList(v.begin(), v.end()).join(QLatin1Char(' ')).toStdString();
        };
        return std::to_string(info.enabled) + " " + std::to_string(info.allLanguages) + " | " +
               join(info.channels) + " | " + join(info.languages);
    }

    // The commands the modem received since the mark.
    std::vector<std::string> Since(size_t mark) {
        // The mark is a commandCount() taken before the call under test, which makes it the index
        // of the first newer command.
        const auto log = sim->commandLog();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(mark), log.end());
    }

    UrcRecorder urc;
};

using Lines = std::vector<std::string>;

// Each step starts from the lists the step before it left in the simulator, so the steps can't be
// reordered or dropped singly.
TEST_F(BroadcastE2e, ChannelsAndLanguagesFollowTheSettingCommands) {
    EXPECT_EQ(Settings(), "1 0 |  | ");

    size_t mark = sim->commandCount();
    // Languages come before channels in the call but after them in the command. The withdrawal
    // pairs the new channels with the languages in force, still none here.
    EXPECT_EQ(conn.SetCBMode(0, 0, QStringLiteral("0,5"), QStringLiteral("50,4352")), 0);
    EXPECT_EQ(Since(mark),
              (Lines{"AT+CSCB?", "AT+CSCB=1,\"50,4352\",\"\"", "AT+CSCB=0,\"50,4352\",\"0,5\""}));
    EXPECT_EQ(Settings(), "1 0 | 50 4352 | 0 5");

    mark = sim->commandCount();
    // Asking for all languages skips the query and the withdrawal, so 60 joins 50 and 4352 instead
    // of replacing them.
    EXPECT_EQ(conn.SetCBMode(0, 1, QString(), QStringLiteral("60")), 0);
    EXPECT_EQ(Since(mark), (Lines{"AT+CSCB=0,\"60\",\"\"", "AT+CSCB=0,\"60\",\"\",1"}));
    EXPECT_EQ(Settings(), "1 1 | 50 60 4352 | 0 5");

    mark = sim->commandCount();
    // Mode 1 takes out just the channel named. It also turns the enabled field to 0, while the
    // all-languages flag stays at 1.
    EXPECT_EQ(conn.SetCBMode(1, 0, QString(), QStringLiteral("4352")), 0);
    EXPECT_EQ(Since(mark), (Lines{"AT+CSCB?", "AT+CSCB=1, \"4352\",\"\""}));
    EXPECT_EQ(Settings(), "0 1 | 50 60 | 0 5");

    mark = sim->commandCount();
    // With both texts empty the bare forms go out, and they clear the lists as well as the
    // all-languages flag.
    EXPECT_EQ(conn.SetCBMode(0, 0, QString(), QString()), 0);
    EXPECT_EQ(Since(mark), (Lines{"AT+CSCB?", "AT+CSCB=1", "AT+CSCB=0"}));
    EXPECT_EQ(Settings(), "1 0 |  | ");

    std::string dcs = "old";
    EXPECT_EQ(conn.SetCBMode(0, 0, QStringLiteral("3"), QString()), 0);
    EXPECT_EQ(conn.GetCBSDcsList(dcs), 0);
    EXPECT_EQ(dcs, "3");
}

TEST_F(BroadcastE2e, EtwsSettingAndItsWarnings) {
    ETWSInfo info;
    EXPECT_EQ(conn.GetETWSInfo(info), 0);
    EXPECT_EQ(info.bit0 + info.bit1 + info.bit2, 0);
    EXPECT_FALSE(sim->etwsWarning(0, 4352, 0x3000, "00101")) << "warnings are off";

    // bit0 counts 1 and bit2 counts 4, which gives the 5 in the command.
    EXPECT_EQ(conn.SetETWSInfo(1, 0, 1), 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+ETWS=5");
    EXPECT_EQ(conn.GetETWSInfo(info), 0);
    EXPECT_EQ(info.bit0, 1);
    EXPECT_EQ(info.bit1, 0);
    EXPECT_EQ(info.bit2, 1);
    ASSERT_TRUE(sim->etwsWarning(0, 4352, 0x3000, "00101"));
    // The warning's report arrives on its own time, so the test waits for two reports before it
    // looks at the last.
    ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() >= 2; }));
    // rfind from position 0 is a prefix check, so further fields may follow. 0x3000 is reported in
    // decimal as 12288.
    EXPECT_EQ(urc.Reports().back().rfind("\"+ETWS\" 0 4352 12288 \"00101\"", 0), 0u) << urc.Reports().back();
}

}  // namespace
