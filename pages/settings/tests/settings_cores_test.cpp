// The widget-free cores of the settings pages against a scripted agent.

#include "modem/agent/agent_types.h"
#include "pages/settings/broadcast_core.h"
#include "pages/settings/general_core.h"
#include "pages/settings/network_core.h"
#include "pages/settings/pin_puk_core.h"
#include "pages/settings/security_core.h"
#include "pages/settings/ss_prompt_core.h"
#include "pages/settings/tests/scripted_settings_agent.h"
#include "pages/settings/text_filter.h"
#include "platform/ini.h"
#include "modem/link/connection_records_broadcast.h"
#include "modem/link/connection_records_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QFile>
#include <QTemporaryDir>

using namespace twl::settings;
using twl::settings::testing::Reply;
using twl::settings::testing::ScriptedSettingsAgent;

// ---- the shared filter

TEST(TextFilter, RemovedCharactersMoveTheSelectionBack) {
    // start and end are the selection measured in the unfiltered text, wantStart and wantEnd the
    // same ends measured in the filtered one. A plain caret is a selection whose two ends are
    // equal.
    struct Case {
        const char* name;
        QString text;
        int start, end;
        CharFilter keep;
        QString want;
        int wantStart, wantEnd;
    };
    // Each end moves back by the number of removed characters in front of it. In "1x2y3" with 1 to
    // 4 selected, nothing is removed before 1, so the start stays; x and y both lie before 4, so
    // the end becomes 2. The price rows depend on position as well: a point is dropped when no
    // digit stands before it or when the text already has one, so ".5.2" loses its first point and
    // "1.2.3" its second.
    const Case cases[] = {
        {"pasted letter before caret", "12a34", 5, 5, IsAsciiDigit, "1234", 4, 4},
        {"letter after caret", "12a34", 2, 2, IsAsciiDigit, "1234", 2, 2},
        {"selection around letters", "1x2y3", 1, 4, IsAsciiDigit, "123", 1, 2},
        {"nothing removed", "123", 1, 2, IsAsciiDigit, "123", 1, 2},
        {"price: first point dropped", ".5.2", 4, 4, IsPriceChar, "5.2", 3, 3},
        {"price: second point dropped", "1.2.3", 5, 5, IsPriceChar, "1.23", 4, 4},
        {"letters only", "E1U-R", 5, 5, IsAsciiLetter, "EUR", 3, 3},
    };
    for (const Case& c : cases) {
        const FilteredText f = FilterKeepCaret(c.text, c.start, c.end, c.keep);
        EXPECT_EQ(f.text, c.want) << c.name;
        EXPECT_EQ(f.selStart, c.wantStart) << c.name;
        EXPECT_EQ(f.selEnd, c.wantEnd) << c.name;
        // The flag speaks of the text alone and must be false for the row that loses nothing, even
        // though that row has a real selection.
        EXPECT_EQ(f.changed, c.text != c.want) << c.name;
    }
}

// ---- PIN and PUK entry

TEST(PinPukCore, PinModeChecksLengthAndCutsAtEight) {
    PinPukCore p;
    // The first argument picks the form, true for the PIN and false for the PUK; the second is the
    // number of tries left.
    p.Show(true, 3);
    EXPECT_EQ(p.Heading(), "Enter PIN:");
    EXPECT_EQ(p.TriesText(), "Remaining trials: 3");
    // Three digits are one short. Ok then refuses to send and names the field the user has to go
    // back to.
    p.SetText(PinField::Code, "123");
    PinOkResult r = p.Ok();
    EXPECT_FALSE(r.send);
    EXPECT_EQ(r.focus, PinField::Code);
    // Both ends of the accepted range are tried, four and eight digits. In the PIN form the new
    // PIN of the result stays empty, since only one field is in play.
    for (const char* pin : {"1234", "12345678"}) {
        p.SetText(PinField::Code, pin);
        r = p.Ok();
        EXPECT_TRUE(r.send) << pin;
        EXPECT_EQ(r.code, pin);
        EXPECT_TRUE(r.newPin.isEmpty());
    }
    // SetText returns the text it really kept, so the caller can put it back into the edit box:
    // the ninth digit is cut off and a letter inside the entry is dropped.
    EXPECT_EQ(p.SetText(PinField::Code, "123456789"), "12345678");
    EXPECT_EQ(p.SetText(PinField::Code, "12a4"), "124");
}

TEST(PinPukCore, ShownAgainWithFewerTriesSaysTheCodeWasWrong) {
    PinPukCore p;
    p.Show(true, 3);
    EXPECT_EQ(p.TriesText(), "Remaining trials: 3");
    // Nobody tells the core that the code was wrong; it finds out by comparing two calls of Show
    // for the same kind of code. Going from 3 to 2 tries means one was used up.
    p.Show(true, 2);
    EXPECT_EQ(p.TriesText(), "Wrong PIN. Remaining trials: 2");
    // The count went from 2 to 10, but it now belongs to another code, so it must not be compared
    // with the PIN's. The next call, 10 to 9 within the PUK form, is a wrong PUK again.
    p.Show(false, 10);
    EXPECT_EQ(p.TriesText(), "Remaining trials: 10") << "the PUK is asked for, its tries are whole";
    p.Show(false, 9);
    EXPECT_EQ(p.TriesText(), "Wrong PUK. Remaining trials: 9");
    p.Show(false, 9);
    EXPECT_EQ(p.TriesText(), "Remaining trials: 9") << "no try was used";
}

TEST(PinPukCore, PukModeFocusesTheShortField) {
    PinPukCore p;
    p.Show(false, 10);
    EXPECT_EQ(p.Heading(), "Enter PUK:");
    EXPECT_TRUE(p.PukMode());
    // Seven digits are one short for a PUK. The new PIN is still empty here too, so the focus on
    // Code also fixes the order of the checks: the PUK is judged before the new PIN.
    p.SetText(PinField::Code, "1234567");
    EXPECT_EQ(p.Ok().focus, PinField::Code);
    p.SetText(PinField::Code, "12345678");
    // With the PUK complete, the three-digit new PIN is the only thing left to refuse, and the
    // focus moves to it.
    p.SetText(PinField::NewPin, "123");
    EXPECT_EQ(p.Ok().focus, PinField::NewPin);
    p.SetText(PinField::NewPin, "4321");
    const PinOkResult r = p.Ok();
    ASSERT_TRUE(r.send);
    EXPECT_EQ(r.code, "12345678");
    EXPECT_EQ(r.newPin, "4321");
}

TEST(PinPukCore, EmergencyNumberShowsAndPassesOn) {
    PinPukCore p;
    p.Show(false, 10);
    // "112" is far too short for a PUK, yet Ok lets it through with no new PIN, and the field
    // shows it in clear text so that the caller sees what is being dialled.
    p.SetText(PinField::Code, "112");
    EXPECT_FALSE(p.CodeMasked());
    const PinOkResult r = p.Ok();
    EXPECT_TRUE(r.send);
    EXPECT_EQ(r.code, "112");
    EXPECT_TRUE(r.newPin.isEmpty());
    // One more digit makes it an ordinary code again: the whole text is compared, not its
    // beginning, so a PUK that starts with 112 is masked once it goes on.
    p.SetText(PinField::Code, "1123");
    EXPECT_TRUE(p.CodeMasked());
}

TEST(PinPukCore, KeypadAndCancelWorkOnTheRememberedField) {
    PinPukCore p;
    p.Show(false, 10);
    EXPECT_FALSE(p.TypeKey(u'1')) << "no field remembered yet";
    // The keypad has no field of its own and types into the one last given to Focus.
    p.Focus(PinField::NewPin);
    EXPECT_TRUE(p.TypeKey(u'4'));
    // The return value says that a field was there to take the key, not that the character was
    // kept: x is answered with true, but the text stays "4".
    EXPECT_TRUE(p.TypeKey(u'x'));
    EXPECT_EQ(p.NewPin(), "4");
    // Filling Code through SetText does not move the remembered field. Cancel therefore still
    // empties NewPin, the field given to Focus, and leaves the "99" alone.
    p.SetText(PinField::Code, "99");
    p.Cancel();
    EXPECT_TRUE(p.NewPin().isEmpty());
    EXPECT_EQ(p.Code(), "99");
    // With input switched off even the remembered field takes no keys.
    p.EnableInput(false);
    EXPECT_FALSE(p.TypeKey(u'1'));
    EXPECT_FALSE(p.Ok().send);
    EXPECT_EQ(PinPukCore::GapUnit(300, 80, false), 20);
    EXPECT_EQ(PinPukCore::GapUnit(300, 20, true), 20);
}

