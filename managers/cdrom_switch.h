#pragma once
// The vendor SCSI commands that switch the modem's CD-ROM into modem mode.

#include "managers/scsi_transport.h"

// Sends the mode switch to an opened CD-ROM: with cmuxSupported 0 the two
// commands F0 01 10 and F0 01 01, otherwise F0 01 01 alone. Every command is
// sent whatever became of the one before. True only when every command
// succeeded, so that a switch that did not happen is tried again.
bool SendModeSwitch(ScsiDevice& device, int cmuxSupported);
