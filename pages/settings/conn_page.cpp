#include "pages/settings/conn_page.h"

#include "pages/settings/conn_widgets.h"

#include "app/document.h"
#include "app/manager_adapters.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/main_frame.h"
#include "app/ui/ui_host.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/wifi_pages.h"
#include "app/ui/ui_services.h"
#include "platform/ini.h"
#include "platform/trace.h"
#include "managers/conn_mgr.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>

namespace twl::conn {

namespace {

const QColor kTabBackground(219, 234, 239);

constexpr int kCmdWifiConnect = 35045;
constexpr int kCmdWifiRefresh = 35046;
constexpr int kCmdWifiProfiles = 35047;
constexpr int kCmdFirstNetwork = 35048;
constexpr int kCmdSettingsView = 32776;

}  // namespace

CConnMgr* ProgramConnMgr() {
    CTwlDoc* doc = GetActiveDoc();
    auto* service = doc != nullptr ? dynamic_cast<ConnManagerService*>(&doc->Conn()) : nullptr;
    return service != nullptr ? &service->Manager() : nullptr;
}

QtTickTimer::QtTickTimer() { timer_.setSingleShot(false); }
void QtTickTimer::Start(int periodMs) { timer_.start(periodMs); }
void QtTickTimer::Stop() { timer_.stop(); }

// ---- Connection tab

namespace {

// The modem's network interface by the IDs in config.ini, both product IDs.
std::optional<QString> FindConfiguredInterface(const QString& ini) {
    auto value = [&](const char* key) { return ReadProfileValue("hardware", key, ini).value_or(QString()).left(259); };
    const QString pattern = value("NetCardID");
    QStringList ids;
    for (const char* key : {"DeviceID_1", "DeviceID_2"})
        if (!value(key).isEmpty())
            ids << ModemDeviceId(pattern, value(key));
    return FindModemNic(ids);
}

}  // namespace

CDial_ConnPage::CDial_ConnPage(CConnMgr* mgr, QWidget* parent)
    : QWidget(parent), mgr_(mgr), configPath_(GetConfigPath(QStringLiteral("config.ini"))), ipFlow_(FlowHooks()) {
    if (mgr_ != nullptr)
        ownBackend_ = MakeConnMgrBackend(*mgr_);
    else
        ownBackend_ = std::make_unique<ConnListBackendNone>();
    backend_ = ownBackend_.get();
    core_ = std::make_unique<ConnListCore>(*backend_, timer_, configPath_);
    Build();
}

CDial_ConnPage::CDial_ConnPage(ConnListBackend& backend, const QString& configPath, QWidget* parent)
    : QWidget(parent),
      configPath_(configPath),
      ipFlow_(FlowHooks()),
      backend_(&backend),
      core_(std::make_unique<ConnListCore>(backend, timer_, configPath)) {
    Build();
}

CDial_ConnPage::~CDial_ConnPage() {
    timer_.Stop();
    worker_.reset();  // stops and joins a running setter before the widgets go
    delete settingWait_;
}

StaticIpFlow::Hooks CDial_ConnPage::FlowHooks() {
    auto ask = [this](bool pdp) {
        return [this, pdp](unsigned id, int cid) {
            if (agent_ == nullptr)
                return 1024;
            return pdp ? agent_->GetPDPAddr(id, cid) : agent_->GetDefcidPrcoCfg(id, cid);
        };
    };
    StaticIpFlow::Hooks hooks;
    hooks.getPdpAddr = ask(true);
    hooks.getPrcoCfg = ask(false);
    hooks.ndisDevice = [this] { return backend_ != nullptr && backend_->IsNdisDevice(); };
    hooks.start = [this](const IpSet& m) { StartSetter(m); };
    hooks.pppDnsWanted = [this] { return PppIpv6DnsWanted(configPath_, GetWindowsVersionClass()); };
    hooks.setPppDns = [this](const QString& dns) { StartPppDns(dns); };
    return hooks;
}

StaticIpWorker& CDial_ConnPage::Worker() {
    if (!worker_) {
        StaticIpWorker::Hooks hooks;
        hooks.findInterface = [ini = configPath_] { return FindConfiguredInterface(ini); };
        hooks.confirm = [this](const QString& q, const std::atomic<bool>& stop) { return AskOnUiThread(q, stop); };
        hooks.done = [this](StaticIpWorker::Result r, const SetterRun& run) {
            if (r == StaticIpWorker::Result::Quiet) {
                QMetaObject::invokeMethod(this, [this] {
                    setterRunning_ = false;
                    CloseSettingWait();
                    ShowButtons();
                }, Qt::QueuedConnection);
                return;
            }
            const bool ok = r == StaticIpWorker::Result::Ok;
            QMetaObject::invokeMethod(this, [this, ok, why = CommandFaultText(run)] { ShowSetterResult(ok, why); },
                                      Qt::QueuedConnection);
        };
        hooks.pppDnsDone = [this](bool ok, const SetterRun& run) {
            if (ok)
                return;
            // Says which command is missing, or that the resolver service
            // refused the change (it asks for the administrator's rights).
            const QString head =
                SettingsText(run.fault == CommandFault::Missing ? kStrPppDnsFailed : kStrPppDnsNoAdmin);
            const QString why = CommandFaultText(run);
            const QString text = why.isEmpty() ? head : head + QLatin1Char('\n') + why;
            QMetaObject::invokeMethod(
                this, [this, text] { AppMessageBox(this, text, QString(), kMbOk | kMbIconQuestion); },
                Qt::QueuedConnection);
        };
        worker_ = std::make_unique<StaticIpWorker>(*runner_, std::move(hooks));
    }
    return *worker_;
}

void CDial_ConnPage::StartSetter(const IpSet& modem) {
    if (Worker().Start(modem, CheckIpDelayMs(configPath_))) {
        setterRunning_ = true;
        ShowButtons();
    }
}

void CDial_ConnPage::StartPppDns(const QString& dns1v6) {
    const QString ifName = backend_->DialupInterface();
    if (ifName.isEmpty()) {
        TraceWrite("[TWL]: the dial-up connection has no interface to set its IPv6 DNS on.\n");
        return;
    }
    if (!Worker().StartPppDns(ifName, dns1v6))
        TraceWrite("[TWL]: the address setter is still running; the dial-up IPv6 DNS is not set.\n");
}

SetIpWaitDlg::SetIpWaitDlg() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("dlg_597"));
    setWindowTitle(SettingsText(kStrSetting2));
    auto* text = new QLabel(SettingsText(kStrSettingIPAndDNSAddress), this);
    text->setGeometry(20, 20, 300, 24);
    setFixedSize(340, 64);
    setModal(false);
}

