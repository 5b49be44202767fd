#pragma once
// Test helpers: a window that records what it is posted and keeps the
// reference-counted payloads until it is cleared or destroyed.

#include "modem/agent/heap_object.h"
#include "modem/link/at_result.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace agent_test {

struct Posted {
    twl::UINT msg;
    twl::WPARAM wParam;
    twl::LPARAM lParam;
    template <class T>
    T* As() const {
        return reinterpret_cast<T*>(lParam);
    }
};

class Recorder {
public:
    explicit Recorder(twl::MessageLoop& loop);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    twl::HWND hwnd() const { return m_hwnd; }
    const std::vector<Posted>& got() const { return m_got; }
    std::vector<Posted> With(twl::UINT msg) const;
    void Clear();  // releases every payload held
    void Destroy();  // destroys the window (later posts fail)

private:
    twl::HWND m_hwnd = nullptr;
    std::vector<Posted> m_got;
};

// One report line: token 0 the key, then integers or texts.
using Tok = std::variant<int, std::string>;
ATResult Report(const std::string& key, std::initializer_list<Tok> tokens = {});

}  // namespace agent_test
