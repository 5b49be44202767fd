// The call pages as the program builds them: the document's agent on the
// program's message loop against the modem simulator, the phone panel and
// the Main page made by their registered factories and finding each other
// through the page lookup. The user's keypad keys, buttons and call list
// commands reach the simulator; calls, names and USSD texts come back.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/document.h"
#include "app/page_registry.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/tests/program_home.h"
#include "pages/call/call_list_page.h"
#include "pages/call/keypad_page.h"
#include "pages/call/main_page.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/call/sub_panels.h"
#include "pages/call/tests/fake_voice.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"

#include <QDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString kSimPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port
constexpr int kWaitMs = 20000;

// The view's part: the document and the two call pages by dialog id.
class PagesHost : public twl::UiHost {
public:
    twl::CTwlDoc* ActiveDoc() override { return doc; }
    CBrenvik* ActiveAgent() override { return doc ? &doc->GetAgent() : nullptr; }
    twl::SkinDialog* PageForDialogId(int id) override {
        return id == twl::kDlgPhonePanel ? panel : id == twl::kDlgMainPage ? main : nullptr;
    }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}

    twl::CTwlDoc* doc = nullptr;
    twl::SkinDialog* panel = nullptr;
    twl::SkinDialog* main = nullptr;
};

class CallPagesSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.Enter();
        twl::ResetProgramDirForTests();
        sim = std::make_unique<modemsim::Simulator>(modemsim::Options{});
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        // No device discovery: the session starts on the simulator's port below.
        ASSERT_TRUE(sysfs.isValid());
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);

        auto v = std::make_unique<call_test::FakeVoice>();
        voice = v.get();
        doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, std::move(v), nullptr);
        ASSERT_TRUE(doc->OnNewDocument(nullptr));
        host.doc = doc.get();
        previousHost = twl::InstallUiHost(&host);

        ClearPageFactories();
        RegisterCallPages();
        panelPage.reset(FindPageFactory(twl::kDlgPhonePanel)(*doc, nullptr));
        host.panel = panelPage.get();
        mainPage.reset(FindPageFactory(twl::kDlgMainPage)(*doc, nullptr));
        host.main = mainPage.get();
        panel = dynamic_cast<PhonePanel*>(panelPage.get());
        main = dynamic_cast<MainPage*>(mainPage.get());
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(main, nullptr);
        main->resize(590, 400);
        panel->show();
        main->show();

        // The document's agent on the simulator's port, without the
        // program's start-up pauses.
        doc->GetAgent().Initialize(kSimPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        ASSERT_TRUE(Wait([&] { return panel->Core().ShownState() > SYS_NETREADY; })) << doc->GetAgent().State();
        ASSERT_TRUE(main->Keypad()->Button(0)->isEnabled());
    }

    void TearDown() override {
        twl::InstallUiHost(previousHost);
        host.panel = host.main = nullptr;
        mainPage.reset();
        panelPage.reset();
        if (doc) {
            doc->GetAgent().StopDevice();
            QTest::qWait(50);
            doc.reset();
        }
        ClearPageFactories();
        if (sim) {
            sim->stop();
        }
        unsetenv("TWL_DEV_ROOT");
        unsetenv("TWL_SYSFS_ROOT");
        home.Leave();
        twl::ResetProgramDirForTests();
    }

    template <class Pred>
    bool Wait(Pred pred, int ms = kWaitMs) {
        return QTest::qWaitFor(pred, ms);
    }
    bool CommandSent(const char* match) {
        return Wait([&] { return sim->waitForCommand(match, 0); });
    }
    // Types on the keypad page: each character's button is clicked.
    void Keypad(const QString& keys) {
        static const QString order = QStringLiteral("123456789*0#p+w");
        for (QChar k : keys) {
            QTest::mouseClick(main->Keypad()->Button(static_cast<int>(order.indexOf(k))), Qt::LeftButton);
        }
    }
    void Command(int id) {
        ASSERT_TRUE(Wait([&] { return main->CallList()->CommandEnabled(id); })) << id;
        main->CallList()->RunCommand(id);
    }
    QStringList Rows() const {
        QStringList rows;
        const twl::SkinListCtrl* list = main->CallList()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            rows << list->topLevelItem(i)->text(0);
        }
        return rows;
    }
    const CCallList& Calls() { return panel->Core().Calls(); }
    // The phone panel beside the Main page, as the view places them.
    void SaveShot(const QString& path) {
        const QPixmap left = panel->grab();
        const QPixmap right = main->grab();
        QImage image(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.drawPixmap(0, 0, left);
        p.drawPixmap(left.width(), 0, right);
        p.end();
        image.save(path);
    }
    // End presses until no call is left (the first may close an input box).
    bool EndAll() {
        for (int i = 0; i < 5 && Calls().Count() > 0; ++i) {
            Wait([&] { return panel->Core().Busy() == 0; });
            QTest::mouseClick(panel->EndButton(), Qt::LeftButton);
            Wait([&] { return Calls().Count() == 0; }, 3000);
        }
        return Calls().Count() == 0;
    }

    ProgramHome home;
    QTemporaryDir sysfs;
    twl::QtLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_CALL_PAGES_TEST_DEVICE"};
    std::unique_ptr<modemsim::Simulator> sim;
    call_test::FakeVoice* voice = nullptr;
    std::unique_ptr<twl::CTwlDoc> doc;
    PagesHost host;
    twl::UiHost* previousHost = nullptr;
    std::unique_ptr<twl::SkinDialog> panelPage;
    std::unique_ptr<twl::SkinDialog> mainPage;
    PhonePanel* panel = nullptr;
    MainPage* main = nullptr;
};

