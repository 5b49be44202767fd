/*
 * Builds the phonebook page and connects its widgets to the two objects that do the work: core_,
 * which follows the modem and runs downloads, and contacts_, which changes contacts. Both reach
 * the widgets through hooks set up in Init, while user commands from the bar, the menus and the
 * shortcuts meet in RunCommand. Modem reports come in through a message window and OnReport. Rows
 * hold plain pointers to contacts owned by the folders, so rows have to go before their contacts
 * are deleted. Windows that work on contacts mark the page busy, and those that use handset
 * contacts also hold off a download until they close.
 */
#include "pages/phonebook/phonebook_page.h"

#include "app/tarnwell_app.h"

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/phonebook_page_parts.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/app_options.h"
#include "app/core/folder_store.h"
#include "app/core/private_messages.h"
#include "app/core/record_funcs.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "app/ui/yes_no_all_dlg.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "platform/trace.h"

#include <QBrush>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTreeWidget>

#include <mutex>

namespace pbk {

namespace {

// AddRow compares a contact's storage with this exactly, case included, when it picks the icon.
const QString kSm = QStringLiteral("SM");

}  // namespace

// Takes the modem's agent and the loop its messages arrive on. Both are needed: with one of them
// null, requests_ stays empty here and Init supplies an object that refuses requests.
PhonebookPage::PhonebookPage(FolderStore& store, CBrenvik* agent, twl::MessageLoop* loop, QWidget* parent)
    : twl::SkinDialog(twl::kDlgPhonebookPage, parent), store_(store), agent_(agent) {
    if (agent && loop)
        requests_ = std::make_unique<AgentPbkRequests>(*loop, *agent);
    Init(loop);
}

// Runs the page on requests made by the caller. With no agent there is no report window and
// nothing is registered or deregistered, so OnReport gets no calls from the modem.
PhonebookPage::PhonebookPage(FolderStore& store, std::unique_ptr<PbkRequests> requests, QWidget* parent)
    : twl::SkinDialog(twl::kDlgPhonebookPage, parent), store_(store), agent_(nullptr),
      requests_(std::move(requests)) {
    Init(nullptr);
}

// The order matters. The hooks read the members when they are called, so they can be written
// first, but core_ may call them once it runs and needs the widgets by then. contacts_ is built on
// core_, the signals are connected after both, and the tree is filled last because selecting its
// first folder already runs OnFolderSelected.
void PhonebookPage::Init(twl::MessageLoop* loop) {
    SetDesignSize(QSize(590, 450));

    PhonebookCore::Hooks hooks;
    // While this is not 0, core_ puts off the download a ready report asks for;
    // WhenModalBoxesClosed further down lets it catch up.
    hooks.modalDepth = [] { return twl::GetModalDepth(); };
    hooks.showMessage = [this](const QString& t) { Show(t); };
    hooks.passReady = [](int value) {
        twl::PostToPage(twl::kDlgCallHistoryPage, WM_PHONEBOOK_READY, 0, value);
    };
    // BeginBusy calls this with false each time, EndBusy with true just when the count is back at
    // 0. With two busy sections open, closing one leaves the page disabled.
    hooks.pageIdleState = [this](bool idle) {
        twl::SendToPage(twl::kDlgCallHistoryPage, WM_PAGE_IDLE_STATE, 1, idle ? 1 : 0);
        tree_->setEnabled(idle);
        list_->setEnabled(idle);
        for (int id : {kCmdNew, kCmdOpen, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, kCmdDownload, kCmdCall,
                       kCmdSearch, kCmdImportExport})
            bar_->SetButtonState(id, idle ? 1 : 0);
        // The loop above has switched all the buttons on regardless of selection. IdleUpdate then
        // sets those that depend on the selection, the clipboard or the modem, so it has to come
        // second.
        if (idle) {
            IdleUpdate();
            ExitSaveStep();
        }
    };
    hooks.closeEditorAndFind = [this] {
        // The download replaces the handset contacts: an editor of one of
        // them closes, and what was typed into it comes back in an editor
        // for a new contact (the contact it was for may be gone or changed
        // on the modem). An editor of a new or a PC contact works on nothing
        // the download replaces, and stays with what was typed.
        if (editor_ && editorHolds_) {
            // What was typed is copied before reject(), because closing runs onClosed, which sets
            // editor_ to null and schedules the dialog's deletion.
            const bool typed = editor_->modified;
            const ContactFields fields = editor_->Fields();
            editor_->modified = false;
            editor_->reject();
            // onClosed clears editor_, so a null pointer here shows that the old editor really
            // closed. Without this test OpenEditor would just show the old one again and ignore
            // the fields.
            if (typed && !editor_) {
                OpenEditor(fields, -2, nullptr);
                editor_->modified = true;
            }
        }
        if (find_)
            find_->reject();
    };
    hooks.handsetCleared = [this] {
        // core_ calls this before it deletes the contacts, while the pointers in the rows are
        // still valid. Setting captionRow_ to -1 makes OnRowSelected refresh the caption even when
        // the next selection has the same index as the old one.
        captionRow_ = -1;
        if (SelectedFolder() == core_->Handset())
            list_->clear();
    };
    hooks.downloadStarted = [this] {
        // Called after the storages have been counted, so a download whose count fails opens no
        // window.
        if (!reading_) {
            reading_ = new ProgressDlg(PbkText(kStrReadingTitle), this);
            reading_->onCancel = [this] { core_->CancelDownload(); };
        }
        reading_->CancelButton()->setEnabled(true);
        // Kept apart from the window's real visibility: when the page is hidden now,
        // ShowOwnedWindows uses it to show the window once the page comes back.
        reading_->wantVisible = true;
        if (isVisible())
            reading_->show();
    };
    hooks.downloadProgress = [this] {
        // The window may not exist and core_ may hold no reader; either way there is nothing to
        // draw.
        if (!reading_ || !core_->Reader())
            return;
        const PbkReader* r = core_->Reader();
        reading_->SetText(PbkText(kStrReadingFrom).arg(StorageText(r->CurrentStorage())));
        reading_->SetRange(r->UsedCount());
        reading_->SetPos(r->EntriesRead());
    };
    hooks.downloadEnded = [this] {
        if (reading_) {
            reading_->hide();
            // deleteLater keeps the window alive until control returns to the event loop, so code
            // of the window that is still running can finish. Clearing the pointer makes the next
            // download create a new window.
            reading_->deleteLater();
            reading_ = nullptr;
        }
        // Another shown folder needs no refill, because OnFolderSelected reads the handset folder
        // afresh when the user goes there.
        if (SelectedFolder() == core_->Handset())
            FillList(core_->Handset());
        RefreshCaption();
    };
    // contacts_ does not exist yet when this is written. The lambda looks it up through this when
    // it is called.
    hooks.afterRedownload = [this](bool completed) { contacts_->AfterRedownload(completed); };
    // Without an agent the page still shows the PC folders; requests are refused.
    struct NoModem final : PbkRequests {
        // A refused request does not call its callback. core_ handles the returned code itself: a
        // download ends through CountDone, and AskLimits answers with 0 and 0.
        int Count(const QString&, CountDone) override { return AGENT_ERR_STATE; }
        int Read(PhoneBookItem*, const QString&, int, ItemDone) override { return AGENT_ERR_STATE; }
        int Write(PhoneBookItem*, const QString&, ItemDone) override { return AGENT_ERR_STATE; }
        int Erase(PhoneBookItem*, ItemDone) override { return AGENT_ERR_STATE; }
        int Replace(PhoneBookItem*, const PhoneBookItem&, ItemDone) override { return AGENT_ERR_STATE; }
        // StartDownload waits while requests are in flight; 0 keeps it from waiting for answers
        // that can't come.
        int InFlight() const override { return 0; }
    };
    if (!requests_)
        requests_ = std::make_unique<NoModem>();

    // Widgets.
    title_ = new QLabel(PbkText(kStrPhonebook), this);
    QFont tf = title_->font();
    tf.setBold(true);
    tf.setPointSize(12);
    title_->setFont(tf);
    title_->setGeometry(10, 30, 300, 24);
    bar_ = new twl::ImageButtonBar(this);
    bar_->setGeometry(0, 0, 1000, 25);
    // Each 0 separates two groups and takes a position of its own, so Cut stands at index 2 and
    // Call at 8. The item records below give each group's first index and its number of buttons: 0
    // and 1, 2 and 5, 8 and 3. A button added here shifts those numbers.
    bar_->SetButtons({kCmdNew, 0, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, kCmdDownload, 0, kCmdCall, kCmdSearch,
                      kCmdImportExport});
    barLists_.Load(twl::ImageId{444}, twl::ImageId{446}, twl::ImageId{445}, twl::ImageId{447}, 25, 24);
    barLists_.AttachTo(*bar_);
    // New | Cut Copy Paste Delete Download | Call Search Import and export
    bar_->AddItemRecord({0, 0, 0, 1, 25});
    bar_->AddItemRecord({10, 0, 2, 5, 25});
    bar_->AddItemRecord({20, 0, 8, 3, 25});
    QObject::connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { RunCommand(id); });
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(twl::ControlName(1578));
    tree_->setGeometry(10, 60, 142, 384);
    twl::CreateSmallIconList(folderIcons_);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // These triggers open a label just where the item carries ItemIsEditable, the flag FillTree
    // gives to user folders.
    tree_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    renameGuard_ = std::make_unique<LabelEditExitGuard>(*tree_);
    list_ = new twl::ColumnListCtrl(this);
    list_->setObjectName(twl::ControlName(1579));
    // The user's column widths: taken when the option holds one per column,
    // else the option starts again from the defaults.
    options_.Load();
    // The defaults also set the number of widths expected. A stored option with two numbers fails
    // the test below, and 96, 150, 150 are then saved over it; with three, each replaces its
    // default.
    columnWidths_ = {96, 150, 150};
    if (options_.columns.Count() == columnWidths_.size()) {
        for (int i = 0; i < columnWidths_.size(); ++i)
            options_.columns.Get(i, columnWidths_[i]);
    }
    SaveColumnWidths();
    list_->InsertColumn(0, PbkText(kStrColMemory), Qt::AlignLeft, columnWidths_[0]);
    list_->InsertColumn(1, PbkText(kStrColName), Qt::AlignLeft, columnWidths_[1]);
    list_->InsertColumn(2, PbkText(kStrColMobile), Qt::AlignLeft, columnWidths_[2]);
    // The list is given the address of columnWidths_, so the vector has to stay a member and can't
    // be a local of Init.
    list_->BindWidthOption(&columnWidths_, [this] { SaveColumnWidths(); });
    twl::CreateImageListFromBitmap(rowIcons_, twl::ImageId{339}, 18, 18);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setRootIsDecorated(false);
    list_->setGeometry(160, 60, 420, 156);
    caption_ = new ContactCaption(this);
    caption_->setGeometry(160, 222, 420, ContactCaption::kRows * (ContactCaption::kRowHeight + ContactCaption::kRowGap));
    storageLabel_ = new QLabel(this);
    storageLabel_->setObjectName(twl::ControlName(1559));
    storageLabel_->setGeometry(380, 32, 200, 22);

