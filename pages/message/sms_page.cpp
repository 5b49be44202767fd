#include "pages/message/sms_page.h"
#include "pages/message/sms_page_shared.h"

#include "app/tarnwell_app.h"

#include "app/core/app_options.h"
#include "app/core/core_services.h"
#include "app/core/private_messages.h"
#include "app/core/record_funcs.h"
#include "app/main_frame.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/at_senders.h"
#include "modem/link/base_services.h"
#include "pages/message/cb_join.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/folder_item.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_folder_ops.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_list_rules.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_texts.h"
#include "pages/message/sms_tree.h"
#include "platform/audio/sound_player.h"
#include "platform/trace.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <mutex>

namespace msg {
namespace {

constexpr int kStrFrom = 34555;
constexpr int kStrTo = 34553;
constexpr int kStrTime = 34554;
constexpr int kStrMessage = 34575;
constexpr int kStrPageCaption = 34631;
constexpr int kStrPleaseWait = 62216;
constexpr QSize kPageSize(590, 446);
// Commands the bar's buttons carry, in bar order (0: a gap).
constexpr int kBarCommands[] = {kCmdNewMessage, 0, kCmdReply, kCmdForward, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, 0};
// How long the user's exit waits for a step the modem has not answered: its
// ordinary answer time, which bounds a contact editor's save.
constexpr int kExitStepWaitMs = kAtDefaultTimeoutMs;

// The buttons a busy section disables.
constexpr int kBusyButtons[] = {kCmdNewMessage, kCmdReply, kCmdForward, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete};

// The folder tree is wide enough for the longest default folder name at its
// depth; the list and preview take the rest, with a margin at the right.
constexpr int kTreeWidth = 168;
constexpr int kRightX = 4 + kTreeWidth + 4;
constexpr int kRightWidth = kPageSize.width() - kRightX - 8;

// What a user does with the mouse or the keyboard to a widget.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

SmsPage::SmsPage(twl::CTwlDoc& doc, QWidget* parent) : twl::SkinDialog(twl::kDlgMessagePage, parent), doc_(doc) {
    setObjectName(QStringLiteral("dlg_133"));
    SetDesignSize(kPageSize);
    // Built for the first paint while the data file still loads (below).
    const bool beforeData = doc_.DataLoadPending();

    BuildBar();
    tree_ = new SmsFolderTree(this);
    tree_->setGeometry(4, 28, kTreeWidth, 418);
    tree_->beforeDestroy = [this](FolderStore* folder) {
        clipboard_.DropIfWithin(folder);
        if (editor_ && HoldsRecord(folder, editor_->Opened()))
            editor_->Detach();
        for (const FolderStore* f = current_; f; f = f->GetParent()) {
            if (f == folder) {
                list_->ClearRows();
                ClearPreview();
                break;
            }
        }
    };
    tree_->renamed = [this](FolderStore* folder) {
        if (folder == current_) {
            std::lock_guard lock(folder->Mutex());
            caption_->SetText(folder->GetName());
        }
    };
    caption_ = new twl::PaintedLabel(this);
    caption_->setObjectName(twl::ControlName(1573));
    caption_->SetFont(120, true);
    caption_->SetText(TextOf(kStrPageCaption));
    caption_->setGeometry(kRightX, 28, kRightWidth, 24);
    list_ = new SmsMessageList(*this, this);
    list_->setGeometry(kRightX, 54, kRightWidth, 151);
    header_ = new SmsHeaderBar(this);
    header_->setGeometry(kRightX, 209, kRightWidth, 237);
    header_->Init();
    header_->SetCaptions(kStrFrom, kStrTime, kStrMessage);
    // The preview's fields come with the folders (FillFromData): a first
    // paint before the data shows no message, and the bar's own background
    // is what their empty fields show.
    header_->installEventFilter(this);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowFolder(FolderOfItem(item));
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SmsPage::Preview);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (list_->ListMode() == SmsMessageList::kMessageMode)
            OpenCurrent();
    });
    // Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+X of the page.
    const std::pair<QKeySequence::StandardKey, int> keys[] = {
        {QKeySequence::SelectAll, 0}, {QKeySequence::Copy, kCmdCopy}, {QKeySequence::Paste, kCmdPaste},
        {QKeySequence::Cut, kCmdCut}};
    for (const auto& [key, id] : keys) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, id = id] {
            FillFromData();
            if (BusyCount() > 0)
                return;
            if (id == 0)
                list_->SelectAll();
            else
                RunCommand(id);
        });
    }

    hwnd_ = twl::CreateMessageWindow(doc_.Loop(), [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        return OnMessage(h, m, w, l);
    });
    SetMessageWindow(hwnd_);
    // Registered now, so that no report is missed; one that comes before the
    // folders are filled fills them first (OnMessage).
    CBrenvik& agent = doc_.GetAgent();
    for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CIEV, URC_CBM, URC_ETWS})
        agent.RegisterURC(id, hwnd_, WM_AGENT_URC);

    if (beforeData) {
        // Built for the first paint while the data file still loads: the
        // folders and rows come once the document says it is joined. Until
        // then the tree and the list take no input (the user sees nothing
        // to act on there), and the bar's buttons are those of an empty
        // folder.
        caption_->SetText(TextOf(kStrPleaseWait));
        for (QWidget* view : InputViews())
            view->installEventFilter(this);
        OnIdleRefresh();
        doc_.WhenDataJoined([page = QPointer<SmsPage>(this)] {
            if (page)
                page->FillFromData();
        });
        return;
    }
    FillFromData();
}

