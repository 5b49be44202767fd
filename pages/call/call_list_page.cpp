/*
 * Shows the current calls as rows of name or number and duration, with a button bar and a context
 * menu that offer the same commands. Each row carries its call's index as item data, and
 * selection, duration updates and commands all go by that index rather than by row position.
 * ShowCalls rebuilds the rows, and a change of selection or width recomputes which commands are
 * enabled. A chosen command goes through RunCommand to the phone panel with the selected indexes;
 * while panel_ is null every command stays disabled.
 */
#include "pages/call/call_list_page.h"

#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"
#include "app/ui/string_table.h"
#include "modem/agent/call_list.h"
#include "pages/call/call_texts.h"
#include "pages/call/call_views.h"
#include "pages/call/phone_panel.h"

#include <QMenu>

namespace {

constexpr int kListControl = 1507;
constexpr int kButtonWidth = 25;
constexpr int kBarHeight = 30;
constexpr int kBarGap = 10;

const CCall* FindCall(const CCallList& calls, int index) {
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        if (c->m_nIndex == index) {
            return c;
        }
    }
    return nullptr;
}

QString DurationText(const CCall& call) {
    QString text;
    call.GetDuration(text);
    return text;
}

}  // namespace

CallListPage::CallListPage(QWidget* parent) : QWidget(parent) {
    list_ = new twl::SkinListCtrl(this);
    list_->setObjectName(twl::ControlName(kListControl));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->InsertColumn(0, twl::LoadString(call_text::kNameNumber), Qt::AlignLeft, 150);
    list_->InsertColumn(1, twl::LoadString(call_text::kDuration), Qt::AlignLeft, 100);
    twl::CreateImageListFromBitmap(icons_, twl::ImageId{314}, 16, 16);
    list_->setIconSize(QSize(16, 16));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CallListPage::OnSelectionChanged);

    menu_ = new QMenu(this);
    for (int i = 0; i < kCallCommandCount; ++i) {
        // Command ids run consecutively from kFirstCallCommand, and each id is also the string id
        // of its menu text.
        const int id = kFirstCallCommand + i;
        QAction* action = menu_->addAction(twl::PromptPart(twl::LoadString(twl::StringId{static_cast<uint32_t>(id)})));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    }
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });

    bar_ = new twl::ImageButtonBar(this);
    barLists_.Load(twl::ImageId{330}, twl::ImageId{331}, twl::ImageId{329}, twl::ImageId{328}, kButtonWidth, 24);
    barLists_.AttachTo(*bar_);
    // One slot per command, so each keeps its own image; a dropped command
    // leaves its slot empty, which takes no room.
    bar_->AddItemRecord({0, 3, 0, kCallCommandCount, kButtonWidth});
    connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { RunCommand(id); });
    RefreshCommands();
}

CallListPage::~CallListPage() = default;

void CallListPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Inside the page's margins: the list above, the bar 10 pixels below it.
    const QRect area = contentsRect();
    // The 40 is kBarHeight plus kBarGap. With an area 200 high from 0, the list takes 0 to 159 and
    // the bar starts at 170; bottom() is the last row inside the list, hence the + 1 below.
    list_->setGeometry(area.left(), area.top(), area.width(), std::max(0, area.height() - 40));
    bar_->setGeometry(area.left(), list_->geometry().bottom() + 1 + kBarGap, area.width(), kBarHeight);
    // The bar's width decides how many buttons fit, so they are chosen anew.
    RefreshCommands();
}

void CallListPage::ShowCalls(const CCallList& calls) {
    // Clearing and reselecting emit selection signals; the flag makes OnSelectionChanged ignore
    // them, or selectedIndex_ would be lost before its row is found again.
    rebuilding_ = true;
    list_->setUpdatesEnabled(false);
    list_->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (int index : CallRowOrder(calls)) {
        const CCall* call = FindCall(calls, index);
        if (call == nullptr) {
            continue;
        }
        const QString name = call->m_strAlpha.isEmpty() ? call->m_strNumber : call->m_strAlpha;
        QTreeWidgetItem* row = list_->AddRow({name, DurationText(*call)}, static_cast<quintptr>(index));
        const QIcon icon = icons_.Icon(CallRowIcon(calls, *call));
        if (!icon.isNull()) {
            row->setIcon(0, icon);
        }
        if (index == selectedIndex_) {
            reselect = row;
        }
    }
    // Only the last selected call is selected again after a rebuild, even if several were; if it
    // has gone, selectedIndex_ falls back to -1.
    if (reselect != nullptr) {
        reselect->setSelected(true);
        list_->setCurrentItem(reselect);
    } else {
        selectedIndex_ = -1;
    }
    list_->setUpdatesEnabled(true);
    rebuilding_ = false;
    // Needed here because OnSelectionChanged returned early during the rebuild.
    RefreshCommands();
}

// Rewrites the duration cells in place, so rows and selection stay. A row whose call is gone or
// not connected keeps its text.
void CallListPage::RefreshDurations(const CCallList& calls) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        const CCall* call = FindCall(calls, static_cast<int>(twl::SkinListCtrl::ItemData(row)));
        if (call != nullptr && call->IsConnected()) {
            row->setText(1, DurationText(*call));
        }
    }
}

// Returns the indexes in row order, except that the current row, if selected, is moved to the end:
// rows 1, 2, 3 with 2 current give 1, 3, 2. OnSelectionChanged relies on back() being that call.
std::vector<int> CallListPage::SelectedIndexes() const {
    std::vector<int> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        if (row->isSelected()) {
            out.push_back(static_cast<int>(twl::SkinListCtrl::ItemData(row)));
        }
    }
    // The selected call is the last one selected.
    if (const QTreeWidgetItem* current = list_->currentItem(); current != nullptr && current->isSelected()) {
        const int index = static_cast<int>(twl::SkinListCtrl::ItemData(current));
        std::erase(out, index);
        out.push_back(index);
    }
    return out;
}

void CallListPage::OnSelectionChanged() {
    if (rebuilding_) {
        return;
    }
    const std::vector<int> selected = SelectedIndexes();
    selectedIndex_ = selected.empty() ? -1 : selected.back();
    RefreshCommands();
}

bool CallListPage::CommandEnabled(int id) const {
    const int i = id - kFirstCallCommand;
    // The range check comes first, so an id outside the call commands gives false instead of
    // reaching the array.
    return i >= 0 && i < kCallCommandCount && enabled_[static_cast<size_t>(i)];
}

void CallListPage::RefreshCommands() {
    if (panel_ != nullptr) {
        enabled_ = CallCommandStates(panel_->Core().Checks(), SelectedIndexes());
    } else {
        enabled_.fill(false);
    }
    QList<int> buttons(kCallCommandCount, 0);
    // A width of 130 leaves room for 130 / 25 = 5 buttons. A command that is not chosen keeps 0 in
    // its slot, so the others stay in theirs.
    for (int id : CallBarCommands(enabled_, std::max(0, bar_->width() / kButtonWidth))) {
        buttons[id - kFirstCallCommand] = id;
    }
    bar_->SetButtons(buttons);
    for (int id : buttons) {
        if (id != 0) {
            bar_->SetButtonState(id, CommandEnabled(id) ? 1 : 0);
        }
    }
    for (QAction* action : menu_->actions()) {
        action->setEnabled(CommandEnabled(action->data().toInt()));
    }
    bar_->update();
}

void CallListPage::RunCommand(int id) {
    // Bar and menu both end here, so the state is checked once for both.
    if (panel_ == nullptr || !CommandEnabled(id)) {
        return;
    }
    panel_->RunCallCommand(id, SelectedIndexes());
}
