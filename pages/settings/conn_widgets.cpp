#include "pages/settings/conn_widgets.h"

#include "app/ui/ui_services.h"
#include "pages/settings/settings_texts.h"

namespace twl::conn {

void ButtonRow(QWidget* parent, int x, int y, std::initializer_list<std::pair<int, StringId>> buttons, int minWidth) {
    for (const auto& [id, text] : buttons) {
        const QString t = SettingsText(text);
        const int w = ButtonWidth(parent, {t}, minWidth);
        Button(parent, id, t, QRect(x, y, w, 26));
        x += w + 10;
    }
}

bool AskDelete(QWidget* parent, const QString& name) {
    return AppMessageBox(parent, SettingsText(kStrDoYouWantToDelete).arg(name), QString(),
                         kMbYesNo | kMbIconQuestion) == kIdYes;
}

}  // namespace twl::conn
