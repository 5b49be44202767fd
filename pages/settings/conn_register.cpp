/*
 * Registers a factory that looks up the connection manager anew for each page, passing null on
 * without one.
 */
#include "pages/settings/conn_register.h"

#include "app/page_registry.h"
#include "app/ui/ui_host.h"
#include "pages/settings/conn_page.h"

void RegisterConnectionPages() {
    RegisterPageFactory(twl::kDlgConnectionPage, [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* {
        return new twl::conn::ConnectionPage(twl::conn::ProgramConnMgr(), parent);
    });
}
