#include "pages/settings/conn_widgets.h"

#include "app/ui/ui_services.h"
#include "pages/settings/settings_texts.h"

namespace twl::conn {

bool AskDelete(QWidget* parent, const QString& name) {
    return AppMessageBox(parent, SettingsText(kStrDoYouWantToDelete).arg(name), QString(),
                         kMbYesNo | kMbIconQuestion) == kIdYes;
}

}  // namespace twl::conn
