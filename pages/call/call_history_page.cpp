/*
 * Builds the widgets of the call history page and ties them to a CallHistoryCore, which decides
 * what happens to the records. Init() gives the core hooks through which it drives the tree, the
 * list, the button bar and the two progress popups. Commands of the bar, the list's menu and a
 * double click meet in RunCommand(), while posted program messages arrive in OnMessage(). Tree
 * items and list rows carry plain addresses of folders and records they do not own. Work that
 * spans a question or a menu therefore goes by record ids, since the list may be refilled while
 * their event loops run.
 */
#include "pages/call/call_history_page.h"

#include "pages/call/call_history.h"
#include "pages/call/history_texts.h"
#include "pages/call/phone_panel.h"

#include "app/core/folder_store.h"
#include "app/core/private_messages.h"
#include "app/document.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/pbk_requests.h"
#include "app/status_rules.h"
#include "app/ui/palette.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_text.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"
#include "platform/paths.h"
#include "platform/trace.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>

#include <ctime>
#include <mutex>

namespace {

// CCHDialog compares its id with this one to name its bar and button; any other id gets the names
// of the delete popup.
constexpr int kDlgReading = 172;
// Posted to the page itself: the reload skipped under a box may run. After
// what the phonebook page posted before it (its ready value), so that a
// download of that page brings one reload, not two.
constexpr twl::UINT kWmCatchUpReload = twl::WM_USER + 431;
constexpr int kDlgDeleting = 497;

// A row stores its record's address as a number and does not keep the record alive, so the row has
// to go before the record is freed. A null row gives null.
PhoneBookItem* RecordOf(const QTreeWidgetItem* row) {
    return row ? reinterpret_cast<PhoneBookItem*>(twl::SkinListCtrl::ItemData(row)) : nullptr;
}

// Null when the page does not exist or does not implement the interface asked for, so callers test
// the result before using it.
template <class Api>
Api* PageApi(int dialogId) {
    return dynamic_cast<Api*>(twl::GetPageByDialogId(dialogId));
}

}  // namespace

// --- CCHDialog ---

CCHDialog::CCHDialog(int dialogId, const QString& caption, QWidget* parent) : twl::CPbDialog(parent) {
    setObjectName(QStringLiteral("dlg_%1").arg(dialogId));
    setWindowTitle(caption);
    setModal(false);
    auto* group = new QLabel(HistoryText(kStrProgress), this);
    group->setGeometry(12, 36, 236, 18);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(twl::ControlName(dialogId == kDlgReading ? 1598 : 1599));
    bar_->setGeometry(12, 58, 236, 18);
    // A range of 0 to 0 makes QProgressBar show a busy animation; it lasts until the first
    // SetRange().
    bar_->setRange(0, 0);
    bar_->setValue(0);
    cancel_ = new QPushButton(HistoryText(kStrCancel), this);
    cancel_->setObjectName(twl::ControlName(dialogId == kDlgReading ? 2 : 1587));
    cancel_->setGeometry(90, 88, 80, 24);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    resize(260, 124);
}

// The maximum is at least 1: a count of 0 would give the range 0 to 0, which Qt draws as the
// endless busy animation.
void CCHDialog::SetRange(int max) {
    bar_->setRange(0, std::max(max, 1));
    bar_->setValue(0);
}

// QProgressBar ignores a value above its maximum, so the position is clamped: 12 with a maximum of
// 10 shows a full bar rather than leaving it where it was.
void CCHDialog::SetPos(int pos) { bar_->setValue(std::min(pos, bar_->maximum())); }

// Replaces the closing that QDialog does here, so the popup stays up while the run winds down. The
// button is not enabled again, as each run gets a new popup.
void CCHDialog::reject() {
    // Cancel asks the run to stop; the run closes the popup when it ended.
    cancel_->setEnabled(false);
    if (onCancel) {
        onCancel();
    }
}

// --- CallRecordList ---

CallRecordList::CallRecordList(QWidget* parent) : twl::ColumnListCtrl(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    InsertColumn(0, HistoryText(kStrColName), Qt::AlignLeft, 96);
    InsertColumn(1, HistoryText(kStrColPhoneNumber), Qt::AlignLeft, 150);
    InsertColumn(2, HistoryText(kStrColTime), Qt::AlignLeft, 150);
    // Newest first.
    SortByColumn(2, false);
}

