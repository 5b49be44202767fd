#pragma once
// String-table ids of the call pages' own texts (the Main page, its keypad
// and call list, and the phone panel's sub-panels).

#include "app/ui/ids.h"

namespace call_text {

inline constexpr twl::StringId kCallListTab{62200};    // "Call List"
inline constexpr twl::StringId kKeypadTab{62201};      // "Keypad"
inline constexpr twl::StringId kNameNumber{62202};     // "Name/Number"
inline constexpr twl::StringId kDuration{62203};       // "Duration"
inline constexpr twl::StringId kVolume{62204};         // "Volume"
inline constexpr twl::StringId kRinger{62205};         // "Ringer"
inline constexpr twl::StringId kSpeaker{62206};        // "Speaker"
inline constexpr twl::StringId kMute{62207};           // the mute box
inline constexpr twl::StringId kIncomingCall{62208};   // "Incoming call:\n<%s>"
inline constexpr twl::StringId kCalling{62209};        // "Calling <%s>..."
inline constexpr twl::StringId kInputNumber{62210};    // "Input number:"
inline constexpr twl::StringId kUssdMessage{62211};    // "USSD Message:"
inline constexpr twl::StringId kUssdReply{62212};      // "USSD Reply:"
inline constexpr twl::StringId kCallsOngoing{62213};   // "Call(s) ongoing:"
inline constexpr twl::StringId kUnknownNumber{62214};  // "Unknown number"

}  // namespace call_text
