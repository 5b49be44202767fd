#pragma once
// python3-gammu as an independent SMS decoder for the tests: runs
// sms_message_gammu.py over a list of PDUs.

#include <QJsonArray>
#include <QString>

#include <string>
#include <vector>

namespace smsgammu {

enum class GammuRun { kDecoded, kNotInstalled };

// Per PDU (service-centre field included) an object with its coding, number,
// concatenation element (ref, parts, part) and text. A failed run fails the
// calling test; kNotInstalled lets it skip.
GammuRun DecodeWithGammu(const std::vector<std::string>& pdus, QJsonArray& decoded);

// The texts gammu read from count PDUs from first on, joined.
QString GammuText(const QJsonArray& decoded, int first, int count);

}  // namespace smsgammu
