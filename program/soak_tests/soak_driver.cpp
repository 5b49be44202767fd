#include "program/soak_tests/soak_driver.h"

#include "program/soak_tests/soak_invariants.h"

#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/skin_list.h"
#include "app/ui/tests/qt_pump.h"
#include "modem/agent/agent_types.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"
#include "modem/link/at_senders.h"
#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/phone_panel.h"
#include "pages/message/message_commands.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_texts.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

#include <algorithm>
#include <set>
#include <utility>

namespace soak {

namespace {

// How long a step may take before the soak gives up on the event it waits
// for: only a fault reaches it.
constexpr int kStepLimitMs = 15000;

const char* const kSenders[] = {"+4915550100", "+4915550111"};
const char kOtherSender[] = "+4915550122";  // the sender of the other SIM's messages

bool Pump(const std::function<bool()>& pred, int ms = kStepLimitMs) { return twl_test::PumpEvents(pred, ms); }

// Calls shown as the watched widget is shown or its window's state changes.
class ShowWatch : public QObject {
public:
    ShowWatch(QWidget* page, std::function<void()> shown) : QObject(page), shown_(std::move(shown)) {
        page->installEventFilter(this);
        if (QWidget* w = page->window(); w != page)
            w->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)
            shown_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> shown_;
};

// A text of one part, unique to the message.
QString ShortText(int id) { return QStringLiteral("m%1 short note %2").arg(id).arg(id * 7 % 1000); }

// The three parts of a long text (153 GSM characters each but the last),
// every piece of it unique to the message.
std::vector<QString> LongParts(int id) {
    QString whole;
    for (int k = 0; whole.size() < 2 * 153 + 60; ++k)
        whole += QStringLiteral("m%1.%2 ").arg(id).arg(k, 2, 10, QLatin1Char('0'));
    return {whole.mid(0, 153), whole.mid(153, 153), whole.mid(306)};
}

template <class T>
std::vector<int> Keys(const std::map<int, T>& m, const std::set<int>& leaveOut = {}) {
    std::vector<int> out;
    for (const auto& [k, v] : m)
        if (!leaveOut.count(k))
            out.push_back(k);
    return out;
}

// A SIM taken out takes its own locations along (those up to the SIM's
// capacity) and the SIM put in brings its own; the locations of the modem's
// own memory, after the SIM's, stay with the modem.
template <typename T>
void SwapSimLocations(std::map<int, T>& in, std::map<int, T>& out, int simCapacity) {
    std::map<int, T> leaving;
    while (!in.empty() && in.begin()->first <= simCapacity)
        leaving.insert(in.extract(in.begin()));
    in.merge(out);
    out = std::move(leaving);
}

}  // namespace

Driver::Driver() : ProgramOnSimulator("TWL_SOAK_DEVICE") {}

Driver::~Driver() {
    if (lastReference_)
        EmsSetConcatReferenceStore(-1, nullptr);
    messages = nullptr;
    contacts = nullptr;
    history = nullptr;
    Stop();
    ClearPageFactories();
}

std::string Driver::Start(const Plan& plan) {
    EmsLibInit();
    if (plan.referenceFrom >= 0) {
        // As the program keeps its counter between starts: the soak follows each reference drawn.
        lastReference_ = std::make_shared<std::atomic<int>>(plan.referenceFrom);
        EmsSetConcatReferenceStore(plan.referenceFrom, [last = lastReference_](uint8_t drawn) { *last = drawn; });
    }
    modemsim::Options options;
    if (plan.dialect.standard) {
        options.modem.dialect = modemsim::Dialect::Standard;
        options.modem.chipsetSetUp = !plan.dialect.noChipsetSetUp;
        options.modem.cpbsWithoutCounts = plan.dialect.cpbsNoCounts;
        options.modem.callListTimes = !plan.dialect.noCallTimes;
    }
    if (!StartSimulator(options))
        return "the simulator did not start";
    if (plan.behaviours & kSwap) {
        // The other SIM's messages, stored first, then taken out of the modem with its contacts.
        for (int i = 0; i < 2; ++i) {
            NetMessage& n = model.Add(kOtherSender, {ShortText(static_cast<int>(model.messages.size()) + 1)});
            const int at = sim->receiveText(n.from, n.parts[0].toStdString());
            if (at <= 0)
                return "the simulator did not store a message";
            n.delivered[0] = true;
            n.mustList = true;
            other_.smsAt[at] = {n.id, 0};
        }
        sim->withState([&](modemsim::ModemState& st) {
            other_.sms = std::move(st.sms.messages);
            st.sms.messages.clear();
            other_.contacts = st.phonebooks["SM"];
            other_.contacts.entries.clear();
            // More contacts than the first SIM holds: where that SIM has a
            // free location, this one holds a contact.
            for (int at = 1; at <= 12; ++at) {
                const Contact c{QStringLiteral("Other %1").arg(at), QStringLiteral("06010%1").arg(at, 2, 10, QLatin1Char('0'))};
                other_.contacts.entries[at] = {c.number.toStdString(), 129, c.name.toStdU16String(), {}};
                other_.contactsAt[at] = c;
            }
        });
    }
    // Messages stored before the program starts, some erased again: gaps.
    for (int i = 0; i < plan.initialMessages; ++i) {
        NetMessage& n = model.Add(kSenders[i % 2], {ShortText(static_cast<int>(model.messages.size()) + 1)});
        const int at = sim->receiveText(n.from, n.parts[0].toStdString());
        if (at <= 0)
            return "the simulator did not store a message";
        n.delivered[0] = true;
        n.mustList = true;
        model.smsAt[at] = {n.id, 0};
    }
    if ((plan.behaviours & kErrors) && (plan.behaviours & kSends)) {
        // Messages the user stored unsent in the handset Outbox before, to edit and save again.
        for (int i = 0; i < 2; ++i) {
            NetMessage& n = model.Add("+4915550177", {QStringLiteral("stored unsent note %1").arg(i + 1)});
            SmsFields f;
            f.peer.Assign(n.from, 0);
            f.narrowText = n.parts[0].toStdString();
            std::string pdu;
            if (!BuildSubmitPdu(f, {}, pdu) || pdu.size() < 2)
                return "no PDU for a stored unsent message";
            const int tpdu = static_cast<int>(pdu.size() / 2) - 1 - std::stoi(pdu.substr(0, 2), nullptr, 16);
            const int at = sim->withState([&](modemsim::ModemState& st) {
                int free = 1;
                while (st.sms.messages.count(free))
                    ++free;
                st.sms.messages[free] = modemsim::SmsRecord{2, pdu, tpdu};
                return free;
            });
            n.delivered[0] = true;
            n.mustList = true;
            n.outbox = true;
            model.smsAt[at] = {n.id, 0};
        }
    }
    for (int at : plan.initialGaps) {
        auto it = model.smsAt.find(at);
        if (it == model.smsAt.end())
            continue;
        model.Find(it->second.message)->where = NetMessage::Where::Trash;  // gone before the start
        model.smsAt.erase(it);
        sim->withState([at](modemsim::ModemState& st) { return st.sms.messages.erase(at); });
    }
    sim->withState([&](modemsim::ModemState& st) {
        for (int at = 1; at <= plan.initialContacts; ++at) {
            const Contact c{QStringLiteral("Kept %1").arg(at), QStringLiteral("03010%1").arg(at, 2, 10, QLatin1Char('0'))};
            st.phonebooks["SM"].entries[at] = {c.number.toStdString(), 129, c.name.toStdU16String(), {}};
            model.contactsAt[at] = c;
        }
        model.missedCapacity = st.phonebooks["MC"].capacity;
        for (int at = 1; at <= plan.initialMissed; ++at) {
            const std::string number = "55500" + std::to_string(10 + at);
            st.phonebooks["MC"].entries[at] = {number, 129, {}, "25/01/0" + std::to_string(1 + at % 9) + ",10:00:00"};
            model.missedAt[at] = number;
        }
    });
    // What the user sends is kept in "Sent Message".
    if ((plan.behaviours & kSends) && !WriteConfigInt(QStringLiteral("SMSSetting"), QStringLiteral("SaveSentMsg"), 1))
        return "the setting to keep sent messages was not written";
    ClearPageFactories();
    RegisterProgramPages();
    return StartPages();
}

std::string Driver::StartPages() {
    StartProgram();
    messages = dynamic_cast<msg::SmsPage*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
    if (messages) {
        // The preview shows the first selected row: it is on screen when
        // the choice changes, and again when the page or its window comes back.
        QObject::connect(messages->List(), &QTreeWidget::currentItemChanged, messages, [this] { NoteShown(); });
        QObject::connect(messages->List()->selectionModel(), &QItemSelectionModel::selectionChanged, messages,
                         [this] { NoteShown(); });
        new ShowWatch(messages, [this] { NoteShown(); });
    }
    contacts = dynamic_cast<pbk::PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
    history = dynamic_cast<CHFormView*>(twl::GetPageByDialogId(twl::kDlgCallHistoryPage));
    panel = dynamic_cast<PhonePanel*>(twl::GetPageByDialogId(twl::kDlgPhonePanel));
    if (!messages || !contacts || !history || !panel)
        return "a page is missing";
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    const bool ready = Pump([&] {
        return doc->GetAgent().State() > SYS_NETREADY && messages->SmsServiceReady() &&
               contacts->Core().Sync().downloadComplete && history->Core().HistoryLoaded() && Quiet();
    }, 60000);
    return ready ? std::string() : "the program did not become ready (state " +
                                       std::to_string(doc->GetAgent().State()) + ")";
}

bool Driver::Quiet(bool editorMayWait) {
    // An open editor keeps the phonebook page busy (one count); one whose
    // save checks the storage's limits with the modem is not waiting for the
    // user but still at work.
    const int editor = editorMayWait && contacts->Editor() && !contacts->Editor()->Checking() ? 1 : 0;
    return messages->BusyCount() == 0 && !messages->Downloading() && !messages->OperationRunning() &&
           contacts->Core().IsReady() && !contacts->Core().Downloading() && contacts->Core().BusyCount() == editor &&
           contacts->Contacts().CanStartJob() && history->Core().BusyCount() == 0 && !history->Core().Deleting() &&
           !history->Core().Downloading() && history->Core().PendingWrites() == 0;
}

std::string Driver::Busy() {
    std::string out;
    const auto add = [&](bool busy, const char* what) {
        if (busy)
            out += std::string(out.empty() ? " (busy: " : ", ") + what;
    };
    add(messages->BusyCount() != 0 || messages->Downloading() || messages->OperationRunning(), "messages");
    add(!contacts->Core().IsReady(), "contacts not ready");
    add(contacts->Core().Downloading() || contacts->Core().BusyCount() != 0, "contacts");
    add(!contacts->Contacts().CanStartJob(), "a contact job");
    add(contacts->Editor() != nullptr, "the contact editor open");
    add(contacts->Editor() && contacts->Editor()->Checking(), "the contact editor's save checking with the modem");
    add(history->Core().BusyCount() != 0 || history->Core().Deleting() || history->Core().Downloading() ||
            history->Core().PendingWrites() != 0,
        "call history");
    return out.empty() ? out : out + ";" + LastCommands() + ")";
}

std::string Driver::LastCommands() {
    // The last lines the modem was sent tell where a job stands.
    const std::vector<std::string> log = sim->commandLog();
    std::string out = " last commands:";
    for (size_t i = log.size() > 16 ? log.size() - 16 : 0; i < log.size(); ++i)
        out += " " + log[i];
    return out;
}

std::string Driver::Settle() {
    std::string broken;
    const bool held = Pump([&] {
        if (!Quiet())
            return false;
        broken = ModemInvariants(*this);
        if (broken.empty())
            broken = PageInvariants(*this);
        return broken.empty();
    });
    if (held)
        return {};
    return broken.empty() ? "the program did not finish its jobs" + Busy() : broken;
}

bool Driver::SentSince(size_t from, const std::string& line) const {
    const std::vector<std::string> log = sim->commandLog();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i] == line)
            return true;
    return false;
}