// Shown while the addresses are applied, never modal, so the page and the
// event loop go on.
void CDial_ConnPage::ShowSettingWait() {
    CloseSettingWait();
    auto* wait = new SetIpWaitDlg();
    wait->show();
    settingWait_ = wait;
}

void CDial_ConnPage::CloseSettingWait() {
    delete settingWait_;
}

// Runs on the worker thread: the question is shown on the user-interface
// thread, and the worker gives up waiting when it is told to stop.
bool CDial_ConnPage::AskOnUiThread(const QString& question, const std::atomic<bool>& stop) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, question, answer] {
            asking_ = true;
            const int r = AppMessageBox(this, question, SettingsText(kStrInformation), kMbOkCancel | kMbIconQuestion);
            asking_ = false;
            if (r == kIdOk)
                ShowSettingWait();
            else
                TraceWrite("\n[TWL] tip: user does not set IP and NDS address .");
            answer->set_value(r == kIdOk);
        },
        Qt::QueuedConnection);
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (stop)
            return false;
    return result.get();
}

void CDial_ConnPage::ShowSetterResult(bool ok, const QString& why) {
    setterRunning_ = false;
    CloseSettingWait();
    ShowButtons();
    QString text = SettingsText(ok ? kStrSetIpOk : kStrSetIpFailed);
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    AppMessageBox(this, text, QStringLiteral("IP_IMFORMATION"), kMbOk);
}

