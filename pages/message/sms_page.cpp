#include "pages/message/sms_page.h"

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
#include "modem/link/base_services.h"
#include "pages/message/cb_join.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/folder_item.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_folder_ops.h"
#include "pages/message/sms_header_bar.h"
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
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <mutex>

namespace msg {
namespace {

constexpr unsigned kReqConfig = 20;
constexpr unsigned kReqImsi = 44;
constexpr unsigned kReqCbsInfo = 23;
constexpr int kStrFrom = 34555;
constexpr int kStrTo = 34553;
constexpr int kStrTime = 34554;
constexpr int kStrMessage = 34575;
constexpr int kStrPageCaption = 34631;
constexpr int kStrPleaseWait = 62216;
constexpr QSize kPageSize(590, 446);
// The view command that brings the message page up.
constexpr int kCmdShowMessagePage = 32774;
const QString kKeptInDraft = QStringLiteral("The message is kept in \"Draft\".");
// Commands the bar's buttons carry, in bar order (0: a gap).
constexpr int kBarCommands[] = {kCmdNewMessage, 0, kCmdReply, kCmdForward, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, 0};
// The buttons a busy section disables.
constexpr int kBusyButtons[] = {kCmdNewMessage, kCmdReply, kCmdForward, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete};

twl::FrameApi* Frame() {
    return twl::GetFrame();
}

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

LcdWindowPanelApi* PhonePanel() {
    return dynamic_cast<LcdWindowPanelApi*>(twl::GetPageByDialogId(twl::kDlgPhonePanel));
}

}  // namespace

SmsPage::SmsPage(twl::CTwlDoc& doc, QWidget* parent) : twl::SkinDialog(twl::kDlgMessagePage, parent), doc_(doc) {
    setObjectName(QStringLiteral("dlg_133"));
    SetDesignSize(kPageSize);
    // Built for the first paint while the data file still loads (below).
    const bool beforeData = doc_.DataLoadStarted() && !doc_.DataJoined();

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
    SelectFolder(folders_[kHandsetInbox]);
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
        list_->ShowFolder(folder);
        doc_.m_pLastSmsFolder = folder;
    }
    header_->update();
    if (list_->topLevelItemCount() == 0)
        ClearPreview();
    list_->UpdateCount();
    OnIdleRefresh();
}

