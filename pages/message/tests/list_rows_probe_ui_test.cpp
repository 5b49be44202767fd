// The message list's rows read their texts from their records whenever the
// view wants them. These tests change the records under a shown, painted
// list in every way the page and the modem can, and check after each step
// (a paint first, so that every row is read) that each row shows a record
// of the folder shown, with that record's own texts and image, in the
// order the list is sorted by, and that every record of the folder has one
// row.

#include "message_program_fixture.h"
#include "page_doc_fixture.h"
#include "reports_while_asked.h"

#include "app/core/private_messages.h"
#include "app/document.h"
#include "app/ui/ui_host.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_rows.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <functional>
#include <new>
#include <set>

namespace rows_probe {

using namespace msg;
using msgtest::Pump;

QString ShownText(const SMSMessage& m) {
    QString text = ContentOf(m).text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Paints the list (every row reads its record), lets it drop the rows it
// found gone, paints again, then checks each row against the folder shown.
void ExpectRowsMatch(SmsMessageList* list, const FolderStore* shown, const std::string& when) {
    (void)list->grab();
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
    (void)list->grab();
    // The pointer goes over every row (a hovered row is drawn again).
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        if (rect.isValid())
            QTest::mouseMove(list->viewport(), rect.center());
    }
    (void)list->grab();
    if (!shown || list->ListMode() != SmsMessageList::kMessageMode)
        return;
    std::set<const SMSMessage*> inFolder;
    shown->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { inFolder.insert(m); });
    std::set<const void*> listed;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const auto* m = static_cast<const SMSMessage*>(list->RecordOfRow(row));
        ASSERT_NE(m, nullptr) << when << ": row " << row << " reads no record after the drop";
        EXPECT_TRUE(inFolder.count(m)) << when << ": row " << row << " shows a message of another folder";
        EXPECT_TRUE(listed.insert(m).second) << when << ": two rows show one message";
        if (!inFolder.count(m))
            continue;
        EXPECT_EQ(list->topLevelItem(row)->text(4), ShownText(*m)) << when << ": row " << row;
        EXPECT_EQ(list->topLevelItem(row)->text(0), MemoryText(m->GetStorage())) << when << ": row " << row;
    }
    EXPECT_EQ(listed.size(), inFolder.size()) << when << ": a message of the folder has no row";
}

// ---- the page on a document without a modem ----

class Host final : public twl::UiHost {
public:
    Host() { previous_ = twl::InstallUiHost(this); }
    ~Host() override { twl::InstallUiHost(previous_); }
    twl::CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    twl::SkinDialog* PageForDialogId(int id) override { return id == twl::kDlgMessagePage ? message : nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}
    twl::SkinDialog* message = nullptr;

private:
    twl::UiHost* previous_;
};

class RowsProbe : public msgtest::PageDocTest {
protected:
    void SetUp() override {
        PageDocTest::SetUp();
        page = std::make_unique<SmsPage>(*doc, nullptr);
        host.message = page.get();
        page->resize(590, 450);
        page->show();
        f = FindFolders(doc->SmsStore());
    }
    void TearDown() override {
        page.reset();
        PageDocTest::TearDown();
    }
    SMSMessage* Add(FolderStore* folder, const QString& text, int status, const QString& number = "+4915550100") {
        auto* m = new SMSMessage;
        m->SetNumber(number);
        m->SetTextW(text, 0);
        m->SetStatus(status);
        m->SetStorage(QStringLiteral("PC"));
        folder->AddItem(m);
        return m;
    }
    // Takes the record out of the PC Inbox without telling the list, ends
    // it, and makes a new message "new" of the status in its memory (not
    // filed); nullptr when the record was not there.
    SMSMessage* RemakeBehindTheList(SMSMessage* old, int status) {
        if (!f[kPcInbox]->RemoveItem(old))
            return nullptr;
        old->~SMSMessage();
        auto* fresh = new (old) SMSMessage;
        fresh->SetNumber(QStringLiteral("+4915550177"));
        fresh->SetTextW(QStringLiteral("new"), 0);
        fresh->SetStatus(status);
        fresh->SetStorage(QStringLiteral("PC"));
        return fresh;
    }
    QStringList Column(int column) {
        SmsMessageList* list = page->List();
        (void)list->grab();
        QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }

