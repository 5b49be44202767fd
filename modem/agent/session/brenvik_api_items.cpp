// The request API of message and phonebook items: the caller keeps the item
// alive and unchanged until the reply, or hands the request what keeps it
// alive (keep); ReplacePBK copies the stored contact and its new content and
// leaves the caller's contact alone.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/session/requests.h"

namespace {

CBaseReq* Keeping(CBaseReq* req, std::shared_ptr<void> keep) {
    req->m_keep = std::move(keep);
    return req;
}

}  // namespace

int CBrenvik::SendSMS(H h, M m, I i, SMSMessage* msg, C c, std::shared_ptr<void> keep) {
    if (!Allowed(Need::AtLeast17)) {
        return AGENT_ERR_NONEMERGENCY;
    }
    return Queue(Que::Normal, Keeping(new CReqSendSms(msg), std::move(keep)), h, m, i, c);
}

int CBrenvik::ReadSMS(H h, M m, I i, SMSMessage* msg, const QString& storage, int index, C c,
                      std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqReadSms(msg, storage, index), std::move(keep)), h, m, i,
               c);
}

int CBrenvik::WriteSMS(H h, M m, I i, SMSMessage* msg, const QString& storage, C c, std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqWriteSms(msg, storage), std::move(keep)), h, m, i, c);
}

int CBrenvik::EraseSMS(H h, M m, I i, SMSMessage* msg, C c, std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqEraseSms(msg), std::move(keep)), h, m, i, c);
}

int CBrenvik::ReplaceSMS(H h, M m, I i, SMSMessage* msg, C c, std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqReplaceSms(msg), std::move(keep)), h, m, i, c);
}

int CBrenvik::ReadPBK(H h, M m, I i, PhoneBookItem* item, const QString& storage, int index, C c,
                      std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqReadPbk(item, storage, index), std::move(keep)), h, m,
               i, c);
}

int CBrenvik::WritePBK(H h, M m, I i, PhoneBookItem* item, const QString& storage, C c, std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqWritePbk(item, storage), std::move(keep)), h, m, i, c);
}

int CBrenvik::ErasePBK(H h, M m, I i, PhoneBookItem* item, C c, std::shared_ptr<void> keep) {
    return Ask(Need::AtLeast6, Que::Normal, Keeping(new CReqErasePbk(item), std::move(keep)), h, m, i, c);
}

int CBrenvik::ReplacePBK(H h, M m, I i, PhoneBookItem* item, const PhoneBookItem& content, C c,
                         std::shared_ptr<void> keep) {
    // Refused before anything is copied.
    if (!Allowed(Need::AtLeast6)) {
        return AGENT_ERR_STATE;
    }
    return Queue(Que::Normal, Keeping(new CReqReplacePbk(item, content), std::move(keep)), h, m, i, c);
}