void SmsPage::BuildPreview() {
    peer_ = new twl::PreviewEdit(header_);
    peer_->setObjectName(twl::ControlName(1078));
    time_ = new twl::PreviewEdit(header_);
    time_->setObjectName(twl::ControlName(1079));
    for (twl::PreviewEdit* field : {peer_, time_}) {
        field->setFrameShape(QFrame::NoFrame);
        field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field->setLineWrapMode(QPlainTextEdit::NoWrap);
        field->document()->setDocumentMargin(0);
        field->installEventFilter(this);
    }
    body_ = new EmsRichEdit(header_);
    body_->setObjectName(twl::ControlName(1077));
    body_->setReadOnly(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->installEventFilter(this);
    body_->SetDefaultFormat();  // the preview's own face, before it shows anything
    PlacePreview();
    // The page may be on screen already: children made now show only when told.
    for (QWidget* field : std::initializer_list<QWidget*>{peer_, time_, body_})
        field->show();
}

void SmsPage::FillFromData() {
    if (core_)
        return;
    BuildPreview();
    // The store accessors join the data file's load when it still runs.
    BuildMessageFolders(doc_.SmsStore(), doc_.CbStore());
    folders_ = FindFolders(doc_.SmsStore());
    RatFromTags(doc_.SmsStore());
    tree_->Fill(doc_.SmsStore(), doc_.CbStore());
    list_->SetFolders(folders_);
    CBrenvik& agent = doc_.GetAgent();
    downloadRequests_ =
        std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { core_->OnDownloadReply(r); });
    newRequests_ =
        std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { core_->OnNewReply(r); });
    sendRequests_ =
        std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { OnSendReply(r); });
    core_ = std::make_unique<MessagePageCore>(*this, *downloadRequests_, *newRequests_, folders_[kHandsetInbox],
                                              folders_[kHandsetOutbox], doc_.IntTable());
    core_->SetLeaving([this](const SMSMessage& m) { return operation_ && operation_->Removing(m); });
    twl::WhenModalBoxesClosed(this, [this] { CatchUpDownload(); });
    for (QWidget* view : InputViews())
        view->removeEventFilter(this);
    ShowFolderKeepingChoice(folders_[kHandsetInbox]);
}

