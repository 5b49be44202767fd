/*
 * Wording comes from two sources here: ids looked up in the string table at each call, and fixed
 * English constants. The constants are inline, so all sources that include them share one object
 * each.
 */
#pragma once
// String-table texts of the message page by plain id, the short text of a
// command (its tip, after the status-bar prompt), and the page's own texts
// that more than one place shows.

#include "app/ui/string_table.h"

#include <QString>

#include <cstdint>

namespace msg {

inline QString TextOf(int id) {
    return twl::LoadString(twl::StringId{static_cast<std::uint32_t>(id)});
}

inline QString CommandTip(int id) {
    return twl::TipPart(TextOf(id));
}

// KeepUnwritten adds a blank line and the "Draft" sentence to this text when the message could be
// kept, so it must stand as a complete sentence.
inline const QString kTextWriteFailed = QStringLiteral("Failed to write message(s)!");
inline const QString kTextMoveFailed = QStringLiteral("Failed to move message(s)!");
inline const QString kTextUpdateFailed = QStringLiteral("Failed to update the message!");
inline const QString kTextSendFailed = QStringLiteral("Failed to send message(s)!");
// SendFromEditor shows this while a send dialog exists and returns false, which leaves the text in
// the editor.
inline const QString kTextCannotSendNow = QStringLiteral("Can't send message now!");
inline const QString kTextTooLong =
    QStringLiteral("The message is too long (more than 10 SMS)!\n\nLast input may be lost!");
inline const QString kTextPcFull = QStringLiteral("Exceed maximum storage of PC folder. ");
inline const QString kTextStorageFull = QStringLiteral("The SMS Storage is full.");
inline const QString kTextReplacedKeptOnPc =
    QStringLiteral("The message it was to replace is no longer on the modem; it is kept in a PC folder.");
inline const QString kTextSimLeft =
    QStringLiteral("The SIM card has changed since its messages were read. They are read again first; please try "
                   "again when that has finished.");
inline const QString kTextSimOutAndBack =
    QStringLiteral("The modem or its SIM card was taken out since the messages were read. They are read again once it "
                   "is back; please try again when that has finished.");
// Saving into a modem folder while a storage job runs ends here; the message goes to "Draft"
// instead.
inline const QString kTextStorageBusy =
    QStringLiteral("The messages of the modem are being read or changed. Please try again when that has finished.");

}  // namespace msg