    Host host;
    std::unique_ptr<SmsPage> page;
    Folders f;
    msgtest::ReportsWhileAsked asked;
};

// A record that goes behind the list (as in the list's own test of that
// case) and whose memory the next record made takes, as the allocator of a
// build without the address sanitizer hands it out: the row of the old
// message never shows the new one, wherever it is filed.
TEST_F(RowsProbe, ARecordThatWentAndWhoseAddressANewOneTookShowsNoOtherMessage) {
    const struct {
        const char* what;
        // Files the new record (built where the old one was).
        std::function<void(SMSMessage* fresh)> file;
        QStringList left;  // column 4 once the list has seen it
    } cases[] = {
        {"filed in another folder",
         [this](SMSMessage* fresh) { f[kPersonalFolder]->AddItem(fresh); },
         {"a", "c"}},
        {"filed in the folder shown, the list told",
         [this](SMSMessage* fresh) {
             f[kPcInbox]->AddItem(fresh);
             page->Added(f[kPcInbox], fresh);
         },
         {"a", "c", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f[kPersonalFolder]->ClearItems();
        f[kPcInbox]->ClearItems();
        std::vector<SMSMessage*> added;
        for (const char* text : {"a", "b", "c"})
            added.push_back(Add(f[kPcInbox], QString::fromLatin1(text), 2));
        page->SelectFolder(f[kPcInbox]);
        SmsMessageList* list = page->List();
        ExpectRowsMatch(list, f[kPcInbox], "shown");

        // "b" goes behind the list; a new unread message is made in its memory.
        SMSMessage* fresh = RemakeBehindTheList(added[1], 1);
        ASSERT_NE(fresh, nullptr);
        c.file(fresh);

        EXPECT_EQ(Column(4), c.left);
        ExpectRowsMatch(list, f[kPcInbox], c.what);
        // The new message's row, where it has one, shows it as unread.
        if (const int row = list->RowOf(fresh); row >= 0 && f[kPcInbox]->ItemType(fresh)) {
            EXPECT_EQ(list->topLevelItem(row)->icon(0).cacheKey(), list->Images().Icon(RowImage(*fresh)).cacheKey());
        }
    }
}

// The previewed message goes behind the list and a new one, filed in the
// folder shown, is made in its memory: choosing the new one's row previews
// it, not the message that was there before.
TEST_F(RowsProbe, ThePreviewShowsTheMessageMadeWhereThePreviewedOneWas) {
    Add(f[kPcInbox], QStringLiteral("a"), 2);
    SMSMessage* b = Add(f[kPcInbox], QStringLiteral("b"), 2);
    page->SelectFolder(f[kPcInbox]);
    SmsMessageList* list = page->List();
    auto* body = page->findChild<EmsRichEdit*>(QStringLiteral("ctl_1077"));
    ASSERT_NE(body, nullptr);
    twl::ListSelectOnly(list, list->RowOf(b));
    ASSERT_EQ(body->toPlainText(), QStringLiteral("b"));

    SMSMessage* fresh = RemakeBehindTheList(b, 2);
    ASSERT_NE(fresh, nullptr);
    f[kPcInbox]->AddItem(fresh);
    page->Added(f[kPcInbox], fresh);
    // The user moves down from the old row to the new one before the old
    // row is dropped.
    ASSERT_EQ(list->RowOf(fresh), list->CurrentRow() + 1);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->CurrentRow(), list->RowOf(fresh));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("new"));
    ExpectRowsMatch(list, f[kPcInbox], "after the drop");
    twl::ListSelectOnly(list, list->RowOf(fresh));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("new"));
}