void CDial_ConnPage::Build() {
    Group(this, SettingsText(kStrConnections), QRect(8, 4, 440, 150));
    // The button column is as wide as its widest text; the list takes the rest.
    const int buttonW = ButtonWidth(this, {SettingsText(kStrUp), SettingsText(kStrDown), SettingsText(kStrConnect),
                                           SettingsText(kStrDisconnect)},
                                    66);
    const int buttonX = 440 - buttonW;
    list_ = Named(new SkinListCtrl(this), 1640, QRect(18, 24, buttonX - 8 - 18, 120));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->InsertColumn(0, SettingsText(kStrName), Qt::AlignLeft, 180);
    list_->InsertColumn(1, SettingsText(kStrStatus), Qt::AlignLeft, 160);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    CreateImageListFromBitmap(images_, ImageId{552}, 16, 16);
    list_->setIconSize(images_.ImageSize());
    up_ = Named(new SkinButton(SettingsText(kStrUp), this), 1631, QRect(buttonX, 24, buttonW, 24));
    down_ = Named(new SkinButton(SettingsText(kStrDown), this), 1632, QRect(buttonX, 52, buttonW, 24));
    connect_ = Named(new SkinButton(SettingsText(kStrConnect), this), 1065, QRect(buttonX, 118, buttonW, 24));

    Group(this, SettingsText(kStrOptions), QRect(8, 160, 440, 120));
    reconnect_ = Named(new QCheckBox(SettingsText(kStrReconnectAfterUnexpectedDisconnection), this), 1645,
                       QRect(18, 180, 400, 20));
    periodLabel_ = Label(this, SettingsText(kStrReconnectIn), QRect(18, 206, 90, 20), 1655);
    const int sliderX = std::max(110, FitWidth(periodLabel_, periodLabel_->text()) + 4);
    period_ = Named(new QSlider(Qt::Horizontal, this), 1654, QRect(sliderX, 206, 220, 20));
    period_->setRange(kMinRetryPeriod, kMaxRetryPeriod);
    periodText_ = Label(this, QString(), QRect(sliderX + 230, 206, TextWidth(this, SettingsText(kStr180Sec), 8), 20),
                        1656);
    countdown_ = Label(this, QString(), QRect(18, 230, 400, 20), 1657);
    countdown_->hide();
    ipv4_ = Named(new QCheckBox(QStringLiteral("IPV4"), this), 1659, QRect(18, 254, 80, 20));
    ipv6_ = Named(new QCheckBox(QStringLiteral("IPV6"), this), 1660, QRect(110, 254, 80, 20));

    core_->LoadSettings();
    reconnect_->setChecked(core_->AutoReconnect());
    period_->setValue(core_->RetryPeriod());
    ipv4_->setChecked(core_->Ip().v4);
    ipv6_->setChecked(core_->Ip().v6);

    QObject::connect(list_, &QTreeWidget::itemChanged, this, &CDial_ConnPage::OnItemChanged);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list_, &QWidget::customContextMenuRequested, this, &CDial_ConnPage::ShowWifiMenu);
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (filling_)
            return;
        const auto rows = list_->selectedItems();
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
        ShowCountdown();
        ShowButtons();
    });
    QObject::connect(period_, &QSlider::valueChanged, this, [this](int v) {
        core_->SetRetryPeriod(v);
        periodText_->setText(SettingsText(kStr1Sec).arg(core_->RetryPeriod()));
    });
    QObject::connect(&timer_.Timer(), &QTimer::timeout, this, [this] {
        core_->OnTick();
        ShowCountdown();
    });
    periodText_->setText(SettingsText(kStr1Sec).arg(core_->RetryPeriod()));
    Reload();
}

void CDial_ConnPage::showEvent(QShowEvent* event) {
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
        item->setCheckState(0, rows[i].checked ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>((rows[i].state << 16) | rows[i].type));
        item->setIcon(0, QPixmap::fromImage(images_.Image(rows[i].type)));
    }
    if (list_->SortColumn() >= 0) {
        list_->SortByColumn(-1, list_->SortAscending());  // a changed text keeps its place in the order
    } else {
        // Unsorted, the list shows the manager's order (which Up and Down change).
        for (int i = 0; i < kConnTypeCount; ++i) {
            QTreeWidgetItem* item = ItemOfType(rows[i].type);
            if (list_->indexOfTopLevelItem(item) != i)
                list_->insertTopLevelItem(i, list_->takeTopLevelItem(list_->indexOfTopLevelItem(item)));
        }
    }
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
    const bool on = core_->AutoReconnect();
    period_->setEnabled(on);
    periodLabel_->setEnabled(on);
    periodText_->setEnabled(on);
}

