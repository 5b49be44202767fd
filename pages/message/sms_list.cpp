/*
 * Shows the messages of one folder, or the complete cell broadcasts, as rows that each carry the
 * address of their record, and carries out the page's actions on the selected ones. Message rows
 * hold no text: painting and sorting read the record, so BeforeRowsRead must first weed out rows
 * whose record has left the store, which it notices when StoreRevision differs from rowsRevision_.
 * itemOf_ leads from a record to its row and has to change together with the rows. The list's own
 * changes to the store run inside KnownChange and are followed row by row, while transfers that
 * involve the modem are handed to the host. Since a question or an open menu lets reports in,
 * actions that wait for one hold references and look the records up again afterwards.
 */
#include "pages/message/sms_list.h"

#include <QFontMetrics>
#include <QHeaderView>

#include "app/core/record_funcs.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin.h"
#include "app/ui/skin_menu.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/cb_message.h"
#include "modem/data/sms_message.h"
#include "pages/message/cb_join.h"
#include "pages/message/operation_chain.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_texts.h"

#include <QContextMenuEvent>
#include <QStyleOptionMenuItem>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>

#include <algorithm>
#include <map>

#include <mutex>
#include <unordered_set>

namespace msg {
namespace {

// UpdateCount passes this string id for ordinary folders; in broadcast mode and on the root and
// the two group folders it passes 0 instead.
constexpr int kCountText = 34613;
const QString kSureToDelete = QStringLiteral("Are you sure to delete?");

// Puts a message on one line for its row. The pair "\r\n" is replaced first so that it becomes one
// space: "a\r\nb" gives "a b". Replacing '\n' first would leave the '\r' in the text.
QString MessageText(const SMSMessage& m) {
    QString text = ContentOf(m).text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

// The icon size has to be set before SetColumns, which adds the icon's width to the first column.
SmsMessageList::SmsMessageList(MessageListHost& host, QWidget* parent) : twl::SkinListCtrl(parent), host_(host) {
    setObjectName(twl::ControlName(1558));
    setIconSize(QSize(18, 18));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    twl::CreateImageListFromBitmap(images_, twl::ImageId{339}, 18, 18);
    SetColumns(kMessageMode);
}

// Apart from the member's initial value, mode_ is set here alone. It decides which record type the
// item data is cast to, so rows of the other mode must be gone before this runs; ShowFolder and
// ShowBroadcast call ClearRows first.
void SmsMessageList::SetColumns(Mode mode) {
    mode_ = mode;
    setColumnCount(0);
    // Each column is as wide as its title and the text it usually shows, so
    // that all of them fit the page; the message column takes the rest.
    const QFontMetrics fm(font());
    // Takes the wider of title and sample and adds 8 pixels: a title of 30 and a sample of 90 give
    // a column of 98.
    const auto fit = [&](const QString& title, const QString& sample) {
        return std::max(fm.horizontalAdvance(title), fm.horizontalAdvance(sample)) + 8;
    };
    // An arbitrary time with two digits in each field after the year, so that the sample is not
    // narrower than usual times. tm_year counts from 1900 and tm_mon from 0, so 11 is the twelfth
    // month.
    struct tm sample {};
    sample.tm_year = 126;
    sample.tm_mon = 11;
    sample.tm_mday = 28;
    sample.tm_hour = 23;
    sample.tm_min = 58;
    sample.tm_sec = 58;
    const QString time = QStringLiteral("Time");
    const QString net = QStringLiteral("NET");
    const QString message = QStringLiteral("Message");
    if (mode == kMessageMode) {
        const QString memory = twl::LoadString(twl::StringId{61702});
        // The row icon shares this column with the text, so its width is added to the sample but
        // not to the title. If "SIM" measures 24 and the title 40, the choice is between 24 + 8 +
        // 18 = 50 and 48, and 50 wins.
        InsertColumn(0, memory, Qt::AlignLeft, std::max(fit(memory, QString()), fit(QString(), QStringLiteral("SIM")) + iconSize().width()));
        InsertColumn(1, net, Qt::AlignLeft, fit(net, QStringLiteral("LTE")));
        InsertColumn(2, QStringLiteral("From/To"), Qt::AlignLeft, fit(QStringLiteral("From/To"), QStringLiteral("+15551234567")));
        InsertColumn(3, time, Qt::AlignLeft, fit(time, TimeText(sample)));
        InsertColumn(4, message, Qt::AlignLeft, fit(message, QString()));
    } else {
        InsertColumn(0, QStringLiteral("Channel Number"), Qt::AlignLeft, fit(QStringLiteral("Channel Number"), QString()));
        InsertColumn(1, net, Qt::AlignLeft, fit(net, QStringLiteral("LTE")));
        InsertColumn(2, time, Qt::AlignLeft, fit(time, TimeText(sample)));
        InsertColumn(3, message, Qt::AlignLeft, fit(message, QString()));
    }
    header()->setStretchLastSection(true);
}

// RowText calls this for painting with keepNames false; GetSortText leaves it at true, so a sort
// is what fills the kept names.
QString SmsMessageList::MessageColumnText(const SMSMessage& m, int column, bool keepNames) const {
    switch (column) {
    case 0:
        return MemoryText(m.GetStorage());
    case 1:
        return m.GetRatText();
    case 2:
        return PeerNames(m, keepNames);
    case 3: {
        struct tm t {};
        m.GetTime(t);
        return TimeText(t);
    }
    case 4:
        return MessageText(m);
    default:
        return QString();
    }
}

QString SmsMessageList::PeerNames(const SMSMessage& m, bool keepNames) const {
    // Resolving takes a phonebook look-up per number; a sort by this column
    // asks for every row, so its answers are kept while the message's number
    // stays. A sort resolves anew once the phonebook changed; a paint does
    // too, except while the list is in the order of the names the sort kept:
    // those are drawn until the list is sorted or shown again, so that the
    // rows never stand out of their order.
    const uint64_t revision = host_.NamesRevision();
    const bool namesMoved = revision != peerNamesRevision_;
    // Only a call that keeps names may empty the map and take over the new revision. If a paint
    // did so, the names the rows were sorted by would be lost while the rows still stand in that
    // order.
    if (namesMoved && keepNames) {
        peerNames_.clear();
        peerNamesRevision_ = revision;
    }
    const std::string& number = m.fields().peer.digits;
    // The kept names are skipped in one case: the phonebook changed, a paint is asking and the
    // list is sorted by another column. A sort may always look, because after a change the map has
    // just been emptied and the look-up simply misses.
    if (!namesMoved || keepNames || SortColumn() == 2) {
        const auto it = peerNames_.find(&m);
        // The key is an address, so the number is compared too: if the message's number changed,
        // or another message now lies at that address with a different number, the names are
        // resolved again.
        if (it != peerNames_.end() && it->second.number == number)
            return it->second.names;
    }
    QString names = host_.ResolveNames(m.GetNumber());
    if (keepNames)
        peerNames_.insert_or_assign(&m, PeerKey{number, names});
    return names;
}

QString SmsMessageList::BroadcastColumnText(const CbMessage& m, int column) const {
    switch (column) {
    case 0:
        return ChannelText(host_.ChannelName(m.GetMessageId()), m.GetMessageId());
    case 1: {
        QString rat;
        m.GetRatText(rat);
        return rat;
    }
    case 2: {
        struct tm t {};
        m.GetTime(t);
        return TimeText(t);
    }
    case 3:
        return BroadcastText(m);
    default:
        return QString();
    }
}

// Broadcast rows get their texts once, when the row is made, unlike message rows, which ask for
// them when shown.
QStringList SmsMessageList::BroadcastTexts(const CbMessage& m) const {
    QStringList texts;
    for (int c = 0; c < kBroadcastColumns; ++c)
        texts << BroadcastColumnText(m, c);
    return texts;
}

// The id stays 0 because broadcast rows are not checked by id: BeforeRowsRead returns at once in
// broadcast mode.
QTreeWidgetItem* SmsMessageList::AddRecordRow(const QStringList& texts, const void* record, const QIcon& icon) {
    QTreeWidgetItem* row = AddRow(texts, reinterpret_cast<quintptr>(record), icon);
    itemOf_.insert_or_assign(record, Listed{row, 0});
    return row;
}

// The record's id is noted beside the row now, while the record is known to exist, so that a later
// record at the same address can be told apart.
QTreeWidgetItem* SmsMessageList::AddMessageRow(SMSMessage* m) {
    // The row keeps no texts: they are read from the record when shown.
    QTreeWidgetItem* row = AddAskingRow(reinterpret_cast<quintptr>(m), images_.Icon(RowImage(*m)));
    itemOf_.insert_or_assign(m, Listed{row, m->RecordId()});
    return row;
}

QString SmsMessageList::RowText(quintptr itemData, int column) const {
    if (mode_ != kMessageMode || !itemData)
        return QString();
    return MessageColumnText(*reinterpret_cast<const SMSMessage*>(itemData), column, false);
}

uint64_t SmsMessageList::StoreRevision() const {
    // Any change below the root moves the root's revision; the root stays
    // as long as the document.
    const FolderStore* root = folders_[kSmsRoot] ? folders_[kSmsRoot] : shown_;
    // Without a root folder the shown folder's own revision stands in, and 0 when there is
    // neither.
    return root ? root->Revision() : 0;
}

// The revision is compared before the change because an outside change may not have been seen yet.
// With rows and store both at 7, a change that brings the store to 9 sets the rows to 9. If the
// store was already at 8, the rows stay at 7 and BeforeRowsRead still does its search; moving them
// on would hide the stale rows.
template <typename Change>
void SmsMessageList::KnownChange(Change&& change) {
    const bool matched = rowsRevision_ == StoreRevision();
    change();
    if (matched)
        rowsRevision_ = StoreRevision();
}

// Runs before row data is read, so the usual call must be cheap: it compares two numbers and
// returns. When they differ it first counts in the shown folder, and only if a row is unaccounted
// for does it walk the whole store.
void SmsMessageList::BeforeRowsRead() const {
    if (mode_ != kMessageMode || itemOf_.empty())
        return;
    const uint64_t revision = StoreRevision();
    if (revision == rowsRevision_)
        return;
    // Stores the value read before the walk rather than reading it again at the end, so a change
    // made during the walk still shows as a difference at the next call.
    rowsRevision_ = revision;
    // A record in the store is the listed one only under the listed id
    // (read only of records the store holds, which are alive).
    const auto listedHere = [this](const SMSMessage* m) {
        const auto it = itemOf_.find(m);
        return it != itemOf_.end() && it->second.id == m->RecordId();
    };
    // The usual case: every listed record is still in the folder shown.
    FolderStore* root = folders_[kSmsRoot] ? folders_[kSmsRoot] : shown_;
    // HoldsFolder is asked before shown_ is used, because the folder itself may have been deleted.
    // In that case nothing is put in the live set and all rows are forgotten.
    const bool folderLeft = shown_ && root && HoldsFolder(*root, shown_);
    if (folderLeft) {
        // Counts listed records found in the folder, not the folder's size. With 10 rows and 12
        // records of which 10 are listed, the rows are all good and the function returns; the 2
        // new records get no row here.
        size_t listed = 0;
        shown_->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { listed += listedHere(m) ? 1 : 0; });
        if (listed == itemOf_.size())
            return;
    }
    // A record found elsewhere in the store was moved and is still readable;
    // one found nowhere went, and its row must not read it again.
    std::unordered_set<const void*> live;
    if (folderLeft) {
        // A stack of folders still to visit, starting at the root; each visited folder pushes its
        // subfolders, so the whole tree is covered without recursion.
        std::vector<const FolderStore*> folders{root};
        while (!folders.empty()) {
            const FolderStore* f = folders.back();
            folders.pop_back();
            f->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                if (listedHere(m))
                    live.insert(m);
            });
            f->ForEachSubfolderLocked([&](FolderStore* child) { folders.push_back(child); });
        }
    }
    // ForgetRow erases the entry it is given, so the iterator is stepped past it first with it++.
    // Erasing from an unordered_map leaves the other iterators valid.
    for (auto it = itemOf_.begin(); it != itemOf_.end();) {
        if (live.count(it->first))
            ++it;
        else
            ForgetRow(it++);
    }
}

