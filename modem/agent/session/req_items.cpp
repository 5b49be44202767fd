// Executions of the message and phonebook item requests.

#include "modem/agent/session/requests.h"

#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/link/me_drv.h"

namespace {

// Runs one item operation: the value is its success flag, the result the
// error it set.
template <class Op>
int RunItem(CResponse* resp, Op op) {
    int err = 0;
    // The flag and the returned code are separate: an operation that returns false without setting
    // err gives value 0 and result 0, so the result alone does not prove success.
    CRequestT<signed char>::Value(resp) = op(err) ? 1 : 0;
    return err;
}

// N is deduced from the request's pointer array, so one helper serves all the argument layouts
// here. The cast from void* is unchecked: Item must be the very type the constructor stored in
// slot 0.
template <class Item, size_t N>
Item* ItemAt(const std::array<void*, N>& pointers) {
    return static_cast<Item*>(pointers[0]);
}

}  // namespace

CReqReadPbk::CReqReadPbk(PhoneBookItem* item, const QString& storage, int index) {
    m_in.m_n[0] = index;
    m_in.m_s[0] = storage;
    m_in.m_p[0] = item;
}

int CReqReadPbk::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) {
        // Capturing by reference is fine because RunItem calls the lambda before it returns and
        // keeps no copy.
        return ItemAt<PhoneBookItem>(m_in.m_p)->read(conn, m_in.m_s[0], m_in.m_n[0], err);
    });
}

CReqWritePbk::CReqWritePbk(PhoneBookItem* item, const QString& storage) {
    m_in.m_s[0] = storage;
    m_in.m_p[0] = item;
}

int CReqWritePbk::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) { return ItemAt<PhoneBookItem>(m_in.m_p)->write(conn, m_in.m_s[0], err); });
}

// The match is exact and case-sensitive: "MC" gives true, "mc" or "SM" gives false.
bool CReqWritePbk::RunsOutBeforePowerOff() const {
    const QString& storage = m_in.m_s[0];
    return storage == QLatin1String("MC") || storage == QLatin1String("RC") || storage == QLatin1String("LD");
}

CReqErasePbk::CReqErasePbk(PhoneBookItem* item) { m_in.m_p[0] = item; }

int CReqErasePbk::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) { return ItemAt<PhoneBookItem>(m_in.m_p)->EraseItem(conn, err); });
}

// A null item is accepted and leaves m_old empty, which Execute later turns into an error; content
// is copied in either case.
CReqReplacePbk::CReqReplacePbk(PhoneBookItem* item, const PhoneBookItem& content)
    : m_old(item ? std::make_unique<PhoneBookItem>(*item) : nullptr),
      m_content(std::make_unique<PhoneBookItem>(content)) {
    m_in.m_p[0] = item;
}

// Defined here, where PhoneBookItem is a complete type; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
CReqReplacePbk::~CReqReplacePbk() = default;

int CReqReplacePbk::Execute(Connection* conn, CResponse* resp) {
    // Both contacts are the request's own copies: the caller's contact is
    // never touched on this thread (the window thread reads it meanwhile).
    const int code = RunItem(resp, [&](int& err) {
        // Empty when the request was made with a null item, and also after a first run, since the
        // copies are released below. The value is then 0 and the result RESULT_ERROR, with no
        // modem traffic.
        if (!m_old) {
            err = RESULT_ERROR;
            return false;
        }
        return m_old->ReplaceItem(conn, err, *m_content);
    });
    // Released only after RunItem returns, as the operation works on both copies.
    m_old.reset();
    m_content.reset();
    return code;
}

CReqSendSms::CReqSendSms(SMSMessage* msg) { m_in.m_p[0] = msg; }

int CReqSendSms::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) { return ItemAt<SMSMessage>(m_in.m_p)->send(conn, err); });
}

CReqReadSms::CReqReadSms(SMSMessage* msg, const QString& storage, int index) {
    m_in.m_n[0] = index;
    m_in.m_s[0] = storage;
    m_in.m_p[0] = msg;
}

int CReqReadSms::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) {
        return ItemAt<SMSMessage>(m_in.m_p)->read(conn, m_in.m_s[0], m_in.m_n[0], err);
    });
}

CReqWriteSms::CReqWriteSms(SMSMessage* msg, const QString& storage) {
    m_in.m_s[0] = storage;
    m_in.m_p[0] = msg;
}

int CReqWriteSms::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) { return ItemAt<SMSMessage>(m_in.m_p)->write(conn, m_in.m_s[0], err); });
}

CReqEraseSms::CReqEraseSms(SMSMessage* msg) { m_in.m_p[0] = msg; }

int CReqEraseSms::Execute(Connection* conn, CResponse* resp) {
    // The request carries no storage or index here, unlike a read; the message object is all the
    // operation has to go by.
    return RunItem(resp, [&](int& err) { return ItemAt<SMSMessage>(m_in.m_p)->EraseMsg(conn, err); });
}

CReqReplaceSms::CReqReplaceSms(SMSMessage* msg) { m_in.m_p[0] = msg; }

int CReqReplaceSms::Execute(Connection* conn, CResponse* resp) {
    return RunItem(resp, [&](int& err) { return ItemAt<SMSMessage>(m_in.m_p)->ReplaceMsg(conn, err); });
}
