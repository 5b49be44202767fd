// The phonebook through the whole program on the simulator, where the SIM
// says less or changes: a modem that answers AT+CPBS? without its counts,
// another SIM put in while a box holds the download back (a new contact,
// speed dial), and a PC contact with details moved onto the SIM.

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
#include "pages/call/phone_panel.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace phonebook_sim {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

const QString kNotice = QStringLiteral("A notice the user has not read yet.");

using phonebook_on_sim::Book;
using phonebook_on_sim::Boxes;

class SimPhonebookProgramTest : public ::testing::Test, public phonebook_on_sim::PhonebookOnSim {
protected:
    SimPhonebookProgramTest() : PhonebookOnSim("TWL_PHONEBOOK_SIM_TEST_DEVICE") {}
    void SetUp() override {
        ASSERT_TRUE(StartWithSim(options, {{1, {"Anna", "0301"}}, {2, {"Bert", "0302"}}, {3, {"Cleo", "0303"}}}));
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_TRUE(panel);
        ASSERT_TRUE(Pump([&] { return Still(); })) << "state " << doc->GetAgent().State();
    }
    void TearDown() override {
        panel = nullptr;
        StopProgram();
    }
    // Speed dial: the location and "#" (the call button then dials).
    void SpeedDial(int location) {
        for (QChar k : QString::number(location) + QLatin1Char('#'))
            panel->PressKey(k);
    }

    modemsim::Options options;
    PhonePanel* panel = nullptr;
};

// A modem that answers AT+CPBS? with the storage alone, as 27.007 allows.
class NoCountsSimPhonebookProgramTest : public SimPhonebookProgramTest {
protected:
    NoCountsSimPhonebookProgramTest() {
        options.modem.dialect = modemsim::Dialect::Standard;
        options.modem.cpbsWithoutCounts = true;
    }
};

// Without a used count every location is read: the SIM's contacts are
// listed, and a new contact goes to a free location, never over one.
TEST_F(NoCountsSimPhonebookProgramTest, EveryLocationIsReadAndANewContactGoesToAFreeOne) {
    const Book before = OnSim();
    EXPECT_EQ(Listed(), before);
    EXPECT_TRUE(sim->waitForCommand("AT+CPBR=9", 0)) << "read up to the storage's size";
    const size_t from = sim->commandCount();
    ASSERT_TRUE(contacts->Contacts().Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("0304")),
                                            contacts->Core().Handset()));
    ASSERT_TRUE(Pump([&] { return Still() && SentStarting("AT+CPBW=", from); }));
    Book expected = before;
    expected[4] = {"Dora", "0304"};
    EXPECT_EQ(OnSim(), expected);
    EXPECT_EQ(Listed(), expected);
}