// Cuts the row's tie to its record but leaves the row in the view until DropForgottenRows runs.
// The map entry goes last, because the lines before it still read the item and the key from it.
void SmsMessageList::ForgetRow(ListedRows::iterator it) const {
    ForgetRecordOf(it->second.item);
    peerNames_.erase(static_cast<const SMSMessage*>(it->first));
    itemOf_.erase(it);
    // Not now: this may be asked while the view paints or removes rows.
    if (!dropQueued_) {
        // One search may forget many rows; the flag makes them share a single queued call.
        dropQueued_ = true;
        auto* self = const_cast<SmsMessageList*>(this);
        // The list is the context object of the call, so Qt discards the call if the list is
        // destroyed before it is delivered.
        QMetaObject::invokeMethod(self, [self] { self->DropForgottenRows(); }, Qt::QueuedConnection);
    }
}

// Also called directly by Delete, possibly with a queued call still waiting; that later call then
// finds nothing to drop and returns 0.
int SmsMessageList::DropForgottenRows() {
    dropQueued_ = false;
    bool dropped = false;
    int selected = 0;
    // Goes from the last row up, since taking a row shifts the ones below it: after row 4 is
    // taken, rows 0 to 3 keep their numbers.
    for (int row = topLevelItemCount() - 1; row >= 0; --row) {
        if (QTreeWidgetItem* item = topLevelItem(row); RecordForgotten(item)) {
            selected += item->isSelected() ? 1 : 0;
            // takeTopLevelItem passes ownership of the item to the caller, hence the delete.
            delete takeTopLevelItem(row);
            dropped = true;
        }
    }
    if (!dropped)
        return 0;
    if (topLevelItemCount() == 0)
        host_.ClearPreview();
    UpdateCount();
    return selected;
}

