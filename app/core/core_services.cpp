/*
 * Gives the core its message, disk space, text order and channel name services without widgets.
 * Messages go to one handler kept under a mutex, or to the trace when none is set. NaturalCompare
 * and NaturalKey share the per-thread collator and the same tie-break, so a change to one order
 * must be made in both.
 */
#include "app/core/core_services.h"

#include "modem/link/debug_out.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QCollator>

#include <sys/statvfs.h>

#include <mutex>

namespace {

std::mutex g_handlerMutex;
AppMessageHandler g_handler;

}  // namespace

AppMessageHandler SetAppMessageHandler(AppMessageHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    std::swap(g_handler, handler);
    return handler;
}

void ShowAppMessage(const QString& text) {
    AppMessageHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        // The copy lets the handler run unlocked: it may take long or call these functions itself,
        // which would deadlock on this mutex.
        handler = g_handler;
    }
    if (handler)
        handler(text);
    else
        DebugOutW("[Tarnwell] %ls\n", qUtf16Printable(text));
}

bool FreeSpaceSuffices(uint64_t available, uint64_t bytes) {
    // The first test keeps the unsigned subtraction from wrapping. For 0 bytes, 1048576 available
    // is refused and 1048577 passes.
    return available > bytes && available - bytes > kFreeSpaceMargin;
}

bool HasFreeSpace(const QString& path, uint64_t bytes) {
    if (path.size() < 2)
        return false;
    QString dir = path;
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/a/f" is asked about as "/a", but "/f" has its slash at 0 and is asked about as it stands.
    if (slash > 1)
        dir = path.left(slash);
    struct statvfs st {};
    if (statvfs(dir.toLocal8Bit().constData(), &st) != 0)
        return false;
    const uint64_t available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return FreeSpaceSuffices(available, bytes);
}

namespace {

QCollator& NaturalCollator() {
    // QCollator is not safe to share between threads; one per thread.
    thread_local QCollator collator = [] {
        // A fixed locale keeps the order independent of the user's language settings.
        QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

}  // namespace

int NaturalCompare(const QString& a, const QString& b) {
    const int r = NaturalCollator().compare(a, b);
    if (r != 0)
        return r;
    // Texts the collation holds equal ("a2" and "a02") still get an order.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

NaturalKey::NaturalKey(const QString& text) : text_(text), key_(NaturalCollator().sortKey(text)) {}

// Sort keys compare only when made with the same collator settings, which holds here whichever
// thread made them.
int NaturalKey::Compare(const NaturalKey& other) const {
    const int r = key_.compare(other.key_);
    if (r != 0)
        return r;
    return QString::compare(text_, other.text_, Qt::CaseInsensitive);
}

QString ReadCbChannelList(const QString& channelKey) {
    QString out;
    // The file name is appended without a separator, so ProgramDir has to end with a slash.
    twl::GetPrivateProfileString(QStringLiteral("ChannelInfo"), channelKey, QString(), out, 260,
                                 twl::ProgramDir() + QStringLiteral("cb_channel.ini"));
    return out;
}