// Rebuilds the rows from the folder. A null folder or a kind outside the three lists leaves the
// list empty with all row counts at 0. Since the rows hold record addresses, the list has to be
// filled again whenever the folder's records are replaced.
void CallRecordList::FillList(FolderStore* folder, int kind, int limit,
                              const std::function<bool(const QString&, QString&)>& lookup) {
    clear();
    ClearSortMark();
    rowCounts_.fill(0);
    if (folder == nullptr || kind < kHistoryMissed || kind > kHistoryDialled) {
        return;
    }
    for (PhoneBookItem* record : VisibleHistoryRecords(*folder, limit)) {
        const QString number = HistoryNumber(*record);
        struct tm time {};
        record->GetTime(time);
        // The contact name is looked up now and kept as plain text, so a row does not follow a
        // later change of the contacts until the next fill.
        AddRow({ResolveHistoryName(number, lookup), number, FormatHistoryTime(time)},
               reinterpret_cast<quintptr>(record));
        ++rowCounts_[static_cast<size_t>(kind)];
    }
    SortByColumn(-1, false);
    // A fill drops the user's selection and selects the first row instead. Code that must act on
    // the rows chosen earlier has to remember their ids and select them again, as ChooseAgain()
    // does.
    if (topLevelItemCount() > 0) {
        setCurrentItem(topLevelItem(0));
        topLevelItem(0)->setSelected(true);
    }
}

// Compares addresses without reading the record. takeTopLevelItem() hands the row over to the
// caller, hence the delete; the record itself is not freed here.
void CallRecordList::RemoveRecord(const PhoneBookItem* record) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (RecordOf(topLevelItem(i)) == record) {
            delete takeTopLevelItem(i);
            return;
        }
    }
}

// Walks the rows from top to bottom, so the result is in display order and its front is the
// topmost selected row, which GetSelectedNumber() relies on. The pointers hold only until the
// store frees or replaces records.
std::vector<PhoneBookItem*> CallRecordList::SelectedRecords() const {
    std::vector<PhoneBookItem*> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            out.push_back(RecordOf(topLevelItem(i)));
        }
    }
    return out;
}

// With several rows selected the topmost one counts. A record without a number gives false, just
// like an empty selection.
bool CallRecordList::GetSelectedNumber(QString& number) const {
    const auto records = SelectedRecords();
    if (records.empty()) {
        return false;
    }
    number = HistoryNumber(*records.front());
    return !number.isEmpty();
}

// --- CHFormView ---

CHFormView::CHFormView(twl::CTwlDoc& doc, QWidget* parent)
    : twl::SkinDialog(twl::kDlgCallHistoryPage, parent), store_(doc.CallStore()), agent_(&doc.GetAgent()),
      requests_(std::make_unique<AgentPbkRequests>(doc.Loop(), doc.GetAgent())),
      lookup_([&doc](const QString& number, QString& name) { return doc.FindContactByNumber(number, name); }),
      keepsCalls_(true) {
    // Runs in the constructor's body because it uses requests_ and lookup_, which have to be set
    // by then. The lookup keeps a reference to the document, so the document must outlive the
    // page.
    Init(&doc.Loop());
}

// Builds the page on a given store, request object and contact lookup instead of a document. The
// loop may be null: the page then has no message window, and QueueCatchUpReload() handles its
// message directly.
CHFormView::CHFormView(FolderStore& callStore, std::unique_ptr<PbkRequests> requests, twl::MessageLoop* loop,
                       std::function<bool(const QString&, QString&)> lookup, QWidget* parent)
    : twl::SkinDialog(twl::kDlgCallHistoryPage, parent), store_(callStore), requests_(std::move(requests)),
      lookup_(std::move(lookup)) {
    Init(loop);
}

CHFormView::~CHFormView() {
    // The core's hooks capture this page and reach its widgets, so the core goes first, while all
    // of them still exist.
    core_.reset();
    SetMessageWindow(nullptr);
    twl::DestroyWindow(msgWnd_);
    twl::TraceWrite("Destroy CHFormView Dialog.\n");
}

