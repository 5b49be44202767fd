// Dial-up profiles, statistics and session records: the profile rules, the
// files as python's configparser reads them, saved passwords, the calendar
// roll-over against python's datetime, and the per-second step.

#include "managers/dial_store.h"
#include "managers/tests/fake_system.h"
#include "managers/tests/tool_run.h"

#include "modem/link/base_services.h"
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

using mgrtest::RunTool;
using mgrtest::ShellQuote;

// A secret store in memory, standing for the keyring.
class MemoryStore : public twl::SecretStore {
public:
    explicit MemoryStore(std::map<std::string, std::string>* data) : data_(data) {}
    std::string Marker() const override { return twl::kKeyringMarker; }
    bool Store(const std::string& n, const std::string& s) override {
        (*data_)[n] = s;
        return true;
    }
    std::optional<std::string> Lookup(const std::string& n) override {
        auto it = data_->find(n);
        if (it == data_->end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& n) override {
        data_->erase(n);
        return true;
    }

private:
    std::map<std::string, std::string>* data_;
};


// Prints "section.key=value" lines of an ini file as configparser reads it.
std::string ConfigParserDump(const QString& file) {
    std::string script =
        "import configparser,sys\n"
        "c=configparser.RawConfigParser(strict=True)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1],encoding='utf-8')\n"
        "for s in c.sections():\n"
        "  for k,v in c.items(s): print(f'{s}.{k}={v}')\n";
    std::string out;
    int rc = RunTool("python3 -c " + ShellQuote(script) + " " + ShellQuote(GetConfigPath(file).toStdString()), out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class DialStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<DialStore> Make(bool keyring = true) {
        return std::make_unique<DialStore>(keyring ? std::make_unique<MemoryStore>(&keyring_) : nullptr,
                                           twl::MakeFileSecretStore(SecretsPath()));
    }
    std::string SecretsPath() const { return (sys_.Home() / "connection.secrets").string(); }

    fake::System sys_;
    std::map<std::string, std::string> keyring_;
};

TEST_F(DialStoreTest, ProfileChecksRefuseWhatTheFilesCannotHold) {
    struct Case {
        const char* why;
        DialProfile profile;
        bool ok;
    };
    const Case cases[] = {
        {"plain", {"Home", "internet.example", "*99#", "user", "pw"}, true},
        {"empty number and APN", {"Home 2", "", "", "", ""}, true},
        {"empty name", {"", "apn", "", "", ""}, false},
        {"own section", {"statistics", "apn", "", "", ""}, false},
        {"own section Operators", {"Operators", "apn", "", "", ""}, false},
        {"bracket in name", {"a]b", "apn", "", "", ""}, false},
        {"line break in name", {"a\nb", "apn", "", "", ""}, false},
        {"blank around name", {" a", "apn", "", "", ""}, false},
        {"quote in APN", {"a", "apn\",\"x", "", "", ""}, false},
        {"CR in APN", {"a", "apn\r", "", "", ""}, false},
        {"letters in number", {"a", "apn", "*99#;ATH", "", ""}, false},
        {"quote in user", {"a", "apn", "", "us\"er", ""}, false},
        {"LF in user", {"a", "apn", "", "us\ner", ""}, false},
        // The settings file trims values and strips one pair of quotes: such a
        // name would come back changed; pppd refuses a single quote there.
        {"blank before user", {"a", "apn", "", " user", ""}, false},
        {"blank after user", {"a", "apn", "", "user\t", ""}, false},
        {"single quote in user", {"a", "apn", "", "o'brien", ""}, false},
        {"quoted user", {"a", "apn", "", "'user'", ""}, false},
        {"blank inside user", {"a", "apn", "", "jo user", ""}, true},
        {"anything in password", {"a", "apn", "", "u", "p \"w\r\n;#"}, true},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(CheckDialProfile(c.profile, &error), c.ok) << c.why;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.why;
    }
}

TEST_F(DialStoreTest, ProfileOperations) {
    auto store = Make();
    QString error;
    EXPECT_TRUE(store->AddProfile({"A", "apn.a", "", "", ""}, &error));
    EXPECT_TRUE(store->AddProfile({"B", "apn.b", "*99***1#", "u", "p"}, &error));
    EXPECT_FALSE(store->AddProfile({"A", "x", "", "", ""}, &error));
    // Sections compare without case in the file: "a" would overwrite "A".
    EXPECT_FALSE(store->AddProfile({"a", "x", "", "", ""}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(store->SetDefaultProfile("A"));
    EXPECT_FALSE(store->SetDefaultProfile("C"));

    // Renaming the default keeps it default; a taken name is refused.
    EXPECT_FALSE(store->ModifyProfile("A", {"b", "apn", "", "", ""}, &error));
    EXPECT_FALSE(store->ModifyProfile("Z", {"Z", "apn", "", "", ""}, &error));
    EXPECT_TRUE(store->ModifyProfile("A", {"A2", "apn.a2", "", "", ""}, &error));
    EXPECT_EQ(store->DefaultName(), "A2");
    EXPECT_TRUE(store->ModifyProfile("A2", {"a2", "apn.a2", "", "", ""}, &error));  // case only

    EXPECT_TRUE(store->DeleteProfile("a2"));
    EXPECT_FALSE(store->DeleteProfile("a2"));
    EXPECT_EQ(store->DefaultName(), "");
    std::vector<DialProfile> list;
    QString def;
    store->GetProfiles(list, def);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "B");
}

TEST_F(DialStoreTest, ProfilesRoundTripAndLeaveNoStaleSections) {
    {
        auto store = Make();
        ASSERT_TRUE(store->AddProfile({"Home", "internet", "", "alice", "s3cret"}, nullptr));
        ASSERT_TRUE(store->AddProfile({"Work", "corp.apn", "*99***2#", "bob", "hunter2"}, nullptr));
        ASSERT_TRUE(store->AddProfile({"Old", "old.apn", "", "carol", "pw"}, nullptr));
        ASSERT_TRUE(store->SetDefaultProfile("Work"));
        store->SaveProfiles();
    }
    std::string saved = fake::ReadText(GetConfigPath("connection.ini").toStdString());
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);
    EXPECT_EQ(saved.find("hunter2"), std::string::npos);
    {
        auto store = Make();
        store->LoadProfiles();
        std::vector<DialProfile> list;
        QString def;
        store->GetProfiles(list, def);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1], (DialProfile{"Work", "corp.apn", "*99***2#", "bob", "hunter2"}));
        EXPECT_EQ(def, "Work");
        ASSERT_TRUE(store->DeleteProfile("Old"));
        ASSERT_TRUE(store->ModifyProfile("Home", {"House", "internet", "", "alice", "s3cret"}, nullptr));
        store->SaveProfiles();
    }
    EXPECT_EQ(keyring_.count("Old"), 0u);
    EXPECT_EQ(keyring_.count("Home"), 0u);
    EXPECT_EQ(keyring_.at("House"), "s3cret");
    std::string dump = ConfigParserDump("connection.ini");
    EXPECT_EQ(dump,
              "Default_profile.name=Work\n"
              "Operators.0=House\n"
              "Operators.1=Work\n"
              "Work.apn=corp.apn\nWork.number=*99***2#\nWork.username=bob\nWork.password={keyring}\n"
              "House.apn=internet\nHouse.number=\nHouse.username=alice\nHouse.password={keyring}\n");
}