SmsPage::~SmsPage() {
    // The list's rows read their texts through the page when asked, and the
    // list outlives this body (it is hidden, and may lay out, as the widget
    // goes).
    list_->ClearRows();
    CBrenvik& agent = doc_.GetAgent();
    for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CIEV, URC_CBM, URC_ETWS, URC_SMSREADY})
        agent.DeregisterURC(id, hwnd_);
    SetMessageWindow(nullptr);
    twl::DestroyWindow(hwnd_);
}

void SmsPage::BuildBar() {
    bar_ = new twl::ImageButtonBar(this);
    bar_->setObjectName(twl::ControlName(65535));
    bar_->setGeometry(0, 0, 1000, 25);
    QList<int> ids;
    for (int id : kBarCommands)
        ids << id;
    bar_->SetButtons(ids);
    barLists_.Load(twl::ImageId{315}, twl::ImageId{316}, twl::ImageId{317}, twl::ImageId{318}, 25, 24);
    barLists_.AttachTo(*bar_);
    bar_->AddItemRecord({0, 0, 0, 9, 0});
    connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { RunCommand(id); });
}

twl::LRESULT SmsPage::OnMessage(twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
    // A report, reply or job's message before the folders are filled fills
    // them first (the load is joined then), so that it is handled as it
    // would be later. A names refresh needs nothing: nothing is shown yet.
    if (m != WM_CONTACTS_EDITED)
        FillFromData();
    switch (m) {
    case WM_AGENT_URC:
        OnReport(w, l);
        return 0;
    case WM_AGENT_REPLY:
        OnAgentReply(w, l);
        return 0;
    case WM_CONTACTS_EDITED:
        OnContactsEdited(l);
        return 0;
    case WM_LIST_BUSY_BEGIN:
        BeginBusy();
        return 0;
    case WM_LIST_BUSY_END:
        EndBusy();
        return 0;
    case WM_SMS_WRITE_FAILED:
        twl::AppMessageBox(twl::GetMainWindow(), kTextWriteFailed, QString(),
                           twl::kMbOk);
        return 0;
    default:
        return twl::DefWindowProc(h, m, w, l);
    }
}

// ---- layout and preview ----

void SmsPage::resizeEvent(QResizeEvent* event) {
    twl::SkinDialog::resizeEvent(event);
    PlacePreview();
}

std::array<QWidget*, 4> SmsPage::InputViews() const {
    return {tree_, tree_->viewport(), list_, list_->viewport()};
}

bool SmsPage::eventFilter(QObject* watched, QEvent* event) {
    if (!core_ && IsUserInput(event->type())) {
        const std::array<QWidget*, 4> views = InputViews();
        if (std::find(views.begin(), views.end(), watched) != views.end())
            return true;  // InputViews before the folders are filled
    }
    if ((editor_ && watched == editor_) || (reader_ && watched == reader_)) {
        // The editor's and the reader's life on screen is a busy section;
        // hiding them with the page does not end it.
        bool& busy = watched == editor_ ? editorBusy_ : readerBusy_;
        if (event->type() == QEvent::Show && !busy) {
            busy = true;
            BeginBusy();
        } else if (event->type() == QEvent::Hide && busy && !hidingPopups_) {
            busy = false;
            if (watched == reader_)
                readerMessage_ = nullptr;
            EndBusy();
            twl::PostMessage(hwnd_, WM_CONTACTS_EDITED, 0, 0);
        }
    } else if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        // Restored, the window shows the preview again.
        QMetaObject::invokeMethod(this, [this] { MarkPreviewedRead(); }, Qt::QueuedConnection);
    } else if (watched == header_ && event->type() == QEvent::Resize) {
        PlacePreview();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The preview cannot change: Delete (and in the body Backspace) go nowhere.
        if (key == Qt::Key_Delete && (watched == peer_ || watched == time_ || watched == body_))
            return true;
        if (key == Qt::Key_Backspace && watched == body_)
            return true;
    }
    return twl::SkinDialog::eventFilter(watched, event);
}