// clear() destroys the items that itemOf_ points to, so the maps have to be emptied along with it.
// shown_ and mode_ stay as they are.
void SmsMessageList::ClearRows() {
    clear();
    itemOf_.clear();
    peerNames_.clear();
}

// Painting is held back until the rows are complete and sorted. The old rows go before the columns
// and shown_ change, so none of them is read under the new mode or folder.
void SmsMessageList::ShowFolder(FolderStore* folder, bool selectFirst) {
    setUpdatesEnabled(false);
    ClearRows();
    SetColumns(kMessageMode);
    shown_ = folder;
    if (folder) {
        for (FolderPos pos = folder->GetFirstItemPos(); pos;) {
            if (SMSMessage* m = folder->GetNextItemAs<SMSMessage>(pos))
                AddMessageRow(m);
        }
    }
    // The rows are the folder's records as it stands now.
    rowsRevision_ = StoreRevision();
    SortByColumn(-1, SortAscending());
    // Selected after the sort, so that row 0 is the top of the sorted list and not simply the
    // first record added.
    if (selectFirst && topLevelItemCount() > 0)
        twl::ListSelectOnly(this, 0);
    setUpdatesEnabled(true);
}

void SmsMessageList::SelectRecords(const std::vector<SMSMessage*>& records) {
    clearSelection();
    bool first = true;
    for (const SMSMessage* record : records) {
        // RowOf answers -1 for a record that is not listed; topLevelItem(-1) is null, so such a
        // record is skipped.
        QTreeWidgetItem* item = topLevelItem(RowOf(record));
        if (!item)
            continue;
        // Making a row current can replace the selection, so it is done once, before the other
        // rows are added to it.
        if (first)
            setCurrentItem(item);
        item->setSelected(true);
        first = false;
    }
}

