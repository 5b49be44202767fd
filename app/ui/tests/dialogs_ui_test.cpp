// The page, popup and sub-panel bases, the four-answer dialog and the
// counted modal runs, offscreen, with a scripted prompter and UI host.
#include "app/ui/tests/qt_print.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/popup_dialog.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"
#include "app/ui/string_table.h"
#include "app/ui/sub_panel.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "app/ui/yes_no_all_dlg.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace twl {
namespace {

// The application's side, as the tests need it.
class FakeHost : public UiHost {
public:
    // The value returned by the install call is kept and installed again by the destructor, so
    // fakes must be destroyed in the reverse order of their construction, as locals are.
    FakeHost() { previous_ = InstallUiHost(this); }
    ~FakeHost() override { InstallUiHost(previous_); }
    CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    // The id is noted before the lookup, so a test can tell an id that never got here from one
    // that got here and had no page. An unknown id gives null.
    SkinDialog* PageForDialogId(int id) override {
        asked.push_back(id);
        const auto it = pages.find(id);
        return it == pages.end() ? nullptr : it->second;
    }
    QWidget* MainWindow() override { return main; }
    void SetStatusText(const QString& text) override { status = text; }

    std::map<int, SkinDialog*> pages;
    std::vector<int> asked;
    QWidget* main = nullptr;
    QString status;

private:
    UiHost* previous_;
};

// Answers message boxes and modal runs from a script, recording what was asked.
class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter() { previous_ = InstallPrompter(this); }
    ~ScriptedPrompter() override { InstallPrompter(previous_); }
    // The arguments and the depth are recorded before the script runs, so a script can count texts
    // to learn which box it is answering, and a box opened from within it is appended after the
    // outer one. The button flags are ignored: without a script even a yes/no box is answered with
    // kIdOk.
    int MessageBox(QWidget*, const QString& text, const QString& caption, unsigned) override {
        texts.push_back(text);
        captions.push_back(caption);
        depths.push_back(GetModalDepth());
        return onBox ? onBox() : kIdOk;
    }
    // The dialog is never shown here; the script gets it by reference and its return value stands
    // as the result of the run. Without a script the run counts as cancelled.
    int RunModal(QDialog& dialog) override {
        depths.push_back(GetModalDepth());
        return onModal ? onModal(dialog) : kIdCancel;
    }
    std::vector<QString> texts, captions;
    std::vector<int> depths;
    std::function<int()> onBox;
    std::function<int(QDialog&)> onModal;

private:
    Prompter* previous_;
};

TEST(ModalCounter, NestedBoxesReEnableTheMainWindowOnlyAtTheEnd) {
    FakeHost host;
    QWidget main;
    host.main = &main;
    ScriptedPrompter prompter;
    std::vector<bool> enabledAfterInner;
    prompter.onBox = [&] {
        // The box being answered is already in the list, so a size of 1 means the outer box. The
        // inner call below enters this same lambda with a size of 2 and falls through to kIdOk,
        // which ends the recursion.
        if (prompter.texts.size() == 1) {
            main.setEnabled(false);  // the frame disables itself while a modal window runs
            const int inner = AppMessageBox(nullptr, "inner", QString(), kMbYesNo);
            EXPECT_EQ(inner, kIdOk);
            enabledAfterInner.push_back(main.isEnabled());
            return kIdYes;
        }
        return kIdOk;
    };
    EXPECT_EQ(GetModalDepth(), 0);
    EXPECT_EQ(AppMessageBox(nullptr, "outer", QString(), kMbYesNo), kIdYes);
    // The depth is raised before the prompter is called, so the outer box sees 1 and the inner one
    // 2. It is back at 0 only after both have returned.
    EXPECT_EQ(prompter.depths, (std::vector<int>{1, 2}));
    // A fatal check, because the next line reads element 0, which would not exist if the inner box
    // had never run.
    ASSERT_EQ(enabledAfterInner.size(), 1u);
    EXPECT_FALSE(enabledAfterInner[0]) << "re-enabled while the outer box was still open";
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(GetModalDepth(), 0);
    // A null caption is the application title.
    EXPECT_EQ(prompter.captions[0], "Tarnwell");
}