// Selected rows whose messages went behind the list, before the list
// dropped them: they count as selected for no command, and Delete tells
// the user of them instead of doing nothing silently.
TEST_F(RowsProbe, DeleteOnRowsWhoseMessagesWentSaysWhatHappened) {
    const struct {
        const char* what;
        std::vector<int> selected;  // of "a", "b", "c"
        std::vector<int> gone;
        int counted;                // selected rows a command may act on
        bool asked;                 // the delete question comes
        int told;                   // "... went meanwhile" boxes
        QStringList left;           // the folder's rows afterwards
    } cases[] = {
        {"the one selected went", {1}, {1}, 0, false, 1, {"a", "c"}},
        {"one of two selected went", {1, 2}, {1}, 1, true, 0, {"a"}},
        {"a row not selected went", {2}, {1}, 1, true, 0, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f[kPcInbox]->ClearItems();
        f[kTrashFolder]->ClearItems();
        asked.texts.clear();
        std::vector<SMSMessage*> added;
        for (const char* text : {"a", "b", "c"})
            added.push_back(Add(f[kPcInbox], QString::fromLatin1(text), 2));
        page->SelectFolder(f[kPcInbox]);
        SmsMessageList* list = page->List();
        list->clearSelection();
        for (const int k : c.selected)
            list->topLevelItem(list->RowOf(added[k]))->setSelected(true);
        for (const int k : c.gone)
            f[kPcInbox]->DeleteItem(added[k]);

        EXPECT_EQ(list->SelectedCount(), c.counted);
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_EQ(asked.Count(QStringLiteral("Do you want to delete")), c.asked ? 1 : 0);
        EXPECT_EQ(asked.Count(SkippedText(1)), c.told);
        EXPECT_EQ(Column(4), c.left);
        ExpectRowsMatch(list, f[kPcInbox], "after the delete");
    }
}

// Sorted by From/To, the names a contact's change brings show in the order
// of the list while the refresh waits for the editor to close.
TEST_F(RowsProbe, NamesShownWhileTheRefreshWaitsStayInTheListsOrder) {
    auto* anna = new PhoneBookItem;
    anna->SetNameNumber(QStringLiteral("Anna"), QStringLiteral("+4915550101"), 0);
    doc->PbStore().AddItem(anna);
    auto* bert = new PhoneBookItem;
    bert->SetNameNumber(QStringLiteral("Bert"), QStringLiteral("+4915550102"), 0);
    doc->PbStore().AddItem(bert);
    Add(f[kPcInbox], QStringLiteral("to bert"), 2, QStringLiteral("+4915550102"));
    Add(f[kPcInbox], QStringLiteral("to anna"), 2, QStringLiteral("+4915550101"));
    page->SelectFolder(f[kPcInbox]);
    page->List()->SortByColumn(2, true);
    ASSERT_EQ(Column(2), (QStringList{"Anna", "Bert"}));

    // The user writes a message; meanwhile the phonebook renames Anna.
    page->NewMessage();
    ASSERT_NE(page->Editor(), nullptr);
    ASSERT_TRUE(page->Editor()->isVisible());
    anna->SetNameNumber(QStringLiteral("Zoe"), QStringLiteral("+4915550101"), 0);
    ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1));
    loop.RunPending();
    ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 0));
    loop.RunPending();
    const QStringList shown = Column(2);
    QStringList ordered = shown;
    std::sort(ordered.begin(), ordered.end());
    EXPECT_EQ(shown, ordered) << "the list shows names out of the order it is sorted in";
    // Sorted again, the list shows the new names, in their order.
    page->List()->SortByColumn(2, true);
    EXPECT_EQ(Column(2), (QStringList{"Bert", "Zoe"}));
    // Once the editor closes the refresh keeps them.
    QTest::keyClick(page->Editor(), Qt::Key_Escape);
    loop.RunPending();
    EXPECT_EQ(Column(2), (QStringList{"Bert", "Zoe"}));
}

