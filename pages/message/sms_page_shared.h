#pragma once
// What the message page's source files share.

#include "app/page_api.h"
#include "app/ui/ui_host.h"

#include <QString>

namespace msg::page {

// Said after a failure when the message went to "Draft".
inline const QString kKeptInDraft = QStringLiteral("The message is kept in \"Draft\".");

inline twl::FrameApi* Frame() {
    return twl::GetFrame();
}

// The phone panel page (calls and the new-message alert), when there is one.
inline LcdWindowPanelApi* PhonePanel() {
    return dynamic_cast<LcdWindowPanelApi*>(twl::GetPageByDialogId(twl::kDlgPhonePanel));
}

}  // namespace msg::page
