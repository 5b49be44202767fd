#pragma once
// The pages live above the application library, so the view cannot name
// them. Each page module registers a factory for its dialog id before the
// view's first update; a dialog id without a factory gets a plain host that
// shows the page's name.

#include <functional>

class QWidget;
namespace twl {
class CTwlDoc;
class SkinDialog;
}  // namespace twl

using PageFactory = std::function<twl::SkinDialog*(twl::CTwlDoc& doc, QWidget* parent)>;

void RegisterPageFactory(int dialogId, PageFactory factory);
// The factory registered for a dialog id; empty when none.
PageFactory FindPageFactory(int dialogId);
// Forgets every factory (tests that build views of their own).
void ClearPageFactories();