// What a kill can leave of a save on the disk: the files as they stood
// before it, just before and just after each replace of an ini file, and
// after it. Each state holds connection.ini, the secrets file and the
// session records (nullopt: no such file).
class KillStates {
public:
    using Files = std::map<std::string, std::optional<std::string>>;
    explicit KillStates(std::vector<std::string> paths) : paths_(std::move(paths)) {
        states_.push_back(Now());
        twl::IniFileIo io;
        io.rename = [this](const char* from, const char* to) {
            states_.push_back(Now());
            const int rc = ::rename(from, to);
            ++replaces_[to];
            states_.push_back(Now());
            return rc;
        };
        twl::SetIniFileIoForTests(io);
    }
    ~KillStates() { twl::SetIniFileIoForTests({}); }
    // Every state, the one after the save last.
    std::vector<Files> Finish() {
        twl::SetIniFileIoForTests({});
        states_.push_back(Now());
        return states_;
    }
    int Replaces(const std::string& path) const {
        auto it = replaces_.find(path);
        return it == replaces_.end() ? 0 : it->second;
    }
    // Puts a state on the disk.
    static void Restore(const Files& files) {
        for (const auto& [path, text] : files) {
            std::filesystem::remove(path);
            if (!text) continue;
            WriteFile(path, *text);
            ::chmod(path.c_str(), 0600);
        }
    }

private:
    Files Now() const {
        Files files;
        for (const std::string& path : paths_)
            files[path] = std::filesystem::exists(path) ? std::optional(fake::ReadText(path)) : std::nullopt;
        return files;
    }
    std::vector<std::string> paths_;
    std::vector<Files> states_;
    std::map<std::string, int> replaces_;
};

