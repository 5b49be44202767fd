// Probes of the phonebook page inside the program against the modem
// simulator: a new SIM contact added while the second read of a location
// whose first read failed is out.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/register.h"
#include "pages/phonebook/tests/pbk_qt_app.h"

#include "app/core/folder_store.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <QDialog>
#include <functional>
#include <map>

namespace review_pbk_probe {

using pbk::PhonebookPage;

bool Wait(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

// Answers every message box with Yes and keeps the texts.
class YesBoxes : public twl::Prompter {
public:
    YesBoxes() { previous_ = twl::InstallPrompter(this); }
    ~YesBoxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return twl::kIdYes;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

// A SIM of Anna at 1, Bert at 2 and Cecil at 3 (nine locations).
class ReviewPhonebookProbe : public ::testing::Test, public ProgramOnSimulator {
protected:
    ReviewPhonebookProbe() : ProgramOnSimulator("TWL_PBK_REVIEW_PROBE_DEVICE") {}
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
    }
    void TearDown() override {
        page = nullptr;
        Stop();
        ClearPageFactories();
    }
    bool Idle() {
        return page->Core().IsReady() && !page->Core().Downloading() && page->Core().BusyCount() == 0 &&
               page->Contacts().CanStartJob();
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
    bool SentSince(size_t from, const std::string& line) const {
        const std::vector<std::string> log = sim->commandLog();
        size_t seen = 0;
        for (size_t i = std::min(from, log.size()); i < log.size(); ++i)
            seen += log[i] == line;
        return seen > 0;
    }

    PhonebookPage* page = nullptr;
    YesBoxes boxes;
};

// Location 2's first read fails; while its second read is out the user adds
// Dora to the SIM. Once all is still, Bert is kept at 2, Dora is on the SIM
// at most once and never at 2, and the page lists what the SIM holds.
TEST_F(ReviewPhonebookProbe, ANewSimContactWhileAFailedLocationIsReadAgainTakesNoKnownLocation) {
    sim->replyError("AT+CPBR=2", "+CME ERROR: 14", 1);
    sim->withholdNext("AT+CPBR=9");  // the last read of the first pass
    const size_t from = sim->commandCount();
    StartProgram();
    page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
    ASSERT_NE(page, nullptr);
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    ASSERT_TRUE(Wait([&] { return SentSince(from, "AT+CPBR=9"); })) << "the first pass reaches 9";
    sim->withholdNext("AT+CPBR=2");  // the read again of 2
    const size_t again = sim->commandCount();
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return SentSince(again, "AT+CPBR=2"); })) << "2 is read again";

    ContactFields fields;
    fields.name = QStringLiteral("Dora");
    fields.mobile = QStringLiteral("301004");
    const bool taken = page->Contacts().Insert(BuildContact(fields, QStringLiteral("SM"), nullptr, false), Handset());
    sim->releaseWithheld();
    ASSERT_TRUE(Wait([&] { return Idle() && ListedSim() == SimNames(); }))
        << "taken " << taken << ", boxes " << boxes.texts.size();
    const std::map<int, QString> onSim = SimNames();
    EXPECT_EQ(onSim.at(1), QStringLiteral("Anna"));
    EXPECT_EQ(onSim.at(2), QStringLiteral("Bert")) << "never written over";
    EXPECT_EQ(onSim.at(3), QStringLiteral("Cecil"));
    int doras = 0;
    for (const auto& [at, name] : onSim)
        doras += name == QStringLiteral("Dora");
    EXPECT_LE(doras, 1);
    if (taken && doras == 0) {
        EXPECT_FALSE(boxes.texts.empty()) << "a contact the page took and did not write is said";
    }
}

}  // namespace review_pbk_probe

namespace review_pbk_probe {

// The program started on the SIM of Anna, Bert and Cecil and idle; the
// question boxes are answered Yes and the exit's wait dialog runs.
class ReviewUnansweredWriteProbe : public ReviewPhonebookProbe {
protected:
    class Running : public twl::Prompter {
    public:
        Running() : previous_(twl::InstallPrompter(this)) {}
        ~Running() override { twl::InstallPrompter(previous_); }
        int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
            texts.push_back(text);
            return twl::kIdYes;
        }
        int RunModal(QDialog& dialog) override { return dialog.exec(); }
        std::vector<QString> texts;

