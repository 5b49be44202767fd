/*
 * Derives what the message list, the preview and the reader show from the raw fields of a record.
 * Nothing is cached and no record is changed, so a caller asks again after an edit. ContentOf is
 * the one place that chooses between plain text and EMS object.
 */
#include "pages/message/sms_rows.h"

#include "app/core/record_funcs.h"
#include "modem/data/cb_message.h"
#include "modem/data/sms_message.h"

namespace msg {

QString MemoryText(const QString& storage) {
    if (storage == QLatin1String("SM"))
        return QStringLiteral("SIM");
    return storage;
}

int RowImage(const QString& storage, int status, int sendResult) {
    int image = 3;
    if (storage == QLatin1String("PC"))
        image = 0;
    else if (storage == QLatin1String("SM"))
        image = status == 1 ? 8 : status == 2 ? 9 : 1;
    else if (storage == QLatin1String("ME"))
        image = status == 1 ? 4 : status == 2 ? 5 : 2;
    // The send result is tested last and so beats the storage: "SM" with status 2 first gives 9,
    // and a send result of 1 turns that into 7. Other results leave the storage image.
    if (sendResult == 0)
        image = 6;
    else if (sendResult == 1)
        image = 7;
    return image;
}

int RowImage(const SMSMessage& message) {
    return RowImage(message.GetStorage(), message.GetStatus(), message.GetSendResult());
}

QString TimeText(const struct tm& time) {
    // Without this test a blank time would print as a date in January 1900.
    if (time.tm_sec == 0 && time.tm_min == 0 && time.tm_hour == 0 && time.tm_mday == 0 && time.tm_mon == 0 &&
        time.tm_year == 0 && time.tm_wday == 0 && time.tm_yday == 0 && time.tm_isdst == 0)
        return QString();
    char buffer[64];
    // A result that doesn't fit the buffer returns 0, which gives an empty text.
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %X", &time);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

QString ChannelText(const QString& channelName, int messageId) {
    return channelName + QStringLiteral("(%1)").arg(messageId);
}

QString BroadcastText(const CbMessage& message) {
    QString text;
    if (message.GetCoding() == 0 || message.GetCoding() == 8)
        message.GetTextW(text);
    return text;
}

ShownContent ContentOf(const SMSMessage& message) {
    ShownContent shown;
    message.GetTextW(shown.text);
    const EmsData* ems = message.GetEmsData();
    if (!ems)
        return shown;
    QString objectText;
    EmsMessageToText(ems, objectText);
    // An object that stopped short of the text (it takes ten parts) is not
    // shown: the whole text is, without the object's pictures and formats.
    QString whole = shown.text;
    QString part = objectText;
    // Only these copies are normalised, so differing line ends don't count as missing text.
    for (QString* t : {&whole, &part})
        t->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (part.size() < whole.size() && whole.startsWith(part))
        return shown;
    shown.ems = ems;
    shown.text = objectText;
    return shown;
}

}  // namespace msg
