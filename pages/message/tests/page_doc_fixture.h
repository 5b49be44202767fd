#pragma once
// A document without a modem, in a program folder of its own, for the
// message page's widget tests.

#include "app/document.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/data/ems_lib.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace msgtest {

class NoVoice : public VoiceService {
public:
    bool Init(twl::HWND) override { return true; }
    bool AttachPort(int) override { return false; }
    void ReleasePort() override {}
};

class PageDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmsLibInit();  // a second call only answers that it is done
        home.Enter();
        twl::ResetProgramDirForTests();
        ASSERT_TRUE(sysfs.isValid());
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);
        doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, std::make_unique<NoVoice>(), nullptr);
    }
    void TearDown() override {
        doc.reset();
        unsetenv("TWL_SYSFS_ROOT");
        home.Leave();
        twl::ResetProgramDirForTests();
    }

    ProgramHome home;
    QTemporaryDir sysfs;
    twl::ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_MSG_PAGE_TEST_DEVICE"};
    std::unique_ptr<twl::CTwlDoc> doc;
};

}  // namespace msgtest