void SmsPage::RefreshIfShown(const FolderStore* folder) {
    if (current_ == folder)
        ShowFolder(current_);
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
    if (m->GetStatus() == 1) {
        m->SetStatus(2);
        if (const int unread = core_->Unread(); unread > 0)
            SetUnread(unread - 1, unread - 1 == 0 ? kTrayChoose : -1);
        const std::vector<int> indexes = m->GetIndexList();
        if (!indexes.empty()) {
            const auto it = doc_.IntTable().pairs.find(ReadMarkKey(m->GetStorage(), indexes.front()));
            if (it != doc_.IntTable().pairs.end())
                it->second = 1;
        }
        list_->UpdateRow(m);
    }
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
    if (LcdWindowPanelApi* panel = PhonePanel())
        panel->ShowNewMessageCount(count);
    if (twl::FrameApi* frame = Frame()) {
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
    if (twl::FrameApi* frame = Frame())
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
        ShowFolder(current_);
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

bool SmsPage::RunOperation(const QString& caption, const std::function<bool(OperationChain&)>& start) {
    // One job through the modem's memories at a time.
    if (StorageJobRunning()) {
        ShowError(kTextStorageBusy);
        return false;
    }
    if (!operation_)
        operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.IntTable(),
                                                      folders_[kHandsetInbox], folders_[kHandsetOutbox]);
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
    if (!editor_ || !editor_->Modified())
        return Answer::kGoOn;
    // The editor comes forward with its text and asks as closing it would:
    // Yes saves, No discards, Cancel keeps it open.
    if (!EditorMayBeReplaced())
        return Answer::kStay;
    if (editor_->Modified())
        editor_->Discard();  // No
    if (!OperationRunning())
        return Answer::kGoOn;
    exitDone_ = std::move(done);
    return Answer::kWait;
}

void SmsPage::KeepTypedAtExit() {
    exitDone_ = nullptr;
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
    ShowError(KeepInDraft(message) ? kKeptInDraft : kTextWriteFailed);
}

// ---- commands ----

void SmsPage::RunCommand(int id) {
    FillFromData();
    if (BusyCount() > 0 && id != kCmdNewMessage)
        return;
    switch (id) {
    case kCmdNewMessage: NewMessage(); break;
    case kCmdOpen: OpenCurrent(); break;
    case kCmdReply: Reply(); break;
    case kCmdForward: Forward(); break;
    case kCmdSend: SendSelected(); break;
    case kCmdCall: Call(); break;
    case kCmdCut: list_->Cut(); break;
    case kCmdCopy:
        if (QWidget* focus = QApplication::focusWidget(); focus == peer_ || focus == time_) {
            static_cast<twl::PreviewEdit*>(focus)->copy();
        } else if (focus == body_) {
            body_->copy();
        } else {
            list_->Copy();
        }
        break;
    case kCmdPaste: list_->Paste(current_); break;
    case kCmdDelete: Delete(); break;
    case kCmdRestore: Restore(); break;
    default: break;
    }
    OnIdleRefresh();
}

void SmsPage::Delete() {
    if (list_->ListMode() == SmsMessageList::kBroadcastMode)
        list_->DeleteBroadcast();
    else
        list_->Delete();
}

void SmsPage::Restore() {
    list_->Restore();
}

void SmsPage::Call() {
    const SMSMessage* m = list_->CurrentMessage();
    if (!m)
        return;
    QString number = m->GetNumber();
    const qsizetype cut = number.indexOf(QRegularExpression(QStringLiteral("[,;]")));
    if (cut >= 0)
        number.truncate(cut);
    if (LcdWindowPanelApi* panel = PhonePanel())
        panel->DialNumber(number, QStringLiteral("#TO*FIND#"));
}

FolderStore* SmsPage::FolderOf(const SMSMessage* message) const {
    return FindFolderOf(doc_.SmsStore(), message);
}

bool SmsPage::SendMessageTo(const QString& number) {
    FillFromData();
    if (sendDlg_) {
        twl::AppMessageBox(this, kTextCannotSendNow, QString(), twl::kMbOk);
        return false;
    }
    return OpenEditor(number, QString());
}

bool SmsPage::EditorMayBeReplaced() {
    if (!editor_ || !editor_->Modified())
        return true;
    // Text the user typed is never replaced silently: the editor comes
    // forward with its text and asks as closing it would.
    if (!isVisible())
        twl::SendPageCommand(kCmdShowMessagePage);
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
    return editor_->ConfirmClose();
}

bool SmsPage::OpenEditor(const QString& recipients, const QString& body, SMSMessage* opened, Opened as) {
    // Typed text is never replaced without asking; while the user is asked,
    // the message the editor is to open on is held by identity.
    const bool asks = editor_ && editor_->Modified();
    const RecordRef ref = RefOf(FolderOf(opened), opened);
    if (!EditorMayBeReplaced())
        return false;
    if (opened && asks) {
        opened = FindRecord(doc_.SmsStore(), ref);
        if (!opened) {
            ShowError(SkippedText(1));
            return false;
        }
    }
    const bool editsOpened = opened && as == Opened::kEdited;
    if (!editor_) {
        editor_ = new MessageEditorDlg(*this, this);
        editor_->installEventFilter(this);  // its showing and hiding is a busy section
    }
    editor_->SetContent(recipients, body, opened, editsOpened);
    editor_->show();
    editor_->raise();
    return true;
}

void SmsPage::NewMessage() {
    if (folders_.PcMessageCount() >= kPcFolderLimit) {
        twl::AppMessageBox(this, kTextPcFull, QString(), twl::kMbOk);
        return;
    }
    OpenEditor(QString(), QString());
}

void SmsPage::Reply() {
    ReplyTo(list_->CurrentMessage());
}

void SmsPage::Forward() {
    ForwardMessage(list_->CurrentMessage());
}

void SmsPage::ReplyTo(const SMSMessage* m) {
    // The original message is left as it is.
    if (m) {
        const QString number = m->GetNumber();
        OpenEditor(number, QString());
    }
}

void SmsPage::ForwardMessage(SMSMessage* m) {
    // The forward carries the whole message: pictures, melodies and formats.
    if (m) {
        QString text;
        m->GetTextW(text);
        OpenEditor(QString(), text, m, Opened::kCopied);
    }
}

void SmsPage::OpenCurrent() {
    SMSMessage* m = list_->CurrentMessage();
    if (!m)
        return;
    QString text;
    m->GetTextW(text);
    // A stored message opens for editing; a received one in the reader. A
    // sent message is a starting point: saving it stores a new message.
    if (IsReceived(m->GetStatus()))
        OpenReader(m);
    else if (folders_.IsWithin(current_, kSentFolder))
        OpenEditor(m->GetNumber(), text, m, Opened::kCopied);
    else
        OpenEditor(m->GetNumber(), text, m);
}

// ---- sending ----

void SmsPage::SendSelected() {
    if (!folders_[kPcOutbox] || sendDlg_)
        return;
    std::vector<SMSMessage*> sources;
    for (SMSMessage* m : list_->SelectedMessages())
        if (m && Accepts(folders_[kPcOutbox], *m))
            sources.push_back(m);
    sendBatch_.Set(AcceptedCopies(sources, folders_[kPcOutbox]), RefsOf(list_->Shown(), sources));
    SendList();
}

void SmsPage::OpenReader(SMSMessage* message) {
    if (!reader_) {
        reader_ = new MessageReaderDlg(this);
        reader_->installEventFilter(this);  // its showing and hiding is a busy section
        // The commands run on the message the reader shows, whatever row
        // the list has selected meanwhile.
        connect(reader_, &MessageReaderDlg::Command, this, [this](int id) {
            SMSMessage* shown = readerMessage_;
            if (id == kCmdNewMessage)
                NewMessage();
            else if (id == kCmdReply)
                ReplyTo(shown);
            else if (id == kCmdForward)
                ForwardMessage(shown);
        });
        connect(reader_, &MessageReaderDlg::Closed, this, &SmsPage::CloseReader);
    }
    readerMessage_ = message;
    QString text;
    message->GetTextW(text);
    struct tm t {};
    message->GetTime(t);
    reader_->SetContent(message->GetNumber(), TimeText(t), text, message);
    reader_->show();
    reader_->raise();
}

bool SmsPage::SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) {
    if (sendDlg_) {
        // One send at a time: the editor keeps its text.
        ShowError(kTextCannotSendNow);
        return false;
    }
    // An edited draft is sent as edited, and the draft keeps the edits.
    if (original) {
        FolderStore* folder = FolderOf(original);
        if (folder && !folders_.IsHandset(folder)) {
            {
                std::lock_guard lock(folder->Mutex());
                *original = *message;
            }
            Changed(original);
        }
    }
    std::vector<std::unique_ptr<SMSMessage>> list;
    list.push_back(std::move(message));
    sendBatch_.Set(std::move(list), {RefOf(FolderOf(original), original)});
    SendList();
    return true;
}

