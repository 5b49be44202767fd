#pragma once
// One dial-up profile: the settings a data connection is made with. The
// dial-up manager keeps the list; the network-interface managers read the
// default one.

#include <QString>

struct DialProfile {
    QString name;
    QString apn;
    QString number;
    QString username;
    QString password;

    bool operator==(const DialProfile&) const = default;
};
