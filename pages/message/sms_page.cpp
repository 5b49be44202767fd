#include "pages/message/sms_page.h"

#include "app/core/record_funcs.h"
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
#include "pages/message/sms_chains.h"
#include "pages/message/sms_rows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace msg {
namespace {

constexpr unsigned kReqConfig = 20;
constexpr unsigned kReqImsi = 44;
constexpr unsigned kReqCbsInfo = 23;
constexpr int kRoleFolder = Qt::UserRole + 1;
constexpr int kRoleRecord = Qt::UserRole + 2;

QString Str(int id) {
    return twl::LoadString(twl::StringId{static_cast<std::uint32_t>(id)});
}

void AddFolderItems(QTreeWidgetItem* parent, FolderStore* folder) {
    folder->ForEachSubfolderLocked([parent](FolderStore* child) {
        auto* item = new QTreeWidgetItem(parent, {child->GetName()});
        item->setData(0, kRoleFolder, QVariant::fromValue(static_cast<void*>(child)));
        AddFolderItems(item, child);
    });
}

}  // namespace

SmsPage::SmsPage(twl::CTwlDoc& doc, QWidget* parent) : twl::SkinDialog(twl::kDlgMessagePage, parent), doc_(doc) {
    setObjectName(QStringLiteral("dlg_133"));
    BuildMessageFolders(doc_.m_smsStore, doc_.m_cbStore);
    folders_ = FindFolders(doc_.m_smsStore);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(twl::ControlName(1557));
    tree_->setHeaderHidden(true);
    list_ = new QTreeWidget(this);
    list_->setObjectName(twl::ControlName(1558));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    caption_ = new QLabel(Str(34631).isEmpty() ? QStringLiteral("Message") : Str(34631), this);
    caption_->setObjectName(twl::ControlName(1573));
    QFont bold = caption_->font();
    bold.setPointSize(12);
    bold.setBold(true);
    caption_->setFont(bold);
    peerCaption_ = new QLabel(QStringLiteral("From :"), this);
    peer_ = new QLineEdit(this);
    peer_->setObjectName(twl::ControlName(1078));
    peer_->setReadOnly(true);
    time_ = new QLineEdit(this);
    time_->setObjectName(twl::ControlName(1079));
    time_->setReadOnly(true);
    body_ = new EmsRichEdit(this);
    body_->setObjectName(twl::ControlName(1077));
    body_->setReadOnly(true);

    auto* preview = new QWidget(this);
    auto* grid = new QGridLayout(preview);
    grid->addWidget(peerCaption_, 0, 0);
    grid->addWidget(peer_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Time :"), preview), 1, 0);
    grid->addWidget(time_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Message :"), preview), 2, 0, Qt::AlignTop);
    grid->addWidget(body_, 2, 1);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(caption_);
    auto* vsplit = new QSplitter(Qt::Vertical, right);
    vsplit->addWidget(list_);
    vsplit->addWidget(preview);
    vsplit->setStretchFactor(0, 3);
    vsplit->setStretchFactor(1, 2);
    rightLayout->addWidget(vsplit);
    auto* hsplit = new QSplitter(Qt::Horizontal, this);
    hsplit->addWidget(tree_);
    hsplit->addWidget(right);
    hsplit->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    const struct {
        int id;
        const char* text;
        void (SmsPage::*run)();
    } commands[] = {{34538, "New Message", &SmsPage::NewMessage},
                    {34540, "Reply", &SmsPage::Reply},
                    {34541, "Forward", &SmsPage::Forward},
                    {34539, "Open", &SmsPage::OpenCurrent},
                    {57632, "Delete", &SmsPage::Delete},
                    {34911, "Restore", &SmsPage::Restore}};
    for (const auto& c : commands) {
        auto* b = new QPushButton(QString::fromLatin1(c.text), this);
        b->setObjectName(QStringLiteral("cmd_%1").arg(c.id));
        connect(b, &QPushButton::clicked, this, c.run);
        bar->addWidget(b);
    }
    bar->addStretch();
    layout->addLayout(bar);
    layout->addWidget(hsplit);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (current_ != &doc_.m_cbStore)
            OpenCurrent();
    });

    BuildTree();
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowFolder(static_cast<FolderStore*>(item->data(0, kRoleFolder).value<void*>()));
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SmsPage::Preview);
    hsplit->setSizes({200, 560});
    SelectFolder(folders_[kHandsetInbox]);

    hwnd_ = twl::CreateMessageWindow(doc_.Loop(), [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        if (m == WM_AGENT_URC) {
            OnReport(w, l);
            return twl::LRESULT{0};
        }
        if (m == WM_AGENT_REPLY) {
            OnAgentReply(w, l);
            return twl::LRESULT{0};
        }
        return twl::DefWindowProc(h, m, w, l);
    });
    CBrenvik& agent = doc_.GetAgent();
    downloadRequests_ =
        std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { OnDownloadReply(r); });
    newRequests_ = std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { OnNewReply(r); });
    sendRequests_ =
        std::make_unique<AgentSmsRequests>(agent, doc_.Loop(), [this](const SmsReply& r) { OnSendReply(r); });
    if (folders_[kHandsetInbox])
        receiver_ = std::make_unique<NewMessageReceiver>(*newRequests_, *folders_[kHandsetInbox], doc_.m_intTable);
    for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CIEV, URC_CBM, URC_ETWS})
        agent.RegisterURC(id, hwnd_, WM_AGENT_URC);
}