void SmsPage::PlacePreview() {
    if (!header_ || !peer_)
        return;
    peer_->setGeometry(header_->GetValueArea(1));
    time_->setGeometry(header_->GetValueArea(2));
    body_->setGeometry(header_->GetBodyArea());
}

bool SmsPage::IsGroupFolder(const FolderStore* folder) const {
    const int k = folders_.IndexOf(folder);
    return k == kSmsRoot || k == kHandsetGroup || k == kPcGroup;
}

void SmsPage::SelectFolder(FolderStore* folder) {
    if (tree_->CurrentFolder() == folder || !tree_->SelectFolder(folder))
        ShowFolder(folder);
}

void SmsPage::ShowFolder(FolderStore* folder) {
    current_ = folder;
    previewed_ = nullptr;
    ClearPreview();
    if (!folder) {
        list_->ClearRows();
        return;
    }
    {
        std::lock_guard lock(folder->Mutex());
        caption_->SetText(folder->GetName());
    }
    if (folder == &doc_.CbStore()) {
        groupShown_ = false;
        header_->caption1 = TextOf(kStrFrom);
        list_->ShowBroadcast(folder);
    } else {
        groupShown_ = IsGroupFolder(folder);
        header_->caption1 = TextOf(FolderDirection(folder) == 0 ? kStrFrom : kStrTo);
        list_->ShowFolder(folder, !keepChoice_);
        if (keepChoice_)
            list_->SelectRecords(keptChoice_);
        doc_.m_pLastSmsFolder = folder;
    }
    header_->update();
    if (list_->topLevelItemCount() == 0)
        ClearPreview();
    list_->UpdateCount();
    OnIdleRefresh();
}

void SmsPage::RefreshIfShown(const FolderStore* folder) {
    if (current_ != folder)
        return;
    if (folder == &doc_.CbStore())
        ShowFolder(current_);
    else
        ShowFolderKeepingChoice(current_);
}

void SmsPage::ShowFolderKeepingChoice(FolderStore* folder) {
    std::vector<SMSMessage*> chosen;
    if (folder == current_)
        chosen = list_->SelectedMessages();
    keepChoice_ = true;
    keptChoice_ = std::move(chosen);
    SelectFolder(folder);
    keepChoice_ = false;
    keptChoice_.clear();
}

bool SmsPage::OnScreen() const {
    const QWidget* w = window();
    return isVisible() && w && !w->isMinimized();
}

void SmsPage::MarkPreviewedRead() {
    if (!core_ || !OnScreen() || list_->ListMode() != SmsMessageList::kMessageMode)
        return;
    SMSMessage* m = list_->CurrentMessage();
    if (!m || m != previewed_ || m->GetStatus() != 1)
        return;
    // A message of a PC folder was never among the handset inbox's unread.
    if (current_ == folders_[kHandsetInbox])
        core_->InboxUnreadGone(*m);
    m->SetStatus(2);
    const std::vector<int> indexes = m->GetIndexList();
    if (!indexes.empty()) {
        const auto it = doc_.IntTable().pairs.find(ReadMarkKey(m->GetStorage(), indexes.front()));
        if (it != doc_.IntTable().pairs.end())
            it->second = 1;
    }
    list_->UpdateRow(m);
}

void SmsPage::ClearPreview() {
    previewed_ = nullptr;
    if (!body_)
        return;  // no fields before the folders
    peer_->clear();
    time_->clear();
    body_->LoadEms(nullptr, true);
}

