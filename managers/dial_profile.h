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

// The longest field a stored profile may hold, in characters.
inline constexpr int kDialNameMax = 128;
inline constexpr int kDialApnMax = 100;
inline constexpr int kDialNumberMax = 40;
inline constexpr int kDialUserMax = 255;
inline constexpr int kDialPasswordMax = 255;

// A profile in connection.ini that does not pass the checks of a profile
// saved here (a hand-edited file, an older version's rules): it is kept in
// the file as it stands and listed with the reason, and goes only when the
// user deletes it. Its password is not read.
struct HeldDialProfile {
    DialProfile profile;
    QString reason;

    bool operator==(const HeldDialProfile&) const = default;
};