// ---- security dialog

struct SecurityFixture : ::testing::Test {
    ScriptedSettingsAgent agent;
    // The core is built on the agent above it, so the agent has to be declared first: members are
    // constructed in this order and destroyed in the reverse one.
    SecurityCore core{agent};
};

TEST_F(SecurityFixture, OkFollowsTheMinimumLengthsOfTheShownFields) {
    // The first argument is the present state of the SIM lock, the second the form to show.
    // Opening asks for the tries at once. Take returns the requests recorded since the last Take,
    // which lets each step be checked by itself.
    core.Open(false, kSecLock);
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 10"});
    // The pair carries which code the modem is asking about and how many tries it has left. Its
    // first number is the one the query ended with: 10 for the PIN, 11 for the PUK, 12 for PIN2
    // and 13 for PUK2.
    core.OnTriesReply(0, DualWord{10, 3});
    EXPECT_EQ(core.Status(), "Remaining trials: 3");
    core.SetText(0, "123");
    EXPECT_FALSE(core.OkEnabled());
    core.SetText(0, "1234");
    EXPECT_TRUE(core.OkEnabled());

    // Changing the PIN uses three fields: the old one, the new one and its repetition. Two filled
    // fields are not enough for OK; each shown field must reach its minimum length.
    core.SetupMode(kSecChangePin);
    core.OnTriesReply(0, DualWord{10, 3});
    core.SetText(0, "1234");
    core.SetText(1, "5678");
    EXPECT_FALSE(core.OkEnabled());
    core.SetText(2, "5678");
    EXPECT_TRUE(core.OkEnabled());
}

TEST_F(SecurityFixture, MismatchedConfirmationSendsNothing) {
    core.Open(true, kSecChangePin);
    core.OnTriesReply(0, DualWord{10, 3});
    // Drops the query sent by Open, so that the empty list at the end speaks only of what Ok did.
    agent.Take();
    core.SetText(0, "1234");
    core.SetText(1, "5678");
    core.SetText(2, "5679");
    // All three fields are long enough, so OK is enabled and the difference between "5678" and
    // "5679" comes out only here. Both new fields are emptied, since the user can't see which of
    // them was mistyped, and with them empty OK is disabled again.
    core.Ok();
    EXPECT_EQ(core.Status(), "Passwords do not match!");
    EXPECT_TRUE(core.Text(1).isEmpty());
    EXPECT_TRUE(core.Text(2).isEmpty());
    EXPECT_FALSE(core.OkEnabled());
    EXPECT_TRUE(agent.Take().isEmpty());
}

TEST_F(SecurityFixture, BlockedPin2TurnsIntoThePuk2Form) {
    core.Open(false, kSecChangePin2);
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 12"});
    // No PIN2 tries are left, so the change form could never succeed. The core switches itself to
    // the unblock form and asks for the tries of PUK2, which the first answer did not contain.
    core.OnTriesReply(0, DualWord{12, 0});
    EXPECT_EQ(core.Mode(), kSecUnblockPin2);
    EXPECT_EQ(core.Label(0), "Enter PUK2:");
    EXPECT_EQ(core.Label(1), "New PIN2:");
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 13"});
    // Without PUK2 tries there is no further form to fall back to, and the operation ends here.
    // The fields are closed, while OK stays enabled because it now closes the dialog.
    core.OnTriesReply(0, DualWord{13, 0});
    EXPECT_EQ(core.Status(), "Failed to change password.");
    EXPECT_TRUE(core.Done()) << "the outcome stays until the user closes";
    // A delay of 0 means no timed closing, -1 means close at once, and a positive value is a time
    // in milliseconds.
    EXPECT_EQ(core.TakeCloseDelay(), 0);
    EXPECT_TRUE(core.OkEnabled());
    EXPECT_FALSE(core.EditsEnabled());
}

TEST_F(SecurityFixture, WrongPinWithPukNowNeededShowsThePukForm) {
    core.Open(true, kSecLock);
    core.OnTriesReply(0, DualWord{10, 1});
    agent.Take();
    core.SetText(0, "0000");
    core.Ok();
    // The lock is on when the dialog opens, so the request asks for the opposite: the 0 before the
    // code switches it off. Opened with false, the same form sends a 1 there.
    EXPECT_EQ(agent.Take(), QStringList{"SetSIMLock 1 0 0000"});
    EXPECT_TRUE(core.Text(0).isEmpty()) << "a sent code is not kept";
    EXPECT_FALSE(core.CancelEnabled());
    // Result 16 is a wrong code, and the state sent with it already names the PUK with 10 tries:
    // the last PIN try is gone. The form follows that state rather than the mode in which the
    // request was sent.
    core.OnReply(kReqSecLock, 16, DualWord{11, 10});
    EXPECT_EQ(core.Mode(), kSecUnblockPin);
    EXPECT_EQ(core.Label(0), "Enter PUK:");
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 11"});
    EXPECT_EQ(core.Status(), "Password wrong!");
    EXPECT_EQ(core.TakeFollowUpDelay(), 1000);
    // The tries arrive while "Password wrong!" still has its second on screen. They are kept but
    // not shown, otherwise the message would vanish before it could be read; the timer brings them
    // up.
    core.OnTriesReply(0, DualWord{11, 10});
    EXPECT_EQ(core.Status(), "Password wrong!");
    core.OnFollowUpTimer();
    // Two codes meet in one line: the wrong one was the PIN, while the 10 tries belong to the PUK
    // the form now asks for.
    EXPECT_EQ(core.Status(), "Wrong PIN. Remaining trials: 10") << "the line keeps saying the PIN was wrong";
    EXPECT_TRUE(core.CancelEnabled());
    EXPECT_FALSE(core.Done());
}