void Driver::ClaimNewLocations(int id, int part) {
    sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [at, r] : st.sms.messages)
            if (!model.smsAt.count(at))
                model.smsAt[at] = {id, part};
    });
}

bool Driver::SentPrefixSince(size_t from, const std::string& prefix, int times) const {
    const std::vector<std::string> log = sim->commandLog();
    int seen = 0;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0 && ++seen >= times)
            return true;
    return false;
}

std::string Driver::ReadyAgain(size_t from, const char* after, bool newSession) {
    // After a replug the message and the phonebook services are set up
    // again; then the pages are done when the session is up and every job
    // is over. (Whether the pages still list the SIM's records after it
    // came back is the invariants' to say.)
    const bool ready = Pump([&] {
        if (midStep_)
            midStep_();
        return doc->GetAgent().State() > SYS_NETREADY &&
               (!newSession || (SentPrefixSince(from, "AT+CPMS") && SentPrefixSince(from, "AT+CPBS"))) &&
               messages->SmsServiceReady() && (!newSession || contacts->Core().Sync().downloadComplete) &&
               history->Core().HistoryLoaded() && Quiet(true);
    }, 60000);
    if (!ready)
        return std::string("the program did not become ready after ") + after + " (state " +
               std::to_string(doc->GetAgent().State()) + (SentPrefixSince(from, "AT+CPMS") ? "" : ", no AT+CPMS") +
               (SentPrefixSince(from, "AT+CPBS") ? "" : ", no AT+CPBS") +
               (messages->SmsServiceReady() ? "" : ", message service not ready") +
               (contacts->Core().Sync().downloadComplete ? "" : ", phonebook download not complete") +
               (history->Core().HistoryLoaded() ? "" : ", call history not loaded") + ")" + Busy();
    if (!newSession)
        return {};  // no fresh download: what the last one could not read stays unlisted
    model.unreadContacts.clear();
    model.unreadMessages.clear();
    for (const auto& [at, p] : model.smsAt)
        model.Find(p.message)->mustList = true;
    return {};
}

std::string Driver::Unplug(int againAtRead) {
    const auto unplug = [&] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        return Pump([&] {
            if (midStep_)
                midStep_();
            return doc->GetAgent().State() == SYS_NODEV && doc->AtPort() == -1; });
    };
    if (!unplug())
        return "the program did not notice the modem was unplugged";
    std::string error;
    size_t from = sim->commandCount();
    if (!sim->plugIn(&error))
        return "the simulator did not plug in: " + error;
    frame->OnDeviceChange(0x8000);
    if (againAtRead > 0) {
        // Unplugged again as the download sends its n-th read, or once it is over.
        Pump([&] {
            return SentPrefixSince(from, "AT+CMGR", againAtRead) ||
                   (doc->GetAgent().State() > SYS_NETREADY && SentPrefixSince(from, "AT+CPMS") && Quiet() &&
                    messages->SmsServiceReady());
        });
        if (!unplug())
            return "the program did not notice the modem was unplugged during its download";
        from = sim->commandCount();
        if (!sim->plugIn(&error))
            return "the simulator did not plug in: " + error;
        frame->OnDeviceChange(0x8000);
    }
    return ReadyAgain(from, "the modem was plugged in again", true);
}

std::string Driver::SimOutAndIn() {
    sim->removeSim();
    // Without a SIM the phonebook is not ready: the program has noticed when
    // the agent and the phonebook say so and the other pages' jobs are over.
    const auto noticed = [&] {
        if (midStep_)
            midStep_();
        return doc->GetAgent().State() < SYS_PINREADY && !contacts->Core().IsReady() &&
               !contacts->Core().Downloading() && messages->BusyCount() == 0 && !messages->Downloading() &&
               !messages->OperationRunning() && history->Core().BusyCount() == 0 && !history->Core().Deleting() &&
               !history->Core().Downloading();
    };
    if (!Pump(noticed))
        return "the program did not notice the SIM was taken out (state " + std::to_string(doc->GetAgent().State()) +
               ")" + Busy();
    const size_t from = sim->commandCount();
    sim->insertSim();
    return ReadyAgain(from, "the SIM was put back", false);
}

