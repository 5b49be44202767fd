/*
 * Appends a sine tone to a byte string, deriving the phase from a running sample count that
 * successive calls share.
 */
#include "tools/modemsim/voice_tone.h"

#include <cmath>
#include <cstdint>

namespace modemsim {

void ToneGenerator::append(std::string& out, size_t samples) {
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < samples; ++i, ++position_) {
        // The phase comes from the sample count, so frames join without a step.
        unsigned long long cycle = static_cast<unsigned long long>(kVoiceSampleRate);
        // The integer modulo drops whole turns before any rounding: at 1000 Hz, sample 18 gives
        // 18000 % 16000 = 2000, an eighth of a turn.
        double phase = kTwoPi * static_cast<double>((position_ * static_cast<unsigned long long>(hz_)) % cycle) /
                       static_cast<double>(kVoiceSampleRate);
        auto v = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase)));
        auto u = static_cast<uint16_t>(v);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
}

}  // namespace modemsim