    // core_ keeps references to the store, sync_ and *requests_, so these have to outlive it, and
    // requests_ must not be replaced from here on.
    core_ = std::make_unique<PhonebookCore>(store_, sync_, *requests_, hooks);
    twl::WhenModalBoxesClosed(this, [this] { core_->OnModalBoxesClosed(); });
    ContactList::Hooks lh;
    lh.shownFolder = [this] { return SelectedFolder(); };
    // Making another item current runs OnFolderSelected, which refills the list. When the folder
    // is already current Qt sends no signal, and the rows stay as they are.
    lh.showFolder = [this](FolderStore* f) {
        if (QTreeWidgetItem* item = ItemOfFolder(tree_, f))
            tree_->setCurrentItem(item);
    };
    lh.addRow = [this](PhoneBookItem* c) { AddRow(c); };
    lh.removeRows = [this](const ContactSet& contacts) { RemoveRowsOf(contacts); };
    // The contact goes back into an editor as it was typed (a new one, or
    // the edit of its row).
    lh.keepTyped = [this](std::unique_ptr<PhoneBookItem> c) { KeepForEditor(*c, -2, nullptr); };
    // Unlike keepTyped, this passes the row and its contact on, so that saving again updates that
    // contact instead of adding a new one.
    lh.keepEdited = [this](int row, PhoneBookItem* target, const PhoneBookItem& edited) {
        KeepForEditor(edited, row, target);
    };
    lh.jobEnded = [this] { ExitSaveStep(); };
    lh.refreshRow = [this](int row, PhoneBookItem* c) { RefreshRow(row, c); };
    lh.selectLastRow = [this] { SelectLastRow(); };
    lh.showStatus = [this] { ShowStatus(); };
    lh.showMessage = [this](const QString& t) { Show(t); };
    lh.askShorten = [this](const QString& full, const QString& cut) {
        twl::YesNoAllDlg dlg(QString(), ShortenQuestion(full, cut),
                             twl::kAnswerYes | twl::kAnswerNo | twl::kAnswerYesToAll | twl::kAnswerNoToAll, this);
        switch (twl::DoModalCounted(dlg)) {
            case twl::kAnswerYesToAll: return ShortenAnswer::YesToAll;
            case twl::kAnswerNo: return ShortenAnswer::No;
            case twl::kAnswerNoToAll: return ShortenAnswer::NoToAll;
            case twl::kAnswerYes: return ShortenAnswer::Yes;
            // A box closed without an answer is reported as Closed and not as No, so the caller
            // can tell the two apart.
            default: return ShortenAnswer::Closed;
        }
    };
    lh.openJobWindow = [this](const QString& title) { StartJobWindow(title); };
    lh.jobProgress = [this](int done, int count) {
        // Progress may be reported when no job window is open; it is then dropped.
        if (jobDlg_) {
            jobDlg_->SetRange(count);
            jobDlg_->SetPos(done);
        }
    };
    lh.closeJobWindow = [this] { CloseJobWindow(); };
    lh.contactsChanged = [this] { ContactsChanged(); };
    lh.contactsEdited = [this] { ContactsEdited(); };
    lh.modemTakes0x81 = [] { return page_parts::ModemTakes0x81(); };
    contacts_ = std::make_unique<ContactList>(*core_, lh);

    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnFolderSelected(); });
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnRowSelected(); });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand(kCmdOpen); });
    QObject::connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        if (!item)
            return;
        // The clicked folder becomes the current one first, because the commands below work on the
        // tree's current item and not on the place of the click.
        tree_->setCurrentItem(item);
        FolderStore* f = FolderOfItem(item);
        // The handset folder and the folders inside the trash have no menu. The trash itself does,
        // which is why it is taken out of the second test.
        if (f == core_->Handset() || (IsInFolder(f, core_->Trash()) && f != core_->Trash()))
            return;
        QMenu menu(this);
        if (f == core_->Trash()) {
            QAction* clean = menu.addAction(PbkText(kStrCleanTrash));
            // Subfolders count too: a trash that holds nothing but an empty folder can still be
            // cleaned.
            clean->setEnabled(CountContactsDeep(*f) > 0 || f->GetSubfolderCount() > 0);
        } else {
            const bool user = IsUserFolder(*f);
            // New folders can be made under the PC folder but not under a user folder, so this
            // menu does not nest user folders. Rename and Delete work the other way round.
            menu.addAction(PbkText(kStrNewFolder), this, [this] { NewFolder(); })->setEnabled(!user);
            menu.addAction(PbkText(kStrRename), this, [this] {
                    // The current item is looked up when the command runs, since the menu's event
                    // loop may have changed the tree after the menu was built.
                    if (QTreeWidgetItem* item = tree_->currentItem()) {
                        item->setFlags(item->flags() | Qt::ItemIsEditable);
                        tree_->editItem(item);
                    }
                })->setEnabled(user);
            menu.addAction(PbkText(kStrDelete), this, [this] { DeleteFolder(); })->setEnabled(user);
            menu.addAction(PbkText(kStrSendMessage), this, [this] { SendMessageToFolder(); })
                ->setEnabled(user && CountContactsDeep(*f) > 0);
        }
        if (f == core_->Trash()) {
            // The trash menu has a single action without a slot of its own, so a result other than
            // null means it was chosen. A menu dismissed without a choice returns null.
            if (menu.exec(tree_->viewport()->mapToGlobal(at)))
                DeleteFolder();
            return;
        }
        menu.exec(tree_->viewport()->mapToGlobal(at));
    });
    // Renaming a user folder: a non-empty label becomes its name.
    QObject::connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // Qt sends itemChanged for icon, colour and flag changes as well as for text. Code that
        // changes those in bulk blocks the tree's signals so that it does not end up here.
        FolderStore* f = FolderOfItem(item);
        if (!f || !IsUserFolder(*f))
            return;
        // An emptied label gets the folder's stored name back. The blocker keeps that setText from
        // calling this handler again.
        if (item->text(0).isEmpty()) {
            QSignalBlocker block(tree_);
            item->setText(0, f->GetName());
        } else {
            f->SetName(item->text(0));
        }
    });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int selected = static_cast<int>(list_->selectedItems().size());
        const bool openable = !(SelectedFolder() == core_->Handset() && !core_->IsReady());
        // The menu's event loop lets reports in: a phonebook-ready report
        // downloads the handset contacts again while the menu is open. Each
        // command acts on the folder and the contacts the menu was opened
        // for, chosen again by identity when it runs.
        FolderStore* folder = SelectedFolder();
        // Ids and not pointers are kept, because a download deletes the handset contacts and
        // creates new ones. When ChooseAgain returns false, the command does not run.
        const std::vector<uint64_t> ids = ContactIds(SelectedContacts());
        const auto chosen = [this, folder, ids](int id) {
            return [this, folder, ids, id] {
                if (ChooseAgain(folder, ids))
                    RunCommand(id);
            };
        };
        QMenu menu(this);
        menu.addAction(PbkText(kStrOpen), this, chosen(kCmdOpen))->setEnabled(openable && selected);
        menu.addAction(PbkText(kStrCut), this, chosen(kCmdCut))->setEnabled(selected);
        menu.addAction(PbkText(kStrCopy), this, chosen(kCmdCopy))->setEnabled(selected);
        // Paste needs just its target folder, so no ids are passed. RunCommand checks CanPaste
        // again, since the phonebook may have become unready while the menu was open.
        menu.addAction(PbkText(kStrPaste), this, [this, folder] {
                if (ChooseAgain(folder, {}))
                    RunCommand(kCmdPaste);
            })->setEnabled(core_->CanPaste(SelectedFolder()));
        menu.addAction(PbkText(kStrDelete), this, chosen(kCmdDelete))->setEnabled(selected);
        menu.addAction(PbkText(kStrCall), this, chosen(kCmdCall))
            ->setEnabled(selected == 1 && core_->SysState() >= SYS_NOSIM);
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    tree_->installEventFilter(this);
    list_->installEventFilter(this);
    // The program's accelerators for the page's commands; each runs only
    // while the command is enabled.
    // Delete is the list's and the tree's own key (eventFilter).
    const std::pair<QKeySequence::StandardKey, int> accelerators[] = {
        {QKeySequence::New, kCmdNew},   {QKeySequence::Open, kCmdOpen},           {QKeySequence::Cut, kCmdCut},
        {QKeySequence::Copy, kCmdCopy}, {QKeySequence::Paste, kCmdPaste},         {QKeySequence::SelectAll, kCmdSelectAll},
        {QKeySequence::Find, kCmdSearch}, {QKeySequence::Refresh, kCmdDownload},
    };
    for (const auto& [key, id] : accelerators) {
        auto* shortcut = new QShortcut(key, this);
        // The shortcut acts while the focus is on the page or one of its children, so other pages
        // can use the same keys.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // id = id stores a copy in the lambda. The loop's binding refers to an array that is gone
        // once Init returns, long before a key is pressed.
        connect(shortcut, &QShortcut::activated, this, [this, id = id] {
            if (CommandEnabled(id))
                RunCommand(id);
        });
    }

    if (agent_ && loop) {
        reportWnd_ = twl::CreateMessageWindow(*loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            if (m != WM_AGENT_URC)
                return twl::DefWindowProc(h, m, w, l);
            OnReport(w, l);
            // The message hands over ownership of its parameter, which is released here once
            // OnReport has read it. OnReport must therefore not keep the pointer.
            ReleaseLParam(l);
            return twl::LRESULT{0};
        });
        SetMessageWindow(reportWnd_);
        // The system state is the one report registered from the start; OnReport adds and removes
        // the phonebook-ready report as that state changes.
        agent_->RegisterURC(URC_SYSSTATE, reportWnd_, WM_AGENT_URC);
    }
    FillTree();
    // FillTree blocks the tree's signals, so the first folder is selected after it. That selection
    // fills the list and the caption.
    if (tree_->topLevelItemCount() > 0)
        tree_->setCurrentItem(tree_->topLevelItem(0));
}