TEST(ModalCounter, CountedDialogAndBoxById) {
    ScriptedPrompter prompter;
    // An arbitrary number that is no standard button id, so the check below shows the result
    // coming through unchanged.
    prompter.onModal = [](QDialog&) { return 42; };
    QDialog dialog;
    EXPECT_EQ(DoModalCounted(dialog), 42);
    EXPECT_EQ(prompter.depths, (std::vector<int>{1}));
    EXPECT_EQ(GetModalDepth(), 0);
    AppMessageBoxId(nullptr, StringId{34630}, "Caption", kMbOk | kMbIconError);
    EXPECT_EQ(prompter.texts.back(), "Error: Failed to load EMS library!");
    EXPECT_EQ(prompter.captions.back(), "Caption");
}

// During an exit no one asked for at the screen, no box waits for a click:
// each text goes to the trace (and standard error), a question takes its
// cautious answer, and the boxes come back once the exit is over.
TEST(ModalCounter, AnUnattendedExitTellsBoxesAndWaitsOnNone) {
    ScriptedPrompter prompter;
    // Each box type with the answer it gets when no one is there: Cancel where it is offered,
    // otherwise No, and OK only where nothing else can be chosen.
    const struct {
        unsigned type;
        int answer;
    } cases[] = {
        {kMbOk | kMbIconError, kIdOk},
        {kMbOkCancel, kIdCancel},
        {kMbYesNo | kMbIconQuestion, kIdNo},
        {kMbYesNoCancel, kIdCancel},
    };
    // This setting outlives the call and applies to every later box, so it has to be switched off
    // again before the test ends, or later tests would find their boxes suppressed.
    SetUnattendedExit(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new capture for each case, so the text compared below holds the output of one box
        // only. The null caption appears there as the application title in brackets.
        TraceCapture capture;
        EXPECT_EQ(AppMessageBox(nullptr, "Failed to write message(s)!", QString(), c.type), c.answer);
        EXPECT_EQ(capture.text(), "\n[Tarnwell] Failed to write message(s)!\n");
        EXPECT_EQ(GetModalDepth(), 0);
    }
    SetUnattendedExit(false);
    EXPECT_TRUE(prompter.texts.empty()) << "a box was shown";
    // The prompter was installed all along, so the list now holding this one text also shows that
    // the four earlier boxes never reached it.
    AppMessageBox(nullptr, "shown again", QString(), kMbOk);
    EXPECT_EQ(prompter.texts, std::vector<QString>{"shown again"});
}

TEST(ModalCounter, FocusReturnsToTheWidgetThatHadIt) {
    ScriptedPrompter prompter;
    QWidget window;
    auto* a = new QLineEdit(&window);
    auto* b = new QLineEdit(&window);
    b->move(0, 40);
    window.show();
    // A widget reports focus only while its window is the active one, so without this line the
    // last check would fail whatever the message box did.
    QApplication::setActiveWindow(&window);
    a->setFocus();
    // The script moves the focus to the other field while the box is open. The check after the box
    // can then pass only if the focus was put back.
    prompter.onBox = [&] {
        b->setFocus();
        return kIdOk;
    };
    AppMessageBox(&window, "text", QString(), kMbOk);
    EXPECT_TRUE(a->hasFocus());
}

TEST(StatusServices, ListCountAndReady) {
    FakeHost host;
    SkinListCtrl list;
    list.InsertColumn(0, "Name", Qt::AlignLeft, 100);
    for (int i = 0; i < 3; ++i) list.AddRow({"x"}, i);
    ShowListCountInStatusBar(&list, StringId{34613});
    EXPECT_EQ(host.status, "3 message(s)");
    // Id 0 selects the ready text instead of a count, even though the list still has its three
    // rows.
    ShowListCountInStatusBar(&list, StringId{0});
    EXPECT_EQ(host.status, "Ready");
    QString buffer = "old";
    // The text has seven characters, so it fits whole within the limit of 8.
    LoadStringToBuffer(StringId{34715}, buffer, 8);
    EXPECT_EQ(buffer, "Korvant");
    // An id without a text empties the buffer; the text from the previous load must not stay in
    // it.
    LoadStringToBuffer(StringId{1}, buffer, 8);
    EXPECT_EQ(buffer, "");
}

TEST(StatusServices, ToolVersionTrace) {
    TraceCapture capture;
    TraceToolVersion();
    EXPECT_EQ(capture.text(), "Tool version: Tarnwell Version 1.1332.00\n");
}

