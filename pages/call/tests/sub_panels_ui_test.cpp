// The phone panel's sub-panels on their own: what each sends to the panel
// for keys, OK and Cancel, when each closes itself, and what it shows.

#include "pages/call/sub_panels.h"

#include "app/ui/animated_picture.h"
#include "app/ui/gif_animation.h"
#include "modem/agent/call_list.h"
#include "pages/call/lcd_screen.h"
#include "pages/call/tests/call_fixtures.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using call_test::MakeCall;
using call_test::MakeList;
using Log = std::vector<std::string>;

// Records the notifications: "code" or "code text" for the text codes,
// "2 <key>" for a key.
class RecordingHost : public twl::SubPanelHost {
public:
    long OnSubPanelNotify(int code, void* data) override {
        std::string line = std::to_string(code);
        if (code == kSpKey) {
            line += " " + QString(QChar(static_cast<char16_t>(reinterpret_cast<intptr_t>(data)))).toStdString();
        } else if (code >= kSpInputDone && code <= kSpHashTyped) {
            line += " " + static_cast<const QString*>(data)->toStdString();
        }
        log.push_back(line);
        return 0;
    }
    Log log;
};

template <class Panel>
class Shown {
public:
    Shown() {
        parent.resize(240, 440);
        panel = new Panel(&parent);
        panel->SetHost(&host);
        panel->MoveTo(QRect(21, 39, 197, 241));
        parent.show();
        panel->show();
    }
    QWidget parent;
    Panel* panel;
    RecordingHost host;
};

TEST(CallStatusPanelTest, NoticesCloseThemselvesProgressAndCallPopupsAskThePanel) {
    Shown<CallStatusPanel> s;
    // A notice goes at the next key, and the key is used up.
    s.panel->Show(kStatusError, QStringLiteral("Unsuccessful"));
    EXPECT_TRUE(s.panel->HandleKey('5'));
    EXPECT_FALSE(s.panel->isVisible());
    EXPECT_EQ(s.host.log, (Log{"10"}));

    // A service status text scrolls in the edit; a click there closes it.
    s.panel->show();
    s.panel->Show(kStatusService, QStringLiteral("Call waiting: Activated"));
    EXPECT_TRUE(s.panel->InEdit());
    s.host.log.clear();
    QTest::mouseClick(s.panel->findChild<QPlainTextEdit*>()->viewport(), Qt::LeftButton);
    EXPECT_EQ(s.host.log, (Log{"10"}));

    // Progress and call popups stay; OK and Cancel (also Escape in the edit)
    // reach the panel.
    for (int kind : {kStatusProgress, kStatusCalling, kStatusIncoming}) {
        s.panel->show();
        s.host.log.clear();
        s.panel->Show(kind, QStringLiteral("Please wait..."));
        EXPECT_FALSE(s.panel->HandleKey('5')) << kind;
        s.panel->HandleOk();
        s.panel->HandleCancel();
        EXPECT_EQ(s.host.log, (Log{"8", "9"})) << kind;
        EXPECT_TRUE(s.panel->isVisible()) << kind;
    }
}

// The memory picture after each of the first frames of the program's GIF, as
// the panel's control draws it (its background behind the frames).
std::vector<QImage> GifFrames(int id, const twl::AnimatedPicture& control, size_t count) {
    QFile file(QStringLiteral(":/twl/gif/%1.gif").arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    twl::GifAnimation gif;
    if (!gif.Load({reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())},
                  control.palette().color(QPalette::Button))) {
        return {};
    }
    std::vector<QImage> frames;
    if (!gif.IsAnimated()) {
        gif.DrawSingle();
        return {gif.Canvas().copy()};
    }
    gif.Begin();
    for (size_t i = 0; i < count; ++i) {
        gif.Show();
        frames.push_back(gif.Canvas().copy());
        gif.Advance();
    }
    return frames;
}

