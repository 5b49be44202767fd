/*
 * Drives a two-level chooser: the category list on the left decides which tabs appear on the
 * right, and the tab bar decides which setting page is visible. The constructor creates the pages
 * up front from a table, hidden, and files them in slots_ by category and slot. Selecting a list
 * row runs ChooseCategory, which puts away the old category's pages, rebuilds the tabs and
 * activates the first page; a changed tab runs ChooseTab. Showing or hiding the whole dialog
 * activates or deactivates the page under the current tab. Channel numbers from cell broadcasts
 * wait in pending_ unless the broadcast category is open.
 */
#include "pages/settings/settings_page.h"

#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_broadcast.h"
#include "pages/settings/dialup_pages.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/wifi_pages.h"

#include <QResizeEvent>

namespace twl::settings {

namespace {

// Wraps a page's constructor, so the table can name page types without creating any page until the
// dialog supplies a parent.
template <class P>
std::function<SettingPageBase*(QWidget*)> Make() {
    return [](QWidget* parent) -> SettingPageBase* { return new P(parent); };
}

// The tab table, in the order the pages are created. Categories 3
// ("Profile") and 4 ("Wi-Fi") get their connection pages here too.
const std::vector<TabSlotSpec>& TabTable() {
    // Category and slot index slots_ directly, so they must stay below kCategoryCount and
    // kTabSlots. Each category needs a slot 0, the page ChooseCategory opens first. General() and
    // Broadcast() cast the pages at {0, 0} and {6, 0} without a check, so those two rows must keep
    // their types.
    static const std::vector<TabSlotSpec> table = {
        {0, 0, kStrTabGeneral, Make<GeneralSettingsPage>()},
        {1, 0, kStrTabForwardBarring, Make<ForwardBarringPage>()},
        {1, 1, kStrTabCostWaiting, Make<CostWaitingPage>()},
        {2, 0, kStrTabNetwork, Make<NetworkSettingsPage>()},
        {3, 0, kStrTabProfile, Make<conn::DialProfilesPage>()},
        {4, 0, kStrTabInterfacesProfiles, Make<conn::WifiInterfacesPage>()},
        {4, 1, kStrTabHotspots, Make<conn::WifiHotspotsPage>()},
        {5, 0, kStrTabSms, Make<SmsSettingsPage>()},
        {6, 0, kStrTabBroadcast, Make<BroadcastSettingsPage>()},
        {7, 0, kStrTabEtws, Make<EtwsSettingsPage>()},
    };
    return table;
}

// The position in this array is the category number used in TabTable(), so both must be reordered
// together.
const StringId kCategories[kCategoryCount] = {kStrTabGeneral, kStrCategoryCall,    kStrTabNetwork,
                                              kStrTabProfile, kStrCategoryWifi,    kStrTabSms,
                                              kStrCategoryBroadcast, kStrTabEtws};

const QColor kTabBackground(219, 234, 239);
// The category column is 200 wide; the list shows as much of it as its
// texts need, and the setting pages take the rest of the page area.
constexpr int kColumnWidth = 200;
// The page width is fixed and the list gets the rest. The margins are 8 left of the list, 12
// between list and tab area, 4 + 4 around the page and 8 at the right edge, 36 in all; LayOutPages
// repeats the same numbers.
constexpr int kListWidth = kFramePageArea.width() - 8 - 12 - 8 - 8 - kSettingPageSize.width();

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : SkinDialog(132, parent) {
    SetDesignSize(kFramePageArea);
    categories_ = new SkinListCtrl(this);
    categories_->setObjectName(ControlName(1641));
    categories_->setRootIsDecorated(false);
    categories_->InsertColumn(0, LoadString(kStrCategoryTitle), Qt::AlignLeft, kColumnWidth);
    categories_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabArea_ = new QWidget(this);
    tabs_ = new SkinTabCtrl(tabArea_);
    tabs_->setObjectName(ControlName(1642));
    tabs_->EnableOwnerDraw(kTabBackground);
    for (const TabSlotSpec& row : TabTable()) {
        SettingPageBase* page = row.make(tabArea_);
        // Hidden explicitly, since Qt would otherwise show every child together with the dialog.
        page->hide();
        // The tab bar shows "&&" as one "&", as the string table means it.
        slots_[row.category][row.slot] = {LoadString(row.title), page};
        pages_.push_back(page);
    }
    for (int i = 0; i < kCategoryCount; ++i) categories_->AddRow({LoadString(kCategories[i])}, i);
    connect(categories_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> sel = categories_->selectedItems();
        // Rows carry their category: a click on the title re-sorts them.
        if (!sel.isEmpty()) ChooseCategory(static_cast<int>(SkinListCtrl::ItemData(sel.first())));
    });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { ChooseTab(tab); });
    // Pages get their geometry before the first one is shown by the selection below.
    LayOutPages();
    categories_->setCurrentItem(categories_->topLevelItem(0));
    // Selecting row 0 normally reaches ChooseCategory through the signal connected above; this
    // covers the case where the selection did not change and no signal came.
    if (current_ != 0) ChooseCategory(0);
}

