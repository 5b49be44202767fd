// The user's sends and replies, saves of PC messages to the SIM and contact
// file imports, driven through the pages as the user does them; each keeps
// the model up to date or reports what the step broke.
#include "program/soak_tests/soak_driver.h"

#include "app/core/folder_store.h"
#include "app/frame_messages.h"
#include "app/ui/tests/qt_pump.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "pages/message/message_commands.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"
#include "pages/message/send_chain.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <set>

namespace soak {

namespace {

constexpr int kSendLimitMs = 15000;
// A SIM's read: its download, each command perhaps answered late.
constexpr int kSimReadLimitMs = 60000;

bool Await(const std::function<bool()>& pred) { return twl_test::PumpEvents(pred, kSendLimitMs); }

std::string Utf8(const QString& s) { return s.toStdString(); }

// The rows of the folder whose text is the text.
int RowsReading(FolderStore* folder, const QString& text) {
    int rows = 0;
    folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString t;
        m->GetTextW(t);
        rows += t == text ? 1 : 0;
    });
    return rows;
}

// A text the user types, unique to the send: one part, or two (more than
// 160 GSM characters).
QString TypedText(int id, int parts) {
    if (parts < 2)
        return QStringLiteral("s%1 typed reply, %2").arg(id).arg(id * 13 % 1000);
    QString whole;
    for (int k = 0; whole.size() < 220; ++k)
        whole += QStringLiteral("s%1.%2 ").arg(id).arg(k, 2, 10, QLatin1Char('0'));
    return whole;
}

// Selects the message's row alone and makes it the current one.
bool SelectMessage(msg::SmsPage* page, FolderStore* folder, const SMSMessage* message) {
    page->SelectFolder(folder);
    msg::SmsMessageList* list = page->List();
    list->clearSelection();
    const int row = list->RowOf(message);
    if (row < 0)
        return false;
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
    return true;
}

}  // namespace

