// The program with its own connection managers against a ModemManager that
// holds every reply: the window goes on handling its events while the modem
// list is outstanding, and the late list still brings the modem's network
// interface to the mobile-broadband manager.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/manager_adapters.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "libs/testing/mock_bus.h"
#include "platform/trace.h"
#include "program/register_pages.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr char kService[] = "org.freedesktop.ModemManager1";
constexpr char kManager[] = "/org/freedesktop/ModemManager1";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kFound[] = "CNdisAdvMgr: found QRV Ndis interface";

class MbnServiceTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    MbnServiceTest() : ProgramOnSimulator("TWL_MBN_SERVICE_TEST_DEVICE") {}
    void SetUp() override {
        ClearPageFactories();
        RegisterProgramPages();
        const QString source = QString::fromLocal8Bit(qgetenv("TWL_SOURCE_DIR"));
        const QString problem =
            bus_.Start(source + QStringLiteral("/libs/ovilan/tests/mm_template.py"), QString::fromLatin1(kService));
        if (bus_.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The program's ModemManager is the one on "the system bus".
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.Address().toUtf8());
        ASSERT_TRUE(files_.isValid());
    }
    void TearDown() override {
        QFile(release()).open(QIODevice::WriteOnly);
        Stop();
        ClearPageFactories();
        bus_.Stop();
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    QString release() const { return files_.filePath(QStringLiteral("release")); }

    // The simulator's USB device in its sysfs, as ModemManager names it: the
    // device whose interface carries the network interface.
    QString simulatorDevice() const {
        namespace fs = std::filesystem;
        for (const auto& e : fs::recursive_directory_iterator(sim->sysfsRoot()))
            if (e.path().filename() == "wwan0" && e.path().parent_path().filename() == "net")
                return QString::fromStdString(e.path().parent_path().parent_path().parent_path().string());
        return {};
    }

    MockBus bus_;
    QTemporaryDir files_;
};

TEST_F(MbnServiceTest, TheWindowStaysResponsiveWhileModemManagerHoldsItsAnswers) {
    ASSERT_TRUE(StartSimulator());
    const QString device = simulatorDevice();
    ASSERT_FALSE(device.isEmpty()) << "the simulator has no network interface";
    QString error;
    bus_.CallMock(QString::fromLatin1(kService), QString::fromLatin1(kManager), QStringLiteral("AddModem"),
                  {device, QStringLiteral("wwan0"), QStringLiteral("001010123456789"), 60u}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // From here the service answers nothing until the test releases it.
    const QString marker = files_.filePath(QStringLiteral("hanging"));
    QDBusMessage hang = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kManager),
                                                       QString::fromLatin1(kMock), QStringLiteral("HangUntil"));
    hang << marker << release();
    bus_.Control().asyncCall(hang, 120000);
    ASSERT_TRUE(twl_test::PumpEvents([&] { return QFileInfo::exists(marker); }));

    twl::TraceCapture trace;
    // The program's own connection managers: the mobile-broadband one opens the service.
    StartProgram({}, [this] {
        return MakeProgramConnService(*loop, [this] { return doc ? &doc->GetAgent() : nullptr; });
    });
    bool handled = false;
    QMetaObject::invokeMethod(frame.get(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(twl_test::PumpEvents([&] { return handled; })) << "the window stopped handling its events";
    EXPECT_EQ(trace.text().find(kFound), std::string::npos) << "found while the service held its answer";

    // The late answer still brings the interface.
    QFile(release()).open(QIODevice::WriteOnly);
    EXPECT_TRUE(twl_test::PumpEvents([&] { return trace.text().find(kFound) != std::string::npos; }, 60000))
        << "the late modem list never reached the mobile-broadband manager";
}

}  // namespace