void SmsPage::Preview() {
    if (!body_)
        return;  // no fields before the folders
    const void* record = list_->RecordOfRow(list_->CurrentRow());
    const uint64_t id = record && list_->ListMode() == SmsMessageList::kMessageMode
                            ? static_cast<const SMSMessage*>(record)->RecordId()
                            : 0;
    if (record == previewed_ && id == previewedId_)
        return;
    previewed_ = record;
    previewedId_ = id;
    if (!record) {
        ClearPreview();
        return;
    }
    if (const CbMessage* cb = list_->CurrentBroadcast()) {
        struct tm t {};
        cb->GetTime(t);
        peer_->clear();
        time_->setPlainText(TimeText(t));
        body_->ShowText(BroadcastText(*cb));
        body_->moveCursor(QTextCursor::End);
        header_->update();
        return;
    }
    SMSMessage* m = list_->CurrentMessage();
    if (!m)
        return;
    header_->caption1 = TextOf(IsReceived(m->GetStatus()) ? kStrFrom : kStrTo);
    header_->update();
    // Read only when the user sees it (a hidden page previews it too).
    MarkPreviewedRead();
    struct tm t {};
    m->GetTime(t);
    peer_->setPlainText(ResolveNames(m->GetNumber()));
    time_->setPlainText(TimeText(t));
    if (groupShown_) {
        body_->LoadEms(nullptr, true);
        return;
    }
    const ShownContent shown = ContentOf(*m);
    if (shown.ems) {
        body_->LoadEms(shown.ems);
    } else {
        body_->ShowText(shown.text);
    }
}

// ---- busy sections, buttons, unread count ----

void SmsPage::BusyChanged(bool busy) {
    tree_->setEnabled(!busy);
    list_->setEnabled(!busy);
    for (int id : kBusyButtons)
        bar_->SetButtonState(id, busy ? 0 : 1);
    if (!busy)
        OnIdleRefresh();
    twl::SendToPage(twl::kDlgCallHistoryPage, WM_PAGE_IDLE_STATE, 0, busy ? 0 : 1);
}

void SmsPage::OnIdleRefresh() {
    if (BusyCount() > 0)
        return;
    BarInput in;
    in.broadcast = list_->ListMode() == SmsMessageList::kBroadcastMode;
    in.trash = current_ && current_ == folders_[kTrashFolder];
    in.currentReceived = list_->CurrentIsReceived();
    in.selected = list_->SelectedCount();
    in.canPaste = list_->CanPaste();
    const BarState s = BarStateFor(in);
    bar_->SetButtonState(kCmdReply, s.reply);
    bar_->SetButtonState(kCmdForward, s.forward);
    bar_->SetButtonState(kCmdCut, s.cut);
    bar_->SetButtonState(kCmdCopy, s.copy);
    bar_->SetButtonState(kCmdPaste, s.paste);
    bar_->SetButtonState(kCmdDelete, s.remove);
}

void SmsPage::UnreadChanged(int count, int trayIcon) {
    // The phone panel's badge follows the count wherever the user is.
    if (LcdWindowPanelApi* panel = page::PhonePanel())
        panel->ShowNewMessageCount(count);
    if (twl::FrameApi* frame = page::Frame()) {
        frame->SetUnreadMessages(count);
        if (trayIcon >= 0)
            frame->UpdateTrayIcon(trayIcon);
    }
}

void SmsPage::CheckStorageFull(int extra) {
    FolderStore* inbox = folders_[kHandsetInbox];
    FolderStore* outbox = folders_[kHandsetOutbox];
    bool on = false;
    if (inbox && outbox)
        on = inbox->GetItemCount() + outbox->GetItemCount() + extra >= core_->SimCapacity() + core_->ModemCapacity();
    if (twl::FrameApi* frame = page::Frame())
        frame->ShowSmsPaneIcon(on);
}

