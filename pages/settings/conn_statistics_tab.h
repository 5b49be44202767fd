#pragma once
// The Connection page's "Statistics" tab: duration, traffic and the speed
// graph, from the figures of stats_core.h.

#include "pages/settings/stats_core.h"

#include <QWidget>

class CConnMgr;
class QLabel;

namespace twl::conn {

// The "Statistics" tab.
class CDial_Statistics final : public QWidget {
public:
    CDial_Statistics(CConnMgr* mgr, QWidget* parent);
    // Takes the manager's current block.
    void Refresh();
    // For tests and for Refresh: takes a block.
    void Take(const TrafficStatistics& stats);
    const SpeedGraph& Graph() const { return graph_; }
    QRect GraphRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CConnMgr* mgr_;
    TrafficStatistics stats_;
    SpeedGraph graph_;
    QLabel* duration_;
    QLabel* sent_;
    QLabel* sendRate_;
    QLabel* received_;
    QLabel* receiveRate_;
    QLabel* lastReset_;
    QWidget* graphArea_;
};

}  // namespace twl::conn
