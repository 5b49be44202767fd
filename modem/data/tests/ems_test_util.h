#pragma once
// Helpers for the EMS library tests: an owned message, text in and out, and
// packing and unpacking through plain byte strings.

#include "modem/data/ems_lib.h"

#include <QString>

#include <string>
#include <vector>

namespace emstest {

// Initialises the library once per process (a second call answers 7).
void EnsureLibrary();

// An initialised EmsData released when it goes out of scope.
class Message {
public:
    explicit Message(uint8_t coding = 0);
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    EmsData* get() { return &data_; }
    EmsData* operator->() { return &data_; }
    int32_t initStatus() const { return status_; }

private:
    EmsData data_{};
    int32_t status_ = 0;
};

// The message's text.
QString Text(const EmsData* d);
// Inserts text at the cursor; the library's status.
int32_t Add(EmsData* d, const QString& text, const EmsFormatRecord* format = nullptr);
// Packs into byte strings; the status goes to *status when given.
std::vector<std::string> Pack(EmsData* d, bool newReference = true, int32_t* status = nullptr);
// Unpacks byte strings (an absent optional segment is passed as missing).
int32_t Unpack(EmsData* d, const std::vector<std::string>& segments, bool header,
               const std::vector<bool>& missing = {});
// The objects in list order.
std::vector<const EmsObject*> Objects(const EmsData* d);

EmsFormatRecord Bold();

}  // namespace emstest
