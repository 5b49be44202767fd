/*
 * Records every message that reaches a window on the given loop, holding on to the payloads until
 * Clear releases them, and builds one-line modem reports for tests to feed in.
 */
#include "agent_test_util.h"

namespace agent_test {

Recorder::Recorder(twl::MessageLoop& loop) {
    m_hwnd = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
        m_got.push_back({msg, w, l});
        return twl::LRESULT{0};
    });
}

Recorder::~Recorder() {
    // The window goes first because its handler captures this and appends to m_got; Clear then
    // sees the final list.
    Destroy();
    Clear();
}

void Recorder::Destroy() {
    if (m_hwnd != nullptr) {
        twl::DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
}

// The copies share the payload pointers without a reference of their own, so don't use them after
// Clear.
std::vector<Posted> Recorder::With(twl::UINT msg) const {
    std::vector<Posted> out;
    for (const Posted& p : m_got) {
        if (p.msg == msg) {
            out.push_back(p);
        }
    }
    return out;
}

void Recorder::Clear() {
    for (const Posted& p : m_got) {
        ReleaseLParam(p.lParam);
    }
    m_got.clear();
}

ATResult Report(const std::string& key, std::initializer_list<Tok> tokens) {
    ATResult r;
    ATLine line;
    line.push_back(ATToken::makeText(key));
    for (const Tok& t : tokens) {
        if (std::holds_alternative<int>(t)) {
            line.push_back(ATToken::makeInt(std::get<int>(t)));
        } else {
            line.push_back(ATToken::makeText(std::get<std::string>(t)));
        }
    }
    r.lines.push_back(std::move(line));
    return r;
}

}  // namespace agent_test
