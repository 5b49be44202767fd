// Probes of the phonebook page inside the program against the modem
// simulator: a contact whose write the modem never answered (but did),
// saved again from the editor, at the exit or by a repeated move; a write
// answered late, while the read after it is out; the SIM taken out while a
// contact is written.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/register.h"
#include "pages/phonebook/tests/pbk_qt_app.h"

#include "app/core/folder_store.h"
#include "app/core/tests/qstring_print.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/tests/ui/exit_prompter.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace review_pbk_attack {

using pbk::PhonebookPage;
using pbk::PbkText;

bool Wait(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

// A SIM of Anna at 1, Bert at 2 and Cecil at 3 (nine locations), the
// program started and the phonebook read.
class ReviewPhonebookAttack : public ::testing::Test, public ProgramOnSimulator {
protected:
    ReviewPhonebookAttack() : ProgramOnSimulator("TWL_PBK_REVIEW_ATTACK_DEVICE") {}
    void SetUp() override {
        pbk_test::App();
        modemsim::Options options;
        options.modem.pbSimCapacity = 9;
        ASSERT_TRUE(StartSimulator(options));
        sim->withState([](modemsim::ModemState& st) {
            auto& pb = st.phonebooks["SM"];
            pb.entries[1] = modemsim::PbEntry{"301001", 129, u"Anna", {}};
            pb.entries[2] = modemsim::PbEntry{"301002", 129, u"Bert", {}};
            pb.entries[3] = modemsim::PbEntry{"301003", 129, u"Cecil", {}};
            return 0;
        });
        ClearPageFactories();
        RegisterPhonebookPages();
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Wait([&] { return Still() && ListedSim().size() == 3; }));
    }
    void TearDown() override {
        page = nullptr;
        Stop();
        ClearPageFactories();
    }
    // Nothing runs: no download, no job; the phonebook read whole.
    bool Still() {
        return page->Core().IsReady() && !page->Core().Downloading() && page->Contacts().CanStartJob() &&
               page->Core().Sync().downloadComplete;
    }
    FolderStore* Handset() const { return page->Core().Handset(); }
    // location -> name on the SIM.
    std::map<int, QString> SimNames() {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, QString> out;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                out[index] = QString::fromStdU16String(e.name);
            return out;
        });
    }
    int OnSim(const QString& name) {
        int count = 0;
        for (const auto& [at, n] : SimNames())
            count += n == name;
        return count;
    }
    // location -> name of the SIM contacts the page lists.
    std::map<int, QString> ListedSim() {
        std::map<int, QString> out;
        Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (p->GetStorage() != QLatin1String("SM"))
                return;
            QString name, number;
            p->GetNameNumber(name, number);
            out[p->GetIndex()] = name;
        });
        return out;
    }
    bool SentStarting(size_t from, const std::string& start) const {
        const std::vector<std::string> log = sim->commandLog();
        for (size_t i = std::min(from, log.size()); i < log.size(); ++i)
            if (log[i].rfind(start, 0) == 0)
                return true;
        return false;
    }
    static std::unique_ptr<PhoneBookItem> SimContact(const QString& name, const QString& number) {
        ContactFields fields;
        fields.name = name;
        fields.mobile = number;
        return BuildContact(fields, QStringLiteral("SM"), nullptr, false);
    }
    // The contact is added to the SIM and its write never gets an answer
    // (the modem stores it): the program gives up on it, the contact comes
    // back in the editor, and the phonebook is read again. Returns once that
    // read ended, the page listing what the SIM holds, the contact among it.
    void UnansweredWriteTheModemStored(const QString& name, const QString& number) {
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBW=");
        ASSERT_TRUE(page->Contacts().Insert(SimContact(name, number), Handset()));
        ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
        ASSERT_TRUE(Wait([&] { return page->Editor() != nullptr; })) << "the contact comes back in the editor";
        ASSERT_TRUE(Wait([&] { return Still() && ListedSim() == SimNames(); }))
            << "the phonebook is read again; complete " << page->Core().Sync().downloadComplete << ", reading "
            << page->Core().Downloading() << ", listed " << ListedSim().size() << ", on the SIM " << SimNames().size();
        ASSERT_EQ(OnSim(name), 1) << "the modem stored the write it did not answer";
        ASSERT_NE(page->Editor(), nullptr);
        EXPECT_EQ(page->Editor()->Fields().name, name);
    }

    PhonebookPage* page = nullptr;
};

