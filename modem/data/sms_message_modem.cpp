// The modem operations of a message: send, read, store, erase and replace.
// They run on the agent's request thread. err always ends as the AT result
// code of the command that decided the outcome: the engine's own code when a
// command fails (so a time-out reaches the caller as 32512 and a "+CMS ERROR"
// as its number), 100 when a reply lacks what the operation needs.

#include "modem/data/sms_message.h"

#include "modem/data/pdu_stream.h"
#include "modem/data/sms_pdu.h"
#include "modem/link/at_result.h"
#include "modem/link/connection.h"

namespace {

constexpr int kAtFailure = 100;
const QString kStorageSim = QStringLiteral("SM");
const QString kStorageModem = QStringLiteral("ME");
const QString kStorageBoth = QStringLiteral("MT");

bool IsReceived(int status) {
    return status == kSmsReceivedUnread || status == kSmsReceivedRead;
}

// The TPDU length AT+CMGS and AT+CMGW expect: the PDU without its SMSC field.
int TpduLength(const SmsFields& m, const std::string& pduHex) {
    return static_cast<int>(pduHex.size() / 2) - GetSmscLength(m);
}

// A stored message's EMS object, made for one send or store from the
// segments that are its content and released after it; the message is left
// holding those segments again. Messages with an object of their own are
// left alone.
class EmsForOneOperation {
public:
    explicit EmsForOneOperation(SmsFields& m) : m_(m) {
        if (m.ems || !m.segmentsHoldEms || m.segments.empty())
            return;
        stored_ = m.segments;
        udhi_ = m.udhi;
        active_ = true;
        SmsDecodeSegments(m);  // no handle: the segments stay and the text is sent
    }
    ~EmsForOneOperation() {
        if (!active_)
            return;
        m_.ems.reset();
        m_.segments = std::move(stored_);
        m_.udhi = udhi_;
        m_.segmentsHoldEms = true;
    }
    EmsForOneOperation(const EmsForOneOperation&) = delete;
    EmsForOneOperation& operator=(const EmsForOneOperation&) = delete;

private:
    SmsFields& m_;
    SmsSegments stored_;
    uint8_t udhi_ = 0;
    bool active_ = false;
};

// The storage name of parts stored into "MT": the SIM's locations come first
// in the modem's index space, so an index above the SIM's capacity is the modem's.
QString StorageOfIndex(int index, int simTotal) {
    return index > simTotal ? kStorageModem : kStorageSim;
}

}  // namespace

bool SMSMessage::send(Connection* conn, int& err) {
    const RecordChangeScope counted;  // after the last write
    err = kAtFailure;
    if (!conn)
        return false;
    const SmsSettings settings = ReadSmsSettings();
    const EmsForOneOperation object(m_);
    if (m_.ems)
        return SendEms(conn, settings, err);
    std::vector<QString> parts;
    if (!SmsSplitText(TextForCoding(), m_.coding, parts))
        return false;
    m_.timeStamp.SetNow();
    if (parts.size() == 1)
        return SendOnePdu(conn, settings, err);
    SMSMessage copy = WorkingCopy();
    // The codec's counter: two long messages in a row never share a reference.
    const uint8_t reference = EmsNewConcatReference();
    const int count = static_cast<int>(parts.size());
    for (int i = 0; i < count; ++i) {
        copy.SetSliceText(parts[static_cast<size_t>(i)]);
        copy.SetPartHeader(reference, count, i + 1);
        if (!copy.SendOnePdu(conn, settings, err))
            return false;  // the parts before stay sent; the status is kept
    }
    m_.status = kSmsSent;
    m_.accessTechnology = copy.m_.accessTechnology;
    return true;
}

bool SMSMessage::SendOnePdu(Connection* conn, const SmsSettings& settings, int& err) {
    err = kAtFailure;
    std::string pdu;
    if (!BuildSubmitPdu(m_, settings, pdu))
        return false;
    ATResult reply;
    const int code = conn->SendMsg(TpduLength(m_, pdu), pdu.c_str(), &reply);
    if (code != 0) {
        err = code;
        return false;
    }
    // OK without the "+CMGS" line does not tell that the network took it.
    if (!reply.check_key("+CMGS"))
        return false;
    m_.status = kSmsSent;
    m_.accessTechnology = reply.get_integer(0, 2);
    err = 0;
    return true;
}

