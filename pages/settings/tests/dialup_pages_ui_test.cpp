// The dial-up profile editor and profiles page offscreen over profiles in
// memory; modal runs are answered by a script.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_services.h"
#include "pages/settings/dialup_pages.h"
#include "pages/settings/tests/memory_profile_store.h"
#include "pages/settings/tests/script_prompter.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>

namespace twl::conn {
namespace {


// Sets a dialog's field by control number, replacing its whole text. A missing field fails the
// test, but the ASSERT returns only from this helper: the calling script runs on and still closes
// the dialog.
void Fill(QDialog& dialog, int id, const QString& text) {
    auto* e = dialog.findChild<QLineEdit*>(ControlName(id));
    ASSERT_NE(e, nullptr) << id;
    e->setText(text);
}

TEST(EditOperatorDlgTest, TypingIntoNumberDropsOtherCharacters) {
    MemoryStore store;
    EditOperatorDlg dlg(store, std::nullopt, nullptr);
    dlg.show();
    QLineEdit* number = dlg.Edit(1057);
    number->setFocus();
    // Each character goes in as its own key press, with key code 0, so the edit has only the
    // event's text to go by. The cursor moves 1, 1, 2, 3: the dropped "a" leaves it where it was.
    for (QChar c : QString("1a2#")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(number, &press);
    }
    EXPECT_EQ(number->text(), "12#");
    EXPECT_EQ(number->cursorPosition(), 3);
}

// One dialog goes through three attempts. An empty name and a taken name each leave it unaccepted
// with its fields still editable; the third name is free and is stored.
TEST(EditOperatorDlgTest, OkStaysOpenUntilTheStoreAccepts) {
    MemoryStore store;
    store.profiles.push_back({"Home", "h", "*99#", "", ""});
    ScriptPrompter prompter;
    EditOperatorDlg dlg(store, std::nullopt, nullptr);
    EXPECT_EQ(dlg.windowTitle(), "New Operator");
    EXPECT_EQ(EditOperatorDlg(store, store.profiles[0], nullptr).windowTitle(), "Edit Operator");
    dlg.accept();
    EXPECT_EQ(dlg.ErrorLine(), "The name can not be empty!");
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    dlg.Edit(1060)->setText("Home");
    dlg.accept();
    // The list holds exactly one text, so the empty name before it was reported in the dialog's
    // error line and raised no box.
    EXPECT_EQ(prompter.boxes, QStringList{"The operator name already exists!"});
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    dlg.Edit(1060)->setText("Work");
    dlg.Edit(1083)->setText("secret");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(store.profiles[1].password, "secret");
}

TEST(DialProfilesPageTest, NewModifyDefaultAndDelete) {
    MemoryStore store;
    ScriptPrompter prompter;
    DialProfilesPage page(nullptr, &store);
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page.findChild<SkinButton*>(ControlName(1075))->isEnabled());
    EXPECT_TRUE(page.FieldText(1061).isEmpty());

    // The script must be set before OnNew: the dialog runs modally inside that call, and the
    // script fills and closes it from there.
    prompter.onModal = [](QDialog& d) {
        Fill(d, 1060, "Zeta");
        Fill(d, 1056, "zeta.apn");
        Fill(d, 1057, "*99#");
        d.accept();
    };
    page.OnNew();
    prompter.onModal = [](QDialog& d) {
        Fill(d, 1060, "Alpha");
        d.accept();
    };
    page.OnNew();
    ASSERT_EQ(page.List()->topLevelItemCount(), 2);
    // Alpha was added second but sorts before Zeta, and the fields follow the new profile to row
    // 0.
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "Alpha") << "sorted by name";
    EXPECT_EQ(page.FieldText(1061), "Alpha");

    // Rename Alpha to Omega: re-sorted, the row at the old position selected.
    prompter.onModal = [](QDialog& d) {
        Fill(d, 1060, "Omega");
        d.accept();
    };
    page.OnModify();
    // Omega still sorts before Zeta, so the renamed profile stays in row 0.
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "Omega");
    EXPECT_EQ(page.Selected(), 0);

    page.List()->setCurrentItem(page.List()->topLevelItem(1));
    EXPECT_EQ(page.FieldText(1056), "zeta.apn");
    page.OnDefault();
    EXPECT_EQ(store.defaultName, "Zeta");
    // The icon in column 0 marks the default profile, and only its row has one.
    EXPECT_FALSE(page.List()->topLevelItem(1)->icon(0).isNull());
    EXPECT_TRUE(page.List()->topLevelItem(0)->icon(0).isNull());

    // Deleting asks first: No leaves the store as it was, Yes removes the selected profile.
    prompter.boxAnswer = kIdNo;
    page.OnDelete();
    EXPECT_EQ(store.profiles.size(), 2u);
    prompter.boxAnswer = kIdYes;
    page.OnDelete();
    EXPECT_EQ(prompter.boxes.back(), "Do you want to delete \"Zeta\"?");
    ASSERT_EQ(store.profiles.size(), 1u);
    // With Zeta gone, the selection falls on the remaining row, so the next delete has a profile
    // to act on. The scripted answer is still Yes, and removing that last profile also clears the
    // fields.
    EXPECT_EQ(page.Selected(), 0);
    page.OnDelete();
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_TRUE(page.FieldText(1061).isEmpty());
}