std::string Driver::SendMessage(const Step& step, bool reply) {
    FolderStore* inbox = messages->Tree()->BuiltIn()[msg::kHandsetInbox];
    frame->OnCommand(ID_PAGE_MESSAGE);
    const size_t said = boxes.texts.size();
    QString to;
    std::string what;
    if (reply) {
        std::vector<SMSMessage*> rows;
        inbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { rows.push_back(m); });
        if (rows.empty())
            return {};
        SMSMessage* chosen = rows[static_cast<size_t>(step.pick) % rows.size()];
        const std::vector<int> at = chosen->GetIndexList();
        if (at.empty() || !model.smsAt.count(at.front()))
            return "messages: the chosen Inbox row names no stored message";
        const NetMessage* original = model.Find(model.smsAt[at.front()].message);
        to = QString::fromStdString(original->from);
        what = "the reply to " + original->Label();
        if (!SelectMessage(messages, inbox, chosen))
            return "messages: the chosen message has no row in the list";
        messages->RunCommand(msg::kCmdReply);
        if (!messages->Editor() || !messages->Editor()->isVisible())
            return "messages: Reply opened no editor for " + original->Label();
        if (messages->Editor()->Recipients()->text() != to)
            return "messages: " + what + " is addressed to '" + Utf8(messages->Editor()->Recipients()->text()) +
                   "', not to its sender";
    } else {
        to = QStringLiteral("+49155509%1").arg(nextNumber_++ % 1000, 3, 10, QLatin1Char('0'));
        what = "the message sent to " + Utf8(to);
        if (!messages->SendMessageTo(to))
            return SaidSince(said) ? std::string() : "messages: the editor did not open for a new message";
    }
    const QString text = TypedText(static_cast<int>(model.sent.size()) + 1, step.sendParts);
    const auto sentPdus = [&] { return sim->withState([](modemsim::ModemState& st) { return st.sms.sent.size(); }); };
    const size_t pdusBefore = sentPdus();
    messages->Editor()->Body()->setPlainText(text);
    messages->Editor()->Send();
    const bool started = messages->Sending() != nullptr;
    bool failedShown = false;  // the sending dialog marks a part not sent
    // Once the send ended, the user reads the sending dialog and closes it.
    bool closed = false;
    const auto closeEnded = [&] {
        if (closed || !messages->Sending() || !messages->Sending()->Chain().Finished())
            return;
        const msg::SendChain& chain = messages->Sending()->Chain();
        for (int i = 0; i < chain.JobCount(); ++i)
            failedShown = failedShown || chain.RowState(i) == msg::SendChain::kFailed;
        closed = true;
        static_cast<QDialog*>(messages->Sending())->reject();
    };
    if (started) {
        midStep_ = closeEnded;
        std::string broken = BreakOff(step, BreakLine(step.kind),
                                      [&] { return !messages->Sending() || messages->Sending()->Chain().Finished(); });
        midStep_ = nullptr;
        if (!broken.empty())
            return "messages: " + what + " broken off: " + broken;
        if (!Await([&] { return closed || !messages->Sending() || messages->Sending()->Chain().Finished(); }))
            return "messages: " + what + " did not end" + Busy();
        if (!closed && !messages->Sending())
            return "messages: the sending dialog of " + what + " went before its send ended";
        closeEnded();
    }
    // The editor goes with its text: what was not sent is kept by the page or nowhere.
    if (!Await([&] { return messages->Sending() == nullptr; }))
        return "messages: the sending dialog of " + what + " did not close";
    if (messages->Editor() && messages->Editor()->isVisible()) {
        messages->Editor()->Body()->clear();
        static_cast<QDialog*>(messages->Editor())->reject();
    }
    if (!Await([&] { return Quiet(); }))
        return "messages: " + what + " left a job running" + Busy();
    if (!started)
        return SaidSince(said) ? std::string() : "messages: " + what + " neither started nor was refused";
    FolderStore* sentFolder = messages->Tree()->BuiltIn()[msg::kSentFolder];
    FolderStore* outbox = messages->Tree()->BuiltIn()[msg::kPcOutbox];
    const int inSent = RowsReading(sentFolder, text);
    const int inOutbox = RowsReading(outbox, text);
    if (inSent + inOutbox != 1)
        return "messages: " + what + " is kept " + std::to_string(inSent) + " times in Sent Message and " +
               std::to_string(inOutbox) + " times in the PC Outbox (once in one of them expected)";
    const size_t parts = sentPdus() - pdusBefore;
    if (parts > static_cast<size_t>(step.sendParts))
        return "messages: the network got " + std::to_string(parts) + " PDUs of " + what + " for its " +
               std::to_string(step.sendParts) + " part(s)";
    // Broken off, the send is kept in the PC Outbox and said not sent.
    if (broke_ && !inSent && !failedShown && !SaidSince(said))
        return "messages: " + what + ", broken off, is kept in the PC Outbox, and neither the sending dialog nor a message said it was not sent";
    if (inSent && parts != static_cast<size_t>(step.sendParts))
        return "messages: " + what + " is kept as sent, but the network got " + std::to_string(parts) + " PDUs for its " +
               std::to_string(step.sendParts) + " part(s)";
    model.sent.push_back({text, to, inSent == 1});
    return {};
}

// The parts the modem stores a text in: one, or 153 characters each but the
// last (the texts here are all in the GSM alphabet).
std::vector<QString> SimParts(const QString& text) {
    if (text.size() <= 160)
        return {text};
    std::vector<QString> out;
    for (qsizetype at = 0; at < text.size(); at += 153)
        out.push_back(text.mid(at, 153));
    return out;
}

