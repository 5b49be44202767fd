/*
 * Declares the page that shows a BroadcastCore's state and passes replies, reports and user input
 * to it. Changes go into the core, and Sync copies them back to the widgets.
 */
#pragma once
// The cell broadcast page: receive mode, languages and channels.

#include "pages/settings/broadcast_core.h"
#include "pages/settings/channel_list_ctrl.h"
#include "pages/settings/setting_page_base.h"

#include <memory>

class QListWidget;
class QRadioButton;

namespace twl {
namespace settings {

class BroadcastSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit BroadcastSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    void AddChannel(const QString& number);
    void AddChannels(const QStringList& numbers);
    void Set();
    BroadcastCore& Core() { return *core_; }
    EditableListCtrl* List() const { return channels_; }
    QListWidget* Languages() const { return languages_; }

private:
    void Sync();
    // The list control keeps a reference to this core's channel list, so the core must not be
    // replaced while the page lives.
    std::unique_ptr<BroadcastCore> core_;
    QRadioButton* on_;
    QRadioButton* off_;
    QListWidget* languages_;
    EditableListCtrl* channels_;
};

}  // namespace settings
}  // namespace twl