// The fields only show the selected profile (New and Modify change it):
// typing into them changes nothing, and they look like the page's own texts,
// not like entry fields.
TEST(DialProfilesPageTest, TheFieldsShowTheProfileReadOnly) {
    MemoryStore store;
    store.profiles = {{"Home", "internet", "*99#", "user", "secret"}};
    DialProfilesPage page(nullptr, &store);
    page.show();
    // A fresh line edit supplies the background of an ordinary entry field, so the comparison
    // follows the style in use instead of a fixed colour.
    const QColor entryBase = QLineEdit().palette().color(QPalette::Base);
    for (int id : {1061, 1056, 1057, 1058, 1083}) {
        auto* field = page.findChild<QLineEdit*>(ControlName(id));
        ASSERT_NE(field, nullptr) << id;
        EXPECT_TRUE(field->isReadOnly()) << id;
        EXPECT_NE(field->palette().color(QPalette::Base), entryBase) << id << " looks like an entry field";
        const QString before = field->text();
        field->setFocus();
        // The read-only flag alone is not relied on: a key is really sent to the focused field,
        // and its text must stay the same.
        QTest::keyClicks(field, "x");
        EXPECT_EQ(field->text(), before) << id;
    }
    EXPECT_EQ(store.profiles[0].apn, "internet");
}

TEST(DialProfilesPageTest, NewProfileTracesTheListBeforeAndAfter) {
    MemoryStore store;
    store.profiles.push_back({"Zeta", "z", "*99#", "", ""});
    ScriptPrompter prompter;
    DialProfilesPage page(nullptr, &store);
    // Capturing starts after the page is built, so only what OnNew traces is compared.
    TraceCapture trace;
    prompter.onModal = [](QDialog& d) { d.reject(); };
    page.OnNew();
    EXPECT_EQ(trace.text(), "[Dialup profile]To new profile\n[Dialup profile]Cancel\n");
    trace.clear();
    prompter.onModal = [](QDialog& d) {
        Fill(d, 1060, "Alpha");
        d.accept();
    };
    page.OnNew();
    // The counts are those before and after the addition, 1 and 2. The names come in sorted order,
    // Alpha first, although Zeta was stored first.
    EXPECT_EQ(trace.text(),
              "[Dialup profile]To new profile\n[Dialup profile]Click OK\n"
              "[Dialup profile]added new profile, begin = 1\n"
              "[Dialup profile] operator name lis = Alpha\n[Dialup profile] operator name lis = Zeta\n"
              "[Dialup profile]added new profile, end = 2\n");
}

TEST(DialProfilesPageTest, AfterATitleClickTheButtonsActOnTheSelectedProfile) {
    MemoryStore store;
    for (const char* name : {"Alpha", "Mid", "Zeta"})
        store.profiles.push_back({name, QString(name).toLower(), "*99#", "", ""});
    // Alpha starts as the default, so the change to Zeta below is a real move.
    store.defaultName = "Alpha";
    ScriptPrompter prompter;
    DialProfilesPage page(nullptr, &store);
    SkinListCtrl* list = page.List();
    // After this click the rows run against the order of the store: row 0 shows Zeta while index 0
    // of the store holds Alpha. A row number used as a store index would act on the wrong profile.
    emit list->Header()->sectionClicked(0);  // descending: Zeta, Mid, Alpha
    ASSERT_EQ(list->topLevelItem(0)->text(0), "Zeta");

    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(page.FieldText(1061), "Zeta");
    page.OnDefault();
    EXPECT_EQ(store.defaultName, "Zeta");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Zeta") << "the list keeps the order the user chose";
    EXPECT_FALSE(list->SortAscending());
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(0), "Zeta");
    EXPECT_EQ(page.FieldText(1061), "Zeta") << "the fields show the profile just made the default";
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());

    // Modify opens the selected profile whatever the order.
    QString opened;
    // The script notes which name the dialog opened with and then cancels, so Modify is checked
    // without changing a profile.
    prompter.onModal = [&](QDialog& d) {
        opened = d.findChild<QLineEdit*>(ControlName(1060))->text();
        d.reject();
    };
    list->setCurrentItem(list->topLevelItem(1));
    page.OnModify();
    EXPECT_EQ(opened, "Mid");

    prompter.boxAnswer = kIdYes;
    // The cancelled Modify left Mid selected, so Mid is what the question names. Afterwards Zeta
    // is still on top: deleting keeps the descending order too.
    page.OnDelete();
    EXPECT_EQ(prompter.boxes.back(), "Do you want to delete \"Mid\"?");
    EXPECT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Zeta");
}

}  // namespace
}  // namespace twl::conn