std::string Driver::SaveToSim(const Step& step, int onlyFamily) {
    FolderStore* from = messages->Tree()->BuiltIn()[step.fromOutbox ? msg::kPcOutbox : msg::kPcInbox];
    FolderStore* to = messages->Tree()->BuiltIn()[step.fromOutbox ? msg::kHandsetOutbox : msg::kHandsetInbox];
    if (step.endAtPrompt && from->GetItemCount() == 0) {
        // Something to paste: a handset Inbox message copied to the PC Inbox first.
        Step copy;
        copy.kind = StepKind::CopyMessage;
        copy.pick = step.pick;
        if (std::string broken = MoveOrDeleteMessage(copy, false, true); !broken.empty())
            return broken;
    }
    // While the page reads a SIM its folders, its list and its Cut, Copy and
    // Paste are disabled: the user waits until they take input again.
    frame->OnCommand(ID_PAGE_MESSAGE);
    if (!twl_test::PumpEvents([&] { return messages->List()->isEnabled(); }, kSimReadLimitMs))
        return "messages: the message page stayed disabled" + Busy();
    // The user picks among the PC Inbox's messages (whole, or with a part
    // missing and marked so), or the PC Outbox's unsent ones.
    struct Choice {
        SMSMessage* row;
        QString text;
        int family;  // the model's message of a PC Inbox row
        int sent;    // the model's send of a PC Outbox row
    };
    std::vector<Choice> rows;
    from->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString text;
        m->GetTextW(text);
        if (step.fromOutbox) {
            for (size_t i = 0; i < model.sent.size(); ++i)
                if (!model.sent[i].inSent && !model.sent[i].cutToSim && model.sent[i].text == text) {
                    rows.push_back({m, text, 0, static_cast<int>(i)});
                    return;
                }
            return;
        }
        for (const NetMessage& n : model.messages)
            if (!n.outbox && n.HeldBy(text)) {
                if (!onlyFamily || n.family == onlyFamily)
                    rows.push_back({m, text, n.family, -1});
                return;
            }
    });
    // A message shown incomplete is chosen as often as a whole one, when there is one.
    std::vector<Choice> marked;
    for (const Choice& c : rows)
        if (c.text.contains(QStringLiteral("(.....)")))
            marked.push_back(c);
    if (!marked.empty() && step.pick % 2 == 0)
        rows = marked;
    if (rows.empty())
        return {};
    const Choice chosen = rows[static_cast<size_t>(step.pick / 2) % rows.size()];
    const QString text = chosen.text;
    const bool incomplete = text.contains(QStringLiteral("(.....)"));
    const std::string what = std::string(step.cut ? "the cut" : "the copy") + " of " +
                             (step.fromOutbox ? "the unsent message to " + Utf8(model.sent[chosen.sent].to) +
                                                    " from the PC Outbox into the handset Outbox"
                                              : model.Find(chosen.family)->Label() + (incomplete ? ", shown incomplete," : "") +
                                                    " from the PC Inbox into the handset Inbox");
    const int pcBefore = RowsReading(from, text);
    if (!SelectMessage(messages, from, chosen.row))
        return "messages: the chosen PC message has no row in the list";
    const size_t said = boxes.texts.size();
    messages->RunCommand(step.cut ? msg::kCmdCut : msg::kCmdCopy);
    messages->SelectFolder(to);
    messages->RunCommand(msg::kCmdPaste);
    if (step.endAtPrompt) {
        const std::string line = BreakLine(step.kind);
        if (!Await([&] { return SentPrefixSince(stepFrom_, line) || Quiet(); }))
            return "messages: " + what + " neither wrote nor ended" + Busy();
        if (SentPrefixSince(stepFrom_, line))
            return EndAtPrompt(step);
    }
    if (std::string broken = BreakOff(step, BreakLine(step.kind), [&] { return Quiet(); }); !broken.empty())
        return "messages: " + what + " broken off: " + broken;
    if (std::string broken = WaitJob("messages: " + what + " did not end"); !broken.empty())
        return broken;
    const std::vector<int> written = sim->withState([&](modemsim::ModemState& st) {
        std::vector<int> out;
        for (const auto& [at, r] : st.sms.messages)
            if (!model.smsAt.count(at))
                out.push_back(at);
        return out;
    });
    const std::vector<QString> parts = SimParts(text);
    const int pcAfter = RowsReading(from, text);
    const bool whole = written.size() == parts.size();
    // Nothing lost: a PC row goes only once the SIM holds every part; nothing doubled.
    if (pcAfter > pcBefore || (pcAfter < pcBefore && (!step.cut || !whole || pcAfter != pcBefore - 1)))
        return "messages: after " + what + " the SIM holds " + std::to_string(written.size()) + " of its " +
               std::to_string(parts.size()) + " parts, and the PC lists it " + std::to_string(pcAfter) + " times (" +
               std::to_string(pcBefore) + " before)";
    if (written.size() > parts.size())
        return "messages: " + what + " wrote " + std::to_string(written.size()) + " SIM locations for its " +
               std::to_string(parts.size()) + " parts";
    if (written.empty())
        return SaidSince(said) ? std::string()
                               : "messages: " + what + (broke_ ? ", broken off," : "") + " wrote nothing to the SIM and said nothing";
    if (!whole && !SaidSince(said))
        return "messages: " + what + " wrote " + std::to_string(written.size()) + " of its " +
               std::to_string(parts.size()) + " parts to the SIM and said nothing";
    if (!broke_ && step.cut && pcAfter != pcBefore - 1)
        return "messages: after " + what + " the PC lists it " + std::to_string(pcAfter) + " times (" +
               std::to_string(pcBefore - 1) + " expected)";
    // The SIM's copy is a message of its own; its parts take the locations in
    // the order they were written (each the first free one).
    const std::string number = step.fromOutbox ? Utf8(model.sent[chosen.sent].to) : model.Find(chosen.family)->from;
    NetMessage& copy = model.Add(number, parts);
    if (!step.fromOutbox)
        copy.family = chosen.family;
    copy.outbox = step.fromOutbox;
    copy.seen = true;  // the user pasted it
    for (size_t k = 0; k < written.size(); ++k) {
        copy.delivered[k] = true;
        model.smsAt[written[k]] = {copy.id, static_cast<int>(k)};
    }
    // Listed once written whole, or once a download after a replug read it.
    copy.mustList = (whole && !broke_) || (broke_ && !step.breakSimOut);
    if (pcAfter == pcBefore - 1) {
        if (step.fromOutbox) {
            model.sent[static_cast<size_t>(chosen.sent)].cutToSim = true;
            return {};
        }
        // One PC row of that text went: one the model keeps there of its family.
        for (NetMessage& n : model.messages) {
            if (n.family != chosen.family || &n == &copy)
                continue;
            if (n.pcCopies > 0) {
                --n.pcCopies;
                break;
            }
            if (n.where == NetMessage::Where::PcInbox) {
                n.where = NetMessage::Where::Sim;  // back on the SIM, as the copy just made
                break;
            }
        }
    }
    return {};
}