SmsPage::~SmsPage() {
    CBrenvik& agent = doc_.GetAgent();
    for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CIEV, URC_CBM, URC_ETWS, URC_SMSREADY})
        agent.DeregisterURC(id, hwnd_);
    twl::DestroyWindow(hwnd_);
}

void SmsPage::BuildTree() {
    tree_->clear();
    auto* root = tree_->invisibleRootItem();
    AddFolderItems(root, &doc_.m_smsStore);
    auto* cb = new QTreeWidgetItem(root, {doc_.m_cbStore.GetName()});
    cb->setData(0, kRoleFolder, QVariant::fromValue(static_cast<void*>(&doc_.m_cbStore)));
    tree_->expandAll();
}

void SmsPage::SelectFolder(FolderStore* folder) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, kRoleFolder).value<void*>() == folder) {
            tree_->setCurrentItem(*it);  // shows it
            return;
        }
    }
    ShowFolder(folder);
}

void SmsPage::ShowFolder(FolderStore* folder) {
    current_ = folder;
    list_->clear();
    body_->LoadEms(nullptr, true);
    peer_->clear();
    time_->clear();
    if (!folder)
        return;
    {
        std::lock_guard lock(folder->Mutex());
        caption_->setText(folder->GetName());
    }
    if (folder == &doc_.m_cbStore) {
        list_->setHeaderLabels({QStringLiteral("Channel Number"), QStringLiteral("NET"), QStringLiteral("Time"),
                                QStringLiteral("Message")});
        folder->ForEachItemLocked<CbMessage>([this](CbMessage* m) {
            if (!m->complete)
                return;
            QString rat;
            m->GetRatText(rat);
            struct tm t {};
            m->GetTime(t);
            auto* row = new QTreeWidgetItem(list_, {ChannelText(QString(), m->GetMessageId()), rat, TimeText(t),
                                                    BroadcastText(*m)});
            row->setData(0, kRoleRecord, QVariant::fromValue(static_cast<void*>(m)));
        });
    } else {
        list_->setHeaderLabels({QStringLiteral("Memory"), QStringLiteral("NET"), QStringLiteral("From/To"),
                                QStringLiteral("Time"), QStringLiteral("Message")});
        peerCaption_->setText(FolderDirection(folder) == 0 ? QStringLiteral("From :") : QStringLiteral("To :"));
        folder->ForEachItemLocked<SMSMessage>([this](SMSMessage* m) {
            QString names;
            doc_.ResolveNumberListNames(m->GetNumber(), names);
            struct tm t {};
            m->GetTime(t);
            QString text;
            if (m->GetEmsData())
                EmsMessageToText(m->GetEmsData(), text);
            else
                m->GetTextW(text);
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            auto* row =
                new QTreeWidgetItem(list_, {MemoryText(m->GetStorage()), m->GetRatText(), names, TimeText(t), text});
            row->setData(0, kRoleRecord, QVariant::fromValue(static_cast<void*>(m)));
        });
    }
    list_->header()->resizeSection(0, 60);
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    if (folder != &doc_.m_cbStore)
        doc_.m_pLastSmsFolder = folder;
    ShowCount();
}

