// The phonebook page inside the program against the modem simulator, used as
// a person uses it: contacts added, edited and deleted on the SIM and in the
// PC Folder, with names of several alphabets; what the
// modem and the data file hold afterwards, and what the next start lists.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/register.h"
#include "pages/phonebook/tests/pbk_qt_app.h"
#include "pages/phonebook/phonebook_widgets.h"

#include "app/core/folder_store.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/skin_list.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/pbk_name.h"
#include "modem/data/phonebook_item.h"

#include <QTreeWidget>

#include <functional>
#include <map>

// A named namespace: the unity build puts this file beside others that
// define the same helper names.
namespace pbk_flows_probe {

using pbk::PhonebookPage;

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

// Answers every message box with Yes and keeps the texts.
class Boxes : public twl::Prompter {
public:
    Boxes() { previous_ = twl::InstallPrompter(this); }
    ~Boxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return twl::kIdYes;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

class PhonebookUserFlowsTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    PhonebookUserFlowsTest() : ProgramOnSimulator("TWL_PBK_FLOWS_PROBE_DEVICE") {}
    void SetUp() override {
        pbk_test::App();
        ASSERT_TRUE(StartSimulator());
        ClearPageFactories();
        RegisterPhonebookPages();
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void Start() {
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Core().Sync().downloadComplete; }))
            << "state " << doc->GetAgent().State();
    }
    void Restart() {
        page = nullptr;
        doc->OnCloseDocument();
        frame.reset();
        doc.reset();
        loop.reset();
        ASSERT_NO_FATAL_FAILURE(Start());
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
    FolderStore* Pc() const { return page->Core().PcFolder(); }
    FolderStore* Trash() const { return page->Core().Trash(); }
    // name -> number of the folder's contacts (of one storage when given).
    std::map<QString, QString> Listed(FolderStore* folder, const QString& storage = QString()) {
        std::map<QString, QString> out;
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (!storage.isEmpty() && p->GetStorage() != storage)
                return;
            QString name, number;
            p->GetNameNumber(name, number);
            out[name] = number;
        });
        return out;
    }
    // name -> number of a storage of the modem.
    std::map<QString, QString> OnModem(const char* book) {
        return sim->withState([book](modemsim::ModemState& st) {
            std::map<QString, QString> out;
            for (const auto& [index, e] : st.phonebooks[book].entries)
                out[QString::fromStdU16String(e.name)] =
                    QString::fromStdString((e.type == 145 ? "+" : "") + e.number);
            return out;
        });
    }
    PhoneBookItem* Find(FolderStore* folder, const QString& name) {
        PhoneBookItem* found = nullptr;
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString n, number;
            p->GetNameNumber(n, number);
            if (n == name)
                found = p;
        });
        return found;
    }
    // The longest name the modem's storage takes, as the editor asks it.
    int NameLength(const char* book) {
        return sim->withState([book](modemsim::ModemState& st) { return st.phonebooks[book].textLength; });
    }
    // Shows the folder with the contact's row alone selected; its row.
    int SelectRow(FolderStore* folder, const QString& name) {
        page->Tree()->setCurrentItem(pbk::ItemOfFolder(page->Tree(), folder));
        twl::SkinListCtrl* list = page->List();
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(1) == name) {
                list->setCurrentItem(list->topLevelItem(row));
                return row;
            }
        }
        return -1;
    }

    PhonebookPage* page = nullptr;
};

// A SIM of Anna at 1, Bert at 2 and Cecil at 3, whose location 2 answers
// its reads "+CME ERROR: 14" (SIM busy) as often as a case says, on a modem
// of either dialect.
class PhonebookReadErrorTest : public PhonebookUserFlowsTest,
                               public ::testing::WithParamInterface<modemsim::Dialect> {
protected:
    void SetUp() override {
        pbk_test::App();
        modemsim::Options options;
        options.modem.dialect = GetParam();
        options.modem.pbSimCapacity = 9;  // "AT+CPBR=2" then names location 2 alone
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
    // The program started with the phonebook page shown; true once the
    // first download has ended (completed or not).
    bool StartAndRead() {
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        if (!page)
            return false;
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        return Pump([&] { return Idle() && (page->Core().Sync().downloadComplete || !boxes.texts.empty()); });
    }
    bool AddToSim(const QString& name, const QString& number) {
        ContactFields fields;
        fields.name = name;
        fields.mobile = number;
        return page->Contacts().Insert(BuildContact(fields, QStringLiteral("SM"), nullptr, false), Handset());
    }
    // location -> name on the SIM.
    std::map<int, QString> SimNames() {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, QString> out;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                out[index] = QString::fromStdU16String(e.name);
            return out;
        });
    }
    Boxes boxes;
};

