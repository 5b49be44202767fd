#pragma once
// The base of the phone panel's sub-panels: one shared background picture,
// show/hide/place operations, one notification message to the parent panel,
// and five virtual operations through which the panel hands its keys and
// buttons to the sub-panel on top.

#include "app/ui/ids.h"
#include "app/ui/skin_dialog.h"

#include <QImage>

#include <functional>

namespace twl {

inline constexpr int kSubPanelHidden = 10;  // notification code: the sub-panel hid itself
inline constexpr ImageId kSubPanelBackground{309};

// The parent panel's side of WM_SUBPANEL_NOTIFY (code, sub-panel); its answer
// is returned to the sender.
class SubPanelHost {
public:
    virtual ~SubPanelHost() = default;
    virtual long OnSubPanelNotify(int code, void* lParam) = 0;
};

class SubPanelBase : public SkinDialog {
    Q_OBJECT
public:
    SubPanelBase(int dialogId, QWidget* parent);
    ~SubPanelBase() override;

    virtual bool HandleKey(int ch);
    virtual void HandleOk();
    virtual void HandleCancel();
    virtual void EnableInput(bool enable);
    virtual int Query();

    // Loads the shared background (done at initialisation).
    void InitPanel();
    bool IsShown() const;
    void Hide();
    bool MoveTo(const QRect& rectInParent);
    // Sends the code to the parent panel; 0 without a host.
    long NotifyParent(int code, void* lParam);
    void SetHost(SubPanelHost* host) { host_ = host; }

    // The shared background; null before the first initialisation and after
    // the last sub-panel is gone.
    static const QImage* SharedBackground();
    static int LiveCount();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SubPanelHost* host_ = nullptr;
};

}  // namespace twl