PhonebookPage::~PhonebookPage() {
    if (agent_ && reportWnd_) {
        // Both reports are deregistered before the window is destroyed, so that none is sent to a
        // window that no longer exists.
        agent_->DeregisterURC(URC_SYSSTATE, reportWnd_);
        agent_->DeregisterURC(URC_PBKREADY, reportWnd_);
    }
    SetMessageWindow(nullptr);
    twl::DestroyWindow(reportWnd_);
}

void PhonebookPage::SaveColumnWidths() {
    IntListHelper widths;
    for (int w : columnWidths_)
        widths.Append(w);
    // Compares the joined text of both lists and writes nothing when they agree, so opening the
    // page with valid stored widths does not touch the options.
    if (widths.Join() == options_.columns.Join())
        return;
    options_.columns = widths;
    options_.Save(kOptionColumns);
}

// Tells the call history page. It also runs when an editor closes without having saved, so the
// receiver can't take it as proof of a change.
void PhonebookPage::ContactsChanged() {
    twl::PostToPage(twl::kDlgCallHistoryPage, WM_CONTACTS_CHANGED, 0, 0);
}

// Tells the message page. From the editor it is sent just for a contact that UpdateContact or
// InsertContact has accepted.
void PhonebookPage::ContactsEdited() {
    twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1);
}