void Driver::NoteShown() {
    if (!messages || !messages->isVisible() || messages->window()->isMinimized() ||
        messages->CurrentFolder() != messages->Tree()->BuiltIn()[msg::kHandsetInbox])
        return;
    const SMSMessage* shown = messages->List()->CurrentMessage();
    if (!shown)
        return;
    for (int at : shown->GetIndexList())
        if (auto it = model.smsAt.find(at); it != model.smsAt.end())
            model.Find(it->second.message)->seen = true;
}

void Driver::SwapStorage() {
    const int simCapacity = sim->withState([&](modemsim::ModemState& st) {
        std::swap(st.sim.imsi, other_.imsi);
        SwapSimLocations(st.sms.messages, other_.sms, st.sms.simCapacity);
        std::swap(st.phonebooks["SM"], other_.contacts);
        return st.sms.simCapacity;
    });
    SwapSimLocations(model.smsAt, other_.smsAt, simCapacity);
    std::swap(model.contactsAt, other_.contactsAt);
    model.unreadContacts.clear();
    model.unreadMessages.clear();
    for (const auto& [at, p] : model.smsAt)
        model.Find(p.message)->mustList = true;
}

std::string Driver::SwapSim(bool atOnce) {
    sim->removeSim();
    if (!Pump([&] { return doc->GetAgent().State() < SYS_PINREADY; }))
        return "the program did not notice the SIM was taken out (state " + std::to_string(doc->GetAgent().State()) +
               ")" + Busy();
    SwapStorage();
    const size_t from = sim->commandCount();
    sim->insertSim();
    if (atOnce)
        return Pump([&] { return doc->GetAgent().State() > SYS_NETREADY; })
                   ? std::string()
                   : "the program did not take the other SIM (state " + std::to_string(doc->GetAgent().State()) + ")";
    return ReadyAgain(from, "the other SIM was put in", false);
}

std::string Driver::AskedOnALeftSim(size_t said, const std::string& what) {
    if (!swapBroken_.empty())
        return swapBroken_;
    if (std::string broken = ModemInvariants(*this); !broken.empty())
        return broken + " (" + what + " was asked on the SIM that has left, answered after the other SIM came in)";
    return SaidSince(said) ? std::string()
                           : what + ", asked on the SIM that has left and answered after the other SIM came in, "
                                    "said nothing";
}

void Driver::DropProgram() {
    messages = nullptr;
    contacts = nullptr;
    history = nullptr;
    panel = nullptr;
    frame.reset();
    doc.reset();
    loop.reset();
}

std::string Driver::StartAgain() {
    std::string failed = StartPages();
    for (const auto& [at, p] : model.smsAt)
        model.Find(p.message)->mustList = true;
    return failed;
}

std::string Driver::ExitAndStart() {
    frame->close();
    if (!Pump([&] { return frame->Closed(); }, 60000))
        return "File > Exit did not end the program" + Busy();
    DropProgram();
    const std::string failed = StartAgain();
    return failed.empty() ? SessionsEnded(true) : failed;
}

std::string Driver::CloseAndStart() {
    messages = nullptr;
    contacts = nullptr;
    history = nullptr;
    doc->OnCloseDocument();
    DropProgram();
    const std::string failed = StartAgain();
    return failed.empty() ? SessionsEnded(true) : failed;
}

std::string Driver::SessionsEnded(bool orderly) {
    // The sessions before the running program's: closed by the program's
    // end, or by the start's opening (the connection's last session is
    // closed before it opens the port again).
    const std::vector<modemsim::PortSession> sessions = sim->controlSessions();
    if (sessions.empty())
        return "the simulator recorded no session on the control port (no inotify watch of it)";
    size_t ended = sessions.size();
    if (ended > 0 && sessions.back().end == modemsim::PortSession::End::Open)
        --ended;
    const size_t from = std::exchange(sessionsSeen_, std::max(sessionsSeen_, ended));
    // A killed program cannot end the modem's message input: the next
    // start's opening does.
    for (size_t i = from; orderly && i < ended; ++i)
        if (sessions[i].end == modemsim::PortSession::End::Closed && sessions[i].leftTakingText)
            return "modem: the program's exit left the modem taking message text (its session #" +
                   std::to_string(i + 1) + " on the control port closed after a prompt without ESC)";
    return {};
}

std::string Driver::KillAndStart() {
    // What the files hold now is what a kill leaves: whatever the program
    // writes as it goes down below, a killed one never wrote.
    const QString root = home.dir();
    const auto files = [&] {
        std::map<QString, QByteArray> out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                out[f.fileName()] = f.readAll();
        }
        return out;
    };
    const std::map<QString, QByteArray> kept = files();
    DropProgram();
    for (const auto& [path, bytes] : files()) {
        const auto it = kept.find(path);
        if (it == kept.end()) {
            QFile::remove(path);
        } else if (it->second != bytes) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(it->second) != it->second.size())
                return "the soak could not put back " + path.toStdString() + " as the kill left it";
        }
    }
    for (const auto& [path, bytes] : kept) {
        if (QFile::exists(path))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return "the soak could not put back " + path.toStdString() + " as the kill left it";
    }
    const std::string failed = StartAgain();
    return failed.empty() ? SessionsEnded(false) : failed;
}

namespace {

// The message of one part as the modem stores it, unread.
modemsim::SmsRecord UnreadRecord(const std::string& sca, const NetMessage& n, const modemsim::PduTime& stamp) {
    const auto pdu = modemsim::makeDeliverPdu(sca, n.from, n.parts[0].toStdU16String(), stamp);
    const int tpdu = static_cast<int>(pdu->size() / 2) - 1 - std::stoi(pdu->substr(0, 2), nullptr, 16);
    return {0, *pdu, tpdu};
}

}  // namespace

void Driver::PutUnreported(modemsim::SmsStore& store, int at, const modemsim::PduTime& stamp) {
    NetMessage& n = model.Add(kSenders[at % 2], {ShortText(static_cast<int>(model.messages.size()) + 1)});
    store.messages[at] = UnreadRecord(store.sca, n, stamp);
    n.delivered[0] = true;
    n.mustList = true;
    model.smsAt[at] = {n.id, 0};
}

int Driver::FreeBelowTwo() {
    const auto stamp = sim->networkTime();
    return sim->withState([&](modemsim::ModemState& st) {
        modemsim::SmsStore& store = st.sms;
        int free = 1;
        while (store.messages.count(free))
            ++free;
        int above = 0;
        for (const auto& [at, r] : store.messages)
            above += at > free && at <= store.simCapacity ? 1 : 0;
        // Too few above it: the SIM's last free locations take messages
        // stored while no program listened.
        for (int at = store.simCapacity; above < 2 && at > free; --at) {
            if (!store.messages.count(at)) {
                PutUnreported(store, at, stamp);
                ++above;
            }
        }
        return above >= 2 ? free : 0;
    });
}

Driver::SilentStore Driver::StoreSilentlyInDownload(const Step& step) {
    SilentStore silent;
    const int free = FreeBelowTwo();
    if (free == 0)
        return silent;
    silent.id = static_cast<int>(model.messages.size()) + 1;
    silent.at = free;
    silent.stored = std::make_shared<std::atomic<bool>>(false);
    NetMessage& n = model.Add(kSenders[step.sender], {ShortText(silent.id)});
    n.delivered[0] = true;
    n.where = NetMessage::Where::Trash;  // until the modem has stored it
    const std::string sca = sim->withState([](modemsim::ModemState& st) { return st.sms.sca; });
    // Stored before the read of its location, it brings the download's count
    // of found messages to the memory's count before the last stored message
    // is read; stored once the download has passed it, it is not read at
    // all. Without a report, only the second count makes up for either.
    sim->beforeNext("AT+CMGR=" + std::to_string(step.silentStore == 1 ? free : free + 1),
                    [at = free, record = UnreadRecord(sca, n, sim->networkTime()),
                     stored = silent.stored](modemsim::ModemCore& core) {
                        if (core.st().sms.messages.emplace(at, record).second)
                            *stored = true;
                    });
    return silent;
}

