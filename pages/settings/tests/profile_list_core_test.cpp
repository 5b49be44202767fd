// The dial-up and Wi-Fi profile lists without widgets: order, default,
// moves, deletion and which profile is selected after each.

#include "pages/settings/profile_list_core.h"
#include "pages/settings/tests/fake_wifi_backend.h"
#include "pages/settings/tests/memory_profile_store.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

namespace twl::conn {
namespace {

// ---- Dial-up profiles

class DialProfileListCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored out of order and in mixed case: the expected alpha, Mid, Zeta tells a case-blind
        // sort from a plain character-code one, which would give Mid, Zeta, alpha.
        for (const char* name : {"Zeta", "alpha", "Mid"})
            store.profiles.push_back({name, QString(name) + ".apn", "*99#", "", ""});
        store.defaultName = "Mid";
        core.Fill(-1);
    }
    QStringList Names() const {
        QStringList out;
        for (const DialProfile& p : core.Rows())
            out << p.name;
        return out;
    }
    // SelectedProfile() is null without a selection, so it is tested before the name is read.
    QString SelectedName() const { return core.SelectedProfile() ? core.SelectedProfile()->name : "<none>"; }
    // Declared before core, which is built on it and goes on working with it: members are built in
    // this order and destroyed in reverse.
    MemoryStore store;
    DialProfileListCore core{store};
};

TEST_F(DialProfileListCoreTest, RowsStandByNameEitherWayAndMarkTheDefault) {
    EXPECT_EQ(Names(), (QStringList{"alpha", "Mid", "Zeta"}));
    EXPECT_TRUE(core.Ascending());
    EXPECT_EQ(core.DefaultName(), "Mid");
    EXPECT_FALSE(core.IsDefault(0));
    EXPECT_TRUE(core.IsDefault(1));
    EXPECT_FALSE(core.IsDefault(3)) << "outside the list";
    EXPECT_EQ(SelectedName(), "alpha") << "the first row without a row to select";

    // Row 2 is Zeta while ascending. Turning the order round puts it at row 0, so a selection kept
    // as a bare row number would now show alpha.
    core.Select(2);
    core.SetAscending(false);
    EXPECT_EQ(Names(), (QStringList{"Zeta", "Mid", "alpha"}));
    EXPECT_EQ(SelectedName(), "Zeta") << "the selected profile stays selected";
    core.Fill(-1);
    EXPECT_EQ(Names(), (QStringList{"Zeta", "Mid", "alpha"})) << "a refill keeps the order";
}

// A profile the store cannot use is listed among the others with its reason,
// is never the default, and goes only when the user deletes it.
TEST_F(DialProfileListCoreTest, HeldProfilesAreListedWithTheirReasonUntilDeleted) {
    store.held.push_back({{"Work VPN", "vpn.corp", "*99#", "o'brien@corp", ""}, "quotes in the user name"});
    // The stored default names the held profile, so IsDefault(2) below is false because the
    // profile is held, not because the names differ.
    store.defaultName = "Work VPN";
    core.Fill(-1);
    EXPECT_EQ(Names(), (QStringList{"alpha", "Mid", "Work VPN", "Zeta"}));
    EXPECT_EQ(core.Reason(2), "quotes in the user name");
    EXPECT_EQ(core.Reason(1), "");
    EXPECT_FALSE(core.IsDefault(2));
    core.Select(2);
    EXPECT_TRUE(core.DeleteSelected());
    EXPECT_EQ(Names(), (QStringList{"alpha", "Mid", "Zeta"}));
    // The deletion reached the store's held list, not just the rows shown.
    EXPECT_TRUE(store.held.empty());
}

