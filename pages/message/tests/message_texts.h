// Messages as the message tests make and read them: received PDUs, a
// three-part text, and the texts a folder holds.
#pragma once

#include "app/core/folder_store.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msgtest {

// A received message's PDU (hex) as the simulator stores and reports it:
// coding 0 text from a fixed sender, optionally one part of a concatenated
// message (the five bytes of its header element), from the number given.
inline std::string DeliverPdu(const QString& text, const uint8_t* concat = nullptr,
                              const QString& from = QStringLiteral("+4915550199")) {
    SMSMessage m;
    m.SetNumber(from);
    m.SetTextW(text, 0);
    if (concat)
        m.SetConcatHeader(concat, 5);
    std::string pdu;
    EXPECT_TRUE(BuildDeliverPdu(m.fields(), SmsSettings{}, pdu));
    return pdu;
}

// A text long enough for three parts of coding 0, and its parts.
inline std::vector<QString> ThreePartText(QString& whole) {
    whole.clear();
    for (int i = 0; i < 30; ++i)
        whole += QStringLiteral("word%1 pad ").arg(i, 2, 10, QLatin1Char('0'));
    std::vector<QString> slices;
    EXPECT_TRUE(SmsSplitText(whole, 0, slices));
    EXPECT_EQ(slices.size(), 3u);
    return slices;
}

// The text of every message of a folder, in folder order.
inline std::vector<QString> Texts(const FolderStore& folder) {
    std::vector<QString> out;
    folder.ForEachItemLocked<SMSMessage>([&out](SMSMessage* m) {
        QString t;
        m->GetTextW(t);
        out.push_back(t);
    });
    return out;
}

}  // namespace msgtest