// A save of the profiles is one replace of connection.ini: killed at any
// moment, the next start lists every profile of before or every one of
// after, each with its password; a save of nothing new writes nothing.
TEST_F(DialStoreTest, AKillAtAnyMomentOfAProfilesSaveLeavesEveryProfile) {
    const std::vector<DialProfile> before = {{"P0", "apn.0", "*99#", "u0", "pw0"},
                                             {"P1", "apn.1", "", "u1", "pw1"},
                                             {"P2", "apn.2", "*99***2#", "u2", "pw2"},
                                             {"P3", "apn.3", "", "", ""}};
    {
        auto store = Make(false);
        for (const DialProfile& p : before) ASSERT_TRUE(store->AddProfile(p, nullptr));
        ASSERT_TRUE(store->SetDefaultProfile("P1"));
        ASSERT_TRUE(store->SaveProfiles());
    }
    const std::vector<DialProfile> after = {{"Q0", "apn.q", "*99#", "u0", "pw-q"},
                                            {"P1", "apn.1", "", "u1", "pw1"},
                                            {"P3", "apn.3", "", "", ""},
                                            {"P4", "apn.4", "", "u4", "pw4"}};
    auto store = Make(false);
    store->LoadProfiles();
    ASSERT_TRUE(store->ModifyProfile("P0", after[0], nullptr));
    ASSERT_TRUE(store->DeleteProfile("P2"));
    ASSERT_TRUE(store->AddProfile(after[3], nullptr));
    const std::string ini = GetConfigPath("connection.ini").toStdString();
    KillStates kill({ini, SecretsPath()});
    ASSERT_TRUE(store->SaveProfiles());
    const std::vector<KillStates::Files> states = kill.Finish();
    EXPECT_EQ(kill.Replaces(ini), 1);
    for (size_t i = 0; i < states.size(); ++i) {
        KillStates::Restore(states[i]);
        auto loaded = Make(false);
        loaded->LoadProfiles();
        std::vector<DialProfile> list;
        QString def;
        loaded->GetProfiles(list, def);
        EXPECT_TRUE(list == before || list == after) << "state " << i << ":\n" << *states[i].at(ini);
        EXPECT_EQ(def, "P1") << "state " << i;
        EXPECT_TRUE(loaded->HeldProfiles().empty()) << "state " << i;
    }
    EXPECT_EQ(fake::ReadText(ini).find("P2"), std::string::npos) << "the deleted profile's section stays";

    // Saved again with nothing changed: neither file is written.
    struct stat iniBefore {}, secretsBefore {};
    ASSERT_EQ(::stat(ini.c_str(), &iniBefore), 0);
    ASSERT_EQ(::stat(SecretsPath().c_str(), &secretsBefore), 0);
    KillStates again({ini});
    auto reloaded = Make(false);
    reloaded->LoadProfiles();
    EXPECT_TRUE(reloaded->SaveProfiles());
    EXPECT_TRUE(store->SaveProfiles());
    again.Finish();
    EXPECT_EQ(again.Replaces(ini), 0);
    struct stat iniAfter {}, secretsAfter {};
    ASSERT_EQ(::stat(ini.c_str(), &iniAfter), 0);
    ASSERT_EQ(::stat(SecretsPath().c_str(), &secretsAfter), 0);
    EXPECT_EQ(iniAfter.st_ino, iniBefore.st_ino);
    EXPECT_EQ(secretsAfter.st_ino, secretsBefore.st_ino) << "the secrets file was rewritten";
}

// The traffic totals and the session records: one replace of each file per
// save, each state a kill can leave loads whole totals and whole records.
TEST_F(DialStoreTest, AKillAtAnyMomentOfAStatisticsSaveLeavesWholeTotals) {
    const std::string ini = GetConfigPath("connection.ini").toStdString();
    const std::string sessions = GetConfigPath("SessionRecords.ini").toStdString();
    const int64_t start = 1700000000;
    auto store = Make();
    store->LoadStatistics(start);
    store->LoadSessions();
    StatisticsSample up;
    up.dialup = StatisticsSample::Counters{1000, 5000, 1000};
    store->UpdateStatistics(up, 1000, start + 1);
    store->UpdateStatistics(StatisticsSample{}, 1000, start + 2);  // the session closes
    ASSERT_TRUE(store->SaveStatistics(start + 2));
    ASSERT_TRUE(store->SaveSessions());
    const TrafficStatistics first = store->Statistics();
    up.dialup = StatisticsSample::Counters{3000, 9000, 2000};
    store->UpdateStatistics(up, 1000, start + 3);
    store->UpdateStatistics(StatisticsSample{}, 1000, start + 4);
    KillStates kill({ini, sessions});
    ASSERT_TRUE(store->SaveStatistics(start + 4));
    ASSERT_TRUE(store->SaveSessions());
    const std::vector<KillStates::Files> states = kill.Finish();
    const TrafficStatistics second = store->Statistics();
    EXPECT_EQ(kill.Replaces(ini), 1);
    EXPECT_EQ(kill.Replaces(sessions), 1);
    for (size_t i = 0; i < states.size(); ++i) {
        KillStates::Restore(states[i]);
        auto loaded = Make();
        loaded->LoadStatistics(start + 5);
        loaded->LoadSessions();
        const TrafficStatistics got = loaded->Statistics();
        EXPECT_TRUE(got.totals == first.totals || got.totals == second.totals) << "state " << i;
        EXPECT_TRUE(got.sessions == first.sessions || got.sessions == second.sessions) << "state " << i;
    }
}