// The order matters: the widgets come first, then the core whose hooks use them, then the signals
// and the message window whose handlers call the core. initialised_ is set last and lets the
// tree's selection handler through.
void CHFormView::Init(twl::MessageLoop* loop) {
    SetDesignSize(QSize(590, 450));
    title_ = new twl::PaintedLabel(this);
    title_->setObjectName(twl::ControlName(1573));
    title_->SetFont(120, true);
    title_->SetText(HistoryText(kStrHistoryTitle));
    title_->SetFillColor(QColor::fromRgb(twl::kFrameBackground));  // on the page's own background
    title_->setGeometry(10, 30, 145, 24);
    // Said once, in the page: the lists the modem keeps none of.
    listsNote_ = new QLabel(this);
    listsNote_->setObjectName(QStringLiteral("lists_note"));
    listsNote_->setWordWrap(true);
    QFont small = listsNote_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    listsNote_->setFont(small);
    listsNote_->setGeometry(160, 26, 420, 32);
    listsNote_->hide();

    bar_ = new twl::ImageButtonBar(this);
    bar_->setObjectName(twl::ControlName(65535));
    bar_->setGeometry(0, 0, 1000, 25);
    bar_->SetButtons({kCmdHistoryCall, kCmdHistorySendMessage, kCmdHistorySave, kCmdHistoryDelete});
    barLists_.Load(twl::ImageId{494}, twl::ImageId{493}, twl::ImageId{495}, twl::ImageId{496}, 25, 24);
    barLists_.AttachTo(*bar_);
    bar_->AddItemRecord({0, 0, 0, 4, 25});
    QObject::connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { RunCommand(id); });

    tree_ = new twl::SkinTreeCtrl(this);
    tree_->setObjectName(twl::ControlName(1596));
    tree_->setHeaderHidden(true);
    tree_->setGeometry(10, 60, 142, 384);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    twl::CreateCallIconList(callIcons_);
    list_ = new CallRecordList(this);
    list_->setObjectName(twl::ControlName(1597));
    list_->setGeometry(160, 60, 420, 384);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    // The folders of the store, each a top item whose data is the folder.
    std::array<FolderStore*, 3> folders{};
    for (int i = 0; i < store_.GetSubfolderCount(); ++i) {
        FolderStore* folder = store_.GetSubfolderAt(i);
        auto* item = new QTreeWidgetItem(tree_, {folder->GetName()});
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
        if (callIcons_.IsCreated()) {
            item->setIcon(0, callIcons_.Icon(static_cast<int>(folder->GetAttr().image)));
        }
        // The position in the store decides the kind: the first three subfolders are the missed,
        // received and dialled lists. A further one still gets a tree item, but KindOf() gives -1
        // for it, so its records cannot be deleted or cleaned. With fewer than three the rest stay
        // null.
        if (i < 3) {
            folders[static_cast<size_t>(i)] = folder;
        }
    }

    CallHistoryCore::Hooks hooks;
    hooks.setBusy = [this](bool busy) { SetBusy(busy); };
    hooks.selectedFolder = [this] { return SelectedFolder(); };
    // core_ is still null while the core is being constructed, so this hook and the others that
    // read core_ work only once Init() has stored it.
    hooks.fillList = [this](FolderStore* folder, int kind) {
        list_->FillList(folder, kind, folder ? core_->Limit(kind) : 0, lookup_);
    };
    hooks.refreshStatus = [this] { UpdateStatusText(); };
    hooks.showMissedCount = [this](int count, TrayRequest tray) { ShowMissed(count, tray); };
    hooks.selectFirstFolder = [this] {
        if (tree_->topLevelItemCount() > 0) {
            tree_->setCurrentItem(tree_->topLevelItem(0));
        }
    };
    hooks.downloadStarted = [this] {
        if (!reading_) {
            reading_ = new CCHDialog(kDlgReading, HistoryText(kStrReadingHistory), this);
            reading_->onCancel = [this] { core_->CancelDownload(); };
        }
        // Shown while the page is; a later show of the page shows it.
        readingReleased_ = true;
        reading_->setVisible(isVisible());
    };
    hooks.downloadProgress = [this](int, int position, int count) {
        if (reading_) {
            // Position 0 opens a list and sets the bar to its count, so the bar starts over for
            // each list. With a count of 10, position 0 gives the range 0 to 10 and position 3
            // then shows 3 of 10.
            if (position == 0) {
                reading_->SetRange(count);
            }
            reading_->SetPos(position);
        }
    };
    // Cancel reaches the core from inside the popup's own click handler, so the popup is freed
    // with deleteLater() and not at once. Clearing the pointer makes the next download build a new
    // popup, with its Cancel enabled.
    hooks.downloadEnded = [this] {
        readingReleased_ = false;
        if (reading_) {
            reading_->hide();
            reading_->deleteLater();
            reading_ = nullptr;
        }
    };
    hooks.modalDepth = [] { return twl::GetModalDepth(); };
    hooks.showMessage = [this](const QString& text) {
        twl::AppMessageBox(twl::GetMainWindow() ? twl::GetMainWindow() : this, text, QString(),
                           twl::kMbOk | twl::kMbIconExclamation);
    };
    hooks.removeRow = [this](const PhoneBookItem* record) {
        // The user may be looking at another folder than the one being deleted from; the list then
        // has no row of this record.
        if (SelectedFolder() == core_->DeleteFolder()) {
            list_->RemoveRecord(record);
        }
    };
    hooks.deleteProgress = [this](int done, int) {
        if (deleting_) {
            deleting_->SetPos(done);
        }
    };
    hooks.deleteEnded = [this] { CloseDeleteDialog(); };
    hooks.findContact = lookup_;
    // Without a phone panel the count is 0, so a delete has no call to wait for.
    hooks.callsUnderWay = [] {
        auto* panel = dynamic_cast<PhonePanel*>(twl::GetPageByDialogId(twl::kDlgPhonePanel));
        return panel != nullptr ? panel->Core().Calls().Count() : 0;
    };
    hooks.modemGoingDown = [this] {
        const CBrenvik* agent = agent_ != nullptr ? agent_ : twl::GetActiveAgent();
        return agent != nullptr && agent->SavingCalls();
    };
    // An empty path means that no file is used: the page was not built from a document, or there
    // is no program directory. The directory is put in front of the name as it stands; no
    // separator is added here.
    hooks.keptCallsFile = [this] {
        const QString dir = keepsCalls_ ? twl::ProgramDir() : QString();
        return dir.isEmpty() ? QString() : dir + QStringLiteral("CallHistory.txt");
    };
    // folders is captured by value because the local array is gone once Init() returns. If the
    // first and third lists are missing, the note names those two folders, joined by a comma; with
    // none missing it is emptied and hidden.
    hooks.showMissingLists = [this, folders](const std::array<bool, 3>& missing) {
        QStringList names;
        for (size_t kind = 0; kind < missing.size(); ++kind) {
            if (missing[kind] && folders[kind] != nullptr) {
                names << folders[kind]->GetName();
            }
        }
        listsNote_->setText(names.isEmpty() ? QString()
                                            : HistoryText(kStrNoModemLists).arg(names.join(QStringLiteral(", "))));
        listsNote_->setVisible(!names.isEmpty());
    };
    core_ = std::make_unique<CallHistoryCore>(folders, *requests_, std::move(hooks));

    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        // Qt also reports a change when no item is current any more, and there is no folder to
        // show then.
        if (initialised_ && tree_->currentItem()) {
            core_->OnFolderSelected(SelectedFolder());
            // An empty folder has no row to act on, so the buttons are disabled now rather than at
            // the next idle refresh.
            if (SelectedFolder() && SelectedFolder()->GetItemCount() == 0) {
                SetButtons({});
            }
        }
    });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand(kCmdHistoryCall); });
    QObject::connect(list_, &QTreeWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { ShowListMenu(at); });
    QObject::connect(tree_, &QTreeWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { ShowTreeMenu(at); });
    // Lets eventFilter() see the Delete key before the tree and the list handle it themselves.
    tree_->installEventFilter(this);
    list_->installEventFilter(this);

    if (loop) {
        msgWnd_ = twl::CreateMessageWindow(*loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            // Only the messages named here reach OnMessage(). A new one has to be added both to
            // this test and to the switch there, else it ends in the default handler.
            if (m == WM_PHONEBOOK_READY || m == WM_PAGE_IDLE_STATE || m == WM_CONTACTS_CHANGED ||
                m == WM_IDLE_REFRESH || m == kWmCatchUpReload) {
                return OnMessage(m, w, l);
            }
            return twl::DefWindowProc(h, m, w, l);
        });
        SetMessageWindow(msgWnd_);
    }
    // One of the two moments a remembered reload is tried; the other is the phonebook page turning
    // idle, in OnMessage().
    twl::WhenModalBoxesClosed(this, [this] { QueueCatchUpReload(); });
    SetButtons({});
    initialised_ = true;
}

