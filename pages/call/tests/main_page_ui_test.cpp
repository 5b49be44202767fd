// The Main page's widgets forward to their cores: keypad keys type into the
// phone panel, the call list shows the panel's calls and runs its commands,
// the slider sets the speech volume, and speech runs while calls exist.

#include "pages/call/call_list_page.h"
#include "pages/call/keypad_page.h"
#include "pages/call/main_page.h"
#include "pages/call/phone_panel.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/fake_voice.h"
#include "pages/call/tests/scripted_panel_agent.h"

#include "app/manager_services.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using call_test::CallListReport;
using call_test::MakeCall;
using call_test::MakeList;

class MainPageUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.Enter();
        twl::ResetProgramDirForTests();
        panel = std::make_unique<PhonePanel>(&agent, nullptr);
        page = std::make_unique<MainPage>(loop, nullptr, &voice, nullptr);
        page->resize(590, 400);
        page->SetPhonePanel(panel.get());
        page->show();
        panel->SetMainPage(page.get());
    }
    void TearDown() override {
        panel->SetMainPage(nullptr);
        page.reset();
        panel.reset();
        home.Leave();
        twl::ResetProgramDirForTests();
    }
    void Click(int key) { QTest::mouseClick(page->Keypad()->Button(key), Qt::LeftButton); }
    void Report(const CCallList& calls) { panel->Core().OnReport(CallListReport(calls)); }
    QStringList Rows() const {
        QStringList rows;
        const twl::SkinListCtrl* list = page->CallList()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            rows << list->topLevelItem(i)->text(0) + u'|' + list->topLevelItem(i)->text(1);
        }
        return rows;
    }

    ProgramHome home;
    twl::ManualLoop loop;
    call_test::ScriptedPanelAgent agent;
    call_test::FakeVoice voice;
    std::unique_ptr<PhonePanel> panel;
    std::unique_ptr<MainPage> page;
};

TEST_F(MainPageUiTest, KeypadTypesIntoThePanelOnceTheModemIsUsable) {
    // Below SIM state the keys are disabled and type nothing.
    EXPECT_FALSE(page->Keypad()->Button(0)->isEnabled());
    EXPECT_FALSE(page->SpeechSlider()->isEnabled());
    panel->UpdateState(SYS_NETREADY);
    ASSERT_TRUE(page->Keypad()->Button(0)->isEnabled());
    EXPECT_TRUE(page->SpeechSlider()->isEnabled());
    EXPECT_EQ(voice.log, (std::vector<std::string>{"volume 100"}));
    EXPECT_EQ(page->SpeechSlider()->Pos(), 0);

    // 1540 "1" ... 1549 "*", 1550 "0", 1551 "#": "*#06#" asks for the IMEI at the hash.
    for (int key : {9, 11, 10, 5, 11}) {
        Click(key);
    }
    EXPECT_EQ(agent.Last().what, "imei");
    EXPECT_FALSE(panel->InputShown());
    PanelReply imei;
    imei.id = kReqImei;
    imei.text = QStringLiteral("356938035643809");
    panel->Core().OnSsReply(imei);
    EXPECT_EQ(panel->ViewText(), QStringLiteral("IMEI: 356938035643809"));

    // The first key closes the notice and is not passed on.
    for (int key : {8, 4, 4, 4, 0}) {
        Click(key);
    }
    EXPECT_EQ(panel->InputText(), QStringLiteral("5551"));
    // Keyboard keys on the keypad page pass on; backspace too; others do not.
    QTest::keyClicks(page->Keypad(), QStringLiteral("2x"));
    QTest::keyClick(page->Keypad(), Qt::Key_Backspace);
    QTest::keyClicks(page->Keypad(), QStringLiteral("p3"));
    EXPECT_EQ(panel->InputText(), QStringLiteral("5551p3"));
}