void SmsPage::showEvent(QShowEvent* event) {
    twl::SkinDialog::showEvent(event);
    // The popups hidden with the page come back with it.
    for (const QPointer<QWidget>& popup : hiddenPopups_)
        if (popup)
            popup->show();
    hiddenPopups_.clear();
    // The count once there is a folder to count.
    if (core_)
        list_->UpdateCount();
    if (QWidget* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    // The message the preview showed while the page was hidden is seen now.
    MarkPreviewedRead();
    twl::PostMessage(hwnd_, WM_CONTACTS_EDITED, 0, 0);
}

void SmsPage::hideEvent(QHideEvent* event) {
    hidingPopups_ = true;
    for (QWidget* popup : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(sendDlg_),
                           static_cast<QWidget*>(reader_), static_cast<QWidget*>(readDlg_),
                           static_cast<QWidget*>(opDlg_)}) {
        if (popup && popup->isVisible()) {
            hiddenPopups_.push_back(popup);
            popup->hide();
        }
    }
    hidingPopups_ = false;
    twl::SkinDialog::hideEvent(event);
}

void SmsPage::ShowPopup(QWidget* popup) {
    // One made while the page is hidden comes up with the page.
    if (isVisible())
        popup->show();
    else
        hiddenPopups_.push_back(popup);
}

void SmsPage::CloseReader() {
    if (reader_)
        reader_->hide();
    readerMessage_ = nullptr;
}

void SmsPage::OnContactsEdited(twl::LPARAM pending) {
    if (pending) {
        namesRefreshPending_ = true;
        return;
    }
    // Not while a popup shows names of its own (the editor object stays
    // when its window goes).
    if (!namesRefreshPending_ || editorBusy_ || readerBusy_ || sendDlg_ || readDlg_)
        return;
    namesRefreshPending_ = false;
    if (current_ && current_ != &doc_.CbStore() && current_ == doc_.m_pLastSmsFolder)
        ShowFolderKeepingChoice(current_);
}

// ---- MessageListHost ----

bool SmsPage::CallReady() {
    return doc_.GetAgent().State() > SYS_ATREADY;
}

bool SmsPage::OperationRunning() const {
    return operation_ && operation_->Running();
}

bool SmsPage::StorageJobRunning() const {
    return OperationRunning() || core_->Downloading();
}

bool SmsPage::RunOperation(const QString& caption, bool listed, const std::function<bool(OperationChain&)>& start) {
    // One job through the modem's memories at a time.
    if (StorageJobRunning()) {
        ShowError(kTextStorageBusy);
        return false;
    }
    // Records of a SIM that has left never reach the modem: the new SIM's
    // download comes first.
    if (listed && handsetStale_) {
        ShowError(otherSim_ ? kTextSimLeft : kTextSimOutAndBack);
        return false;
    }
    if (!operation_) {
        operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.IntTable(),
                                                      folders_[kHandsetInbox], folders_[kHandsetOutbox]);
        if (const NewMessageReceiver* receiver = core_ ? core_->Receiver() : nullptr)
            operation_->SetStaging(&receiver->Staging());
    }
    operationBusy_ = true;
    BeginBusy();
    const bool started = start(*operation_);
    // A chain that took nothing, or finished at once, has ended its section.
    if (operationBusy_ && !operation_->Running())
        Ended();
    else if (started && !caption.isEmpty())
        ShowOperation(caption);
    return started;
}

QString SmsPage::OptionMemory() {
    const QString memory = GetAppOptions().GetText(kOptionMemory);
    return memory.isEmpty() ? QStringLiteral("SM") : memory;
}

QString SmsPage::ResolveNames(const QString& numbers) {
    QString names;
    doc_.ResolveNumberListNames(numbers, names);
    return names;
}

uint64_t SmsPage::NamesRevision() {
    return doc_.NamesRevision();
}

QString SmsPage::ChannelName(int messageId) {
    return ReadCbChannelList(QString::number(messageId));
}

int SmsPage::Ask(const QString& text, unsigned type) {
    return twl::AppMessageBox(this, text, QString(), type);
}

void SmsPage::ShowError(const QString& text) {
    twl::AppMessageBox(this, text, QString(), twl::kMbOk);
}

void SmsPage::Added(FolderStore* folder, SMSMessage* record) {
    if (folder == folders_[kHandsetInbox])
        core_->InboxMessageAdded(*record);
    list_->AddRowOf(folder, record);
}