twl::LRESULT CHFormView::OnMessage(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    switch (msg) {
    case WM_PHONEBOOK_READY:
        // Done before the core hears of it: a reload it starts may open a busy section, in which
        // OnIdleRefresh() leaves the buttons alone.
        if (lParam != 0) {
            OnIdleRefresh();
        }
        core_->OnPhonebookReady(lParam != 0);
        break;
    case WM_PAGE_IDLE_STATE:
        core_->OnPageIdleState(static_cast<int>(wParam), lParam != 0);
        // Page 1 is the phonebook page. A skipped reload needs both closed boxes and this page
        // idle, and either may come last, so each of the two events queues the attempt.
        if (wParam == 1 && lParam != 0) {
            QueueCatchUpReload();
        }
        break;
    case kWmCatchUpReload:
        // Nothing is read again once the program is exiting. The modem's state is asked for here
        // and not when the message was posted, as it may have changed in between.
        if (!twl::ExitRuns()) {
            core_->CatchUpReload(SysState() >= SYS_PINREADY);
        }
        break;
    case WM_CONTACTS_CHANGED:
        core_->OnContactsChanged();
        break;
    case WM_IDLE_REFRESH:
        OnIdleRefresh();
        break;
    default:
        break;
    }
    return 0;
}

// Posts the attempt so that it runs behind the messages already waiting. Without a window, or when
// posting fails, it is handled at once, so a remembered reload is not lost.
void CHFormView::QueueCatchUpReload() {
    if (!core_->ReloadRemembered()) {
        return;
    }
    if (!msgWnd_ || !twl::PostMessage(msgWnd_, kWmCatchUpReload, 0, 0)) {
        OnMessage(kWmCatchUpReload, 0, 0);
    }
}

