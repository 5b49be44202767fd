/*
 * Implements the message editor and the dialog that shows the progress of sending. The editor is
 * reused: SetContent fills it and starts the timer that refreshes its buttons, and ClosePopup
 * stops the timer and hides it. Send and Save build a message from the recipients field and the
 * body's mirror and hand it to the EditorOwner. modified_ ties the closing paths together: edits
 * set it, ClosePopup clears it, and ConfirmClose reads it to learn whether a save went through.
 * The sending dialog leaves the work to its SendChain and redraws from the chain's state after
 * Prepare, Start and each OnReply.
 */
#include "pages/message/message_dialogs.h"

#include "app/tarnwell_app.h"

#include "app/core/app_options.h"
#include "app/core/record_funcs.h"
#include "app/page_api.h"
#include "app/ui/string_table.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_services.h"
#include "modem/data/ems_lib.h"
#include "pages/message/editor_core.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_texts.h"
#include "platform/trace.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QAbstractButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace msg {

namespace {
const QString kNoRecipient = QStringLiteral("Please enter the recipient(s)!");
constexpr int kStrTo = 34553;
constexpr int kStrMessage = 34575;
}  // namespace

MessageEditorDlg::MessageEditorDlg(EditorOwner& owner, QWidget* parent) : CSmsDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("dlg_164"));
    setWindowTitle(QStringLiteral("Message Editor"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new twl::ImageButtonBar(this);
    bar_->setObjectName(QStringLiteral("ctl_65535"));
    bar_->setFixedHeight(25);
    barLists_.Load(twl::ImageId{416}, twl::ImageId{417}, twl::ImageId{415}, twl::ImageId{418}, 26, 26);
    barLists_.AttachTo(*bar_);
    bar_->AddItemRecord({0, 0, 0, 10, 0});
    bar_->SetButtons({kCmdSendMessage, kCmdSaveMessage, kCmdCut, kCmdCopy, kCmdPaste, 0, 0, 0, 0});
    layout->addWidget(bar_);

    // The header bar frames the message below the bar: the "To" line with
    // the recipients and the Contact button, the body in its message area
    // and the counter right-aligned above it.
    header_ = new SmsHeaderBar(this);
    header_->setObjectName(QStringLiteral("ctl_1041"));
    header_->Init();
    header_->SetCaptions(kStrTo, 0, kStrMessage);
    layout->addWidget(header_, 1);
    recipients_ = new QLineEdit(header_);
    recipients_->setObjectName(QStringLiteral("ctl_1076"));
    recipientList_ = new QLabel(header_);
    recipientList_->setObjectName(QStringLiteral("recipientList"));
    recipientList_->setWordWrap(true);
    recipientList_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    recipientList_->hide();
    contact_ = new twl::SkinButton(QStringLiteral("Contact"), header_);
    contact_->setObjectName(QStringLiteral("ctl_1075"));
    send_ = new twl::SkinButton(QStringLiteral("Send"), header_);
    send_->setObjectName(QStringLiteral("ctl_1078"));
    body_ = new EmsRichEdit(header_);
    body_->setObjectName(QStringLiteral("ctl_1077"));
    body_->SetDefaultFormat();
    body_->setAcceptDrops(false);  // no drag and drop into the body
    // The fields inside the header have no layout of their own; the filter places them whenever
    // the header is resized.
    header_->installEventFilter(this);
    resize(460, 400);

    connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { OnCommand(id); });
    connect(contact_, &QAbstractButton::clicked, this, &MessageEditorDlg::PickContacts);
    connect(send_, &QAbstractButton::clicked, this, &MessageEditorDlg::Send);
    // Loading the body emits this signal too, so SetContent has to clear modified_ after it has
    // filled the editor.
    connect(body_, &EmsRichEdit::EmsChanged, this, [this] {
        modified_ = true;
        UpdateCounter();
    });
    connect(recipients_, &QLineEdit::textChanged, this, &MessageEditorDlg::OnRecipientsChanged);
    body_->installEventFilter(this);
    // Runs from SetContent to ClosePopup, so a hidden editor does not poll the clipboard.
    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &MessageEditorDlg::UpdateBar);
}

MessageEditorDlg::~MessageEditorDlg() = default;

