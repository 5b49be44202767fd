#include "app/skin.h"

#include "app/ui/skin.h"
#include "app/ui/string_table.h"

#include <QCoreApplication>
#include <QDir>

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

QPixmap AppBitmap(int id) {
    const QImage image = twl::LoadSkinImage(twl::ImageId(static_cast<uint32_t>(id)));
    return image.isNull() ? QPixmap() : QPixmap::fromImage(twl::KeyToAlpha(image));
}

QIcon AppIcon(int id) {
    const QPixmap pixmap = AppBitmap(id);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QString AppString(int id) {
    return twl::LoadString(twl::StringId(static_cast<uint32_t>(id)));
}