SettingsPage::~SettingsPage() = default;

GeneralSettingsPage* SettingsPage::General() const { return static_cast<GeneralSettingsPage*>(slots_[0][0].page); }

BroadcastSettingsPage* SettingsPage::Broadcast() const {
    return static_cast<BroadcastSettingsPage*>(slots_[kBroadcastCategory][0].page);
}

bool SettingsPage::IsSimLockEnabled() { return General()->IsSimLockEnabled(); }

void SettingsPage::ChooseCategory(int category) {
    if (category < 0 || category >= kCategoryCount) return;
    if (current_ >= 0) {
        // Each page of the old category is deactivated, not just the visible one, because a page
        // behind another tab may still have a dialog open.
        for (const Slot& s : slots_[current_]) {
            if (s.page == nullptr) continue;
            s.page->hide();
            s.page->Activate(false);
        }
    }
    // Removing and adding tabs changes the current index; unblocked, that would run ChooseTab
    // halfway through the rebuild. It also silences setCurrentIndex(0), so the first page is shown
    // by hand below.
    const QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    current_ = category;
    // A category chosen by the program (the Wi-Fi menu's "Profiles...") is
    // the one the list marks.
    for (int i = 0; i < categories_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = categories_->topLevelItem(i);
        if (static_cast<int>(SkinListCtrl::ItemData(item)) == category && !item->isSelected()) {
            // Without the block, marking the row would call ChooseCategory again from inside
            // itself.
            const QSignalBlocker quiet(categories_);
            categories_->setCurrentItem(item);
        }
    }
    for (const Slot& s : slots_[category]) {
        if (s.page != nullptr) tabs_->addTab(s.title);
    }
    tabs_->setCurrentIndex(0);
    if (SettingPageBase* first = slots_[category][0].page) {
        first->show();
        first->Activate(true);
    }
    if (category == kBroadcastCategory) Broadcast()->AddChannels(pending_);
}

void SettingsPage::ChooseTab(int tab) {
    if (current_ < 0) return;
    // Counts filled slots only, because ChooseCategory adds tabs only for those. In category 4,
    // tab 1 shows slot 1 and hides slot 0; the empty slot 2 is passed over.
    int shownIndex = 0;
    for (const Slot& s : slots_[current_]) {
        if (s.page == nullptr) continue;
        s.page->setVisible(shownIndex == tab);
        ++shownIndex;
    }
}

void SettingsPage::OnCbsText(const QString& text) {
    // What counts is the chosen category, not whether the dialog is visible.
    if (current_ != kBroadcastCategory) {
        pending_ << text;
    } else {
        Broadcast()->AddChannel(text);
    }
}

void SettingsPage::OnCbsInfo(CResponse* reply) {
    if (reply == nullptr) return;
    if (auto* v = dynamic_cast<CRespType<CBSInfo>*>(reply)) OnCbsText(v->m_value.etwsChannel);
    // The reference is given back whatever the reply's type, so the caller must not use the reply
    // afterwards on the strength of that reference.
    reply->Release();
}

void SettingsPage::EnableInput(bool enable) {
    categories_->setEnabled(enable);
    tabs_->setEnabled(enable);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    SkinDialog::resizeEvent(event);
    LayOutPages();
}

void SettingsPage::LayOutPages() {
    categories_->setGeometry(8, 8, kListWidth, height() - 16);
    tabArea_->setGeometry(kListWidth + 20, 8, width() - kListWidth - 28, height() - 16);
    tabs_->setGeometry(0, 0, tabArea_->width(), 25);
    const QRect client = tabArea_->rect().adjusted(4, 25, -4, -4);
    // Hidden pages are sized too, so switching tab or category needs no new layout.
    for (SettingPageBase* page : pages_) page->setGeometry(client);
}

// Finds the page by the same counting of filled slots as ChooseTab and passes the dialog's
// visibility on to that one page.
void SettingsPage::TellFocusedTab(bool shown) {
    if (current_ < 0 || tabs_->currentIndex() < 0) return;
    int index = 0;
    for (const Slot& s : slots_[current_]) {
        if (s.page == nullptr) continue;
        if (index++ == tabs_->currentIndex()) s.page->Activate(shown);
    }
}

void SettingsPage::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    SetMainStatusText(SettingsText(kStrReady));
    TellFocusedTab(true);
}

void SettingsPage::hideEvent(QHideEvent* event) {
    SkinDialog::hideEvent(event);
    // Lets the page hide a dialog it has standing over the window; showEvent brings it back.
    TellFocusedTab(false);
}

}  // namespace twl::settings