void CDial_ConnPage::ShowCountdown() {
    const QString text = core_->CountdownText();
    countdown_->setText(text);
    countdown_->setVisible(!text.isEmpty());
}

void CDial_ConnPage::OnItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0)
        return;
    const int row = RowOfItem(item);
    const bool checked = item->checkState(0) == Qt::Checked;
    if (row < 0 || core_->Rows()[row].checked == checked)
        return;
    core_->SetRowChecked(row, checked);
    ShowButtons();
    ShowCountdown();
}

void CDial_ConnPage::OnConnectClicked() {
    core_->SetIpChoice({ipv4_->isChecked(), ipv6_->isChecked()});
    CTwlDoc* doc = GetActiveDoc();
    core_->OnConnect(doc != nullptr ? doc->m_nModemType : 0);
    ipv4_->setChecked(core_->Ip().v4);
    ipv6_->setChecked(core_->Ip().v6);
    ShowButtons();
    ShowCountdown();
}

QMenu* CDial_ConnPage::BuildWifiMenu() {
    const int row = core_->Selected();
    if (row < 0 || !core_->Rows()[row].checked || core_->Rows()[row].type != CONN_TYPE_WIFI)
        return nullptr;
    if (wifi_ == nullptr) {
        ownWifi_ = MakeWiFiMgrBackend(ProgramWiFiMgr(mgr_));
        wifi_ = ownWifi_.get();
    }
    if (!icons_)
        icons_ = std::make_unique<WlanIconList>();
    const bool haveMgr = mgr_ == nullptr ? ownWifi_ == nullptr : ProgramWiFiMgr(mgr_) != nullptr;
    const int state = haveMgr ? wifi_->State() : 0;
    auto* menu = new QMenu(this);
    QAction* first = menu->addAction(core_->Rows()[row].state >= CONN_STATE_CONNECTING ? SettingsText(kStrDisconnect)
                                                                                        : SettingsText(kStrConnect));
    first->setData(kCmdWifiConnect);
    first->setEnabled(haveMgr && state >= CONN_STATE_FAILED);
    menu->addSeparator();
    const auto networks = wifi_->Networks();
    if (networks.empty()) {
        menu->addAction(SettingsText(kStrNoNetwork))->setData(kCmdFirstNetwork);
    }
    for (size_t i = 0; i < networks.size() && kCmdFirstNetwork + i <= 65535; ++i) {
        QAction* a = menu->addAction(networks[i].ssid.isEmpty() ? SettingsText(kStrHiddenNetwork) : networks[i].ssid);
        a->setData(static_cast<int>(kCmdFirstNetwork + i));
        const QImage bitmap = icons_->MenuBitmap(networks[i]);
        if (!bitmap.isNull())
            a->setIcon(QIcon(QPixmap::fromImage(bitmap)));
    }
    menu->addSeparator();
    QAction* refresh = menu->addAction(SettingsText(kStrRefresh));
    refresh->setData(kCmdWifiRefresh);
    QAction* profiles = menu->addAction(SettingsText(kStrProfiles));
    profiles->setData(kCmdWifiProfiles);
    refresh->setEnabled(haveMgr && state > 0);
    profiles->setEnabled(haveMgr && state > 0);
    openMenu_ = menu;
    QObject::connect(menu, &QMenu::triggered, this, [this, menu, empty = networks.empty()](QAction* a) {
        // A menu cancelled by a change of the rows or the network list acts
        // on nothing: its positions no longer name the same networks.
        if (openMenu_ != menu)
            return;
        const int id = a->data().toInt();
        if (id == kCmdWifiConnect) {
            OnConnectClicked();
        } else if (id == kCmdWifiRefresh) {
            auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage));
            if (auto* hotspots = settingsPage ? dynamic_cast<WifiHotspotsPage*>(settingsPage->PageAt(4, 1)) : nullptr)
                hotspots->OnRefresh();
        } else if (id == kCmdWifiProfiles) {
            if (auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage))) {
                settingsPage->ChooseCategory(4);
                settingsPage->ChooseTab(0);
            }
            if (FrameApi* frame = GetFrame())
                frame->OnCommand(kCmdSettingsView);
        } else if (id >= kCmdFirstNetwork && !empty) {
            ConnectNetwork(id - kCmdFirstNetwork);
        }
    });
    return menu;
}

