/*
 * Hands the page registry a factory that creates a new SmsPage for kDlgMessagePage on each call.
 */
#include "pages/message/register.h"

#include "app/page_registry.h"
#include "app/ui/ui_host.h"
#include "pages/message/sms_page.h"

void RegisterMessagePages() {
    RegisterPageFactory(twl::kDlgMessagePage,
                        [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* { return new msg::SmsPage(doc, parent); });
}
