/*
 * Picks one or two fixed three-byte commands by cmuxSupported, sends them in turn through the
 * ScsiDevice, logs each outcome and joins the outcomes into one result.
 */
#include "managers/cdrom_switch.h"

#include "modem/link/debug_out.h"

#include <array>

namespace {

using Cdb = std::array<uint8_t, 3>;

constexpr Cdb kSetMode = {0xF0, 0x01, 0x10};
constexpr Cdb kSwitchToModem = {0xF0, 0x01, 0x01};
constexpr int kTimeoutSeconds = 2;

}  // namespace

bool SendModeSwitch(ScsiDevice& device, int cmuxSupported) {
    static constexpr Cdb kTwoCommands[] = {kSetMode, kSwitchToModem};
    static constexpr Cdb kOneCommand[] = {kSwitchToModem};
    std::span<const Cdb> commands = cmuxSupported == 0 ? std::span<const Cdb>(kTwoCommands)
                                                       : std::span<const Cdb>(kOneCommand);
    // One failure is final for the result: when the first command fails and the second succeeds,
    // the answer is still false.
    bool allSent = true;
    for (const Cdb& cdb : commands) {
        int error = device.SendNoDataCommand(cdb, kTimeoutSeconds);
        if (error == 0) {
            DebugOutW("\n[DevMgr] info: Succeed to send SCSI Command!\n");
        } else {
            DebugOutW("\n[DevMgr] info: Failed to send SCSI Command!!!   Error = %d!\n", error);
            allSent = false;
        }
    }
    return allSent;
}
