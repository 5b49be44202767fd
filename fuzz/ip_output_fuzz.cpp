// The address setter's reading of `ip -j addr show` and `resolvectl dns`
// output of any contents. A parse never crashes, and every value it takes is
// an address of its family, so nothing else reaches a command or the screen.

#include "fuzz/fuzz_check.h"
#include "pages/settings/ip_output.h"

#include <arpa/inet.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the parser; the rest is the output.
    if (size == 0)
        return 0;
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    twl::conn::IpSet current;
    QStringList withPrefix;
    if (data[0] & 1) {
        twl::conn::ParseResolvectlDnsOutput(output, current);
    } else if (twl::conn::ParseIpAddrOutput(output, current, &withPrefix)) {
        for (const QString& a : withPrefix) {
            const qsizetype slash = a.indexOf(u'/');
            FUZZ_CHECK(slash > 0 && twl::conn::IsIpAddress(a.left(slash), AF_INET), "%s", qPrintable(a));
            bool ok = false;
            const int prefix = a.mid(slash + 1).toInt(&ok);
            FUZZ_CHECK(ok && prefix >= 0 && prefix <= 32, "%s", qPrintable(a));
        }
    }
    FUZZ_CHECK(twl::conn::IsValidIpSet(current), "a value that is not an address was taken");
    return 0;
}