void SmsMessageList::ShowBroadcast(FolderStore* store) {
    setUpdatesEnabled(false);
    ClearRows();
    SetColumns(kBroadcastMode);
    shown_ = store;
    if (store) {
        store->ForEachItemLocked<CbMessage>([this](CbMessage* m) {
            // A broadcast that still lacks pages gets no row.
            if (m->complete)
                AddRecordRow(BroadcastTexts(*m), m);
        });
    }
    SortByColumn(-1, SortAscending());
    if (topLevelItemCount() > 0)
        twl::ListSelectOnly(this, 0);
    setUpdatesEnabled(true);
}

std::vector<int> SmsMessageList::SelectedRows() const {
    // From the selection's ranges, not row by row: the cost follows what is
    // selected, not how long the list is.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // Ranges below a top-level row are ignored, since the row numbers used here are top-level
        // ones.
        if (range.parent().isValid())
            continue;
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    }
    // Ranges come in no useful order and may name a row more than once: 5-6, 2-3 and 5-5 become 2,
    // 3, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Works from the selection and not from Qt's current item, so ranges 7-9 and 3-4 give 3. The
// answer is -1 when nothing is selected, which RecordOfRow turns into null.
int SmsMessageList::CurrentRow() const {
    // The first selected row.
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.parent().isValid() && range.top() >= 0 && (first < 0 || range.top() < first))
            first = range.top();
    }
    return first;
}

int SmsMessageList::SelectedCount() const {
    // A row whose record went is not counted: no action can reach it.
    BeforeRowsRead();
    // Forgotten rows stay in the view, and may stay selected, until the queued drop runs, so they
    // have to be filtered out here.
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return static_cast<int>(std::count_if(selected.begin(), selected.end(),
                                          [](const QTreeWidgetItem* row) { return !RecordForgotten(row); }));
}

// The row number stays valid across BeforeRowsRead, because that only forgets rows and leaves
// their removal to a queued call.
void* SmsMessageList::RecordOfRow(int row) const {
    if (row < 0 || row >= topLevelItemCount())
        return nullptr;
    BeforeRowsRead();
    return reinterpret_cast<void*>(ItemData(topLevelItem(row)));
}

// The item data carries no type; the mode is what makes the cast right, so the other mode answers
// null.
SMSMessage* SmsMessageList::CurrentMessage() const {
    return mode_ == kMessageMode ? static_cast<SMSMessage*>(RecordOfRow(CurrentRow())) : nullptr;
}

CbMessage* SmsMessageList::CurrentBroadcast() const {
    return mode_ == kBroadcastMode ? static_cast<CbMessage*>(RecordOfRow(CurrentRow())) : nullptr;
}

// Returns plain pointers in row order. They hold only as long as the store does not change, so a
// caller that asks the user something must turn them into references first, as Delete does.
std::vector<SMSMessage*> SmsMessageList::SelectedMessages() const {
    std::vector<SMSMessage*> out;
    if (mode_ != kMessageMode)
        return out;
    for (const int row : SelectedRows())
        if (auto* m = static_cast<SMSMessage*>(RecordOfRow(row)))
            out.push_back(m);
    return out;
}

bool SmsMessageList::CurrentIsReceived() const {
    const SMSMessage* m = CurrentMessage();
    return m && IsReceived(m->GetStatus());
}

bool SmsMessageList::AnySelectedNotReceived() const {
    for (const SMSMessage* m : SelectedMessages())
        if (!IsReceived(m->GetStatus()))
            return true;
    return false;
}

// Goes through the item and asks the view for its present position, because row numbers change
// with each sort and cannot be stored.
int SmsMessageList::RowOf(const void* record) const {
    const auto it = itemOf_.find(record);
    if (it == itemOf_.end())
        return -1;
    return indexFromItem(it->second.item).row();
}

void SmsMessageList::UpdateRow(const SMSMessage* message) {
    const int row = RowOf(message);
    if (row < 0 || mode_ != kMessageMode)
        return;
    QTreeWidgetItem* item = topLevelItem(row);
    // Nothing is written into the row: its texts are marked as changed and read from the record
    // again. The icon is stored in the item and has to be set anew.
    RowTextsChanged(item);
    item->setIcon(0, images_.Icon(RowImage(*message)));
}