TEST_F(CallPagesSimTest, KeypadDialHoldSwapWithASecondCallDtmfAndEnd) {
    Keypad(QStringLiteral("5551234"));
    EXPECT_EQ(panel->InputText(), QStringLiteral("5551234"));
    QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
    ASSERT_TRUE(CommandSent("ATD5551234"));
    EXPECT_TRUE(Wait([&] { return panel->ViewText() == QStringLiteral("Calling <5551234>..."); }))
        << panel->ViewText().toStdString();
    ASSERT_TRUE(Wait([&] { return Calls().IsOutgoing(1); }));
    EXPECT_TRUE(voice->running) << "the speech path runs from the dial on";
    ASSERT_TRUE(sim->remoteAlert(1));
    ASSERT_TRUE(sim->remoteAnswer(1));
    ASSERT_TRUE(Wait([&] { return Calls().IsActive(1); }));
    EXPECT_TRUE(Wait([&] { return Rows() == QStringList{QStringLiteral("5551234")}; }));

    // A keypad key during the call reaches the modem as DTMF.
    sim->clearCommandLog();
    Keypad(QStringLiteral("7"));
    EXPECT_TRUE(CommandSent("AT+VTS"));
    EXPECT_EQ(panel->InputMode(), kInputInCall);

    // Hold from the call list, and take the call back.
    Command(34585);
    ASSERT_TRUE(CommandSent("AT+CHLD=2"));
    ASSERT_TRUE(Wait([&] { return Calls().IsHeld(1); }));
    sim->clearCommandLog();
    Command(34585);
    ASSERT_TRUE(CommandSent("AT+CHLD=2"));
    ASSERT_TRUE(Wait([&] { return Calls().IsActive(1); }));

    // A second call waits; answering it holds the first; then swap.
    ASSERT_TRUE(sim->incomingCall("5559876"));
    ASSERT_TRUE(Wait([&] { return Calls().IsWaiting(2); }));
    EXPECT_TRUE(Wait([&] { return Rows().value(0) == QStringLiteral("5559876"); }));
    Command(34586);
    ASSERT_TRUE(Wait([&] { return Calls().IsHeld(1) && Calls().IsActive(2); }));
    Command(34584);
    ASSERT_TRUE(Wait([&] { return Calls().IsActive(1) && Calls().IsHeld(2); }));
    EXPECT_TRUE(Wait([&] { return Rows() == QStringList{"5551234", "5559876"}; })) << Rows().join(u',').toStdString();
    if (const char* shot = std::getenv("TWL_CALL_SHOT")) {
        SaveShot(QString::fromLocal8Bit(shot));
    }

    ASSERT_TRUE(EndAll());
    EXPECT_TRUE(Wait([&] { return Rows().isEmpty() && !voice->running; }));
}

