#pragma once
// The Connection page's "History" tab: the traffic totals and the session
// records, from the figures of stats_core.h.

#include "pages/settings/stats_core.h"

#include <QWidget>

#include <array>

class CConnMgr;
class QLabel;

namespace twl {
class SkinListCtrl;
}

namespace twl::conn {

// The "History" tab.
class CDial_SessionRecords final : public QWidget {
public:
    CDial_SessionRecords(CConnMgr* mgr, QWidget* parent);
    void Refresh(bool newRows);
    void Take(const TrafficStatistics& stats, bool newRows);
    SkinListCtrl* List() const { return list_; }
    QString TotalText(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CConnMgr* mgr_;
    std::array<QLabel*, 8> totals_{};
    SkinListCtrl* list_;
};

}  // namespace twl::conn