// The tries may come after the one-second interval: the line still says
// which code was wrong. The dialog opened again starts without the word.
TEST_F(SecurityFixture, AWrongCodeStaysSaidWhicheverAnswerComesFirst) {
    const struct {
        int mode;
        unsigned request;
        DualWord state;
        const char* text;
    } cases[] = {
        {kSecChangePin, kReqSecChangePin, {10, 2}, "Wrong PIN. Remaining trials: 2"},
        {kSecChangePin2, kReqSecChangePin2, {12, 1}, "Wrong PIN2. Remaining trials: 1"},
        {kSecUnblockPin, kReqSecUnblockPin, {11, 9}, "Wrong PUK. Remaining trials: 9"},
        {kSecUnblockPin2, kReqSecUnblockPin2, {13, 8}, "Wrong PUK2. Remaining trials: 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        core.Open(true, c.mode);
        // The dialog starts with one try more than the refusal will report, for instance 3 before
        // and 2 after, as it is when a wrong code uses one up.
        core.OnTriesReply(0, DualWord{c.state.first, static_cast<uint16_t>(c.state.second + 1)});
        // Eight digits satisfy the PIN and PUK lengths alike, and equal texts in the last two
        // fields get past the comparison with the repetition, so one entry serves all four modes.
        for (int i = 0; i < 3; ++i) core.SetText(i, QStringLiteral("12345678"));
        core.Ok();
        core.OnReply(c.request, 16, c.state);
        EXPECT_EQ(core.Status(), "Password wrong!");
        // The timer runs out before any new tries answer. The number in the line must then come
        // from the state delivered with the refusal itself; the tries reply that follows may
        // confirm it but must not drop the "Wrong" part.
        core.OnFollowUpTimer();
        EXPECT_EQ(core.Status(), c.text) << "before the tries";
        core.OnTriesReply(0, c.state);
        EXPECT_EQ(core.Status(), c.text) << "after the tries";
    }
    // The same mode ended above with 8 tries left. If the core remembered that across Open, the 7
    // would look like another wrong code.
    core.Open(true, kSecUnblockPin2);
    core.OnTriesReply(0, DualWord{13, 7});
    EXPECT_EQ(core.Status(), "Remaining trials: 7");
}

TEST_F(SecurityFixture, RepliesByCode) {
    core.Open(false, kSecLock);
    core.OnTriesReply(0, DualWord{10, 3});
    core.SetText(0, "1234");
    core.Ok();
    // On success the core takes over the new lock state itself, here from off to on, and SimLock
    // can be read without asking the modem again.
    core.OnReply(kReqSecLock, 0, DualWord{});
    EXPECT_TRUE(core.SimLock());
    EXPECT_EQ(core.Status(), "Setting succeeded.");
    EXPECT_TRUE(core.Done()) << "the outcome stays until the user closes";
    EXPECT_EQ(core.TakeCloseDelay(), 0);
    EXPECT_TRUE(core.OkEnabled());
    ASSERT_TRUE(core.Close());

    core.Open(true, kSecChangePin);
    // The PIN has been used up and the PUK is required, which this dialog leaves to others: it
    // closes at once instead of keeping an outcome on screen.
    core.OnReply(kReqSecChangePin, 12, DualWord{11, 10});
    EXPECT_EQ(core.TakeCloseDelay(), -1) << "PUK required closes at once";

    core.Open(true, kSecChangePin);
    // The result is an ordinary refusal, but no tries are left, and this decides the text. The
    // same code 100 with 3 tries left is reported with its reason instead.
    core.OnReply(kReqSecChangePin, 100, DualWord{10, 0});
    EXPECT_EQ(core.Status(), "Failed to change password.");

    // A scripted result is used up by one call. Here it makes the tries query inside Open fail, so
    // no reply will ever come; Cancel has to work, or the user would be stuck in the dialog.
    agent.results = {1024};
    core.Open(true, kSecChangePin);
    EXPECT_EQ(core.Status(), "Failed to change password.");
    EXPECT_TRUE(core.CancelEnabled());
}

// A refusal for another reason than a wrong code ends the operation saying
// which setting stayed and why; a request the agent does not take is said
// at once, and the codes stay for another try.
TEST_F(SecurityFixture, OtherRefusalsAreSaidWithTheirReason) {
    const struct {
        int mode;
        unsigned request;
        int code;
        const char* said;
    } cases[] = {
        {kSecLock, kReqSecLock, 3, "The SIM lock was not changed: the operation is not allowed."},
        {kSecChangePin, kReqSecChangePin, 100, "The PIN was not changed: the modem refused the command."},
        {kSecChangePin2, kReqSecChangePin2, 32512, "The PIN2 was not changed: the modem did not answer in time."},
        {kSecUnblockPin, kReqSecUnblockPin, 4, "The PIN was not unblocked: the operation is not supported."},
        {kSecUnblockPin2, kReqSecUnblockPin2, 32514, "The PIN2 was not unblocked: the request was cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        core.Open(false, c.mode);
        // The tries stay at 3 before and after the request, so nothing here looks like a wrong
        // code and the result number alone has to supply the reason.
        core.OnTriesReply(0, DualWord{10, 3});
        for (int i = 0; i < 3; ++i) core.SetText(i, QStringLiteral("12345678"));
        ASSERT_TRUE(core.OkEnabled());
        core.Ok();
        core.OnReply(c.request, c.code, DualWord{10, 3});
        EXPECT_EQ(core.Status(), c.said);
        EXPECT_TRUE(core.Done());
        EXPECT_TRUE(core.OkEnabled()) << "OK closes";
        // The lock was off at the start, and a refused request must not leave the core believing
        // it is on.
        EXPECT_FALSE(core.SimLock());
    }

    core.Open(false, kSecLock);
    core.OnTriesReply(0, DualWord{10, 3});
    core.SetText(0, QStringLiteral("1234"));
    agent.Take();
    // Only the next call is refused. The first Ok fails before anything is on its way, so the form
    // stays open with its text, and the second Ok goes out without any retyping. The log shows the
    // request twice because the agent records refused calls too.
    agent.results = {AGENT_ERR_STATE};
    core.Ok();
    EXPECT_EQ(core.Status(), "The SIM lock was not changed: the modem is not ready for it.");
    EXPECT_EQ(core.Text(0), "1234") << "kept for another try";
    EXPECT_TRUE(core.OkEnabled());
    EXPECT_FALSE(core.Done());
    core.Ok();
    EXPECT_EQ(agent.Take(), (QStringList{"SetSIMLock 1 1 1234", "SetSIMLock 1 1 1234"}));
}

// ---- forwarding and barring prompts

TEST(ForwardNumberCore, ChecksTheNumberAndTheTime) {
    struct Case {
        int reason;
        QString number;
        int time;
        QString message;
        bool numberRefused;
    };
    // Only one thing is wrong in each row. In the last one the number is fine and the time was not
    // chosen, so numberRefused must stay false: it tells the page whether the number field is the
    // one to correct.
    const Case cases[] = {
        {0, "", 0, "Invalid phone number format in \"To new number\"!", true},
        {0, "1+234", 0, "Invalid phone number format in \"To new number\"!", true},
        {0, QString(41, u'1'), 0, "The maximum length of contact number is 40 characters!", true},
        {2, "+4912345", -1, "Please select no reply time!", false},
    };
    for (const Case& c : cases) {
        ScriptedSettingsAgent agent;
        ForwardNumberCore core(agent, c.reason);
        core.Ok(c.number, c.time);
        EXPECT_EQ(core.TakeMessage(), c.message) << c.number.toStdString();
        EXPECT_EQ(core.TakeNumberRefused(), c.numberRefused) << c.number.toStdString();
        EXPECT_FALSE(core.TakeNumberRefused()) << "cleared by the reader";
        EXPECT_TRUE(agent.calls.isEmpty());
    }
    // "+" and 40 digits is a valid number.
    ScriptedSettingsAgent agent;
    ForwardNumberCore core(agent, 0);
    // Forty-one characters, as many as in the refused row of 41 digits: the leading plus is not
    // counted against the limit of 40.
    core.Ok("+" + QString(40, u'1'), 0);
    EXPECT_TRUE(core.TakeMessage().isEmpty());
    EXPECT_FALSE(agent.calls.isEmpty());
}

TEST(ForwardNumberCore, RegistersTheNumberForEveryClass) {
    ScriptedSettingsAgent agent;
    ForwardNumberCore core(agent, 2);
    EXPECT_TRUE(core.TimeShown());
    // The time is passed as a list index: 3 stands for 20 seconds, and the seconds are what goes
    // into the request.
    core.Ok("+4912345", 3);
    EXPECT_EQ(agent.Take(), QStringList{"WriteCallForward 0 2 3 +4912345"});
    // Time and number are read back under two different classes, 1 and 128, so a request filled
    // for a single class would be noticed.
    EXPECT_EQ(agent.lastCf.GetTime(1), 20);
    EXPECT_EQ(agent.lastCf.GetNumber(128), "+4912345");
    // While the request is under way Cancel is off; the reply turns it on again.
    EXPECT_FALSE(core.CancelEnabled());
    core.OnReply(0);
    EXPECT_EQ(core.Status(), "Setting succeeded.");
    EXPECT_TRUE(core.Done()) << "the outcome stays until the user closes";
    EXPECT_EQ(core.TakeCloseDelay(), 0);
    EXPECT_TRUE(core.OkEnabled());
    EXPECT_TRUE(core.CancelEnabled());
    // Index 0 to 5 gives 5 seconds per step, starting at 5. An index outside the list, here 9,
    // falls back to 10 seconds.
    const std::pair<int, int> times[] = {{0, 5}, {1, 10}, {2, 15}, {3, 20}, {4, 25}, {5, 30}, {9, 10}};
    for (auto [index, seconds] : times) EXPECT_EQ(ForwardNumberCore::NoReplySeconds(index), seconds);
}

TEST(BarringPasswordCore, PasswordDigitsOnlyAndFourNeeded) {
    ScriptedSettingsAgent agent;
    BarringPasswordCore core(agent, 3, 1);
    // An activation sends nothing on Start, because the password is still to come: the Take after
    // Ok finds a single request. A query needs no password and starts right here.
    core.Start();
    EXPECT_EQ(core.SetPassword("1a23"), "123");
    EXPECT_FALSE(core.OkEnabled());
    // The fifth digit is cut, which leaves exactly the four that OK needs.
    EXPECT_EQ(core.SetPassword("12345"), "1234");
    EXPECT_TRUE(core.OkEnabled());
    core.Ok();
    EXPECT_EQ(agent.Take(), QStringList{"SetCallBarring 0 3 1 11 1234"});
    EXPECT_EQ(core.Status(), "Please wait...");
    core.OnReply(0, 0, nullptr);
    EXPECT_EQ(core.Status(), "Barring outgoing international calls activated.");
    EXPECT_TRUE(core.Done()) << "the outcome stays until the user closes";
    EXPECT_EQ(core.TakeCloseDelay(), 0);
}

TEST(BarringPasswordCore, QueryStartsAtOnceAndWaitsForOk) {
    ScriptedSettingsAgent agent;
    BarringPasswordCore core(agent, 5, 2);
    core.Start();
    EXPECT_EQ(agent.Take(), QStringList{"GetCallBarring 2 5 0"});
    EXPECT_EQ(core.Status(), "Please wait...");
    EXPECT_FALSE(core.OkEnabled());
    Reply<int> reply(1);
    // The first argument is the number of the request: 0 for activation, 1 for deactivation and 2
    // for a query. It is the same number that leads the recorded line.
    core.OnReply(2, 0, reply);
    EXPECT_FALSE(core.Status().isEmpty());
    EXPECT_NE(core.Status(), "Failed");
    EXPECT_TRUE(core.OkEnabled());
    EXPECT_TRUE(core.Done());
    EXPECT_EQ(core.TakeCloseDelay(), 0) << "a query stays open until OK";
}

TEST(BarringPasswordCore, DeactivationAndFailures) {
    // The line break belongs to the text and is compared like any other character.
    EXPECT_EQ(BarringPasswordCore::FacilityText(6, false), "Barring all incoming calls when roaming\ndeactivated.");
    EXPECT_EQ(BarringPasswordCore::FacilityText(4, true),
              "Barring outgoing international calls except to home\nPLMN activated.");
    ScriptedSettingsAgent agent;
    // The query is refused while Start is still running, so it ends as "Failed" without any reply.
    // The result is used up by that call, and the deactivation below goes out normally.
    agent.results = {1024};
    BarringPasswordCore query(agent, 2, 2);
    query.Start();
    EXPECT_EQ(query.Status(), "Failed");
    EXPECT_TRUE(query.Done());
    BarringPasswordCore off(agent, 2, 0);
    off.SetPassword("0000");
    off.Ok();
    // Only the last entry is looked at, because the refused query is still at the front of the
    // log.
    EXPECT_EQ(agent.calls.back(), "SetCallBarring 1 2 0 11 0000");
    off.OnReply(1, 3, nullptr);
    EXPECT_EQ(off.Status(), "Failed");
}

TEST(ChangePasswordCore, MismatchEmptiesBothAndSendsNothing) {
    ScriptedSettingsAgent agent;
    ChangePasswordCore core(agent);
    core.SetText(0, "1111");
    core.SetText(1, "2222");
    EXPECT_FALSE(core.OkEnabled());
    // The repetition is long enough but differs in its last digit. OK goes by length alone, and
    // the comparison is left to Ok.
    core.SetText(2, "2223");
    EXPECT_TRUE(core.OkEnabled());
    core.Ok();
    EXPECT_EQ(core.Status(), "Passwords do not match!");
    EXPECT_TRUE(core.Text(1).isEmpty() && core.Text(2).isEmpty());
    EXPECT_TRUE(agent.calls.isEmpty());
    // Only the two new fields are typed again. The request below still carries "1111", so the
    // mismatch must leave the old password in its field.
    core.SetText(1, "2222");
    core.SetText(2, "2222");
    core.Ok();
    EXPECT_EQ(agent.Take(), QStringList{"ChangePassword 4 7 1111 2222"});
    core.OnReply(0);
    EXPECT_EQ(core.Status(), "Setting succeeded.");
}

// ---- generic prompt and advice of charge

TEST(GenericPromptCore, OperationsSendTheirRequests) {
    // The first number in each line identifies the request, and OnReply expects it back. The 1
    // given to the core shows up as the second number of the forwarding lines only; the other
    // operations have no use for it. The first line ends with a blank because its phone number is
    // empty.
    const std::pair<int, const char*> ops[] = {
        {kOpForwardOff, "WriteCallForward 13 1 4 "}, {kOpForwardQuery, "ReadCallForward 14 1 0"},
        {kOpWaitingOn, "WriteCallWaiting 15 1 0"},   {kOpWaitingOff, "WriteCallWaiting 16 0 0"},
        {kOpWaitingQuery, "ReadCallWaiting 21 0"},   {kOpLastCallCost, "GetCallMeter 17"},
        {kOpTotalCost, "GetACM 18"},                 {kOpMaxCost, "GetACMMax 19"},
        {kOpPricePerUnit, "GetPUC 20"},
    };
    for (auto [op, line] : ops) {
        // A new agent and a new core for every operation, so each log holds exactly one request.
        ScriptedSettingsAgent agent;
        GenericPromptCore core(agent, 1, op);
        core.Start();
        EXPECT_EQ(agent.Take(), QStringList{line});
        EXPECT_EQ(core.Status(), "Please wait...");
        EXPECT_FALSE(core.OkEnabled());
    }
}

TEST(GenericPromptCore, RepliesShowTheirTexts) {
    ScriptedSettingsAgent agent;
    {
        GenericPromptCore core(agent, 1, kOpForwardOff);
        // Replies are handed in without Start: the core was told its operation when it was built
        // and needs no request of its own to understand them. A null value is enough for an
        // operation that has nothing to read.
        core.OnReply(13, 0, nullptr);
        EXPECT_EQ(core.Status(), "Call forwarding when busy deactivated.");
        EXPECT_TRUE(core.OkEnabled());
    }
    {
        GenericPromptCore core(agent, 0, kOpTotalCost);
        // The meter counts thousandths: 12345 is 12.345, shown with two decimals as 12.35.
        Reply<int> v(12345);
        core.OnReply(18, 0, v);
        EXPECT_EQ(core.Status(), "12.35") << "the fraction of the meter is kept";
    }
    {
        GenericPromptCore core(agent, 0, kOpPricePerUnit);
        Reply<std::vector<QString>> v({"EUR", "0001.200"});
        core.OnReply(20, 0, v);
        EXPECT_EQ(core.Status(), "EUR,  1.2");
    }
    {
        GenericPromptCore core(agent, 0, kOpWaitingOn);
        // This failure closes the prompt by itself after 3000 milliseconds, while the failed
        // reading of the maximum cost further down sets no timed closing.
        core.OnReply(15, 30, nullptr);
        EXPECT_EQ(core.Status(), "Failed");
        EXPECT_EQ(core.TakeCloseDelay(), 3000);
    }
    {
        GenericPromptCore core(agent, 0, kOpMaxCost);
        core.OnReply(19, 4, nullptr);
        EXPECT_EQ(core.Status(), "Failed");
        EXPECT_EQ(core.TakeCloseDelay(), 0);
    }
}

TEST(GenericPromptCore, MeterAndPriceFormats) {
    // Thousandths are rounded to two decimals, halves away from zero: 5 is 0.005 and becomes 0.01,
    // and -12345 becomes -12.35. The largest int is included because rounding it by adding 5 first
    // would overflow an int.
    const std::pair<int, const char*> meters[] = {{12345, "12.35"}, {0, "0.00"},   {999, "1.00"},
                                                  {1004, "1.00"},   {5, "0.01"},   {-12345, "-12.35"},
                                                  {2147483647, "2147483.65"}};
    for (auto [v, want] : meters) EXPECT_EQ(FormatMeterValue(v), want) << v;
    // Leading zeros go, but one is kept before a point, so "000.500" becomes "0.5". Trailing zeros
    // are cut only after a point, which is why "120" keeps its own, and a point left bare goes
    // with them. Only zeros and no point leaves nothing at all, while "0.0" still gives "0".
    const std::pair<const char*, const char*> prices[] = {
        {"0012.50", "12.5"}, {"000.500", "0.5"}, {"12.000", "12"}, {"0000", ""}, {"0.0", "0"}, {"120", "120"}};
    for (auto [in, want] : prices) EXPECT_EQ(NormalizePrice(in), want) << in;
}

TEST(AdviceOfChargeCore, InputRulesOfMaxCostAndPrice) {
    ScriptedSettingsAgent agent;
    AdviceOfChargeCore max(agent, 8);
    max.Start();
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 12"});
    // The dialog stays hidden until the tries are known, since with none left it must not appear
    // at all.
    EXPECT_FALSE(max.Shown());
    max.OnTriesReply(0, 3);
    EXPECT_TRUE(max.Shown());
    EXPECT_EQ(max.Status(), "Remaining trials: 3");
    max.SetText(0, "1234");
    EXPECT_FALSE(max.OkEnabled());
    // Ok checks again even though its button is disabled, and says which entry is at fault.
    max.Ok();
    EXPECT_EQ(max.TakeMessage(), "Invalid maximum cost.");
    // Letters are dropped before the length is cut: "12ab345678" leaves eight digits, of which the
    // first seven are kept.
    EXPECT_EQ(max.SetText(1, "12ab345678"), "1234567");
    EXPECT_TRUE(max.OkEnabled());
    max.Ok();
    // The PIN2 is the first field on the form but comes last in the request, after the cost.
    EXPECT_EQ(agent.Take(), QStringList{"SetACMMax 8 1234567 1234"});

    struct Case {
        QString currency, price;
        bool accepted;
    };
    // The limit is nine digits before the point, not a total length: "123456789.1" has eleven
    // characters and passes, while the ten digits of "1234567890" are refused. A currency needs
    // three letters.
    const Case cases[] = {
        {"EU", "1.5", false},        {"EUR", "1234567890", false}, {"EUR", "123456789", true},
        {"EUR", "123456789.1", true}, {"EUR", "1234567890.1", false},
    };
    for (const Case& c : cases) {
        AdviceOfChargeCore puc(agent, 9);
        puc.OnTriesReply(0, 3);
        puc.SetText(0, "1234");
        // A currency that is still too short is kept as typed; only Ok judges it, otherwise the
        // user could never type the first two letters.
        EXPECT_EQ(puc.SetText(1, c.currency), c.currency);
        puc.SetText(2, c.price);
        // Empties the log, so the count below is about Ok alone: one request for an accepted entry
        // and none for a refused one.
        agent.Take();
        puc.Ok();
        EXPECT_EQ(puc.TakeMessage().isEmpty(), c.accepted) << c.currency.toStdString() << " " << c.price.toStdString();
        EXPECT_EQ(agent.Take().size(), c.accepted ? 1 : 0);
    }
}

TEST(AdviceOfChargeCore, BlockedAndWrongPin2) {
    ScriptedSettingsAgent agent;
    AdviceOfChargeCore blocked(agent, 7);
    blocked.Start();
    // With PIN2 blocked from the start the dialog never appears. It asks to hand over and closes
    // at once, hence the -1.
    blocked.OnTriesReply(0, 0);
    EXPECT_FALSE(blocked.Shown());
    EXPECT_TRUE(blocked.TakeHandOver());
    EXPECT_EQ(blocked.TakeCloseDelay(), -1);

    AdviceOfChargeCore reset(agent, 7);
    reset.OnTriesReply(0, 3);
    reset.SetText(0, "9999");
    agent.Take();
    reset.Ok();
    EXPECT_EQ(agent.Take(), QStringList{"ResetACM 7 9999"});
    // A wrong PIN2 keeps the dialog open and asks the modem again for the tries, because this
    // reply brings only a result number.
    reset.OnReply(7, 16);
    EXPECT_EQ(agent.Take(), QStringList{"QueryPIN 35 12"});
    reset.OnTriesReply(0, 2);
    EXPECT_EQ(reset.Status(), "Remaining trials: 2");
    // Result 18 hands over directly, without a new query for the tries.
    reset.OnReply(7, 18);
    EXPECT_TRUE(reset.TakeHandOver());
}

// ---- network selection

struct NetworkFixture : ::testing::Test {
    ScriptedSettingsAgent agent;
    // Declared after the agent it refers to, so that the agent exists before the core and outlives
    // it.
    NetworkCore core{agent};
};

TEST_F(NetworkFixture, StateChainAndControls) {
    EXPECT_FALSE(core.TypeListEnabled());
    EXPECT_FALSE(core.RadiosEnabled());
    // Each state opens a little more of the page: 6 frees the list of network types, 9 adds the
    // question for the selection mode, and 17 asks for the operator and the access technology.
    core.OnSysState(6);
    EXPECT_EQ(agent.Take(), QStringList{"QueryPSStatus 39"});
    EXPECT_TRUE(core.TypeListEnabled());
    EXPECT_FALSE(core.RadiosEnabled());
    core.OnSysState(9);
    EXPECT_EQ(agent.Take(), QStringList{"QueryOperator 46 0"});
    core.OnSysState(17);
    EXPECT_EQ(agent.Take(), (QStringList{"QueryOperator 38 0", "QueryGprsState 45"}));
    Reply<OPERINFO> op(OPERINFO{1, "Test Net"});
    // One reply serves two purposes: the 1 says the selection is manual, which also opens the
    // operator list, and the name is kept for the text of the current operator.
    core.OnReply(kReqOperatorMode, 0, op);
    EXPECT_TRUE(core.Manual());
    EXPECT_TRUE(core.ListEnabled());
    Reply<int> act(7);
    // The technology comes in a reply of its own; 7 is shown as 4G and joined to the name that
    // arrived before.
    core.OnReply(kReqGprsState, 0, act);
    EXPECT_EQ(core.CurrentOperatorText(), "Test Net(4G)");
    // Away from the registered state the old operator would be wrong, so its text is cleared.
    core.OnSysState(15);
    EXPECT_TRUE(core.CurrentOperatorText().isEmpty());
}

TEST_F(NetworkFixture, NetworkTypeFollowsTheModem) {
    // The pair decides together: (2, 1) matches no entry of the list and gives -1, while (2, 2) is
    // entry 3.
    EXPECT_EQ(NetworkTypeIndexFor(2, 1), -1);
    EXPECT_EQ(NetworkTypeIndexFor(2, 2), 3);
    EXPECT_EQ(NetworkTypeIndexFor(0, 7), 0);
    EXPECT_EQ(NetworkTypeIndexFor(6, 0), 7);
    core.OnSysState(6);
    Reply<std::vector<int>> ps({0, 0, 2, 0});
    core.OnReply(kReqPsStatus, 0, ps);
    EXPECT_EQ(core.TypeIndex(), 2);
    agent.Take();
    // The list index is not what the modem gets: entry 4 is sent as 5. The choice counts as
    // confirmed only when the reply comes, so the refusal below goes back to entry 2, the type
    // last read from the modem.
    ASSERT_TRUE(core.ChooseNetworkType(4));
    EXPECT_EQ(agent.Take(), QStringList{"SetNetworkType 40 5"});
    EXPECT_FALSE(core.TypeListEnabled()) << "controls wait for the reply";
    core.OnReply(kReqSetNetType, 100, nullptr);
    EXPECT_EQ(core.TypeIndex(), 2) << "a failed change returns to the confirmed type";
    EXPECT_TRUE(core.TypeListEnabled());
    core.ChooseNetworkType(7);
    core.OnReply(kReqSetNetType, 0, nullptr);
    EXPECT_EQ(core.TypeIndex(), 7);
}

TEST_F(NetworkFixture, OperatorListAndRegistration) {
    core.OnSysState(17);
    core.ManualSelect();
    // The result is meant for the first search only; the second call finds none left and is
    // accepted.
    agent.results = {1024};
    EXPECT_FALSE(core.Refresh()) << "a refused search runs no wait dialog";
    ASSERT_TRUE(core.Refresh());
    OPERINFOEX a;
    a.act = 7;
    a.numericName = "00101";
    a.longName = "Alpha";
    OPERINFOEX b;
    // This operator has no long name and its technology was never set. The list then shows the
    // numeric name and leaves the type empty.
    b.numericName = "TESTNET";
    Reply<std::vector<OPERINFOEX>> list({a, b});
    core.OnReply(kReqOperList, 0, list);
    EXPECT_TRUE(core.TakeCloseWait());
    ASSERT_EQ(core.Operators().size(), 2u);
    EXPECT_EQ(core.Operators()[0].name, "Alpha");
    EXPECT_EQ(core.Operators()[0].type, "4G");
    EXPECT_EQ(core.Operators()[1].name, "TESTNET");
    EXPECT_TRUE(core.Operators()[1].type.isEmpty());
    // Operators are listed, but no row is chosen yet, and registering needs one.
    EXPECT_FALSE(core.RegisterEnabled());
    core.SelectRow(0);
    EXPECT_TRUE(core.RegisterEnabled());
    agent.Take();
    ASSERT_TRUE(core.Register(0));
    // A manual registration sends 1, the technology of the row and its numeric name, not the name
    // shown. The automatic one sends zeros and an empty name.
    EXPECT_EQ(agent.Take(), QStringList{"SelectOperator 43 1 7 00101"});
    ASSERT_TRUE(core.AutoSelect());
    EXPECT_EQ(agent.Take(), QStringList{"SelectOperator 42 0 0 "});
    EXPECT_FALSE(core.ListEnabled());
}

// Whatever the user asks of the network page ends saying why when it is
// refused, at once by the agent or later by the modem; a refused automatic
// mode asks the modem which mode it holds.
TEST_F(NetworkFixture, EveryRefusalIsSaid) {
    core.OnSysState(17);
    core.ManualSelect();
    OPERINFOEX a;
    a.act = 7;
    a.numericName = "00101";
    a.longName = "Alpha";
    Reply<std::vector<OPERINFOEX>> list({a});
    core.OnReply(kReqOperList, 0, list);
    ASSERT_TRUE(core.TakeCloseWait());
    agent.Take();
    const struct {
        const char* name;
        std::function<void(NetworkCore&)> act;
        std::optional<std::pair<unsigned, int>> reply;  // the modem's answer, none: refused at once
        const char* said;
    } cases[] = {
        {"type at once", [](NetworkCore& c) { c.ChooseNetworkType(1); }, std::nullopt,
         "The network type was not changed: the modem is not ready for it."},
        {"type", [](NetworkCore& c) { c.ChooseNetworkType(1); }, std::pair{unsigned{kReqSetNetType}, 3},
         "The network type was not changed: the operation is not allowed."},
        {"search at once", [](NetworkCore& c) { c.Refresh(); }, std::nullopt,
         "The search for operators failed: the modem is not ready for it."},
        {"search", [](NetworkCore& c) { c.Refresh(); }, std::pair{unsigned{kReqOperList}, 32512},
         "The search for operators failed: the modem did not answer in time."},
        {"register at once", [](NetworkCore& c) { c.Register(0); }, std::nullopt,
         "The registration on \"Alpha\" was refused: the modem is not ready for it."},
        {"automatic at once", [](NetworkCore& c) { c.AutoSelect(); }, std::nullopt,
         "Automatic search and registration failed: the modem is not ready for it."},
        {"automatic", [](NetworkCore& c) { c.AutoSelect(); }, std::pair{unsigned{kReqAutoSelect}, 30},
         "Automatic search and registration failed: no network service."},
    };
    // All cases run on the same page, one after another. Each refusal must therefore leave the
    // page as it was: "register at once" needs row 0 with "Alpha" to have survived two failed
    // searches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.reply) agent.results = {AGENT_ERR_STATE};
        c.act(core);
        if (c.reply) core.OnReply(c.reply->first, c.reply->second, nullptr);
        EXPECT_EQ(core.TakeRefusal(), c.said);
        EXPECT_TRUE(core.TakeRefusal().isEmpty()) << "said once";
        EXPECT_TRUE(core.Manual()) << "the modem's mode is shown until it says otherwise";
        // TakeCloseWait stands on the left so that it is called in every case and clears its flag.
        // Behind the other operand it would be skipped for late replies, and the next case would
        // find a leftover.
        EXPECT_FALSE(core.TakeCloseWait() && !c.reply) << "no wait ran";
    }
    // The log was not emptied during the loop, so it covers all the cases. Two of them refuse the
    // automatic mode, yet the mode is asked for only once.
    EXPECT_EQ(agent.Take().filter(QStringLiteral("QueryOperator")), QStringList{"QueryOperator 46 0"})
        << "asked which mode the modem took after the refused automatic mode";
}

// An automatic registration the page stopped waiting for at its time limit
// is said to go on, and its end, whenever it comes, is said too: where the
// modem registered, or why it failed. One ended within the limit closes the
// wait and needs no words.
TEST_F(NetworkFixture, AnAutomaticRegistrationPastTheWaitIsSaidWhenItEnds) {
    const char* goesOn = "The modem has not finished the automatic search and registration yet. "
                         "This page says how it ends.";
    const struct {
        const char* what;
        bool late;
        int code;                                 // the registration's result
        std::optional<std::pair<int, QString>> operatorReply;  // result, operator; none: not asked
        QStringList said;
    } cases[] = {
        {"in time", false, 0, std::nullopt, {}},
        {"late, registered", true, 0, std::pair{0, QString("Test Net")},
         {goesOn, "The automatic search and registration has ended: the modem is registered on Test Net."}},
        {"late, on no network", true, 0, std::pair{0, QString()},
         {goesOn, "The automatic search and registration has ended, but the modem is not registered on a network."}},
        {"late, the operator not read", true, 0, std::pair{100, QString()},
         {goesOn, "The automatic search and registration has ended."}},
        {"late, refused", true, 30, std::nullopt,
         {goesOn, "Automatic search and registration failed: no network service."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has its own modem and page, so an operator question or a notice cannot carry
        // over into the next.
        ScriptedSettingsAgent modem;
        NetworkCore page(modem);
        page.OnSysState(17);
        // Reaching state 17 already asks for the operator. That question must leave the log here,
        // or the count of "QueryOperator 38" below would be one too high.
        modem.Take();
        QStringList said;
        // Collects whatever the page has to say at this moment, in the order it is said. Empty
        // texts are skipped, so calling it when nothing happened adds nothing to the list.
        auto hear = [&] {
            for (const QString& text : {page.TakeRefusal(), page.TakeNotice()})
                if (!text.isEmpty()) said << text;
        };
        ASSERT_TRUE(page.AutoSelect());
        if (c.late) {
            // The page stops waiting, but the registration itself is not cancelled: its reply
            // still arrives further down and has to be understood.
            page.OnWaitTimeLimit();
            EXPECT_TRUE(page.TakeCloseWait()) << "the wait closes";
            hear();
        }
        page.OnReply(kReqAutoSelect, c.code, nullptr);
        hear();
        const QStringList asked = modem.Take().filter(QStringLiteral("QueryOperator 38"));
        EXPECT_EQ(asked.size(), c.operatorReply ? 1 : 0) << "the operator is asked for only to say where it ended";
        if (c.operatorReply) {
            // An empty operator name with result 0 means the modem is on no network. With result
            // 100 the name could not be read at all, and then the page says only that the
            // registration ended.
            Reply<OPERINFO> op(OPERINFO{0, c.operatorReply->second});
            page.OnReply(kReqOperator, c.operatorReply->first, op);
            hear();
            page.OnReply(kReqOperator, 0, op);  // a later answer says nothing more
            hear();
        }
        EXPECT_EQ(said, c.said);
    }
}

// One operator is listed once per access technology, under one name: the
// "Type" column tells them apart by their state too.
TEST(OperatorTypeText, AccessTechnologyWithTheStateThatMatters) {
    // An act of -1 stands for an unknown technology and gives no text of its own; the state then
    // appears without a blank in front. Of the states only 2 and 3 add a word, the others leave
    // the technology alone.
    const struct {
        int act, stat;
        const char* text;
    } rows[] = {{7, 2, "4G (current)"}, {2, 1, "3G"},          {0, 0, "2G"},          {7, 3, "4G (forbidden)"},
                {-1, 2, "(current)"},    {-1, 3, "(forbidden)"}, {-1, 1, ""}};
    for (const auto& r : rows)
        EXPECT_EQ(OperatorTypeText(r.act, r.stat), QString::fromLatin1(r.text)) << r.act << " " << r.stat;
}

// ---- channel list and broadcast

TEST(ChannelList, CommitRules) {
    ChannelList list;
    const int r0 = list.AppendEmpty();
    const struct {
        QString typed;
        QString stored;
    } numbers[] = {{"007", "7"}, {"65536", ""}, {"12a", ""}, {"123456", ""}, {"65535", "65535"}, {"0", "0"}};
    // All entries go into the same cell, one after another. A refused one empties it instead of
    // bringing back the old number: "65536" after the stored 7 leaves nothing. The last entry
    // leaves a 0 in this row, which the next row needs for its duplicate.
    for (const auto& n : numbers) {
        list.CommitEdit(r0, 1, n.typed, false);
        EXPECT_EQ(list.Rows()[r0].number, n.stored) << n.typed.toStdString();
    }
    const int r1 = list.AppendEmpty();
    // Duplicates are found after the leading zeros are gone, so "00" counts as the 0 already
    // listed.
    list.CommitEdit(r1, 1, "00", false);
    EXPECT_TRUE(list.Rows()[r1].number.isEmpty()) << "another row has 0";
    list.CommitEdit(r1, 1, "50", false);
    list.CommitEdit(r1, 1, "51", true);
    EXPECT_EQ(list.Rows()[r1].number, "50") << "Escape leaves the cell";
    // Column 0 is the name and column 1 the number. A name that is too long is cut, not refused.
    list.CommitEdit(r1, 0, QString(30, u'n'), false);
    EXPECT_EQ(list.Rows()[r1].name.size(), kChannelNameMax);
    EXPECT_EQ(list.ChannelsText(), "0,50");
    // Removal goes by row index, and the row holding 50 moves up into the gap.
    list.Remove(0);
    EXPECT_EQ(list.ChannelsText(), "50");
}

TEST(ChannelList, InPlaceEditWidensWithItsTextUpToTheListEdge) {
    struct Case {
        // box is the present width of the edit box, text the width of what is typed, left where
        // the box begins and right where the list ends. The wanted width is text plus 5, never
        // below box. With 300 pixels of text that is 305, but from 200 to 400 there is room for
        // 200 only. Where the room is smaller than the box itself, 120 against 150, the box wins.
        int box, text, left, right, want;
        const char* why;
    } cases[] = {
        {150, 100, 200, 380, 150, "text fits with its margin: unchanged"},
        {150, 145, 200, 380, 150, "exactly the box less 5 still fits"},
        {150, 146, 200, 380, 151, "one pixel more widens to text + 5"},
        {150, 160, 200, 400, 165, "widens to the text plus 5 pixels"},
        {150, 300, 200, 400, 200, "cut at the list's right edge"},
        {150, 300, 0, 120, 150, "a box already past the edge keeps its width"},
        {200, 10, 0, 400, 200, "a shorter text never narrows the box"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InPlaceEditWidth(c.box, c.text, c.left, c.right), c.want) << c.why;
    }
}

TEST(ChannelList, FileRoundTripInUtf16) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/cb_channel.ini";
    std::vector<ChannelRow> rows = {{"News", "50"}, {"no number", ""}, {QStringLiteral("Wetter \u00e4"), "4370"}};
    ASSERT_TRUE(WriteChannelFile(path, rows));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file begins with the byte order mark of little-endian UTF-16, which is how a reader
    // recognises the encoding and how the umlaut below survives.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(ChannelNameFromFile(path, "50"), "News");
    EXPECT_EQ(ChannelNameFromFile(path, "4370"), QStringLiteral("Wetter \u00e4"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("no number").toUtf8()));
    // Writing does not create a missing folder; it fails, and the file written before can still be
    // read.
    EXPECT_FALSE(WriteChannelFile(dir.path() + "/missing/cb_channel.ini", rows));
    EXPECT_EQ(ChannelNameFromFile(path, "50"), "News");

    // Names read back as they were typed: quotes and blanks at their ends too.
    const QString names[] = {"\"News\"", "'Sport'", " padded ", "\"", "'", "\"half", "tab\t", "a \"b\" c",
                             QStringLiteral("\u00e4 ")};
    rows.clear();
    // Each name gets a channel number of its own, since the number is the key under which it is
    // looked up.
    for (int i = 0; i < int(std::size(names)); ++i) rows.push_back({names[i], QString::number(100 + i)});
    ASSERT_TRUE(WriteChannelFile(path, rows));
    for (int i = 0; i < int(std::size(names)); ++i)
        EXPECT_EQ(ChannelNameFromFile(path, QString::number(100 + i)), names[i]);
}

TEST(BroadcastCore, LanguagesAndSet) {
    QTemporaryDir dir;
    ScriptedSettingsAgent agent;
    BroadcastCore core(agent, dir.path() + "/cb_channel.ini");
    // Entry 0 stands for all languages and follows the others: setting it sets them all, clearing
    // a single one clears it, and completing the set again brings it back.
    core.SetLanguage(0, true);
    for (int i = 0; i < kLanguageCount; ++i) EXPECT_TRUE(core.Language(i));
    core.SetLanguage(5, false);
    EXPECT_FALSE(core.Language(0));
    core.SetLanguage(5, true);
    EXPECT_TRUE(core.Language(0));
    core.SetLanguage(0, false);
    // Clearing entry 0 has cleared every language. Set refuses this with a message before anything
    // goes to the modem.
    QString message;
    EXPECT_FALSE(core.Set(&message));
    EXPECT_EQ(message, "Can't disable all languages.");
    EXPECT_TRUE(agent.calls.isEmpty());

    core.SetLanguage(2, true);
    core.SetLanguage(17, true);
    core.AddChannel("50");
    EXPECT_TRUE(core.Receive());
    core.Channels().CommitEdit(0, 0, "News", false);
    ASSERT_TRUE(core.Set(&message));
    // Entries 2 and 17 are sent as the codes 1 and 33: the position in the list is not the number
    // the modem knows. Set also writes the channel names to the file, which is checked next.
    EXPECT_EQ(agent.Take(), QStringList{"SetCBMode 24 1 0 50 1,33"});
    EXPECT_EQ(ChannelNameFromFile(dir.path() + "/cb_channel.ini", "50"), "News");
    // After an accepted change the settings are read back from the modem.
    core.OnReply(kReqCbMode, 0, nullptr);
    EXPECT_EQ(agent.Take(), QStringList{"GetCBSInfo 23"});
}

TEST(BroadcastCore, EmptyRowsNeverReachTheModemAndARefusalIsReported) {
    QTemporaryDir dir;
    ScriptedSettingsAgent agent;
    BroadcastCore core(agent, dir.path() + "/cb_channel.ini");
    core.SetLanguage(2, true);
    core.AddChannel("50");
    // Empty rows are allowed in the list while the user is still typing. They are left out of the
    // channel text, so no stray commas reach the request.
    core.Channels().AppendEmpty();
    core.AddChannel("4370");
    core.Channels().AppendEmpty();
    EXPECT_EQ(core.Channels().ChannelsText(), "50,4370");
    // The message pointer may be null when the caller does not want the text.
    ASSERT_TRUE(core.Set(nullptr));
    EXPECT_EQ(agent.Take(), QStringList{"SetCBMode 24 1 0 50,4370 1"});

    EXPECT_FALSE(core.TakeRefusal());
    core.OnReply(kReqCbMode, 4, nullptr);
    EXPECT_TRUE(core.TakeRefusal());
    EXPECT_FALSE(core.TakeRefusal()) << "reported once";
    core.OnReply(kReqCbsInfo, 4, nullptr);
    EXPECT_FALSE(core.TakeRefusal()) << "a failed read is no refused setting";
}

TEST(BroadcastCore, ModemSettingsAreTakenOnce) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/cb_channel.ini";
    ASSERT_TRUE(WriteChannelFile(file, {{"Traffic", "60"}}));
    ScriptedSettingsAgent agent;
    BroadcastCore core(agent, file);
    // Already listed before the modem answers, and without a name, so the reply below meets one
    // channel that is known and one that is new.
    core.AddChannel("50");
    core.OnSysState(6);
    EXPECT_TRUE(agent.calls.isEmpty());
    core.OnSysState(7);
    EXPECT_EQ(agent.Take(), QStringList{"GetCBSInfo 23"});
    CBSInfo info;
    info.enabled = 0;
    // 50 is already a row and is skipped; 60 is appended and gets its name "Traffic" from the
    // file, since the modem knows only numbers.
    info.channels = {"50", "60"};
    info.languages = {"1", "35"};
    Reply<CBSInfo> reply(info);
    core.OnReply(kReqCbsInfo, 0, reply);
    EXPECT_FALSE(core.Receive());
    ASSERT_EQ(core.Channels().Count(), 2) << "a listed channel is not added twice";
    EXPECT_EQ(core.Channels().Rows()[1].name, "Traffic");
    EXPECT_TRUE(core.Language(2));
    EXPECT_TRUE(core.Language(19));
    EXPECT_FALSE(core.Language(0));
    // The settings were taken at the first ready state. Reading them again would overwrite what
    // the user has changed on the page since then.
    core.OnSysState(8);
    EXPECT_TRUE(agent.calls.isEmpty());
}

TEST(EtwsCore, ReadsEverySecondReportAndSendsBothValues) {
    ScriptedSettingsAgent agent;
    EtwsCore core(agent);
    EXPECT_FALSE(core.Etws());
    core.OnSysState(6);
    EXPECT_TRUE(agent.calls.isEmpty());
    // Each change sends both values, ETWS first and the test messages last, so the one not touched
    // has to be repeated as it stands.
    core.SetTestPurpose(true);
    EXPECT_EQ(agent.Take(), QStringList{"SetETWSInfo 26 0 0 1"});
    // State 6 is not counted: the first report of 7 asks, the next one passes and the third asks
    // again.
    core.OnSysState(7);
    EXPECT_EQ(agent.Take(), QStringList{"GetETWSInfo 25"});
    Reply<ETWSInfo> info(ETWSInfo{1, 0, 0});
    // The modem's answer replaces what was set locally: the test messages switched on above are
    // off again.
    core.OnReply(kReqEtwsInfo, 0, info);
    EXPECT_TRUE(core.Etws());
    EXPECT_FALSE(core.TestPurpose());
    core.OnSysState(17);
    EXPECT_TRUE(agent.calls.isEmpty());
    core.OnSysState(17);
    EXPECT_EQ(agent.Take(), QStringList{"GetETWSInfo 25"});
}

// Two changes on their way: the buttons go back to what the modem holds
// only when the last of them is refused; a change refused at once is said
// and never shown as taken.
TEST(EtwsCore, ARefusedChangeIsSaidAndTheButtonsShowWhatTheModemHolds) {
    ScriptedSettingsAgent agent;
    EtwsCore core(agent);
    core.OnSysState(7);
    Reply<ETWSInfo> info(ETWSInfo{0, 0, 0});
    core.OnReply(kReqEtwsInfo, 0, info);
    core.SetEtws(true);
    // The first change has not been answered yet, but this request already carries its 1 for ETWS.
    // Sending the old 0 would undo the first change.
    core.SetTestPurpose(true);
    EXPECT_EQ(agent.Take(), (QStringList{"GetETWSInfo 25", "SetETWSInfo 26 1 0 0", "SetETWSInfo 26 1 0 1"}));
    core.OnReply(kReqEtwsSet, 0, nullptr);  // ETWS on taken
    EXPECT_TRUE(core.TakeRefusal().isEmpty());
    // Replies are matched to the changes in the order they were sent. The page falls back to the
    // last state the modem accepted, ETWS on and test messages off, not to the one from before
    // both changes.
    core.OnReply(kReqEtwsSet, 3, nullptr);  // the test messages refused
    EXPECT_EQ(core.TakeRefusal(), "The ETWS setting was not changed: the operation is not allowed.");
    EXPECT_TRUE(core.Etws()) << "taken by the first change";
    EXPECT_FALSE(core.TestPurpose());

    agent.results = {AGENT_ERR_STATE};
    core.SetEtws(false);
    EXPECT_EQ(core.TakeRefusal(), "The ETWS setting was not changed: the modem is not ready for it.");
    EXPECT_TRUE(core.Etws());
}

// ---- SMS settings

TEST(SmsSettings, CentreRuleAndStorage) {
    // An empty centre is valid and means that none is set. A plus is accepted only in front, and
    // 21 digits are too many.
    const std::pair<QString, bool> centres[] = {
        {"+49123456789012", true}, {"", true}, {"123#45", false}, {"12*3", false},
        {QString(21, u'1'), false}, {"1+2", false}, {"12p3", false},
    };
    for (const auto& [text, ok] : centres) EXPECT_EQ(IsValidSmsCentre(text), ok) << text.toStdString();

    QTemporaryDir dir;
    const QString ini = dir.path() + "/config.ini";
    ScriptedSettingsAgent agent;
    SmsSettings s;
    s.validity = 5;
    s.saveSent = true;
    ASSERT_TRUE(ApplySmsSettings(agent, ini, s));
    EXPECT_TRUE(agent.calls.isEmpty()) << "an empty centre is stored without a request";
    SmsSettings back = ReadSmsSettings(ini);
    EXPECT_EQ(back.validity, 5);
    EXPECT_TRUE(back.saveSent);
    EXPECT_FALSE(back.replyPath);
    s.smsc = "+4917";
    ASSERT_TRUE(ApplySmsSettings(agent, ini, s));
    EXPECT_EQ(agent.Take(), QStringList{"SetSMSC 22 +4917"});
    // An invalid centre stops the whole call before anything is written, so the file still holds
    // the number from the step before.
    s.smsc = "#1";
    EXPECT_FALSE(ApplySmsSettings(agent, ini, s));
    EXPECT_EQ(ReadSmsSettings(ini).smsc, "+4917");

    // Written past ApplySmsSettings to put values into the file that the page would not store. A
    // negative validity is read as 0.
    twl::WritePrivateProfileString("SMSSetting", "ValidTime", "-3", ini);
    twl::WritePrivateProfileString("SMSSetting", "ReplayPath", "2", ini);
    back = ReadSmsSettings(ini);
    EXPECT_EQ(back.validity, 0);
    EXPECT_FALSE(back.replyPath) << "only 1 shows checked";

    // A config.ini that cannot be written is told, the centre still goes to
    // the modem.
    bool saved = true;
    s.smsc = "+4918";
    const QString blocked = dir.path();  // a folder, not a file
    // The return value and saved answer different questions: the first whether the centre was
    // acceptable and sent, the second whether the file was written. Here they differ. The next
    // call shows that saved is also set back to true.
    ASSERT_TRUE(ApplySmsSettings(agent, blocked, s, &saved));
    EXPECT_FALSE(saved);
    EXPECT_EQ(agent.Take(), QStringList{"SetSMSC 22 +4918"});
    ASSERT_TRUE(ApplySmsSettings(agent, ini, s, &saved));
    EXPECT_TRUE(saved);
}

// ---- General page

TEST(GeneralCore, SimReadyAndLockState) {
    ScriptedSettingsAgent agent;
    GeneralCore core(agent);
    EXPECT_FALSE(core.LockEnabled());
    // The modem has not yet reported the lock, so the core goes by the system state: a SIM asking
    // for its PIN must be locked.
    agent.state = SYS_PINREQ;
    EXPECT_TRUE(core.IsSimLockEnabled());
    agent.state = SYS_NETREADY;
    EXPECT_FALSE(core.IsSimLockEnabled());
    // The first ready report asks for the lock state and sets the message storage. Later ones must
    // not do so again.
    EXPECT_FALSE(core.OnSysState(SYS_PINREADY));
    EXPECT_EQ(agent.Take(), (QStringList{"GetSIMLock 0", "SetSMSMem3 19 SM_P"}));
    core.OnSysState(SYS_NETREADY);
    EXPECT_TRUE(agent.calls.isEmpty()) << "a second ready report repeats nothing";
    EXPECT_EQ(core.LockText(), "Lock");
    Reply<int> off(0);
    // The lock button waits for this reply, because until then its text would be a guess. Changing
    // the PIN needs the lock to be on, so that button stays off.
    core.OnReply(0, 0, off);
    EXPECT_TRUE(core.LockEnabled());
    EXPECT_FALSE(core.ChangePinEnabled());
    core.OnSecurityOpened();
    // The dialog reports the lock state it ended with, and the core takes it over without asking
    // the modem again.
    core.OnSecurityClosed(true);
    EXPECT_EQ(core.LockText(), "UnLock");
    EXPECT_TRUE(core.ChangePinEnabled());
    // The agent is still in the network-ready state, which counted as unlocked at the beginning.
    // Once the lock state is known it takes precedence over that estimate.
    EXPECT_TRUE(core.IsSimLockEnabled());
    EXPECT_TRUE(core.OnSysState(SYS_NOSIM));
    EXPECT_FALSE(core.LockEnabled());
}

TEST(NetReadyGate, ReportsOnlyChanges) {
    NetReadyGate gate;
    // The gate starts as not ready, so a state below network-ready is no change. Afterwards only a
    // crossing is reported: NETREADY to NETHOME stays on the ready side, NETSEARCH falls back, and
    // NOSIM after that is not a second loss.
    EXPECT_EQ(gate.OnSysState(SYS_PINREADY), NetReadyGate::Change::None);
    EXPECT_EQ(gate.OnSysState(SYS_NETREADY), NetReadyGate::Change::Ready);
    EXPECT_EQ(gate.OnSysState(SYS_NETHOME), NetReadyGate::Change::None);
    EXPECT_EQ(gate.OnSysState(SYS_NETSEARCH), NetReadyGate::Change::Lost);
    EXPECT_EQ(gate.OnSysState(SYS_NOSIM), NetReadyGate::Change::None);
}
