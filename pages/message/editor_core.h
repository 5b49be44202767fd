#pragma once
// The message editor's rules, without windows: the recipients filter and
// check, the counter text, when a paste cannot fit, and the message that
// Send and Save build from what the editor holds.

#include "modem/data/sms_message.h"
#include "pages/message/ems_mirror.h"

#include <QString>

#include <memory>

namespace msg {

// Keeps only the characters of "0123456789*#+PpWw;,"; a selection start and
// end move left by the characters removed before them. True when anything
// was removed.
bool FilterRecipients(QString& text, int& selStart, int& selEnd);

// The recipients split at "," and ";" (empty pieces dropped). Invalid when
// text that is not empty yields none, or a recipient is longer than 20
// characters or is no dial number. An empty text is valid.
bool ValidRecipients(const QString& text);

// The recipients as the line under the "To" field lists them when there is
// more than one: "3 recipients: 1; +4915550201; +4915550202" (empty for one
// or none), so that the user sees who gets the message however narrow the
// field is.
QString RecipientsOverview(const QString& text);

// "used / free (Total = parts SMS)", or "... EMS)" when the message holds
// EMS elements.
QString CounterText(const EmsCounters& c);

// A paste goes nowhere: ten full parts, no room left, and no selection that
// it would replace.
bool PasteRefused(const EmsData* ems, bool selectionEmpty);

// The new message of Send and Save: a copy of the opened message when there
// is one (stamped now; a received one becomes new), else a new message;
// addressed to the whole recipients text and holding a copy of the body's
// EMS object and its text. Null when no record can be made.
std::unique_ptr<SMSMessage> BuildEditorMessage(const SMSMessage* opened, const QString& recipients,
                                               const EmsMirror& body);

// The first non-empty recipient of the message, or an empty text.
QString FirstRecipient(const SMSMessage& message);

}  // namespace msg