void Driver::NoteSilentStore(const SilentStore& silent) {
    if (!silent.stored || !*silent.stored)
        return;
    NetMessage* n = model.Find(silent.id);
    n->where = NetMessage::Where::Sim;
    n->mustList = true;
    model.smsAt[silent.at] = {silent.id, 0};
}

void Driver::FillStorage(bool both) {
    const auto stamp = sim->networkTime();
    sim->withState([&](modemsim::ModemState& st) {
        modemsim::SmsStore& store = st.sms;
        // New messages go to the SIM first, then to the modem's own memory
        // (as the settings page sets it when opened).
        store.mem3 = "SM_P";
        if (!filled_) {
            // A SIM of as many locations as the last one in use (a few at
            // least); the SIM that is out keeps within it as well, so that
            // none of its messages falls into the modem's own memory.
            int last = 3;
            for (const auto* held : {&store.messages, &other_.sms})
                for (const auto& [at, r] : *held)
                    if (at <= store.simCapacity)
                        last = std::max(last, at);
            const int shift = store.simCapacity - last;
            store.simCapacity = last;
            // The modem's own memory keeps its locations' numbers.
            store.meCapacity += shift;
            filled_ = true;
        }
        const auto put = [&](int at) { PutUnreported(store, at, stamp); };
        // Stored without a report, as a modem does while no program listens.
        for (int at = 1; at <= store.simCapacity; ++at)
            if (!store.messages.count(at))
                put(at);
        int lastMe = store.simCapacity;
        for (const auto& [at, r] : store.messages)
            lastMe = std::max(lastMe, at);
        if (both) {
            for (int at = store.simCapacity + 1; at <= lastMe; ++at)
                if (!store.messages.count(at))
                    put(at);
            if (lastMe == store.simCapacity)
                put(++lastMe);
            store.meCapacity = lastMe - store.simCapacity;
        } else {
            store.meCapacity = std::max(store.meCapacity, lastMe - store.simCapacity + 20);
        }
        store.fullReported = both;
    });
}

std::vector<int> Driver::ForgetErased(const std::vector<int>& at) {
    const std::vector<int> left = sim->withState([&](modemsim::ModemState& st) {
        std::vector<int> out;
        for (int a : at)
            if (st.sms.messages.count(a))
                out.push_back(a);
        return out;
    });
    for (int a : at)
        if (std::find(left.begin(), left.end(), a) == left.end())
            model.smsAt.erase(a);
    return left;
}

std::string Driver::ExitDuringErase(int id, const std::vector<int>& at, bool move, bool kill) {
    if (!Pump([&] { return SentPrefixSince(stepFrom_, "AT+CMGD") || Quiet(); }))
        return "messages: the " + std::string(move ? "move" : "delete") + " did not end" + Busy();
    sim->clearRules();
    if (std::string failed = kill ? KillAndStart() : ExitAndStart(); !failed.empty())
        return failed;
    // The modem carried out what it was sent: what it no longer holds is
    // where the user put it.
    const std::vector<int> left = ForgetErased(at);
    if (model.LocationsOf(id).empty())
        model.Find(id)->where = move ? NetMessage::Where::PcInbox : NetMessage::Where::Trash;
    else if (left.size() < at.size() && move)
        ++model.Find(id)->pcCopies;
    return {};
}

namespace {

// The command whose answer a step's delay holds back.
const char* DelayedCommand(StepKind kind) {
    switch (kind) {
        case StepKind::DeleteMessage:
        case StepKind::MoveMessage: return "AT+CMGD";
        case StepKind::NewContact:
        case StepKind::EditContact:
        case StepKind::DeleteContact: return "AT+CPBW";
        case StepKind::DeleteCall: return "AT+CPBR";
        case StepKind::Restart: return "AT+CMGR";
        case StepKind::SendMessage:
        case StepKind::ReplyMessage: return "AT+CMGS";
        case StepKind::SaveToSim: return "AT+CMGW";
        default: return nullptr;
    }
}

// The command that carries out a step's change on the modem.
std::string WrittenCommand(StepKind kind) {
    switch (kind) {
        case StepKind::DeleteMessage:
        case StepKind::MoveMessage: return "AT+CMGD";
        case StepKind::NewContact:
        case StepKind::EditContact:
        case StepKind::DeleteContact:
        case StepKind::DeleteCall: return "AT+CPBW";
        default: return {};
    }
}

}  // namespace

std::string BreakLine(StepKind kind) {
    switch (kind) {
        case StepKind::SendMessage:
        case StepKind::ReplyMessage: return "AT+CMGS";
        case StepKind::SaveToSim: return "AT+CMGW";
        default: return {};
    }
}

std::string Driver::BreakOff(const Step& step, const std::string& line, const std::function<bool()>& over) {
    if (step.breakAt <= 0 || step.delayMs > 0)
        return {};
    const auto reached = [&] { return line.empty() || SentPrefixSince(stepFrom_, line, step.breakAt); };
    if (!Pump([&] { return reached() || over(); }))
        return "the step neither sent its write #" + std::to_string(step.breakAt) + " nor ended" + Busy();
    if (!reached())
        return {};
    broke_ = true;
    return step.breakSimOut ? SimOutAndIn() : Unplug(0);
}

std::string Driver::Run(const Step& step) {
    for (size_t i = model.saidToUser.size(); i < boxes.texts.size(); ++i)
        model.saidToUser.push_back(boxes.texts[i]);
    std::string broken;
    if (step.simOut)
        broken = SimOutAndIn();
    if (broken.empty() && step.unplug >= 0)
        broken = Unplug(step.unplug);
    if (broken.empty() && step.swap == 1) {
        // A new contact or a save to the SIM goes at once; a step that picks
        // a record picks among what the pages list once the SIM's download ended.
        const bool atOnce = step.kind == StepKind::NewContact || step.kind == StepKind::SaveToSim ||
                            step.kind == StepKind::SendMessage || step.kind == StepKind::ImportCsv ||
                            step.kind == StepKind::PcContact;
        broken = SwapSim(atOnce);
        if (broken.empty() && !atOnce)
            broken = Settle();
    }
    if (broken.empty() && step.simOut + (step.unplug >= 0) > 0)
        broken = Settle();
    if (!broken.empty())
        return broken;
    swapped_ = false;
    swapBroken_.clear();
    if (step.swap == 2)
        boxes.onQuestion = [this] {
            swapped_ = true;
            swapBroken_ = SwapSim(true);
        };
    if (!step.writeError.empty()) {
        modemsim::Rule r;
        r.match = step.kind == StepKind::SaveToSim || step.kind == StepKind::EditStored ? "AT+CMGW"
                                                                                         : WrittenCommand(step.kind);
        r.replace = "\r\n" + step.writeError + "\r\n";
        sim->addRule(std::move(r));
    }
    if ((step.exitDuring || step.killDuring) &&
        (step.kind == StepKind::DeleteMessage || step.kind == StepKind::MoveMessage)) {
        sim->withholdNext("AT+CMGD");
        stepFrom_ = sim->commandCount();
    }
    if (step.endAtPrompt) {
        sim->withholdNext(BreakLine(step.kind));
        stepFrom_ = sim->commandCount();
    }
    const char* delayed = step.delayMs > 0 ? DelayedCommand(step.kind) : nullptr;
    if (delayed)
        sim->delayNext(delayed, step.delayMs);
    // Unplugged in the middle of the step: the modem carries out the step's
    // first write and the answer is lost with the port.
    unplugAt_.clear();
    if (step.unplugDuring && !delayed && !(step.kind == StepKind::DeleteCall && step.callDuringDelete)) {
        unplugAt_ = WrittenCommand(step.kind);
        if (!unplugAt_.empty())
            sim->withholdNext(unplugAt_);
        stepFrom_ = sim->commandCount();
    }
    // A send, a save or an import broken off: the first write carried out
    // and its answer held back.
    broke_ = false;
    const bool breaks = step.breakAt > 0 && !delayed;
    if (breaks) {
        stepFrom_ = sim->commandCount();
        const std::string line = BreakLine(step.kind);
        if (step.breakAt == 1 && !step.breakSimOut && !line.empty())
            sim->withholdNext(line);
    }
    switch (step.kind) {
        case StepKind::Sms:
        case StepKind::LongText: broken = NetworkMessage(step); break;
        case StepKind::MissedCall: broken = MissedCall(); break;
        case StepKind::DeleteMessage: broken = MoveOrDeleteMessage(step, false); break;
        case StepKind::MoveMessage: broken = MoveOrDeleteMessage(step, true); break;
        case StepKind::CopyMessage: broken = MoveOrDeleteMessage(step, false, true); break;
        case StepKind::PcContact: broken = PcContact(step); break;
        case StepKind::NewContact: broken = NewContact(); break;
        case StepKind::EditContact:
            broken = step.swap == 2 ? EditContactAsSimComes(step) : EditContact(step);
            break;
        case StepKind::DeleteContact: broken = DeleteContact(step); break;
        case StepKind::DeleteCall: broken = DeleteCall(step); break;
        case StepKind::Restart: broken = Restart(step); break;
        case StepKind::SendMessage: broken = SendMessage(step, false); break;
        case StepKind::ReplyMessage: broken = SendMessage(step, true); break;
        case StepKind::SaveToSim: broken = SaveToSim(step); break;
        case StepKind::ImportCsv: broken = ImportCsv(step); break;
        case StepKind::EditStored: broken = EditStored(step); break;
    }
    if (delayed || !unplugAt_.empty() || breaks || !step.writeError.empty() || step.exitDuring || step.killDuring ||
        step.exitDuringRead || step.endAtPrompt)
        sim->clearRules();
    boxes.onQuestion = nullptr;
    unplugAt_.clear();
    return broken;
}