void SmsPage::ShowCount() {
    const int k = folders_.IndexOf(current_);
    if (current_ == &doc_.m_cbStore || k == kSmsRoot || k == kHandsetGroup || k == kPcGroup)
        twl::SetMainStatusText(QStringLiteral("Ready"));
    else
        twl::SetMainStatusText(QStringLiteral("%1 %2").arg(list_->topLevelItemCount()).arg(Str(34613)));
}

void SmsPage::Preview() {
    QTreeWidgetItem* row = list_->currentItem();
    if (!row || !current_) {
        peer_->clear();
        time_->clear();
        body_->LoadEms(nullptr, true);
        return;
    }
    void* record = row->data(0, kRoleRecord).value<void*>();
    if (current_ == &doc_.m_cbStore) {
        auto* m = static_cast<CbMessage*>(record);
        struct tm t {};
        m->GetTime(t);
        peer_->clear();
        time_->setText(TimeText(t));
        body_->setPlainText(BroadcastText(*m));
        return;
    }
    auto* m = static_cast<SMSMessage*>(record);
    QString names;
    doc_.ResolveNumberListNames(m->GetNumber(), names);
    struct tm t {};
    m->GetTime(t);
    peerCaption_->setText(IsReceived(m->GetStatus()) ? QStringLiteral("From :") : QStringLiteral("To :"));
    if (m->GetStatus() == 1) {
        m->SetStatus(2);
        if (unread_ > 0)
            --unread_;
        const std::vector<int> indexes = m->GetIndexList();
        if (!indexes.empty()) {
            const auto it = doc_.m_intTable.pairs.find(ReadMarkKey(m->GetStorage(), indexes.front()));
            if (it != doc_.m_intTable.pairs.end())
                it->second = 1;
        }
    }
    peer_->setText(names);
    time_->setText(TimeText(t));
    const int k = folders_.IndexOf(current_);
    const bool group = k == kSmsRoot || k == kHandsetGroup || k == kPcGroup;
    if (m->GetEmsData() && !group) {
        body_->LoadEms(m->GetEmsData());
    } else {
        QString text;
        m->GetTextW(text);
        body_->LoadEms(nullptr, true);
        body_->setPlainText(group ? QString() : text);
    }
}

SMSMessage* SmsPage::CurrentMessage() const {
    QTreeWidgetItem* row = list_->currentItem();
    if (!row || current_ == &doc_.m_cbStore)
        return nullptr;
    return static_cast<SMSMessage*>(row->data(0, kRoleRecord).value<void*>());
}

std::vector<void*> SmsPage::SelectedRecords() const {
    std::vector<void*> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (row->isSelected())
            out.push_back(row->data(0, kRoleRecord).value<void*>());
    }
    return out;
}