// Runs events until the panel's picture shows the image; the drawing thread
// keeps its own clock.
bool PictureReaches(const SubPanelPicture& picture, const QImage& image) {
    return QTest::qWaitFor([&] { return picture.Animation()->Snapshot() == image; }, 5000);
}

TEST(CallStatusPanelTest, EachKindShowsItsGifAndAnimationsPlayOnlyWhileShown) {
    struct Case {
        int kind;
        int gif;
        bool animated;
    };
    const Case cases[] = {
        {kStatusInfo, 468, false},    {kStatusService, 468, false},  {kStatusError, 466, false},
        {kStatusWarning, 465, false}, {kStatusProgress, 469, true},  {kStatusCalling, 501, true},
        {kStatusIncoming, 500, true},
    };
    Shown<CallStatusPanel> s;
    const SubPanelPicture& picture = s.panel->Picture();
    for (const Case& c : cases) {
        s.panel->show();
        s.panel->Show(c.kind, QStringLiteral("text"));
        EXPECT_TRUE(picture.Animation()->isVisible()) << c.kind;
        EXPECT_FALSE(picture.Still()->isVisible()) << c.kind;
        EXPECT_EQ(picture.Animated(), c.animated) << c.kind;
        EXPECT_EQ(picture.Playing(), c.animated) << c.kind;
        const std::vector<QImage> frames = GifFrames(c.gif, *picture.Animation(), 2);
        ASSERT_FALSE(frames.empty()) << c.gif;
        // The picture is centred above the text.
        const QRect at = picture.Animation()->geometry();
        EXPECT_EQ(at.size(), frames[0].size()) << c.kind;
        EXPECT_LE(std::abs(at.center().x() - s.panel->width() / 2), 1) << c.kind;
        if (!c.animated) {
            EXPECT_EQ(picture.Animation()->Snapshot(), frames[0]) << c.kind;
            continue;
        }
        // It moves on to the second frame and comes round to the first.
        EXPECT_TRUE(PictureReaches(picture, frames[1])) << c.kind;
        EXPECT_TRUE(PictureReaches(picture, frames[0])) << c.kind;

        // Another sub-panel on top hides it: the animation stops and resumes.
        s.panel->hide();
        EXPECT_FALSE(picture.Playing()) << c.kind;
        s.panel->show();
        EXPECT_TRUE(picture.Playing()) << c.kind;

        // Closed by the panel: stopped.
        s.panel->Hide();
        EXPECT_FALSE(picture.Playing()) << c.kind;
    }

    // A popup filled while hidden starts playing when it is shown.
    s.panel->hide();
    s.panel->Show(kStatusProgress, QStringLiteral("Please wait..."));
    EXPECT_FALSE(picture.Playing());
    s.panel->show();
    EXPECT_TRUE(picture.Playing());
    // A notice replaces the animation with a still: no thread stays behind.
    s.panel->Show(kStatusError, QStringLiteral("Unsuccessful"));
    EXPECT_FALSE(picture.Playing());
}

TEST(CallStatusPanelTest, ClosingPanelsMidAnimationIsClean) {
    // The popup goes on its own, then with the whole window around it, each
    // while its drawing thread is between frames.
    auto parent = std::make_unique<QWidget>();
    parent->resize(240, 440);
    auto* first = new CallStatusPanel(parent.get());
    auto* second = new CallStatusPanel(parent.get());
    parent->show();
    for (auto* panel : {first, second}) {
        panel->show();
        panel->Show(kStatusIncoming, QStringLiteral("Incoming call"));
        const std::vector<QImage> frames = GifFrames(500, *panel->Picture().Animation(), 2);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_TRUE(PictureReaches(panel->Picture(), frames[1]));
    }
    delete first;
    QApplication::processEvents();  // the repaints it queued are dropped with it
    EXPECT_TRUE(second->Picture().Playing());
    parent.reset();
    QApplication::processEvents();
}