// A read answered with an error once: read again, Bert is listed, and the
// new contact goes to a free location.
TEST_P(PhonebookReadErrorTest, ALocationReadAgainAfterAnErrorIsListedAndKept) {
    sim->replyError("AT+CPBR=2", "+CME ERROR: 14", 1);
    ASSERT_TRUE(StartAndRead());
    EXPECT_TRUE(page->Core().Sync().downloadComplete);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    const std::map<QString, QString> listed{{QStringLiteral("Anna"), QStringLiteral("301001")},
                                            {QStringLiteral("Bert"), QStringLiteral("301002")},
                                            {QStringLiteral("Cecil"), QStringLiteral("301003")}};
    EXPECT_EQ(Listed(Handset(), QStringLiteral("SM")), listed);
    ASSERT_TRUE(AddToSim(QStringLiteral("Dora"), QStringLiteral("301004")));
    ASSERT_TRUE(Pump([&] { return Idle() && Find(Handset(), QStringLiteral("Dora")); }));
    const std::map<int, QString> expected{{1, QStringLiteral("Anna")},
                                          {2, QStringLiteral("Bert")},
                                          {3, QStringLiteral("Cecil")},
                                          {4, QStringLiteral("Dora")}};
    EXPECT_EQ(SimNames(), expected);
}

// A location that answers every read with an error is unknown: the user is
// told, and a new contact is not written over whatever it holds, also not
// after the download the write asks for first. Once the location reads
// again, the contact goes to a free location.
TEST_P(PhonebookReadErrorTest, ALocationThatCannotBeReadIsSaidAndNeverWrittenOver) {
    sim->replyError("AT+CPBR=2", "+CME ERROR: 14", 4);
    ASSERT_TRUE(StartAndRead());
    EXPECT_FALSE(page->Core().Sync().downloadComplete);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("1 location(s) of the phonebook could not be read")))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(Listed(Handset(), QStringLiteral("SM")).count(QStringLiteral("Cecil")), 1u) << "reading went on";

    // The write waits for a download, which cannot read location 2 either.
    boxes.texts.clear();
    ASSERT_TRUE(AddToSim(QStringLiteral("Dora"), QStringLiteral("301004")));
    ASSERT_TRUE(Pump([&] { return page->Contacts().CanStartJob() && boxes.texts.size() >= 3; }))
        << boxes.texts.size();
    EXPECT_TRUE(boxes.texts.back().startsWith(QStringLiteral("Failed to write"))) << boxes.texts.back().toStdString();
    const std::map<int, QString> kept{{1, QStringLiteral("Anna")}, {2, QStringLiteral("Bert")}, {3, QStringLiteral("Cecil")}};
    EXPECT_EQ(SimNames(), kept);
    // The contact comes back in the editor; the user closes it.
    ASSERT_NE(page->Editor(), nullptr);
    EXPECT_EQ(page->Editor()->Fields().name, QStringLiteral("Dora"));
    page->Editor()->Discard();

    // Location 2 answers again: the next write reads the phonebook first and
    // puts the contact into a free location.
    ASSERT_TRUE(AddToSim(QStringLiteral("Dora"), QStringLiteral("301004")));
    ASSERT_TRUE(Pump([&] { return Idle() && Find(Handset(), QStringLiteral("Dora")); }));
    EXPECT_EQ(SimNames().at(2), QStringLiteral("Bert"));
    EXPECT_EQ(SimNames().at(4), QStringLiteral("Dora"));
    EXPECT_EQ(Listed(Handset(), QStringLiteral("SM")).count(QStringLiteral("Bert")), 1u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, PhonebookReadErrorTest,
                         ::testing::Values(modemsim::Dialect::Chipset, modemsim::Dialect::Standard),
                         [](const ::testing::TestParamInfo<modemsim::Dialect>& info) {
                             return info.param == modemsim::Dialect::Standard ? "Standard" : "Chipset";
                         });