// connection.ini (profile names, APNs, user names) and SessionRecords.ini
// are the user's alone, as config.ini and the data file are, under the
// usual umask; a file an older version left readable by others is made
// private at the next save.
TEST_F(DialStoreTest, TheFilesAreReadableByTheUserAlone) {
    const mode_t previous = ::umask(022);
    const std::string connection = GetConfigPath("connection.ini").toStdString();
    const std::string sessions = GetConfigPath("SessionRecords.ini").toStdString();
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    {
        auto store = Make();
        ASSERT_TRUE(store->AddProfile({"Home", "internet", "", "alice", ""}, nullptr));
        store->SaveProfiles();
        store->SaveStatistics(1781000000);
        store->SaveSessions();
    }
    EXPECT_EQ(mode(connection), 0600);
    EXPECT_EQ(mode(sessions), 0600);
    ASSERT_EQ(::chmod(connection.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(sessions.c_str(), 0644), 0);
    {
        auto store = Make();
        store->LoadProfiles();
        store->SaveProfiles();
        store->SaveSessions();
    }
    EXPECT_EQ(mode(connection), 0600);
    EXPECT_EQ(mode(sessions), 0600);
    ::umask(previous);
}

// Every profile accepted here reads back unchanged; a hand-edited file gets
// the same checks, and what fails them is left out, not dialled.
TEST_F(DialStoreTest, LoadedProfilesPassTheSaveChecks) {
    const std::string ini =
        "[Default_profile]\nname=Bad user\n"
        "[Operators]\n0=Good\n1=Bad user\n2=good\n3=Bad apn\n4=Second\n"
        "[Good]\napn=internet\nnumber=*99#\nusername=jo user\n"
        "[Bad user]\napn=internet\nusername=o'brien\n"
        "[Bad apn]\napn=a\"b\n"
        "[Second]\napn=web\n";
    WriteFile(GetConfigPath("connection.ini").toStdString(), ini);
    auto store = Make();
    store->LoadProfiles();
    std::vector<DialProfile> list;
    QString def;
    store->GetProfiles(list, def);
    std::vector<QString> names;
    for (const DialProfile& p : list)
        names.push_back(p.name);
    // "good" takes the section of "Good"; the default named a refused profile.
    EXPECT_EQ(names, (std::vector<QString>{"Good", "Second"}));
    EXPECT_EQ(def, "");
    EXPECT_EQ(list[0], (DialProfile{"Good", "internet", "*99#", "jo user", ""}));

    const DialProfile edge{"Edge", "a.b-c_d", "*99***1#", "x!#$%&()*+,-./:;<=>?@[]^_`{|}~y", "  p w  "};
    ASSERT_TRUE(store->AddProfile(edge, nullptr));
    store->SaveProfiles();
    auto again = Make();
    again->LoadProfiles();
    again->GetProfiles(list, def);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], edge);
}