TEST(Placement, SettingPromptsCentreOverTheSettingsPage) {
    FakeHost host;
    SkinDialog settings(kDlgSettingsPage, nullptr);
    settings.setGeometry(100, 100, 400, 300);
    settings.show();
    // The page is registered with the host because the placement code has no other link to it: the
    // prompt was created without a parent.
    host.pages = {{kDlgSettingsPage, &settings}};
    QDialog prompt;
    prompt.resize(200, 100);
    prompt.move(5, 5);
    PlaceOverActiveView(&prompt, 0);
    EXPECT_EQ(prompt.pos(), QPoint(5, 5)) << "flag 0 does nothing";
    PlaceOverActiveView(&prompt, 1);
    // The page's area without any window frame, in screen coordinates, since the prompt is
    // positioned on the screen as well.
    const QRect page(settings.mapToGlobal(QPoint(0, 0)), settings.size());
    // Without a window frame this is 100 + (400 - 200) / 2 = 200. The prompt's frame width is used
    // so that the sum also holds where the platform adds a border.
    EXPECT_EQ(prompt.frameGeometry().left(), page.left() + (page.width() - prompt.frameGeometry().width()) / 2);
    // Centring this size would give 100 + (400 - 2000) / 2 = -700 across and 100 + (300 - 2000) /
    // 2 = -750 down, so both coordinates have to be clamped.
    prompt.resize(2000, 2000);
    PlaceOverActiveView(&prompt, 1);
    EXPECT_EQ(prompt.frameGeometry().topLeft(), QPoint(0, 0)) << "negative positions become 0";
}

TEST(ListHelpers, SelectOnlyOneRowAndSelectAll) {
    SkinListCtrl list;
    list.InsertColumn(0, "Name", Qt::AlignLeft, 100);
    for (int i = 0; i < 50; ++i) list.AddRow({QString::number(i)}, i);
    list.resize(200, 100);
    list.show();
    // A row selected beforehand, so the single selection found below proves that the old one was
    // cleared.
    list.topLevelItem(3)->setSelected(true);
    ListSelectOnly(&list, 30);
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems()[0]->text(0), "30");
    EXPECT_EQ(list.currentItem(), list.topLevelItem(30));
    // The list is only 100 pixels high, so row 30 of 50 can lie at y = 2 only if the list was
    // scrolled to put it first.
    EXPECT_EQ(list.itemAt(QPoint(5, 2)), list.topLevelItem(30)) << "scrolled to the top row";
    ListSelectAll(&list);
    EXPECT_EQ(list.selectedItems().size(), 50);
    ListSelectOnly(nullptr, 0);  // tolerated
}

TEST(PageLookup, OnlyThePageIdsReachTheView) {
    FakeHost host;
    SkinDialog main(130, nullptr), panel(140, nullptr);
    // Id 136 has a page here on purpose: the null result below must come from the lookup refusing
    // the id, not from the host lacking a page.
    host.pages = {{130, &main}, {140, &panel}, {136, &main}};
    EXPECT_EQ(GetPageByDialogId(130), &main);
    EXPECT_EQ(GetPageByDialogId(140), &panel);
    EXPECT_EQ(GetPageByDialogId(131), nullptr);
    EXPECT_EQ(GetPageByDialogId(136), nullptr);
    EXPECT_EQ(GetPageByDialogId(0), nullptr);
    // Ids 136 and 0 are missing because they were turned away before the host was asked. Id 131
    // was passed on, and the host had no page for it.
    EXPECT_EQ(host.asked, (std::vector<int>{130, 140, 131}));
    // Lookups must also cope with no host at all. The fake's destructor still puts back the host
    // that was there before it.
    InstallUiHost(nullptr);
    EXPECT_EQ(GetPageByDialogId(130), nullptr);
    EXPECT_EQ(GetActiveAgent(), nullptr);
}

// A page designed at 200 x 100 with a label and a combo box.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page_.SetDesignSize(QSize(200, 100));
        label_ = new QWidget(&page_);
        label_->setGeometry(10, 10, 50, 20);
        combo_ = new QComboBox(&page_);
        combo_->setGeometry(100, 50, 80, 22);
        page_.show();  // a hidden widget gets its resize events when shown
    }
    // Held by value, so the page deletes the label and the combo box, its children, when the
    // fixture goes. No other widget may still be its parent by then.
    SkinDialog page_{133, nullptr};
    QWidget* label_ = nullptr;
    QComboBox* combo_ = nullptr;
};