// Every column sorted, then a record changed in each way the page changes
// one in place: the rows show the change at once (the paint reads them).
TEST_F(RowsProbe, ChangesInPlaceShowAtOnceUnderEverySort) {
    auto* contact = new PhoneBookItem;
    contact->SetNameNumber(QStringLiteral("Erika"), QStringLiteral("+4915550101"), 0);
    doc->PbStore().AddItem(contact);
    const struct {
        const char* what;
        std::function<void(SMSMessage*)> change;
    } changes[] = {
        {"read", [this](SMSMessage* m) { twl::ListSelectOnly(page->List(), page->List()->RowOf(m)); }},
        {"replaced from the editor",
         [this](SMSMessage* m) {
             auto edited = std::make_unique<SMSMessage>(*m);
             edited->SetTextW(QStringLiteral("edited text"), 0);
             edited->SetNumber(QStringLiteral("+4915550199"));
             page->SaveFromEditor(std::move(edited), m);
         }},
        {"contact renamed",
         [this, contact](SMSMessage*) {
             contact->SetNameNumber(QStringLiteral("Erika M."), QStringLiteral("+4915550101"), 0);
             ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1));
             ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 0));
             loop.RunPending();
         }},
    };
    for (int column = 0; column < 5; ++column) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.what) + ", sorted by column " + std::to_string(column));
            f[kPcInbox]->ClearItems();
            contact->SetNameNumber(QStringLiteral("Erika"), QStringLiteral("+4915550101"), 0);
            Add(f[kPcInbox], QStringLiteral("one"), 1, QStringLiteral("+4915550101"));
            SMSMessage* m = Add(f[kPcInbox], QStringLiteral("two"), 1, QStringLiteral("+4915550101"));
            Add(f[kPcInbox], QStringLiteral("three"), 2, QStringLiteral("+4915550102"));
            page->SelectFolder(f[kPcInbox]);
            page->List()->SortByColumn(column, true);
            ExpectRowsMatch(page->List(), f[kPcInbox], "sorted");
            c.change(m);
            ExpectRowsMatch(page->List(), f[kPcInbox], "changed");
            const int row = page->List()->RowOf(m);
            ASSERT_GE(row, 0);
            EXPECT_EQ(page->List()->topLevelItem(row)->text(2), page->ResolveNames(m->GetNumber()));
            EXPECT_EQ(page->List()->topLevelItem(row)->icon(0).cacheKey(),
                      page->List()->Images().Icon(RowImage(*m)).cacheKey());
        }
    }
}

// ---- the page inside the program, on the simulator ----

constexpr int kShowMessagePage = 32774;
const QString kDeleteQuestion = QStringLiteral("Do you want to delete the message(s)?");
const QString kSureQuestion = QStringLiteral("Are you sure to delete?");

class ProgramRowsProbe : public msgtest::MessageProgramTest {
protected:
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        frame->OnCommand(kShowMessagePage);
        ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    }
    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    void Audit(const std::string& when) { ExpectRowsMatch(page->List(), page->CurrentFolder(), when); }
    // A new message from the modem, filed and listed.
    void Receive(const QString& text) {
        const int before = msgtest::CountOf(*Inbox(), text);
        ASSERT_GT(sim->receiveText("+4915550122", text.toStdString()), 0);
        ASSERT_TRUE(Pump([&] { return msgtest::CountOf(*Inbox(), text) > before; })) << text.toStdString();
    }
    // A two-part message, both parts delivered.
    void ReceiveTwoParts(const QString& head, int reference) {
        QString text = head;
        while (text.size() < 200)
            text += QStringLiteral(" and more");
        const int before = msgtest::CountOf(*Inbox(), text);
        for (int part : {1, 2}) {
            const uint8_t concat[] = {0, 3, static_cast<uint8_t>(reference), 2, static_cast<uint8_t>(part)};
            ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(text.mid((part - 1) * 153, 153), concat,
                                                          QStringLiteral("+15550004"))),
                      0);
        }
        ASSERT_TRUE(Pump([&] { return msgtest::CountOf(*Inbox(), text) > before; })) << "joined";
    }
    void Contacts(const std::function<void(FolderStore&)>& change) {
        change(doc->PbStore());
        ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1));
        ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 0));
        QApplication::processEvents();
    }
    // The modem goes (while a question is open), and comes back once it is
    // answered: its messages are downloaded again.
    void Unplug() {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
        unplugged = true;
    }
    void Replug() {
        unplugged = false;
        const size_t replug = sim->commandCount();
        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        frame->OnDeviceChange(0x8000);
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPMS", 0, replug); }));
        ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && !page->Downloading(); }));
    }
    // Read messages filed on the PC, behind the list.
    static void AddPc(FolderStore* folder, std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            auto* m = new SMSMessage;
            m->SetNumber(QStringLiteral("+4915550122"));
            m->SetTextW(QString::fromLatin1(text), 0);
            m->SetStatus(2);
            m->SetStorage(QStringLiteral("PC"));
            folder->AddItem(m);
        }
    }
    // Each delete the user answers a question for, from the folder, with
    // each thing that can happen while the question is open.
    void DeleteWithEachEventWhileAsked(int folder, const QString& question);
    void Idle() { ASSERT_TRUE(Pump([&] { return page->BusyCount() == 0 && !page->Downloading(); })); }

    msgtest::ReportsWhileAsked asked;
    bool unplugged = false;
};

