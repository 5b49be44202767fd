// Binds the engine to the serial port it writes to.

#include "modem/link/comm_module.h"
#include "modem/link/me_drv.h"

MeDrv* ME_Init(CommModule* port, int reportMode) {
    if (!port)
        return nullptr;
    return ME_InitWriter([port](const char* data, int length) { return port->Write(data, length); }, reportMode);
}