bool SMSMessage::SendEms(Connection* conn, const SmsSettings& settings, int& err) {
    if (!EncodeSegments())
        return false;
    const SmsSegments segments = std::move(m_.segments);
    const int status = m_.status;
    bool sent = true;
    for (const std::string_view segment : segments) {
        m_.segments.assign(1, segment);
        if (!SendOnePdu(conn, settings, err)) {
            m_.status = status;  // a message only partly sent is not "sent"
            sent = false;
            break;
        }
    }
    m_.segments.clear();
    return sent;
}

bool SMSMessage::read(Connection* conn, const QString& storage, int index, int& err) {
    const RecordChangeScope counted;  // after the last write
    err = kAtFailure;
    if (!conn || index < 0 || storage.isEmpty())
        return false;
    if ((err = conn->SetCurrentSMSMemType(storage, QString())) != 0)
        return false;
    ATResult reply;
    if ((err = conn->ReadMsg(index, &reply)) != 0)
        return false;
    err = kAtFailure;
    if (reply.lines.empty() || reply.lines[0].size() < 4 || !reply.check_key("+CMGR"))
        return false;
    std::string pdu;
    if (!reply.get_string(pdu, 0, static_cast<int>(reply.lines[0].size()) - 1))
        return false;
    // A PDU that does not decode leaves the message as it was.
    if (!DecodeSmsPdu(m_, pdu))
        return false;
    m_.ems.reset();  // the new content is its one segment until DecodeSegments
    m_.segmentsHoldEms = false;
    m_.emsOnDemand.Release();
    SetStatIndex(reply.get_integer(0, 1));
    m_.storageIndexes.assign(1, index);
    m_.storage = storage;
    err = 0;
    return true;
}

bool SMSMessage::write(Connection* conn, const QString& storage, int& err) {
    const RecordChangeScope counted;  // after the last write
    err = kAtFailure;
    if (!conn)
        return false;
    // A received message is stored as a DELIVER, anything else as a SUBMIT;
    // the modem uses its own service centre.
    m_.smsc = SmsAddress{};
    m_.mti = IsReceived(m_.status) ? 0 : 1;
    const SmsSettings settings = ReadSmsSettings();
    const EmsForOneOperation object(m_);
    if (m_.ems)
        return WriteEms(conn, storage, settings, err);
    std::vector<QString> parts;
    if (!SmsSplitText(TextForCoding(), m_.coding, parts))
        return false;  // refused before anything is sent
    if ((err = conn->SetCurrentSMSMemType(kStorageBoth, QString())) != 0)
        return false;
    m_.storageIndexes.clear();
    if (parts.size() == 1) {
        const int index = WriteOnePdu(conn, settings, err);
        if (index < 0)
            return false;
        m_.storageIndexes.push_back(index);
    } else if (!WriteTextParts(conn, parts, settings, err)) {
        return false;
    }
    int total = 0;
    int used = 0;
    if (conn->SetSMSMemTypes(kStorageSim, total, used) == 0)
        m_.storage = StorageOfIndex(m_.storageIndexes.back(), total);
    else
        m_.storage = storage;
    return true;
}

bool SMSMessage::WriteTextParts(Connection* conn, const std::vector<QString>& parts, const SmsSettings& settings,
                                int& err) {
    SMSMessage copy = WorkingCopy();
    const uint8_t reference = EmsNewConcatReference();
    const int count = static_cast<int>(parts.size());
    for (int i = 0; i < count; ++i) {
        copy.SetSliceText(parts[static_cast<size_t>(i)]);
        copy.SetPartHeader(reference, count, i + 1);
        const int index = copy.WriteOnePdu(conn, settings, err);
        if (index < 0) {
            EraseAfterFailure(conn, err);
            return false;
        }
        m_.storageIndexes.push_back(index);
    }
    return true;
}