// Does nothing for a folder that is not shown, so callers may report each removal without
// checking. The record is used as an address only, never read.
void SmsMessageList::RemoveRowOf(const FolderStore* folder, const void* record) {
    if (!folder || folder != shown_)
        return;
    // The row must be looked up before the map entry is erased, since RowOf finds it through that
    // entry.
    const int row = RowOf(record);
    if (row < 0)
        return;
    itemOf_.erase(record);
    peerNames_.erase(static_cast<const SMSMessage*>(record));
    delete takeTopLevelItem(row);
    if (topLevelItemCount() == 0)
        host_.ClearPreview();
    UpdateCount();
}

void SmsMessageList::AddRowOf(const FolderStore* folder, SMSMessage* message) {
    if (!folder || folder != shown_ || mode_ != kMessageMode)
        return;
    if (const auto it = itemOf_.find(message); it != itemOf_.end()) {
        // The same address with the same id is already listed, and adding it again would show it
        // twice. If the row was made for id 12 and the record there now has id 15, the old row is
        // forgotten and a new one added.
        if (it->second.id == message->RecordId())
            return;
        // The row is of a record that went and left its address to this one.
        ForgetRow(it);
    }
    AddMessageRow(message);
}

void SmsMessageList::SelectLast() {
    if (topLevelItemCount() > 0)
        twl::ListSelectOnly(this, topLevelItemCount() - 1);
}

void SmsMessageList::UpdateCount() {
    // The status bar is the shown page's; the page writes the count again
    // when it comes up.
    if (!isVisible())
        return;
    const int k = folders_.IndexOf(shown_);
    if (mode_ == kBroadcastMode || k == kSmsRoot || k == kHandsetGroup || k == kPcGroup)
        twl::ShowListCountInStatusBar(this, twl::StringId{0});
    else
        twl::ShowListCountInStatusBar(this, twl::StringId{kCountText});
}

void SmsMessageList::ShowError(const QString& text) {
    host_.Ask(text, twl::kMbOk);
}

// Nothing moves yet: the messages stay in their folder and in the list until Paste sees the cut
// mode and moves them.
void SmsMessageList::Cut() {
    MessageClipboard& clip = host_.Clipboard();
    clip.folder = shown_;
    clip.messages = SelectedMessages();
    clip.mode = MessageClipboard::kCut;
    UpdateCount();
}

void SmsMessageList::Copy() {
    MessageClipboard& clip = host_.Clipboard();
    clip.folder = shown_;
    clip.messages = SelectedMessages();
    clip.mode = MessageClipboard::kCopy;
}

// Tests the folder shown; Paste repeats the test for its target, which may be another folder.
bool SmsMessageList::CanPaste() const {
    return mode_ == kMessageMode && msg::CanPaste(host_.Clipboard(), folders_, shown_, host_.SmsServiceReady());
}

void SmsMessageList::Paste(FolderStore* target) {
    MessageClipboard& clip = host_.Clipboard();
    if (!target || clip.Empty() || !msg::CanPaste(clip, folders_, target, host_.SmsServiceReady()))
        return;
    // Works on a list of its own, since a move hands the clipboard on to MoveBetweenPcFolders.
    const std::vector<SMSMessage*> live = clip.Live();
    if (clip.mode == MessageClipboard::kCut)
        MoveMessages(clip.folder, target, live, false);
    else
        CopyMessages(clip.folder, target, live);
    UpdateCount();
}

// A move between two PC folders is finished on return. The other kinds only start an operation
// through the modem, so the rows are not touched here.
void SmsMessageList::MoveMessages(FolderStore* from, FolderStore* to, const std::vector<SMSMessage*>& messages,
                                  bool keepOrigin) {
    if (!from || !to || messages.empty())
        return;
    if (from == to) {
        ShowError(QStringLiteral("Can't move the message(s) to the same folder!"));
        return;
    }
    // Comes after the same-folder test, so a refused move leaves the messages' origins as they
    // were.
    SetOrigins(messages, folders_, from, to, keepOrigin);
    switch (TransferKind(folders_, from, to)) {
    case 3:
        KnownChange([&] {
            for (SMSMessage* m : MoveBetweenPcFolders(messages, *from, *to, &host_.Clipboard())) {
                // Both calls are made for each moved message, but each acts only when its folder
                // is the one shown, so at most one of them changes the rows.
                RemoveRowOf(from, m);
                AddRowOf(to, m);
            }
        });
        UpdateCount();
        return;
    case 1:
        host_.RunOperation(QStringLiteral("Deleting Message(s)..."), true,
                           [&](OperationChain& chain) { return chain.MoveOut(messages, from, to); });
        return;
    default:  // into a modem memory: 2 from the PC, 0 between the handset folders
        // The second argument is true for a move between handset folders, which rewrites messages
        // those folders list, and false from a PC folder, which only adds new ones.
        host_.RunOperation(QStringLiteral("Copying Message(s)..."), folders_.IsHandset(from), [&](OperationChain& chain) {
            return chain.MoveIn(messages, from, to, host_.OptionMemory(), to == folders_[kHandsetInbox],
                                !folders_.IsHandset(from));
        });
        return;
    }
}