// A new contact's write is left unanswered though the modem stores it; the
// read after it lists the contact, and the editor holds it again. The
// user's save of it, by the editor's OK or by Yes to the exit's question,
// leaves the contact on the SIM once (before, it was written a second time
// at another location).
TEST_F(ReviewPhonebookAttack, SavingAContactWhoseUnansweredWriteTheModemStoredKeepsItOnce) {
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));  // Yes to the save, OK to the rest
    {
        SCOPED_TRACE("the editor's OK");
        ASSERT_NO_FATAL_FAILURE(UnansweredWriteTheModemStored(QStringLiteral("Dora"), QStringLiteral("301004")));
        page->Editor()->accept();
        ASSERT_TRUE(Wait([&] { return page->Editor() == nullptr && Still(); })) << "the save ends";
        EXPECT_EQ(OnSim(QStringLiteral("Dora")), 1);
        EXPECT_EQ(ListedSim(), SimNames());
    }
    {
        SCOPED_TRACE("the exit's Yes");
        ASSERT_NO_FATAL_FAILURE(UnansweredWriteTheModemStored(QStringLiteral("Emil"), QStringLiteral("301005")));
        const int asked = boxes.asked;
        frame->close();
        ASSERT_TRUE(Wait([&] { return frame->Closed(); })) << "the exit ended";
        EXPECT_EQ(boxes.asked, asked + 1);
        EXPECT_EQ(OnSim(QStringLiteral("Emil")), 1);
        EXPECT_EQ(OnSim(QStringLiteral("Dora")), 1);
    }
}

// A new contact's write is left unanswered though the modem stores it, and
// the user exits while the read that follows it is out; that read ends
// while the exit's question is open, and Yes saves what the editor holds
// again: the contact is on the SIM once.
TEST_F(ReviewPhonebookAttack, TheExitWhileTheReadAfterAnUnansweredWriteRunsKeepsTheContactOnce) {
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));  // Yes to the save, OK to the rest
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(page->Contacts().Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("301004")), Handset()));
    ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
    const size_t write = sim->commandCount();
    // The write's answer never comes; the read's comes late, within the
    // program's time limit.
    sim->delayNext("AT+CPBR=1", 2000);
    ASSERT_TRUE(Wait([&] { return SentStarting(write, "AT+CPBR=1"); })) << "the phonebook is read again";
    ASSERT_TRUE(page->Core().Downloading());
    ASSERT_NE(page->Editor(), nullptr);
    boxes.during = [&] {
        ASSERT_TRUE(Wait([&] { return !page->Core().Downloading(); })) << "the read ends";
        EXPECT_TRUE(page->Core().Sync().downloadComplete);
    };
    frame->close();
    ASSERT_TRUE(Wait([&] { return frame->Closed(); })) << "the exit ended";
    EXPECT_EQ(boxes.asked, 1);
    EXPECT_EQ(OnSim(QStringLiteral("Dora")), 1);
    EXPECT_EQ(SimNames().at(2), QStringLiteral("Bert"));
}

// A new contact's write is answered only after the program gave up on it,
// by a modem that answers in order (what is sent meanwhile is answered after
// that answer): the late OK comes while the read after the write is out.
// That read lists every contact the SIM holds, the new one once, and the
// editor's save of it writes nothing again.
TEST_F(ReviewPhonebookAttack, ALateAnswerOfAWriteDuringTheReadAfterItLeavesEveryContactListedOnce) {
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));  // OK to every box
    // A name in the character set the phonebook is read in: nothing else
    // of the write goes out after it, the read's first line is next.
    const QString name = QStringLiteral("Дора");
    const size_t from = sim->commandCount();
    sim->withholdNextInOrder("AT+CPBW=");
    ASSERT_TRUE(page->Contacts().Insert(SimContact(name, QStringLiteral("301004")), Handset()));
    ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
    const size_t written = sim->commandCount();  // the write is the last line at the modem
    ASSERT_TRUE(Wait([&] {
        return page->Editor() != nullptr && page->Core().Downloading() && sim->commandCount() > written;
    })) << "the program gave up on the write; the read after it is out, held behind the write's answer";
    EXPECT_GE(sim->releaseWithheld(), 2u);
    ASSERT_TRUE(Wait([&] { return Still() && ListedSim() == SimNames(); }))
        << "the phonebook is read whole; listed " << ListedSim().size() << ", on the SIM " << SimNames().size();
    EXPECT_EQ(OnSim(name), 1);
    EXPECT_EQ(SimNames().size(), 4u);
    ASSERT_NE(page->Editor(), nullptr);
    page->Editor()->accept();
    ASSERT_TRUE(Wait([&] { return page->Editor() == nullptr && Still(); })) << "the save ends";
    EXPECT_EQ(OnSim(name), 1);
    EXPECT_EQ(ListedSim(), SimNames());
    const std::vector<std::string> log = sim->commandLog();
    EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(),
                            [](const std::string& line) { return line.rfind("AT+CPBW=", 0) == 0; }),
              1)
        << "written once";
}

