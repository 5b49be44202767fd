#pragma once
// The phonebook's program-wide download state and the rules for what fits a
// modem storage: the free-location index, the name length per coding and
// the cutting of names that are too long.

#include "app/core/name_index.h"

#include <QString>

#include <cstdint>

// Whether the handset folder holds a complete copy of the modem's phonebook,
// and the empty locations of each storage found by the last download.
struct PbkSyncState {
    bool downloadComplete = false;
    NameIndex freeLocations;

    // Traces the change with its reason, as "[PHB ISSUE] Set ... : <where>".
    void SetComplete(bool complete, const char* where);
    // Takes the first free location of the storage; 0 when none is left.
    int TakeLocation(const QString& storage);
    void ReturnLocation(const QString& storage, int location);
};

// The name length assumed when the modem did not report one.
constexpr int kDefaultPbkNameLength = 14;
// The name length of a PC contact.
constexpr int kPcPbkNameLength = 30;

// Modem storages ("SM", "ME"), compared without regard to case.
bool IsModemStorage(const QString& storage);
// "SIM" for "SM", else the storage name.
QString StorageText(const QString& storage);

// Characters allowed for a name coding (0 plain, 1 UCS2, 2 SIM 0x81 form)
// with the storage's maximum name length: L, (L - 1) / 2, L - 3.
int AllowedNameLength(int coding, int maxNameLength);

struct PbkNameMeasure {
    int coding = 0;  // 0 plain GSM text, 1 UCS2, 2 the SIM 0x81 form
    int length = 0;  // septets for plain text, else characters
};
// The coding and length of a name; the 0x81 form counts as UCS2 when the
// modem does not take that character set.
PbkNameMeasure MeasurePbkName(const QString& name, bool modemTakes0x81);

struct PbkNameFit {
    QString name;     // the name as it will be stored
    int coding = 0;   // its coding (as MeasurePbkName)
    bool cut = false; // the name had to be shortened
};
// Fits a name to the storage: a modem storage ("SM", "ME") keeps the first
// characters that fit its maximum name length (0 or less: the default);
// other storages keep the name as it is.
PbkNameFit FitPbkName(const QString& name, const QString& storage, int maxNameLength, bool modemTakes0x81);
