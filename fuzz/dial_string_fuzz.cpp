// Dial strings typed on the phone panel or handed over by other pages. A
// parse never crashes and depends on its own text only: a parse after any
// other gives what a fresh parser gives. A number's parts put together give
// the text back, the string sent is the number (after a caller-ID prefix)
// without its DTMF tail, and the shown number parsed again dials itself
// without the prefix.

#include "fuzz/fuzz_check.h"
#include "pages/call/dial_string_parser.h"

#include <string>

namespace {

using twl::fuzz::Input;

const QString kPauses = QStringLiteral("PpWwSs");

bool SameResult(const DialStringParser& a, const DialStringParser& b) {
    if (a.Kind() != b.Kind() || a.Text() != b.Text())
        return false;
    for (int i = 0; i < 4; ++i)
        if (a.GetInt(i) != b.GetInt(i) || a.GetString(i) != b.GetString(i))
            return false;
    return true;
}

QString Decode(const std::string& bytes, bool utf8) {
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    const bool inCall = mode & 1;
    const bool utf8 = mode & 2;
    // Two texts: the one parsed before, then the one checked.
    const QString before = Decode(in.ShortString(), utf8);
    const QString text = Decode(in.Rest(), utf8);

    DialStringParser fresh;
    const int kind = fresh.Parse(text, inCall);
    FUZZ_CHECK(kind >= kDialInvalid && kind <= kDialUssd, "kind %d", kind);
    FUZZ_CHECK(kind == fresh.Kind());
    FUZZ_CHECK(kind == kDialInvalid ? fresh.Text().isEmpty() : fresh.Text() == text);

    DialStringParser reused;
    reused.Parse(before, !inCall);
    reused.Parse(text, inCall);
    FUZZ_CHECK(SameResult(fresh, reused), "the earlier text changed the result (kind %d, %d)", fresh.Kind(),
               reused.Kind());

    if (kind != kDialNumber)
        return 0;
    const QString number = fresh.GetString(0);
    const QString tail = fresh.GetString(1);
    const QString sent = fresh.GetString(2);
    FUZZ_CHECK(!sent.isEmpty(), "nothing to dial");
    FUZZ_CHECK(tail.isEmpty() || kPauses.contains(tail[0]), "a tail that does not begin with a pause");
    for (const QChar c : sent)
        FUZZ_CHECK(!kPauses.contains(c), "a pause in the string sent");
    QString prefix;
    for (const char* p : {"*31#", "#31#"})
        if (sent.startsWith(QLatin1String(p)) && text.startsWith(QLatin1String(p)) && !number.startsWith(QLatin1String(p)))
            prefix = QLatin1String(p);
    FUZZ_CHECK(prefix + number + tail == text, "the parts do not give the text back");
    FUZZ_CHECK(number.startsWith(sent.mid(prefix.size())), "the string sent is not the number");

    if (!prefix.isEmpty()) {
        // The shown number dialled again goes out without the caller-ID code.
        DialStringParser again;
        FUZZ_CHECK(again.Parse(number + tail, false) == kDialNumber, "the shown number is no number");
        FUZZ_CHECK(again.GetString(2) == sent.mid(prefix.size()), "the code went with the shown number");
        FUZZ_CHECK(again.GetString(1) == tail);
    }
    return 0;
}
