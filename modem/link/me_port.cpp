// Binds the engine to the serial port it writes to.

#include "modem/link/comm_module.h"
#include "modem/link/me_drv.h"

MeDrv* ME_Init(CommModule* port, int reportMode) {
    if (!port)
        return nullptr;
    MeDrv* me = ME_InitWriter([port](const char* data, int length) { return port->Write(data, length); }, reportMode);
    if (me)
        me->port = port;  // the waiting caller reads its reply from the port itself
    return me;
}