// Each delete the user answers a question for, with each thing that can
// happen while the question is open; the list is painted and checked inside
// the question, and once the delete has ended.
void ProgramRowsProbe::DeleteWithEachEventWhileAsked(int folder, const QString& question) {
    int n = 0;
    PhoneBookItem* contact = nullptr;
    const struct {
        const char* what;
        std::function<void()> during;
    } events[] = {
        {"a new message", [&] { Receive(QStringLiteral("new %1").arg(++n)); }},
        {"a two-part message joined", [&] {
             ++n;
             ReceiveTwoParts(QStringLiteral("long %1").arg(n), 0x40 + n);
         }},
        {"a broadcast",
         [&] {
             const int boxes = asked.Count(msgtest::kBroadcastBox);
             ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("road closed %1").arg(++n)), true));
             ASSERT_TRUE(Pump([&] { return asked.Count(msgtest::kBroadcastBox) > boxes; }));
         }},
        {"a contact added",
         [&] {
             Contacts([&](FolderStore& pb) {
                 contact = new PhoneBookItem;
                 contact->SetNameNumber(QStringLiteral("Sender"), QStringLiteral("+4915550122"), 0);
                 pb.AddItem(contact);
             });
         }},
        {"a contact renamed",
         [&] {
             Contacts([&](FolderStore&) {
                 if (contact)
                     contact->SetNameNumber(QStringLiteral("Renamed"), QStringLiteral("+4915550122"), 0);
             });
         }},
        {"a contact deleted",
         [&] {
             Contacts([&](FolderStore& pb) {
                 if (contact)
                     pb.DeleteItem(contact);
                 contact = nullptr;
             });
         }},
        {"a folder switch", [&] { page->SelectFolder(Folder(kPersonalFolder)); }},
        {"a download",
         [&] {
             ASSERT_TRUE(page->Core().StartDownload());
             ASSERT_TRUE(Pump([&] { return !page->Downloading(); }));
         }},
        {"an unplug", [&] { Unplug(); }},
    };
    {
        for (const auto& e : events) {
            SCOPED_TRACE(e.what);
            Idle();
            page->SelectFolder(Folder(kHandsetInbox));
            if (folder == kHandsetInbox) {
                Receive(QStringLiteral("to delete %1").arg(++n));
                Idle();
            } else {
                AddPc(Folder(folder), {"pc one", "pc two", "pc three"});
            }
            page->SelectFolder(Folder(folder));
            SmsMessageList* list = page->List();
            ASSERT_GT(list->topLevelItemCount(), 0);
            list->SortByColumn(4, true);
            twl::ListSelectOnly(list, list->topLevelItemCount() - 1);
            Audit("before");
            asked.OnQuestion(
                question,
                [&] {
                    e.during();
                    Audit("during");
                },
                twl::kIdYes);
            QTest::keyClick(list, Qt::Key_Delete);
            EXPECT_TRUE(asked.Done());
            Idle();
            Audit("after");
            if (unplugged) {
                ASSERT_NO_FATAL_FAILURE(Replug());
                Idle();
                Audit("replugged");
            }
            // The folder deleted from, shown again.
            page->SelectFolder(Folder(folder));
            Audit("shown again");
        }
    }
}

TEST_F(ProgramRowsProbe, DeleteFromTheSimWithEachEventWhileAsked) {
    DeleteWithEachEventWhileAsked(kHandsetInbox, kDeleteQuestion);
}

TEST_F(ProgramRowsProbe, DeleteIntoTheTrashCanWithEachEventWhileAsked) {
    DeleteWithEachEventWhileAsked(kPcInbox, kDeleteQuestion);
}

TEST_F(ProgramRowsProbe, DeleteForGoodWithEachEventWhileAsked) {
    DeleteWithEachEventWhileAsked(kTrashFolder, kSureQuestion);
}