TEST_F(CallPagesSimTest, IncomingCallRingsWithTheContactsNameIsAnsweredAndEnded) {
    auto* carla = new PhoneBookItem;
    carla->SetNameNumber(QStringLiteral("Carla"), QStringLiteral("+4930123"), 0);
    doc->PbStore().GetSubfolderAt(1)->AddItem(carla);
    ASSERT_TRUE(sim->incomingCall("+4930123", 145));
    ASSERT_TRUE(Wait([&] { return panel->ViewText() == QStringLiteral("Incoming call:\n<Carla>"); }))
        << panel->ViewText().toStdString();
    EXPECT_EQ(panel->FrameAlertKind(), 0);
    EXPECT_TRUE(Wait([&] { return Rows() == QStringList{QStringLiteral("Carla")}; }));
    QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
    ASSERT_TRUE(CommandSent("ATA"));
    ASSERT_TRUE(Wait([&] { return Calls().IsActive(0); }));
    EXPECT_EQ(panel->FrameAlertKind(), -1);
    EXPECT_TRUE(Wait([&] { return panel->CallsView()->Lines().activeName == QStringLiteral("Carla"); }));
    ASSERT_TRUE(EndAll());
    EXPECT_TRUE(Wait([&] { return panel->ViewText().startsWith(QStringLiteral("Call(s) released:\nCarla")); }))
        << panel->ViewText().toStdString();
}

TEST_F(CallPagesSimTest, UssdRequestAndAnswersAlsoWhileAModalDialogIsOpen) {
    // The simulator's network answers every request itself ("*100#" with the
    // balance, "*123#" with a menu, a menu choice with "Selected <choice>"):
    // the test waits for those answers and adds none of its own.
    Keypad(QStringLiteral("*100#"));
    QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
    // The request's own effect, before any answer can come in.
    EXPECT_EQ(panel->ViewText(), QStringLiteral("Requesting <*100#>..."));
    ASSERT_TRUE(CommandSent("AT+CUSD=1"));
    ASSERT_TRUE(Wait([&] { return panel->ViewText() == QStringLiteral("Balance: 10.00 EUR"); }))
        << panel->ViewText().toStdString();
    QTest::mouseClick(panel->EndButton(), Qt::LeftButton);  // closes the message

    // A menu arrives while a modal dialog runs; the panel shows it at once.
    // The request goes out from inside the dialog's loop, so the answer can
    // only come while it runs; the menu stays until the user answers.
    QDialog dialog;
    bool shownDuringModal = false;
    int depth = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (panel->ViewText() == QStringLiteral("1 Balance\n2 Offers")) {
            shownDuringModal = true;
            depth = twl::GetModalDepth();
            dialog.accept();
        }
    });
    QTimer::singleShot(0, &dialog, [&] {
        Keypad(QStringLiteral("*123#"));
        QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
        poll.start(20);
    });
    QTimer::singleShot(kWaitMs, &dialog, &QDialog::reject);
    twl::DoModalCounted(dialog);
    poll.stop();
    EXPECT_TRUE(sim->waitForCommand("AT+CUSD=1,\"*123#\"", 0));
    EXPECT_TRUE(shownDuringModal) << panel->ViewText().toStdString();
    EXPECT_EQ(depth, 1);

    // The answer is typed on the keypad into the reply box.
    Keypad(QStringLiteral("1"));
    EXPECT_TRUE(panel->UssdReplyShown());
    sim->clearCommandLog();
    QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
    EXPECT_TRUE(CommandSent("AT+CUSD=1,\"1\""));
    EXPECT_TRUE(Wait([&] { return panel->ViewText() == QStringLiteral("Selected 1"); }))
        << panel->ViewText().toStdString();
}

}  // namespace