void MessageEditorDlg::SetContent(const QString& recipients, const QString& body, SMSMessage* opened,
                                  bool editsOpened, bool emptyBody) {
    opened_ = opened;
    // A reply or forward keeps the opened message as its starting point but has no record to
    // replace; Send and Save tell the two cases apart by target_.
    target_ = editsOpened ? opened : nullptr;
    // Without the phonebook's selection the numbers are typed.
    contact_->setEnabled(static_cast<bool>(FindContactPicker()));
    recipients_->setText(recipients);
    // The stored EMS content wins over the body argument, which is used for a message without EMS
    // data or for no message at all.
    if (opened && opened->GetEmsData() && !emptyBody) {
        body_->LoadEms(opened->GetEmsData());
    } else {
        // The control is emptied first. The body text set after it goes through the normal change
        // path, so it reaches the EMS object and obeys its size limit.
        body_->LoadEms(nullptr, true);
        if (!emptyBody)
            body_->setPlainText(body);
    }
    // The buttons start disabled; the first timer tick, 500 ms later, sets them from the real
    // state.
    bar_->SetButtonState(kCmdSendMessage, 0);
    send_->setEnabled(false);
    bar_->SetButtonState(kCmdCut, 0);
    bar_->SetButtonState(kCmdCopy, 0);
    UpdateCounter();
    modified_ = false;  // a freshly opened editor counts as unchanged
    timer_->start();
}

QString MessageEditorDlg::CounterText() const {
    return msg::CounterText(body_->GetCounters());
}

void MessageEditorDlg::UpdateCounter() {
    header_->counterText = CounterText();
    header_->update();
}

void MessageEditorDlg::LayoutFields() {
    // The recipients edit, the Contact button and the Send button share the
    // "To" line.
    const QRect to = header_->GetValueArea(1);
    const int contactWidth = contact_->sizeHint().width();
    const int sendWidth = send_->sizeHint().width();
    const int lineHeight = std::max(to.height(), recipients_->sizeHint().height());
    recipients_->setGeometry(to.left(), to.top(), std::max(to.width() - contactWidth - sendWidth - 12, 40), lineHeight);
    contact_->setGeometry(recipients_->geometry().right() + 6, to.top(), contactWidth, lineHeight);
    send_->setGeometry(contact_->geometry().right() + 6, to.top(), sendWidth, lineHeight);
    body_->setGeometry(header_->GetBodyArea());
    // The lines between the "To" line and the body list the recipients.
    const int listTop = std::max(header_->GetValueArea(2).top(), to.top() + lineHeight + 4);
    // The body must have its geometry by now, as its top ends the list. The height stops at 0 when
    // no room is left between them.
    recipientList_->setGeometry(to.left(), listTop, to.width(), std::max(body_->geometry().top() - 4 - listTop, 0));
}

void MessageEditorDlg::ShowRecipientList() {
    // The field is narrow: with several recipients the lines under it name
    // them all (the tooltip holds each, one a line).
    const QString overview = RecipientsOverview(recipients_->text());
    recipientList_->setText(overview);
    // The overview decides whether the list is shown; the tooltip is built from the separate
    // recipients and is empty whenever the overview is.
    QStringList each;
    SplitRecipients(recipients_->text(), each);
    const QString tip = overview.isEmpty() ? QString() : each.join(QLatin1Char('\n'));
    recipientList_->setToolTip(tip);
    recipients_->setToolTip(tip);
    recipientList_->setVisible(!overview.isEmpty());
}

void MessageEditorDlg::OnRecipientsChanged() {
    // The setText below fires textChanged again; this ends the nested call before it filters a
    // second time.
    if (filtering_)
        return;
    modified_ = true;
    // Runs on every way out from here on, including the early return for text that needed no
    // filtering, so the list is built from the final text.
    const QScopeGuard listed([this] { ShowRecipientList(); });
    QString text = recipients_->text();
    const bool selected = recipients_->hasSelectedText();
    int start = selected ? recipients_->selectionStart() : recipients_->cursorPosition();
    int end = selected ? recipients_->selectionEnd() : start;
    if (!FilterRecipients(text, start, end))
        return;
    // setText drops the selection and moves the caret to the end, so both are put back afterwards
    // from start and end.
    filtering_ = true;
    recipients_->setText(text);
    if (end > start)
        recipients_->setSelection(start, end - start);
    else
        recipients_->setCursorPosition(start);
    filtering_ = false;
}

QWidget* MessageEditorDlg::Focused() const {
    // This is the dialog's own focus child, which Qt remembers even while another window is
    // active. With the focus on a button the result is null, and Cut, Copy and Paste then leave
    // both fields alone.
    QWidget* f = focusWidget();
    return f == recipients_ || f == body_ ? f : nullptr;
}