std::string Driver::EndAtPrompt(const Step& step) {
    // The modem took the write's command and waits for its text; the
    // program, without the prompt, waits too. The step wrote nothing.
    sim->clearRules();
    return step.endAtPrompt == 1 ? ExitAndStart() : CloseAndStart();
}

std::string Driver::WaitJob(const std::string& notEnded) {
    if (!unplugAt_.empty()) {
        const std::string line = unplugAt_;
        if (!Pump([&] { return SentPrefixSince(stepFrom_, line) || Quiet(); }))
            return notEnded + Busy();
        if (SentPrefixSince(stepFrom_, line)) {
            if (std::string broken = Unplug(0); !broken.empty())
                return broken;
        }
    }
    return Pump([&] { return Quiet(true); }) ? std::string() : notEnded + Busy();
}

// A call rings until the phone panel shows it, then the caller gives up:
// the modem files it in its missed calls.
std::string Driver::Ring(const std::string& number, int& id) {
    if (!sim->incomingCall(number))
        return "the simulator did not ring";
    if (!Pump([&] { return panel->Core().Calls().Count() == 1; }))
        return "call lists: the phone panel did not show the incoming call";
    id = sim->withState([](modemsim::ModemState& st) { return st.calls.empty() ? 0 : st.calls.back().id; });
    return {};
}

bool Driver::Rings(int id) {
    return sim->withState([id](modemsim::ModemState& st) {
        return std::any_of(st.calls.begin(), st.calls.end(), [id](const modemsim::Call& c) { return c.id == id; });
    });
}

std::string Driver::MissedCall() {
    const std::string number = "5551" + std::to_string(nextNumber_++);
    int id = 0;
    if (std::string broken = Ring(number, id); !broken.empty())
        return broken;
    if (!sim->remoteHangUp(id))
        return "the simulator did not end the call";
    model.FileMissed(number);
    return Pump([&] { return panel->Core().Calls().Count() == 0; }) ? std::string()
                                                                     : "the phone panel still shows the call";
}

std::string Driver::NetworkMessage(const Step& step) {
    const int id = static_cast<int>(model.messages.size()) + 1;
    const std::string from = kSenders[step.sender];
    if (step.kind == StepKind::Sms) {
        NetMessage& n = model.Add(from, {ShortText(id)});
        if (step.twice == 0) {
            // The same PDU, time stamp and all, stored twice.
            const auto pdu = modemsim::makeDeliverPdu(
                sim->withState([](modemsim::ModemState& st) { return st.sms.sca; }), from, n.parts[0].toStdU16String(),
                sim->networkTime());
            for (int copy = 0; copy < 2; ++copy)
                if (std::string broken = Store(*pdu, id, 0); !broken.empty())
                    return broken;
            return Delivered(id);
        }
        const auto pdu = modemsim::makeDeliverPdu(sim->withState([](modemsim::ModemState& st) { return st.sms.sca; }),
                                                  from, n.parts[0].toStdU16String(), sim->networkTime());
        if (!pdu)
            return "the simulator made no PDU for a message";
        const size_t before = sim->commandCount();
        if (step.exitDuringRead)
            sim->withholdNext("AT+CMGR");
        if (std::string broken = Store(*pdu, id, 0); !broken.empty())
            return broken;
        if (std::string broken = Delivered(id); !broken.empty() || !step.exitDuringRead)
            return broken;
        if (model.LocationsOf(id).empty())
            return {};  // not stored: nothing to read
        // File > Exit once the modem has read it out (and marked it read)
        // and before the program has its answer: nobody saw it.
        if (!Pump([&] { return SentPrefixSince(before, "AT+CMGR"); }))
            return "messages: the new message at SIM location " + std::to_string(model.LocationsOf(id).front()) +
                   " was never read" + Busy();
        sim->clearRules();
        return ExitAndStart();
    }
    NetMessage& n = model.Add(from, LongParts(id));
    // A sender uses a reference again only after 255 more long texts: the
    // service centre stamps the later text hours after the first. (The
    // reference the program draws next may be one the sender used before.)
    if (step.reused || step.copyBack)
        sim->letTimePass(6 * 3600);
    const int reference = step.copyBack ? NextReference() : step.reference;
    const std::vector<std::string> pdus =
        sim->longTextPdus(from, n.Text().toStdString(), static_cast<uint8_t>(reference));
    if (pdus.size() != 3)
        return "the long text is not three parts";
    for (size_t k = 0; k < step.parts.size(); ++k) {
        const int p = step.parts[k];
        for (int copy = 0; copy < (static_cast<int>(k) == step.twice ? 2 : 1); ++copy)
            if (std::string broken = Store(pdus[static_cast<size_t>(p - 1)], id, p - 1); !broken.empty())
                return broken;
    }
    if (std::string broken = Delivered(id); !broken.empty() || !step.copyBack)
        return broken;
    return CopyBack(id);
}

int Driver::NextReference() const {
    const int last = lastReference_ ? lastReference_->load() : 0;
    return last == 255 ? 0 : last + 1;
}

std::string Driver::CopyBack(int id) {
    // Only a text the SIM holds whole (a full storage takes less).
    if (model.LocationsOf(id).size() != model.Find(id)->parts.size())
        return {};
    // The receiver files it: its row lists every part.
    FolderStore* inbox = messages->Tree()->BuiltIn()[msg::kHandsetInbox];
    std::vector<int> parts = model.LocationsOf(id);
    std::sort(parts.begin(), parts.end());
    int row = -1;
    const auto listed = [&] {
        if (!Quiet())
            return false;
        int r = 0;
        row = -1;
        inbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            std::vector<int> at = m->GetIndexList();
            std::sort(at.begin(), at.end());
            if (row < 0 && at == parts)
                row = r;
            ++r;
        });
        return row >= 0;
    };
    if (!Pump(listed))
        return "messages: " + model.Find(id)->Label() + " never came whole into the Inbox" + Busy();
    const int copies = model.Find(id)->pcCopies;
    Step copy;
    copy.kind = StepKind::CopyMessage;
    copy.pick = row;
    if (std::string broken = MoveOrDeleteMessage(copy, false, true); !broken.empty())
        return broken;
    if (model.Find(id)->pcCopies == copies)
        return {};  // refused, and said so
    Step save;
    save.kind = StepKind::SaveToSim;
    save.pick = 1;  // a whole row
    if (std::string broken = SaveToSim(save, model.Find(id)->family); !broken.empty())
        return broken;
    Step restart;
    restart.kind = StepKind::Restart;
    return Restart(restart);
}