void PhonebookPage::OnReport(twl::WPARAM id, twl::LPARAM value) {
    if (id == URC_SYSSTATE && value) {
        // The wish for the ready report is read before and after the state change, and the
        // registration follows the difference. Reaching SYS_PINREADY registers once, a later state
        // above it does nothing, and falling below it deregisters once.
        const bool was = core_->WantsReadyReport();
        core_->OnSysState(reinterpret_cast<CUrcSysState*>(value)->m_value.first);
        if (core_->WantsReadyReport() && !was)
            agent_->RegisterURC(URC_PBKREADY, reportWnd_, WM_AGENT_URC);
        else if (!core_->WantsReadyReport() && was)
            agent_->DeregisterURC(URC_PBKREADY, reportWnd_);
    } else if (id == URC_PBKREADY && value) {
        // The report id decides what the pointer refers to, so each cast has to stay with its id.
        // The value 0 means not ready and starts no download.
        core_->OnPhonebookReady(reinterpret_cast<CUrcFlag*>(value)->m_value);
    }
}

// ---------------------------------------------------------------- API

void PhonebookPage::AddContactWithNumber(const QString& number, const QString& secondNumber) {
    // With no editor open the fields are empty. WhereHandedNumberGoes decides from them, and from
    // whether the open editor is for a new contact, if the numbers can go in without replacing
    // what the user typed.
    const ContactFields typed = editor_ ? editor_->Fields() : ContactFields();
    switch (WhereHandedNumberGoes(editor_ != nullptr, editor_ && !editor_->Contact(), typed, number, secondNumber)) {
        case HandedNumber::OpenEditor: {
            ContactFields f;
            f.mobile = number;
            f.home = secondNumber;
            OpenEditor(f, -2, nullptr);
            break;
        }
        // Fields 1 and 2 take the mobile and the home number, matching the case above. An empty
        // number leaves its field as it is.
        case HandedNumber::FillOpenEditor:
            if (!number.isEmpty())
                editor_->Field(1)->setText(number);
            if (!secondNumber.isEmpty())
                editor_->Field(2)->setText(secondNumber);
            editor_->modified = true;
            editor_->show();
            editor_->raise();
            break;
        // The editor keeps its contents and comes to the front, and the message names the number
        // that was not taken over.
        case HandedNumber::Refuse:
            editor_->show();
            editor_->raise();
            Show(PbkText(kStrEditorHoldsOther).arg(number));
            break;
    }
}

