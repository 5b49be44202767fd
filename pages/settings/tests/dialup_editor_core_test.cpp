/*
 * Drives the dial-up profile editor's logic directly, with no dialog, over a profile store in
 * memory. An editor core is built on that store with either no profile (a new one) or the profile
 * to modify, and Submit then stores the fields or refuses them. The tests read the result on both
 * sides, in the returned outcome and in the store. A refusal leaves the core usable, so one core
 * takes several submissions in a row.
 */
#include "pages/settings/dialup_editor_core.h"
#include "pages/settings/tests/memory_profile_store.h"

#include "managers/dial_store.h"

#include <gtest/gtest.h>

namespace twl::conn {
namespace {

TEST(DialupEditorFilter, KeepsAcceptedCharactersAndMovesTheSelection) {
    // The input offsets count characters of the text before filtering, the wanted ones characters
    // of the text after it. In "1x2y3" the selection 1 to 4 covers "x2y"; one kept character lies
    // before 1 and two before 4, so it becomes 1 to 2 in "123".
    struct Case {
        const char* name;
        EditField field;
        QString text;
        int selStart, selEnd;
        QString want;
        int wantStart, wantEnd;
        bool changed;
    } cases[] = {
        {"typed_number", EditField::Number, "1a2#", 4, 4, "12#", 3, 3, true},
        {"star_hash_kept", EditField::Number, "*99#", 4, 4, "*99#", 4, 4, false},
        {"selection_spanning_removed", EditField::Number, "1x2y3", 1, 4, "123", 1, 2, true},
        {"pasted_non_ascii_apn", EditField::Apn, QString::fromUtf8("int\xC3\xA9rn\xC3\xABt.com"), 12, 12,
         "intrnt.com", 10, 10, true},
        {"ascii_apn_unchanged", EditField::Apn, "web.apn-1", 3, 5, "web.apn-1", 3, 5, false},
    };
    for (const auto& c : cases) {
        const FilteredEdit out = FilterEditText(c.field, c.text, c.selStart, c.selEnd);
        EXPECT_EQ(out.text, c.want) << c.name;
        EXPECT_EQ(out.selStart, c.wantStart) << c.name;
        EXPECT_EQ(out.selEnd, c.wantEnd) << c.name;
        EXPECT_EQ(out.changed, c.changed) << c.name;
    }
}

TEST(DialupEditorCore, NewProfileIsStoredOrRefusedWithTheRightText) {
    MemoryStore store;
    store.profiles.push_back({"Home", "home.apn", "*99#", "", ""});
    DialupEditorCore editor(store, std::nullopt);
    EXPECT_TRUE(editor.Initial().name.isEmpty());

    EditorResult r = editor.Submit({"", "a", "*99#", "", ""});
    EXPECT_EQ(r.outcome, EditorOutcome::EmptyName);
    EXPECT_EQ(r.message, QStringLiteral("The name can not be empty!"));

    // Names clash regardless of case: "home" is refused because "Home" is stored.
    r = editor.Submit({"home", "a", "*99#", "", ""});
    EXPECT_EQ(r.outcome, EditorOutcome::NameExists);
    EXPECT_EQ(r.message, QStringLiteral("The operator name already exists!"));

    r = editor.Submit({"Bad[", "a", "*99#", "", ""});
    EXPECT_EQ(r.outcome, EditorOutcome::Refused);
    EXPECT_EQ(r.message, QStringLiteral("bad name"));
    EXPECT_EQ(store.profiles.size(), 1u);

    // A name of 204 characters is cut to the limit and stored, not refused.
    r = editor.Submit({"Work" + QString(200, 'x'), "w.apn", "*99#", "u", "p"});
    EXPECT_EQ(r.outcome, EditorOutcome::Stored);
    ASSERT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(store.profiles[1].name.size(), kProfileNameLimit);
}

TEST(DialupEditorCore, TheOnlyNewProfileBecomesTheDefault) {
    MemoryStore store;
    DialupEditorCore first(store, std::nullopt);
    ASSERT_EQ(first.Submit({"Home", "h", "*99#", "", ""}).outcome, EditorOutcome::Stored);
    EXPECT_EQ(store.defaultName, "Home");
    DialupEditorCore second(store, std::nullopt);
    ASSERT_EQ(second.Submit({"Work", "w", "*99#", "", ""}).outcome, EditorOutcome::Stored);
    EXPECT_EQ(store.defaultName, "Home") << "a second profile leaves the default alone";

    // An empty store is not enough: this one already names a default, which stays even though no
    // profile carries that name.
    MemoryStore other;
    other.defaultName = "Gone";  // a default the manager keeps by name
    DialupEditorCore editor(other, std::nullopt);
    ASSERT_EQ(editor.Submit({"Home", "h", "*99#", "", ""}).outcome, EditorOutcome::Stored);
    EXPECT_EQ(other.defaultName, "Gone");
}

TEST(DialupEditorCore, ModifyPassesTheOldNameAndKeepsItsOwnName) {
    MemoryStore store;
    store.profiles = {{"Home", "home.apn", "*99#", "", ""}, {"Work", "w", "*99#", "", ""}};
    DialupEditorCore editor(store, store.profiles[0]);
    EXPECT_EQ(editor.Initial().apn, QStringLiteral("home.apn"));

    // The profile's own name is no duplicate when it is modified; the old name tells the store
    // which entry the new fields replace.
    EditorResult r = editor.Submit({"Home", "new.apn", "*99#", "", ""});
    EXPECT_EQ(r.outcome, EditorOutcome::Stored);
    EXPECT_EQ(store.lastOld, QStringLiteral("Home"));
    EXPECT_EQ(store.profiles[0].apn, QStringLiteral("new.apn"));

    r = editor.Submit({"WORK", "new.apn", "*99#", "", ""});
    EXPECT_EQ(r.outcome, EditorOutcome::NameExists);
}

// OK on a stored profile whose fields are longer than a short edit would
// hold stores each untouched field as it was; the edits take what the store
// takes, and a changed field is cut to that.
TEST(DialupEditorCore, OkKeepsEveryUntouchedFieldWhole) {
    const DialProfile stored{QString(100, 'n'), QString(90, 'a'), QString(38, '9'), QString(200, 'u'),
                             QString(24, 'p')};
    // Premise of the test: the store's own check accepts these lengths, so a shortened field below
    // could only come from the editor.
    ASSERT_TRUE(CheckDialProfile(stored, nullptr));
    MemoryStore store;
    store.profiles = {stored};
    DialupEditorCore editor(store, stored);
    EXPECT_EQ(editor.Submit(editor.Initial()).outcome, EditorOutcome::Stored);
    EXPECT_EQ(store.profiles[0], stored);

    // The limits are the store's: a profile at them is accepted, one past
    // any of them refused.
    const DialProfile full{QString(kProfileNameLimit, 'n'), QString(kProfileApnLimit, 'a'),
                           QString(kProfileNumberLimit, '9'), QString(kProfileUserLimit, 'u'),
                           QString(kProfilePasswordLimit, 'p')};
    EXPECT_TRUE(CheckDialProfile(full, nullptr));
    for (int field = 0; field < 5; ++field) {
        DialProfile longer = full;
        QString* fields[] = {&longer.name, &longer.apn, &longer.number, &longer.username, &longer.password};
        // Repeating the last character puts one field a single character over its limit without
        // bringing in a new character, so only the length can cause the refusal. It also makes the
        // cut field equal to the one in full.
        fields[field]->append(fields[field]->back());
        EXPECT_FALSE(CheckDialProfile(longer, nullptr)) << field;
        DialupEditorCore fresh(store, stored);
        EXPECT_EQ(fresh.Submit(longer).outcome, EditorOutcome::Stored) << field;
        EXPECT_EQ(store.profiles[0], full) << field;
        // The submission left full in the store; the next round's editor opens on stored and needs
        // that entry back.
        store.profiles = {stored};
    }
}

}  // namespace
}  // namespace twl::conn
