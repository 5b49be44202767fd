/*
 * Finds the program directory on first use and keeps it under a mutex, so that threads asking at
 * once share one result.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace twl {
namespace {

std::mutex g_mutex;
QString g_programDir;  // guarded by g_mutex; empty until found

QString withTrailingSlash(QString dir) {
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString computeProgramDir() {
    const char* home = std::getenv("TWL_HOME");
    if (home && *home)
        return withTrailingSlash(QDir(QFile::decodeName(home)).absolutePath());
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.isEmpty())
        return {};
    // QFileInfo's absolutePath leaves off the last part, the file name, where QDir's above keeps
    // it: /opt/a/prog gives /opt/a/.
    return withTrailingSlash(QFileInfo(exe).absolutePath());
}

}  // namespace

QString ProgramDir() {
    std::lock_guard lock(g_mutex);
    if (g_programDir.isEmpty())
        g_programDir = computeProgramDir();
    return g_programDir;
}

void ResetProgramDirForTests() {
    std::lock_guard lock(g_mutex);
    g_programDir.clear();
}

}  // namespace twl