TEST_F(PageTest, ResizeScalesEveryChildAgainstTheMarker) {
    // The factors are 400 / 200 = 2 across and 150 / 100 = 1.5 down, each applied to position and
    // size, so the label at 10, 10, 50 x 20 becomes 20, 15, 100 x 30.
    page_.resize(400, 150);
    EXPECT_EQ(label_->geometry(), QRect(20, 15, 100, 30));
    EXPECT_EQ(page_.LayoutMarker()->geometry(), QRect(0, 0, 400, 150));
    EXPECT_FALSE(page_.LayoutMarker()->isVisible());
    // The same size again changes nothing.
    page_.resize(400, 150);
    EXPECT_EQ(label_->geometry(), QRect(20, 15, 100, 30));
}

TEST_F(PageTest, ComboBoxGetsItsDropRoomOnceNotAtEveryLayout) {
    page_.resize(400, 200);
    EXPECT_EQ(combo_->geometry(), QRect(200, 100, 160, 44));
    // The room for the list is added to the height after scaling and only in the returned
    // rectangle; the widget itself stays 44 high.
    EXPECT_EQ(SkinDialog::DropDownRect(combo_), QRect(200, 100, 160, 44 + kComboDropRoom));
    // Back and forth: the combo's own rectangle never takes the room in.
    page_.resize(200, 100);
    page_.resize(400, 200);
    page_.resize(200, 100);
    EXPECT_EQ(combo_->geometry(), QRect(100, 50, 80, 22));
    EXPECT_EQ(SkinDialog::DropDownRect(combo_), QRect(100, 50, 80, 22 + kComboDropRoom));
}

TEST_F(PageTest, EnterAndEscapeLeaveThePageOpenAndF1GoesUp) {
    struct Frame : QWidget {
        int f1 = 0;
        // The comparison adds 1 for F1 and 0 for any other key, so keys that bubble up from the
        // page do not disturb the count.
        void keyPressEvent(QKeyEvent* e) override { f1 += e->key() == Qt::Key_F1; }
    } frame;
    // Done while the frame is still hidden: a child given to a visible parent stays hidden until
    // it is shown itself, whereas here the page appears together with the frame.
    page_.setParent(&frame);
    auto* edit = new QLineEdit(&page_);
    frame.show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // Escape would close a plain QDialog, and the line edit passes the key on to its parent, so
    // the page has to swallow it.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(page_.isVisible());
    QTest::keyClick(&page_, Qt::Key_F1);
    EXPECT_EQ(frame.f1, 1);
    page_.setParent(nullptr);  // the fixture owns the page
}

TEST(Popups, TooltipsFromTheStringTableAndCentredOverTheParent) {
    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);
    parent.show();
    CToolTipDialog popup(&parent);
    popup.SetStandardCaption(true);
    auto* tipped = new QPushButton("x", &popup);
    // The control's number is carried in its object name, and the tooltip is looked up by that
    // number. The name has to be set before the popup is shown; number 1 has no text and leaves
    // the tooltip empty.
    tipped->setObjectName(ControlName(34611));
    auto* plain = new QPushButton("y", &popup);
    plain->setObjectName(ControlName(1));
    popup.resize(200, 100);
    popup.show();
    EXPECT_EQ(tipped->toolTip(), "OK");
    EXPECT_EQ(plain->toolTip(), "");
    const QRect pr = parent.frameGeometry();
    // Halving both centres forgives some one-pixel rounding differences: 298 and 299 both give
    // 149.
    EXPECT_EQ(popup.frameGeometry().center().x() / 2, pr.center().x() / 2);
    popup.close();
}

TEST(Popups, LargerThanTheParentIsPlacedAtZero) {
    QWidget parent;
    parent.setGeometry(20, 20, 100, 80);
    parent.show();
    CToolTipDialog popup(&parent);
    popup.SetStandardCaption(true);
    popup.resize(600, 400);
    popup.show();
    // Centring would give 20 + (100 - 600) / 2 = -230 across and 20 + (80 - 400) / 2 = -140 down;
    // both are raised to 0.
    EXPECT_EQ(popup.frameGeometry().topLeft(), QPoint(0, 0));
}

