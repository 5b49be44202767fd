/*
 * Keeps the sub-panels in a vector with the visible one in front: Push conceals the old top,
 * inserts by priority and reveals the new top, and Pop uncovers the next. The host swaps the idle
 * screen out with the first sub-panel and back in with the last.
 */
#include "pages/call/sub_panel_stack.h"

#include <algorithm>

bool SubPanelStack::Contains(const StackedPanel* panel) const {
    return std::find(m_stack.begin(), m_stack.end(), panel) != m_stack.end();
}

void SubPanelStack::Push(StackedPanel* panel, bool force) {
    if (panel == nullptr || !panel->WindowExists()) {
        return;
    }
    const bool wasEmpty = m_stack.empty();
    if (!wasEmpty) {
        if (force && Top() == panel) {
            return;
        }
        if (Contains(panel)) {
            if (!force) {
                return;  // it keeps its place
            }
            std::erase(m_stack, panel);
        }
        if (StackedPanel* top = Top()) {
            top->Conceal();
        }
    } else {
        m_host.ShowIdleScreen(false);
    }
    if (panel->Priority() != 0) {
        m_stack.insert(m_stack.begin(), panel);
    } else {
        // Directly above the topmost ordinary sub-panel, below every
        // priority one.
        const auto at = std::find_if(m_stack.begin(), m_stack.end(),
                                     [](const StackedPanel* p) { return p->Priority() == 0; });
        m_stack.insert(at, panel);
    }
    panel->Place();
    // The top need not be the new sub-panel: with [question, A], pushing B gives [question, B, A],
    // and the question just concealed is revealed again.
    Top()->Reveal();
}

void SubPanelStack::Pop(StackedPanel* panel) {
    if (!Contains(panel)) {
        return;
    }
    std::erase(m_stack, panel);
    if (m_stack.empty()) {
        m_host.ShowIdleScreen(true);
        m_host.FocusPanel();
    } else {
        Top()->Reveal();
    }
}