// Uses the document's agent when the page has one, else the program's active agent; 0 when there
// is neither.
int CHFormView::SysState() const {
    if (agent_) {
        return agent_->State();
    }
    CBrenvik* agent = twl::GetActiveAgent();
    return agent ? agent->State() : 0;
}

// Reads back the address Init() stored in the item; null when no item is current. The tree is
// filled only once, so the folders have to live as long as the page.
FolderStore* CHFormView::SelectedFolder() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    return item ? reinterpret_cast<FolderStore*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void CHFormView::SetButtons(const HistoryCommandStates& s) {
    bar_->SetButtonState(kCmdHistoryCall, s.call ? 1 : 0);
    bar_->SetButtonState(kCmdHistorySendMessage, s.sendMessage ? 1 : 0);
    bar_->SetButtonState(kCmdHistorySave, s.save ? 1 : 0);
    bar_->SetButtonState(kCmdHistoryDelete, s.remove ? 1 : 0);
}

void CHFormView::OnIdleRefresh() {
    // A call that ended without a record (no number) ends a delete's wait.
    core_->OnCallsChanged();
    // Only the buttons are skipped in a busy section: SetBusy() disabled them, and MenuStates()
    // would enable them again from the selection. The core is told about the calls before this
    // test because a waiting delete may itself keep the page busy.
    if (core_->BusyCount() > 0) {
        return;
    }
    SetButtons(MenuStates());
}

HistoryCommandStates CHFormView::MenuStates() const {
    return HistoryCommandStatesFor(static_cast<int>(list_->selectedItems().size()), core_->MessagePageIdle(),
                                   core_->PhonebookPageIdle(), SysState());
}

void CHFormView::SetBusy(bool busy) {
    tree_->setEnabled(!busy);
    list_->setEnabled(!busy);
    // Out of a busy section the buttons follow the selection at once rather
    // than waiting for the next idle refresh.
    SetButtons(busy ? HistoryCommandStates{} : MenuStates());
}