void SmsPage::SendList() {
    if (!folders_[kSentFolder])
        return;
    const std::vector<SMSMessage*> sources = sendBatch_.Messages();
    sendDlg_ = new SmsSendDlg(*sendRequests_, this);
    connect(sendDlg_, &SmsSendDlg::Finished, this, &SmsPage::KeepSent);
    connect(sendDlg_, &SmsSendDlg::Done, this, &SmsPage::SendDone);
    if (sources.empty() || !sendDlg_->Prepare(sources)) {
        delete sendDlg_;
        sendDlg_ = nullptr;
        sendBatch_.Clear();
        twl::AppMessageBox(this, kTextSendFailed, QString(), twl::kMbOk);
        return;
    }
    BeginBusy();
    sendDlg_->show();
    sendDlg_->Start();
}

void SmsPage::OnSendReply(const SmsReply& reply) {
    if (reply.id == kReqSend && sendDlg_)
        sendDlg_->OnReply(reply.ok != 0);
    else if (operation_ && (reply.id == kReqWrite || reply.id == kReqReplace))
        operation_->OnWriteReply(reply.ok != 0);
    else if (operation_ && reply.id == kReqEraseOut)
        operation_->OnEraseReply(EraseOutcomeOf(reply.ok != 0, reply.result));
    if (opDlg_)
        opDlg_->Update();
}

