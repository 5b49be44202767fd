// The message page and the modem: its reports and replies, the download of
// its memories, new messages, cell broadcast pages and ETWS warnings.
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

}  // namespace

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
                twl::AppMessageBox(this, kTextStorageFull, QString(), twl::kMbOk);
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
    if (smsReadyRegistered_) {
        agent.DeregisterURC(URC_SMSREADY, hwnd_);
        handsetStale_ = true;  // the SIM the handset folders were read from has left
    }
    smsReadyRegistered_ = false;
    smsReady_ = 0;
    downloadAfterBoxes_ = false;
    core_->SimLeft();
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
        if (result == 0 && l) {
            const QString imsi = static_cast<CRespType<QString>*>(reinterpret_cast<CResponse*>(l))->m_value;
            const bool marksOfAnother = core_->AdoptSimKeepingReported(imsi);
            handsetStale_ = handsetStale_ || marksOfAnother;
            // The same SIM taken out and put back is no other SIM.
            if (handsetStale_)
                otherSim_ = listedImsi_.isEmpty() ? marksOfAnother
                                                  : imsi.isEmpty() || imsi.compare(listedImsi_, Qt::CaseInsensitive) != 0;
        }
        // A batch operation through the modem's memories finishes first;
        // when the handset folders are of a SIM that has left, the download
        // follows it.
        if (operation_ && operation_->Running()) {
            downloadAfterBoxes_ = downloadAfterBoxes_ || handsetStale_;
        } else {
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
    // What the download files is the SIM's that is in now.
    handsetStale_ = false;
    otherSim_ = false;
    listedImsi_ = doc_.IntTable().name;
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
    // The rows the download replaced are gone: no message is chosen for the
    // user (a preview on the screen would mark it read).
    ShowFolderKeepingChoice(folders_[kHandsetInbox]);
    CheckStorageFull(0);
    if (core_->TakeStorageFullFromCount())
        twl::AppMessageBox(this, kTextStorageFull, QString(), twl::kMbOk);
}

void SmsPage::NewMessagesFiled(int filed, const std::vector<SMSMessage*>& completed) {
    // A message the inbox showed incomplete got its missing parts in place.
    for (SMSMessage* row : completed)
        Changed(row);
    if (filed <= 0)
        return;
    // The new-message alert (sound, flashing) through the phone panel, or
    // straight through the frame in a program without one.
    if (LcdWindowPanelApi* panel = page::PhonePanel())
        panel->StartFrameAlert(2);
    else if (twl::FrameApi* frame = page::Frame())
        frame->StartAlert(2);
    // While the user works in a popup, answers a question or an operation
    // runs the folder shown stays; otherwise the inbox comes up with the new
    // message. Either way the message the user chose stays chosen: the new
    // one is not chosen, and so not read, for the user.
    if (BusyCount() == 0 && twl::GetModalDepth() == 0)
        ShowFolderKeepingChoice(folders_[kHandsetInbox]);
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
