// The soak: for each seed, a random run of what the user does and what the
// network and the modem do, through the whole program on the simulator,
// checked against a model after every step and after a final fresh
// download. TWL_SOAK_SEEDS ("1-5", "7,12"), TWL_SOAK_STEPS (40) and
// TWL_SOAK_CLASSES (the modem's behaviours and the user's further actions,
// "all" or a list such as "concat,unplug,actions") choose the runs; a failing seed prints its steps, the
// first invariant broken and the command that replays it.

#include "program/soak_tests/soak_driver.h"
#include "program/soak_tests/soak_plan.h"

#include "pages/phonebook/tests/pbk_qt_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace soak {
namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// "1-5,9" as the seeds it names.
std::vector<uint64_t> Seeds(const std::string& text) {
    std::vector<uint64_t> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t dash = item.find('-');
        const uint64_t first = std::stoull(item.substr(0, dash));
        const uint64_t last = dash == std::string::npos ? first : std::stoull(item.substr(dash + 1));
        for (uint64_t s = first; s <= last; ++s)
            out.push_back(s);
    }
    return out;
}

// Runs one seed; empty, or the report of the first invariant broken.
std::string RunSeed(const Plan& plan) {
    Driver driver;
    std::string broken = driver.Start(plan);
    size_t at = 0;
    std::string where = "the start";
    for (; broken.empty() && at < plan.steps.size(); ++at) {
        broken = driver.Run(plan.steps[at]);
        if (broken.empty())
            broken = driver.Settle();
        where = "step " + std::to_string(at + 1);
    }
    if (broken.empty()) {
        broken = driver.FinalDownload();
        where = "the final fresh download";
    }
    if (broken.empty())
        return {};
    std::ostringstream out;
    out << "seed " << plan.seed << " (" << plan.steps.size() << " steps, classes " << BehaviourNames(plan.behaviours)
        << ") broke at " << where << ":\n  " << broken << "\nsteps (SIM: " << plan.initialMessages
        << " messages stored, locations";
    for (int g : plan.initialGaps)
        out << " " << g;
    out << " emptied; " << plan.initialContacts << " contacts; " << plan.initialMissed << " missed calls; modem: "
        << plan.dialect.Describe() << "):\n";
    for (size_t i = 0; i < plan.steps.size() && i < at; ++i)
        out << "  " << (i + 1) << ". " << plan.steps[i].Describe() << "\n";
    out << "replay: TWL_SOAK_SEEDS=" << plan.seed << " TWL_SOAK_STEPS=" << plan.steps.size()
        << " TWL_SOAK_CLASSES=" << BehaviourNames(plan.behaviours) << " <build>/program/soak_tests/soak_tests\n";
    if (!driver.boxes.texts.empty())
        out << "last message box: " << driver.boxes.texts.back().toStdString() << "\n";
    return out.str();
}

TEST(Soak, SeedsKeepEveryRecord) {
    pbk_test::App();
    setenv(modemsim::kPinPauseVariable, "0", 1);
    unsigned classes = 0;
    ASSERT_TRUE(ParseBehaviours(Env("TWL_SOAK_CLASSES", "all"), classes)) << "unknown class in TWL_SOAK_CLASSES";
    const int steps = std::stoi(Env("TWL_SOAK_STEPS", "40"));
    for (uint64_t seed : Seeds(Env("TWL_SOAK_SEEDS", "1"))) {
        const std::string report = RunSeed(MakePlan(seed, steps, classes));
        std::cout << (report.empty() ? "SOAK PASS seed " : "SOAK FAIL seed ") << seed << std::endl;
        EXPECT_TRUE(report.empty()) << report;
    }
}

}  // namespace
}  // namespace soak