    private:
        twl::Prompter* previous_;
    };
    void Started() {
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Wait([&] { return Idle() && ListedSim().size() == 3; }));
    }
    PhoneBookItem* SimContact(const QString& who) {
        PhoneBookItem* found = nullptr;
        Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            if (p->GetStorage() == QLatin1String("SM") && name == who)
                found = p;
        });
        return found;
    }
    bool SentStarting(size_t from, const std::string& start) const {
        const std::vector<std::string> log = sim->commandLog();
        for (size_t i = std::min(from, log.size()); i < log.size(); ++i)
            if (log[i].rfind(start, 0) == 0)
                return true;
        return false;
    }
    // Dora is added to the SIM and her write gets no answer; returns once
    // the phonebook is being read again after the program gave up on it,
    // the first read of that download kept back.
    void ReadAgainAfterAnUnansweredWrite() {
        ASSERT_NO_FATAL_FAILURE(Started());
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBW=");
        ContactFields fields;
        fields.name = QStringLiteral("Dora");
        fields.mobile = QStringLiteral("301004");
        ASSERT_TRUE(page->Contacts().Insert(BuildContact(fields, QStringLiteral("SM"), nullptr, false), Handset()));
        ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW="); })) << "the write is out";
        const size_t write = sim->commandCount();
        sim->withholdNext("AT+CPBR=");
        ASSERT_TRUE(Wait([&] { return SentStarting(write, "AT+CPBR="); })) << "the phonebook is read again";
        ASSERT_TRUE(page->Core().Downloading());
    }
    Running running;
};

// Bert's erase from the SIM gets no answer (the modem did erase him): once
// all is still the page lists what the SIM holds, not Bert at 2.
TEST_F(ReviewUnansweredWriteProbe, ASimDeleteWithoutAnAnswerLeavesThePageListingTheSim) {
    ASSERT_NO_FATAL_FAILURE(Started());
    PhoneBookItem* bert = SimContact(QStringLiteral("Bert"));
    ASSERT_NE(bert, nullptr);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=2");
    ASSERT_TRUE(page->Contacts().Move(Handset(), page->Core().Trash(), {bert}, false));
    ASSERT_TRUE(Wait([&] { return SentStarting(from, "AT+CPBW=2"); })) << "the erase is out";
    ASSERT_TRUE(Wait([&] { return Idle() && page->Contacts().Job().Idle(); })) << "the job ends";
    sim->releaseWithheld();
    EXPECT_TRUE(Wait([&] { return Idle() && ListedSim() == SimNames(); }))
        << "the page lists " << ListedSim().size() << " SIM contacts, Bert "
        << (ListedSim().count(2) ? "still at 2" : "gone") << "; the SIM holds " << SimNames().size();
}

// The user exits while that read is out, and says Yes to saving Dora,
// whom the editor holds again. That read (AT+CPBR=?, the download's
// count) times out and the download ends incomplete, so the save reads the
// phonebook first (before, the count that timed out was taken for an empty
// phonebook without a free location: "The phonebook is full!" refused the
// save and the exit never ended). The exit ends, and the program started
// again lists what the SIM holds, Dora among it.
TEST_F(ReviewUnansweredWriteProbe, TheExitEndsWhileThePhonebookIsReadAfterAnUnansweredWrite) {
    ASSERT_NO_FATAL_FAILURE(ReadAgainAfterAnUnansweredWrite());
    frame->close();
    ASSERT_TRUE(Wait([&] { return frame->Closed(); })) << "the exit ended";
    sim->releaseWithheld();
    sim->clearRules();
    page = nullptr;
    frame.reset();
    doc.reset();
    loop.reset();
    StartProgram();
    page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Wait([&] { return Idle() && page->Core().Sync().downloadComplete; }));
    EXPECT_EQ(ListedSim(), SimNames());
    EXPECT_NE(SimContact(QStringLiteral("Dora")), nullptr);
    EXPECT_EQ(SimNames().at(2), QStringLiteral("Bert"));
}

}  // namespace review_pbk_probe
