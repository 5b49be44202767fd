/*
 * Lays out the figures as labels and paints the speed graph below them. Refresh fetches the
 * manager's block and hands it to Take, which stores it, feeds the graph and requests a repaint;
 * paintEvent then writes the label texts and draws from the stored block and the graph. The labels
 * therefore change only when the tab is painted. Take and paintEvent both derive the plot's width
 * from GraphRect, and their margins have to stay equal.
 */
#include "pages/settings/conn_statistics_tab.h"

#include "managers/conn_mgr.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"

#include <QLabel>
#include <QPainter>

namespace twl::conn {

CDial_Statistics::CDial_Statistics(CConnMgr* mgr, QWidget* parent) : QWidget(parent), mgr_(mgr) {
    // Columns as wide as their texts: captions, "data:", the amount,
    // "speed:", the rate; the last reset beside them.
    const int captionW = std::max({TextWidth(this, SettingsText(kStrDuration)), TextWidth(this, SettingsText(kStrUpload)),
                                   TextWidth(this, SettingsText(kStrDownload))}) + 6;
    // The designed position is the minimum and a wide caption pushes the columns right: captionW
    // 66 gives 84 and so 90, captionW 86 gives 104.
    const int dataX = std::max(90, 18 + captionW);
    const int amountX = dataX + std::max(40, TextWidth(this, QStringLiteral("data:"), 6));
    const int speedX = amountX + 110;
    const int rateX = speedX + std::max(45, TextWidth(this, QStringLiteral("speed:"), 6));
    const int resetW = std::max(150, TextWidth(this, QStringLiteral("00:00:00 00/00/0000"), 8));
    // Right-aligned in the tab unless the rate column reaches that far. With every minimum in
    // force rateX is 285, so 390 loses to 560 - 14 - 150 = 396.
    const int resetX = std::max(rateX + 105, kConnTabWidth - 14 - resetW);
    Group(this, SettingsText(kStrRealTimeStatistics), QRect(6, 4, kConnTabWidth - 12, 100));
    Label(this, SettingsText(kStrDuration), QRect(18, 24, captionW, 20));
    duration_ = Label(this, QStringLiteral("00:00:00"), QRect(dataX, 24, 120, 20), 1074);
    Label(this, SettingsText(kStrUpload), QRect(18, 48, captionW, 20));
    Label(this, QStringLiteral("data:"), QRect(dataX, 48, amountX - dataX, 20));
    sent_ = Label(this, QStringLiteral("0.00KB"), QRect(amountX, 48, 100, 20), 1638);
    Label(this, QStringLiteral("speed:"), QRect(speedX, 48, rateX - speedX, 20));
    sendRate_ = Label(this, QStringLiteral("0.00KB/s"), QRect(rateX, 48, 110, 20), 1639);
    Label(this, SettingsText(kStrDownload), QRect(18, 72, captionW, 20));
    Label(this, QStringLiteral("data:"), QRect(dataX, 72, amountX - dataX, 20));
    received_ = Label(this, QStringLiteral("0.00KB"), QRect(amountX, 72, 100, 20), 1640);
    Label(this, QStringLiteral("speed:"), QRect(speedX, 72, rateX - speedX, 20));
    receiveRate_ = Label(this, QStringLiteral("0.00KB/s"), QRect(rateX, 72, 110, 20), 1641);
    Label(this, QStringLiteral("LastReset:"), QRect(resetX, 24, std::max(70, TextWidth(this, QStringLiteral("LastReset:"), 6)), 20));
    lastReset_ = Label(this, QString(), QRect(resetX, 44, resetW, 20), 1643);
    // An empty widget that only supplies the graph's rectangle; the tab itself paints there, and
    // mouse events pass through to it.
    graphArea_ = new QWidget(this);
    graphArea_->setObjectName(ControlName(1629));
    graphArea_->setGeometry(6, 110, kConnTabWidth - 12, 250);
    graphArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first block is stored without feeding the graph, so the first paint shows its figures
    // but no sample from it.
    if (mgr_ != nullptr)
        if (auto stats = mgr_->GetStatistics())
            stats_ = *stats;
}

QRect CDial_Statistics::GraphRect() const { return graphArea_->geometry(); }

void CDial_Statistics::Refresh() {
    if (mgr_ == nullptr)
        return;
    if (auto stats = mgr_->GetStatistics())
        Take(*stats);
}

void CDial_Statistics::Take(const TrafficStatistics& stats) {
    stats_ = stats;
    const QRect r = GraphRect();
    // The plot's width in pixels, x1 - x0 in paintEvent: with the rectangle at 6 and 548 wide, 543
    // - 36 = 507.
    graph_.Refresh(stats, (r.right() - 10) - (r.left() + 30));
    update();
}

void CDial_Statistics::paintEvent(QPaintEvent*) {
    // The scale has to follow the peak before Labels and Scale are read below.
    graph_.UpdateScale(stats_.peakRate);
    const StatsTexts t = MakeStatsTexts(stats_);
    sent_->setText(t.sent);
    received_->setText(t.received);
    sendRate_->setText(t.sendRate);
    receiveRate_->setText(t.receiveRate);
    duration_->setText(t.duration);
    lastReset_->setText(t.lastReset);

    const QRect r = GraphRect();
    QPainter p(this);
    p.fillRect(r, Qt::black);
    const QColor cyan(0, 255, 255);
    const int x0 = r.left() + 30, x1 = r.right() - 10, top = r.top() + 20, bottom = r.bottom() - 30;
    p.setPen(QPen(cyan, 1));
    const auto labels = graph_.Labels();
    for (int i = 0; i <= 10; ++i) {
        const int y = bottom + i * (top - bottom) / 10;
        p.drawLine(x0, y, x1, y);
        p.drawText(QRect(r.left(), y - 10, x0 - r.left(), 20), Qt::AlignCenter, QString::number(labels[i]));
    }
    // The value at the top grid line, in 64 bits so that the products here and in the curve do not
    // overflow 32. The curve divides by it, so the scale must not be zero.
    const int64_t full = static_cast<int64_t>(graph_.Scale()) * 10;
    auto curve = [&](const std::deque<uint32_t>& samples, QColor colour) {
        QPolygon line;
        int x = x1;
        // The first sample lands on the right edge and each following one 2 pixels further left.
        for (uint32_t v : samples) {
            // Samples above full are held at the top line. For full 200 and a height of 199, a
            // sample of 50 rises 49 pixels and one of 500 rises 199.
            line << QPoint(x, bottom - static_cast<int>(std::min<int64_t>(v, full) * (bottom - top) / full));
            x -= 2;
        }
        p.setPen(QPen(colour, 1));
        p.drawPolyline(line);
    };
    curve(graph_.Upload(), QColor(0, 255, 0));
    curve(graph_.Download(), QColor(255, 255, 0));
    // The curves leave their own colour in the pen, so the legend needs cyan set again.
    p.setPen(cyan);
    const int lb = r.bottom();
    // The legend: each text as wide as the font makes it, a colour mark after
    // the two curves' names.
    int x = r.left() + 10;
    // Each call moves the shared x past what it drew: a text 40 wide with a mark advances it by 40
    // + 5 + 10 + 20 = 75.
    auto legend = [&](const QString& text, std::optional<QColor> mark) {
        const int w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(QRect(x, lb - 20, w, 20), Qt::AlignVCenter, text);
        x += w + 5;
        if (mark) {
            p.fillRect(QRect(QPoint(x, lb - 15), QPoint(x + 10, lb - 7)), *mark);
            x += 10;
        }
        x += 20;
    };
    legend(SettingsText(kStrSpeedUnitKB), std::nullopt);
    // The mark colours repeat those given to the curves above and must change together with them.
    legend(SettingsText(kStrDownload), QColor(255, 255, 0));
    legend(SettingsText(kStrUpload), QColor(0, 255, 0));
    p.setPen(QPen(cyan, 2));
    p.drawRect(QRect(QPoint(x0, top), QPoint(x1, bottom)));
}

}  // namespace twl::conn
