// Changes of stored contacts through the whole program on the simulator,
// while something else arrives as they wait: another SIM put in under the
// delete question, or while a move onto the SIM waits for a write's
// answer, or under an edit's question whether to save; the modem's
// refusals (SIM busy, memory full) of a new contact, an edit, a delete and
// a move; the modem unplugged while a move waits. No contact of the SIM
// there is is overwritten or erased from what was read of another, and
// nothing typed or kept on the PC is lost.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "program/tests/phonebook_on_sim.h"

#include "app/core/folder_store.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_page_parts.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace contact_change_probe {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

using phonebook_on_sim::Book;
using phonebook_on_sim::Boxes;

class ContactChangeProbeTest : public ::testing::Test, public phonebook_on_sim::PhonebookOnSim {
protected:
    ContactChangeProbeTest() : PhonebookOnSim("TWL_CONTACT_CHANGE_PROBE_DEVICE") {}
    void SetUp() override {
        ASSERT_TRUE(StartWithSim(options, first));
        ASSERT_TRUE(Pump([&] { return Still() && Listed() == first; })) << "state " << doc->GetAgent().State();
    }
    void TearDown() override { StopProgram(); }
    // Another SIM (another IMSI) in place of the one there.
    void SwapSim(const Book& book) {
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !Core().IsReady(); })) << "the SIM went";
        PutSim(book, "001010987654321");
        sim->insertSim();
        ASSERT_TRUE(Pump([&] { return Core().IsReady(); })) << "the new SIM's phonebook is ready";
    }
    PhonebookCore& Core() { return contacts->Core(); }
    std::vector<std::string> Names(FolderStore* folder) {
        std::vector<std::string> out;
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { out.push_back(p->GetName().toStdString()); });
        return out;
    }
    PhoneBookItem* Find(FolderStore* folder, const QString& name) {
        PhoneBookItem* found = nullptr;
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (p->GetName() == name)
                found = p;
        });
        return found;
    }
    PhoneBookItem* AddPc(const QString& name, const QString& number) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(name, number, kPbkNameUcs2);
        Core().PcFolder()->AddItem(c);
        return c;
    }
    // The editor's fields, when it is open; it is closed without saving.
    QString TakeEditorName() {
        if (!contacts->Editor())
            return QString();
        const QString name = contacts->Editor()->Fields().name;
        contacts->Editor()->Discard();
        return name;
    }
    std::string Dump(const Boxes& boxes) {
        std::string out = "\nready " + std::to_string(Core().IsReady()) + " downloading " +
                          std::to_string(Core().Downloading()) + " busy " + std::to_string(Core().BusyCount()) +
                          " canStart " + std::to_string(contacts->Contacts().CanStartJob()) + " complete " +
                          std::to_string(Core().Sync().downloadComplete) + "\nlisted:";
        for (const auto& [at, e] : Listed())
            out += " " + std::to_string(at) + "=" + e.first;
        out += "\non sim:";
        for (const auto& [at, e] : OnSim())
            out += " " + std::to_string(at) + "=" + e.first;
        out += "\ntrash:";
        for (const std::string& n : Names(Core().Trash()))
            out += " " + n;
        for (const QString& t : boxes.texts)
            out += "\nbox: " + t.toStdString();
        return out;
    }

    modemsim::Options options;
    const Book first = {{1, {"Anna", "0301"}}, {2, {"Bert", "0302"}}, {3, {"Cleo", "0303"}}};
};

// Another SIM is put in while the delete question is open: the SIM
// contacts chosen were the old SIM's, and the new SIM's contacts at their
// locations are not erased; then, while a move of PC contacts onto the
// SIM waits for its first write's answer, another SIM again: no later
// write goes to a location the old SIM gave as free, and the PC contacts
// not written stay.
TEST_F(ContactChangeProbeTest, AnotherSimPutInWhileAChangeWaitsIsNeitherErasedNorOverwritten) {
    Boxes boxes;
    const Book second = {{1, {"Xena", "0401"}}, {2, {"Yuri", "0402"}}, {4, {"Zoe", "0404"}}};
    ASSERT_GE(SelectRow(Core().Handset(), QStringLiteral("Anna")), 0);
    boxes.at = pbk::PbkText(pbk::kStrDeleteContacts);
    boxes.during = [&] { SwapSim(second); };
    size_t from = sim->commandCount();
    contacts->DeleteSelected();
    EXPECT_TRUE(boxes.during == nullptr) << "the question was not asked";
    ASSERT_TRUE(Pump([&] { return Still() && Listed() == second; }, 20000)) << "the new SIM is read" << Dump(boxes);
    EXPECT_FALSE(SentStarting("AT+CPBW=1", from)) << "erased the new SIM's location 1";
    EXPECT_EQ(OnSim(), second);
    EXPECT_EQ(boxes.texts.back(), pbk::PbkText(pbk::kStrStale)) << "the user is told";
    EXPECT_TRUE(Names(Core().Trash()).empty());

    // A move onto the SIM: its first write's answer is held back while the
    // SIM changes.
    const Book third = {{1, {"Ivo", "0601"}}, {3, {"Jan", "0603"}}, {5, {"Kim", "0605"}}};
    PhoneBookItem* gina = AddPc(QStringLiteral("Gina"), QStringLiteral("0306"));
    PhoneBookItem* hugo = AddPc(QStringLiteral("Hugo"), QStringLiteral("0307"));
    from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(contacts->Contacts().Move(Core().PcFolder(), Core().Handset(), {gina, hugo}, false));
    ASSERT_TRUE(sim->waitForCommand("AT+CPBW=3", 30000, from)) << "the first write, at the second SIM's free 3";
    SwapSim(third);
    from = sim->commandCount();
    sim->releaseWithheld();
    ASSERT_TRUE(Pump([&] { return Still() && Listed() == third; })) << "the third SIM is read";
    EXPECT_FALSE(SentStarting("AT+CPBW=", from)) << "wrote to the third SIM from what the second gave as free";
    EXPECT_EQ(OnSim(), third);
    EXPECT_EQ(Names(Core().PcFolder()), (std::vector<std::string>{"Gina", "Hugo"}))
        << "the contacts the SIM there is did not take stay" << Dump(boxes);
}

