/*
 * Turns key presses in the About box into modem commands and shows their outcome on one label. The
 * console collects letters and on Enter looks up the whole word and sends its request to the
 * agent. The answer comes back by one of two roads: a message to the dialog's own message window,
 * or at once when the send is refused. Both end in OnReply, which makes the text to show. The
 * request id ties the command table, the send and the reply text together.
 */
#include "app/about_dialog.h"

#include "app/frame_messages.h"
#include "app/skin.h"
#include "app/ui/bitmap_draw.h"

#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The id comes back in the low 16 bits of the reply's wParam, so a new row also needs a case in
// OnReply.
struct ConsoleCommand {
    const char* word;
    uint16_t id;
    int on;  // -1: the version query
};
constexpr ConsoleCommand kCommands[] = {
    {"VERSION", 22094, -1}, {"DPORTON", 17487, 1}, {"DPORTOFF", 17478, 0},
    {"SDLOGON", 21326, 1},  {"SDLOGOFF", 21318, 0},
};

int Send(CBrenvik* agent, const ConsoleCommand& c, twl::HWND hwnd) {
    if (!agent) {
        return AGENT_ERR_STATE;
    }
    if (c.on < 0) {
        return agent->GetVersionInfo(hwnd, WM_AGENT_REPLY_A, c.id, 0);
    }
    // Any other id with on at 0 or 1 goes to the SD logging call below, so a new switch needs its
    // own test here.
    if (c.id == 17487 || c.id == 17478) {
        return agent->SwitchDbgPort(hwnd, WM_AGENT_REPLY_A, c.id, static_cast<signed char>(c.on), 0);
    }
    return agent->SwitchSDLogging(hwnd, WM_AGENT_REPLY_A, c.id, static_cast<signed char>(c.on), 0);
}

}  // namespace

// The date and time are those of this source file's last compilation: a build that does not
// recompile it keeps the earlier stamp.
QString VersionReplyText(const QString& firmware) {
    return QStringLiteral(__DATE__ " " __TIME__ "; ") + firmware;
}

AboutConsole::AboutConsole(std::function<CBrenvik*()> agent, twl::HWND hwnd)
    : agent_(std::move(agent)), hwnd_(hwnd) {}

bool AboutConsole::OnKey(int key) {
    // Qt gives a letter's key code as the capital with or without Shift, so small letters count
    // too. Other keys neither add to the buffer nor empty it, apart from Enter.
    if (key >= 'A' && key <= 'Z') {
        buffer_ += QChar(key);
        return false;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    for (const ConsoleCommand& c : kCommands) {
        if (buffer_ == QLatin1String(c.word)) {
            buffer_.clear();
            // The agent is asked for at each command, so the request goes to the one active now.
            // On 0 the text is left to the reply message.
            const int code = Send(agent_ ? agent_() : nullptr, c, hwnd_);
            if (code != 0) {
                immediate_ = OnReply(MakeReplyWParam(code, c.id), 0);
            }
            return true;
        }
    }
    buffer_.clear();
    return false;
}

QString AboutConsole::TakeImmediate() {
    return std::exchange(immediate_, QString());
}

QString AboutConsole::OnReply(twl::WPARAM wParam, twl::LPARAM lParam) {
    QString text;
    // Ids fit in 16 bits, so a value from 65536 up carries a non-zero result: 1024 << 16 | 22094
    // is 67130958, and shifting it back gives err 1024.
    if (wParam >= 65536) {
        text = QString::asprintf("Command failed (err %hd)", static_cast<short>(wParam >> 16));
    } else {
        switch (ReplyId(wParam)) {
        case 21318:
            text = QStringLiteral("SD logging off: OK");
            break;
        case 21326:
            text = QStringLiteral("SD logging on: OK");
            break;
        case 17478:
            text = QStringLiteral("Debug port off: OK");
            break;
        case 17487:
            text = QStringLiteral("Debug port on: OK");
            break;
        case 22094: {
            const auto* resp = reinterpret_cast<const CRespType<QString>*>(lParam);
            text = VersionReplyText(resp ? resp->m_value : QString());
            break;
        }
        default:
            break;
        }
    }
    // The version text is read out of the response above, so the release has to come last;
    // failures and unknown ids reach it too.
    ReleaseLParam(lParam);
    return text;
}

// hwnd_ is declared before console_ and so is set first; with the members swapped, the console
// would copy a handle not yet set.
CAboutDlg::CAboutDlg(twl::MessageLoop& loop, std::function<CBrenvik*()> agent, QWidget* parent)
    : QDialog(parent),
      hwnd_(twl::CreateMessageWindow(loop,
                                     [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
                                         if (m == WM_AGENT_REPLY_A) {
                                             ShowResult(console_.OnReply(w, l));
                                             return twl::LRESULT{0};
                                         }
                                         return twl::DefWindowProc(h, m, w, l);
                                     })),
      console_(std::move(agent), hwnd_) {
    setObjectName(QStringLiteral("dlg_100"));
    setWindowTitle(QStringLiteral("About Tarnwell"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(twl::ToPixmap(twl::LoadBitmapObject(twl::ImageId{128})));
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("ctl_1658"));
    auto* notice = new QLabel(QStringLiteral("Copyright (C) Korvanta. All rights reserved."), this);
    auto* thanks = new QLabel(
        QStringLiteral("This software is based in part on the work of the Independent JPEG Group\n"
                       "and uses the libpng, libtiff and giflib imaging libraries."),
        this);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("ctl_1605"));
    result_->hide();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl_1"));
    // The dialog's default button: an Enter that sends no command word
    // closes the box, as OK does.
    ok->setAutoDefault(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    for (QWidget* w : std::initializer_list<QWidget*>{icon, version_, notice, thanks, result_}) {
        layout->addWidget(w);
    }
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// The window's callback holds this, so the window goes while the members it uses still exist.
CAboutDlg::~CAboutDlg() {
    twl::DestroyWindow(hwnd_);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A word left half typed at an earlier showing must not join the next one.
    console_.Clear();
    version_->setText(AppString(1658));
}

void CAboutDlg::keyPressEvent(QKeyEvent* event) {
    const bool eaten = console_.OnKey(event->key());
    ShowResult(console_.TakeImmediate());
    // An eaten Enter must not reach QDialog, which would press the default button and close the
    // box before the reply could show.
    if (eaten) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CAboutDlg::ShowResult(const QString& text) {
    // Runs after each key press, so no text means nothing new and the last result stays.
    if (text.isEmpty()) {
        return;
    }
    result_->setText(text);
    result_->show();
}

QString CAboutDlg::ResultText() const {
    return result_->text();
}

bool CAboutDlg::ResultShown() const {
    // isHidden asks about the label's own state, so the answer holds even while the dialog is not
    // on screen.
    return !result_->isHidden();
}
