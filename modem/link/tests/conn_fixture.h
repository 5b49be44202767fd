#pragma once
// A session opened on a scripted modem on a pty, shared by the tests of the
// Connection command families: a test scripts the replies, calls the methods
// and compares the command lines the modem received.

#include "modem/link/connection.h"

#include "pty_modem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

class ScriptedSession : public testing::Test {
protected:
    // The report mode Conn_Init takes: 1 for the newer model, whose query
    // replies carry every field, 0 for the older one.
    explicit ScriptedSession(int reportMode = 0) : reportMode_(reportMode) {}

    void SetUp() override;

    // The commands sent since the last call (the opening "AT" left out).
    Lines Sent();

    PtyModem modem;
    Connection conn;

private:
    int reportMode_;
    size_t seen_ = 0;
};