// Answers from the handset folder without asking the modem, so it gives 1 while a download runs or
// after the SIM has gone.
int PhonebookPage::GetSimNumberByIndex(int index, QString& number) { return core_->GetSimNumberByIndex(index, number); }

// There is one editor at a time: when one is open, it is shown again and the arguments are
// ignored. Otherwise a row of 0 or more means that row's contact is updated on saving, and a
// negative one such as -2 that a new contact is inserted.
void PhonebookPage::OpenEditor(const ContactFields& fields, int row, PhoneBookItem* contact) {
    if (!editor_) {
        EditorContext ctx;
        ctx.store = &store_;
        // Readiness and capacities are taken once, when the editor opens, and the context is not
        // refreshed while it stays open.
        ctx.ready = core_->IsReady();
        ctx.simCapacity = core_->SimCapacity();
        ctx.modemCapacity = core_->StorageCapacity(QStringLiteral("ME"));
        ctx.defaultStorage = GetAppOptions().memory;
        ctx.modemTakes0x81 = page_parts::ModemTakes0x81();
        ctx.askLimits = [this](const QString& storage, std::function<void(int, int)> done) {
            core_->AskLimits(storage, std::move(done));
        };
        editor_ = new PhonebookEditorDlg(fields, row, contact, ctx, this);
        // An editor of a handset contact keeps a pointer that a download would leave dangling, so
        // it holds the handset. A new contact or one stored on the PC does not.
        const bool holds = contact && contact->GetStorage() != page_parts::kPc;
        editorHolds_ = holds;
        if (holds)
            core_->HoldHandset();
        Busy(true);
        editor_->onSaved = [this](int r, std::unique_ptr<PhoneBookItem> c, FolderStore* folder) {
            // A contact for which no folder was chosen goes to the handset. The result tells the
            // editor whether the contact was accepted.
            const bool taken = r >= 0 ? UpdateContact(r, std::move(c))
                                      : InsertContact(std::move(c), folder ? folder : core_->Handset());
            if (taken)
                ContactsEdited();
            return taken;
        };
        // holds is captured by value, so the release matches the hold made for this very editor.
        // ReleaseHandset may start a waiting download at once, which clears the handset contacts;
        // editor_ is therefore reset and the caption redrawn from the old contact before it.
        editor_->onClosed = [this, holds] {
            editor_->deleteLater();
            editor_ = nullptr;
            Busy(false);
            RefreshCaption();
            if (holds)
                core_->ReleaseHandset();
            ContactsChanged();
            ExitSaveStep();
        };
        editor_->onRefused = [this] { ExitSaveStep(); };
    }
    editor_->show();
}