std::string Driver::Store(const std::string& pdu, int id, int part) {
    const bool full = sim->withState([](modemsim::ModemState& st) { return st.sms.fullReported; });
    const int at = sim->receiveSms(pdu);
    if (at > 0) {
        model.Find(id)->delivered[static_cast<size_t>(part)] = true;
        model.smsAt[at] = {id, part};
        return {};
    }
    // The modem stores nothing in a full storage: the part is lost to the
    // program as a part that never came; the user must have been told.
    if (!full && !sim->withState([](modemsim::ModemState& st) { return st.sms.fullReported; }))
        return "the simulator did not store a message, its storage not full";
    model.lostToFullStorage = true;
    return {};
}

std::string Driver::Delivered(int id) {
    NetMessage& n = *model.Find(id);
    // Listed once every part is stored; a message of which nothing was
    // stored is nowhere.
    n.mustList = std::all_of(n.delivered.begin(), n.delivered.end(), [](bool d) { return d; });
    if (model.LocationsOf(id).empty())
        n.where = NetMessage::Where::Trash;
    return {};
}

std::string Driver::MoveOrDeleteMessage(const Step& step, bool move, bool copy) {
    FolderStore* inbox = messages->Tree()->BuiltIn()[msg::kHandsetInbox];
    std::vector<SMSMessage*> rows;
    inbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { rows.push_back(m); });
    if (rows.empty())
        return {};
    SMSMessage* chosen = rows[static_cast<size_t>(step.pick) % rows.size()];
    const std::vector<int> at = chosen->GetIndexList();
    if (at.empty() || !model.smsAt.count(at.front()))
        return "messages: the chosen Inbox row names no stored message";
    const int id = model.smsAt[at.front()].message;
    frame->OnCommand(ID_PAGE_MESSAGE);
    messages->SelectFolder(inbox);
    msg::SmsMessageList* list = messages->List();
    list->clearSelection();
    const int row = list->RowOf(chosen);
    if (row < 0)
        return "messages: the chosen message has no row in the list";
    list->topLevelItem(row)->setSelected(true);
    const size_t said = boxes.texts.size();
    if (copy) {
        // Copied to the PC Inbox: the SIM keeps it, the PC Inbox gains a row with its text.
        FolderStore* pc = messages->Tree()->BuiltIn()[msg::kPcInbox];
        const int before = pc->GetItemCount();
        messages->RunCommand(msg::kCmdCopy);
        messages->SelectFolder(pc);
        messages->RunCommand(msg::kCmdPaste);
        if (!Pump([&] { return Quiet(); }))
            return "messages: the copy did not end" + Busy();
        if (pc->GetItemCount() == before + 1) {
            ++model.Find(id)->pcCopies;
            return {};
        }
        return SaidSince(said) ? std::string()
                               : "messages: the copy of " + model.Find(id)->Label() +
                                     " to the PC Inbox added " + std::to_string(pc->GetItemCount() - before) +
                                     " rows there and said nothing";
    }
    FolderStore* pc = messages->Tree()->BuiltIn()[msg::kPcInbox];
    const int pcBefore = pc->GetItemCount();
    if (move) {
        messages->RunCommand(msg::kCmdCut);
        messages->SelectFolder(messages->Tree()->BuiltIn()[msg::kPcInbox]);
        messages->RunCommand(msg::kCmdPaste);
    } else {
        messages->Delete();
    }
    if (step.exitDuring || step.killDuring)
        return ExitDuringErase(id, at, move, step.killDuring);
    if (swapped_) {
        if (std::string broken = WaitJob("messages: the delete did not end"); !broken.empty())
            return broken;
        return AskedOnALeftSim(said, "messages: the delete of " + model.Find(id)->Label());
    }
    if (std::string broken = WaitJob("messages: the " + std::string(move ? "move" : "delete") + " did not end"); !broken.empty())
        return broken;
    // Only the parts the row listed go (a part whose read failed stays on
    // the SIM); a part the modem erased before the run broke off is gone.
    const std::vector<int> left = ForgetErased(at);
    if (!left.empty()) {
        if (SaidSince(said)) {
            // A move broken off after its copy reached the PC Inbox keeps
            // that copy there; what the SIM still holds is listed again.
            if (move && pc->GetItemCount() == pcBefore + 1)
                ++model.Find(id)->pcCopies;
            return {};  // refused or broken off, and it said so
        }
        return "messages: the " + std::string(move ? "move" : "delete") + " of " + model.Find(id)->Label() +
               " left " + std::to_string(left.size()) + " of its " + std::to_string(at.size()) +
               " SIM locations and said nothing";
    }
    if (model.LocationsOf(id).empty())
        model.Find(id)->where = move ? NetMessage::Where::PcInbox : NetMessage::Where::Trash;
    else if (move)
        // The row lacked a part the SIM still holds (its read failed): the
        // moved row is in the PC Inbox, and that part is listed again by a
        // later download (and may be moved there too).
        ++model.Find(id)->pcCopies;
    return {};
}

std::string Driver::NewContact() {
    ContactFields fields;
    fields.name = QStringLiteral("New %1").arg(nextContact_);
    fields.mobile = QStringLiteral("04020%1").arg(nextContact_++, 3, 10, QLatin1Char('0'));
    const size_t said = boxes.texts.size();
    if (!CheckContactFields(fields, QStringLiteral("SM")).isEmpty())
        return "contacts: the soak's new contact is refused by the editor's rules";
    contacts->Contacts().Insert(BuildContact(fields, QStringLiteral("SM"), nullptr, false), contacts->Core().Handset());
    if (std::string broken = WaitJob("contacts: the new contact's write did not end"); !broken.empty())
        return broken;
    if (std::string broken = AnswerEditor(fields.name); !broken.empty())
        return broken;
    const int at = sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [a, e] : st.phonebooks["SM"].entries)
            if (QString::fromStdU16String(e.name) == fields.name)
                return a;
        return 0;
    });
    if (at == 0)
        return SaidSince(said) ? std::string()
                               : "contacts: the new contact '" + fields.name.toStdString() +
                                     "' was neither written to the SIM nor refused";
    if (model.contactsAt.count(at))
        return "contacts: the new contact '" + fields.name.toStdString() + "' was written at SIM location " +
               std::to_string(at) + " over '" + model.contactsAt[at].name.toStdString() + "', which the user kept";
    model.contactsAt[at] = {fields.name, fields.mobile};
    return {};
}

namespace {

// Shows the folder with the named contact's row alone selected; its row, or -1.
int SelectContact(pbk::PhonebookPage* page, FolderStore* folder, const QString& name) {
    page->Tree()->setCurrentItem(pbk::ItemOfFolder(page->Tree(), folder));
    twl::SkinListCtrl* list = page->List();
    list->clearSelection();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(1) == name) {
            list->setCurrentItem(list->topLevelItem(row));
            return row;
        }
    }
    return -1;
}

PhoneBookItem* FindContact(FolderStore* folder, const QString& name, const QString& storage = QStringLiteral("SM")) {
    PhoneBookItem* found = nullptr;
    folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString n, number;
        p->GetNameNumber(n, number);
        if (n == name && p->GetStorage() == storage)
            found = p;
    });
    return found;
}

}  // namespace

