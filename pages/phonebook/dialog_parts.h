#pragma once
// What the phonebook's dialogs share: their buttons and message boxes.

#include "app/ui/ui_services.h"

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace pbk {

// A button with the control id, not taking Enter by default.
QPushButton* Button(const QString& text, int id, QWidget* parent);
// OK (1) and Cancel (2) at the bottom right, calling accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout);
// The application's message box over owner.
void Message(QWidget* owner, const QString& text, unsigned type = twl::kMbOk | twl::kMbIconExclamation);

}  // namespace pbk