// ---------------------------------------------------------------- commands

void PhonebookPage::RunCommand(int id) {
    // Not all callers have checked that the command is enabled: a double click comes straight
    // here. Cases that depend on the selection or the modem therefore test for themselves.
    switch (id) {
        case kCmdNew: OpenEditor({}, -2, nullptr); break;
        case kCmdOpen: {
            if (SelectedFolder() == core_->Handset() && !core_->IsReady())
                return;
            QTreeWidgetItem* row = SelectedRow();
            if (PhoneBookItem* c = page_parts::ContactOf(row))
                OpenEditor(page_parts::FieldsOf(*c), list_->indexOfTopLevelItem(row), c);
            break;
        }
        case kCmdCall: {
            const std::vector<PhoneBookItem*> sel = SelectedContacts();
            // Dialling needs exactly one contact. If the phone panel's page does not exist or
            // lacks the interface, the cast gives null and nothing is dialled.
            if (sel.size() == 1) {
                if (auto* panel = dynamic_cast<LcdWindowPanelApi*>(twl::GetPageByDialogId(twl::kDlgPhonePanel)))
                    panel->DialNumber(page_parts::NumberOf(*sel[0]), sel[0]->GetName());
            }
            break;
        }
        case kCmdCut:
        case kCmdCopy: {
            std::vector<PhoneBookItem*> sel = SelectedContacts();
            // SelectedContacts goes from top to bottom, so the clipboard holds the contacts from
            // bottom to top: rows A, B, C are stored as C, B, A.
            std::reverse(sel.begin(), sel.end());
            // Cut does not move anything yet. It differs from Copy just in the mode, and the
            // contacts stay in their folder until they are pasted.
            core_->SetClipboard(SelectedFolder(), sel, id == kCmdCopy ? PhonebookCore::kClipCopy : PhonebookCore::kClipCut);
            ShowStatus();
            break;
        }
        case kCmdPaste:
            if (core_->CanPaste(SelectedFolder())) {
                // A copy of the clipboard is used because contacts can be dropped from the one in
                // core_ while the paste is working through the list.
                const PhonebookCore::Clipboard clip = core_->GetClipboard();
                if (clip.mode == PhonebookCore::kClipCopy) {
                    CopyContacts(clip.folder, SelectedFolder(), clip.contacts);
                } else if (MoveContacts(clip.folder, SelectedFolder(), clip.contacts, true)) {
                    // A cut is pasted once: the contacts have left the folder
                    // they were cut from (or are on their way).
                    core_->ClearClipboard();
                }
            }
            break;
        case kCmdDelete: DeleteSelected(); break;
        case kCmdSelectAll: list_->SelectAll(); break;
        // The result can be ignored: if the handset contacts are held or a request is out, core_
        // remembers the download and starts it later.
        case kCmdDownload: core_->StartDownload(0); break;
        case kCmdSearch:
            if (!find_) {
                find_ = new PhonebookFindDlg(store_, true, this);
                find_->SetHistory(&options_.findHistory, [this] { options_.Save(kOptionFindHistory); });
                Busy(true);
                find_->onClosed = [this] {
                    find_->deleteLater();
                    find_ = nullptr;
                    Busy(false);
                    RefreshCaption();
                };
            }
            find_->show();
            break;
        case kCmdImportExport:
            if (!impexp_) {
                impexp_ = new ImportExportDlg(store_, this);
                // Export reads the handset contacts: no download meanwhile.
                core_->HoldHandset();
                Busy(true);
                impexp_->onDone = [this] {
                    impexp_->deleteLater();
                    impexp_ = nullptr;
                    Busy(false);
                    if (SelectedFolder() == core_->PcFolder())
                        FillList(core_->PcFolder());
                    RefreshCaption();
                    // Comes last because it may start a waiting download at once, which empties
                    // the handset folder and the rows that show it.
                    core_->ReleaseHandset();
                };
            }
            impexp_->show();
            break;
        default: break;
    }
}