// A profile the checks refuse (a hand-edited file, an older version's rules)
// is held: kept in the file as it stands with its saved password, listed with
// the reason, and erased only when the user deletes it.
TEST_F(DialStoreTest, AProfileThatFailsTheChecksIsKeptUntilTheUserDeletesIt) {
    keyring_["Work VPN"] = "vpn secret";
    const std::string ini =
        "[Default_profile]\nname=Work VPN\n"
        "[Operators]\n0=Home\n1=Work VPN\n"
        "[Home]\napn=internet\nnumber=*99#\nusername=alice\npassword=\n"
        "[Work VPN]\napn=vpn.corp\nnumber=*99***3#\nusername=o'brien@corp\npassword={keyring}\n";
    const std::string iniPath = GetConfigPath("connection.ini").toStdString();
    WriteFile(iniPath, ini);
    {
        auto store = Make();
        store->LoadProfiles();
        std::vector<DialProfile> list;
        QString def;
        store->GetProfiles(list, def);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "Home");
        EXPECT_EQ(def, "") << "a held profile is not dialled";
        const std::vector<HeldDialProfile> held = store->HeldProfiles();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].profile, (DialProfile{"Work VPN", "vpn.corp", "*99***3#", "o'brien@corp", ""}));
        EXPECT_NE(held[0].reason.indexOf("user name"), -1) << qPrintable(held[0].reason);
        // Its name stays taken.
        EXPECT_FALSE(store->AddProfile({"work vpn", "a", "", "", ""}, nullptr));
        // A change of the others saves around it.
        ASSERT_TRUE(store->ModifyProfile("Home", {"Home", "web", "*99#", "alice", ""}, nullptr));
        EXPECT_TRUE(store->SaveProfiles());
    }
    std::string dump = ConfigParserDump("connection.ini");
    for (const char* line : {"Default_profile.name=Work VPN\n", "Operators.1=Work VPN\n", "Work VPN.apn=vpn.corp\n",
                             "Work VPN.number=*99***3#\n", "Work VPN.username=o'brien@corp\n",
                             "Work VPN.password={keyring}\n", "Home.apn=web\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
    EXPECT_EQ(keyring_["Work VPN"], "vpn secret");

    // Held again at the next start; the user deletes it: then it goes.
    auto again = Make();
    again->LoadProfiles();
    ASSERT_EQ(again->HeldProfiles().size(), 1u);
    ASSERT_TRUE(again->DeleteProfile("Work VPN"));
    EXPECT_TRUE(again->HeldProfiles().empty());
    EXPECT_TRUE(again->SaveProfiles());
    dump = ConfigParserDump("connection.ini");
    EXPECT_EQ(dump.find("Work VPN"), std::string::npos) << dump;
    EXPECT_EQ(keyring_.count("Work VPN"), 0u);
}

// A save that cannot write connection.ini, or a password no store takes,
// says so; the next save writes what the failed one could not.
TEST_F(DialStoreTest, AFailedSaveOfTheProfilesIsSaid) {
    auto store = Make(false);
    ASSERT_TRUE(store->AddProfile({"P", "a", "", "u", "pw"}, nullptr));
    // Every rewrite of an ini file fails: its new text vanishes before it
    // can replace the file, as on a full disk.
    twl::SetIniBeforeRenameHookForTests([](const std::string& temp) { std::filesystem::remove(temp); });
    QString why;
    EXPECT_FALSE(store->SaveProfiles(&why));
    EXPECT_NE(why.indexOf("connection.ini"), -1) << qPrintable(why);
    twl::SetIniBeforeRenameHookForTests(nullptr);
    EXPECT_TRUE(store->SaveProfiles(&why));
    auto loaded = Make(false);
    loaded->LoadProfiles();
    EXPECT_EQ(loaded->FindProfile("P")->password, "pw");

    // Neither the keyring nor the secrets file takes the password.
    std::filesystem::remove(SecretsPath());
    std::filesystem::create_directory(SecretsPath());
    ASSERT_TRUE(store->ModifyProfile("P", {"P", "a", "", "u", "new pw"}, nullptr));
    why.clear();
    EXPECT_FALSE(store->SaveProfiles(&why));
    EXPECT_NE(why.indexOf("password"), -1) << qPrintable(why);
    std::filesystem::remove(SecretsPath());
}

// A password an older version wrote in clear moves to a secret store when
// the profiles load, not at their next change.
TEST_F(DialStoreTest, AClearTextPasswordMovesToTheSecretStoreAtLoad) {
    WriteFile(GetConfigPath("connection.ini").toStdString(),
              "[Operators]\n0=P\n[P]\napn=a\nnumber=\nusername=u\npassword=plain pw\n");
    auto store = Make();
    store->LoadProfiles();
    EXPECT_EQ(store->FindProfile("P")->password, "plain pw");
    const std::string ini = fake::ReadText(GetConfigPath("connection.ini").toStdString());
    EXPECT_EQ(ini.find("plain pw"), std::string::npos) << ini;
    EXPECT_EQ(keyring_["P"], "plain pw");
}

// Thousands of session records load and save in one read and one rewrite of
// the file; stale records past the current ones go.
TEST_F(DialStoreTest, ManySessionsRoundTripInOneRewrite) {
    std::ostringstream ini;
    ini << "; kept\n[Other]\nkey=value\n";
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        ini << "[Session" << i << "]\nStartTime=" << 1000 + i << "\nEndTime=" << 2000 + i << "\nTx=" << i
            << "\nRx=" << 2 * i << "\n";
    ini << "[Session" << count + 5 << "]\nStartTime=1\nEndTime=2\n";
    WriteFile(GetConfigPath("SessionRecords.ini").toStdString(), ini.str());
    auto store = Make();
    store->LoadSessions();
    TrafficStatistics st = store->Statistics();
    ASSERT_EQ(st.sessions.size(), static_cast<size_t>(count));
    EXPECT_EQ(st.sessions[count - 1], (SessionRecord{uint32_t(999 + count), uint32_t(1999 + count),
                                                     uint32_t(count - 1), uint32_t(2 * (count - 1))}));
    int writes = 0;
    twl::SetIniBeforeRenameHookForTests([&](const std::string&) { ++writes; });
    store->SaveSessions();
    twl::SetIniBeforeRenameHookForTests(nullptr);
    EXPECT_EQ(writes, 1);
    const std::string dump = ConfigParserDump("SessionRecords.ini");
    EXPECT_EQ(dump.find("Session3005"), std::string::npos) << "a stale record stays";
    EXPECT_NE(dump.find("Other.key=value\nSession0.StartTime=1000\n"), std::string::npos);
    auto again = Make();
    again->LoadSessions();
    EXPECT_EQ(again->Statistics().sessions, st.sessions);
}

TEST_F(DialStoreTest, PasswordsWithoutKeyringGoToAUserOnlyFile) {
    // An old file with a plain password still loads.
    sys_.WriteConfig("");
    {
        std::ofstream(GetConfigPath("connection.ini").toStdString())
            << "[Default_profile]\nname=P\n[Operators]\n0=P\n[P]\napn=a\nnumber=\nusername=u\npassword=plain pw\n";
    }
    auto store = Make(false);
    store->LoadProfiles();
    EXPECT_EQ(store->FindProfile("P")->password, "plain pw");
    store->SaveProfiles();
    std::string ini = fake::ReadText(GetConfigPath("connection.ini").toStdString());
    EXPECT_EQ(ini.find("plain pw"), std::string::npos);
    EXPECT_NE(ini.find(twl::kUserFileMarker), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(SecretsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto again = Make(false);
    again->LoadProfiles();
    EXPECT_EQ(again->FindProfile("P")->password, "plain pw");

    // A secrets file others can read is not trusted.
    chmod(SecretsPath().c_str(), 0644);
    auto loose = Make(false);
    loose->LoadProfiles();
    EXPECT_EQ(loose->FindProfile("P")->password, "");
}

// A saved password whose store is absent in this session (no keyring; a
// secrets file whose permissions were loosened) is unavailable, not gone:
// its marker and the secret survive a run, and the store says why.
TEST_F(DialStoreTest, APasswordMarkerSurvivesARunWithoutItsStore) {
    struct Case {
        const char* what;
        const char* marker;
        bool keyringThere;  // in the run without the store
        bool loosenFile;
        const char* why;
    };
    const Case cases[] = {
        {"no keyring in the session", twl::kKeyringMarker, false, false, "no keyring runs"},
        {"a secrets file others may read", twl::kUserFileMarker, false, true, "connection.secrets may be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys_.WriteConfig("");
        std::filesystem::remove(SecretsPath());
        keyring_.clear();
        {
            auto first = Make(std::string(c.marker) == twl::kKeyringMarker);
            ASSERT_TRUE(first->AddProfile({"P", "a", "", "u", "kept pw"}, nullptr));
            ASSERT_TRUE(first->AddProfile({"Q", "a", "", "u", ""}, nullptr));
            first->SaveProfiles();
        }
        const std::string iniPath = GetConfigPath("connection.ini").toStdString();
        ASSERT_NE(fake::ReadText(iniPath).find(std::string("password=") + c.marker), std::string::npos);
        if (c.loosenFile) chmod(SecretsPath().c_str(), 0644);

        auto without = Make(c.keyringThere);
        without->LoadProfiles();
        EXPECT_EQ(without->FindProfile("P")->password, "");
        EXPECT_NE(without->PasswordUnavailable("P").indexOf(QLatin1String(c.why)), -1)
            << qPrintable(without->PasswordUnavailable("P"));
        EXPECT_EQ(without->PasswordUnavailable("Q"), "") << "no password was saved";
        without->SaveProfiles();
        EXPECT_NE(fake::ReadText(iniPath).find(std::string("password=") + c.marker), std::string::npos)
            << fake::ReadText(iniPath);

        // The store is back: the password is there again.
        if (c.loosenFile) chmod(SecretsPath().c_str(), 0600);
        auto back = Make(true);
        back->LoadProfiles();
        EXPECT_EQ(back->FindProfile("P")->password, "kept pw");

        if (c.loosenFile) continue;
        // A new password replaces the unavailable one (in the user file).
        auto renew = Make(false);
        renew->LoadProfiles();
        ASSERT_TRUE(renew->ModifyProfile("P", {"P", "a", "", "u", "new pw"}, nullptr));
        renew->SaveProfiles();
        EXPECT_EQ(renew->PasswordUnavailable("P"), "");
        auto after = Make(false);
        after->LoadProfiles();
        EXPECT_EQ(after->FindProfile("P")->password, "new pw");
    }
}

// Pairs of times (reference, now), Berlin local time; python's datetime
// says which totals a calendar-true roll-over clears.
TEST_F(DialStoreTest, RollOverMatchesPythonCalendar) {
    const char* oldTz = std::getenv("TZ");
    std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    auto at = [](int y, int mo, int d, int h) {
        tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t));
    };
    std::vector<std::pair<int64_t, int64_t>> pairs = {
        {at(2026, 3, 10, 12), at(2026, 3, 10, 23)},  // same day
        {at(2026, 3, 9, 12), at(2026, 3, 10, 1)},    // Monday -> Tuesday
        {at(2026, 3, 14, 12), at(2026, 3, 15, 1)},   // Saturday -> Sunday
        {at(2026, 6, 1, 12), at(2026, 6, 8, 1)},     // Monday 1st -> Monday 8th
        {at(2026, 6, 2, 12), at(2026, 6, 8, 1)},     // Tuesday -> next Monday
        {at(2026, 6, 7, 0), at(2026, 6, 13, 23)},    // Sunday -> Saturday
        {at(2026, 6, 30, 12), at(2026, 7, 1, 1)},    // month end, same week
        {at(2026, 2, 20, 12), at(2026, 11, 3, 1)},   // months apart
        {at(2025, 12, 31, 23), at(2026, 1, 1, 0)},   // year end
        {at(2026, 3, 28, 12), at(2026, 3, 29, 12)},  // the clocks go forward
        {at(2026, 10, 24, 22), at(2026, 10, 25, 4)}, // the clocks go back
    };
    for (int i = 0; i < 40; ++i) {  // and a spread of arbitrary pairs
        int64_t a = at(2024, 1, 1, 0) + int64_t(i) * 86400 * 13 + i * 3607;
        pairs.push_back({a, a + int64_t(i % 9) * 86400 + (i % 5) * 7200});
    }
    std::string args;
    for (auto& [a, b] : pairs) args += " " + std::to_string(a) + ":" + std::to_string(b);
    std::string script =
        "import sys,datetime as D\n"
        "for p in sys.argv[1:]:\n"
        "  a,b=[D.datetime.fromtimestamp(int(x)).date() for x in p.split(':')]\n"
        "  wk=lambda d: d-D.timedelta(days=(d.weekday()+1)%7)\n"
        "  y=a.year!=b.year; m=y or a.month!=b.month\n"
        "  print(int(a!=b), int(m or wk(a)!=wk(b)), int(m), int(y))\n";
    std::string out;
    ASSERT_EQ(RunTool("TZ=Europe/Berlin python3 -c " + ShellQuote(script) + args, out), 0);
    std::istringstream lines(out);
    for (auto& [a, b] : pairs) {
        int day, week, month, year;
        ASSERT_TRUE(lines >> day >> week >> month >> year);
        TrafficTotals t{1, 2, 3, 4, 5, 6, 7, 8};
        RollOverTotals(t, a, b);
        std::string where = std::to_string(a) + " -> " + std::to_string(b);
        EXPECT_EQ(t.DailyTx == 0, day == 1) << where;
        EXPECT_EQ(t.WeeklyRx == 0, week == 1) << where;
        EXPECT_EQ(t.MonthlyTx == 0, month == 1) << where;
        EXPECT_EQ(t.YearlyRx == 0, year == 1) << where;
    }
    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(DialStoreTest, StepCountsRatesTotalsAndClosesSessions) {
    auto store = Make();
    const int64_t t0 = 1781000000;
    StatisticsSample up;
    up.dialup = StatisticsSample::Counters{0, 0, 0};
    int64_t now = t0;
    // 90 seconds of dial-up, 1000 bytes out and 3000 in each second.
    for (uint32_t s = 1; s <= 90; ++s) {
        up.dialup = StatisticsSample::Counters{s * 1000, s * 3000, s * 1000};
        EXPECT_FALSE(store->UpdateStatistics(up, 1000, ++now));
    }
    TrafficStatistics st = store->Statistics();
    EXPECT_EQ(st.sendRate, 1000u);
    EXPECT_EQ(st.receiveRate, 3000u);
    EXPECT_EQ(st.peakRate, 3000u);
    EXPECT_EQ(st.totals.DailyTx, 90000u);
    EXPECT_EQ(st.totals.YearlyRx, 270000u);

    // The connection ends: one record of 90 seconds, flagged in that second.
    EXPECT_TRUE(store->UpdateStatistics({}, 1000, ++now));
    st = store->Statistics();
    ASSERT_EQ(st.sessions.size(), 1u);
    EXPECT_EQ(st.sessions[0], (SessionRecord{uint32_t(now - 90), uint32_t(now), 90000, 270000}));
    EXPECT_EQ(st.duration, 0u);
    EXPECT_EQ(st.sendRate, 0u);
    EXPECT_FALSE(store->UpdateStatistics({}, 1000, ++now));

    // Network interface up without counters: bytes stay 0, the time counts.
    StatisticsSample ndis;
    ndis.ndisConnected = true;
    for (int i = 0; i < 5; ++i) store->UpdateStatistics(ndis, 1000, ++now);
    st = store->Statistics();
    EXPECT_EQ(st.bytesSent, 0u);
    EXPECT_EQ(st.duration, 5000u);
    EXPECT_TRUE(store->UpdateStatistics({}, 1000, ++now));  // down: its record
    // Up again with counters: the first reading is the baseline.
    ndis.ndisCounters = {{1'000'000, 5'000'000}};
    store->UpdateStatistics(ndis, 1000, ++now);
    ndis.ndisCounters = {{1'000'500, 5'002'000}};
    store->UpdateStatistics(ndis, 1000, ++now);
    st = store->Statistics();
    EXPECT_EQ(st.bytesSent, 500u);
    EXPECT_EQ(st.bytesReceived, 2000u);
    EXPECT_EQ(st.receiveRate, 2000u);

    // Saving with the connection running records it up to now.
    store->SaveStatistics(now);
    store->SaveSessions();
    st = store->Statistics();
    ASSERT_EQ(st.sessions.size(), 3u);
    EXPECT_EQ(st.sessions[1].endTime - st.sessions[1].startTime, 5u);
    EXPECT_EQ(st.sessions[2], (SessionRecord{uint32_t(now - 2), uint32_t(now), 500, 2000}));

    std::string dump = ConfigParserDump("SessionRecords.ini");
    std::ostringstream want;
    for (size_t i = 0; i < st.sessions.size(); ++i)
        want << "Session" << i << ".StartTime=" << st.sessions[i].startTime << "\nSession" << i
             << ".EndTime=" << st.sessions[i].endTime << "\nSession" << i << ".Tx=" << st.sessions[i].bytesSent
             << "\nSession" << i << ".Rx=" << st.sessions[i].bytesReceived << "\n";
    EXPECT_EQ(dump, want.str());
    std::string conn = ConfigParserDump("connection.ini");
    EXPECT_NE(conn.find("Statistics.DailyTx=90500\n"), std::string::npos) << conn;
    EXPECT_NE(conn.find("Statistics.LastResetTime=" + std::to_string(now) + "\n"), std::string::npos) << conn;

    // Read back; fewer sessions saved later leave no stale section.
    auto again = Make();
    again->LoadStatistics(now + 10);
    again->LoadSessions();
    EXPECT_EQ(again->Statistics().sessions, st.sessions);
    EXPECT_EQ(again->Statistics().totals, st.totals);
    again->ClearStore(false);
    again->SaveSessions();
    EXPECT_EQ(ConfigParserDump("SessionRecords.ini"), "");
    again->ClearStore(true);
    EXPECT_EQ(again->Statistics().totals, TrafficTotals{});
}

TEST_F(DialStoreTest, LoadRollsTotalsOverSinceLastReset) {
    setenv("TZ", "UTC", 1);
    tzset();
    // Saturday 2026-03-14 12:00 UTC, started the next Sunday: day and week restart.
    const int64_t saturday = 1773489600;
    {
        std::ofstream(GetConfigPath("connection.ini").toStdString())
            << "[Statistics]\nDailyTx=1\nDailyRx=2\nWeeklyTx=3\nWeeklyRx=4\nMonthlyTx=5\nMonthlyRx=6\n"
               "YearlyTx=7\nYearlyRx=8\nLastResetTime="
            << saturday << "\n";
    }
    auto store = Make();
    store->LoadStatistics(saturday + 86400);
    EXPECT_EQ(store->Statistics().totals, (TrafficTotals{0, 0, 0, 0, 5, 6, 7, 8}));
    EXPECT_EQ(store->Statistics().lastSessionEnd, uint32_t(saturday));
    unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

// A keyring of its own: a private session bus and gnome-keyring's Secret
// Service on it, both ended by their process ids.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "gnome-keyring is not installed";
        char pattern[] = "/tmp/twl-keyring-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::string d = dir_;
        std::string script =
            "export HOME='" + d + "' XDG_DATA_HOME='" + d + "/data' XDG_RUNTIME_DIR='" + d + "'\n"
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 > '" + d + "/bus'\n"
            "export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p '" + d + "/bus')\n"
            "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &\n"
            "echo $!\n"
            "for i in $(seq 100); do\n"
            "  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break\n"
            "  sleep 0.05\n"
            "done\n"
            "cat '" + d + "/bus'\n";
        std::string out;
        ASSERT_EQ(RunTool("sh -c " + ShellQuote(script), out), 0);
        std::istringstream lines(out);
        std::string keyringPid, address, busPid;
        std::getline(lines, keyringPid);
        std::getline(lines, address);
        std::getline(lines, busPid);
        keyringPid_ = std::atoi(keyringPid.c_str());
        busPid_ = std::atoi(busPid.c_str());
        ASSERT_GT(keyringPid_, 0);
        ASSERT_GT(busPid_, 0);
        const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
        oldAddress_ = old ? old : "";
        hadAddress_ = old != nullptr;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (keyringPid_ > 0) kill(keyringPid_, SIGTERM);
        if (busPid_ > 0) kill(busPid_, SIGTERM);
        if (hadAddress_) setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The keyring daemon may still be removing its own files as it ends:
        // a file gone under the removal is no failure, so try again.
        std::error_code ec;
        for (int i = 0; i < 3 && !dir_.empty(); ++i)
            if (std::filesystem::remove_all(dir_, ec) != static_cast<std::uintmax_t>(-1)) break;
    }

    std::string dir_;
    pid_t keyringPid_ = 0, busPid_ = 0;
    std::string oldAddress_;
    bool hadAddress_ = false;
};

TEST_F(KeyringTest, PasswordsGoToTheSecretServiceAndNotToTheFiles) {
    auto keyring = twl::MakeKeyringSecretStore();
    ASSERT_TRUE(keyring) << "the Secret Service was not found on the private bus";
    EXPECT_TRUE(keyring->Store("Home", "s3cret pw"));
    EXPECT_EQ(keyring->Lookup("Home").value_or("<none>"), "s3cret pw");
    EXPECT_FALSE(keyring->Lookup("Other").has_value());

    fake::System sys;
    std::string secrets = (sys.Home() / "connection.secrets").string();
    {
        DialStore store(std::move(keyring), twl::MakeFileSecretStore(secrets));
        ASSERT_TRUE(store.AddProfile({"Work", "corp", "", "bob", "hunter2"}, nullptr));
        store.SaveProfiles();
    }
    std::string ini = fake::ReadText(GetConfigPath("connection.ini").toStdString());
    EXPECT_EQ(ini.find("hunter2"), std::string::npos);
    EXPECT_NE(ini.find(twl::kKeyringMarker), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(secrets));
    {
        DialStore store(twl::MakeKeyringSecretStore(), twl::MakeFileSecretStore(secrets));
        store.LoadProfiles();
        EXPECT_EQ(store.FindProfile("Work")->password, "hunter2");
        EXPECT_TRUE(store.DeleteProfile("Work"));
        store.SaveProfiles();
    }
    EXPECT_FALSE(twl::MakeKeyringSecretStore()->Lookup("Work").has_value());
    EXPECT_TRUE(twl::MakeKeyringSecretStore()->Remove("Home"));

    // Without a session bus there is no keyring.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(twl::MakeKeyringSecretStore());
}

}  // namespace
