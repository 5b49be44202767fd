#include "managers/hw_config.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int kValueChars = 260;  // 259 characters and the terminator

// One value of config.ini beside the program; empty when missing.
// TODO(base services): read through GetConfigString once it is available.
QString readConfigText(const QString& section, const QString& key) {
    QString dir = qEnvironmentVariable("TWL_HOME");
    QFile file(QDir(dir).filePath(QStringLiteral("config.ini")));
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    bool inSection = false;
    while (!in.atEnd()) {
        QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.mid(1, line.indexOf(u']') - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed().left(kValueChars - 1);
    }
    return {};
}

QString hardware(const char* key) {
    return readConfigText(QStringLiteral("hardware"), QLatin1String(key));
}

}  // namespace

HardwareConfig ReadHardwareConfig() {
    HardwareConfig c;
    c.ctlPath = hardware("CTL_PATH");
    c.dataPath = hardware("DATA_PATH");
    c.voicePath = hardware("VOICE_PATH");
    c.netCardId = hardware("NetCardID");
    c.deviceId1 = hardware("DeviceID_1");
    c.deviceId2 = hardware("DeviceID_2");
    c.cdromFriendlyName = hardware("CDROM_FriendlyName");
    c.cdromVidPid = hardware("CDROM_VID_PID");
    c.massStorageGuid = hardware("MASS_STORAGY_GUID");
    return c;
}

int ReadCmuxSupported() {
    bool ok = false;
    int value = readConfigText(QStringLiteral("software"), QStringLiteral("IsCMUXSupported")).toInt(&ok);
    return ok ? value : 0;
}
