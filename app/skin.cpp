/*
 * Finds icons and texts by resource id, and the directory of the shipped files.
 */
#include "app/skin.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/string_table.h"

#include <QCoreApplication>
#include <QDir>

// A non-empty TWL_RESOURCES wins without a check that it exists, then an existing "resources"
// beside the executable, then the path built in. Each result ends in a slash.
QString ResourceDir() {
    const QString env = qEnvironmentVariable("TWL_RESOURCES");
    if (!env.isEmpty()) {
        return QDir(env).absolutePath() + QLatin1Char('/');
    }
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
    if (QDir(beside).exists()) {
        return beside + QLatin1Char('/');
    }
    return QStringLiteral(TWL_SOURCE_RESOURCES "/");
}

QIcon AppIcon(int id) {
    const QPixmap pixmap = twl::ToPixmap(twl::LoadBitmapObject(twl::ImageId(static_cast<uint32_t>(id))));
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QString AppString(int id) {
    return twl::LoadString(twl::StringId(static_cast<uint32_t>(id)));
}
