/*
 * Ties the settings dialog id to a factory that builds a SettingsPage under the given parent.
 */
#include "pages/settings/register.h"

#include "app/page_registry.h"
#include "app/ui/ui_host.h"
#include "pages/settings/settings_page.h"

void RegisterSettingsPages() {
    RegisterPageFactory(twl::kDlgSettingsPage, [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* {
        return new twl::settings::SettingsPage(parent);
    });
}