void CHFormView::ShowMissed(int count, TrayRequest tray) {
    if (auto* panel = PageApi<LcdWindowPanelApi>(twl::kDlgPhonePanel)) {
        panel->ShowMissedCallCount(count);
    } else {
        twl::TraceWrite("LCD Window Null.\n");
    }
    // The count is handed over before the icon is asked for, since with kTrayChoose the frame
    // picks the icon from its counts.
    if (twl::FrameApi* frame = twl::GetFrame()) {
        frame->SetMissedCalls(count);
        frame->UpdateTrayIcon(tray == TrayRequest::MissedIcon ? ICON_TRAY_MISSED : kTrayChoose);
    }
}

void CHFormView::UpdateStatusText() {
    // The main window's status text is shared with the other pages, so a hidden page leaves it
    // alone; showEvent() catches up.
    if (!isVisible()) {
        return;
    }
    FolderStore* folder = SelectedFolder();
    const int kind = core_->KindOf(folder);
    // A kind of -1 can mean a null folder, so the folder is read only for a kind of 0 or more.
    twl::SetMainStatusText(HistoryStatusText(kind, kind >= 0 ? folder->GetItemCount() : 0));
}

void CHFormView::AddCallRecord(const CCall& call) { core_->AddCallRecord(call, std::time(nullptr)); }

void CHFormView::showEvent(QShowEvent* event) {
    twl::SkinDialog::showEvent(event);
    // A download without its popup is still asking for the counts. This show then skips the status
    // text and the clearing of the missed-call indication as well.
    if (core_->Downloading() && !reading_) {
        return;  // the counts are being asked for
    }
    ShowOwnedWindows(true);
    UpdateStatusText();
    core_->ClearCallInd();
}

void CHFormView::hideEvent(QHideEvent* event) {
    ShowOwnedWindows(false);
    twl::SkinDialog::hideEvent(event);
}

void CHFormView::ShowOwnedWindows(bool show) {
    // readingReleased_ is true only from the moment the counts are in until the download ends, so
    // showing the page cannot bring the popup up outside that span.
    if (reading_) {
        reading_->setVisible(show && readingReleased_);
    }
}

// --- commands ---

void CHFormView::RunCommand(int id) {
    QString number;
    switch (id) {
    case kCmdHistoryCall:
        if (list_->GetSelectedNumber(number)) {
            if (auto* panel = PageApi<LcdWindowPanelApi>(twl::kDlgPhonePanel)) {
                panel->DialNumber(number, kFindNameMarker);
            }
        }
        break;
    case kCmdHistorySave:
    case kCmdListSaveAs:
        // The phonebook page is brought to the front before the contact is added there. If no
        // number can be taken from the selection, the switch of pages is all that happens.
        twl::SendPageCommand(ID_PAGE_PHONEBOOK);
        if (list_->GetSelectedNumber(number)) {
            if (auto* phonebook = PageApi<PhonebookPageApi>(twl::kDlgPhonebookPage)) {
                phonebook->AddContactWithNumber(number, QString());
            }
        }
        break;
    case kCmdHistorySendMessage:
    case kCmdListSendMessage:
        if (list_->GetSelectedNumber(number)) {
            auto* sms = PageApi<SmsPageApi>(twl::kDlgMessagePage);
            // The pages are switched only after the message page took the number; when it refuses,
            // the user stays in the history.
            if (sms && sms->SendMessageTo(number)) {
                twl::SendPageCommand(ID_PAGE_MESSAGE);
            }
        }
        break;
    case kCmdHistoryDelete:
    case kCmdListDelete:
        DeleteRecords();
        break;
    case kCmdHistoryClean:
        CleanFolder();
        break;
    default:
        break;
    }
}