void SmsPage::Delete() {
    const std::vector<void*> records = SelectedRecords();
    if (records.empty() || !current_)
        return;
    const bool forGood = current_ == &doc_.m_cbStore || folders_.IsWithin(current_, kTrashFolder);
    const QString question =
        forGood ? QStringLiteral("Are you sure to delete?") : QStringLiteral("Do you want to delete the message(s)?");
    if (twl::AppMessageBox(this, question, QString(), twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
        return;
    FolderStore* folder = current_;
    if (forGood) {
        list_->clear();  // no row outlives its record
        for (void* r : records)
            folder->DeleteItem(r);
        ShowFolder(folder);
        return;
    }
    FolderStore* trash = folders_[kTrashFolder];
    if (!trash)
        return;
    const int origin = OriginCode(folders_, folder);
    std::vector<SMSMessage*> messages;
    for (void* r : records) {
        auto* m = static_cast<SMSMessage*>(r);
        m->SetPendingOp(origin);
        messages.push_back(m);
    }
    if (folders_.IsHandset(folder)) {
        // Erased from the modem one by one, then kept in the "Trash Can".
        if (!operation_)
            operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.m_intTable,
                                                          folders_[kHandsetInbox], folders_[kHandsetOutbox]);
        if (!operation_->MoveOut(messages, folder, trash))
            ShowError(QStringLiteral("Failed to move message(s)!"));
        else
            ShowOperation(QStringLiteral("Deleting Message(s)..."));
        return;
    }
    list_->clear();
    for (SMSMessage* m : messages)
        folder->MoveItem(m, *trash);
    ShowFolder(folder);
}

void SmsPage::Restore() {
    if (!folders_.IsWithin(current_, kTrashFolder))
        return;
    FolderStore* trash = current_;
    std::vector<SMSMessage*> toModem;
    const std::vector<void*> records = SelectedRecords();
    list_->clear();  // no row outlives its record
    for (void* r : records) {
        auto* m = static_cast<SMSMessage*>(r);
        const int code = m->GetPendingOp();
        if (code == 0 || code == 1) {
            toModem.push_back(m);
        } else if (FolderStore* target = RestoreTarget(folders_, code)) {
            if (folders_.PcMessageCount() >= kPcFolderLimit) {
                ShowError(QStringLiteral("Exceed maximum storage of PC folder. "));
                break;
            }
            m->SetPendingOp(7);
            trash->MoveItem(m, *target);
        }
    }
    ShowFolder(trash);
    if (!toModem.empty()) {
        if (!operation_)
            operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.m_intTable,
                                                          folders_[kHandsetInbox], folders_[kHandsetOutbox]);
        if (!operation_->MoveIn(toModem, trash, folders_[kHandsetInbox], QStringLiteral("SM"), true, true))
            ShowError(QStringLiteral("Failed to move message(s)!"));
        else
            ShowOperation(QStringLiteral("Moving Message(s)..."));
    }
}

FolderStore* SmsPage::FolderOf(const SMSMessage* message) const {
    for (int k = 0; k < kBuiltInCount; ++k) {
        FolderStore* f = folders_[k];
        if (f && f->ItemType(message))
            return f;
    }
    return nullptr;
}

bool SmsPage::SendMessageTo(const QString& number) {
    if (sendDlg_) {
        twl::AppMessageBox(this, QStringLiteral("Can't send message now!"), QString(), twl::kMbOk);
        return false;
    }
    OpenEditor(number, QString(), nullptr);
    return true;
}

void SmsPage::OpenEditor(const QString& recipients, const QString& body, SMSMessage* original) {
    if (!editor_)
        editor_ = new MessageEditorDlg(*this, this);
    editor_->SetContent(recipients, body, original);
    editor_->show();
    editor_->raise();
}

void SmsPage::NewMessage() {
    if (folders_.PcMessageCount() >= kPcFolderLimit) {
        twl::AppMessageBox(this, QStringLiteral("Exceed maximum storage of PC folder. "), QString(), twl::kMbOk);
        return;
    }
    OpenEditor(QString(), QString(), nullptr);
}

void SmsPage::Reply() {
    // The original message is left as it is.
    if (const SMSMessage* m = CurrentMessage())
        OpenEditor(m->GetNumber(), QString(), nullptr);
}

