/*
 * Gives the page registry one factory for each of three dialog ids; no dialog is built during
 * registration, and each factory call creates a new one with the document and parent it is handed.
 */
#include "pages/call/register.h"

#include "app/page_registry.h"
#include "app/ui/ui_host.h"
#include "pages/call/call_history_page.h"
#include "pages/call/main_page.h"
#include "pages/call/phone_panel.h"

void RegisterCallPages() {
    RegisterPageFactory(twl::kDlgPhonePanel, [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* {
        return new PhonePanel(doc, parent);
    });
    RegisterPageFactory(twl::kDlgMainPage, [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* {
        return new MainPage(doc, parent);
    });
    RegisterPageFactory(twl::kDlgCallHistoryPage, [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* {
        return new CHFormView(doc, parent);
    });
}
