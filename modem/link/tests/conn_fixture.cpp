/*
 * Opens the session and slices the modem's command log, with seen_ as the last index handed out.
 */
#include "conn_fixture.h"

void ScriptedSession::SetUp() { ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), nullptr, reportMode_)); }

Lines ScriptedSession::Sent() {
    Lines all = modem.Commands();
    Lines fresh(all.begin() + static_cast<long>(seen_ + 1), all.end());
    seen_ = all.size() - 1;
    return fresh;
}
