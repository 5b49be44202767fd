/*
 * Shows the connection types with their order, status and options, and passes user input to a
 * ConnListCore that decides what happens. Build loads the stored settings into the widgets before
 * connecting most signals, so filling them does not write them back. Handlers change the core and
 * then redraw from it with ShowRows, ShowButtons or ShowCountdown. Timer ticks and connection
 * notifications take the same way, the latter also feeding records to ipFlow_. While ShowRows
 * fills the list, filling_ keeps the list's own signals from being taken for user input.
 */
#include "pages/settings/conn_connection_tab.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"
#include "platform/ini.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>

namespace twl::conn {

// Ticks repeat until Stop; Start on a running timer begins the period anew.
QtTickTimer::QtTickTimer() { timer_.setSingleShot(false); }
void QtTickTimer::Start(int periodMs) { timer_.start(periodMs); }
void QtTickTimer::Stop() { timer_.stop(); }

CDial_ConnPage::CDial_ConnPage(CConnMgr* mgr, QWidget* parent)
    : QWidget(parent), mgr_(mgr), configPath_(GetConfigPath(QStringLiteral("config.ini"))), ipFlow_(FlowHooks()) {
    // Without a manager the page still works, over an empty backend. ownBackend_ keeps the object
    // alive while backend_ and the core refer to it, and Build comes last because it reads the
    // core.
    if (mgr_ != nullptr)
        ownBackend_ = MakeConnMgrBackend(*mgr_);
    else
        ownBackend_ = std::make_unique<ConnListBackendNone>();
    backend_ = ownBackend_.get();
    core_ = std::make_unique<ConnListCore>(*backend_, timer_, configPath_);
    Build();
}

// The caller keeps ownership of the backend, which must outlive the page; ownBackend_ stays empty.
CDial_ConnPage::CDial_ConnPage(ConnListBackend& backend, const QString& configPath, QWidget* parent)
    : QWidget(parent),
      configPath_(configPath),
      ipFlow_(FlowHooks()),
      backend_(&backend),
      core_(std::make_unique<ConnListCore>(backend, timer_, configPath)) {
    Build();
}

CDial_ConnPage::~CDial_ConnPage() {
    // The timer stops first, so no tick reaches the core while the page is taken down.
    timer_.Stop();
    worker_.reset();  // stops and joins a running setter before the widgets go
    delete settingWait_;
}

void CDial_ConnPage::Build() {
    // The list across the group, so that the status column has room for the
    // reasons (a long one wraps onto a second line); the buttons below it.
    const int w = kConnTabWidth;
    Group(this, SettingsText(kStrConnections), QRect(6, 4, w - 12, 196));
    list_ = Named(new SkinListCtrl(this), 1640, QRect(14, 24, w - 28, 136));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setUniformRowHeights(false);
    const int nameW = std::max(170, TextWidth(this, SettingsText(kStrName), 40));
    list_->InsertColumn(0, SettingsText(kStrName), Qt::AlignLeft, nameW);
    // The status column gets what the name column and the frame leave: in a list 472 wide with a
    // frame of 1 and a name column of 170, that is 472 - 2 - 170 = 300.
    list_->InsertColumn(1, SettingsText(kStrStatus), Qt::AlignLeft, list_->width() - 2 * list_->frameWidth() - nameW);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    KeepListOrder(list_);  // the manager's order, which Up and Down change
    CreateImageListFromBitmap(images_, ImageId{552}, 16, 16);
    list_->setIconSize(images_.ImageSize());
    const int buttonW = ButtonWidth(this, {SettingsText(kStrUp), SettingsText(kStrDown), SettingsText(kStrConnect),
                                           SettingsText(kStrDisconnect)},
                                    80);
    up_ = Named(new SkinButton(SettingsText(kStrUp), this), 1631, QRect(14, 166, buttonW, 26));
    down_ = Named(new SkinButton(SettingsText(kStrDown), this), 1632, QRect(24 + buttonW, 166, buttonW, 26));
    connect_ = Named(new SkinButton(SettingsText(kStrConnect), this), 1065, QRect(w - 14 - buttonW, 166, buttonW, 26));

    Group(this, SettingsText(kStrOptions), QRect(6, 208, w - 12, 130));
    reconnect_ = Named(new QCheckBox(SettingsText(kStrReconnectAfterUnexpectedDisconnection), this), 1645,
                       QRect(14, 230, w - 28, 22));
    periodLabel_ = Label(this, SettingsText(kStrReconnectIn), QRect(14, 256, 90, 22), 1655);
    const int sliderX = FitWidth(periodLabel_, periodLabel_->text()) + 8;
    period_ = Named(new QSlider(Qt::Horizontal, this), 1654, QRect(sliderX, 256, 220, 22));
    // The range must be set before the value below, since a slider clamps its value to the range
    // it has at that moment.
    period_->setRange(kMinRetryPeriod, kMaxRetryPeriod);
    periodText_ = Label(this, QString(), QRect(sliderX + 230, 256, TextWidth(this, SettingsText(kStr180Sec), 8), 22),
                        1656);
    countdown_ = Label(this, QString(), QRect(14, 282, w - 28, 22), 1657);
    countdown_->hide();
    ipv4_ = Named(new QCheckBox(QStringLiteral("IPV4"), this), 1659, QRect(14, 308, 80, 22));
    ipv6_ = Named(new QCheckBox(QStringLiteral("IPV6"), this), 1660, QRect(110, 308, 80, 22));

    core_->LoadSettings();
    reconnect_->setChecked(core_->AutoReconnect());
    period_->setValue(core_->RetryPeriod());
    ipv4_->setChecked(core_->Ip().v4);
    ipv6_->setChecked(core_->Ip().v6);

    QObject::connect(list_, &QTreeWidget::itemChanged, this, &CDial_ConnPage::OnItemChanged);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list_, &QWidget::customContextMenuRequested, this, &CDial_ConnPage::ShowWifiMenu);
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // ShowRows selects items itself; without this test its half-finished selection would be
        // written to the core.
        if (filling_)
            return;
        const auto rows = list_->selectedItems();
        // No selection is passed on as -1. Otherwise the item is turned into its index in the
        // core's order, which may differ from its place in the list.
        core_->Select(rows.isEmpty() ? -1 : RowOfItem(rows.front()));
        ShowButtons();
    });
    QObject::connect(up_, &QAbstractButton::clicked, this, [this] {
        if (core_->Move(-1))
            ShowRows();
    });
    QObject::connect(down_, &QAbstractButton::clicked, this, [this] {
        if (core_->Move(1))
            ShowRows();
    });
    QObject::connect(connect_, &QAbstractButton::clicked, this, &CDial_ConnPage::OnConnectClicked);
    QObject::connect(reconnect_, &QCheckBox::toggled, this, [this](bool on) {
        core_->SetAutoReconnect(on);
        // The box shows what is stored, also when the write failed.
        {
            // Setting the box back raises toggled again, which would store the setting a second
            // time from inside this handler.
            const QSignalBlocker block(reconnect_);
            reconnect_->setChecked(core_->AutoReconnect());
        }
        ShowCountdown();
        ShowButtons();
        ShowWriteFailure();
    });
    QObject::connect(period_, &QSlider::valueChanged, this, [this](int v) {
        core_->SetRetryPeriod(v);
        {
            // The slider is put on the value the core kept, which may not be the one dragged to;
            // the blocker stops that correction from being stored as a new change.
            const QSignalBlocker block(period_);
            period_->setValue(core_->RetryPeriod());
        }
        periodText_->setText(SettingsText(kStr1Sec).arg(core_->RetryPeriod()));
        ShowWriteFailure();
    });
    QObject::connect(&timer_.Timer(), &QTimer::timeout, this, [this] {
        core_->OnTick();
        ShowCountdown();
    });
    // The slider's value was set before its handler was connected, so the text needs this first
    // fill.
    periodText_->setText(SettingsText(kStr1Sec).arg(core_->RetryPeriod()));
    Reload();
}