int SMSMessage::WriteOnePdu(Connection* conn, const SmsSettings& settings, int& err) {
    err = kAtFailure;
    std::string pdu;
    const bool built = m_.mti == 1   ? BuildSubmitPdu(m_, settings, pdu)
                       : m_.mti == 0 ? BuildDeliverPdu(m_, settings, pdu)
                                     : false;
    if (!built)
        return -1;
    // A received message is stored as read, anything else as unsent.
    const int stat = IsReceived(m_.status) ? 1 : 2;
    ATResult reply;
    const int code = conn->WriteMsg(TpduLength(m_, pdu), stat, pdu.c_str(), &reply);
    if (code != 0) {
        err = code;
        return -1;
    }
    const int index = reply.check_key("+CMGW") ? reply.get_integer(0, 1) : -1;
    if (index < 0)
        return -1;
    err = 0;
    return index;
}

bool SMSMessage::WriteEms(Connection* conn, const QString& storage, const SmsSettings& settings, int& err) {
    if (!EncodeSegments()) {
        err = kAtFailure;
        return false;
    }
    // The EMS object is the content: the segments made from it go in every case.
    SmsSegments segments = std::move(m_.segments);
    m_.segments.clear();
    int simTotal = 0, simUsed = 0, meTotal = 0, meUsed = 0;
    if ((err = conn->SetSMSMemTypes(kStorageSim, simTotal, simUsed)) != 0 ||
        (err = conn->SetSMSMemTypes(kStorageModem, meTotal, meUsed)) != 0)
        return false;
    const int count = static_cast<int>(segments.size());
    QString where = storage;
    if (where == kStorageSim && count + simUsed > simTotal) {
        err = kSmsMemoryFull;  // refused here, before a part is stored
        return false;
    }
    if (where == kStorageModem && count + meUsed > meTotal)
        where = kStorageBoth;
    if ((err = conn->SetCurrentSMSMemType(where, QString())) != 0)
        return false;
    m_.storageIndexes.clear();
    for (const std::string_view segment : segments) {
        m_.segments.assign(1, segment);
        const int index = WriteOnePdu(conn, settings, err);
        m_.segments.clear();
        if (index < 0) {
            EraseAfterFailure(conn, err);
            return false;
        }
        m_.storageIndexes.push_back(index);
    }
    if (where == kStorageBoth && !m_.storageIndexes.empty())
        where = StorageOfIndex(m_.storageIndexes.back(), simTotal);
    m_.storage = where;
    return true;
}

bool SMSMessage::EraseMsg(Connection* conn, int& err) {
    const RecordChangeScope counted;  // after the last write
    return EraseParts(conn, err);
}

bool SMSMessage::EraseParts(Connection* conn, int& err) {
    err = kAtFailure;
    if (m_.storageIndexes.empty())
        return true;
    if (!conn)
        return false;
    // "MT" spans both storages, so every index of the message is reachable.
    if ((err = conn->SetCurrentSMSMemType(kStorageBoth, QString())) != 0)
        return false;
    size_t done = 0;
    for (; done < m_.storageIndexes.size(); ++done) {
        ATResult reply;
        if ((err = conn->DeleteMsg(m_.storageIndexes[done], &reply)) != 0)
            break;
    }
    // Locations already freed leave the list: another message may take them,
    // and a retry must not delete that one.
    m_.storageIndexes.erase(m_.storageIndexes.begin(), m_.storageIndexes.begin() + static_cast<long>(done));
    return m_.storageIndexes.empty();
}

void SMSMessage::EraseAfterFailure(Connection* conn, int& err) {
    // The caller needs the code of the store that failed, not of the clean-up.
    const int failure = err;
    int eraseErr = 0;
    EraseParts(conn, eraseErr);
    err = failure;
}

bool SMSMessage::ReplaceMsg(Connection* conn, int& err) {
    // An erase that stops keeps the locations it did not reach: they still
    // hold the message being replaced.
    if (!EraseMsg(conn, err))
        return false;
    const QString storage = m_.storage;
    if (write(conn, storage, err))
        return true;
    // The replaced message is erased, and no location holds it any more;
    // parts of the new one that the failed write could not erase again are
    // no message's (the next download lists them).
    m_.storageIndexes.clear();
    return false;
}