std::string Driver::ImportCsv(const Step& step) {
    struct Row {
        QString name, number;
    };
    std::vector<Row> fresh;
    for (int i = 0; i < step.csvRows; ++i) {
        const QString name = step.csvUtf8 ? QStringLiteral("Csv J\u00fcrgen \u00c5s %1").arg(nextContact_)
                                          : QStringLiteral("Csv %1").arg(nextContact_);
        fresh.push_back({name, QStringLiteral("04070%1").arg(nextContact_++, 3, 10, QLatin1Char('0'))});
    }
    std::vector<Row> rows = fresh;
    if (step.csvDuplicate && !model.pcContacts.empty()) {
        auto held = model.pcContacts.begin();
        std::advance(held, step.pick % static_cast<int>(model.pcContacts.size()));
        rows.insert(rows.begin() + static_cast<long>(step.pick % (rows.size() + 1)), {held->first, held->second});
    }
    // One contact a row of 75 columns: the name in column 1, the company in
    // 5, the number in 40. A row with neither name nor number is refused.
    QByteArray file = step.csvUtf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    file += "\"Title\",\"First Name\"\r\n";
    const auto addRow = [&](const QString& name, const QString& company, const QString& number) {
        QList<QByteArray> cols(75);
        cols[1] = '"' + name.toUtf8() + '"';
        cols[5] = '"' + company.toUtf8() + '"';
        cols[40] = '"' + number.toUtf8() + '"';
        file += cols.join(',') + "\r\n";
    };
    for (const Row& r : rows)
        addRow(r.name, QString(), r.number);
    if (step.csvNameless)
        addRow(QString(), QStringLiteral("Nameless %1").arg(nextContact_++), QString());
    const QString path = files_.filePath(QStringLiteral("contacts-%1.csv").arg(nextContact_));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return "the soak could not write its contact file";
    out.close();

    frame->OnCommand(ID_PAGE_PHONEBOOK);
    contacts->RunCommand(pbk::kCmdImportExport);
    pbk::ImportExportDlg* dialog = contacts->ImportExport();
    if (!dialog)
        return "contacts: Import and export opened no dialog";
    const size_t said = boxes.texts.size();
    dialog->askOpenPath = [path] { return path; };
    dialog->ImportButton()->setChecked(true);
    dialog->accept();
    // Unplugged as the import began: the PC Folder's import goes on.
    if (std::string broken = BreakOff(step, {}, [] { return true; }); !broken.empty())
        return "contacts: the import broken off: " + broken;
    if (contacts->ImportExport()) {
        contacts->ImportExport()->reject();
        return "contacts: the import of a contact file left its dialog open (" +
               (SaidSince(said) ? Utf8(boxes.texts.back()) : std::string("nothing said")) + ")";
    }
    if (!Await([&] { return Quiet(); }))
        return "contacts: the import did not end" + Busy();
    const QString expected = QStringLiteral("%1 contact(s) imported. %2 skipped as already in the PC Folder, %3 refused")
                                 .arg(fresh.size())
                                 .arg(rows.size() - fresh.size())
                                 .arg(step.csvNameless ? 1 : 0);
    // Every box said since the import began counts, not the last one only.
    bool told = false;
    std::string said_;
    for (size_t i = said; i < boxes.texts.size(); ++i) {
        told = told || boxes.texts[i].contains(expected);
        said_ += (said_.empty() ? "'" : ", '") + Utf8(boxes.texts[i]) + "'";
    }
    if (!told)
        return "contacts: the import said " + (said_.empty() ? std::string("nothing") : said_) + "; expected '" +
               Utf8(expected) + "'";
    for (const Row& r : fresh)
        model.pcContacts[r.name] = r.number;
    return {};
}

