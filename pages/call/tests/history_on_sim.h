#pragma once
// The program with its call and phonebook pages against the modem
// simulator, for the call history's tests: the pages started, the history
// page and the phone panel at hand, and the lists on both sides as
// "number:location" rows.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "pages/phonebook/register.h"

#include "app/core/folder_store.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/page_registry.h"
#include "app/view.h"
#include "modem/data/phonebook_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace call_test {

class HistoryOnSim : public ProgramOnSimulator {
public:
    HistoryOnSim() : ProgramOnSimulator("TWL_UI_TEST_DEVICE") {}

    // The simulator with these options (its state then given to seed, when
    // given), then the program on it.
    ::testing::AssertionResult StartHistoryProgram(modemsim::Options options,
                                                   const std::function<void(modemsim::ModemState&)>& seed = {}) {
        if (::testing::AssertionResult started = StartSimulator(std::move(options)); !started)
            return started;
        if (seed) {
            sim->withState([&](modemsim::ModemState& st) {
                seed(st);
                return 0;
            });
        }
        ClearPageFactories();
        RegisterCallPages();
        RegisterPhonebookPages();
        StartProgram();
        frame->OnCommand(ID_PAGE_MAIN);
        history = dynamic_cast<CHFormView*>(frame->View().GetPageByDialogId(twl::kDlgCallHistoryPage));
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        if (history == nullptr || panel == nullptr)
            return ::testing::AssertionFailure() << "the history page or the phone panel is missing";
        return ::testing::AssertionSuccess();
    }
    void StopHistoryProgram() {
        history = nullptr;
        panel = nullptr;
        Stop();
        ClearPageFactories();
    }
    // No download, erase or write of the history under way.
    bool Idle() const {
        const CallHistoryCore& core = history->Core();
        return core.HistoryLoaded() && !core.Downloading() && !core.Deleting() && core.BusyCount() == 0 &&
               core.PendingWrites() == 0;
    }
    // A list of the modem, without times (as 27.007's lists come).
    void SetList(const char* book, const std::vector<std::string>& numbers) {
        sim->withState([&](modemsim::ModemState& st) {
            auto& list = st.phonebooks[book];
            list.entries.clear();
            int at = 1;
            for (const std::string& n : numbers)
                list.entries[at++] = modemsim::PbEntry{n, 129, u"", ""};
            return 0;
        });
    }
    // A list of the modem as "number:location".
    std::vector<std::string> ModemList(const char* book) {
        return sim->withState([book](modemsim::ModemState& st) {
            std::vector<std::string> out;
            for (const auto& [index, e] : st.phonebooks[book].entries)
                out.push_back(e.number + ":" + std::to_string(index));
            return out;
        });
    }
    // A folder's records on the modem as "number:location", by location.
    static std::vector<std::string> FolderList(const FolderStore& f) {
        std::vector<std::pair<int, std::string>> rows;
        f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (p->GetIndex() >= 1)
                rows.emplace_back(p->GetIndex(), HistoryNumber(*p).toStdString());
        });
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& [index, number] : rows)
            out.push_back(number + ":" + std::to_string(index));
        return out;
    }
    // The modem files a missed call into its list that the program never
    // saw ring (a caller who gave up between two looks at the calls).
    void FileUnseenMissedCall(const std::string& number) {
        sim->withState([&](modemsim::ModemState& st) {
            auto& list = st.phonebooks["MC"];
            std::map<int, modemsim::PbEntry> moved;
            for (auto& [at, e] : list.entries) {
                if (at < list.capacity)
                    moved[at + 1] = e;
            }
            moved[1] = modemsim::PbEntry{number, 129, u"", ""};
            list.entries = std::move(moved);
            return 0;
        });
    }

    CHFormView* history = nullptr;
    PhonePanel* panel = nullptr;
};

}  // namespace call_test