void SmsMessageList::CopyMessages(FolderStore* from, FolderStore* to, const std::vector<SMSMessage*>& messages) {
    if (!from || !to || messages.empty())
        return;
    if (folders_.IsHandset(to)) {
        host_.RunOperation(QStringLiteral("Copying Message(s)..."), false, [&](OperationChain& chain) {
            return chain.CopyIn(messages, to, host_.OptionMemory(), to == folders_[kHandsetInbox]);
        });
        return;
    }
    bool limitReached = false;
    KnownChange([&] {
        // The copy may stop at the limit part way; the copies already made are kept and get their
        // rows.
        const PcCopyResult r = CopyToPcFolder(messages, *to, folders_);
        for (SMSMessage* copy : r.copies)
            AddRowOf(to, copy);
        limitReached = r.limitReached;
    });
    // Told only after KnownChange has ended: a message box lets reports in, and a change arriving
    // inside would be counted as the list's own.
    if (limitReached)
        ShowError(kTextPcFull);
    if (to == shown_)
        SelectLast();
    UpdateCount();
}

std::vector<SMSMessage*> SmsMessageList::StillThere(const std::vector<RecordRef>& refs) {
    int gone = 0;
    std::vector<SMSMessage*> live;
    if (FolderStore* root = folders_[kSmsRoot])
        live = FindRecords(*root, refs, &gone);
    else
        gone = static_cast<int>(refs.size());
    // Without a root folder nothing can be looked up, so all of the references count as gone.
    if (gone > 0)
        ShowError(SkippedText(gone));
    return live;
}

SmsMessageList::MenuChoice SmsMessageList::TakeChoice() const {
    MenuChoice choice;
    choice.mode = mode_;
    choice.folder = shown_;
    if (mode_ == kMessageMode) {
        choice.messages = RefsOf(shown_, SelectedMessages());
        return choice;
    }
    for (const int row : SelectedRows())
        if (const auto* cb = static_cast<const CbMessage*>(RecordOfRow(row)))
            choice.broadcasts.push_back(BroadcastRefOf(*cb));
    return choice;
}

bool SmsMessageList::ChooseAgain(const MenuChoice& choice) {
    const int chosen = static_cast<int>(choice.messages.size() + choice.broadcasts.size());
    FolderStore* root = folders_[kSmsRoot];
    // A message folder may have gone with the tree's changes; the cell
    // broadcast store stays.
    const bool folderLeft =
        choice.folder && (choice.mode == kBroadcastMode || (root && HoldsFolder(*root, choice.folder)));
    if (folderLeft && shown_ != choice.folder)
        host_.SelectFolder(choice.folder);
    // Checked again after SelectFolder, because the host may not have brought up the folder, or
    // the list may now be in the other mode.
    if (!folderLeft || shown_ != choice.folder || mode_ != choice.mode) {
        ShowError(SkippedText(chosen));
        return false;
    }
    std::vector<quintptr> left;
    int gone = 0;
    if (mode_ == kBroadcastMode) {
        for (const BroadcastRef& ref : choice.broadcasts) {
            if (const CbMessage* cb = FindBroadcast(*shown_, ref))
                left.push_back(reinterpret_cast<quintptr>(cb));
            else
                ++gone;
        }
    } else {
        // root cannot be null here: in message mode folderLeft is true only with a root.
        for (const SMSMessage* m : FindRecords(*root, choice.messages, &gone))
            left.push_back(reinterpret_cast<quintptr>(m));
    }
    // The first of them is the current row.
    SelectRowsOf(left);
    if (gone > 0)
        ShowError(SkippedText(gone));
    // An empty choice counts as success, so commands that need no selection, such as paste, still
    // run. With 3 chosen and 1 gone, 2 are selected and the answer is true; with all 3 gone it is
    // false.
    return chosen == 0 || !left.empty();
}

