/*
 * Checks the rules behind the Wi-Fi profile dialog without any window. The first tests cover the
 * free functions that judge a key and choose the encryption items. The others build a
 * WifiProfileCore from a network, a stored profile or nothing, pass filled-in forms to Submit, and
 * compare the outcome with what the in-memory backend then holds. Where one core is submitted to
 * several times, it stands for a dialog that stays open after an error, so state left by a refused
 * attempt would show.
 */
#include "pages/settings/wifi_profile_core.h"
#include "pages/settings/tests/fake_wifi_backend.h"

#include <gtest/gtest.h>

namespace twl::conn {
namespace {

// Cases sit on both sides of each limit: passphrases of 7 and 8, then 63 and 64 characters. WEP
// takes 5 printable characters, or 10 or 26 hex digits; "012345678g" has a valid length but fails
// on its last character.
TEST(WifiKeyRules, LengthsAndCharacters) {
    struct Case {
        const char* name;
        uint32_t auth, cipher;
        QString key;
        bool ok;
        // The expected key kind is 1 for a passphrase and 0 for a WEP key. It is -1 when the key
        // is refused or none is needed.
        int kind;
    } cases[] = {
        {"psk_7", 7, 4, QString(7, 'a'), false, -1},
        {"psk_8", 7, 4, QString(8, 'a'), true, 1},
        {"psk_63", 4, 2, QString(63, 'a'), true, 1},
        {"psk_64", 7, 4, QString(64, 'a'), false, -1},
        {"psk_control_char", 7, 4, QString("abcdefg\t"), false, -1},
        {"wep_5_printable", 1, 257, "ab cd", true, 0},
        {"wep_6", 1, 257, "abcdef", false, -1},
        {"wep_10_hex", 2, 257, "0123456789", true, 0},
        {"wep_10_beyond_f", 2, 257, "012345678g", false, -1},
        {"wep_26_hex", 1, 257, QString(26, 'F'), true, 0},
        {"open_none_needs_no_key", 1, 0, "", true, -1},
        {"wpa_enterprise_needs_no_key", 6, 4, "", true, -1},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a kind reported for an earlier key cannot be mistaken for this
        // one's.
        int kind = -1;
        const QString error = KeyError(c.auth, c.cipher, c.key, &kind);
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

TEST(WifiChoices, EncryptionItemsFollowTheAuthentication) {
    // Receives the index of the item to select in the returned list. Starting at -1, it must be
    // set by the call before it is used as an index.
    int sel = -1;
    auto items = EncryptionItems(1, 257, &sel);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[sel].text, "WEP");
    items = EncryptionItems(1, 0, &sel);
    EXPECT_EQ(items[sel].text, "None");
    // Authentication 2 with cipher 0 selects WEP, whereas authentication 1 with the same cipher
    // selects None.
    items = EncryptionItems(2, 0, &sel);
    EXPECT_EQ(items[sel].text, "WEP");
    items = EncryptionItems(7, 2, &sel);
    EXPECT_EQ(items[sel].text, "TKIP");
    // Cipher 0 does not fit authentication 7, so the selection falls back to AES; a cipher that
    // fits, such as 2 for TKIP, is kept.
    items = EncryptionItems(7, 0, &sel);
    EXPECT_EQ(items[sel].text, "AES");
    // Authentication 5 is shown as 3, and 9, which has no entry of its own, is shown as 1.
    EXPECT_EQ(ShownAuthentication(5), 3u);
    EXPECT_EQ(ShownAuthentication(9), 1u);
    EXPECT_TRUE(IsDot1x(3) && IsDot1x(5) && IsDot1x(6));
    EXPECT_FALSE(IsDot1x(7));
}

TEST(WifiProfileCoreTest, NetworkWithoutProfileSavesOnPlainOk) {
    FakeWifiBackend backend;
    WlanNetworkEntry net;
    net.ssid = "cafe";
    net.authAlgorithm = 7;
    net.cipherAlgorithm = 4;
    WifiProfileCore core(backend, net);
    // A core made from a network without a profile counts as changed from the start; otherwise OK
    // on an untouched form would report Unchanged and store nothing.
    EXPECT_TRUE(core.Changed());
    WifiOkResult r = core.Submit({"cafe", 7, 4, "short", true, false, false});
    EXPECT_EQ(r.outcome, WifiOkOutcome::BadKey);
    EXPECT_FALSE(r.Accepted());
    r = core.Submit({"cafe", 7, 4, "longenough", true, true, false});
    EXPECT_EQ(r.outcome, WifiOkOutcome::Saved);
    ASSERT_EQ(backend.profiles.size(), 1u);
    // With both of the first two flags set the stored mode is 3. The key type 1 is the kind
    // KeyError reports for a passphrase.
    EXPECT_EQ(backend.profiles[0].mode, 3);
    EXPECT_EQ(backend.profiles[0].keyType, 1);
    EXPECT_EQ(backend.profiles[0].key, "longenough");
}

TEST(WifiProfileCoreTest, UnchangedProfileSavesNothingAndFailedSaveIsNotOk) {
    FakeWifiBackend backend;
    WlanProfileEntry p;
    p.profileName = p.ssid = "home";
    p.authAlgorithm = 7;
    p.cipherAlgorithm = 4;
    // The key is stored in protected form, and the form hands the same text back, which must count
    // as no change.
    p.key = "protected-blob";
    p.keyProtected = 1;
    p.keyType = 1;
    backend.profiles.push_back(p);
    WifiProfileCore core = WifiProfileCore::ForName(backend, "home");
    EXPECT_EQ(core.Record().ssid, "home");
    WifiOkResult r = core.Submit({"home", 7, 4, "protected-blob", true, false, false});
    // Unchanged still counts as accepted, so the dialog may close although the backend saw no
    // save.
    EXPECT_EQ(r.outcome, WifiOkOutcome::Unchanged);
    EXPECT_TRUE(r.Accepted());
    EXPECT_EQ(backend.saves, 0);

    backend.failSave = true;
    // Forces Submit past the unchanged shortcut, so that the save is tried and the backend's
    // refusal comes to light.
    core.MarkChanged();
    r = core.Submit({"home", 7, 4, "protected-blob", false, false, false});
    EXPECT_EQ(r.outcome, WifiOkOutcome::SaveFailed);
    EXPECT_FALSE(r.Accepted()) << "a profile that was not saved does not exist";
    EXPECT_EQ(r.message, "Failed to save the profile.");
}

TEST(WifiProfileCoreTest, PropertiesOpenTheNetworksOwnProfile) {
    FakeWifiBackend backend;
    WlanProfileEntry bySsid, own;
    bySsid.profileName = bySsid.ssid = "cafe";
    bySsid.key = "other";
    own.profileName = "cafe (work laptop)";
    own.ssid = "cafe";
    own.key = "mine";
    // Both profiles have the SSID "cafe", and the wrong one stands first. A lookup by SSID would
    // return the key "other"; only the profile name leads to "mine".
    backend.profiles = {bySsid, own};
    WlanNetworkEntry net;
    net.ssid = "cafe";
    net.profileName = "cafe (work laptop)";
    net.mode = 2;
    EXPECT_EQ(WifiProfileCore::ForNetwork(backend, net).Record().key, "mine");
    // With mode 0 the network counts as having no profile, even though two stored profiles share
    // its SSID.
    net.mode = 0;
    net.profileName.clear();
    EXPECT_TRUE(WifiProfileCore::ForNetwork(backend, net).Changed()) << "no profile: a new one from the network";
}

TEST(WifiProfileCoreTest, NewProfileChecksTheSsid) {
    FakeWifiBackend backend;
    WlanProfileEntry p;
    p.profileName = p.ssid = "taken";
    backend.profiles.push_back(p);
    WlanNetworkEntry seen;
    seen.ssid = "free";
    // Left without an SSID, as a hidden network is, so there is no name to offer.
    WlanNetworkEntry hidden;
    WlanNetworkEntry profiled;
    profiled.ssid = "taken";
    profiled.mode = 2;
    backend.networks = {seen, hidden, profiled};
    WifiProfileCore core(backend);
    // Of the three networks only "free" is offered: one has no name and "taken" already has a
    // profile.
    EXPECT_EQ(core.OfferedSsids(), QStringList{"free"});
    EXPECT_EQ(core.Submit({"", 1, 0, "", true, false, false}).outcome, WifiOkOutcome::BadSsid);
    // An SSID holds at most 32 bytes, so 33 characters are one too many.
    EXPECT_EQ(core.Submit({QString(33, 'x'), 1, 0, "", true, false, false}).outcome, WifiOkOutcome::BadSsid);
    EXPECT_EQ(core.Submit({"taken", 1, 0, "", true, false, false}).outcome, WifiOkOutcome::SsidTaken);
    EXPECT_EQ(core.Submit({"free", 1, 0, "", false, false, false}).outcome, WifiOkOutcome::Saved);
    // Without automatic connection the stored mode is 1.
    EXPECT_EQ(backend.profiles.back().mode, 1);
}

TEST(WifiProfileCoreTest, NewProfileSavesTheSsidCorrectedAfterAKeyError) {
    FakeWifiBackend backend;
    WlanProfileEntry p;
    p.profileName = p.ssid = "taken";
    backend.profiles.push_back(p);
    WifiProfileCore core(backend);
    // The SSID is acceptable here and the key is not. The misspelt name must not stick in the
    // core, or the last Submit would save "hoem".
    EXPECT_EQ(core.Submit({"hoem", 7, 4, "short", true, false, false}).outcome, WifiOkOutcome::BadKey);
    EXPECT_EQ(core.Submit({"taken", 7, 4, "longenough", true, false, false}).outcome, WifiOkOutcome::SsidTaken)
        << "the corrected SSID is checked like the first";
    EXPECT_EQ(core.Submit({"home", 7, 4, "longenough", true, false, false}).outcome, WifiOkOutcome::Saved);
    ASSERT_EQ(backend.profiles.size(), 2u);
    EXPECT_EQ(backend.profiles.back().ssid, "home");
    EXPECT_EQ(core.Record().ssid, "home");
}

// Whether OK adds a profile (what an unwatched exit may save) or changes one
// that is stored (which it must leave alone), by how the dialog was opened.
TEST(WifiProfileCoreTest, WhetherOkAddsAProfile) {
    FakeWifiBackend backend;
    WlanProfileEntry stored;
    stored.profileName = stored.ssid = "home";
    WlanProfileEntry named;  // a stored profile whose SSID is not known
    named.profileName = "office";
    WlanNetworkEntry unknown, known;
    unknown.ssid = known.ssid = "cafe";
    // A mode other than 0 marks the network as having a profile; the same SSID with mode 0 leads
    // to a new one.
    known.mode = 2;
    known.profileName = "cafe";
    // The last two cases differ only in the profile name: a record with a name counts as stored
    // even without an SSID, while one with neither is a new profile.
    const struct {
        const char* label;
        WifiProfileCore core;
        bool adds;
    } cases[] = {
        {"New", WifiProfileCore(backend), true},
        {"a network without a profile", WifiProfileCore(backend, unknown), true},
        {"a network with a profile", WifiProfileCore(backend, known), false},
        {"a stored profile", WifiProfileCore(backend, stored), false},
        {"a stored profile without an SSID", WifiProfileCore(backend, named), false},
        {"an empty record", WifiProfileCore(backend, WlanProfileEntry{}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.core.AddsProfile(), c.adds) << c.label;
}

// A new profile whose SSID has a stored profile now (stored since the
// network was listed, or typed in New): OK would overwrite that profile.
TEST(WifiProfileCoreTest, WhetherAddingWouldOverwriteAStoredProfile) {
    FakeWifiBackend backend;
    WlanProfileEntry stored;
    stored.profileName = stored.ssid = "home";
    backend.profiles = {stored};
    WlanNetworkEntry listed, other;
    listed.ssid = "home";
    other.ssid = "cafe";
    // Sets only the SSID; the other fields keep their defaults, as the overwrite question is
    // decided here by the name.
    const auto typed = [](const char* ssid) {
        WifiProfileForm form;
        form.ssid = ssid;
        return form;
    };
    // The first and last cases both submit "home", which is stored. Only the first overwrites,
    // because the last was opened from the stored profile and so adds nothing.
    const struct {
        const char* label;
        WifiProfileCore core;
        WifiProfileForm form;
        bool overwrites;
    } cases[] = {
        {"a network listed without a profile, stored since", WifiProfileCore(backend, listed), typed("home"), true},
        {"a network without a profile", WifiProfileCore(backend, other), typed("cafe"), false},
        {"New, a stored SSID typed", WifiProfileCore(backend), typed("home"), true},
        {"New, a free SSID typed", WifiProfileCore(backend), typed("cafe"), false},
        {"New, nothing typed", WifiProfileCore(backend), typed(""), false},
        {"the stored profile itself", WifiProfileCore(backend, stored), typed("home"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.core.AddWouldOverwrite(c.form), c.overwrites) << c.label;
}

}  // namespace
}  // namespace twl::conn