TEST_F(MainPageUiTest, DigitsTypedAnywhereOnThePageGoToThePanel) {
    panel->UpdateState(SYS_NETREADY);
    struct Row {
        const char* name;
        QWidget* target;  // where the keyboard's keys arrive
    } rows[] = {
        {"the call list", page->CallList()->List()},
        {"a keypad button", page->Keypad()->Button(4)},
        {"the speech slider", page->SpeechSlider()},
        {"the page", page.get()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        panel->HideAllSubPanels();
        QTest::keyClicks(r.target, QStringLiteral("+49*30a"));
        QTest::keyClick(r.target, Qt::Key_5, Qt::ControlModifier);  // a command, not a digit
        EXPECT_TRUE(panel->InputShown());
        EXPECT_EQ(panel->InputText(), QStringLiteral("+49*30"));
    }
    // Hidden, the page takes no keys.
    panel->HideAllSubPanels();
    page->hide();
    QTest::keyClicks(page->CallList()->List(), QStringLiteral("12"));
    EXPECT_FALSE(panel->InputShown());
}

TEST_F(MainPageUiTest, KeypadFacesAreTheCellsOfTheKeypadBitmap) {
    // The sheet shows the call list first; the keypad's faces come when it
    // is first shown.
    ASSERT_FALSE(page->Keypad()->isVisible());
    for (int n = 0; n < KeypadPage::kKeyCount; ++n) {
        EXPECT_TRUE(page->Keypad()->Button(n)->Bitmaps().Get(twl::DrawState::Normal).isNull()) << "key " << n;
    }
    page->Sheet()->setCurrentWidget(page->Keypad());
    ASSERT_TRUE(page->Keypad()->isVisible());
    // One row per key, one column per state, 65 x 36 each.
    const QImage faces = twl::LoadBitmapObject(twl::ImageId{474});
    ASSERT_EQ(faces.size(), QSize(4 * 65, KeypadPage::kKeyCount * 36));
    for (int n = 0; n < KeypadPage::kKeyCount; ++n) {
        const twl::StateBitmaps& bitmaps = page->Keypad()->Button(n)->Bitmaps();
        for (int state = 0; state < 4; ++state) {
            const QImage face = bitmaps.Get(static_cast<twl::DrawState>(state));
            EXPECT_EQ(face.format(), faces.format());
            EXPECT_EQ(face, faces.copy(state * 65, n * 36, 65, 36)) << "key " << n << " state " << state;
        }
    }
}

TEST_F(MainPageUiTest, SliderSetsTheVolumeAndKeepsItWhenRefused) {
    home.Write("config.ini", "[software]\nSpeechVolume=150\n");
    panel->UpdateState(SYS_NOSIM);
    EXPECT_EQ(voice.log.back(), "volume 100");  // clamped
    emit page->SpeechSlider()->EndScroll(30);
    EXPECT_EQ(voice.log.back(), "volume 70");
    EXPECT_EQ(page->SpeechSlider()->Pos(), 30);
    EXPECT_TRUE(home.Read("config.ini").contains("SpeechVolume=70"));
    voice.acceptVolume = false;
    emit page->SpeechSlider()->ThumbTrack(80);
    EXPECT_EQ(page->SpeechSlider()->Pos(), 30);
    EXPECT_TRUE(home.Read("config.ini").contains("SpeechVolume=70"));
}

TEST_F(MainPageUiTest, CallListShowsThePanelsCallsAndRunsItsCommands) {
    panel->UpdateState(SYS_NETREADY);
    voice.log.clear();
    Report(MakeList({MakeCall(1, CCall::Held, "111"), MakeCall(2, CCall::Active, "222")}));
    // Active calls before held ones; the speech path runs.
    EXPECT_EQ(Rows(), (QStringList{"222|0:00:00", "111|0:00:00"}));
    EXPECT_EQ(voice.log, (std::vector<std::string>{"start"}));
    CallListPage* list = page->CallList();
    EXPECT_TRUE(list->CommandEnabled(34584));   // swap
    EXPECT_TRUE(list->CommandEnabled(34587));   // join
    EXPECT_FALSE(list->CommandEnabled(34586));  // answer
    EXPECT_FALSE(list->CommandEnabled(34593));  // release selected: nothing selected

    // Selecting the active call enables releasing it; the selection survives
    // a rebuild while that call is listed.
    list->List()->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(list->SelectedIndex(), 2);
    EXPECT_TRUE(list->CommandEnabled(34593));
    Report(MakeList({MakeCall(1, CCall::Held, "111"), MakeCall(2, CCall::Active, "222"),
                     MakeCall(3, CCall::Waiting, "333", 0, 1)}));
    EXPECT_EQ(list->SelectedIndex(), 2);
    EXPECT_EQ(Rows().front(), QStringLiteral("333|0:00:00"));

    // The context menu's entries follow the same rules and run the command.
    agent.sent.clear();
    panel->Core().OnReport(
        CallListReport(MakeList({MakeCall(1, CCall::Held, "111"), MakeCall(2, CCall::Active, "222")})));
    for (QAction* action : list->Menu()->actions()) {
        EXPECT_EQ(action->isEnabled(), list->CommandEnabled(action->data().toInt())) << action->data().toInt();
    }
    list->Menu()->actions().at(0)->trigger();  // swap
    EXPECT_EQ(agent.Last().what, "chld 2/0");
    // A disabled command does nothing.
    list->RunCommand(34586);
    EXPECT_EQ(agent.Last().what, "chld 2/0");
    // While the swap is pending every command waits.
    EXPECT_FALSE(list->CommandEnabled(34584));
    panel->Core().OnReply(call_test::Reply(
        kReqSwap, 0, 0, MakeList({MakeCall(1, CCall::Active, "111"), MakeCall(2, CCall::Held, "222")})));
    EXPECT_EQ(Rows(), (QStringList{"111|0:00:00", "222|0:00:00"}));
    EXPECT_TRUE(list->CommandEnabled(34584));

    // The durations tick on; the speech path stops with the last call.
    panel->Core().OnDurationTick();
    EXPECT_EQ(Rows(), (QStringList{"111|0:00:01", "222|0:00:01"}));
    Report(CCallList{});
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(voice.log.back(), "stop");
}

TEST_F(MainPageUiTest, CallRowsOfOneKindShareOneConvertedIcon) {
    // Each icon image is converted once, not once per row and rebuild.
    panel->UpdateState(SYS_NETREADY);
    Report(MakeList({MakeCall(1, CCall::Held, "111"), MakeCall(2, CCall::Held, "222"),
                     MakeCall(3, CCall::Active, "333")}));
    const twl::SkinListCtrl* list = page->CallList()->List();
    const auto iconKeys = [list] {
        std::vector<qint64> keys;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            EXPECT_FALSE(list->topLevelItem(i)->icon(0).isNull()) << i;
            keys.push_back(list->topLevelItem(i)->icon(0).cacheKey());
        }
        return keys;
    };
    ASSERT_EQ(Rows(), (QStringList{"333|0:00:00", "111|0:00:00", "222|0:00:00"}));
    const std::vector<qint64> first = iconKeys();
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[1], first[2]);
    // The duration tick rebuilds the rows with the same icons.
    panel->Core().OnDurationTick();
    ASSERT_EQ(Rows(), (QStringList{"333|0:00:01", "111|0:00:01", "222|0:00:01"}));
    EXPECT_EQ(iconKeys(), first);
}

TEST_F(MainPageUiTest, FallingBelowSimStateRunsTheSetUpAgain) {
    panel->UpdateState(SYS_NETREADY);
    panel->UpdateState(SYS_NETREADY);
    EXPECT_EQ(voice.log.size(), 1u);
    panel->UpdateState(SYS_DISC);
    EXPECT_FALSE(page->Keypad()->Button(3)->isEnabled());
    panel->UpdateState(SYS_NOSIM);
    EXPECT_EQ(voice.log.size(), 2u);
}

}  // namespace
