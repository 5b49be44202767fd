#pragma once
// The settings page (dialog 132): a category list on the left and a tab
// control on the right that shows the setting pages of the chosen category,
// one to three tabs each. It creates, places, shows and hides the pages and
// tells them when they become visible; the pages do their own work.

#include "app/page_api.h"
#include "app/ui/ids.h"
#include "app/ui/skin_dialog.h"

#include <QStringList>

#include <array>
#include <functional>

class CResponse;

namespace twl {
class SkinListCtrl;
class SkinTabCtrl;

namespace settings {
class SettingPageBase;
class GeneralSettingsPage;
class BroadcastSettingsPage;

inline constexpr int kCategoryCount = 8;
inline constexpr int kTabSlots = 3;
inline constexpr int kBroadcastCategory = 6;

// One tab slot of the table: category, slot, title and how its page is
// made. A connection page fills its slot with one more line in the table in
// settings_page.cpp.
struct TabSlotSpec {
    int category;
    int slot;
    StringId title;  // its text shows "&&" as one "&"
    std::function<SettingPageBase*(QWidget* parent)> make;
};

class SettingsPage final : public SkinDialog, public GeneralSettingsPageApi, public CbsInfoApi {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent);
    ~SettingsPage() override;

    bool IsSimLockEnabled() override;

    // The category list's row was chosen.
    void ChooseCategory(int category);
    // The tab of the current category was chosen (no activation call).
    void ChooseTab(int tab);
    // A cell broadcast reply the message page fetched (reference released
    // here); its leading text is a channel number.
    void OnCbsInfo(CResponse* reply) override;
    void OnCbsText(const QString& text);

    // Enables or disables the category list and the tabs while a popup of a
    // setting page takes the input.
    void EnableInput(bool enable);

    int CurrentCategory() const { return current_; }
    SkinListCtrl* CategoryList() const { return categories_; }
    SkinTabCtrl* Tabs() const { return tabs_; }
    QWidget* TabArea() const { return tabArea_; }
    SettingPageBase* PageAt(int category, int slot) const { return slots_[category][slot].page; }
    QString TitleAt(int category, int slot) const { return slots_[category][slot].title; }
    GeneralSettingsPage* General() const;
    BroadcastSettingsPage* Broadcast() const;
    const QStringList& PendingCbs() const { return pending_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Slot {
        QString title;
        SettingPageBase* page = nullptr;
    };
    void LayOutPages();
    void TellFocusedTab(bool shown);

    SkinListCtrl* categories_;
    QWidget* tabArea_;
    SkinTabCtrl* tabs_;
    std::array<std::array<Slot, kTabSlots>, kCategoryCount> slots_{};
    std::vector<SettingPageBase*> pages_;
    int current_ = -1;
    QStringList pending_;
};

}  // namespace settings
}  // namespace twl
