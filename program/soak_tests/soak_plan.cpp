/*
 * Turns a seed, a step count and a set of behaviour bits into a repeatable test plan, and renders
 * steps, dialects and behaviour sets as text. MakePlan picks a step's kind by weight, then lets
 * the enabled behaviour classes alter it in a fixed order, where later classes test what earlier
 * ones set so that many clashing disturbances stay apart. The draws come from several seeded
 * generators, so their order and number are part of the result: one extra draw changes what
 * follows in that stream.
 */
#include "program/soak_tests/soak_plan.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace soak {

namespace {

// ParseBehaviours and BehaviourNames both walk this table, so a bit without a row can be neither
// asked for by its own name nor printed by it. Row order is the order of the printed list.
const struct {
    Behaviour bit;
    const char* name;
} kNames[] = {{kConcat, "concat"},
              {kArrival, "arrival"},
              {kPbError, "pberror"},
              {kCallFile, "callfile"},
              {kSmsError, "smserror"},
              {kUnplug, "unplug"},
              {kSimOut, "simout"},
              {kTwice, "twice"},
              {kDelay, "delay"},
              {kActions, "actions"},
              {kUnplugStep, "unplugstep"},
              {kSends, "sends"},
              {kSwap, "swap"},
              {kExit, "exit"},
              {kErrors, "errors"},
              {kStandard, "standard"},
              {kReach, "reach"},
              {kMeet, "meet"},
              {kSilent, "silent"},
              {kPrompt, "prompt"}};

// Weights of the step kinds: the user's actions and the modem's events come
// up about equally; deletes and downloads often enough to meet the modem.
const struct {
    StepKind kind;
    // Relative, not a percentage: the weights add up to 54, so Sms at 8 is drawn about 15 times in
    // 100. Changing a weight or the order of the rows changes the plan a seed gives.
    int weight;
} kWeights[] = {
    {StepKind::Sms, 8},           {StepKind::LongText, 8},      {StepKind::MissedCall, 6},
    {StepKind::DeleteMessage, 6}, {StepKind::MoveMessage, 3},   {StepKind::NewContact, 6},
    {StepKind::EditContact, 3},   {StepKind::DeleteContact, 3}, {StepKind::DeleteCall, 6},
    {StepKind::Restart, 5},
};

// With the sends class, some of the user's message steps become a send, a
// reply or a save to the SIM, and some contact steps a contact file import.
void AddSends(Step& s, std::mt19937_64& rng, std::mt19937_64& more, unsigned behaviours) {
    // Returns before any draw, and both generators passed in serve only this function, so
    // switching the class off leaves the other streams as they were.
    if (!(behaviours & kSends))
        return;
    const auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const bool message = s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage ||
                         s.kind == StepKind::CopyMessage;
    const bool contact = s.kind == StepKind::NewContact || s.kind == StepKind::EditContact ||
                         s.kind == StepKind::DeleteContact || s.kind == StepKind::PcContact;
    if (message) {
        // Of 100 message steps about 12 become a send, 12 a reply and 21 a save to the SIM, while
        // 55 keep their kind. With r = 30 the first two tests fail and the step becomes SaveToSim.
        const int r = roll(100);
        if (r < 12)
            s.kind = StepKind::SendMessage;
        else if (r < 24)
            s.kind = StepKind::ReplyMessage;
        else if (r < 45)
            s.kind = StepKind::SaveToSim;
        // Drawn even when the kind stayed the same, so a message step takes three numbers from rng
        // whatever r was.
        s.sendParts = 1 + roll(2);
        s.cut = roll(2) == 0;
        // unplugDuring was drawn for the delete or move this step was before. The new kinds get
        // their break of the link through breakAt further down.
        if (s.kind == StepKind::SendMessage || s.kind == StepKind::ReplyMessage || s.kind == StepKind::SaveToSim)
            s.unplugDuring = false;
    } else if (contact && roll(100) < 25) {
        s.kind = StepKind::ImportCsv;
        s.unplugDuring = false;
        s.csvRows = 1 + roll(3);
        // The three flags are drawn apart, so one file may have a duplicate row, a nameless row
        // and UTF-8 text together.
        s.csvDuplicate = roll(100) < 40;
        s.csvNameless = roll(100) < 30;
        s.csvUtf8 = roll(100) < 40;
    }
    // The later choices from a stream of their own: the plans above stay as they were.
    const auto moreRoll = [&](int n) { return static_cast<int>(more() % static_cast<uint64_t>(n)); };
    if (s.kind == StepKind::SaveToSim)
        s.fromOutbox = moreRoll(100) < 35;
    const bool sends = s.kind == StepKind::SendMessage || s.kind == StepKind::ReplyMessage ||
                       s.kind == StepKind::SaveToSim || s.kind == StepKind::ImportCsv;
    // Tests the kind as rewritten above, so it must stay below that rewriting. Taking the SIM out
    // is decided only inside such a break, so kSimOut alone never leads to it here.
    if (sends && (behaviours & (kUnplug | kUnplugStep)) && moreRoll(100) < 25) {
        // Counts writes from 1, as 0 means no break. The upper bound is 3 for a save, 1 for an
        // import and sendParts for a send or reply: a send of two parts breaks at write 1 or 2.
        s.breakAt = 1 + moreRoll(s.kind == StepKind::SaveToSim ? 3 : s.kind == StepKind::ImportCsv ? 1 : s.sendParts);
        s.breakSimOut = (behaviours & kSimOut) && s.kind != StepKind::ImportCsv && moreRoll(100) < 30;
    }
}

}  // namespace