void MessageEditorDlg::UpdateBar() {
    QWidget* f = Focused();
    bool selection = false;
    if (f == recipients_)
        selection = recipients_->hasSelectedText();
    else if (f == body_)
        selection = body_->HasTextSelection();
    bar_->SetButtonState(kCmdCut, selection ? 1 : 0);
    bar_->SetButtonState(kCmdCopy, selection ? 1 : 0);
    // The clipboard may offer no data at all, hence the null check. The recipients field needs
    // text there, while the body asks QTextEdit, which also considers whether it may be edited.
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool text = clip && clip->hasText();
    bar_->SetButtonState(kCmdPaste, (f == recipients_ && text) || (f == body_ && body_->canPaste()) ? 1 : 0);
    bar_->SetButtonState(kCmdSendMessage, owner_.SmsReady() ? 1 : 0);
    // The Send button beside the recipients follows the same condition as the bar's Send command,
    // so the two agree.
    send_->setEnabled(owner_.SmsReady());
}

void MessageEditorDlg::OnCommand(int id) {
    switch (id) {
    case kCmdSendMessage: Send(); break;
    case kCmdSaveMessage: Save(); break;
    case kCmdCut: Cut(); break;
    case kCmdCopy: Copy(); break;
    case kCmdPaste: Paste(); break;
    default: break;
    }
}

void MessageEditorDlg::Cut() {
    if (QWidget* f = Focused(); f == recipients_)
        recipients_->cut();
    else if (f == body_)
        body_->Cut();
}

void MessageEditorDlg::Copy() {
    if (QWidget* f = Focused(); f == recipients_)
        recipients_->copy();
    else if (f == body_)
        body_->copy();
}

bool MessageEditorDlg::PasteRefused() const {
    // The second argument is true when nothing is selected, that is, when the paste would add to
    // the text without replacing a part of it.
    return msg::PasteRefused(body_->Mirror().Ems(), !body_->HasTextSelection());
}

void MessageEditorDlg::ShowTooLong() {
    twl::AppMessageBox(this, kTextTooLong, QString(), twl::kMbOk | twl::kMbIconExclamation);
}

void MessageEditorDlg::Paste() {
    QWidget* f = Focused();
    if (f == recipients_) {
        recipients_->paste();
    } else if (f == body_) {
        // Asked before anything is touched, so a refused paste leaves the selection and the text
        // as they were.
        if (PasteRefused()) {
            ShowTooLong();
            return;
        }
        // Plain text only, in place of the selection.
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        if (clip && clip->hasText()) {
            // The selection is deleted as a step of its own, so its room is free before the new
            // text is measured. This happens after the clipboard check: a clipboard without text
            // deletes nothing.
            body_->SaveSelection();
            body_->DeleteSavedSelection();
            body_->InsertText(clip->text());
        }
    }
    body_->viewport()->update();
}

bool MessageEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::Resize)
        LayoutFields();
    if (watched == body_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The shortcut goes straight to the text edit and not through Paste, so the same refusal
        // is repeated here. Returning true keeps the key from the body; other keys and an accepted
        // paste go on to it.
        if (key->matches(QKeySequence::Paste) && PasteRefused()) {
            ShowTooLong();
            body_->setFocus();
            return true;
        }
    }
    return CSmsDialog::eventFilter(watched, event);
}

void MessageEditorDlg::PickContacts() {
    const ContactPicker picker = FindContactPicker();
    QStringList numbers;
    // No picker, a cancelled choice and an empty choice all leave the field as it is.
    if (!picker || !picker(nullptr, numbers) || numbers.isEmpty())
        return;
    const QString chosen = numbers.join(QLatin1Char(';'));
    QString text = recipients_->text();
    // New numbers are appended: "123" with 456 and 789 chosen becomes "123;456;789". Setting the
    // text runs OnRecipientsChanged, which filters it and refreshes the list.
    text = text.isEmpty() ? chosen : text + QLatin1Char(';') + chosen;
    recipients_->setText(text);
    modified_ = true;
}

bool MessageEditorDlg::CheckRecipients() {
    if (ValidRecipients(recipients_->text()))
        return true;
    twl::AppMessageBox(this, QStringLiteral("Invalid recipient(s)!"), QString(), twl::kMbOk);
    return false;
}

void MessageEditorDlg::ClosePopup() {
    timer_->stop();
    // Clearing the flag is also the signal of success: after calling Save, ConfirmClose takes a
    // cleared modified_ to mean that the editor was closed by it.
    modified_ = false;
    hide();
}