void SmsPage::ShowOperation(const QString& title) {
    // A chain that ended at once (every request refused) needs no window.
    if (!operation_ || !operation_->Running() || opDlg_)
        return;
    opDlg_ = new SmsOperationDlg(title, *operation_, this);
    ShowPopup(opDlg_);
}


void SmsPage::KeepSent() {
    // As soon as every job has its outcome, not when the dialog closes: the
    // program may end first. With "Save Sent Message" set what was sent is
    // kept in "Sent Message"; a message that missed any recipient stays in
    // the PC "Outbox" for those it missed, so its text is not lost.
    if (!sendDlg_)
        return;
    const bool keepSent = GetConfigInt(QStringLiteral("SMSSetting"), QStringLiteral("SaveSentMsg"), 0) != 0;
    const SendBatch::Kept kept = sendBatch_.Keep(folders_, keepSent, doc_.SmsStore(), sendDlg_->Chain().Outcomes());
    for (const auto& [folder, record] : kept.added)
        list_->AddRowOf(folder, record);
    for (SMSMessage* record : kept.changed)
        Changed(record);
    list_->UpdateCount();
}

void SmsPage::SendDone() {
    sendDlg_->deleteLater();
    sendDlg_ = nullptr;
    EndBusy();
    list_->UpdateCount();
    twl::PostMessage(hwnd_, WM_CONTACTS_EDITED, 0, 0);
}

void SmsPage::SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) {
    // The editor is tied to its record: whatever rows moved meanwhile, only
    // that record is replaced, and only while it is still stored.
    FolderStore* folder = original ? FolderOf(original) : nullptr;
    if (folder && !folders_.IsHandset(folder)) {
        {
            std::lock_guard lock(folder->Mutex());
            *original = *message;
        }
        Changed(original);
        return;
    }
    if (folder && folders_.IsHandset(folder)) {
        if (StorageJobRunning()) {
            KeepUnwritten(std::move(message), kTextStorageBusy);
            return;
        }
        if (!RunOperation(QString(), [&](OperationChain& chain) { return chain.Replace(folder, original, std::move(message)); }) &&
            message)
            KeepUnwritten(std::move(message), QStringLiteral("Failed to save the message!"));
        return;
    }
    if (FolderStore* draft = folders_[kDraftFolder])
        list_->StoreNew(draft, std::move(message));
}

void SmsPage::SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) {
    if (!folder)
        return;
    if (folders_.IsHandset(folder) && StorageJobRunning()) {
        KeepUnwritten(std::move(message), kTextStorageBusy);
        return;
    }
    if (!list_->StoreNew(folder, std::move(message)) && message)
        KeepUnwritten(std::move(message), kTextWriteFailed);
}

void SmsPage::EditorWriteFailed(std::unique_ptr<SMSMessage> message) {
    KeepUnwritten(std::move(message), kTextWriteFailed);
}

bool SmsPage::KeepInDraft(std::unique_ptr<SMSMessage>& message) {
    FolderStore* draft = folders_[kDraftFolder];
    if (!message || !draft)
        return false;
    // Kept on the PC: it holds no location of a modem memory.
    message->SetStorage(QStringLiteral("PC"));
    message->fields().storageIndexes.clear();
    list_->StoreNew(draft, std::move(message));
    return true;
}

void SmsPage::KeepUnwritten(std::unique_ptr<SMSMessage> message, const QString& error) {
    // What could not go into a modem memory is kept on the PC.
    ShowError(KeepInDraft(message) ? error + QStringLiteral("\n\n") + kKeptInDraft : error);
}


// ---- reports and replies ----

void SmsPage::OnReport(twl::WPARAM id, twl::LPARAM value) {
    switch (static_cast<int>(id)) {
    case URC_SYSSTATE:
        if (value)
            OnSystemState(reinterpret_cast<CUrcSysState*>(value)->m_value.first);
        break;
    case URC_SMSREADY:
        if (value)
            OnSmsReady(reinterpret_cast<CUrcFlag*>(value)->m_value);
        break;
    case URC_CMTI:
        if (value) {
            const CMsgInd& ind = reinterpret_cast<CUrcMsgInd*>(value)->m_value;
            core_->OnNewMessageReport(ind.storage, ind.index, ind.third);
        }
        break;
    case URC_CIEV:
        if (value) {
            const QString v = reinterpret_cast<CUrcMsgStatus*>(value)->m_value.value;
            if (core_->OnStorageIndicator(v))
                twl::AppMessageBox(this, QStringLiteral("The SMS Storage is full."), QString(), twl::kMbOk);
        }
        break;
    case URC_CBM:
        OnBroadcast(value);
        break;
    case URC_ETWS:
        OnWarning(value);
        break;
    default:
        break;
    }
    ReleaseLParam(value);
}