// False means a name was not found; out then still has the bits of the names before it, so use it
// only after true. Names must match exactly: spaces are not trimmed, an empty name between two
// commas fails, and "all" or "none" count only as the whole text. An empty text means "all".
bool ParseBehaviours(const std::string& text, unsigned& out) {
    if (text == "all" || text.empty()) {
        out = kAllBehaviours;
        return true;
    }
    out = 0;
    if (text == "none")
        return true;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        const auto* it = std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& n) { return name == n.name; });
        if (it == std::end(kNames))
            return false;
        out |= it->bit;
    }
    return true;
}

// The text can be given back to ParseBehaviours and yields the same set, provided each bit has a
// row in kNames. A bit without a row is left out silently.
std::string BehaviourNames(unsigned set) {
    if (set == kAllBehaviours)
        return "all";
    std::string out;
    for (const auto& n : kNames)
        if (set & n.bit)
            out += (out.empty() ? "" : ",") + std::string(n.name);
    return out.empty() ? "none" : out;
}

// Writes the action first, then one bracketed note per disturbance. The tests show how a field
// says it is unset: arrivalAt, pbErrorAt, smsErrorAt and twice count from 0 and are negative when
// unset, whereas delayMs, breakAt, swap and fillStorage use 0.
std::string Step::Describe() const {
    std::ostringstream out;
    switch (kind) {
        case StepKind::Sms: out << "network: a message from sender " << sender; break;
        case StepKind::LongText: {
            out << "network: a long text from sender " << sender << ", reference ";
            if (copyBack)
                out << "the one the program's next store draws";
            else
                out << reference;
            out << ", parts";
            for (int p : parts)
                out << " " << p;
            if (reused)
                out << " (the reference reused, hours later)";
            if (copyBack)
                out << " (hours later; the user copies it to the PC Inbox, pastes that copy back into the handset "
                       "Inbox, then the program starts again)";
            break;
        }
        case StepKind::MissedCall: out << "network: a missed call"; break;
        case StepKind::DeleteMessage: out << "user: delete Inbox message #" << pick; break;
        case StepKind::MoveMessage: out << "user: move Inbox message #" << pick << " to the PC Inbox"; break;
        case StepKind::CopyMessage: out << "user: copy Inbox message #" << pick << " to the PC Inbox"; break;
        case StepKind::NewContact: out << "user: new SIM contact"; break;
        case StepKind::EditContact: out << "user: edit SIM contact #" << pick; break;
        case StepKind::DeleteContact: out << "user: delete SIM contact #" << pick; break;
        case StepKind::PcContact:
            // One pick carries two choices: the remainder by 3 selects new, edit or delete, and
            // the quotient selects the contact. For pick 7, 7 % 3 = 1 and 7 / 3 = 2 read "edit PC
            // contact #2"; for pick 9 the quotient is not printed, as a new contact needs none.
            out << "user: " << (pick % 3 == 0 ? "new PC contact" : pick % 3 == 1 ? "edit PC contact #" : "delete PC contact #");
            if (pick % 3)
                out << pick / 3 << " (a new one when there is none)";
            break;
        case StepKind::DeleteCall: out << "user: delete missed call #" << pick; break;
        case StepKind::Restart: out << "user: exit and restart (a fresh download)"; break;
        case StepKind::SendMessage: out << "user: send a new message of " << sendParts << " part(s)"; break;
        case StepKind::ReplyMessage:
            out << "user: reply to Inbox message #" << pick << " with " << sendParts << " part(s)";
            break;
        case StepKind::SaveToSim:
            out << "user: " << (cut ? "cut" : "copy")
                << (fromOutbox ? " PC Outbox message #" : " PC Inbox message #") << pick << " and paste it into the handset "
                << (fromOutbox ? "Outbox" : "Inbox");
            break;
        case StepKind::EditStored: out << "user: open handset Outbox message #" << pick << ", change its text, Save"; break;
        case StepKind::ImportCsv:
            out << "user: import a contact file of " << csvRows << " new contact(s)"
                << (csvDuplicate ? ", a row the PC Folder holds" : "") << (csvNameless ? ", a row without name or number" : "")
                << (csvUtf8 ? ", in UTF-8" : "");
            break;
    }
    if (arrivalAt >= 0)
        out << " [a message arrives before the read of stored message #" << arrivalAt << "]";
    if (pbErrorAt >= 0)
        out << " [+CME ERROR: 14 on the read of SIM contact #" << pbErrorAt << "]";
    if (smsErrorAt >= 0)
        out << " [+CMS ERROR: " << smsErrorCode << " on the read of stored message #" << smsErrorAt << "]";
    if (callDuringDelete)
        out << " [a call rings, and ends unanswered during the delete]";
    if (twice >= 0)
        out << " [delivered part #" << twice << " comes twice]";
    if (delayMs > 0)
        out << " [its first command answered " << delayMs << " ms late]";
    if (simOut)
        out << " [before it: the SIM out and in]";
    if (unplugDuring)
        out << " [the modem unplugged once its write went out, unanswered, then plugged in]";
    // An import breaks as it begins and not at a counted write, so breakAt serves as a mere flag
    // here and its number is not printed.
    if (breakAt > 0 && kind == StepKind::ImportCsv)
        out << " [the modem unplugged as it began, then plugged in]";
    else if (breakAt > 0)
        out << " [" << (breakSimOut ? "the SIM taken out" : "the modem unplugged") << " once its write #" << breakAt
            << " went out" << (breakAt == 1 && !breakSimOut ? ", unanswered" : "") << ", then "
            << (breakSimOut ? "put back" : "plugged in") << "]";
    if (swap == 1)
        out << " [before it: the SIM taken out and the other SIM put in, the step run before its download ended]";
    if (swap == 2)
        out << " [while its question is open: the SIM taken out and the other SIM put in; then Yes]";
    // The flag depends on the kind: for a Restart it is the way the program ends, for other steps
    // an exit timed to the erase.
    if (exitDuring && kind == StepKind::Restart)
        out << " [through File > Exit]";
    else if (exitDuring)
        out << " [File > Exit once its erase went out, the erase done and its answer held back; then a start]";
    if (killDuring)
        out << " [the program killed once its erase went out, the erase done and never answered; then a start]";
    if (exitDuringRead)
        out << " [File > Exit once its read went out, the read done and its answer held back; then a start]";
    if (fillStorage == 1)
        out << " [before it: the SIM's message storage full, the modem's own memory with room]";
    if (fillStorage == 2)
        out << " [before it: the SIM's message storage and the modem's own memory full]";
    if (!writeError.empty())
        out << " [its first write or erase answered " << writeError << "]";
    if (listCountBusy)
        out << " [the missed calls' count answered +CME ERROR: 14 once]";
    if (recountRefused)
        out << " [two stored messages or more above the SIM's first free location (put there unreported when "
               "fewer); a message arrives before the download reads that location; the download's second count of "
               "the modem memory answered +CMS ERROR: 314]";
    if (silentStore)
        out << " [two stored messages or more above the SIM's first free location (put there unreported when "
               "fewer); a message stored there without a report just before the download reads "
            << (silentStore == 1 ? "that location" : "the location after it") << "]";
    if (endAtPrompt)
        out << " [a handset Inbox message copied to the PC Inbox first when it has none; the modem holds back the "
               "first write's text prompt; once that write went out, "
            << (endAtPrompt == 1 ? "File > Exit" : "the program closed") << ", then a start]";
    // unplug has three states: negative for none, 0 for a single unplug before the step, and a
    // positive n for a second one at read n of the download that follows.
    if (unplug == 0)
        out << " [before it: the modem unplugged and plugged in]";
    if (unplug > 0)
        out << " [before it: the modem unplugged, plugged in, and unplugged again at read #" << unplug
            << " of the download, then plugged in]";
    return out.str();
}