void CDial_ConnPage::showEvent(QShowEvent* event) {
    // The state may have changed while the page was hidden, so it is read anew before the page
    // appears.
    Reload();
    QWidget::showEvent(event);
}

void CDial_ConnPage::Reload() {
    core_->Reload();
    ShowRows();
}

// Each item carries its row's type (and state) in its data, so a list put in
// another order by a click on a column title still acts on the right type.
QTreeWidgetItem* CDial_ConnPage::ItemOfType(int type) const {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (static_cast<int>(SkinListCtrl::ItemData(list_->topLevelItem(i)) & 0xFFFF) == type)
            return list_->topLevelItem(i);
    return nullptr;
}

// Finds the item's present index in the core's rows by its type, or -1 when there is none. The
// index holds only until the order changes, so it should not be kept across a Move.
int CDial_ConnPage::RowOfItem(const QTreeWidgetItem* item) const {
    if (item == nullptr)
        return -1;
    const int type = static_cast<int>(SkinListCtrl::ItemData(item) & 0xFFFF);
    for (int r = 0; r < kConnTypeCount; ++r)
        if (core_->Rows()[r].type == type)
            return r;
    return -1;
}

void CDial_ConnPage::ShowRows() {
    filling_ = true;
    const auto& rows = core_->Rows();
    // Items are reused when the list already has one for each type, and only their contents
    // change. The first call finds an empty list and builds them.
    bool sameTypes = list_->topLevelItemCount() == kConnTypeCount;
    for (int i = 0; i < kConnTypeCount && sameTypes; ++i)
        sameTypes = ItemOfType(rows[i].type) != nullptr;
    if (!sameTypes) {
        list_->clear();
        for (int i = 0; i < kConnTypeCount; ++i) {
            QTreeWidgetItem* item = list_->AddRow({QString(), QString()}, static_cast<quintptr>(rows[i].type));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < kConnTypeCount; ++i) {
        QTreeWidgetItem* item = ItemOfType(rows[i].type);
        item->setText(0, rows[i].name);
        item->setText(1, rows[i].status);
        item->setToolTip(1, rows[i].status);  // a long reason shows whole on hover
        item->setCheckState(0, rows[i].checked ? Qt::Checked : Qt::Unchecked);
        // The type takes the low 16 bits and the state those above: state 3 with type 2 gives
        // 196610, and masking with 0xFFFF gives 2 again. A type must therefore stay below 65536.
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>((rows[i].state << 16) | rows[i].type));
        item->setIcon(0, QPixmap::fromImage(images_.Image(rows[i].type)));
    }
    FitRowHeights(list_);  // a long reason takes a second line
    // The list shows the manager's order (which Up and Down change).
    for (int i = 0; i < kConnTypeCount; ++i) {
        // Positions before i are already right, so moving a later item up does not disturb them.
        // With the core's order 2, 0, 1 and the list showing 0, 1, 2, the first pass moves 2 to
        // the top and the other two find nothing to do.
        QTreeWidgetItem* item = ItemOfType(rows[i].type);
        if (list_->indexOfTopLevelItem(item) != i)
            list_->insertTopLevelItem(i, list_->takeTopLevelItem(list_->indexOfTopLevelItem(item)));
    }
    // Selecting comes after the reordering, because an item taken out of the list loses its
    // selection. With -1 selected in the core, no known item matches and the list ends with none.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setSelected(RowOfItem(list_->topLevelItem(i)) == core_->Selected());
    filling_ = false;
    ShowButtons();
    ShowCountdown();
}

