#include "pages/phonebook/pbk_rules.h"

#include "app/core/validators.h"
#include "modem/data/pbk_name.h"
#include "platform/trace.h"

#include <algorithm>
#include <string>

void PbkSyncState::SetComplete(bool complete, const char* where) {
    twl::TraceWrite(std::string("[PHB ISSUE] Set m_bDownloadComplete to ") + (complete ? "TRUE" : "FALSE") + ": " +
                    where + "\n");
    downloadComplete = complete;
}

int PbkSyncState::TakeLocation(const QString& storage) {
    uint32_t value = 0;
    return freeLocations.Take(storage, value) ? static_cast<int>(value) : 0;
}

void PbkSyncState::ReturnLocation(const QString& storage, int location) {
    if (location > 0)
        freeLocations.Add(storage, static_cast<uint32_t>(location));
}

bool IsModemStorage(const QString& storage) {
    return storage.compare(QLatin1String("SM"), Qt::CaseInsensitive) == 0 ||
           storage.compare(QLatin1String("ME"), Qt::CaseInsensitive) == 0;
}

QString StorageText(const QString& storage) {
    return storage == QLatin1String("SM") ? QStringLiteral("SIM") : storage;
}

int AllowedNameLength(int coding, int maxNameLength) {
    switch (coding) {
        case 0: return maxNameLength;
        case 2: return maxNameLength - 3;
        default: return (maxNameLength - 1) / 2;
    }
}

PbkNameMeasure MeasurePbkName(const QString& name, bool modemTakes0x81) {
    PbkNameMeasure m;
    m.coding = CountGsmSeptets(name, m.length);
    // Measured as it will be sent (PhoneBookItem::EncodePbkText): a plain
    // name with a character the plain form does not carry (a double quote,
    // a backslash, a control character) goes out as UCS2, and so does a
    // name the 0x81 form cannot write.
    std::string form;
    if ((m.coding == 0 && !IsPlainPbkName(name)) ||
        (m.coding == 2 && (!modemTakes0x81 || !Ucs2To0x81(name, form)))) {
        m.coding = 1;
        m.length = static_cast<int>(std::min<qsizetype>(name.size(), 4095));
    }
    return m;
}

PbkNameFit FitPbkName(const QString& name, const QString& storage, int maxNameLength, bool modemTakes0x81) {
    PbkNameFit fit{name, MeasurePbkName(name, modemTakes0x81).coding, false};
    if (!IsModemStorage(storage))
        return fit;
    if (maxNameLength <= 0)
        maxNameLength = kDefaultPbkNameLength;
    const int allowed = AllowedNameLength(fit.coding, maxNameLength);
    // Drop characters from the end until the rest fits; a plain character
    // that counts two septets is dropped whole.
    while (MeasurePbkName(fit.name, modemTakes0x81).length > allowed && !fit.name.isEmpty()) {
        fit.name.chop(fit.name.size() >= 2 && fit.name.at(fit.name.size() - 1).isLowSurrogate() ? 2 : 1);
        fit.cut = true;
    }
    if (fit.cut)
        fit.coding = MeasurePbkName(fit.name, modemTakes0x81).coding;
    return fit;
}
