#pragma once
// The phone panel's screen: a stack of sub-panels, only the top one
// visible. The question box is the one priority sub-panel: it stays on top
// of whatever is pushed after it; every other sub-panel goes below it.

#include <vector>

class StackedPanel {
public:
    virtual ~StackedPanel() = default;
    virtual bool WindowExists() const = 0;
    // Non-zero for a priority sub-panel.
    virtual int Priority() const = 0;
    // Moves onto the screen rectangle.
    virtual void Place() = 0;
    // Shown (and focused) as the top; hidden below another.
    virtual void Reveal() = 0;
    virtual void Conceal() = 0;
};

class SubPanelStackHost {
public:
    virtual ~SubPanelStackHost() = default;
    // The stack became empty (true) or stopped being empty (false).
    virtual void ShowIdleScreen(bool show) = 0;
    virtual void FocusPanel() = 0;
};

class SubPanelStack {
public:
    explicit SubPanelStack(SubPanelStackHost& host) : m_host(host) {}

    // force: bring the sub-panel up even when it is in the stack already.
    void Push(StackedPanel* panel, bool force);
    // The sub-panel hid itself.
    void Pop(StackedPanel* panel);

    StackedPanel* Top() const { return m_stack.empty() ? nullptr : m_stack.front(); }
    bool Contains(const StackedPanel* panel) const;
    int Count() const { return static_cast<int>(m_stack.size()); }

private:
    SubPanelStackHost& m_host;
    std::vector<StackedPanel*> m_stack;  // top first
};
