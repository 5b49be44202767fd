#include "app/skin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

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
    static QMutex mutex;
    static QHash<int, QPixmap> cache;
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(id); it != cache.constEnd()) {
        return *it;
    }
    QPixmap pixmap;
    QSvgRenderer svg(ResourceDir() + QStringLiteral("skin/%1.svg").arg(id));
    if (svg.isValid()) {
        QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        pixmap = QPixmap::fromImage(image);
    }
    cache.insert(id, pixmap);
    return pixmap;
}

QIcon AppIcon(int id) {
    const QPixmap pixmap = AppBitmap(id);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QString AppString(int id) {
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        QFile file(ResourceDir() + QStringLiteral("strings.tsv"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                const qsizetype tab = line.indexOf(QLatin1Char('\t'));
                bool ok = false;
                const int key = line.left(tab).toInt(&ok);
                if (tab > 0 && ok) {
                    QString text = line.mid(tab + 1).section(QLatin1Char('\t'), 0, 0);
                    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
                    t.insert(key, text);
                }
            }
        }
        return t;
    }();
    return table.value(id);
}