TEST(SubPanelPictureTest, StillPictureStandsInWhereTheProgramHasNoGif) {
    QWidget panel;
    panel.resize(197, 241);
    SubPanelPicture picture(&panel);
    picture.Place(QRect(0, 0, 197, 120));
    panel.show();
    // 309 is artwork of the skin without a GIF.
    EXPECT_FALSE(picture.Load(twl::ImageId{309}));
    EXPECT_FALSE(picture.Playing());
    EXPECT_TRUE(picture.Still()->isVisible());
    EXPECT_FALSE(picture.Animation()->isVisible());
    EXPECT_FALSE(picture.Still()->pixmap().isNull());
    EXPECT_LE((picture.Still()->geometry().center() - QRect(0, 0, 197, 120).center()).manhattanLength(), 2);
    // A GIF loaded afterwards takes its place again.
    EXPECT_TRUE(picture.Load(twl::ImageId{469}));
    EXPECT_TRUE(picture.Playing());
    EXPECT_FALSE(picture.Still()->isVisible());
    EXPECT_TRUE(picture.Animation()->isVisible());
}

TEST(TextPanelTest, QueuedQuestionsAreAnsweredInTurn) {
    Shown<TextPanel> s;
    EXPECT_EQ(s.panel->Query(), 1);  // the priority sub-panel
    int owner = 0;
    int other = 0;
    std::vector<std::string> answers;
    auto reply = [&](const char* name) {
        return [&answers, name](bool yes) { answers.push_back(std::string(name) + (yes ? " yes" : " no")); };
    };
    EXPECT_FALSE(s.panel->Add(QString(), &owner, reply("empty")));
    EXPECT_FALSE(s.panel->Add(QStringLiteral("Q"), nullptr, reply("nobody")));
    ASSERT_TRUE(s.panel->Add(QStringLiteral("Send DTMF: <1>?"), &owner, reply("first")));
    ASSERT_TRUE(s.panel->Add(QStringLiteral("Send DTMF: <2>?"), &owner, reply("second")));
    ASSERT_TRUE(s.panel->Add(QStringLiteral("Other?"), &other, reply("other")));
    EXPECT_EQ(s.panel->Shown(), QStringLiteral("Send DTMF: <1>?"));

    s.panel->HandleOk();
    EXPECT_EQ(s.panel->Shown(), QStringLiteral("Send DTMF: <2>?"));
    // Withdrawing the owner's first question shows the next one.
    s.panel->Remove(&owner);
    EXPECT_EQ(s.panel->Shown(), QStringLiteral("Other?"));
    s.panel->HandleCancel();
    EXPECT_EQ(answers, (std::vector<std::string>{"first yes", "other no"}));
    EXPECT_EQ(s.panel->Count(), 0);
    EXPECT_EQ(s.host.log, (Log{"10"}));  // hidden once the queue ran empty
}

