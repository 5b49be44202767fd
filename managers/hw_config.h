#pragma once
// The config.ini values that device discovery and the CD-ROM switch read.
// Read fresh for every question, so a question sees the file as it is now.

#include "managers/dev_roles.h"

// The [hardware] keys, each at most 259 characters, empty when missing.
HardwareConfig ReadHardwareConfig();

// [software] IsCMUXSupported (default 0): 0 asks for the two-command mode switch.
int ReadCmuxSupported();