void SmsMessageList::Delete() {
    // What the question is about is taken now, by identity: while it is open
    // a report may change the folder shown, the rows or the records.
    FolderStore* trash = folders_[kTrashFolder];
    FolderStore* from = shown_;
    // Rows whose records went are dropped first; the user is told when
    // nothing else was selected.
    BeforeRowsRead();
    const int went = mode_ == kMessageMode ? DropForgottenRows() : 0;
    const std::vector<RecordRef> work = RefsOf(from, SelectedMessages());
    if (work.empty() && went > 0)
        ShowError(SkippedText(went));
    if (!trash || !from || mode_ != kMessageMode || work.empty())
        return;
    // Inside the trash, at any depth, deleting destroys the messages; elsewhere it moves them to
    // the trash.
    const bool forGood = folders_.IsWithin(from, kTrashFolder);
    const QString question = forGood ? kSureToDelete : QStringLiteral("Do you want to delete the message(s)?");
    if (host_.Ask(question, twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
        return;
    const std::vector<SMSMessage*> live = StillThere(work);
    if (live.empty())
        return;
    if (!forGood) {
        MoveMessages(from, trash, live, false);
        return;
    }
    KnownChange([&] {
        for (SMSMessage* m : live) {
            // The order matters: the clipboard and the row let go of the message while it still
            // exists, and DeleteItem comes last. Otherwise either could be left pointing at a
            // destroyed record.
            host_.Clipboard().Drop(m);
            RemoveRowOf(from, m);
            from->DeleteItem(m);
        }
    });
    if (from == shown_)
        host_.ClearPreview();
    UpdateCount();
}

void SmsMessageList::DeleteBroadcast() {
    if (mode_ != kBroadcastMode || !shown_)
        return;
    // Kept in a local because shown_ may change while the question is open; the broadcasts are
    // still deleted from the store they were chosen in.
    FolderStore* store = shown_;
    std::vector<BroadcastRef> work;
    for (const int row : SelectedRows())
        if (const auto* cb = static_cast<const CbMessage*>(RecordOfRow(row)))
            work.push_back(BroadcastRefOf(*cb));
    if (work.empty() || host_.Ask(kSureToDelete, twl::kMbYesNo | twl::kMbIconQuestion) != twl::kIdYes)
        return;
    // A page joined meanwhile may have replaced a record: the broadcast is
    // found again by what it is.
    int gone = 0;
    for (const BroadcastRef& ref : work) {
        CbMessage* r = FindBroadcast(*store, ref);
        if (!r) {
            ++gone;
            continue;
        }
        // The row goes before the record, so the list holds no pointer to a deleted broadcast.
        RemoveRowOf(store, r);
        std::lock_guard lock(store->Mutex());
        store->DeleteItem(r);
    }
    if (shown_ == store && topLevelItemCount() == 0)
        host_.ClearPreview();
    if (gone > 0)
        ShowError(SkippedText(gone));
}

// Sorts the selection by each message's pending code: 0 and 1 are gathered for one batch to the
// handset inbox, the others are moved one at a time to the folder RestoreTarget names.
void SmsMessageList::Restore() {
    FolderStore* trash = shown_;
    if (!folders_.IsWithin(trash, kTrashFolder))
        return;
    std::vector<SMSMessage*> toModem;
    for (SMSMessage* m : SelectedMessages()) {
        const int code = m->GetPendingOp();
        if (code == 0 || code == 1) {
            toModem.push_back(m);
            continue;
        }
        FolderStore* target = RestoreTarget(folders_, code);
        // A message whose code leads to no folder stays in the trash.
        if (!target)
            continue;
        // Tested before each message, since each restore adds to the count. The break ends the PC
        // moves only; messages already gathered for the modem are still sent.
        if (folders_.PcMessageCount() >= kPcFolderLimit) {
            ShowError(kTextPcFull);
            break;
        }
        // Set after the code has been read into a local, which RestoreTarget has already used.
        m->SetPendingOp(7);
        KnownChange([&] {
            for (SMSMessage* moved : MoveBetweenPcFolders({m}, *trash, *target, &host_.Clipboard())) {
                RemoveRowOf(trash, moved);
                AddRowOf(target, moved);
            }
        });
    }
    UpdateCount();
    if (!toModem.empty())
        MoveMessages(trash, folders_[kHandsetInbox], toModem, true);
}

bool SmsMessageList::StoreNew(FolderStore* folder, std::unique_ptr<SMSMessage>&& message) {
    if (!folder || !message)
        return false;
    if (folders_.IsHandset(folder)) {
        message->SetStatus(folder == folders_[kHandsetOutbox] ? 4 : 2);
        // Read before the message is handed on: inside the Store call the order in which arguments
        // are evaluated is not fixed, so the pointer could already have been moved from.
        const QString storage = message->GetStorage();
        return host_.RunOperation(
            QString(), false, [&](OperationChain& chain) { return chain.Store(folder, std::move(message), storage); });
    }
    // From here the message is no longer the caller's: AddItem takes the raw pointer and the
    // function answers true.
    SMSMessage* m = message.release();
    KnownChange([&] {
        folder->AddItem(m);
        AddRowOf(folder, m);
    });
    if (folder == shown_)
        SelectLast();
    UpdateCount();
    return true;
}

ListMenuState SmsMessageList::MenuState() const {
    ListMenuInput in;
    in.broadcast = mode_ == kBroadcastMode;
    in.selected = SelectedCount();
    in.inTrash = folders_.IsWithin(shown_, kTrashFolder);
    in.canPaste = CanPaste();
    in.callReady = host_.CallReady();
    in.smsReady = host_.SmsServiceReady();
    in.anyNotReceived = AnySelectedNotReceived();
    return ListMenuFor(in);
}

QIcon CommandIcon(int id) {
    // Where each command's picture is in the page's artwork: the bar's
    // buttons, the message and folder icons, the menu icons.
    static const struct {
        int id;
        uint32_t bitmap;
        // cell counts pictures from the left edge of the bitmap: cell 4 at width 25 starts at x =
        // 4 * 25 = 100.
        int width, height, cell;
        QRgb key;
    } kIcons[] = {
        {kCmdOpen, 520, 16, 16, 0, 0xFFFFFFFF},        {kCmdSend, 339, 18, 18, 6, twl::kMagentaKey},
        {kCmdCut, 315, 25, 24, 4, twl::kMagentaKey},   {kCmdCopy, 315, 25, 24, 5, twl::kMagentaKey},
        {kCmdPaste, 315, 25, 24, 6, twl::kMagentaKey}, {kCmdListDelete, 315, 25, 24, 7, twl::kMagentaKey},
        {kCmdCall, 522, 16, 16, 0, 0xFFFFFFFF},        {kCmdRestore, 413, 18, 18, 2, twl::kMagentaKey},
    };
    // Made once; never destroyed, so no icon outlives the application's end.
    static auto* made = new std::map<int, QIcon>;
    if (const auto it = made->find(id); it != made->end())
        return it->second;
    QIcon icon;
    for (const auto& i : kIcons) {
        if (i.id != id)
            continue;
        const QImage strip = twl::LoadBitmapObject(twl::ImageId{i.bitmap});
        if (strip.isNull())
            break;
        // The key colour is made transparent before scaling. Smooth scaling blends neighbouring
        // pixels, so afterwards the edges would no longer match the key exactly.
        const QImage cell = twl::KeyToAlpha(strip.copy(i.cell * i.width, 0, i.width, i.height), i.key);
        icon = QIcon(QPixmap::fromImage(cell.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // An empty icon is stored too, so an unknown id or a missing bitmap is not searched for again.
    made->emplace(id, icon);
    return icon;
}

namespace {

// The skinned menu with each command's own icon in the strip, wherever the
// command stands in the menu.
class CommandIconMenuStyle final : public twl::SkinMenuStyle {
public:
    CommandIconMenuStyle() : twl::SkinMenuStyle(false) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The base style draws the whole item first; the icon is then painted over it, 2 pixels in
        // from the item's top left corner.
        twl::SkinMenuStyle::drawControl(element, option, painter, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->icon.isNull())
            return;
        const bool enabled = item->state & QStyle::State_Enabled;
        item->icon.paint(painter, QRect(item->rect.left() + 2, item->rect.top() + 2, 16, 16), Qt::AlignCenter,
                         enabled ? QIcon::Normal : QIcon::Disabled);
    }
};

}  // namespace

void SmsMessageList::FillContextMenu(QMenu& menu) {
    const ListMenuState s = MenuState();
    const struct {
        int id;
        bool enabled;
    } items[] = {{kCmdOpen, s.open}, {kCmdSend, s.send},         {kCmdCut, s.cut},   {kCmdCopy, s.copy},
                 {kCmdPaste, s.paste}, {kCmdListDelete, s.remove}, {kCmdCall, s.call}, {kCmdRestore, s.restore}};
    // The menu's event loop lets reports in: each command acts on what the
    // menu was opened for.
    const MenuChoice choice = TakeChoice();
    for (const auto& item : items) {
        // The list's delete entry has its own id for icon, tip and item data, but runs the page's
        // general delete command.
        const int id = item.id == kCmdListDelete ? kCmdDelete : item.id;
        // choice is captured by value, so each action owns a copy that outlives this function. The
        // command does not run when ChooseAgain finds nothing left.
        QAction* action = menu.addAction(CommandIcon(item.id), CommandTip(item.id), this, [this, id, choice] {
            if (ChooseAgain(choice))
                host_.RunCommand(id);
        });
        action->setEnabled(item.enabled);
        action->setData(item.id);
    }
    auto* style = new CommandIconMenuStyle;
    // setStyle does not take ownership of a style, so the menu is made its parent and deletes it.
    style->setParent(&menu);
    menu.setStyle(style);
}

void SmsMessageList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    FillContextMenu(menu);
    menu.exec(event->globalPos());
}

void SmsMessageList::keyPressEvent(QKeyEvent* event) {
    // The key is handled here and not passed on to the base class, whichever mode the list is in.
    if (event->key() == Qt::Key_Delete) {
        if (mode_ == kBroadcastMode)
            DeleteBroadcast();
        else
            Delete();
        return;
    }
    twl::SkinListCtrl::keyPressEvent(event);
}

bool SmsMessageList::SortsByCollationKey(int column) const {
    return mode_ == kMessageMode && column == 2;
}

QString SmsMessageList::GetSortText(quintptr itemData, int column) const {
    // Taken from the record itself: a long folder sorts without looking
    // each row up.
    if (!itemData)
        return QString();
    if (mode_ == kMessageMode) {
        const auto* m = reinterpret_cast<const SMSMessage*>(itemData);
        // Column 0 sorts by the raw storage name, not by the text shown for it; the other columns
        // sort by what the row displays.
        return column == 0 ? m->GetStorage() : MessageColumnText(*m, column);
    }
    const auto* cb = reinterpret_cast<const CbMessage*>(itemData);
    // Channels sort by a text made from the message id, so the channel's name plays no part in the
    // order.
    return column == 0 ? BroadcastIdSortText(cb->GetMessageId()) : BroadcastColumnText(*cb, column);
}

}  // namespace msg