std::string Driver::AnswerEditor(const QString& typed) {
    // Saved again, a write the modem leaves unanswered once more comes back
    // once more.
    for (int round = 0; round < 3; ++round) {
        pbk::PhonebookEditorDlg* editor = contacts->Editor();
        if (!editor)
            return {};
        if (editor->Fields().name != typed)
            return "contacts: the editor came back holding '" + editor->Fields().name.toStdString() + "', not '" +
                   typed.toStdString() + "' as typed";
        const QPointer<pbk::PhonebookEditorDlg> answered(editor);
        if (FindContact(contacts->Core().Handset(), typed))
            editor->Discard();  // Cancel, and No to saving it
        else
            editor->accept();   // OK
        if (!Pump([&] { return Quiet(true) && (!answered || answered->Closed()); }))
            return "contacts: the editor holding '" + typed.toStdString() + "' did not close" + Busy();
    }
    return contacts->Editor() ? "contacts: '" + typed.toStdString() + "' came back in the editor after every save"
                              : std::string();
}

std::string Driver::EditContact(const Step& step) {
    // The user picks among the contacts the page lists.
    const std::vector<int> at = Keys(model.contactsAt, model.unreadContacts);
    if (at.empty())
        return {};
    const int old = at[static_cast<size_t>(step.pick) % at.size()];
    const Contact before = model.contactsAt[old];
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    const int row = SelectContact(contacts, contacts->Core().Handset(), before.name);
    PhoneBookItem* target = FindContact(contacts->Core().Handset(), before.name);
    if (row < 0 || !target)
        return "contacts: SIM contact '" + before.name.toStdString() + "' is not listed";
    ContactFields fields;
    fields.name = QStringLiteral("Edit %1").arg(nextContact_);
    fields.mobile = QStringLiteral("04030%1").arg(nextContact_++, 3, 10, QLatin1Char('0'));
    const size_t said = boxes.texts.size();
    contacts->Contacts().Update(row, target, BuildContact(fields, QStringLiteral("SM"), target, false));
    if (std::string broken = WaitJob("contacts: the edit did not end"); !broken.empty())
        return broken;
    if (std::string broken = AnswerEditor(fields.name); !broken.empty())
        return broken;
    const int now = sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [a, e] : st.phonebooks["SM"].entries)
            if (QString::fromStdU16String(e.name) == fields.name)
                return a;
        return 0;
    });
    if (now == 0)
        return SaidSince(said) ? std::string()
                               : "contacts: the edit of '" + before.name.toStdString() + "' was neither saved nor refused";
    // The edit saved again as a new contact (the editor came back as one
    // after a replug) leaves the old contact where it was.
    const bool oldKept = sim->withState([&](modemsim::ModemState& st) {
        auto& entries = st.phonebooks["SM"].entries;
        return entries.count(old) && QString::fromStdU16String(entries[old].name) == before.name;
    });
    if (!oldKept)
        model.contactsAt.erase(old);
    if (model.contactsAt.count(now))
        return "contacts: the edited contact '" + fields.name.toStdString() + "' was written at SIM location " +
               std::to_string(now) + " over '" + model.contactsAt[now].name.toStdString() + "', which the user kept";
    model.contactsAt[now] = {fields.name, fields.mobile};
    return {};
}

std::string Driver::EditContactAsSimComes(const Step& step) {
    const std::vector<int> at = Keys(model.contactsAt, model.unreadContacts);
    if (at.empty()) {
        boxes.onQuestion = nullptr;
        return {};
    }
    const Contact before = model.contactsAt[at[static_cast<size_t>(step.pick) % at.size()]];
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    if (SelectContact(contacts, contacts->Core().Handset(), before.name) < 0)
        return "contacts: SIM contact '" + before.name.toStdString() + "' is not listed";
    contacts->RunCommand(pbk::kCmdOpen);
    pbk::PhonebookEditorDlg* editor = contacts->Editor();
    if (!editor)
        return "contacts: the editor did not open on '" + before.name.toStdString() + "'";
    editor->Field(0)->setText(QStringLiteral("Edit %1").arg(nextContact_++));
    editor->modified = true;
    const size_t said = boxes.texts.size();
    // Closed, the editor asks whether to save; the other SIM comes meanwhile; Yes.
    editor->reject();
    if (!swapped_) {
        boxes.onQuestion = nullptr;
        return "contacts: the editor of '" + before.name.toStdString() + "' closed with a change and asked nothing";
    }
    if (!Pump([&] { return Quiet(true); }))
        return "contacts: the edit of '" + before.name.toStdString() + "' did not end" + Busy();
    if (std::string broken = AskedOnALeftSim(said, "contacts: the edit of '" + before.name.toStdString() + "'");
        !broken.empty())
        return broken;
    // What was typed was for the SIM that left: the user lets it go.
    if (pbk::PhonebookEditorDlg* open = contacts->Editor())
        open->Discard();
    return Pump([&] { return Quiet(); }) ? std::string() : "contacts: the editor did not close" + Busy();
}

// A PC contact made, edited or deleted (as the pick says): the PC Folder
// shows the change, or the page said why not.
std::string Driver::PcContact(const Step& step) {
    const QString kPc = QStringLiteral("PC");
    FolderStore* pc = contacts->Core().PcFolder();
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    const int op = model.pcContacts.empty() ? 0 : step.pick % 3;
    ContactFields fields;
    fields.name = QStringLiteral("Pc %1").arg(nextContact_);
    fields.mobile = QStringLiteral("04050%1").arg(nextContact_++, 3, 10, QLatin1Char('0'));
    const size_t said = boxes.texts.size();
    if (op == 0) {
        contacts->Contacts().Insert(BuildContact(fields, kPc, nullptr, false), pc);
        if (!Pump([&] { return Quiet(); }))
            return "contacts: the new PC contact's save did not end" + Busy();
        if (FindContact(pc, fields.name, kPc))
            model.pcContacts[fields.name] = fields.mobile;
        else if (!SaidSince(said))
            return "contacts: the new PC contact '" + fields.name.toStdString() + "' was neither saved nor refused";
        return {};
    }
    auto chosen = model.pcContacts.begin();
    std::advance(chosen, (step.pick / 3) % static_cast<int>(model.pcContacts.size()));
    const QString name = chosen->first;
    const int row = SelectContact(contacts, pc, name);
    PhoneBookItem* target = FindContact(pc, name, kPc);
    if (row < 0 || !target)
        return "contacts: PC contact '" + name.toStdString() + "' is not listed";
    if (op == 1)
        contacts->Contacts().Update(row, target, BuildContact(fields, kPc, target, false));
    else
        contacts->DeleteSelected();
    if (!Pump([&] { return Quiet(); }))
        return "contacts: the " + std::string(op == 1 ? "edit" : "delete") + " of a PC contact did not end" + Busy();
    const bool oldThere = FindContact(pc, name, kPc) != nullptr;
    const bool newThere = op == 1 && FindContact(pc, fields.name, kPc) != nullptr;
    if (op == 1 ? newThere : !oldThere) {
        model.pcContacts.erase(name);
        if (op == 1)
            model.pcContacts[fields.name] = fields.mobile;
    } else if (!SaidSince(said)) {
        return "contacts: the " + std::string(op == 1 ? "edit" : "delete") + " of PC contact '" + name.toStdString() +
               "' was neither done nor refused";
    }
    return {};
}

std::string Driver::DeleteContact(const Step& step) {
    const std::vector<int> at = Keys(model.contactsAt, model.unreadContacts);
    if (at.empty())
        return {};
    const int chosen = at[static_cast<size_t>(step.pick) % at.size()];
    const QString name = model.contactsAt[chosen].name;
    frame->OnCommand(ID_PAGE_PHONEBOOK);
    if (SelectContact(contacts, contacts->Core().Handset(), name) < 0)
        return "contacts: SIM contact '" + name.toStdString() + "' is not listed";
    const size_t said = boxes.texts.size();
    contacts->DeleteSelected();
    if (std::string broken = WaitJob("contacts: the delete did not end"); !broken.empty())
        return broken;
    if (swapped_)
        return AskedOnALeftSim(said, "contacts: the delete of '" + name.toStdString() + "'");
    const bool gone = sim->withState([&](modemsim::ModemState& st) {
        auto& entries = st.phonebooks["SM"].entries;
        return !entries.count(chosen) || QString::fromStdU16String(entries[chosen].name) != name;
    });
    if (!gone)
        return SaidSince(said) ? std::string()
                               : "contacts: the delete of '" + name.toStdString() + "' was neither done nor refused";
    model.contactsAt.erase(chosen);
    return {};
}