void CDial_ConnPage::ShowWifiMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(BuildWifiMenu());
    if (menu)
        menu->exec(list_->viewport()->mapToGlobal(at));
}

void CDial_ConnPage::ConnectNetwork(int position) {
    const auto networks = wifi_->Networks();
    if (position < 0 || position >= static_cast<int>(networks.size()))
        return;
    const WlanNetworkEntry n = networks[position];
    if (n.state == CONN_STATE_CONNECTED)
        return;
    QString ssid = n.ssid;
    if (n.mode == 0) {
        WifiProfileDlg dlg(WifiProfileCore(*wifi_, n), this);
        // OK means the profile was saved: only then is there one to connect with.
        if (DoModalCounted(dlg) != kIdOk)
            return;
        ssid = dlg.Core().Record().ssid;
    }
    core_->ConnectWifi(ssid);
    ShowButtons();
    ShowCountdown();
}

void CDial_ConnPage::OnConnNotify(unsigned wParam, long lParam) {
    if (core_->OnConnNotify(wParam, lParam) && openMenu_) {
        QMenu* menu = openMenu_;
        openMenu_ = nullptr;
        menu->close();
    }
    if ((wParam & CONN_NOTIFY_STATE) && (wParam & 0xFF) != CONN_NOTIFY_SIGNAL) {
        for (int t = 0; t < kConnTypeCount; ++t)
            if (wParam & ConnTypeBit(t))
                if (const auto record = backend_->GetRecord(t))
                    ipFlow_.OnRecord(*record);
    }
    ShowRows();
}

void CDial_ConnPage::OnSysState(int sysState) {
    const int level = SysStateLevel(sysState);
    if (mgr_ != nullptr)
        mgr_->SetSysState(level);
    if (level == 3 || !worker_)
        return;
    if (asking_) {
        // The question is open: close it; the worker then runs nothing.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == SettingsText(kStrInformation))
                if (auto* box = qobject_cast<QDialog*>(w))
                    box->reject();
        return;
    }
    if (worker_->Stop(level == 2 ? 2000 : 5000))
        ShowSetterResult(false, {});
}

void CDial_ConnPage::StopReconnect() {
    core_->StopReconnect();
    ShowCountdown();
}

// ---- Statistics tab

CDial_Statistics::CDial_Statistics(CConnMgr* mgr, QWidget* parent) : QWidget(parent), mgr_(mgr) {
    // Columns as wide as their texts: captions, "data:", the amount,
    // "speed:", the rate; the last reset beside them.
    const int captionW = std::max({TextWidth(this, SettingsText(kStrDuration)), TextWidth(this, SettingsText(kStrUpload)),
                                   TextWidth(this, SettingsText(kStrDownload))}) + 6;
    const int dataX = std::max(90, 18 + captionW);
    const int amountX = dataX + std::max(40, TextWidth(this, QStringLiteral("data:"), 6));
    const int speedX = amountX + 110;
    const int rateX = speedX + std::max(45, TextWidth(this, QStringLiteral("speed:"), 6));
    const int resetX = std::max(400, rateX + 115);
    const int resetW = std::max(160, TextWidth(this, QStringLiteral("00:00:00 00/00/0000"), 8));
    Group(this, SettingsText(kStrRealTimeStatistics), QRect(8, 4, std::max(560, resetX + resetW + 8 - 8), 100));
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
    graphArea_ = new QWidget(this);
    graphArea_->setObjectName(ControlName(1629));
    graphArea_->setGeometry(8, 110, 560, 250);
    graphArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    graph_.Refresh(stats, (r.right() - 10) - (r.left() + 30));
    update();
}