// The modem refuses each change (SIM busy, memory full): nothing changes on
// the SIM or the PC, the user is told, and what was typed comes back in the
// editor. Then the modem is unplugged while a move onto the SIM waits for
// its write's answer: once it is back, the PC contact is still there. Last,
// a delete of two whose second erase is refused.
TEST_F(ContactChangeProbeTest, TheModemsRefusalsAndAnUnplugLoseNothing) {
    Boxes boxes;
    // Nothing runs (a refused write leaves the list to be read again first).
    const auto quiet = [&] {
        return Core().IsReady() && !Core().Downloading() && Core().BusyCount() == 0 && contacts->Contacts().CanStartJob();
    };
    const QString busy = QStringLiteral("+CME ERROR: 14");

    // A new contact.
    sim->replyError("AT+CPBW=", busy.toStdString(), 1);
    boxes.texts.clear();
    ASSERT_TRUE(contacts->Contacts().Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("0304")),
                                        Core().Handset()));
    ASSERT_TRUE(Pump([&] { return contacts->Contacts().CanStartJob() && contacts->Editor(); }, 20000)) << Dump(boxes);
    EXPECT_EQ(TakeEditorName(), QStringLiteral("Dora")) << "what was typed comes back";
    EXPECT_EQ(OnSim(), first);
    EXPECT_FALSE(boxes.texts.empty()) << "nothing said";

    // An edit.
    ASSERT_TRUE(Pump(quiet, 20000)) << Dump(boxes);
    const int row = SelectRow(Core().Handset(), QStringLiteral("Bert"));
    ASSERT_GE(row, 0);
    PhoneBookItem* bert = Find(Core().Handset(), QStringLiteral("Bert"));
    ContactFields edit;
    edit.name = QStringLiteral("Bertram");
    edit.mobile = QStringLiteral("0302");
    sim->replyError("AT+CPBW=", busy.toStdString(), 1);
    boxes.texts.clear();
    ASSERT_TRUE(contacts->Contacts().Update(row, bert, BuildContact(edit, QStringLiteral("SM"), bert, false)));
    ASSERT_TRUE(Pump([&] { return contacts->Contacts().CanStartJob() && contacts->Editor(); }, 20000)) << Dump(boxes);
    EXPECT_EQ(TakeEditorName(), QStringLiteral("Bertram")) << "the edit comes back";
    EXPECT_EQ(OnSim(), first);
    EXPECT_FALSE(boxes.texts.empty()) << "nothing said";

    // A delete.
    ASSERT_TRUE(Pump([&] { return quiet() && Listed() == first; }, 20000)) << Dump(boxes);
    ASSERT_GE(SelectRow(Core().Handset(), QStringLiteral("Cleo")), 0);
    sim->replyError("AT+CPBW=", busy.toStdString(), 1);
    boxes.texts.clear();
    contacts->DeleteSelected();
    ASSERT_TRUE(Pump(quiet, 20000)) << Dump(boxes);
    EXPECT_EQ(OnSim(), first);
    EXPECT_EQ(Listed(), first);
    EXPECT_TRUE(Names(Core().Trash()).empty()) << "a contact the SIM kept is not in the Trash Can";
    EXPECT_GE(boxes.texts.size(), 2u) << "the question, then what happened";

    // A move onto the SIM, the SIM full.
    PhoneBookItem* gina = AddPc(QStringLiteral("Gina"), QStringLiteral("0306"));
    gina->Details().texts[kPbkEmail] = QStringLiteral("gina@example.org");
    sim->replyError("AT+CPBW=", "+CME ERROR: 20", 1);
    boxes.texts.clear();
    ASSERT_TRUE(contacts->Contacts().Move(Core().PcFolder(), Core().Handset(), {gina}, false));
    ASSERT_TRUE(Pump([&] { return contacts->Contacts().CanStartJob() && !Core().Downloading(); }, 20000)) << Dump(boxes);
    EXPECT_EQ(OnSim(), first);
    EXPECT_EQ(Names(Core().PcFolder()), std::vector<std::string>{"Gina"});
    EXPECT_EQ(gina->Details().texts[kPbkEmail], QStringLiteral("gina@example.org"));
    EXPECT_FALSE(boxes.texts.empty()) << "nothing said";

    // The modem unplugged while the move's write waits for its answer.
    ASSERT_TRUE(Pump(quiet, 20000)) << Dump(boxes);
    size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(contacts->Contacts().Move(Core().PcFolder(), Core().Handset(), {gina}, false));
    ASSERT_TRUE(Pump([&] { return SentStarting("AT+CPBW=", from); }, 30000)) << Dump(boxes);
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return !Core().IsReady() && contacts->Contacts().CanStartJob(); }, 30000)) << Dump(boxes);
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Pump([&] { return Still() && Listed() == OnSim(); }, 60000)) << Dump(boxes);
    const bool onPc = Find(Core().PcFolder(), QStringLiteral("Gina")) != nullptr;
    const bool onSim = Find(Core().Handset(), QStringLiteral("Gina")) != nullptr;
    EXPECT_TRUE(onPc || onSim) << "Gina is lost" << Dump(boxes);
    if (PhoneBookItem* kept = Find(Core().PcFolder(), QStringLiteral("Gina"))) {
        EXPECT_EQ(kept->Details().texts[kPbkEmail], QStringLiteral("gina@example.org"));
    }

    // Two contacts deleted, the second erase refused: the first goes to the
    // Trash Can, the second stays listed as the SIM keeps it.
    ASSERT_GE(SelectRow(Core().Handset(), QStringLiteral("Anna")), 0);
    for (int row = 0; row < contacts->List()->topLevelItemCount(); ++row) {
        if (contacts->List()->topLevelItem(row)->text(1) == QStringLiteral("Cleo"))
            contacts->List()->topLevelItem(row)->setSelected(true);
    }
    ASSERT_EQ(contacts->SelectedContacts().size(), 2u);
    sim->replyError("AT+CPBW=3", busy.toStdString(), 1);
    boxes.texts.clear();
    contacts->DeleteSelected();
    ASSERT_TRUE(Pump([&] { return quiet() && Find(Core().Trash(), QStringLiteral("Anna")); }, 20000)) << Dump(boxes);
    Book left = OnSim();
    EXPECT_EQ(left.count(1), 0u) << "Anna erased";
    EXPECT_EQ(left[3], (std::pair<std::string, std::string>{"Cleo", "0303"}));
    EXPECT_EQ(Listed(), left);
    EXPECT_EQ(Names(Core().Trash()), std::vector<std::string>{"Anna"});
    EXPECT_EQ(boxes.texts.size(), 2u) << "the question, then the failure";
}