void PhonebookPage::IdleUpdate() {
    // Runs even while the page is busy, so that the handset folder's colour follows the modem. The
    // buttons below stay off until the page is idle.
    ShowHandsetState();
    if (core_->BusyCount() > 0)
        return;
    const int selected = static_cast<int>(list_->selectedItems().size());
    for (int id : {kCmdOpen, kCmdCut, kCmdDelete, kCmdCopy})
        bar_->SetButtonState(id, selected > 0);
    bar_->SetButtonState(kCmdCall, selected == 1 && core_->SysState() > SYS_ATREADY);
    bar_->SetButtonState(kCmdPaste, core_->CanPaste(SelectedFolder()));
    bar_->SetButtonState(kCmdDownload, core_->IsReady());
}

void PhonebookPage::Busy(bool begin) {
    if (begin)
        core_->BeginBusy();
    else
        core_->EndBusy();
}

bool PhonebookPage::CommandEnabled(int id) const {
    if (core_->BusyCount() > 0)
        return false;
    switch (id) {
        // Select all has no button on the bar to ask. Open is judged by the selection here, and
        // RunCommand adds the test for readiness.
        case kCmdSelectAll: return true;
        case kCmdOpen: return !list_->selectedItems().isEmpty();
        default: return bar_->ButtonState(id) > 0;
    }
}

int PhonebookPage::Ask(const QString& text, unsigned type) { return twl::AppMessageBox(this, text, QString(), type); }

void PhonebookPage::Show(const QString& text) { Ask(text, twl::kMbOk | twl::kMbIconExclamation); }

void PhonebookPage::ShowOwnedWindows(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{find_, impexp_, jobDlg_}) {
        if (w)
            w->setVisible(show);
    }
    if (editor_)
        editor_->setVisible(show);
    // The reading window comes back just when a download asked for it, not each time the page is
    // shown.
    if (reading_)
        reading_->setVisible(show && reading_->wantVisible);
}

// ---------------------------------------------------------------- list

FolderStore* PhonebookPage::SelectedFolder() const { return FolderOfItem(tree_->currentItem()); }

// Returns the contacts in the order of the rows, whatever order the user clicked them in. The
// pointers stay owned by their folder and are valid until it deletes the contacts.
std::vector<PhoneBookItem*> PhonebookPage::SelectedContacts() const {
    std::vector<PhoneBookItem*> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->isSelected())
            out.push_back(page_parts::ContactOf(list_->topLevelItem(i)));
    }
    return out;
}

void PhonebookPage::AddRow(PhoneBookItem* c) {
    QTreeWidgetItem* row =
        list_->AddRow({StorageText(c->GetStorage()), c->GetName(), page_parts::NumberOf(*c)}, reinterpret_cast<quintptr>(c));
    // Column 0's icon: 0 PC, 1 SIM, 2 modem, 3 any other storage.
    const QString& s = c->GetStorage();
    const int icon = s == page_parts::kPc ? 0 : s == kSm ? 1 : s == QLatin1String("ME") ? 2 : 3;
    if (row && rowIcons_.IsCreated())
        row->setIcon(0, rowIcons_.Icon(icon));
}

void PhonebookPage::FillTree() {
    // Setting flags and icons would send itemChanged and run the rename handler, so signals are
    // blocked for the whole fill.
    QSignalBlocker block(tree_);
    FillFolderTree(tree_, store_);
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        FolderStore* f = FolderOfItem(*it);
        if (!f)
            continue;
        // A click on the label of the selected user folder renames it.
        if (IsUserFolder(*f))
            (*it)->setFlags((*it)->flags() | Qt::ItemIsEditable);
        if (folderIcons_.IsCreated())
            (*it)->setIcon(0, folderIcons_.Icon(static_cast<int>(f->GetAttr().image)));
    }
    ShowHandsetState();
}

void PhonebookPage::ShowHandsetState() {
    QTreeWidgetItem* item = ItemOfFolder(tree_, core_->Handset());
    if (!item)
        return;
    const bool grey = !core_->IsReady();
    // The item's own colour serves as the record of its state: a valid brush means it is grey
    // already. IdleUpdate calls this often, and most calls can end here.
    if (item->data(0, Qt::ForegroundRole).isValid() == grey)
        return;
    QSignalBlocker block(tree_);
    // An empty QVariant removes the colour, and the item is drawn in the tree's normal one again.
    item->setData(0, Qt::ForegroundRole, grey ? QVariant(QBrush(Qt::gray)) : QVariant());
}

