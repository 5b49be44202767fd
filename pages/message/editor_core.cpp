/*
 * Holds the rules the editor applies between its fields and a message record. The recipients text
 * is filtered, checked and summarised here, and BuildEditorMessage then combines it with the
 * mirror's EMS object and text into a new record for the caller to own.
 */
#include "pages/message/editor_core.h"

#include "app/core/record_funcs.h"
#include "app/core/validators.h"
#include "modem/data/ems_lib.h"

#include <QStringList>

namespace msg {

// Positions are counted in the old text and shifted at the end: with "12 34" and the caret at 4,
// the space at index 2 goes and the caret lands at 3.
bool FilterRecipients(QString& text, int& selStart, int& selEnd) {
    static const QString kKept = QStringLiteral("0123456789*#+PpWw;,");
    QString kept;
    int removedBeforeStart = 0, removedBeforeEnd = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kKept.contains(text[i])) {
            kept += text[i];
            continue;
        }
        if (i < selStart)
            ++removedBeforeStart;
        if (i < selEnd)
            ++removedBeforeEnd;
    }
    // Characters are only dropped, not replaced, so an equal length means an unchanged text.
    if (kept.size() == text.size())
        return false;
    text = kept;
    selStart -= removedBeforeStart;
    selEnd -= removedBeforeEnd;
    return true;
}

bool ValidRecipients(const QString& text) {
    QStringList list;
    SplitRecipients(text, list);
    // Catches text made of separators alone, such as ";,", which the loop below would let through.
    if (!text.isEmpty() && list.isEmpty())
        return false;
    for (const QString& r : list)
        if (r.size() > 20 || !IsValidDialNumber(r))
            return false;
    return true;
}

QString RecipientsOverview(const QString& text) {
    QStringList list;
    SplitRecipients(text, list);
    if (list.size() < 2)
        return QString();
    return QStringLiteral("%1 recipients: %2").arg(list.size()).arg(list.join(QStringLiteral("; ")));
}

QString CounterText(const EmsCounters& c) {
    return QStringLiteral("%1 / %2 (Total = %3 %4)")
        .arg(c.used)
        .arg(c.free)
        .arg(c.parts)
        .arg(c.hasElements ? QStringLiteral("EMS") : QStringLiteral("SMS"));
}

// Without an EMS object the paste is not refused.
bool PasteRefused(const EmsData* ems, bool selectionEmpty) {
    return ems && ems->segmentCount >= kEmsMaxSegments && ems->freeInLastSegment == 0 && ems->freeInMessage == 0 &&
           selectionEmpty;
}

std::unique_ptr<SMSMessage> BuildEditorMessage(const SMSMessage* opened, const QString& recipients,
                                               const EmsMirror& body) {
    std::unique_ptr<SMSMessage> m(NewSmsRecord());
    if (!m)
        return nullptr;
    if (opened) {
        // The copy carries the time it was made, not the opened message's.
        struct tm now {};
        // The new record's time is read before the assignment overwrites it with the opened
        // message's.
        m->GetTime(now);
        *m = *opened;
        m->SetTime(now);
        const int status = opened->GetStatus();
        // Other statuses are kept from the opened message.
        if (status == kSmsReceivedUnread || status == kSmsReceivedRead)
            m->SetStatus(kSmsNew);
    } else {
        m->SetStatus(kSmsNew);
    }
    m->SetNumber(recipients);
    // Drops the object that came with the opened message, so if copying the body's object fails,
    // the record carries none rather than an outdated one.
    m->AttachEms(nullptr);
    if (const EmsData* ems = body.Ems()) {
        EmsDataPtr copy = MakeEmsData(0);
        if (copy && EmsDataCopy(copy.get(), ems) == kEmsOk)
            m->AttachEms(copy.release());
    }
    QString text = body.Text();
    // The mirror's text has bare "\n" line breaks, while the record gets CR LF.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The text beside the object, for the lists; the object's coding stays.
    const int coding = m->GetCoding();
    m->SetTextW(text, body.Ucs2() ? 1 : 0);
    m->SetCoding(coding);
    return m;
}

QString FirstRecipient(const SMSMessage& message) {
    QStringList list;
    SplitRecipients(message.GetNumber(), list);
    return list.isEmpty() ? QString() : list.first();
}

}  // namespace msg