void SmsPage::Removed(FolderStore* folder, SMSMessage* record) {
    if (folder == folders_[kHandsetInbox])
        core_->InboxMessageRemoved(*record);
    clipboard_.Drop(record);
    if (record == readerMessage_)
        CloseReader();
    if (record == previewed_)
        ClearPreview();
    list_->RemoveRowOf(folder, record);
}

void SmsPage::Changed(SMSMessage* record) {
    list_->UpdateRow(record);
    if (record == previewed_) {
        previewed_ = nullptr;
        Preview();
    }
}

FolderStore* SmsPage::PcFolderFor(const SMSMessage& record) {
    return folders_[IsReceived(record.GetStatus()) ? kPcInbox : kPcOutbox];
}

bool SmsPage::SaveDataFile(QString& failure) {
    return doc_.SaveDataNow([&failure](const QString& text) { failure = text; });
}

void SmsPage::HoldDataSaves(bool hold) {
    doc_.HoldAutoSave(hold);
}

void SmsPage::Ended() {
    if (opDlg_) {
        opDlg_->deleteLater();
        opDlg_ = nullptr;
    }
    if (!operationBusy_)
        return;
    operationBusy_ = false;
    EndBusy();
    list_->UpdateCount();
    list_->setFocus();
    CheckStorageFull(0);
    CatchUpDownload();
    exitWaitOver_ = false;
    if (exitDone_ && !OperationRunning()) {
        // What the exit waited for is in the modem's memory, or kept in
        // "Draft" when the write failed.
        const std::function<void(bool)> done = std::move(exitDone_);
        exitDone_ = nullptr;
        done(true);
    }
}

ExitGuardApi::Answer SmsPage::ConfirmExit(std::function<void(bool goOn)> done) {
    if (exitDone_)
        return Answer::kWait;
    // Closing the editor clears its modified flag: a modified one is open,
    // shown or hidden with the page.
    if (editor_ && editor_->Modified()) {
        // The editor comes forward with its text and asks as closing it
        // would: Yes saves, No discards, Cancel keeps it open.
        if (!EditorMayBeReplaced())
            return Answer::kStay;
        if (editor_->Modified())
            editor_->Discard();  // No
    }
    if (!OperationRunning() || exitWaitOver_)
        return Answer::kGoOn;
    // A job through the modem's memories (the save, a move off the modem)
    // ends with the step that is out: a message it moves is then where it
    // belongs before the data file is written. A modem that keeps its answer
    // back holds the exit no longer than a contact editor's save; then the
    // exit goes on as one that does not wait (KeepTypedAtExit).
    operation_->Cancel();
    exitDone_ = std::move(done);
    const int wait = ++exitWaits_;
    QTimer::singleShot(kExitStepWaitMs, this, [this, wait] { ExitWaitOver(wait); });
    return Answer::kWait;
}

void SmsPage::ExitWaitOver(int wait) {
    if (wait != exitWaits_ || !exitDone_ || !OperationRunning())
        return;
    exitWaitOver_ = true;
    const std::function<void(bool)> done = std::move(exitDone_);
    exitDone_ = nullptr;
    done(true);
}

void SmsPage::KeepTypedAtExit() {
    exitDone_ = nullptr;
    // An exit that does not wait: a message on its way off the modem is
    // filed where it was going before the data file is written.
    if (operation_)
        operation_->Abandon();
    if (!editor_ || !editor_->Modified())
        return;
    // Kept as a new message where a message the user saves goes without a
    // folder of its own: the PC "Draft". A message opened for editing stays
    // as it was: nobody confirmed the change.
    if (editor_->HoldsNothing()) {
        editor_->Discard();
        return;
    }
    std::unique_ptr<SMSMessage> message = editor_->TypedMessage();
    editor_->Discard();
    ShowError(KeepInDraft(message) ? page::kKeptInDraft : kTextWriteFailed);
}

}  // namespace msg