// Another SIM is put in while a box is open, so its phonebook is not read
// yet: speed dial finds no number and a new contact is not written over
// the new SIM's contacts; once the box has closed the new SIM is read, and
// both work on it.
TEST_F(SimPhonebookProgramTest, AnotherSimPutInUnderABoxIsNotWrittenOrDialledFromTheOldOne) {
    const Book other = {{1, {"Xena", "0401"}}, {2, {"Yuri", "0402"}}, {4, {"Zoe", "0404"}}};
    Boxes boxes;
    boxes.at = kNotice;
    boxes.during = [&] {
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !contacts->Core().IsReady(); })) << "the SIM went";
        PutSim(other);
        sim->insertSim();
        ASSERT_TRUE(Pump([&] { return contacts->Core().IsReady() && contacts->Core().CatchUpRemembered(); }))
            << "the new SIM's phonebook is ready, its download held back by the box";
        ASSERT_TRUE(Pump([&] { return doc->GetAgent().State() > SYS_NETREADY; }));

        // Speed dial: no number of the old SIM.
        size_t from = sim->commandCount();
        SpeedDial(1);
        EXPECT_EQ(panel->NoticeText(), QStringLiteral("Phonebook not available."));
        panel->OnCallButton();
        EXPECT_FALSE(SentStarting("ATD", from)) << "dialled from the old SIM's phonebook";
        if (panel->Core().Calls().Count() != 0)
            panel->OnEndButton();

        // A new contact: refused with a message, kept for the editor.
        from = sim->commandCount();
        boxes.texts.clear();
        ASSERT_TRUE(contacts->Contacts().Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("0304")),
                                                contacts->Core().Handset()));
        ASSERT_TRUE(Pump([&] { return contacts->Contacts().CanStartJob() && !contacts->Core().Downloading(); }));
        EXPECT_FALSE(SentStarting("AT+CPBW=", from)) << "written before the new SIM was read";
        EXPECT_EQ(OnSim(), other);
        EXPECT_FALSE(boxes.texts.empty()) << "nothing said";
        ASSERT_NE(contacts->Editor(), nullptr) << "what was typed is kept";
        EXPECT_EQ(contacts->Editor()->Fields().name, QStringLiteral("Dora"));
    };
    twl::AppMessageBox(frame.get(), kNotice, QString(), twl::kMbOk | twl::kMbIconInformation);
    // The editor with the typed contact stays open (a busy section of its own).
    ASSERT_TRUE(Pump([&] {
        const PhonebookCore& core = contacts->Core();
        return core.IsReady() && !core.Downloading() && core.Sync().downloadComplete && Listed() == other;
    })) << "the new SIM is read once the box has closed";

    // A new contact now goes to the new SIM's first free location.
    const size_t written = sim->commandCount();
    ASSERT_TRUE(contacts->Contacts().Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("0304")),
                                            contacts->Core().Handset()));
    ASSERT_TRUE(Pump([&] { return SentStarting("AT+CPBW=", written) && contacts->Contacts().CanStartJob(); }));
    Book expected = other;
    expected[3] = {"Dora", "0304"};
    EXPECT_EQ(OnSim(), expected);

    // Speed dial dials the new SIM's number.
    const size_t from = sim->commandCount();
    SpeedDial(1);
    panel->OnCallButton();
    EXPECT_TRUE(Pump([&] { return SentStarting("ATD", from); }));
    EXPECT_TRUE(SentStarting("ATD0401", from)) << "dialled the new SIM's location 1";
    panel->OnEndButton();
    EXPECT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->Core().Busy() == 0; }));
}

// A PC contact moved onto the SIM: one with details the SIM cannot keep
// stays whole in the PC Folder beside its SIM copy, and the user is told;
// one with a name and number only moves.
TEST_F(SimPhonebookProgramTest, APcContactWithDetailsMovedOntoTheSimIsKeptWhole) {
    FolderStore* pc = contacts->Core().PcFolder();
    auto* full = new PhoneBookItem;
    full->SetNameNumber(QStringLiteral("Fritz"), QStringLiteral("0305"), kPbkNameUcs2);
    Advanced_PBItem_Struct& d = full->Details();
    d.texts[kPbkHome] = QStringLiteral("030111");
    d.texts[kPbkCompany] = QStringLiteral("Acme");
    d.texts[kPbkEmail] = QStringLiteral("fritz@example.org");
    d.texts[kPbkOffice] = QStringLiteral("030222");
    d.texts[kPbkFax] = QStringLiteral("030333");
    d.birthYear = 1980;
    d.birthMonth = 5;
    d.birthDay = 17;
    const Advanced_PBItem_Struct details = d;
    auto* plain = new PhoneBookItem;
    plain->SetNameNumber(QStringLiteral("Gina"), QStringLiteral("0306"), kPbkNameUcs2);
    pc->AddItem(full);
    pc->AddItem(plain);
    Boxes boxes;
    ASSERT_TRUE(contacts->Contacts().Move(pc, contacts->Core().Handset(), {full, plain}, false));
    ASSERT_TRUE(Pump([&] { return Still() && OnSim().size() == 5; }));
    Book expected = {{1, {"Anna", "0301"}}, {2, {"Bert", "0302"}}, {3, {"Cleo", "0303"}},
                     {4, {"Fritz", "0305"}}, {5, {"Gina", "0306"}}};
    EXPECT_EQ(OnSim(), expected);
    EXPECT_EQ(Listed(), expected);
    std::vector<std::string> onPc;
    pc->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        onPc.push_back(p->GetName().toStdString());
        EXPECT_EQ(p->GetStorage(), QStringLiteral("PC"));
        EXPECT_EQ(p->GetDetails(), details);
    });
    EXPECT_EQ(onPc, std::vector<std::string>{"Fritz"});
    EXPECT_EQ(boxes.texts, std::vector<QString>{pbk::PbkText(pbk::kStrKeptWhole).arg(1)});
}

}  // namespace phonebook_sim