void CDial_ConnPage::ShowButtons() {
    const ConnButtons b = core_->Buttons();
    EnableWindowIfChanged(up_, b.up);
    EnableWindowIfChanged(down_, b.down);
    // No connect or disconnect while the address setter runs.
    EnableWindowIfChanged(connect_, b.connect && !setterRunning_);
    connect_->setText(b.connectReadsDisconnect ? SettingsText(kStrDisconnect) : SettingsText(kStrConnect));
    ipv4_->setEnabled(b.ipBoxesEnabled);
    ipv6_->setEnabled(b.ipBoxesEnabled);
    // The period has a meaning only with automatic reconnection, so its three widgets follow that
    // setting.
    const bool on = core_->AutoReconnect();
    period_->setEnabled(on);
    periodLabel_->setEnabled(on);
    periodText_->setEnabled(on);
}

void CDial_ConnPage::ShowCountdown() {
    const QString text = core_->CountdownText();
    countdown_->setText(text);
    // An empty text means no countdown is running, and the label is hidden.
    countdown_->setVisible(!text.isEmpty());
}

void CDial_ConnPage::OnItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0)
        return;
    const int row = RowOfItem(item);
    const bool checked = item->checkState(0) == Qt::Checked;
    // itemChanged is raised for other changes to the item than its check mark, so the core is
    // called only when the mark differs from what it holds.
    if (row < 0 || core_->Rows()[row].checked == checked)
        return;
    core_->SetRowChecked(row, checked);
    ShowButtons();
    ShowCountdown();
}