// An edit of a SIM contact saved as another SIM comes: the editor's close
// asks whether to save; meanwhile another SIM is put in. The same flow with
// the same SIM back (the modem went and came) stores the edit, which
// ExitMeetsReportsTest checks.
TEST_F(ContactChangeProbeTest, AnEditSavedAsAnotherSimComesIsNotWrittenOverIt) {
    Boxes boxes;
    size_t from = 0;
    // An edit of Anna: the editor is closed, and another SIM comes while
    // it asks whether to save. Saved, the edit is not written over the new
    // SIM's contact at Anna's location; the editor keeps what was typed.
    const Book second = {{1, {"Ada", "0501"}}, {3, {"Cy", "0503"}}, {5, {"Dee", "0505"}}};
    ASSERT_GE(SelectRow(Core().Handset(), QStringLiteral("Anna")), 0);
    contacts->RunCommand(pbk::kCmdOpen);
    pbk::PhonebookEditorDlg* editor = contacts->Editor();
    ASSERT_NE(editor, nullptr);
    editor->Field(0)->setText(QStringLiteral("Annika"));
    editor->modified = true;
    boxes.at = pbk::PbkText(pbk::kStrSaveContact);
    boxes.during = [&] { SwapSim(second); };
    boxes.texts.clear();
    from = sim->commandCount();
    editor->reject();
    EXPECT_TRUE(boxes.during == nullptr) << "the question was not asked";
    boxes.texts.clear();
    ASSERT_TRUE(Pump([&] { return !boxes.texts.empty() || SentStarting("AT+CPBW=", from); }, 20000)) << Dump(boxes);
    EXPECT_FALSE(SentStarting("AT+CPBW=", from)) << "the edit went to the second SIM's location 1";
    EXPECT_EQ(OnSim(), second);
    EXPECT_EQ(boxes.texts.front(), pbk::PbkText(pbk::kStrStale)) << "the user is told";
    ASSERT_NE(contacts->Editor(), nullptr) << "the edit is not kept";
    EXPECT_EQ(contacts->Editor()->Fields().name, QStringLiteral("Annika")) << "what was typed is kept";
    contacts->Editor()->Discard();
    ASSERT_TRUE(Pump([&] { return Still() && Listed() == second; }, 20000)) << "the second SIM is read" << Dump(boxes);
}

}  // namespace contact_change_probe
