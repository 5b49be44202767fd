/*
 * Turns the raw text of a USSD report into the payload text.
 */
#include "modem/agent/urc_values.h"

#include "modem/link/base_services.h"

int CUssdCode::Decode(const std::string& in, int mode) {
    const QString raw = (mode == 1 || mode == 2) ? DecodeUCS2txt(in) : QString::fromLatin1(in);
    QString out;
    out.reserve(raw.size() + 4);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Tests raw, not out, so "a\n\n" becomes "a\r\n\r\n".
        if (raw[i] == u'\n' && i > 0 && raw[i - 1] != u'\r') {
            out += u'\r';
        }
        out += raw[i];
    }
    text = out;
    return 0;
}