void CDial_ConnPage::OnConnectClicked() {
    // The two address boxes have no handler of their own; their state reaches the core here and
    // must do so before OnConnect uses it.
    core_->SetIpChoice({ipv4_->isChecked(), ipv6_->isChecked()});
    CTwlDoc* doc = GetActiveDoc();
    // Without an active document the modem type is passed as 0.
    core_->OnConnect(doc != nullptr ? doc->m_nModemType : 0);
    // The boxes are set back from the core, whose choice after OnConnect may differ from the one
    // handed in.
    ipv4_->setChecked(core_->Ip().v4);
    ipv6_->setChecked(core_->Ip().v6);
    ShowButtons();
    ShowCountdown();
    // Messages come last, so the buttons and the countdown are up to date behind them.
    ShowRefusal();
    ShowWriteFailure();
}

void CDial_ConnPage::ShowRefusal() {
    if (const QString why = core_->TakeRefusal(); !why.isEmpty())
        AppMessageBox(this, why, QString(), kMbIconExclamation);
}

void CDial_ConnPage::ShowWriteFailure() {
    if (const QString why = core_->TakeWriteFailure(); !why.isEmpty())
        AppMessageBox(this, why, QString(), kMbIconExclamation);
}
void CDial_ConnPage::OnConnNotify(unsigned wParam, long lParam) {
    // A true result closes the Wi-Fi menu, open or still awaited. openMenu_ is cleared before
    // close, so that code run by the closing no longer finds an open menu.
    if (core_->OnConnNotify(wParam, lParam)) {
        wifiMenu_.Cancel();
        if (openMenu_) {
            QMenu* menu = openMenu_;
            openMenu_ = nullptr;
            menu->close();
        }
    }
    // The low byte holds the kind of notification, and a mere signal change is left out. One
    // notification can flag several types, so each flagged one with a record is handed to ipFlow_.
    if ((wParam & CONN_NOTIFY_STATE) && (wParam & 0xFF) != CONN_NOTIFY_SIGNAL) {
        for (int t = 0; t < kConnTypeCount; ++t)
            if (wParam & ConnTypeBit(t))
                if (const auto record = backend_->GetRecord(t))
                    ipFlow_.OnRecord(*record);
    }
    ShowRows();
}

void CDial_ConnPage::StopReconnect() {
    // Only the countdown is redrawn; rows and buttons stay as they are until the next notification
    // or reload.
    core_->StopReconnect();
    ShowCountdown();
}

}  // namespace twl::conn