void SmsPage::OnSystemState(int state) {
    CBrenvik& agent = doc_.GetAgent();
    if (state >= SYS_PINREADY) {
        if (!smsReadyRegistered_)
            agent.RegisterURC(URC_SMSREADY, hwnd_, WM_AGENT_URC);
        smsReadyRegistered_ = true;
        // Messages of the modem's memories may be gone with the SIM.
        if (clipboard_.HoldsNonPc())
            clipboard_.Clear();
        return;
    }
    if (smsReadyRegistered_)
        agent.DeregisterURC(URC_SMSREADY, hwnd_);
    smsReadyRegistered_ = false;
    smsReady_ = 0;
    downloadAfterBoxes_ = false;
    SetUnread(0, -1);
    if (auto* history = dynamic_cast<CHFormViewApi*>(twl::GetPageByDialogId(twl::kDlgCallHistoryPage)))
        history->SetCallIndication(0);
}

void SmsPage::OnSmsReady(int value) {
    smsReady_ = value;
    if (!value)
        downloadAfterBoxes_ = false;
    if (value)
        doc_.GetAgent().ConfigSMS(hwnd_, WM_AGENT_REPLY, kReqConfig, 0);
}

void SmsPage::OnAgentReply(twl::WPARAM w, twl::LPARAM l) {
    const unsigned id = ReplyId(w);
    const int result = ReplyCode(w);
    if (id == kReqConfig) {
        doc_.GetAgent().QueryIMSI(hwnd_, WM_AGENT_REPLY, kReqImsi, 0);
    } else if (id == kReqImsi) {
        if (result == 0 && l)
            AdoptSim(doc_.IntTable(), static_cast<CRespType<QString>*>(reinterpret_cast<CResponse*>(l))->m_value);
        // A batch operation through the modem's memories finishes first.
        if (!(operation_ && operation_->Running())) {
            RefreshMessageFolders(doc_.SmsStore());
            // A box's code may work on the messages the download replaces:
            // the download waits until the last box has closed.
            downloadAfterBoxes_ = twl::GetModalDepth() != 0;
            if (!downloadAfterBoxes_)
                core_->StartDownload();
        }
    } else if (id == kReqCbsInfo) {
        twl::TraceWrite("Response get cbs information.\n");
        auto* settings = dynamic_cast<CbsInfoApi*>(twl::GetPageByDialogId(twl::kDlgSettingsPage));
        if (result == 0 && l && settings) {
            auto* reply = reinterpret_cast<CResponse*>(l);
            reply->AddRef();  // the settings page releases it
            settings->OnCbsInfo(reply);
        }
    }
    ReleaseLParam(l);
}

// ---- download and new messages ----

void SmsPage::CatchUpDownload() {
    // An operation through the modem's memories ends first (Ended).
    if (!downloadAfterBoxes_ || twl::GetModalDepth() != 0 || twl::ExitRuns() || OperationRunning())
        return;
    downloadAfterBoxes_ = false;
    // A download that runs reads what the modem holds already.
    if (SmsServiceReady() && !core_->Downloading())
        core_->StartDownload();
}

void SmsPage::HandsetFoldersEmptying() {
    namesRefreshPending_ = false;
    clipboard_.Clear();
    if (current_ == folders_[kHandsetInbox] || current_ == folders_[kHandsetOutbox]) {
        list_->ClearRows();
        ClearPreview();
    }
    if (editor_ && folders_.IsHandset(FolderOf(editor_->Opened())))
        editor_->Detach();
    if (readerMessage_ && folders_.IsHandset(FolderOf(readerMessage_)))
        CloseReader();
}

void SmsPage::ShowReading(ReadChain& chain) {
    readDlg_ = new SmsReadDlg(chain, this);
    ShowPopup(readDlg_);
}

