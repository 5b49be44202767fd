/*
 * Turns each panel request into a line of text that a test can compare, and hands it to Rec, which
 * stores it in sent and picks the return value from refuse. Nothing here reports a result later: a
 * request that returns 0 stays open until the test itself plays the reply, using the id and cookie
 * kept in sent.
 */
#pragma once
// A scripted agent for the phone panel's tests: records every request as one
// text line with its request id and cookie, and answers each with the result
// the test set (0 = queued unless refused).

#include "pages/call/panel_agent.h"

#include <map>
#include <string>
#include <vector>

namespace call_test {

// One recorded request; the id and cookie are kept as passed in, so a test can match a reply to
// the request it belongs to.
struct Sent {
    uint16_t id;
    std::string what;
    PanelAgent::Cookie cookie;
};

class ScriptedPanelAgent : public PanelAgent {
public:
    int State() const override { return state; }
    QString UnservedModel() const override { return unservedModel; }
    int Dial(uint16_t id, const QString& n, Cookie c) override { return Rec(id, "dial " + n.toStdString(), c); }
    int Answer(uint16_t id, Cookie c) override { return Rec(id, "answer", c); }
    int HangUp(uint16_t id, Cookie c) override { return Rec(id, "hangup", c); }
    // Both numbers go in as plain decimals: codes 2 and indexes 1 give "chld 2/1".
    int ChangeCallLine(uint16_t id, int codes, int indexes, Cookie c) override {
        return Rec(id, "chld " + std::to_string(codes) + "/" + std::to_string(indexes), c);
    }
    int Deflect(uint16_t id, const QString& n, Cookie c) override { return Rec(id, "deflect " + n.toStdString(), c); }
    int SendDtmf(uint16_t id, const QString& d, Cookie c) override { return Rec(id, "dtmf " + d.toStdString(), c); }
    int GetExtendErr(uint16_t id, Cookie c) override { return Rec(id, "ceer", c); }
    // The comma is written even when the second text is empty, so "1234" alone is recorded as "pin
    // 1234,".
    int PinValidate(uint16_t id, const QString& p, const QString& n, Cookie c) override {
        return Rec(id, "pin " + p.toStdString() + "," + n.toStdString(), c);
    }
    int QueryOperator(uint16_t id, Cookie c) override { return Rec(id, "cops", c); }
    int QueryOperatorName(uint16_t id, Cookie c) override { return Rec(id, "cops name", c); }
    int SetUssd(uint16_t id, int mode, const QString& t, Cookie c) override {
        return Rec(id, "cusd " + std::to_string(mode) + "," + t.toStdString(), c);
    }
    int QueryImei(uint16_t id, Cookie c) override { return Rec(id, "imei", c); }
    int ChangePassword(uint16_t id, int w, const QString& o, const QString& n, Cookie c) override {
        return Rec(id, "cpwd " + std::to_string(w) + "," + o.toStdString() + "," + n.toStdString(), c);
    }
    int UnblockPin(uint16_t id, int w, const QString& p, const QString& n, Cookie c) override {
        return Rec(id, "puk " + std::to_string(w) + "," + p.toStdString() + "," + n.toStdString(), c);
    }
    int GetClir(uint16_t id, Cookie c) override { return Rec(id, "clir?", c); }
    // A question mark after the word sets a read apart from a write: reading class 1 gives "ccwa?
    // 1", writing mode 0 for it gives "ccwa 0,1".
    int ReadCallWaiting(uint16_t id, int cls, Cookie c) override { return Rec(id, "ccwa? " + std::to_string(cls), c); }
    int WriteCallWaiting(uint16_t id, int mode, int cls, Cookie c) override {
        return Rec(id, "ccwa " + std::to_string(mode) + "," + std::to_string(cls), c);
    }
    int ReadCallForward(uint16_t id, int reason, int cls, Cookie c) override {
        return Rec(id, "ccfc? " + std::to_string(reason) + "," + std::to_string(cls), c);
    }
    // The fields run reason, mode, number, class, seconds, for example "ccfc 0,3,5550001,1,20". An
    // empty number leaves two commas side by side, so the later fields keep their places.
    int WriteCallForward(uint16_t id, const ForwardSetting& s, Cookie c) override {
        return Rec(id,
                   "ccfc " + std::to_string(s.reason) + "," + std::to_string(s.mode) + "," + s.number.toStdString() +
                       "," + std::to_string(s.serviceClass) + "," + std::to_string(s.seconds),
                   c);
    }
    int GetCallBarring(uint16_t id, int f, int cls, const QString& pwd, Cookie c) override {
        return Rec(id, "clck? " + std::to_string(f) + "," + std::to_string(cls) + "," + pwd.toStdString(), c);
    }
    // The class comes last here, after the password, while the "clck?" line above has it before
    // the password.
    int SetCallBarring(uint16_t id, int f, int mode, const QString& pwd, int cls, Cookie c) override {
        return Rec(id, "clck " + std::to_string(f) + "," + std::to_string(mode) + "," + pwd.toStdString() + "," +
                           std::to_string(cls),
                   c);
    }

    // The last request, or an empty one.
    Sent Last() const { return sent.empty() ? Sent{0, "", 0} : sent.back(); }
    // The texts alone, oldest first, for comparing a whole sequence at once; refused requests are
    // among them.
    std::vector<std::string> Whats() const {
        std::vector<std::string> out;
        for (const Sent& s : sent) {
            out.push_back(s.what);
        }
        return out;
    }

    // Returned by State() as it stands; no request changes it, so a test sets it to move the agent
    // on.
    int state = 18;
    QString unservedModel;
    // Results by request id; absent = 0 (queued).
    std::map<uint16_t, int> refuse;
    // Grows with each request and is not emptied here, so a test that looks at one step clears it
    // or remembers the size.
    std::vector<Sent> sent;

private:
    // The request is recorded before the refusal is looked up, so a refused one shows in sent as
    // well. A refusal holds for all later requests with that id until the test removes it: with
    // refuse[7] = 5, each request with id 7 returns 5 and other ids without an entry return 0.
    int Rec(uint16_t id, std::string what, Cookie c) {
        sent.push_back({id, std::move(what), c});
        const auto it = refuse.find(id);
        return it == refuse.end() ? 0 : it->second;
    }
};

}  // namespace call_test