void CHFormView::DeleteRecords() {
    FolderStore* folder = SelectedFolder();
    const int kind = core_->KindOf(folder);
    if (kind < 0) {
        return;
    }
    // The choice is kept by the records' ids, never by pointer or location:
    // the question's event loop lets replies in that may free or move
    // records, and the core looks the ids up when the erase begins.
    std::vector<uint64_t> ids;
    for (const PhoneBookItem* record : list_->SelectedRecords()) {
        ids.push_back(record->Id());
    }
    // Tested before the question, so the user is not asked about a delete that cannot start.
    // StartDeleting() tests again, as a run may begin while the question is open.
    if (ids.empty() || SayIfRunning()) {
        return;
    }
    if (twl::AppMessageBox(this, HistoryDeleteTextsFor(kind).askSelected, QString(),
                           twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes) {
        return;
    }
    // The ids belong to the folder that was shown at the time of the question. If another one is
    // selected by now, the delete is dropped.
    if (SelectedFolder() != folder) {
        return;
    }
    StartDeleting(folder, std::move(ids), DeleteScope::Selected);
}

// Common end of DeleteRecords() and CleanFolder(), called after the user agreed. The conditions
// are tested anew because the question's event loop may have let a download start or records
// disappear.
void CHFormView::StartDeleting(FolderStore* folder, std::vector<uint64_t> ids, DeleteScope scope) {
    const int kind = core_->KindOf(folder);
    if (kind < 0 || SayIfRunning()) {
        return;
    }
    if (HistoryRecordsOf(*folder, ids).empty()) {
        // Erased or dropped while the user was asked.
        twl::AppMessageBox(this, HistoryText(kStrChosenRecordsGone), QString(), twl::kMbOk | twl::kMbIconExclamation);
        return;
    }
    // The popup is set up before the run starts, since the run reports its progress and its end to
    // it. Its range also has to be taken from ids before they are moved into StartDelete(). When
    // the core refuses to start, the popup is closed again.
    if (!deleting_) {
        const HistoryDeleteTexts texts = HistoryDeleteTextsFor(kind);
        deleting_ = new CCHDialog(kDlgDeleting, texts.caption, list_);
        deleting_->setWindowTitle(texts.caption);
        deleting_->onCancel = [this] { core_->CancelDelete(); };
        deleting_->SetRange(static_cast<int>(ids.size()));
        deleting_->show();
    }
    if (!core_->StartDelete(folder, std::move(ids), scope)) {
        CloseDeleteDialog();
    }
}

// Tells the user what is running and returns true, upon which the callers give up. A delete is
// tested first because the page may be busy during it too, and the text about reading would then
// be wrong.
bool CHFormView::SayIfRunning() {
    twl::StringId text{};
    if (core_->Deleting()) {
        text = kStrDeleteStillRunning;
    } else if (core_->Downloading() || core_->BusyCount() > 0) {
        text = kStrHistoryBeingRead;
    } else {
        return false;
    }
    twl::AppMessageBox(this, HistoryText(text), QString(), twl::kMbOk | twl::kMbIconExclamation);
    return true;
}

// Does nothing without a popup, so both the core's end report and a refused start may call it. The
// popup is freed later because its own Cancel button can lead here.
void CHFormView::CloseDeleteDialog() {
    if (deleting_) {
        deleting_->hide();
        deleting_->deleteLater();
        deleting_ = nullptr;
    }
}

void CHFormView::CleanFolder() {
    FolderStore* folder = SelectedFolder();
    const int kind = core_->KindOf(folder);
    // A download replaces every record, so what the user would be asked
    // about is not what it leaves; a delete leaves the others, and may end
    // while the question is open.
    if (kind < 0 || (!core_->Deleting() && SayIfRunning())) {
        return;
    }
    // What is cleaned is what the folder held when the user was asked, by
    // id: the question's event loop lets a finished call be filed into it
    // (which the user never saw), and the end of a delete selects the first
    // folder.
    std::vector<uint64_t> ids;
    // The ids come from the folder and not from the rows, so records the list's limit keeps out of
    // view are cleaned too.
    folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* r) { ids.push_back(r->Id()); });
    if (ids.empty()) {
        return;
    }
    if (twl::AppMessageBox(this, HistoryDeleteTextsFor(kind).askAll, QString(),
                           twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes) {
        return;
    }
    if (SelectedFolder() != folder) {
        SelectFolder(folder);
    }
    StartDeleting(folder, std::move(ids), DeleteScope::WholeFolder);
}