TEST(Popups, BitmapCaptionCloseButtonClosesOnlyWhenReleasedOnIt) {
    SkinDialog page(132, nullptr);
    page.SetDesignSize(QSize(500, 400));
    page.show();
    CPbDialog popup(&page);
    popup.SetStandardCaption(false);
    popup.resize(300, 150);
    popup.show();
    EXPECT_EQ(popup.CaptionHeight(), 26);
    EXPECT_EQ(popup.contentsMargins().top(), 26);
    const QRect button = popup.CloseButtonRect();
    // This comes to 270, 4, 16 x 16: ten and four pixels are kept free to the right of the button
    // and six below it within the 26-pixel caption.
    EXPECT_EQ(button, QRect(300 - 16 - 4 - 10, 26 - 16 - 6, 16, 16));

    // Pressed on the button, released off it: still open.
    QTest::mousePress(&popup, Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(popup.ClosePressed());
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, QPoint(20, 80));
    EXPECT_FALSE(popup.ClosePressed());
    EXPECT_TRUE(popup.isVisible());

    // Moving off while held ends the press at once.
    QTest::mousePress(&popup, Qt::LeftButton, {}, button.center());
    QTest::mouseMove(&popup, QPoint(20, 80));
    EXPECT_FALSE(popup.ClosePressed());

    // The caption moves the window; its right end beside the button does not.
    EXPECT_TRUE(popup.IsCaptionDragPoint(QPoint(60, 10)));
    // The point 280, 3 is one row above the button, which starts at y = 4, so the whole right end
    // of the caption is excluded and not just the button's own rectangle.
    EXPECT_FALSE(popup.IsCaptionDragPoint(QPoint(300 - 20, 3)));
    EXPECT_FALSE(popup.IsCaptionDragPoint(QPoint(60, 40)));
    const QPoint before = popup.pos();
    QTest::mousePress(&popup, Qt::LeftButton, {}, QPoint(60, 10));
    // Built by hand so that it reports the left button as held and carries a screen position that
    // matches the local one. The pointer goes from 60, 10 to 90, 30, hence the move by 30, 20
    // checked below.
    QMouseEvent drag(QEvent::MouseMove, QPointF(90, 30), popup.mapToGlobal(QPointF(90, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&popup, &drag);
    // The window has followed the pointer by now, so 60, 10 is again the local point under it.
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(popup.pos(), before + QPoint(30, 20));

    // Pressed and released on it: the popup closes, the page stays.
    QTest::mousePress(&popup, Qt::LeftButton, {}, button.center());
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, button.center());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(page.isVisible());
}

TEST(Popups, ModalPopupOpensAndClosesInsideAPage) {
    SkinDialog page(134, nullptr);
    page.SetDesignSize(QSize(400, 300));
    page.show();
    CPbDialog popup(&page);
    auto* ok = new SkinButton("OK", &popup);
    QObject::connect(ok, &QAbstractButton::clicked, &popup, &QDialog::accept);
    bool shownDuringRun = false;
    // A zero timer fires only once an event loop runs, and here that is the dialog's own loop, so
    // the click lands while the popup is open. Set after the blocking call, it would come too
    // late.
    QTimer::singleShot(0, &popup, [&] {
        shownDuringRun = popup.isVisible();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(DoModalCounted(popup), QDialog::Accepted);
    EXPECT_TRUE(shownDuringRun);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(GetModalDepth(), 0);
}

struct PanelHost : SubPanelHost {
    // Returns an arbitrary non-zero value, so a test can see that the host's answer travels back
    // through NotifyParent.
    long OnSubPanelNotify(int code, void* lParam) override {
        codes.push_back(code);
        senders.push_back(lParam);
        return 7;
    }
    std::vector<int> codes;
    std::vector<void*> senders;
};

TEST(SubPanels, OpenAndCloseInsideThePanelAndTellIt) {
    SkinDialog panel(140, nullptr);
    panel.SetDesignSize(QSize(240, 300));
    panel.show();
    PanelHost host;
    SubPanelBase sub(301, &panel);
    sub.SetHost(&host);
    sub.InitPanel();
    EXPECT_TRUE(sub.MoveTo(QRect(10, 20, 200, 120)));
    sub.show();
    EXPECT_TRUE(sub.IsShown());
    EXPECT_EQ(sub.geometry(), QRect(10, 20, 200, 120));
    sub.Hide();
    EXPECT_FALSE(sub.IsShown());
    // Exactly one code: initialising, moving and showing the panel notified no one, and only
    // hiding it did.
    EXPECT_EQ(host.codes, (std::vector<int>{kSubPanelHidden}));
    EXPECT_EQ(host.senders, (std::vector<void*>{&sub}));
    EXPECT_EQ(sub.NotifyParent(3, nullptr), 7);
    // Its controls keep the dialog's default colours, not the frame's.
    auto* label = new QLabel("text", &sub);
    EXPECT_EQ(label->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    EXPECT_NE(label->palette().color(QPalette::Window), QColor(219, 234, 239));
    // The base operations do nothing.
    EXPECT_FALSE(sub.HandleKey('1'));
    EXPECT_EQ(sub.Query(), 0);
}

TEST(SubPanels, SharedBackgroundLivesWithTheLastSubPanel) {
    // The background is shared by all sub-panels, so one left alive by another test would spoil
    // every check below; the test stops here in that case.
    ASSERT_EQ(SubPanelBase::LiveCount(), 0);
    {
        auto a = std::make_unique<SubPanelBase>(301, nullptr);
        auto b = std::make_unique<SubPanelBase>(302, nullptr);
        // Constructing panels does not create the background; the first InitPanel does.
        EXPECT_EQ(SubPanelBase::SharedBackground(), nullptr);
        a->InitPanel();
        ASSERT_NE(SubPanelBase::SharedBackground(), nullptr);
        EXPECT_FALSE(SubPanelBase::SharedBackground()->isNull());
        // This panel caused the background to be created, yet it survives because the second one
        // still lives, although that one never called InitPanel. What counts is live objects, not
        // initialised ones.
        a.reset();
        EXPECT_NE(SubPanelBase::SharedBackground(), nullptr);
        b.reset();
        EXPECT_EQ(SubPanelBase::SharedBackground(), nullptr);
    }
    // After the background has been released, a new panel must be able to create it afresh.
    SubPanelBase c(303, nullptr);
    c.InitPanel();
    EXPECT_NE(SubPanelBase::SharedBackground(), nullptr);
}

TEST(YesNoAll, EveryButtonReturnsItsAnswerAndEscapeCancels) {
    const int flags[] = {kAnswerYes, kAnswerNo, kAnswerYesToAll, kAnswerNoToAll};
    for (int flag : flags) {
        YesNoAllDlg dlg("Copy", "Replace the contact?", kAnswerAll);
        // Queued before exec, which blocks, so the click is delivered inside the dialog's loop.
        // The same flag picks the button and is the expected result.
        QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(dlg.Button(flag), Qt::LeftButton); });
        EXPECT_EQ(dlg.exec(), flag);
    }
    YesNoAllDlg dlg("Copy", "Replace the contact?", kAnswerAll);
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    EXPECT_EQ(dlg.exec(), kAnswerCancel);
}

TEST(YesNoAll, OnlyOfferedButtonsShowRightAligned) {
    YesNoAllDlg dlg("Copy", "Replace?", kAnswerYes | kAnswerNo);
    dlg.show();
    EXPECT_TRUE(dlg.Button(kAnswerYes)->isVisible());
    EXPECT_TRUE(dlg.Button(kAnswerNo)->isVisible());
    EXPECT_FALSE(dlg.Button(kAnswerYesToAll)->isVisible());
    EXPECT_FALSE(dlg.Button(kAnswerNoToAll)->isEnabled());
    // In Qt right() is x + width - 1, so adding 1 gives the true edge. The last offered button
    // ends 10 pixels from the dialog's side, and the one before it ends 10 pixels from its
    // neighbour.
    EXPECT_EQ(dlg.Button(kAnswerNo)->geometry().right() + 1, dlg.width() - 10);
    EXPECT_EQ(dlg.Button(kAnswerYes)->geometry().right() + 1, dlg.Button(kAnswerNo)->x() - 10);
}

TEST(YesNoAll, LongQuestionWidensTheDialogUpToTheMeasure) {
    YesNoAllDlg shortDlg("t", "Short?", kAnswerAll);
    // Six repeats of 43 characters give 258, enough to reach the width limit and force wrapping,
    // so the dialog grows in both directions.
    const QString longText = QString("A long question about one contact of many. ").repeated(6);
    YesNoAllDlg longDlg("t", longText, kAnswerAll);
    EXPECT_GT(longDlg.width(), shortDlg.width());
    EXPECT_LE(longDlg.TextRect().width(), 600);
    EXPECT_GT(longDlg.height(), shortDlg.height()) << "wrapped onto more lines";
    EXPECT_EQ(longDlg.Button(kAnswerNoToAll)->geometry().right() + 1, longDlg.width() - 10);
    // With no button offered there is no row to keep free below the text, so it is centred in the
    // full height.
    YesNoAllDlg none("t", "Centred?", 0);
    EXPECT_EQ(none.TextRect().top(), (none.height() - none.TextRect().height()) / 2);
}

}  // namespace
}  // namespace twl