std::string Driver::DeleteCall(const Step& step) {
    if (model.missedAt.empty())
        return {};
    const std::vector<int> at = Keys(model.missedAt);
    const int loc = at[static_cast<size_t>(step.pick) % at.size()];
    const std::string number = model.missedAt[loc];
    // A call rings first: the program knows of it before the delete begins.
    const std::string filed = "5552" + std::to_string(nextNumber_++);
    int call = 0;
    if (step.callDuringDelete)
        if (std::string broken = Ring(filed, call); !broken.empty())
            return broken;
    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
    CallRecordList* list = history->List();
    int row = -1;
    for (int r = 0; r < list->topLevelItemCount() && row < 0; ++r) {
        list->clearSelection();
        list->topLevelItem(r)->setSelected(true);
        QString shown;
        if (list->GetSelectedNumber(shown) && shown.toStdString() == number)
            row = r;
    }
    if (row < 0)
        return "call lists: the missed call from " + number + " is not listed";
    // The caller gives up during the delete: once the delete waits for the
    // call, or else just before the modem answers the erase (after the
    // check read); the modem files the call then.
    const std::string erase = "AT+CPBW=" + std::to_string(loc);
    if (call)
        sim->remoteHangUpBeforeNext(erase, call, "MC");
    const size_t said = boxes.texts.size();
    history->RunCommand(kCmdHistoryDelete);
    bool filedDuring = false;
    if (!call) {
        if (std::string broken = WaitJob("call lists: the delete did not end"); !broken.empty())
            return broken;
    }
    const bool ended = Pump([&] {
        if (call && !filedDuring && Rings(call) && history->Core().EraseWaitsForCalls())
            sim->remoteHangUp(call);
        if (call && !filedDuring && !Rings(call)) {
            filedDuring = true;
            model.FileMissed(filed);
        }
        return Quiet();
    });
    sim->clearRules();
    if (!ended)
        return "call lists: the delete did not end" + Busy();
    const bool gone = sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [a, e] : st.phonebooks["MC"].entries)
            if (e.number == number)
                return false;
        return true;
    });
    // What the user chose is gone from the model when the modem no longer
    // holds it; the invariants tell whether the modem erased another record too.
    if (gone) {
        const int now = model.MissedLocation(number);
        if (now)
            model.missedAt.erase(now);
    } else if (!SaidSince(said)) {
        return "call lists: the delete of the missed call from " + number + " was neither done nor refused (" +
               LastCommands() + ")";
    }
    if (call && !filedDuring) {
        // The delete ended without waiting for the call: the caller gives up now.
        if (!sim->remoteHangUp(call))
            return "the simulator did not end the call";
        model.FileMissed(filed);
    }
    if (call && !Pump([&] { return panel->Core().Calls().Count() == 0 && Quiet(); }))
        return "call lists: the phone panel still shows the call" + Busy();
    return {};
}

std::string Driver::Restart(const Step& step) {
    if (step.fillStorage)
        FillStorage(step.fillStorage == 2);
    const size_t said = boxes.texts.size();
    const std::vector<int> stored = Keys(model.smsAt);
    const std::vector<int> held = Keys(model.contactsAt);
    const auto nth = [](const std::vector<int>& v, int k) { return v[static_cast<size_t>(k) % v.size()]; };
    int arrival = 0;
    std::string arrivalRead;
    const auto arriveBefore = [&](std::string read) {
        arrival = static_cast<int>(model.messages.size()) + 1;
        NetMessage& n = model.Add(kSenders[step.sender], {ShortText(arrival)});
        n.delivered[0] = true;
        const auto pdu = modemsim::makeDeliverPdu(sim->withState([](modemsim::ModemState& st) { return st.sms.sca; }),
                                                  n.from, n.parts[0].toStdU16String(), sim->networkTime());
        arrivalRead = std::move(read);
        sim->storeSmsBeforeNext(arrivalRead, *pdu);
    };
    if (step.arrivalAt >= 0 && !stored.empty())
        arriveBefore("AT+CMGR=" + std::to_string(nth(stored, step.arrivalAt)));
    if (step.recountRefused) {
        // A new message takes the first free location. Found there, it
        // brings the download's count of found messages to the memory's
        // count before the last stored one is read, unless the download
        // reads on for it; its recount, refused, cannot make up for that.
        if (const int free = FreeBelowTwo(); free > 0)
            arriveBefore("AT+CMGR=" + std::to_string(free));
        // The modem memory's second count refused: the chipset's form and
        // the standard one the program falls back to (the form the
        // download's read of that memory sent once before).
        for (const char* line : {"AT+EQSI=\"ME\"", "AT+CPMS=\"ME\",\"ME\""}) {
            modemsim::Rule r;
            r.match = line;
            r.exact = true;
            r.skip = 1;
            r.replace = "\r\n+CMS ERROR: 314\r\n";
            sim->addRule(std::move(r));
        }
    }
    const SilentStore silent = step.silentStore ? StoreSilentlyInDownload(step) : SilentStore{};
    const auto failOnce = [&](std::string line, std::string final, std::string storage) {
        modemsim::Rule r;
        r.match = std::move(line);
        r.exact = true;
        r.replace = "\r\n" + final + "\r\n";
        r.storage = std::move(storage);
        sim->addRule(std::move(r));
    };
    model.unreadContacts.clear();
    model.unreadMessages.clear();
    if (step.pbErrorAt >= 0 && !held.empty()) {
        const int at = nth(held, step.pbErrorAt);
        failOnce("AT+CPBR=" + std::to_string(at), "+CME ERROR: 14", "SM");
        model.unreadContacts.insert(at);
    }
    if (step.smsErrorAt >= 0 && !stored.empty()) {
        const int at = nth(stored, step.smsErrorAt);
        failOnce("AT+CMGR=" + std::to_string(at), "+CMS ERROR: " + std::to_string(step.smsErrorCode), {});
        model.unreadMessages.insert(at);
    }
    if (step.listCountBusy)
        failOnce("AT+CPBS?", "+CME ERROR: 14", "MC");
    const size_t from = sim->commandCount();
    std::string failed;
    if (step.exitDuring)
        failed = ExitAndStart();
    else
        failed = CloseAndStart();
    sim->clearRules();
    // A read answered later than the program waits was a read that failed:
    // the download went on past its location, which, as after an error
    // answer, the next download lists.
    if (step.delayMs > kAtDefaultTimeoutMs) {
        const std::vector<std::string> log = sim->commandLog();
        const auto read = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end(),
                                       [](const std::string& line) { return line.rfind("AT+CMGR=", 0) == 0; });
        if (read != log.end())
            model.unreadMessages.insert(std::stoi(read->substr(8)));
    }
    if (arrival) {
        if (SentSince(from, arrivalRead)) {
            ClaimNewLocations(arrival, 0);
            model.Find(arrival)->mustList = true;
            if (model.LocationsOf(arrival).empty()) {
                // Not stored: the storage was full.
                model.Find(arrival)->where = NetMessage::Where::Trash;
                model.lostToFullStorage = true;
            }
        } else {
            model.Find(arrival)->where = NetMessage::Where::Trash;  // never sent: nothing to list
        }
    }
    NoteSilentStore(silent);
    // The download lists every stored message, also those missing a part.
    for (const auto& [at, p] : model.smsAt)
        model.Find(p.message)->mustList = true;
    if (failed.empty() && step.fillStorage == 1 && Pump([&] { return Quiet(); }) &&
        std::count(boxes.texts.begin() + static_cast<std::ptrdiff_t>(said), boxes.texts.end(), msg::kTextStorageFull))
        return "messages: the download said '" + msg::kTextStorageFull.toStdString() +
               "' of a full SIM, though the modem's own memory, where new messages go next, has room";
    return failed;
}

std::string Driver::FinalDownload() {
    sim->clearRules();
    Step restart;
    restart.kind = StepKind::Restart;
    std::string failed = Restart(restart);
    return failed.empty() ? Settle() : failed;
}

}  // namespace soak
