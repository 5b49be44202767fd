#pragma once
// COM numbers and the device nodes they stand for.
//
// The program names serial ports the way the modem's drivers did ("\\.\COM5").
// On Linux ttyUSB<k> is COM k+1 and ttyACM<k> is COM k+101, under the device
// root $TWL_DEV_ROOT (default /dev) so tests can point it at a simulator.

#include <string>
#include <string_view>

namespace twl {

// The device root: $TWL_DEV_ROOT when set and not empty, else "/dev".
std::string DevRoot();

// The device node of a COM number ("<root>/ttyUSB4" for 5, "<root>/ttyACM0"
// for 101); empty for numbers that map to nothing (below 1).
std::string ComNumberToDevicePath(int com);

// The COM number of a tty name or path ("ttyUSB4" or "/x/ttyUSB4" gives 5,
// "ttyACM2" gives 103); -1 when the name is neither form.
int DeviceNameToComNumber(std::string_view name);

// The COM number in a port name such as "\\.\COM5" or "COM5" (case-insensitive);
// -1 when the name is not of that form.
int PortNameToComNumber(std::string_view portName);

// The device node to open for a port name: a COM name maps through
// ComNumberToDevicePath; any other name is taken as a path and returned as it is.
std::string PortNameToDevicePath(std::string_view portName);

}  // namespace twl
