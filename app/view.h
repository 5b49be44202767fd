#pragma once
// The main frame's single view: the phone panel at the left and six pages
// of which one is shown at a time. It keeps the active page in the document
// and turns the agent's signal and system-state reports into status icons.

#include "app/status_rules.h"

#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QWidget>

#include <array>

namespace twl {
class CTwlDoc;
class SkinDialog;
}  // namespace twl
class FrameCore;
class MainToolBar;

// The pages in member order: dialog id, page command (0 for the phone panel)
// and name.
struct PageInfo {
    int dialogId;
    int command;
    const char* name;
};
constexpr std::array<PageInfo, 7> kPages{{
    {140, 0, "Phone"},
    {130, 32771, "Main"},
    {135, 32772, "Call History"},
    {134, 32773, "Phonebook"},
    {133, 32774, "Message"},
    {131, 32775, "Connection"},
    {132, 32776, "Settings"},
}};
constexpr int kPhonePanelWidth = 240;

class CTWLView final : public QWidget {
public:
    CTWLView(twl::CTwlDoc& doc, FrameCore& frame, MainToolBar& toolbar, twl::MessageLoop& loop, QWidget* parent);
    ~CTWLView() override;

    // Creates and lays out the pages, shows the active one and registers for
    // the agent's reports: BuildNextPage until none is left, BuildFirstPages
    // (which then only shows), RegisterForReports.
    void OnInitialUpdate();
    // What the first paint shows: the phone panel and the active page.
    void BuildFirstPages();
    // Builds the first page in member order that is not built yet; false
    // when every page is built.
    bool BuildNextPage();
    // The view's own reports (signal quality, system state).
    void RegisterForReports();
    // Switches to the page of a command (clamped to the six pages).
    void ShowPage(int command);
    // The page of the document's active command; null when outside the six.
    // These two build the page when it is not built yet (a page that reads
    // the stored folders after the data file's load is joined); null for a
    // page asked for while it is being built.
    twl::SkinDialog* GetActivePage() const;
    twl::SkinDialog* GetPageByDialogId(int dialogId) const;
    // The page when it is built, else null; never builds.
    twl::SkinDialog* BuiltPage(int dialogId) const;
    // Whether the page of a command (clamped as ShowPage clamps it) shows the
    // stored folders, for which the data file's load is joined.
    static bool PageShowsStoredData(int command);
    // Whether that page, shown first, paints before the data file is joined
    // and fills its folders afterwards.
    static bool PagePaintsBeforeData(int command);

    twl::HWND Hwnd() const { return hwnd_; }
    const SignalRecord& Signal() const { return signal_; }

    // The event queue ran empty: the message, phonebook and call history
    // pages refresh, in that order.
    void OnIdle();

    // A report posted by the agent (wParam report id, lParam its value).
    void OnReport(twl::WPARAM id, twl::LPARAM value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The active page's first paint begins a data file load due then.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    twl::SkinDialog* PageForCommand(int command) const;
    twl::SkinDialog* PageAt(size_t index) const;
    void LayoutPages();
    void PlacePage(size_t index);

    twl::CTwlDoc& doc_;
    FrameCore& frame_;
    MainToolBar& toolbar_;
    twl::HWND hwnd_ = nullptr;
    // Built on demand from the const look-ups as well.
    mutable std::array<twl::SkinDialog*, kPages.size()> pages_{};
    mutable std::array<bool, kPages.size()> building_{};
    // BuildFirstPages runs.
    bool firstPages_ = false;
    SignalRecord signal_{};
};
