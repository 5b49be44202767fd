// The Connection tab's side of the address setter: the flow's requests to
// the agent, the worker thread's questions and outcome brought to the UI
// thread, the "Setting..." window, and the stop on a change of the system
// state.

#include "pages/settings/conn_connection_tab.h"

#include "app/ui/ui_services.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_texts.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"
#include "platform/ini.h"
#include "platform/trace.h"

#include <QApplication>
#include <QLabel>

namespace twl::conn {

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

}  // namespace twl::conn
