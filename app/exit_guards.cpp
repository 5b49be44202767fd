/*
 * Keeps the process-wide list of exit guards as non-owning pointers, in order of adding, without
 * null or duplicates.
 */
#include "app/page_api.h"

#include <algorithm>

namespace {

std::vector<ExitGuardApi*>& OpenGuards() {
    static std::vector<ExitGuardApi*> guards;
    return guards;
}

}  // namespace

void AddExitGuard(ExitGuardApi* guard) {
    std::vector<ExitGuardApi*>& guards = OpenGuards();
    if (guard && std::find(guards.begin(), guards.end(), guard) == guards.end()) {
        guards.push_back(guard);
    }
}

void RemoveExitGuard(ExitGuardApi* guard) { std::erase(OpenGuards(), guard); }

// A copy, so the list may change while callers loop.
std::vector<ExitGuardApi*> ExitGuards() { return OpenGuards(); }
