#pragma once
// The Connection page (dialog 131): a sheet with the tabs Connection (the
// connection list with automatic reconnection), Statistics (duration,
// traffic and the speed graph) and History (totals and session records).
// The widgets show what the cores in conn_list_core.h and stats_core.h hold.

#include "app/page_api.h"
#include "app/ui/skin_dialog.h"
#include "pages/settings/conn_connection_tab.h"
#include "pages/settings/conn_history_tab.h"
#include "pages/settings/conn_statistics_tab.h"
#include "platform/msg_window.h"

#include <memory>

namespace twl {
class CCustomSheet;
class MessageLoop;

namespace settings {
class SettingsAgent;
}

namespace conn {

inline constexpr unsigned kMsgConnSheetState = 8751;
inline constexpr unsigned kMsgConnPageState = 7752;

// The program's connection manager; null without one.
CConnMgr* ProgramConnMgr();

class ConnectionPage final : public SkinDialog, public ConnectionPageApi {
public:
    // loop: where the manager's notifications arrive (null: the document's).
    ConnectionPage(CConnMgr* mgr, QWidget* parent, MessageLoop* loop = nullptr);
    ~ConnectionPage() override;

    void StopReconnect() override;
    // The connection manager's statistics notification (message 8751).
    void OnSheetNotify(unsigned wParam);

    CCustomSheet* Sheet() const { return sheet_; }
    CDial_ConnPage* Connection() const { return connPage_; }
    CDial_Statistics* Statistics() const { return statsPage_; }
    CDial_SessionRecords* History() const { return historyPage_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    CConnMgr* mgr_;
    QWidget* frameMarker_;
    CCustomSheet* sheet_;
    CDial_ConnPage* connPage_;
    CDial_Statistics* statsPage_;
    CDial_SessionRecords* historyPage_;
    HWND listener_ = nullptr;
    std::unique_ptr<settings::SettingsAgent> agent_;
};

}  // namespace conn
}  // namespace twl
