#pragma once
// The call list page (dialog 305, first page of the Main page's sheet): the
// current calls with icon, name and duration, and the twelve call-control
// commands as a button bar and a context menu, each enabled only while the
// phone panel's checks allow it. It keeps no calls of its own: it reads the
// phone panel's list and asks the panel to act.

#include "app/ui/bitmap_draw.h"
#include "app/ui/image_button_bar.h"

#include <QWidget>

#include <array>
#include <vector>

class QMenu;
class CCallList;
class PhonePanel;

namespace twl {
class SkinListCtrl;
}

class CallListPage : public QWidget {
    Q_OBJECT
public:
    explicit CallListPage(QWidget* parent = nullptr);
    ~CallListPage() override;

    // The panel whose calls are shown and whose requests the commands run
    // (null: nothing is enabled).
    void SetPanel(PhonePanel* panel) { panel_ = panel; }

    // Rebuilds the rows and refreshes the commands.
    void ShowCalls(const CCallList& calls);
    // Rewrites the durations of the connected calls' rows.
    void RefreshDurations(const CCallList& calls);
    // Runs a command (34584-34595) on the selected calls.
    void RunCommand(int id);

    bool CommandEnabled(int id) const;
    int SelectedIndex() const { return selectedIndex_; }
    twl::SkinListCtrl* List() const { return list_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    QMenu* Menu() const { return menu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<int> SelectedIndexes() const;
    void OnSelectionChanged();
    void RefreshCommands();

    PhonePanel* panel_ = nullptr;
    twl::SkinListCtrl* list_ = nullptr;
    twl::ImageButtonBar* bar_ = nullptr;
    twl::BarImageLists barLists_;
    twl::ImageList icons_;
    QMenu* menu_ = nullptr;
    std::array<bool, 12> enabled_{};
    int selectedIndex_ = -1;
    bool rebuilding_ = false;
};