// A message the user saved into the handset Outbox, opened, its text
// changed and saved: the modem erases it and writes the new text. Whatever
// the modem carried out, the Outbox lists what the SIM holds, and a write
// the modem refused is said.
std::string Driver::EditStored(const Step& step) {
    FolderStore* outbox = messages->Tree()->BuiltIn()[msg::kHandsetOutbox];
    std::vector<SMSMessage*> rows;
    outbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { rows.push_back(m); });
    if (rows.empty())
        return {};
    SMSMessage* chosen = rows[static_cast<size_t>(step.pick) % rows.size()];
    const std::vector<int> at = chosen->GetIndexList();
    if (at.empty() || !model.smsAt.count(at.front()))
        return "messages: the chosen handset Outbox row names no stored message";
    const int id = model.smsAt[at.front()].message;
    const std::string what = "the edit of " + model.Find(id)->Label() + " in the handset Outbox";
    const auto simNow = [&] {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, std::string> out;
            for (const auto& [a, r] : st.sms.messages)
                out[a] = r.pdu;
            return out;
        });
    };
    const std::map<int, std::string> before = simNow();
    frame->OnCommand(ID_PAGE_MESSAGE);
    if (!SelectMessage(messages, outbox, chosen))
        return "messages: the chosen handset Outbox message has no row in the list";
    messages->OpenCurrent();
    if (!messages->Editor() || messages->Editor()->Original() != chosen)
        return "messages: opening " + model.Find(id)->Label() + " in the handset Outbox opened no editor on it";
    const QString text = QStringLiteral("edited %1 stored text").arg(nextNumber_++);
    const size_t said = boxes.texts.size();
    messages->Editor()->Body()->setPlainText(text);
    messages->Editor()->Save();
    if (!Await([&] { return Quiet(); }))
        return "messages: " + what + " did not end" + Busy();
    const auto open = [&] { return messages->Editor() && messages->Editor()->isVisible(); };
    if (open())
        messages->Editor()->close();
    if (!Await([&] { return Quiet() && !open(); }))
        return "messages: the editor of " + what + " did not close" + Busy();
    // What the modem now holds: the old parts erased, the new text written
    // at a location free or freed (a location whose content changed).
    const std::map<int, std::string> after = simNow();
    std::vector<int> written;
    for (const auto& [a, pdu] : after) {
        const auto old = before.find(a);
        if (old == before.end() || old->second != pdu)
            written.push_back(a);
    }
    for (int a : at)
        if (!after.count(a) || std::find(written.begin(), written.end(), a) != written.end())
            model.smsAt.erase(a);
    if (model.LocationsOf(id).empty()) {
        model.Find(id)->where = NetMessage::Where::Trash;
        // Erased, and its new text not written: the old text is kept unsent
        // in the PC Outbox, addressed as it was.
        if (written.empty())
            model.sent.push_back({model.Find(id)->Text(), QString::fromStdString(model.Find(id)->from)});
    }
    if (!written.empty()) {
        NetMessage& edited = model.Add(model.Find(id)->from, {text});
        edited.delivered[0] = true;
        edited.outbox = true;
        edited.mustList = true;
        edited.seen = true;
        for (int a : written)
            model.smsAt[a] = {edited.id, 0};
        return {};
    }
    return SaidSince(said) ? std::string() : "messages: " + what + " stored nothing and said nothing";
}

}  // namespace soak