void PhonebookPage::RemoveRowsOf(const ContactSet& contacts) {
    if (contacts.empty())
        return;
    // One pass over the rows, whatever the count. Many rows go as one
    // change of the list, a few one by one (the rest keep their place).
    constexpr size_t kOneByOne = 64;
    // 64 contacts still go one by one; 65 take the path below.
    if (contacts.size() <= kOneByOne) {
        // Goes from the last row up, so that taking one out does not shift the rows still to be
        // checked.
        for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
            if (contacts.count(page_parts::ContactOf(list_->topLevelItem(i))))
                delete list_->takeTopLevelItem(i);
        }
        return;
    }
    list_->setUpdatesEnabled(false);
    // takeChildren empties the list and hands its rows over to this method. Each row has to end up
    // in one place: back in the list through kept, or deleted through gone.
    QList<QTreeWidgetItem*> kept = list_->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> gone;
    kept.removeIf([&](QTreeWidgetItem* row) {
        if (!contacts.count(page_parts::ContactOf(row)))
            return false;
        gone.append(row);
        return true;
    });
    qDeleteAll(gone);
    list_->addTopLevelItems(kept);
    list_->setUpdatesEnabled(true);
}

void PhonebookPage::SelectLastRow() {
    if (list_->topLevelItemCount() > 0)
        twl::ListSelectOnly(list_, list_->topLevelItemCount() - 1);
}

// The status bar is the shown page's: the count is written while the page
// is shown and again when it comes up.
void PhonebookPage::ShowStatus() {
    if (isVisible())
        twl::SetMainStatusText(PbkText(kStrContactCount).arg(list_->topLevelItemCount()));
}

void PhonebookPage::showEvent(QShowEvent* event) {
    twl::SkinDialog::showEvent(event);
    ShowStatus();
}

void PhonebookPage::FillList(FolderStore* folder) {
    list_->setUpdatesEnabled(false);
    list_->clear();
    // The rows are added in the folder's order, so a sort mark left from before would show an
    // order that no longer holds.
    list_->ClearSortMark();
    if (folder) {
        // GetNextItemAs moves pos on, which ends the loop. A null folder skips it and leaves the
        // list empty.
        for (FolderPos pos = folder->GetFirstItemPos(); pos;) {
            if (PhoneBookItem* c = folder->GetNextItemAs<PhoneBookItem>(pos))
                AddRow(c);
        }
    }
    list_->clearSelection();
    list_->setUpdatesEnabled(true);
}

void PhonebookPage::SetLastFolderSlot(FolderStore** slot) {
    // The page keeps the caller's address and OnFolderSelected writes through it, so the slot has
    // to live as long as the page uses it. A folder no longer in the tree leaves the selection as
    // it is.
    lastFolder_ = slot;
    if (slot && *slot) {
        if (QTreeWidgetItem* item = ItemOfFolder(tree_, *slot))
            tree_->setCurrentItem(item);
    }
}

void PhonebookPage::OnFolderSelected() {
    if (FolderStore* f = SelectedFolder()) {
        // Row numbers of the previous folder mean nothing in the new one. Without this, choosing
        // row 0 in both would leave the first contact's caption standing.
        captionRow_ = -1;
        FillList(f);
        if (lastFolder_)
            *lastFolder_ = f;
    }
    if (list_->selectedItems().isEmpty())
        caption_->ClearValues();
    ShowStatus();
    storageLabel_->clear();
}

QTreeWidgetItem* PhonebookPage::SelectedRow() const {
    QTreeWidgetItem* row = list_->currentItem();
    // With several rows selected, the row last moved to is the one shown and opened. A current row
    // that was deselected, as with Ctrl and a click, gives way to the first selected one; with
    // none selected the result is null.
    if (row && row->isSelected())
        return row;
    const QList<QTreeWidgetItem*> sel = list_->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

void PhonebookPage::OnRowSelected() {
    QTreeWidgetItem* row = SelectedRow();
    const int index = row ? list_->indexOfTopLevelItem(row) : -1;
    // Adding rows to a selection can leave the leading row the same, and the caption is then not
    // redrawn. IdleUpdate still runs, since Call depends on how many rows are selected.
    if (index != captionRow_) {
        captionRow_ = index;
        RefreshCaption();
    }
    IdleUpdate();
}

void PhonebookPage::RefreshCaption() {
    PhoneBookItem* c = page_parts::ContactOf(SelectedRow());
    if (c) {
        const ContactFields f = page_parts::FieldsOf(*c);
        // The values are matched by position, so their order has to follow the caption's rows:
        // name, mobile, home, company, email, office, fax, birthday.
        caption_->SetValues({f.name, f.mobile, f.home, f.company, f.email, f.office, f.fax, f.birthday});
        storageLabel_->setText(PbkText(kStrToStorage).arg(StorageText(c->GetStorage())));
    } else {
        caption_->ClearValues();
        storageLabel_->clear();
    }
    ShowStatus();
}

}  // namespace pbk