void CHFormView::ShowListMenu(const QPoint& at) {
    const int selected = static_cast<int>(list_->selectedItems().size());
    if (selected == 0) {
        SetButtons({});
    } else if (selected > 1) {
        // The values stand for call, send message, save and delete, in this order: with several
        // rows selected only Delete stays enabled.
        SetButtons({false, false, false, true});
    }
    const HistoryCommandStates s = MenuStates();
    // The menu's event loop lets reports in: a finished call filed, a
    // download or a changed contact refills the list and selects its first
    // row. Each command acts on the records the menu was opened for.
    FolderStore* folder = SelectedFolder();
    std::vector<uint64_t> ids;
    for (const PhoneBookItem* record : list_->SelectedRecords()) {
        ids.push_back(record->Id());
    }
    // Makes the handler of one menu entry. RunCommand() works on the list's current selection, so
    // ChooseAgain() first restores the records the menu was opened for; if none can be selected,
    // the command is dropped.
    const auto command = [this, folder, ids](int id) {
        return [this, folder, ids, id] {
            if (ChooseAgain(folder, ids)) {
                RunCommand(id);
            }
        };
    };
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu_499"));
    menu.addAction(HistoryText(kStrMenuDelete), this, command(kCmdListDelete))->setEnabled(s.remove);
    menu.addAction(HistoryText(kStrMenuSaveAs), this, command(kCmdListSaveAs))->setEnabled(s.save);
    menu.addAction(HistoryText(kStrMenuSendMessage), this, command(kCmdListSendMessage))->setEnabled(s.sendMessage);
    menu.addAction(HistoryText(kStrMenuCall), this, command(kCmdHistoryCall))->setEnabled(s.call);
    menu.exec(list_->viewport()->mapToGlobal(at));
}

// Making the item current fires the tree's change signal, which tells the core about the folder
// before this returns. A folder that is not in the tree leaves the selection as it was, so callers
// that depend on the change compare SelectedFolder() afterwards.
void CHFormView::SelectFolder(FolderStore* folder) {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (reinterpret_cast<FolderStore*>(item->data(0, Qt::UserRole).value<quintptr>()) == folder) {
            tree_->setCurrentItem(item);
            return;
        }
    }
}

// Selects the records with these ids again and returns whether at least one row was found. It may
// change the selected folder to get there.
bool CHFormView::ChooseAgain(FolderStore* folder, const std::vector<uint64_t>& ids) {
    if (core_->KindOf(folder) < 0 || ids.empty()) {
        return false;
    }
    if (SelectedFolder() != folder) {
        SelectFolder(folder);
    }
    std::vector<quintptr> records;
    {
        // The lock covers only the lookup of the records. It is released before the rows are
        // selected and before the message box, whose event loop would otherwise run with the
        // folder locked.
        std::lock_guard lock(folder->Mutex());
        for (const PhoneBookItem* record : HistoryRecordsOf(*folder, ids)) {
            records.push_back(reinterpret_cast<quintptr>(record));
        }
    }
    // Only the rows the list shows now: none while a download refills it.
    const int left = SelectedFolder() == folder ? list_->SelectRowsOf(records) : 0;
    // If the menu was opened for 5 records and 3 rows are found, gone is 2: the user is told that
    // 2 went, and the command goes on with the 3 left. With no row left it does not run.
    const int gone = static_cast<int>(ids.size()) - left;
    if (gone > 0) {
        twl::AppMessageBox(this, HistoryText(kStrRecordsWent).arg(gone), QString(),
                           twl::kMbOk | twl::kMbIconExclamation);
    }
    return left > 0;
}

void CHFormView::ShowTreeMenu(const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) {
        return;
    }
    // A right click also selects the folder under the pointer, so the list shows the records that
    // "Clean" would take.
    tree_->setCurrentItem(item);
    FolderStore* folder = SelectedFolder();
    if (!folder) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu_498"));
    // The end of a delete that cleaned the missed folder selects the first
    // folder while the menu may be open: "Clean" cleans the folder the menu
    // was opened for.
    menu.addAction(HistoryText(kStrMenuClean), this,
                   [this, folder] {
                       SelectFolder(folder);
                       if (SelectedFolder() == folder) {
                           CleanFolder();
                       }
                   })
        ->setEnabled(folder->GetItemCount() > 0 && core_->PhonebookReady());
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

bool CHFormView::eventFilter(QObject* watched, QEvent* event) {
    // In the list the key deletes the selected records, in the tree it cleans the whole folder;
    // both ask first. Returning true keeps the key from the widget.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (watched == list_) {
            RunCommand(kCmdListDelete);
            return true;
        }
        if (watched == tree_) {
            CleanFolder();
            return true;
        }
    }
    return twl::SkinDialog::eventFilter(watched, event);
}
