// The message page's commands: the bar's, the list menu's and the keys',
// and opening the editor and the reader on a message.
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

// The view command that brings the message page up.
constexpr int kCmdShowMessagePage = 32774;

}  // namespace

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
    if (LcdWindowPanelApi* panel = page::PhonePanel())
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

}  // namespace msg