TEST_F(DialProfileListCoreTest, WhatIsSelectedAfterEachAction) {
    struct Case {
        const char* what;
        // Gets the store behind the list too, so a case can change the profiles without going
        // through the list.
        std::function<void(DialProfileListCore&, MemoryStore&)> act;
        QString selected;
        QStringList names;
    };
    // Select takes rows of the sorted list (alpha 0, Mid 1, Zeta 2), but s.profiles keeps the
    // order of SetUp (Zeta 0, alpha 1, Mid 2).
    const Case cases[] = {
        {"fill with a row inside", [](auto& c, auto&) { c.Fill(2); }, "Zeta", {"alpha", "Mid", "Zeta"}},
        {"fill with a row outside", [](auto& c, auto&) { c.Fill(7); }, "alpha", {"alpha", "Mid", "Zeta"}},
        {"new profile: the first row",
         [](auto& c, auto& s) {
             // Starts away from row 0, so that alpha at the end shows AfterNew moved the
             // selection; the new Beta, at row 1, does not get it.
             c.Select(2);
             s.profiles.push_back({"Beta", "b", "*99#", "", ""});
             c.AfterNew();
         },
         "alpha", {"alpha", "Beta", "Mid", "Zeta"}},
        {"rename: the row at the old place",
         [](auto& c, auto& s) {
             // alpha is at row 0. As Omega it sorts to row 1 and the selection stays at row 0,
             // where Mid now stands: here the place counts, not the profile.
             c.Select(0);
             s.profiles[1].name = "Omega";  // alpha
             c.AfterModify();
         },
         "Mid", {"Mid", "Omega", "Zeta"}},
        {"delete: the first row",
         [](auto& c, auto&) {
             // Mid goes from row 1. Zeta takes its place there, yet the selection returns to row
             // 0.
             c.Select(1);
             EXPECT_TRUE(c.DeleteSelected());
         },
         "alpha", {"alpha", "Zeta"}},
        {"default: the same profile, even descending",
         [](auto& c, auto& s) {
             // Descending makes row 0 Zeta; a row looked up in ascending order would make alpha
             // the default instead.
             c.SetAscending(false);
             c.Select(0);
             EXPECT_TRUE(c.SetSelectedDefault());
             EXPECT_EQ(s.defaultName, "Zeta");
         },
         "Zeta", {"Zeta", "Mid", "alpha"}},
        {"default refused, the profile gone: the first row",
         [](auto& c, auto& s) {
             // Row 2 still stands for Zeta after the store has lost it, since nothing refills the
             // list in between. The refused call leaves the default alone and brings the rows up
             // to date.
             c.Select(2);
             s.profiles.erase(s.profiles.begin());  // Zeta went behind the list's back
             EXPECT_FALSE(c.SetSelectedDefault());
             EXPECT_EQ(s.defaultName, "Mid");
         },
         "alpha", {"alpha", "Mid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy of the store with its own list, so no change carries
        // over to the next.
        MemoryStore fresh = store;
        DialProfileListCore list(fresh);
        list.Fill(-1);
        c.act(list, fresh);
        EXPECT_EQ(list.SelectedProfile() ? list.SelectedProfile()->name : "<none>", c.selected);
        QStringList names;
        for (const DialProfile& p : list.Rows())
            names << p.name;
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(DialProfileListCoreTest, NothingSelectedOrNothingToChange) {
    core.Select(1);
    EXPECT_FALSE(core.SetSelectedDefault()) << "already the default";
    // Without a selection both actions refuse, and the checks of the store show that they left it
    // as it was.
    core.Select(-1);
    EXPECT_EQ(core.SelectedProfile(), nullptr);
    EXPECT_FALSE(core.DeleteSelected());
    EXPECT_FALSE(core.SetSelectedDefault());
    EXPECT_EQ(store.profiles.size(), 3u);
    EXPECT_EQ(store.defaultName, "Mid");
    core.Select(9);
    EXPECT_EQ(core.Selected(), -1) << "a row outside the list selects none";

    // Deleting down to an empty list leaves nothing selected.
    for (int i = 0; i < 3; ++i) {
        // Row 0 is alpha, then Mid, then Zeta, so the second pass deletes the default profile too.
        core.Select(0);
        EXPECT_TRUE(core.DeleteSelected());
    }
    EXPECT_TRUE(core.Rows().empty());
    EXPECT_EQ(core.Selected(), -1);
}

// ---- Wi-Fi profiles

WlanProfileEntry Profile(const char* name) {
    WlanProfileEntry p;
    // One text serves as both name and SSID, so the visible network "b" lends its signal to the
    // profile "b".
    p.profileName = p.ssid = name;
    return p;
}

class WifiProfileListCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"})
            backend.profiles.push_back(Profile(name));
        WlanNetworkEntry visible;
        visible.ssid = "b";
        visible.signalQuality = 80;
        backend.networks = {visible};
        core.Refresh();
    }
    QString SelectedName() const {
        return core.SelectedProfile() ? core.SelectedProfile()->profileName : QStringLiteral("<none>");
    }
    // Reads the backend, not the core's rows, so a test sees whether a move reached the manager.
    QStringList Order() const {
        QStringList out;
        for (const auto& p : backend.profiles)
            out << p.profileName;
        return out;
    }
    FakeWifiBackend backend;
    WifiProfileListCore core{backend};
};

TEST_F(WifiProfileListCoreTest, RowsInTheManagersOrderWithTheirSignal) {
    ASSERT_EQ(core.Rows().size(), 3u);
    EXPECT_EQ(core.Rows()[1].profile.profileName, "b");
    EXPECT_EQ(core.Rows()[1].quality, 80);
    EXPECT_EQ(core.Rows()[0].quality, 0) << "not visible";
    EXPECT_EQ(SelectedName(), "a") << "the first row at the start";
}

TEST_F(WifiProfileListCoreTest, ButtonsFollowThePositionInTheManagersOrder) {
    // up and down need a neighbour on that side, so of three rows the first lacks up and the last
    // lacks down. any stands for modify and remove, which need just a selection.
    struct Case {
        int position;
        bool up, down, any;
    };
    for (const Case c : {Case{-1, false, false, false}, Case{0, false, true, true}, Case{1, true, true, true},
                         Case{2, true, false, true}}) {
        SCOPED_TRACE(c.position);
        core.Select(c.position);
        const WifiProfileButtons b = core.Buttons();
        EXPECT_EQ(b.up, c.up);
        EXPECT_EQ(b.down, c.down);
        EXPECT_EQ(b.modify, c.any);
        EXPECT_EQ(b.remove, c.any);
    }
}

TEST_F(WifiProfileListCoreTest, AMovedProfileStaysSelectedAtItsNewPlace) {
    core.Select(0);
    EXPECT_FALSE(core.Move(-1)) << "the top profile cannot move up";
    EXPECT_EQ(Order(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(core.Move(1));
    EXPECT_EQ(Order(), (QStringList{"b", "a", "c"}));
    // After rereading the new order b, a, c the selection must be on row 1 with a; row 0, where a
    // was, now holds b.
    core.Refresh();
    EXPECT_EQ(core.Selected(), 1);
    EXPECT_EQ(SelectedName(), "a");
    core.Select(2);
    EXPECT_FALSE(core.Move(1)) << "the last profile cannot move down";
    core.Select(-1);
    EXPECT_FALSE(core.Move(1));
    EXPECT_EQ(Order(), (QStringList{"b", "a", "c"}));
}

TEST_F(WifiProfileListCoreTest, ARefreshKeepsTheSelectedProfile) {
    struct Case {
        const char* what;
        int select;
        std::function<void(FakeWifiBackend&)> change;
        QString selected;
    };
    // Swapping the ends gives c, b, a, and c is found again at row 0. Once its profile is gone the
    // row number decides: without b, row 1 of a, c is c; without c, row 2 is past the end of a, b
    // and falls back to row 1.
    const Case cases[] = {
        {"another program reordered them", 2,
         [](auto& b) { std::swap(b.profiles[0], b.profiles[2]); }, "c"},
        {"a scan, nothing changed", 1, [](auto&) {}, "b"},
        {"the selected one was deleted: the row at its place", 1, [](auto& b) { b.RemoveProfile("b"); }, "c"},
        {"the last one was deleted: the new last row", 2, [](auto& b) { b.RemoveProfile("c"); }, "b"},
        {"all were deleted", 0, [](auto& b) { b.profiles.clear(); }, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWifiBackend fresh = backend;
        WifiProfileListCore list(fresh);
        list.Refresh();
        list.Select(c.select);
        // Changes the backend alone, after the selection is made, so the list can learn of it only
        // from the second Refresh.
        c.change(fresh);
        list.Refresh();
        EXPECT_EQ(list.SelectedProfile() ? list.SelectedProfile()->profileName : "<none>", c.selected);
    }
}

// Every move, delete or save this page asked for that the manager refuses,
// at once or later through the Wi-Fi service, is said once, in words that
// fit the change and with the service's reason; a refused change the page
// did not ask for is not its to say.
TEST_F(WifiProfileListCoreTest, EveryRefusedChangeThePageAskedForIsSaidOnce) {
    // Its empty profile name tells the loop below that no later refusal is to be delivered.
    const WlanProfileRefusal noRefusal{};
    const struct Case {
        const char* what;
        bool refuseAtOnce;
        std::function<void(WifiProfileListCore&)> ask;
        WlanProfileRefusal later;  // the service's refusal (serial 1); profile name empty: none
        QString said;
    } cases[] = {
        {"delete refused at once", true, [](auto& c) { c.Remove("b"); }, noRefusal,
         "The profile \"b\" was not deleted: the Wi-Fi service (NetworkManager) refused it."},
        {"move refused at once", true,
         [](auto& c) {
             // Row 0 has a row below it, so the move is possible by position and the refusal comes
             // from the backend.
             c.Select(0);
             c.Move(1);
         },
         noRefusal, "The profile \"a\" was not moved: the Wi-Fi service (NetworkManager) refused it."},
        {"delete refused later", false, [](auto& c) { c.Remove("b"); },
         {wlan_profile_change_delete, "b", WLAN_ERROR_ACCESS_DENIED},
         "The profile \"b\" was not deleted: the Wi-Fi service (NetworkManager) did not allow it."},
        {"move refused later", false,
         [](auto& c) {
             c.Select(0);
             c.Move(1);
         },
         {wlan_profile_change_order, "a", WLAN_ERROR_SERVICE_NOT_ACTIVE},
         "The profile \"a\" was not moved: the Wi-Fi service (NetworkManager) did not answer."},
        {"save from this page's dialog refused later", false,
         [](auto& c) { c.Outcomes().Asked(wlan_profile_change_save, {"home"}, true); },
         {wlan_profile_change_save, "home", WLAN_ERROR_BAD_PROFILE},
         "The profile \"home\" was not saved: the Wi-Fi service (NetworkManager) does not accept the profile."},
        {"an error without its own words", false, [](auto& c) { c.Remove("c"); },
         {wlan_profile_change_delete, "c", 4242},
         "The profile \"c\" was not deleted: the Wi-Fi service (NetworkManager) refused it (error 4242)."},
        {"a delete this page did not ask for", false, [](auto&) {}, {wlan_profile_change_delete, "b", 5}, ""},
        {"a save refused where a delete was asked", false, [](auto& c) { c.Remove("b"); },
         {wlan_profile_change_save, "b", 5}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWifiBackend fresh = backend;
        // Set before the request is made, as a refusal at once is the answer to the call itself.
        fresh.refuseChanges = c.refuseAtOnce;
        WifiProfileListCore list(fresh);
        list.Refresh();
        c.ask(list);
        if (!c.later.profileName.isEmpty()) {
            // Stored under its serial first, because OnRefused is given nothing but that number.
            fresh.refusals[1] = c.later;
            list.Outcomes().OnRefused(1);
        }
        // Empty for the last two cases: a refusal must match a change asked for in kind as well as
        // in name, so a refused save of b does not answer the delete of b.
        EXPECT_EQ(list.Outcomes().Take(), c.said);
        // The same serial comes in again; the request was used up the first time, so there is
        // nothing left to say.
        list.Outcomes().OnRefused(1);
        EXPECT_EQ(list.Outcomes().Take(), QString()) << "said once";
    }
}

}  // namespace
}  // namespace twl::conn