// Contacts added, edited and deleted on the SIM (the page counts only the
// SIM, so the editor offers no other modem storage), with names of plain
// ASCII, of accented letters and of Cyrillic, each as long as the editor
// lets it be: the SIM holds exactly what the Handset Folder lists after each
// step, the deleted contacts wait in the Trash Can, and the next start lists
// the same.
TEST_F(PhonebookUserFlowsTest, ContactsAddedEditedAndDeletedOnTheSim) {
    const struct {
        const char* book;
        QString name, edited;
    } cases[] = {
        {"SM", QStringLiteral("Anna Berg"), QStringLiteral("Anna [work]")},
        {"SM", QStringLiteral("Zoë"), QStringLiteral("Zoë M.")},
        {"SM", QStringLiteral("Иван"), QStringLiteral("Иван П")},
        {"SM", QStringLiteral("Chloé"), QStringLiteral("Chloé~")},
    };
    Boxes boxes;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book + std::string(" ") + c.name.toStdString());
        const QString storage = QString::fromLatin1(c.book);
        const QString number = QStringLiteral("+49301000%1").arg(++n);
        ContactFields fields;
        fields.name = c.name;
        fields.mobile = number;
        ASSERT_EQ(CheckContactFields(fields, storage), QString());
        ASSERT_EQ(NameLengthMessage(fields.name, NameLength(c.book), false), QString());
        ASSERT_TRUE(page->Contacts().Insert(BuildContact(fields, storage, nullptr, false), Handset()))
            << (boxes.texts.empty() ? std::string() : boxes.texts.back().toStdString());
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_EQ(OnModem(c.book)[c.name], number) << "written";
        EXPECT_EQ(Listed(Handset(), storage), OnModem(c.book));

        const int row = SelectRow(Handset(), c.name);
        ASSERT_GE(row, 0);
        PhoneBookItem* target = Find(Handset(), c.name);
        ContactFields edit;
        edit.name = c.edited;
        edit.mobile = number + QStringLiteral("9");
        ASSERT_EQ(CheckContactFields(edit, storage), QString());
        ASSERT_EQ(NameLengthMessage(edit.name, NameLength(c.book), false), QString());
        ASSERT_TRUE(page->Contacts().Update(row, target, BuildContact(edit, storage, target, false)));
        ASSERT_TRUE(Pump([&] { return Idle(); })) << "editor " << (page->Editor() != nullptr) << " busy "
                                                  << page->Core().BusyCount() << " job "
                                                  << page->Contacts().CanStartJob() << " boxes "
                                                  << (boxes.texts.empty() ? "" : boxes.texts.back().toStdString());
        EXPECT_EQ(OnModem(c.book).count(c.name), 0u);
        EXPECT_EQ(OnModem(c.book)[c.edited], number + QStringLiteral("9")) << "replaced";
        EXPECT_EQ(Listed(Handset(), storage), OnModem(c.book));
    }
    // Two of them deleted.
    for (const QString& name : {cases[0].edited, cases[2].edited}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GE(SelectRow(Handset(), name), 0);
        page->DeleteSelected();
        ASSERT_TRUE(Pump([&] { return Idle() && Find(Handset(), name) == nullptr; }));
        EXPECT_NE(Find(Trash(), name), nullptr) << "in the Trash Can";
    }
    const std::map<QString, QString> sim = OnModem("SM");
    EXPECT_EQ(sim.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Listed(Handset(), QStringLiteral("SM")), sim);
    EXPECT_EQ(Listed(Trash()).size(), 2u) << "the deleted ones kept in the Trash Can";
    EXPECT_TRUE(boxes.texts.size() <= 2u) << boxes.texts.back().toStdString();
}

// A contact of the PC Folder with every field, edited, kept in the data
// file: the next start shows it as edited.
TEST_F(PhonebookUserFlowsTest, APcContactWithEveryFieldIsKeptAsEdited) {
    ContactFields fields;
    fields.name = QStringLiteral("Ölund, \"Mats\"");
    fields.mobile = QStringLiteral("+46701234567");
    fields.home = QStringLiteral("0301234");
    fields.company = QStringLiteral("Ölund & Co");
    fields.email = QStringLiteral("mats@example.org");
    fields.office = QStringLiteral("0305678");
    fields.fax = QStringLiteral("0309999");
    fields.birthday = QStringLiteral("1980-02-29");
    ASSERT_EQ(CheckContactFields(fields, QStringLiteral("PC")), QString());
    ASSERT_TRUE(page->Contacts().Insert(BuildContact(fields, QStringLiteral("PC"), nullptr, false), Pc()));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    const int row = SelectRow(Pc(), QStringLiteral("Ölund, \"Mats\""));
    ASSERT_GE(row, 0);
    PhoneBookItem* target = Find(Pc(), QStringLiteral("Ölund, \"Mats\""));
    fields.name = QStringLiteral("Ölund, \"Mats\" 😀");
    fields.mobile = QStringLiteral("+46701234568");
    fields.email = QStringLiteral("mats.o@example.org");
    ASSERT_EQ(CheckContactFields(fields, QStringLiteral("PC")), QString());
    ASSERT_TRUE(page->Contacts().Update(row, target, BuildContact(fields, QStringLiteral("PC"), target, false)));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    const std::map<QString, QString> expected{{QStringLiteral("Ölund, \"Mats\" 😀"), QStringLiteral("+46701234568")}};
    EXPECT_EQ(Listed(Pc()), expected);
    const auto details = [&] {
        PhoneBookItem* kept = Find(Pc(), QStringLiteral("Ölund, \"Mats\" 😀"));
        if (!kept)
            return QStringList();
        const Advanced_PBItem_Struct& d = kept->GetDetails();
        return QStringList{d.texts[kPbkHome], d.texts[kPbkCompany], d.texts[kPbkEmail], d.texts[kPbkFax],
                           d.texts[kPbkOffice]};
    };
    const QStringList typed{QStringLiteral("0301234"), QStringLiteral("Ölund & Co"),
                            QStringLiteral("mats.o@example.org"), QStringLiteral("0309999"), QStringLiteral("0305678")};
    EXPECT_EQ(details(), typed);
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Listed(Pc()), expected);
    EXPECT_EQ(details(), typed);
}

}  // namespace pbk_flows_probe
