/*
 * Builds the traffic history page and fills it from the connection manager's statistics. Showing
 * the page runs Refresh, which fetches the figures and hands them to Take; Take rewrites the
 * totals and, if asked, appends the sessions the list does not have yet. The number of rows in the
 * list is the only record of what was already shown, so nothing else may add or remove rows. With
 * a null manager the page is laid out but stays empty.
 */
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
    // The totals inside their frame, below its title; the session records
    // below it.
    const int w = kConnTabWidth;
    Group(this, SettingsText(kStrHistoricalStatistics), QRect(6, 4, w - 12, 122));
    const StringId periods[] = {kStrDaily, kStrWeekly, kStrMonthly, kStrYearly};
    const int ids[8] = {1642, 1644, 1632, 1633, 1634, 1635, 1636, 1637};
    int periodW = 0;
    // The widest period name sets where the Tx column starts, so the figures line up in every
    // language.
    for (StringId p : periods)
        periodW = std::max(periodW, TextWidth(this, SettingsText(p), 8));
    const int txW = std::max(TextWidth(this, SettingsText(kStrTx), 6), TextWidth(this, SettingsText(kStrRx), 6));
    for (int i = 0; i < 4; ++i) {
        // Each period takes one 22-pixel line and two neighbouring entries of totals_ and ids, Tx
        // before Rx. For monthly, i is 2: y is 74, the labels are totals_[4] and totals_[5], and
        // their ids are 1634 and 1635.
        const int y = 30 + i * 22;
        Label(this, SettingsText(periods[i]), QRect(16, y, periodW, 20));
        const int txX = 16 + periodW + 4;
        Label(this, SettingsText(kStrTx), QRect(txX, y, txW, 20));
        totals_[i * 2] = Label(this, QString(), QRect(txX + txW, y, 120, 20), ids[i * 2]);
        Label(this, SettingsText(kStrRx), QRect(txX + txW + 130, y, txW, 20));
        totals_[i * 2 + 1] = Label(this, QString(), QRect(txX + 2 * txW + 130, y, 120, 20), ids[i * 2 + 1]);
    }
    const int resetW = ButtonWidth(this, {SettingsText(kStrReset)}, 70);
    auto* resetTotals = Named(new SkinButton(SettingsText(kStrReset), this), 1652,
                              QRect(w - 14 - resetW, 94, resetW, 24));
    Label(this, SettingsText(kStrSessionRecords), QRect(6, 134, 200, 20));
    // The list ends 8 pixels before the reset button to its right, which has the same width as the
    // one above.
    list_ = Named(new SkinListCtrl(this), 1638, QRect(6, 156, w - 12 - resetW - 8, 200));
    list_->InsertColumn(0, SettingsText(kStrStartTime), Qt::AlignLeft, 130);
    list_->InsertColumn(1, SettingsText(kStrEndTime), Qt::AlignLeft, 130);
    list_->InsertColumn(2, SettingsText(kStrUpload2), Qt::AlignLeft, 80);
    list_->InsertColumn(3, SettingsText(kStrDownload2), Qt::AlignLeft, 80);
    // Each column as wide as its title with the sort mark, and as a
    // typical row's text.
    const QStringList sample = SessionRowTexts({1'796'000'000, 1'796'007'384, 52'428'800, 734'003'200});
    // Columns only grow here. The sample session spans 7,384 seconds and has byte counts of 50 MiB
    // and 700 MiB.
    for (int c = 0; c < list_->columnCount() && c < sample.size(); ++c)
        list_->setColumnWidth(c, std::max(list_->columnWidth(c), TextWidth(list_, sample[c], 12)));
    WidenColumnsToTitles(list_);
    auto* resetRecords = Named(new SkinButton(SettingsText(kStrReset), this), 1651,
                               QRect(w - 6 - resetW, 156, resetW, 24));
    QObject::connect(resetTotals, &QAbstractButton::clicked, this, [this] {
        if (mgr_ != nullptr)
            mgr_->ClearStatistics();
    });
    QObject::connect(resetRecords, &QAbstractButton::clicked, this, [this] {
        if (mgr_ != nullptr)
            mgr_->ClearSessionRecords();
        // Emptying the list also sets the row count that Take passes to NewSessionRows back to
        // zero.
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
    // Without statistics the texts and rows already shown stay as they are.
    if (auto stats = mgr_->GetStatistics())
        Take(*stats, newRows);
}

void CDial_SessionRecords::Take(const TrafficStatistics& stats, bool newRows) {
    // The texts must come in the order of totals_, Tx then Rx for each period, and there may be no
    // more than eight.
    const auto texts = TotalsTexts(stats.totals);
    for (size_t i = 0; i < texts.size(); ++i)
        totals_[i]->setText(texts[i]);
    if (!newRows)
        return;
    for (const SessionRecord& r : NewSessionRows(stats.sessions, list_->topLevelItemCount()))
        list_->AddRow(SessionRowTexts(r), 0);
}

// An index outside 0 to 7 throws std::out_of_range.
QString CDial_SessionRecords::TotalText(int index) const { return totals_.at(index)->text(); }

}  // namespace twl::conn