// The SIM is taken out while a new contact's write is out: the write is
// answered with an error (the SIM went first), or the modem stored it and
// its answer comes once the SIM is out. Once the SIM is back the page lists
// what it holds, the contact at most once, and what was typed is not lost:
// stored, or in the editor, whose OK then stores it once.
TEST_F(ReviewPhonebookAttack, TheSimTakenOutDuringAWriteLeavesThePageListingTheSim) {
    const struct {
        const char* label;
        QString name;
        bool stored;  // the modem stored it before the SIM went
    } cases[] = {
        {"answered with an error", QStringLiteral("Dora"), false},
        {"stored, answered late", QStringLiteral("Emil"), true},
    };
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t from = sim->commandCount();
        if (c.stored)
            sim->withholdNext("AT+CPBW=");
        else
            sim->setReply("AT+CPBW=", {"+CME ERROR: 10"}, 1);
        ASSERT_TRUE(page->Contacts().Insert(SimContact(c.name, QStringLiteral("301009")), Handset()));
        ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
        sim->removeSim();
        sim->releaseWithheld();
        ASSERT_TRUE(Wait([&] { return !page->Core().IsReady(); })) << "the SIM went";
        ASSERT_TRUE(Wait([&] { return page->Contacts().Job().Idle(); })) << "the write ended";
        sim->clearRules();
        sim->insertSim();
        ASSERT_TRUE(Wait([&] { return Still() && ListedSim() == SimNames(); }))
            << "the page lists the SIM; listed " << ListedSim().size() << ", on the SIM " << SimNames().size();
        EXPECT_EQ(OnSim(c.name), c.stored ? 1 : 0);
        if (!c.stored) {
            ASSERT_NE(page->Editor(), nullptr) << "what was typed is kept";
            EXPECT_EQ(page->Editor()->Fields().name, c.name);
        }
        if (page->Editor()) {
            page->Editor()->accept();
            ASSERT_TRUE(Wait([&] { return page->Editor() == nullptr && Still(); })) << "the save ends";
        }
        EXPECT_EQ(OnSim(c.name), 1);
        EXPECT_EQ(ListedSim(), SimNames());
        EXPECT_EQ(SimNames().at(2), QStringLiteral("Bert"));
    }
}

// A PC contact moved onto the SIM, whose write the modem never answers
// (but does): the contact stays in the PC Folder, and the user moves it
// again. The move reads the phonebook first and finds the contact there:
// it is on the SIM once, and has left the PC Folder.
TEST_F(ReviewPhonebookAttack, AMoveOntoTheSimRepeatedAfterAnUnansweredWriteKeepsTheContactOnce) {
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));  // OK to every box
    FolderStore* pc = page->Core().PcFolder();
    auto* fritz = SimContact(QStringLiteral("Fritz"), QStringLiteral("301006")).release();
    fritz->SetStorage(QStringLiteral("PC"));
    pc->AddItem(fritz);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(page->Contacts().Move(pc, Handset(), {fritz}, false));
    ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
    ASSERT_TRUE(Wait([&] { return page->Contacts().CanStartJob(); })) << "the move ends";
    ASSERT_EQ(OnSim(QStringLiteral("Fritz")), 1) << "the modem stored the write it did not answer";
    ASSERT_EQ(pc->GetItemCount(), 1) << "the contact stays in the PC Folder";
    ASSERT_TRUE(page->Contacts().Move(pc, Handset(), {fritz}, false));
    ASSERT_TRUE(Wait([&] { return Still(); })) << "the move ends";
    EXPECT_EQ(OnSim(QStringLiteral("Fritz")), 1);
    EXPECT_EQ(pc->GetItemCount(), 0);
    EXPECT_EQ(ListedSim(), SimNames());
}

}  // namespace review_pbk_attack