void SmsPage::UpdateReading() {
    if (readDlg_)
        readDlg_->Update();
}

void SmsPage::CloseReading() {
    delete readDlg_;
    readDlg_ = nullptr;
}

void SmsPage::DownloadEnded(bool ok) {
    if (!ok) {
        twl::AppMessageBox(this, QStringLiteral("There is no available message or it's disconnected!"), QString(),
                           twl::kMbOk);
        return;
    }
    RefreshMessageFolders(doc_.SmsStore());
    for (int k = 0; k < kBuiltInCount; ++k) {
        if (QTreeWidgetItem* item = tree_->ItemOf(folders_[k]))
            item->setText(0, BuiltInName(k));
    }
    SelectFolder(folders_[kHandsetInbox]);
    CheckStorageFull(0);
}

void SmsPage::NewMessagesFiled(int filed, const std::vector<SMSMessage*>& completed) {
    // A message the inbox showed incomplete got its missing parts in place.
    for (SMSMessage* row : completed)
        Changed(row);
    if (filed <= 0)
        return;
    // The new-message alert (sound, flashing) through the phone panel, or
    // straight through the frame in a program without one.
    if (LcdWindowPanelApi* panel = PhonePanel())
        panel->StartFrameAlert(2);
    else if (twl::FrameApi* frame = Frame())
        frame->StartAlert(2);
    // While the user works in a popup, answers a question or an operation
    // runs the folder shown stays; otherwise the inbox comes up with the new
    // message.
    if (BusyCount() == 0 && twl::GetModalDepth() == 0)
        SelectFolder(folders_[kHandsetInbox]);
    else
        RefreshIfShown(folders_[kHandsetInbox]);
    // The new messages are in the inbox already: nothing extra to count.
    CheckStorageFull(0);
}

// ---- cell broadcast and ETWS ----

void SmsPage::OnBroadcast(twl::LPARAM value) {
    if (!value)
        return;
    const CCbMsgInd& ind = reinterpret_cast<CUrcCbm*>(value)->m_value;
    auto page = std::make_unique<CbMessage>();
    page->SetPduLength(static_cast<uint8_t>(ind.first));
    page->SetTimeNow();
    if (!page->DecodePdu(ind.text))
        return;
    page->SetRat(ind.last);
    // A broadcast listed already is neither listed nor announced again.
    if (IsRepeatedBroadcast(doc_.CbStore(), *page))
        return;
    const CbMessage probe = *page;
    doc_.CbStore().AddItem(page.release());
    CbJoinResult joined = JoinBroadcastPages(doc_.CbStore());
    // Rows never outlive their records: the list is rebuilt before the
    // records the join took away are freed with the result.
    RefreshIfShown(&doc_.CbStore());
    if (FindBroadcastOf(doc_.CbStore(), probe))
        twl::AppMessageBox(this, QStringLiteral("New Broadcast message arrived."), QString(), twl::kMbOk);
}

void SmsPage::OnWarning(twl::LPARAM value) {
    if (!value)
        return;
    const CEtwsMsgInd& ind = reinterpret_cast<CUrcEtws*>(value)->m_value;
    auto warning = std::make_unique<EtwsMessage>(ind.second, ind.text1, static_cast<uint16_t>(ind.third), ind.first,
                                                 ind.text2);
    warning->SetRat(ind.last);
    if (IsDuplicateWarning(doc_.EtwsStore(), *warning))
        return;
    const QString text = WarningText(*warning);
    const int channel = warning->MessageId();
    const bool alert = warning->UserAlert() != 0;
    doc_.EtwsStore().AddItem(warning.release());
    if (alert) {
        const QString sound = ModuleDir() + QStringLiteral("Tones/notify.wav");
        if (!twl::audio::ProgramSoundPlayer().PlayFile(sound.toStdString(), twl::audio::PlayMode::kOnce))
            QApplication::beep();
    }
    twl::TraceWrite("the channel number is:" + std::to_string(channel) + "\n");
    doc_.GetAgent().GetCBSInfo(hwnd_, WM_AGENT_REPLY, kReqCbsInfo, 1, QString::number(channel), 0);
    twl::AppMessageBox(this, text, QString(), twl::kMbOk | twl::kMbIconExclamation);
}

}  // namespace msg
