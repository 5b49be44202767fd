#pragma once
// The call cost and call waiting page.

#include "pages/settings/setting_page_base.h"

namespace twl {
namespace settings {

class CostWaitingPage final : public PromptPageBase {
    Q_OBJECT
public:
    explicit CostWaitingPage(QWidget* parent);
    void Activate(bool show) override;
    void PressButton(int controlId) override;

private:
    void Enable(bool enable) override;
    int cost_ = -1;
};

}  // namespace settings
}  // namespace twl