void SmsPage::Forward() {
    if (const SMSMessage* m = CurrentMessage()) {
        QString text;
        m->GetTextW(text);
        OpenEditor(QString(), text, nullptr);
    }
}

void SmsPage::OpenCurrent() {
    SMSMessage* m = CurrentMessage();
    if (!m)
        return;
    QString text;
    m->GetTextW(text);
    // A stored message opens for editing; a received one in the reader.
    if (IsReceived(m->GetStatus()))
        OpenReader(m);
    else
        OpenEditor(m->GetNumber(), text, m);
}

void SmsPage::OpenReader(SMSMessage* message) {
    if (!reader_) {
        reader_ = new MessageReaderDlg(this);
        // The commands run on the focused message, which is the one shown.
        connect(reader_, &MessageReaderDlg::Command, this, [this](int id) {
            if (id == kCmdNewMessage)
                NewMessage();
            else if (id == kCmdReplyMessage)
                Reply();
            else if (id == kCmdForwardMessage)
                Forward();
        });
        connect(reader_, &MessageReaderDlg::Closed, reader_, &QWidget::hide);
    }
    QString text;
    message->GetTextW(text);
    struct tm t {};
    message->GetTime(t);
    reader_->SetContent(message->GetNumber(), TimeText(t), text, message);
    reader_->show();
    reader_->raise();
}

void SmsPage::SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage*) {
    if (sendDlg_)
        return;
    sending_ = std::move(message);
    sendDlg_ = new SmsSendDlg(*sendRequests_, this);
    connect(sendDlg_, &SmsSendDlg::Done, this, &SmsPage::SendDone);
    if (!sendDlg_->Prepare({sending_.get()})) {
        delete sendDlg_;
        sendDlg_ = nullptr;
        sending_.reset();
        twl::AppMessageBox(this, QStringLiteral("Failed to send message(s)!"), QString(), twl::kMbOk);
        return;
    }
    sendDlg_->show();
    sendDlg_->Start();
}

void SmsPage::OnSendReply(const SmsReply& reply) {
    if (reply.id == kReqSend && sendDlg_)
        sendDlg_->OnReply(reply.ok != 0);
    else if (operation_ && (reply.id == kReqWrite || reply.id == kReqReplace))
        operation_->OnWriteReply(reply.ok != 0);
    else if (operation_ && reply.id == kReqEraseOut)
        operation_->OnEraseReply(reply.ok != 0);
    if (opDlg_)
        opDlg_->Update();
}

void SmsPage::ShowOperation(const QString& title) {
    // A chain that ended at once (every request refused) needs no window.
    if (!operation_ || !operation_->Running() || opDlg_)
        return;
    opDlg_ = new SmsOperationDlg(title, *operation_, this);
    if (isVisible())
        opDlg_->show();
}

void SmsPage::Ended() {
    if (opDlg_) {
        opDlg_->deleteLater();
        opDlg_ = nullptr;
    }
}

void SmsPage::ShowError(const QString& text) {
    twl::AppMessageBox(this, text, QString(), twl::kMbOk);
}

void SmsPage::SendDone() {
    // With "Save Sent Message" set a sent message is kept in "Sent Message";
    // one that failed stays in the PC "Outbox" so its text is not lost.
    if (sending_) {
        const bool sent = sending_->GetSendResult() == 0;
        const bool keepSent = GetConfigInt(QStringLiteral("SMSSetting"), QStringLiteral("SaveSentMsg"), 0) != 0;
        sending_->SetStatus(sent ? 0x20 : 4);
        sending_->SetStorage(QStringLiteral("PC"));
        FolderStore* target = sent ? (keepSent ? folders_[kSentFolder] : nullptr) : folders_[kPcOutbox];
        if (target) {
            target->AddItem(sending_.release());
            RefreshIfShown(target);
        }
        sending_.reset();
    }
    sendDlg_->deleteLater();
    sendDlg_ = nullptr;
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
        RefreshIfShown(folder);
        return;
    }
    if (folder && folders_.IsHandset(folder)) {
        if (!operation_)
            operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.m_intTable,
                                                          folders_[kHandsetInbox], folders_[kHandsetOutbox]);
        if (!operation_->Replace(folder, original, std::move(message)))
            twl::AppMessageBox(this, QStringLiteral("Failed to save the message!"), QString(), twl::kMbOk);
        return;
    }
    if (FolderStore* draft = folders_[kDraftFolder]) {
        draft->AddItem(message.release());
        RefreshIfShown(draft);
    }
}