void MessageEditorDlg::Send() {
    if (!CheckRecipients())
        return;
    std::unique_ptr<SMSMessage> message = BuildEditorMessage(opened_, recipients_->text(), body_->Mirror());
    if (!message) {
        ClosePopup();
        return;
    }
    if (FirstRecipient(*message).isEmpty()) {
        // Nothing to send to yet: the user is asked for a recipient.
        twl::AppMessageBox(this, kNoRecipient, QString(), twl::kMbOk);
        recipients_->setFocus();
        return;
    }
    SMSMessage* target = target_;
    // Without a record to replace, the message is a new one and is given the PC as its storage.
    if (!target)
        message->SetStorage(QStringLiteral("PC"));
    // The message belongs to the owner from this call on, whatever the result. On false the editor
    // stays open, and a further try builds a new message from the fields.
    if (owner_.SendFromEditor(std::move(message), target))
        ClosePopup();
}

void MessageEditorDlg::Save() {
    // Keeps ConfirmClose from asking while the folder dialog is open. The rollback restores the
    // earlier value, so when ConfirmClose itself called Save the flag stays true until that call
    // ends.
    const QScopedValueRollback<bool> answering(answering_, true);
    if (!CheckRecipients())
        return;
    FolderStore* store = owner_.MessageStore();
    if (!store)
        return;
    // A message opened for editing goes back to its own record, so no folder is asked for. It is
    // built before the popup closes and handed over after.
    if (target_) {
        std::unique_ptr<SMSMessage> message = BuildEditorMessage(opened_, recipients_->text(), body_->Mirror());
        SMSMessage* target = target_;
        ClosePopup();
        if (message)
            owner_.SaveFromEditor(std::move(message), target);
        return;
    }
    const Folders folders = FindFolders(*store);
    SmsSaveToDlg dlg(store, folders[kHandsetOutbox], folders[kHandsetInbox], owner_.SmsReady(),
                     GetAppOptions().GetText(kOptionMemory), nullptr);
    // Events keep running while this dialog is open. The message is therefore built only after it,
    // from opened_ as it stands then, in case Detach has cleared it meanwhile.
    if (twl::DoModalCounted(dlg) != QDialog::Accepted)
        return;  // the editor stays open with its text
    FolderStore* folder = dlg.GetFolder();
    const QString memory = dlg.GetMemory();
    // Readiness is asked again because it may have changed while the dialog was open. Saving to
    // the PC does not need the message service; for another memory the owner is given the message
    // as a failed write.
    if (!owner_.SmsReady() && memory != QLatin1String("PC")) {
        twl::TraceWrite("SMS is not ready!");
        std::unique_ptr<SMSMessage> message = BuildEditorMessage(opened_, recipients_->text(), body_->Mirror());
        ClosePopup();
        owner_.EditorWriteFailed(std::move(message));
        return;
    }
    std::unique_ptr<SMSMessage> message = BuildEditorMessage(opened_, recipients_->text(), body_->Mirror());
    ClosePopup();
    if (!message)
        return;
    // The storage has to be set before the hand-over, as the owner reads the chosen memory from
    // the message.
    message->SetStorage(memory);
    owner_.SaveNewFromEditor(std::move(message), folder);
}

std::unique_ptr<SMSMessage> MessageEditorDlg::TypedMessage() const {
    // Builds a separate message and leaves the editor open, with modified_ untouched.
    return BuildEditorMessage(opened_, recipients_->text(), body_->Mirror());
}

bool MessageEditorDlg::HoldsNothing() const {
    if (!recipients_->text().isEmpty() || !body_->Mirror().Text().isEmpty())
        return false;
    const EmsData* ems = body_->Mirror().Ems();
    // Text format objects alone do not count as content, since they only style text and there is
    // none here. An object of another type does.
    for (const EmsObject* o = ems ? ems->firstObject : nullptr; o; o = o->next)
        if (o->type != kEmsTextFormat)
            return false;
    return true;
}

bool MessageEditorDlg::ConfirmClose() {
    if (!modified_)
        return true;
    // Reached when the editor is asked to close a second time while the question or the folder
    // dialog is still open.
    if (answering_)
        return false;  // the open question's answer decides
    const QScopedValueRollback<bool> answering(answering_, true);
    const int answer = twl::AppMessageBox(this, QStringLiteral("Do you want to save the message?"), QString(),
                                          twl::kMbYesNoCancel | twl::kMbIconQuestion);
    if (answer == twl::kIdCancel)
        return false;
    if (answer == twl::kIdYes) {
        Save();
        // Save returns nothing, so its outcome is read from the flag: a cancelled folder dialog or
        // an invalid recipient leaves it true, and the editor must then stay.
        return !modified_;  // a save that went through closed the editor
    }
    return true;
}