TEST(TextPanelTest, ShowsTheQuestionGif) {
    Shown<TextPanel> s;
    ASSERT_TRUE(s.panel->Add(QStringLiteral("Q?"), &s, nullptr));
    const SubPanelPicture& picture = s.panel->Picture();
    EXPECT_TRUE(picture.Animation()->isVisible());
    EXPECT_FALSE(picture.Playing());  // a still GIF needs no thread
    const std::vector<QImage> frames = GifFrames(467, *picture.Animation(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(picture.Animation()->Snapshot(), frames[0]);
    // Around the round sign the panel's own colour shows.
    const QImage* back = twl::SubPanelBase::SharedBackground();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(picture.Animation()->Snapshot().pixelColor(0, 0), back->pixelColor(back->width() / 2, back->height() / 2));
}

TEST(InputNumberDlgTest, TypedKeysPastedTextHashAndOk) {
    Shown<InputNumberDlg> s;
    s.panel->Show(kInputDial, true);
    // Typing "*#06#": each key goes to the panel, the final hash sends the text.
    QTest::keyClicks(s.panel->Edit(), QStringLiteral("*#06#"));
    EXPECT_EQ(s.host.log, (Log{"2 *", "2 #", "6 *#", "2 0", "2 6", "2 #", "6 *#06#"}));

    // Letters are swallowed; pasted text loses what is not allowed.
    s.host.log.clear();
    s.panel->SetText(QString());
    QTest::keyClicks(s.panel->Edit(), QStringLiteral("a1"));
    EXPECT_EQ(s.panel->GetText(), QStringLiteral("1"));
    s.panel->Edit()->insert(QStringLiteral("2-3"));
    EXPECT_EQ(s.panel->GetText(), QStringLiteral("123"));
    EXPECT_EQ(s.panel->Edit()->cursorPosition(), 3);

    // Keys from the panel's keypad go in as if typed; others are refused.
    EXPECT_TRUE(s.panel->HandleKey('w'));
    EXPECT_FALSE(s.panel->HandleKey('x'));
    EXPECT_TRUE(s.panel->HandleKey('\b'));
    EXPECT_EQ(s.panel->GetText(), QStringLiteral("123"));

    // OK: the number as code 3 (code 4 for a deflect number); OK on an
    // empty box closes it.
    s.host.log.clear();
    s.panel->HandleOk();
    s.panel->Show(kInputDeflect, false);
    s.panel->HandleOk();
    EXPECT_EQ(s.host.log, (Log{"3 123", "4 123"}));
    s.panel->Show(kInputDial, true);
    s.host.log.clear();
    QTest::keyClick(s.panel->Edit(), Qt::Key_Return);
    EXPECT_EQ(s.host.log, (Log{"10"}));
}

TEST(InputNumberDlgTest, AnEmptiedBoxClosesHalfASecondLater) {
    Shown<InputNumberDlg> s;
    s.panel->Show(kInputDial, true);
    QTest::keyClicks(s.panel->Edit(), QStringLiteral("12"));
    QTest::keyClick(s.panel->Edit(), Qt::Key_Backspace);
    QTest::keyClick(s.panel->Edit(), Qt::Key_Backspace);
    EXPECT_TRUE(s.panel->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.panel->isVisible(); }, 2000));
}

TEST(UssdMessagePanelTest, MessageViewAsksThePanelReplyBoxSendsItsText) {
    Shown<UssdMessagePanel> s;
    s.panel->ShowMessage(QStringLiteral("1 Balance\n2 Offers"));
    EXPECT_EQ(s.panel->Caption(), QStringLiteral("USSD Message:"));
    EXPECT_FALSE(s.panel->HandleKey('1'));
    s.panel->HandleOk();
    s.panel->HandleCancel();
    QTest::keyClick(s.panel->findChild<QPlainTextEdit*>(), Qt::Key_Escape);
    EXPECT_EQ(s.host.log, (Log{"8", "9", "9"}));

    s.host.log.clear();
    s.panel->ShowReply();
    EXPECT_EQ(s.panel->Caption(), QStringLiteral("USSD Reply:"));
    EXPECT_TRUE(s.panel->Text().isEmpty());
    EXPECT_TRUE(s.panel->HandleKey('2'));
    s.panel->findChild<QPlainTextEdit*>()->insertPlainText(QString(50, u'9'));
    EXPECT_EQ(s.panel->Text().size(), UssdMessagePanel::kReplyMaxChars);
    s.panel->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("2"));
    QTest::keyClick(s.panel->findChild<QPlainTextEdit*>(), Qt::Key_Return);
    s.panel->findChild<QPlainTextEdit*>()->clear();
    s.panel->HandleOk();  // nothing typed: the box closes
    EXPECT_EQ(s.host.log, (Log{"5 2", "10"}));
}

