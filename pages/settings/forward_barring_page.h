#pragma once
// The call forwarding and call barring page.

#include "pages/settings/setting_page_base.h"

namespace twl {
namespace settings {

class ForwardBarringPage final : public PromptPageBase {
    Q_OBJECT
public:
    explicit ForwardBarringPage(QWidget* parent);
    void PressButton(int controlId) override;

private:
    void Enable(bool enable) override;
    int reason_ = -1;
    int facility_ = -1;
};

}  // namespace settings
}  // namespace twl
