// The [SMSSetting] keys of config.ini that the PDU builders use.

#include "modem/data/sms_pdu.h"

#include "modem/link/base_services.h"

// Numbers are passed on as read, with no range check; ValidTimeToVp handles values outside its
// table.
SmsSettings ReadSmsSettings() {
    static const QString kSection = QStringLiteral("SMSSetting");
    constexpr int kSmscChars = 260;
    SmsSettings s;
    QString smsc;
    GetConfigString(kSection, QStringLiteral("SMSC"), QString(), smsc, kSmscChars + 1);
    s.smsc = NarrowCString(smsc);
    s.deliveryReport = GetConfigInt(kSection, QStringLiteral("DeliveryReport"), 0);
    // The key is spelled ReplayPath in config.ini although it fills replyPath; correcting the
    // spelling here would ignore existing settings.
    s.replyPath = GetConfigInt(kSection, QStringLiteral("ReplayPath"), 0);
    s.validTime = GetConfigInt(kSection, QStringLiteral("ValidTime"), 0);
    return s;
}
