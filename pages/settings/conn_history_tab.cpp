#include "pages/settings/conn_history_tab.h"

#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "managers/conn_mgr.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"

#include <QLabel>

namespace twl::conn {

CDial_SessionRecords::CDial_SessionRecords(CConnMgr* mgr, QWidget* parent) : QWidget(parent), mgr_(mgr) {
    Group(this, SettingsText(kStrHistoricalStatistics), QRect(8, 4, 560, 110));
    const StringId periods[] = {kStrDaily, kStrWeekly, kStrMonthly, kStrYearly};
    const int ids[8] = {1642, 1644, 1632, 1633, 1634, 1635, 1636, 1637};
    for (int i = 0; i < 4; ++i) {
        const int y = 22 + i * 22;
        Label(this, SettingsText(periods[i]), QRect(18, y, 70, 20));
        Label(this, SettingsText(kStrTx), QRect(90, y, 25, 20));
        totals_[i * 2] = Label(this, QString(), QRect(115, y, 120, 20), ids[i * 2]);
        Label(this, SettingsText(kStrRx), QRect(245, y, 25, 20));
        totals_[i * 2 + 1] = Label(this, QString(), QRect(270, y, 120, 20), ids[i * 2 + 1]);
    }
    auto* resetTotals = Named(new SkinButton(SettingsText(kStrReset), this), 1652, QRect(480, 84, 70, 24));
    Label(this, SettingsText(kStrSessionRecords), QRect(8, 120, 200, 20));
    list_ = Named(new SkinListCtrl(this), 1638, QRect(8, 142, 470, 210));
    list_->InsertColumn(0, SettingsText(kStrStartTime), Qt::AlignLeft, 130);
    list_->InsertColumn(1, SettingsText(kStrEndTime), Qt::AlignLeft, 130);
    list_->InsertColumn(2, SettingsText(kStrUpload2), Qt::AlignLeft, 80);
    list_->InsertColumn(3, SettingsText(kStrDownload2), Qt::AlignLeft, 80);
    WidenColumnsToTitles(list_);
    auto* resetRecords = Named(new SkinButton(SettingsText(kStrReset), this), 1651, QRect(488, 142, 70, 24));
    QObject::connect(resetTotals, &QAbstractButton::clicked, this, [this] {
        if (mgr_ != nullptr)
            mgr_->ClearStatistics();
    });
    QObject::connect(resetRecords, &QAbstractButton::clicked, this, [this] {
        if (mgr_ != nullptr)
            mgr_->ClearSessionRecords();
        list_->clear();
    });
}

void CDial_SessionRecords::showEvent(QShowEvent* event) {
    Refresh(true);
    QWidget::showEvent(event);
}

void CDial_SessionRecords::Refresh(bool newRows) {
    if (mgr_ == nullptr)
        return;
    if (auto stats = mgr_->GetStatistics())
        Take(*stats, newRows);
}

void CDial_SessionRecords::Take(const TrafficStatistics& stats, bool newRows) {
    const auto texts = TotalsTexts(stats.totals);
    for (size_t i = 0; i < texts.size(); ++i)
        totals_[i]->setText(texts[i]);
    if (!newRows)
        return;
    for (const SessionRecord& r : NewSessionRows(stats.sessions, list_->topLevelItemCount()))
        list_->AddRow(SessionRowTexts(r), 0);
}

QString CDial_SessionRecords::TotalText(int index) const { return totals_.at(index)->text(); }

}  // namespace twl::conn