TEST(CallsOngoingPanelTest, ConferenceHeldAndWaitingLines) {
    Shown<CallsOngoingPanel> s;
    EXPECT_FALSE(s.panel->Show(MakeList({MakeCall(1, CCall::Waiting, "333", 0, 1)})));
    CCallList calls = MakeList({MakeCall(1, CCall::Active, "111", 1), MakeCall(2, CCall::Active, "222", 1),
                                MakeCall(3, CCall::Active, "333", 1), MakeCall(4, CCall::Held, "444"),
                                MakeCall(5, CCall::Waiting, "555", 0, 1)});
    ASSERT_TRUE(s.panel->Show(calls));
    EXPECT_EQ(s.panel->Text(), QStringLiteral("555\nConference call 0:00:00\n444 0:00:00"));
    calls.UpdateDuration();
    s.panel->Update(calls);
    EXPECT_EQ(s.panel->Lines().heldDuration, QStringLiteral("0:00:01"));
    // Click, OK and Cancel go to the panel.
    QTest::mouseClick(s.panel, Qt::LeftButton);
    s.panel->HandleOk();
    s.panel->HandleCancel();
    EXPECT_EQ(s.host.log, (Log{"7", "8", "9"}));
}

TEST(CallEndedPanelTest, CausesInTurnWithCostAndDurations) {
    Shown<CallEndedPanel> s;
    CCall busy = MakeCall(3, CCall::Dialing, "333");
    CCall first = MakeCall(1, CCall::Active, "111");
    first.m_nDuration = 65;
    CCall second = MakeCall(2, CCall::Held, "222");
    ASSERT_TRUE(s.panel->AddCall(busy, 17, 0));
    ASSERT_TRUE(s.panel->AddCalls(MakeList({first, second}), 512, 3));
    // The lower cause first; a call that never connected has no duration.
    EXPECT_EQ(s.panel->Heading(), QStringLiteral("User busy:"));
    EXPECT_EQ(s.panel->Text(), QStringLiteral("333\r\n"));
    EXPECT_TRUE(s.panel->CostShown());
    EXPECT_EQ(s.panel->CostText(), QStringLiteral("AOC cost: 3"));
    // A key turns the page and is used up.
    EXPECT_TRUE(s.panel->HandleKey('1'));
    EXPECT_EQ(s.panel->Heading(), QStringLiteral("Call(s) released:"));
    EXPECT_EQ(s.panel->Text(), QStringLiteral("111\r\n0:01:05\r\n\r\n222\r\n0:00:01\r\n"));
    s.panel->HandleOk();
    EXPECT_FALSE(s.panel->isVisible());
    EXPECT_EQ(s.host.log, (Log{"10"}));
    EXPECT_FALSE(s.panel->AddCalls(CCallList{}, 16, 0));

    // A failed dial (cause -1) is a lost call; without cost the cost line hides.
    s.panel->show();
    ASSERT_TRUE(s.panel->AddCall(MakeCall(1, CCall::Dialing, "444"), -1, 0));
    EXPECT_EQ(s.panel->Heading(), QStringLiteral("Call(s) lost:"));
    EXPECT_FALSE(s.panel->CostShown());
}

TEST(WindowUtilities, EdgesOffsetsAndVisibility) {
    QWidget parent;
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 20, 30, 40);
    SetWindowEdges(child, 0, 0, 100, 200, kEdgeRight);
    EXPECT_EQ(child->geometry(), QRect(QPoint(10, 20), QPoint(99, 59)));
    SetWindowEdges(child, 0, 0, 100, 200, kEdgeBottom);
    EXPECT_EQ(child->geometry(), QRect(QPoint(10, 20), QPoint(99, 199)));
    QWidget orphan;
    orphan.setGeometry(5, 5, 10, 10);
    SetWindowEdges(&orphan, 0, 0, 100, 200, kEdgeRight | kEdgeBottom);
    EXPECT_EQ(orphan.geometry(), QRect(5, 5, 10, 10));
    MoveWindowOffset(child, QRect(0, 0, 50, 60), 7, -3);
    EXPECT_EQ(child->geometry(), QRect(7, -3, 50, 60));

    EXPECT_FALSE(IsWndVisible(nullptr));
    EXPECT_FALSE(IsWndVisible(child));
    parent.show();
    EXPECT_TRUE(IsWndVisible(child));
}

}  // namespace
