/*
 * Fills one record from the [hardware] keys, one lookup per field, and reads a single integer from
 * [software]; neither function keeps state.
 */
#include "managers/hw_config.h"

#include "modem/link/base_services.h"

namespace {

constexpr int kValueChars = 260;  // 259 characters and the terminator

QString hardware(const char* key) {
    QString value;
    GetConfigString(QStringLiteral("hardware"), QLatin1String(key), QString(), value, kValueChars);
    return value;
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
    // The key is looked up exactly as spelled; another spelling here would miss the entry and
    // leave the field empty.
    c.massStorageGuid = hardware("MASS_STORAGY_GUID");
    return c;
}

int ReadCmuxSupported() {
    return GetConfigInt(QStringLiteral("software"), QStringLiteral("IsCMUXSupported"), 0);
}