void SmsPage::SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) {
    if (!folder)
        return;
    if (message->GetStorage() == QLatin1String("PC")) {
        folder->AddItem(message.release());
        RefreshIfShown(folder);
        return;
    }
    if (!operation_)
        operation_ = std::make_unique<OperationChain>(*sendRequests_, *this, doc_.m_intTable,
                                                      folders_[kHandsetInbox], folders_[kHandsetOutbox]);
    const QString memory = message->GetStorage();
    if (!operation_->Store(folder, std::move(message), memory))
        ShowError(QStringLiteral("Failed to write message(s)!"));
}

void SmsPage::RefreshIfShown(const FolderStore* folder) {
    if (current_ == folder)
        ShowFolder(current_);
}

void SmsPage::OnReport(twl::WPARAM id, twl::LPARAM value) {
    switch (static_cast<int>(id)) {
    case URC_SYSSTATE:
        if (value) {
            const int state = reinterpret_cast<CUrcSysState*>(value)->m_value.first;
            CBrenvik& agent = doc_.GetAgent();
            if (state >= SYS_PINREADY) {
                if (!smsReadyRegistered_)
                    agent.RegisterURC(URC_SMSREADY, hwnd_, WM_AGENT_URC);
                smsReadyRegistered_ = true;
            } else {
                if (smsReadyRegistered_)
                    agent.DeregisterURC(URC_SMSREADY, hwnd_);
                smsReadyRegistered_ = false;
                smsReady_ = 0;
                unread_ = 0;
            }
        }
        break;
    case URC_SMSREADY:
        if (value)
            OnSmsReady(reinterpret_cast<CUrcFlag*>(value)->m_value);
        break;
    case URC_CMTI:
        if (value && receiver_) {
            const CMsgInd& ind = reinterpret_cast<CUrcMsgInd*>(value)->m_value;
            receiver_->OnReport(ind.storage, ind.index, ind.third);
        }
        break;
    case URC_CIEV:
        if (value) {
            const QString v = reinterpret_cast<CUrcMsgStatus*>(value)->m_value.value;
            if (v == QLatin1String("3") && fullAlertArmed_) {
                fullAlertArmed_ = false;
                twl::AppMessageBox(this, QStringLiteral("The SMS Storage is full."), QString(), twl::kMbOk);
            } else if (v == QLatin1String("0")) {
                fullAlertArmed_ = true;
            }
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

void SmsPage::OnSmsReady(int value) {
    smsReady_ = value;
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
            AdoptSim(doc_.m_intTable, static_cast<CRespType<QString>*>(reinterpret_cast<CResponse*>(l))->m_value);
        if (twl::GetModalDepth() == 0)
            StartDownload();
    }
    ReleaseLParam(l);
}

void SmsPage::StartDownload() {
    FolderStore* inbox = folders_[kHandsetInbox];
    FolderStore* outbox = folders_[kHandsetOutbox];
    if (!inbox || !outbox || download_)
        return;
    if (current_ == inbox || current_ == outbox) {
        list_->clear();
        body_->LoadEms(nullptr, true);
    }
    if (editor_ && folders_.IsHandset(FolderOf(editor_->Opened())))
        editor_->Detach();
    inbox->Clear(true);
    outbox->Clear(true);
    download_ = std::make_unique<ReadChain>(*downloadRequests_, *inbox, *outbox, doc_.m_intTable);
    if (!download_->Prepare()) {
        download_.reset();
        twl::AppMessageBox(this, QStringLiteral("There is no available message or it's disconnected!"), QString(),
                           twl::kMbOk);
    }
}

void SmsPage::OnDownloadReply(const SmsReply& reply) {
    if (!download_)
        return;
    if (reply.id == kReqCount) {
        if (reply.cookie != 2) {
            download_->OnCount(reply.result == 0, reply.values);
        } else if (reply.result == 0) {
            download_->Start();
            readDlg_ = new SmsReadDlg(*download_, this);
            if (isVisible())
                readDlg_->show();
        } else {
            download_.reset();
            twl::AppMessageBox(this, QStringLiteral("There is no available message or it's disconnected!"), QString(),
                               twl::kMbOk);
            return;
        }
    } else if (reply.id == kReqRead) {
        download_->OnReadReply(reply.ok != 0);
        if (readDlg_)
            readDlg_->Update();
    }
    if (download_ && download_->Finished()) {
        delete readDlg_;
        readDlg_ = nullptr;
        download_.reset();
        unread_ = 0;
        if (auto* panel = dynamic_cast<LcdWindowPanelApi*>(twl::GetPageByDialogId(twl::kDlgPhonePanel)))
            panel->ShowNewMessageCount(unread_);
        RefreshMessageFolders(doc_.m_smsStore);
        BuildTree();
        SelectFolder(folders_[kHandsetInbox]);
    }
}

void SmsPage::OnNewReply(const SmsReply& reply) {
    if (reply.id != kReqRead || !receiver_)
        return;
    const int filed = receiver_->OnReadReply(reply.ok != 0);
    if (filed > 0) {
        unread_ += filed;
        RefreshIfShown(folders_[kHandsetInbox]);
        if (auto* panel = dynamic_cast<LcdWindowPanelApi*>(twl::GetPageByDialogId(twl::kDlgPhonePanel)))
            panel->StartFrameAlert(2);
    }
}

void SmsPage::OnBroadcast(twl::LPARAM value) {
    if (!value)
        return;
    const CCbMsgInd& ind = reinterpret_cast<CUrcCbm*>(value)->m_value;
    auto page = std::make_unique<CbMessage>();
    page->SetPduLength(static_cast<uint8_t>(ind.first));
    if (!page->DecodePdu(ind.text))
        return;
    page->SetRat(ind.last);
    const CbMessage probe = *page;
    doc_.m_cbStore.AddItem(page.release());
    CbJoinResult joined = JoinBroadcastPages(doc_.m_cbStore);
    // Rows never outlive their records: the list is rebuilt before the
    // records the join took away are freed with the result.
    RefreshIfShown(&doc_.m_cbStore);
    if (FindBroadcastOf(doc_.m_cbStore, probe))
        twl::AppMessageBox(this, QStringLiteral("New Broadcast message arrived."), QString(), twl::kMbOk);
}

void SmsPage::OnWarning(twl::LPARAM value) {
    if (!value)
        return;
    const CEtwsMsgInd& ind = reinterpret_cast<CUrcEtws*>(value)->m_value;
    auto warning = std::make_unique<EtwsMessage>(ind.second, ind.text1, static_cast<uint16_t>(ind.third), ind.first,
                                                 ind.text2);
    warning->SetRat(ind.last);
    if (IsDuplicateWarning(doc_.m_etwsStore, *warning))
        return;
    const QString text = WarningText(*warning);
    const int channel = warning->MessageId();
    doc_.m_etwsStore.AddItem(warning.release());
    doc_.GetAgent().GetCBSInfo(hwnd_, WM_AGENT_REPLY, kReqCbsInfo, 1, QString::number(channel), 0);
    twl::AppMessageBox(this, text, QString(), twl::kMbOk | twl::kMbIconExclamation);
}

}  // namespace msg
