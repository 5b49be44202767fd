#pragma once
// Classifies a string typed on, or handed to, the phone panel: a number to
// dial (with CLIR prefix and DTMF tail), an in-call command, a speed-dial
// location, a supplementary-service control string or a USSD string. It only
// classifies and extracts; the panel acts on the result.

#include <QString>

#include <array>

// What a parsed string is.
enum DialKind : int {
    kDialInvalid = 0,
    kDialNumber = 1,          // str0 number, str1 DTMF tail, str2 string sent
    kDialReleaseHeld = 2,     // «0»
    kDialReleaseActive = 3,   // «1» / «1X»: int0 X
    kDialHold = 4,            // «2» / «2X»: int0 X
    kDialJoin = 5,            // «3»
    kDialTransfer = 6,        // «4» / «4*number»: str0 number
    kDialSpeedDial = 7,       // «N#»: int0 location
    kDialImei = 8,            // «*#06#»
    kDialChangePassword = 9,  // int0 which (0 PIN, 1 PIN2, 7 barring); str0 old, str1 new, str2 new again
    kDialUnblockPin = 10,     // int0 which; str0 PUK, str1 new, str2 new again
    kDialClirQuery = 11,
    kDialWaitingSet = 12,     // int0 mode, int1 class
    kDialWaitingQuery = 13,   // int0 class
    kDialBarringSet = 14,     // int0 facility, int1 mode, str0 password, int2 class
    kDialBarringQuery = 15,   // int0 facility, int1 class, str0 password
    kDialForwardQuery = 16,   // int0 reason, int1 class
    kDialForwardSet = 17,     // int0 reason, int1 mode, str0 number, int2 class, int3 seconds
    kDialUssd = 18,           // str0 the string
};

// Which password a kDialChangePassword / kDialUnblockPin string is about.
enum PasswordWhich : int { kPwdPin = 0, kPwdPin2 = 1, kPwdBarring = 7 };

class DialStringParser {
public:
    // Resets the result, classifies text and returns the kind. inCall: the
    // panel lists at least one call (in-call commands are accepted).
    int Parse(const QString& text, bool inCall);
    void Reset();

    int Kind() const { return m_kind; }
    int GetInt(int i) const { return m_ints.at(static_cast<size_t>(i)); }
    QString GetString(int i) const { return m_strs.at(static_cast<size_t>(i)); }
    // The text of the last parse that gave a kind, empty after a reset.
    const QString& Text() const { return m_text; }

private:
    int ParseStages(const QString& text, bool inCall);
    bool ParseNumber(const QString& text);

    int m_kind = kDialInvalid;
    std::array<int, 4> m_ints{};
    std::array<QString, 4> m_strs{};
    QString m_text;

    friend struct DialParseAccess;
};