void MessageEditorDlg::closeEvent(QCloseEvent* event) {
    // After Cancel, ConfirmClose is false. After Yes with a successful save it is true, but
    // ClosePopup has already hidden the editor, which isHidden detects. After No it is true with
    // the editor still visible, so the code goes on to close it.
    if (modified_ && (!ConfirmClose() || isHidden())) {
        // Cancelled, or saved: a save that went through closed the editor.
        event->ignore();
        return;
    }
    // The editor is kept for the next message: it only hides.
    ClosePopup();
    event->accept();
}

// close() leads to closeEvent, which does not call reject in turn, so the two cannot loop.
void MessageEditorDlg::reject() {
    // Escape does what the close button does: what was typed is never lost
    // without a question.
    close();
}

SmsSendDlg::SmsSendDlg(SmsRequests& agent, QWidget* parent) : CSmsDialog(parent), chain_(agent) {
    setObjectName(QStringLiteral("dlg_160"));
    setWindowTitle(QStringLiteral("Sending Message(s)..."));
    auto* layout = new QVBoxLayout(this);
    rows_ = new QTreeWidget(this);
    rows_->setObjectName(QStringLiteral("ctl_1558"));
    rows_->setRootIsDecorated(false);
    rows_->setHeaderLabels({twl::LoadString(twl::StringId{34606}), twl::LoadString(twl::StringId{34607})});
    layout->addWidget(rows_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ctl_1040"));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    auto* bottom = new QHBoxLayout;
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("ctl_1041"));
    bottom->addWidget(counter_);
    bottom->addStretch();
    cancel_ = new twl::SkinButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ctl_2"));
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);
    connect(cancel_, &QAbstractButton::clicked, this, &SmsSendDlg::reject);
    resize(360, 240);
}

bool SmsSendDlg::Prepare(const std::vector<SMSMessage*>& sources) {
    // A refusal by the chain leaves the rows and the progress bar as they were, and the dialog is
    // not to be started.
    if (!chain_.Prepare(sources))
        return false;
    rows_->clear();
    // One row for each job, in the chain's order; Show relies on row i belonging to job i. The
    // tree owns the items it is given here.
    for (int i = 0; i < chain_.JobCount(); ++i)
        new QTreeWidgetItem(rows_, {chain_.Job(i).GetNumber(), twl::LoadString(twl::StringId{34608})});
    // The state column gets 50 pixels and the number column the rest: a viewport of 350 gives 300,
    // and one below 150 still gives 100.
    rows_->header()->resizeSection(0, std::max(rows_->viewport()->width() - 50, 100));
    rows_->header()->resizeSection(1, 50);
    progress_->setRange(0, chain_.JobCount());
    progress_->setValue(0);
    // Cancelling stops the jobs after the one in flight, so with a single job there is nothing to
    // cancel.
    cancel_->setEnabled(chain_.JobCount() > 1);
    Show();
    return true;
}

void SmsSendDlg::Start() {
    chain_.Start();
    Show();
}

void SmsSendDlg::OnReply(bool sent) {
    // The chain takes in the outcome first, so that Show draws the state after this reply.
    chain_.OnReply(sent);
    Show();
}

QString SmsSendDlg::CounterText() const {
    // The count starts at 1 rather than 0: of three jobs, a Done() of 0 or 1 reads "1/3" and 2
    // reads "2/3".
    return QStringLiteral("%1/%2").arg(std::max(chain_.Done(), 1)).arg(chain_.JobCount());
}

void SmsSendDlg::Show() {
    for (int i = 0; i < chain_.JobCount(); ++i) {
        const SendChain::Row r = chain_.RowState(i);
        // A job neither sent nor failed keeps the text that Prepare gave its row.
        const int id = r == SendChain::kSent ? 34611 : r == SendChain::kFailed ? 34612 : 34608;
        rows_->topLevelItem(i)->setText(1, twl::LoadString(twl::StringId{static_cast<uint32_t>(id)}));
    }
    counter_->setText(CounterText());
    progress_->setValue(chain_.Done());
    if (chain_.Finished()) {
        cancel_->setText(twl::LoadString(twl::StringId{34611}));
        // Enabled here even for a single job, for which Prepare had disabled it, since the button
        // now closes the dialog.
        cancel_->setEnabled(true);
        // Show may run again after the end; the flag keeps Finished from being emitted twice.
        if (!finishedTold_) {
            finishedTold_ = true;
            emit Finished();
        }
    }
}

void SmsSendDlg::reject() {
    // While sending, Cancel only stops after the job in flight.
    if (chain_.Cancel()) {
        hide();
        // Emitted last, because the caller has to keep the source messages only until this signal.
        emit Done();
    }
}

}  // namespace msg