std::string Dialect::Describe() const {
    // The remaining flags refine the standard forms, and MakePlan draws them only when standard is
    // set, so returning early drops nothing from a plan it made.
    if (!standard)
        return "the chipset's forms";
    std::string out = "the 27.007 forms";
    if (noChipsetSetUp)
        out += ", no chipset set-up";
    if (cpbsNoCounts)
        out += ", AT+CPBS? without counts";
    if (noCallTimes)
        out += ", call lists without times";
    return out;
}

// Within one build the same arguments give the same plan. Inside the loop, the draws from rng come
// before any class with its own generator touches the step, so switching such a class on or off
// cannot shift them. A new class keeps existing plans intact only if it brings a generator of its
// own and comes after the others.
Plan MakePlan(uint64_t seed, int steps, unsigned behaviours) {
    std::mt19937_64 rng(seed);
    // The C++ standard fixes the output of mt19937_64, and a plain remainder keeps it equal across
    // libraries, which std::uniform_int_distribution does not promise. roll(5) gives 0 to 4; n
    // must be above 0.
    const auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const auto chance = [&](int percent) { return roll(100) < percent; };
    Plan plan;
    plan.seed = seed;
    plan.behaviours = behaviours;
    // Gives 2 to 6 messages. Each location from 1 up to that count then has its own 35 in 100
    // chance of being a gap, so there may be none, or as many gaps as messages.
    plan.initialMessages = 2 + roll(5);
    for (int at = 1; at <= plan.initialMessages; ++at)
        if (chance(35))
            plan.initialGaps.push_back(at);
    plan.initialContacts = 2 + roll(5);
    // Gives 3 to 10, which stays within the model's default missedCapacity of 10.
    plan.initialMissed = 3 + roll(8);
    int total = 0;
    for (const auto& w : kWeights)
        total += w.weight;
    // The later classes draw from a stream of their own, so a plan of the
    // first five classes stays as it was.
    std::mt19937_64 more(seed ^ 0x5eed5eedULL);
    const auto moreRoll = [&](int n) { return static_cast<int>(more() % static_cast<uint64_t>(n)); };
    // ...and the classes after those from a third.
    std::mt19937_64 later(seed ^ 0x5eed0002ULL);
    // ...and the user's sends and imports from a fourth.
    std::mt19937_64 sends(seed ^ 0x5eed0003ULL);
    // ...and their later choices from a fifth.
    std::mt19937_64 sendsMore(seed ^ 0x5eed0004ULL);
    // ...and the classes from swap on from a sixth.
    std::mt19937_64 wide(seed ^ 0x5eed0005ULL);
    const auto wideRoll = [&](int n) { return static_cast<int>(wide() % static_cast<uint64_t>(n)); };
    // ...and the reach class from a seventh.
    std::mt19937_64 reach(seed ^ 0x5eed0006ULL);
    const auto reachRoll = [&](int n) { return static_cast<int>(reach() % static_cast<uint64_t>(n)); };
    // ...and the meet class from an eighth.
    std::mt19937_64 meet(seed ^ 0x5eed0007ULL);
    const auto meetRoll = [&](int n) { return static_cast<int>(meet() % static_cast<uint64_t>(n)); };
    // ...and the silent class from a ninth.
    std::mt19937_64 silent(seed ^ 0x5eed0008ULL);
    const auto silentRoll = [&](int n) { return static_cast<int>(silent() % static_cast<uint64_t>(n)); };
    // ...and the prompt class from a tenth.
    std::mt19937_64 prompt(seed ^ 0x5eed0009ULL);
    const auto promptRoll = [&](int n) { return static_cast<int>(prompt() % static_cast<uint64_t>(n)); };
    // The program's references start where the senders' runs of new ones
    // (from 20) do not reach: a sender's text meets them only as planned.
    if (behaviours & kMeet)
        plan.referenceFrom = 100 + meetRoll(100);
    if (behaviours & kStandard) {
        // The variations are drawn only under the standard forms, so the draws the swap, exit and
        // errors classes later take from the same stream depend on the outcome here.
        plan.dialect.standard = wideRoll(100) < 50;
        if (plan.dialect.standard) {
            plan.dialect.noChipsetSetUp = wideRoll(100) < 30;
            plan.dialect.cpbsNoCounts = wideRoll(100) < 40;
            plan.dialect.noCallTimes = wideRoll(100) < 50;
        }
    }
    // Both senders share this counter. The first 80 new references run from 20 to 99, below 100,
    // the lowest start the meet class gives the program.
    int nextReference = 20;
    // One entry per sender, indexed by Step::sender, which is 0 or 1. A reference of 0 means that
    // sender has sent no long text yet, so there is nothing to reuse.
    struct Sent {
        int reference = 0;
        bool incomplete = false;
    } lastLong[2];
    for (int i = 0; i < steps; ++i) {
        // r starts between 0 and 53, and each row passed takes its weight off. r = 17 becomes 9
        // after Sms and 1 after LongText, and 1 < 6 stops at MissedCall. Starting below total, the
        // walk cannot run past the last row.
        int r = roll(total);
        const auto* w = std::begin(kWeights);
        while (r >= w->weight)
            r -= (w++)->weight;
        Step s;
        s.kind = w->kind;
        s.pick = roll(1000);
        s.sender = roll(2);
        if (s.kind == StepKind::LongText) {
            s.parts = {1, 2, 3};
            if (behaviours & kConcat) {
                // A sender reuses the reference of its last long text now
                // and then, mostly when that one missed a part; a part lost
                // or the parts out of order now and then.
                Sent& last = lastLong[s.sender];
                // A sender's first long text makes no draw here, because the test of the reference
                // comes first.
                const bool reuse = last.reference > 0 && chance(last.incomplete ? 60 : 10);
                s.reference = reuse ? last.reference : nextReference++;
                s.reused = reuse;
                // Takes out part 2, leaving {1, 3}. This must come before the shuffle, after which
                // the second place could hold another part.
                if (chance(30))
                    s.parts.erase(s.parts.begin() + 1);
                if (chance(30))
                    std::shuffle(s.parts.begin(), s.parts.end(), rng);
                // Recorded after the loss, since the size tells whether a part is missing: {3, 1}
                // has two entries and raises the next chance of reuse from 10 to 60 in 100.
                last = {s.reference, s.parts.size() < 3};
            } else {
                s.reference = nextReference++;
            }
        }
        if (s.kind == StepKind::Restart) {
            // The classes in this block draw from rng itself, so switching one of them on does
            // shift the steps that follow.
            if ((behaviours & kArrival) && chance(60))
                s.arrivalAt = roll(3);
            if ((behaviours & kPbError) && chance(50))
                s.pbErrorAt = roll(4);
            if ((behaviours & kSmsError) && chance(30)) {
                s.smsErrorAt = roll(4);
                s.smsErrorCode = chance(50) ? 321 : 500;
            }
        }
        if (s.kind == StepKind::DeleteCall && (behaviours & kCallFile))
            s.callDuringDelete = chance(50);
        // Without the call file class no missed call arrives, and its weight goes to Sms, which
        // then has 14 of the 54.
        if (s.kind == StepKind::MissedCall && !(behaviours & kCallFile))
            s.kind = StepKind::Sms;
        if ((behaviours & kActions) && (s.kind == StepKind::MoveMessage || s.kind == StepKind::DeleteMessage) &&
            moreRoll(100) < 35)
            s.kind = StepKind::CopyMessage;
        if ((behaviours & kActions) &&
            (s.kind == StepKind::NewContact || s.kind == StepKind::EditContact || s.kind == StepKind::DeleteContact) &&
            moreRoll(100) < 35)
            s.kind = StepKind::PcContact;
        // Half of the chosen steps get 0, the unplug before the step alone; the other half get a
        // read number from 1 to 4.
        if ((behaviours & kUnplug) && moreRoll(100) < 8)
            s.unplug = moreRoll(2) == 0 ? 0 : 1 + moreRoll(4);
        if ((behaviours & kSimOut) && moreRoll(100) < 8)
            s.simOut = true;
        // An index into parts as delivered, after any loss and shuffle: with {3, 1}, twice = 0
        // repeats part 3. The max keeps the remainder from dividing by zero should parts be empty.
        if ((behaviours & kTwice) && s.kind == StepKind::LongText && moreRoll(100) < 30)
            s.twice = moreRoll(static_cast<int>(std::max<size_t>(1, s.parts.size())));
        if ((behaviours & kDelay) && s.kind != StepKind::Sms && s.kind != StepKind::LongText &&
            s.kind != StepKind::MissedCall && moreRoll(100) < 30) {
            const int spans[] = {400, 1500, 3500};
            s.delayMs = spans[moreRoll(3)];
        }
        // These kinds are tested after the actions class has rewritten some of them, so a step
        // turned into CopyMessage or PcContact gets no such break.
        if ((behaviours & kUnplugStep) &&
            (s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage || s.kind == StepKind::NewContact ||
             s.kind == StepKind::EditContact || s.kind == StepKind::DeleteContact || s.kind == StepKind::DeleteCall))
            s.unplugDuring = later() % 100 < 25;
        // Has to run before the flags computed below, because it may replace the kind and set
        // breakAt, and both decide which further disturbances the step may get.
        AddSends(s, sends, sendsMore, behaviours);
        // A stored message edited and saved again, its write refused now and then.
        if ((behaviours & kErrors) && (behaviours & kSends) &&
            (s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage ||
             s.kind == StepKind::CopyMessage) &&
            s.delayMs == 0 && !s.unplugDuring && wideRoll(100) < 20) {
            // Takes over only a delete, move or copy that AddSends left alone. The kind is in
            // neither asks nor writes below, so its refused write can be chosen only here.
            s.kind = StepKind::EditStored;
            if (wideRoll(100) < 50)
                s.writeError = "+CMS ERROR: 500";
        }
        // Kinds that can have swap 2, where the SIM changes while a question is open. Others can
        // get only swap 1 from the swap class.
        const bool asks = s.kind == StepKind::DeleteMessage || s.kind == StepKind::DeleteContact ||
                          s.kind == StepKind::DeleteCall;
        const bool writes = s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage ||
                            s.kind == StepKind::NewContact || s.kind == StepKind::EditContact ||
                            s.kind == StepKind::DeleteContact || s.kind == StepKind::SaveToSim;
        // True while nothing yet disturbs the step's own commands. It is computed once, so later
        // conditions also test swap, exitDuring or writeError, which are set after this point.
        const bool plain = s.delayMs == 0 && !s.unplugDuring && s.breakAt == 0 && !s.callDuringDelete;
        if ((behaviours & kSwap) && plain && wideRoll(100) < 12)
            s.swap = asks && wideRoll(2) == 0 ? 2 : 1;
        if ((behaviours & kExit) && plain && s.swap == 0 &&
            (s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage) && wideRoll(100) < 35)
            s.exitDuring = true;
        if ((behaviours & kExit) && s.kind == StepKind::Restart && wideRoll(100) < 50)
            s.exitDuring = true;
        // Comes last of swap, exit and refused write, and requires that neither of the others was
        // chosen, so this block adds no error to a step that already has one of them.
        if ((behaviours & kErrors) && plain && s.swap == 0 && !s.exitDuring && writes && s.writeError.empty() &&
            wideRoll(100) < 20) {
            const bool sms = s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage ||
                             s.kind == StepKind::SaveToSim;
            // Message commands fail with +CMS errors and phonebook commands with +CME errors, so
            // the family must follow the kind of the step.
            s.writeError = sms ? (wideRoll(2) ? "+CMS ERROR: 500" : "+CMS ERROR: 322") : "+CME ERROR: 20";
        }
        if ((behaviours & kErrors) && s.kind == StepKind::Restart && wideRoll(100) < 30)
            s.listCountBusy = true;
        if (behaviours & kReach) {
            // These take the place of the step's exit or refused write.
            const bool quiet = plain && s.swap == 0 && s.unplug < 0 && !s.simOut;
            // A kill replaces an exit or refused write chosen above. Both are cleared because each
            // would give the same erase a different ending.
            if (quiet && (s.kind == StepKind::DeleteMessage || s.kind == StepKind::MoveMessage) && reachRoll(100) < 40) {
                s.killDuring = true;
                s.exitDuring = false;
                s.writeError.clear();
            }
            // swap is not tested here, so a step with swap 1 may also get this exit.
            if (s.kind == StepKind::Sms && s.twice < 0 && s.unplug < 0 && !s.simOut && reachRoll(100) < 25)
                s.exitDuringRead = true;
            // One in three of the chosen restarts fills both storages; the others fill only the
            // SIM's.
            if (s.kind == StepKind::Restart && !s.exitDuring && reachRoll(100) < 30)
                s.fillStorage = reachRoll(3) == 0 ? 2 : 1;
            // An edit saved as another SIM comes (the question the editor's close asks).
            if ((behaviours & kSwap) && quiet && s.kind == StepKind::EditContact && reachRoll(100) < 60) {
                // The swap class cannot choose this for an edit, which is not among asks. The
                // refused write goes, so the SIM change is what the save meets.
                s.swap = 2;
                s.writeError.clear();
            }
        }
        if (behaviours & kMeet) {
            // Requires that no part comes twice, because twice is an index into the parts replaced
            // below. The full set is put back in order, undoing any loss or shuffle.
            if (s.kind == StepKind::LongText && s.twice < 0 && meetRoll(100) < 25) {
                s.copyBack = true;
                s.parts = {1, 2, 3};
                s.reused = false;
            }
            // Left out when the storage is filled, as this case needs a free location to read. It
            // brings its own arriving message, so the one planned by arrivalAt is dropped.
            if (s.kind == StepKind::Restart && s.fillStorage == 0 && meetRoll(100) < 40) {
                s.recountRefused = true;
                s.arrivalAt = -1;
            }
        }
        // A download left to itself but for the message stored unreported:
        // no reported arrival, failed read or break of the link beside it.
        if ((behaviours & kSilent) && s.kind == StepKind::Restart && s.fillStorage == 0 && !s.recountRefused &&
            s.unplug < 0 && !s.simOut && s.swap == 0 && s.delayMs == 0 && silentRoll(100) < 50) {
            // 1 stores the message at the first free location just before its read, 2 at the
            // location after it. A read error on a stored message is cleared too, while pbErrorAt
            // stays, as it concerns contacts.
            s.silentStore = 1 + silentRoll(2);
            s.arrivalAt = -1;
            s.smsErrorAt = -1;
        }
        // The program's end while a save to the SIM waits for its prompt.
        if ((behaviours & kPrompt) && s.kind == StepKind::SaveToSim && plain && s.swap == 0 &&
            s.writeError.empty() && s.unplug < 0 && !s.simOut && promptRoll(100) < 40) {
            // 1 ends the program through File > Exit, 2 by closing it. The conditions above keep
            // out other breaks and refusals, so the save can get as far as its prompt.
            s.endAtPrompt = 1 + promptRoll(2);
            s.fromOutbox = false;  // a PC Inbox message, one copied there first when there is none
        }
        plan.steps.push_back(std::move(s));
    }
    return plan;
}

}  // namespace soak