void CDial_Statistics::paintEvent(QPaintEvent*) {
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
    const int64_t full = static_cast<int64_t>(graph_.Scale()) * 10;
    auto curve = [&](const std::deque<uint32_t>& samples, QColor colour) {
        QPolygon line;
        int x = x1;
        for (uint32_t v : samples) {
            line << QPoint(x, bottom - static_cast<int>(std::min<int64_t>(v, full) * (bottom - top) / full));
            x -= 2;
        }
        p.setPen(QPen(colour, 1));
        p.drawPolyline(line);
    };
    curve(graph_.Upload(), QColor(0, 255, 0));
    curve(graph_.Download(), QColor(255, 255, 0));
    p.setPen(cyan);
    const int lb = r.bottom();
    // The legend: each text as wide as the font makes it, a colour mark after
    // the two curves' names.
    int x = r.left() + 10;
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
    legend(SettingsText(kStrDownload), QColor(255, 255, 0));
    legend(SettingsText(kStrUpload), QColor(0, 255, 0));
    p.setPen(QPen(cyan, 2));
    p.drawRect(QRect(QPoint(x0, top), QPoint(x1, bottom)));
}

// ---- History tab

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

// ---- The page

ConnectionPage::ConnectionPage(CConnMgr* mgr, QWidget* parent, MessageLoop* loop)
    : SkinDialog(kDlgConnectionPage, parent), mgr_(mgr) {
    SetDesignSize(QSize(830, 420));
    frameMarker_ = new QWidget(this);
    frameMarker_->setObjectName(ControlName(1601));
    frameMarker_->setGeometry(10, 10, 810, 400);
    frameMarker_->hide();
    sheet_ = new CCustomSheet(this);
    connPage_ = new CDial_ConnPage(mgr_, nullptr);
    statsPage_ = new CDial_Statistics(mgr_, nullptr);
    historyPage_ = new CDial_SessionRecords(mgr_, nullptr);
    sheet_->addTab(connPage_, LoadString(kStrTabConnection));
    sheet_->addTab(statsPage_, LoadString(kStrTabStatistics));
    sheet_->addTab(historyPage_, LoadString(kStrTabHistory));
    sheet_->TabCtrl()->EnableOwnerDraw(kTabBackground);
    LayOut();

    CTwlDoc* doc = GetActiveDoc();
    if (loop == nullptr && doc != nullptr)
        loop = &doc->Loop();
    if (mgr_ != nullptr && loop != nullptr) {
        listener_ = CreateMessageWindow(*loop, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kMsgConnSheetState)
                OnSheetNotify(static_cast<unsigned>(w));
            else if (msg == kMsgConnPageState)
                connPage_->OnConnNotify(static_cast<unsigned>(w), static_cast<long>(l));
            return 0;
        });
        mgr_->AddListener(listener_, kMsgConnSheetState, ConnTypeBit(CONN_TYPE_PPP));
        mgr_->AddListener(listener_, kMsgConnPageState, 0xFFFFFFFFu);
    }
    // The modem's system state reaches the connection manager through this page.
    agent_ = settings::MakeSettingsAgent([this](unsigned id, int code, const CResponse* resp) {
                                             connPage_->OnAgentReply(id, code, resp);
                                         },
                                         [this](int reportId, const CUrcValue* value) {
                                             auto* v = dynamic_cast<const CUrcSysState*>(value);
                                             if (reportId == 1 && v != nullptr)
                                                 connPage_->OnSysState(static_cast<int>(v->m_value.first));
                                         });
    agent_->RegisterURC(1);
    connPage_->SetAgent(agent_.get());
}

ConnectionPage::~ConnectionPage() {
    if (listener_ != nullptr)
        DestroyWindow(listener_);
}

void ConnectionPage::StopReconnect() { connPage_->StopReconnect(); }

void ConnectionPage::OnSheetNotify(unsigned wParam) {
    if ((wParam & 0xFF) != CONN_NOTIFY_STATISTICS)
        return;
    QWidget* active = sheet_->currentWidget();
    if (active == statsPage_)
        statsPage_->Refresh();
    else if (active == historyPage_)
        historyPage_->Refresh(wParam != 0);
}

void ConnectionPage::resizeEvent(QResizeEvent* event) {
    SkinDialog::resizeEvent(event);
    LayOut();
}

void ConnectionPage::LayOut() { sheet_->setGeometry(frameMarker_->geometry()); }

}  // namespace twl::conn