// The list's menu lets reports in while it is open; then its Delete acts.
// And a cut whose messages are pasted once reports came: the rows are
// checked after each step.
TEST_F(ProgramRowsProbe, MenuAndPasteWithReportsBetween) {
    int n = 0;
    const struct {
        const char* what;
        std::function<void()> between;
    } events[] = {
        {"a new message", [&] { Receive(QStringLiteral("menu %1").arg(++n)); }},
        {"a two-part message joined",
         [&] {
             ++n;
             ReceiveTwoParts(QStringLiteral("menu long %1").arg(n), 0x60 + n);
         }},
        {"a download",
         [&] {
             ASSERT_TRUE(page->Core().StartDownload());
             ASSERT_TRUE(Pump([&] { return !page->Downloading() && page->BusyCount() == 0; }));
         }},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.what);
        Idle();
        Receive(QStringLiteral("chosen %1").arg(++n));
        Idle();
        page->SelectFolder(Inbox());
        SmsMessageList* list = page->List();
        list->SortByColumn(3, false);
        twl::ListSelectOnly(list, 0);
        QMenu menu;
        list->FillContextMenu(menu);
        e.between();
        Audit("menu open");
        QAction* remove = nullptr;
        for (QAction* action : menu.actions())
            if (action->data().toInt() == kCmdListDelete)
                remove = action;
        ASSERT_NE(remove, nullptr);
        remove->trigger();
        Idle();
        Audit("menu's delete");

        // Cut in the PC inbox, pasted into "Personal" once a report came.
        AddPc(Folder(kPcInbox), {"cut one", "cut two"});
        page->SelectFolder(Folder(kPcInbox));
        list->SortByColumn(4, true);
        list->SelectAll();
        page->RunCommand(kCmdCut);
        page->SelectFolder(Folder(kPersonalFolder));
        Audit("cut");
        e.between();
        Audit("between");
        page->SelectFolder(Folder(kPersonalFolder));
        page->RunCommand(kCmdPaste);
        Audit("pasted");
        page->SelectFolder(Folder(kPcInbox));
        Audit("the cut's folder");
    }
}

// The inbox shows part 1 of a message on its own (a download listed it);
// part 2 comes while a delete of another message is asked and completes
// that row's record in place: the row shows the whole text at once.
TEST_F(ProgramRowsProbe, APartCompletesItsShownRowWhileADeleteIsAsked) {
    QString text = QStringLiteral("whole");
    while (text.size() < 200)
        text += QStringLiteral(" and more");
    const auto part = [&text](int n) {
        const uint8_t concat[] = {0, 3, 0x7E, 2, static_cast<uint8_t>(n)};
        return msgtest::DeliverPdu(text.mid((n - 1) * 153, 153), concat, QStringLiteral("+15550004"));
    };
    ASSERT_GT(sim->receiveSms(part(1)), 0);
    ASSERT_TRUE(Pump([&] { return page->Core().Receiver()->Staging().GetItemCount() == 1; }));
    ASSERT_TRUE(page->Core().StartDownload());
    Idle();
    Receive(QStringLiteral("to delete"));
    Idle();
    page->SelectFolder(Inbox());
    SmsMessageList* list = page->List();
    list->SortByColumn(4, true);
    int other = -1;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(4) == QStringLiteral("to delete"))
            other = row;
    ASSERT_GE(other, 0);
    twl::ListSelectOnly(list, other);
    Audit("part 1 listed");
    asked.OnQuestion(
        kDeleteQuestion,
        [&] {
            ASSERT_GT(sim->receiveSms(part(2)), 0);
            ASSERT_TRUE(Pump([&] { return msgtest::CountOf(*Inbox(), text) == 1; }));
            Audit("completed");
            int shown = 0;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                shown += list->topLevelItem(row)->text(4) == text ? 1 : 0;
            EXPECT_EQ(shown, 1) << "the whole message is one row";
        },
        twl::kIdYes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(asked.Done());
    Idle();
    Audit("after");
}

// The program ends while a delete is asked: the list shown is painted as
// the exit closes the program, and again once the question is answered.
TEST_F(ProgramRowsProbe, TheExitWhileADeleteIsAsked) {
    page->SelectFolder(Inbox());
    SmsMessageList* list = page->List();
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->SortByColumn(2, true);
    twl::ListSelectOnly(list, 0);
    Audit("before");
    asked.OnQuestion(
        kDeleteQuestion,
        [&] {
            asked.OnDialog({}, [](QDialog& dialog) { return dialog.exec(); });  // the exit's wait dialog
            frame->RequestExit("the session ends");
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 10000));
            Audit("closed");
        },
        twl::kIdYes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(asked.Done());
    Audit("after");
}

}  // namespace rows_probe
