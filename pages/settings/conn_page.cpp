/*
 * Builds the tab sheet and carries outside events to its tabs. The connection manager's
 * notifications arrive as messages at a window this page creates on the given loop: one message
 * number feeds the Connection tab, the other refreshes Statistics or History. Modem replies and
 * the system state take a separate path through the settings agent and go to the Connection tab
 * alone. Both paths call straight into the tabs, so the tabs are created before either path is
 * opened.
 */
#include "pages/settings/conn_page.h"

#include "app/document.h"
#include "app/manager_adapters.h"
#include "app/ui/skin_controls.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/conn_mgr.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/setting_page_base.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"

namespace twl::conn {

namespace {

const QColor kTabBackground(219, 234, 239);

}  // namespace

// Null without a document, and also when the document's connection service is not a
// ConnManagerService, since the pointer cast then yields null.
CConnMgr* ProgramConnMgr() {
    CTwlDoc* doc = GetActiveDoc();
    auto* service = doc != nullptr ? dynamic_cast<ConnManagerService*>(&doc->Conn()) : nullptr;
    return service != nullptr ? &service->Manager() : nullptr;
}

ConnectionPage::ConnectionPage(CConnMgr* mgr, QWidget* parent, MessageLoop* loop)
    : SkinDialog(kDlgConnectionPage, parent), mgr_(mgr) {
    SetDesignSize(settings::kFramePageArea);
    frameMarker_ = new QWidget(this);
    frameMarker_->setObjectName(ControlName(1601));
    // The hidden marker only holds a rectangle, the page area less 8 pixels on each side, which
    // LayOut copies to the sheet.
    frameMarker_->setGeometry(QRect(QPoint(0, 0), settings::kFramePageArea).adjusted(8, 8, -8, -8));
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
    // Without a manager or a loop there is no window, listener_ stays null and the destructor has
    // nothing to destroy.
    if (mgr_ != nullptr && loop != nullptr) {
        listener_ = CreateMessageWindow(*loop, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kMsgConnSheetState)
                OnSheetNotify(static_cast<unsigned>(w));
            else if (msg == kMsgConnPageState)
                connPage_->OnConnNotify(static_cast<unsigned>(w), static_cast<long>(l));
            return 0;
        });
        // One window is registered twice under different message numbers, which is how the handler
        // tells the two streams apart.
        mgr_->AddListener(listener_, kMsgConnSheetState, ConnTypeBit(CONN_TYPE_PPP));
        mgr_->AddListener(listener_, kMsgConnPageState, 0xFFFFFFFFu);
    }
    // The modem's system state reaches the connection manager through this page.
    agent_ = settings::MakeSettingsAgent([this](unsigned id, int code, const CResponse* resp) {
                                             connPage_->OnAgentReply(id, code, resp);
                                         },
                                         [this](int reportId, const CUrcValue* value) {
                                             // The cast gives null for a value of another kind, so
                                             // a report without a system state is dropped.
                                             auto* v = dynamic_cast<const CUrcSysState*>(value);
                                             if (reportId == 1 && v != nullptr)
                                                 connPage_->OnSysState(static_cast<int>(v->m_value.first));
                                         });
    agent_->RegisterURC(1);
    connPage_->SetAgent(agent_.get());
}

ConnectionPage::~ConnectionPage() {
    // The window's handler captures this page, so the window goes while the tabs still exist.
    if (listener_ != nullptr)
        DestroyWindow(listener_);
}

void ConnectionPage::StopReconnect() { connPage_->StopReconnect(); }

void ConnectionPage::OnSheetNotify(unsigned wParam) {
    // Only the low byte names the notification; higher bits do not affect the comparison.
    if ((wParam & 0xFF) != CONN_NOTIFY_STATISTICS)
        return;
    // Only the tab in front is refreshed; with Connection in front nothing happens here.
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
