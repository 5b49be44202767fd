#pragma once
// The call history page (dialog 135): the three call folders in a tree, the
// records of the selected one in the record list, a title and a button bar,
// over the CallHistoryCore; and its two progress popups, the download of the
// modem's call lists and the deletion of records.

#include "pages/call/call_history_core.h"

#include "app/page_api.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/popup_dialog.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"

#include "platform/msg_window.h"

#include <functional>
#include <memory>

class CBrenvik;
class FolderStore;
class PbkRequests;
class PhoneBookItem;
class QProgressBar;
class QPushButton;
class QLabel;
class QTreeWidget;

namespace twl {
class CTwlDoc;
class MessageLoop;
class PaintedLabel;
}  // namespace twl

// Command ids of the page and its list.
enum HistoryCommand : int {
    kCmdHistoryCall = 32897,
    kCmdHistorySendMessage = 32898,
    kCmdHistorySave = 32899,
    kCmdHistoryDelete = 34735,
    kCmdHistoryClean = 32893,
    kCmdListDelete = 32887,
    kCmdListSaveAs = 32888,
    kCmdListSendMessage = 32889,
};

// The history's progress popups (the download and the deletion): a caption,
// a progress bar and Cancel.
class CCHDialog : public twl::CPbDialog {
public:
    CCHDialog(int dialogId, const QString& caption, QWidget* parent);
    void SetRange(int max);
    void SetPos(int pos);
    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }
    std::function<void()> onCancel;

protected:
    void reject() override;

private:
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// The record list (control 1597): name, number and time of each visible
// record of a folder, newest first.
class CallRecordList : public twl::ColumnListCtrl {
public:
    explicit CallRecordList(QWidget* parent = nullptr);
    // Shows a folder's records up to the limit; null folder: no rows.
    void FillList(FolderStore* folder, int kind, int limit,
                  const std::function<bool(const QString&, QString&)>& lookup);
    void RemoveRecord(const PhoneBookItem* record);
    // The selected records, in row order.
    std::vector<PhoneBookItem*> SelectedRecords() const;
    // The number of the first selected record; false without one.
    bool GetSelectedNumber(QString& number) const;
    int RowCount(int kind) const { return rowCounts_.at(static_cast<size_t>(kind)); }

private:
    std::array<int, 3> rowCounts_{};
};

class CHFormView final : public twl::SkinDialog, public CHFormViewApi, public IdleRefreshApi {
public:
    // The program's page: the document's call store, agent and loop.
    explicit CHFormView(twl::CTwlDoc& doc, QWidget* parent);
    // A page over given requests (tests); lookup: a number's contact name.
    CHFormView(FolderStore& callStore, std::unique_ptr<PbkRequests> requests, twl::MessageLoop* loop,
               std::function<bool(const QString&, QString&)> lookup, QWidget* parent);
    ~CHFormView() override;

    // CHFormViewApi
    void AddCallRecord(const CCall& call) override;
    void SetCallIndication(int count) override { core_->SetCallIndication(count); }
    bool GetLastDialledNumber(QString& number) override { return core_->GetLastDialledNumber(number); }
    void ClearCallInd() override { core_->ClearCallInd(); }
    void ReloadHistory() { core_->ReloadHistory(); }
    // A call ended that the phone panel never listed (see the core).
    void CheckUnseenCalls() { core_->CheckUnseenCalls(); }
    // The modem is about to be powered down: see CallHistoryCore.
    void WriteOutBeforePowerOff() { core_->WriteOutBeforePowerOff(); }

    // IdleRefreshApi: the buttons follow the selection.
    void OnIdleRefresh() override;
    void ShowOwnedWindows(bool show) override;

    // The bar's and the list's commands (the ids above).
    void RunCommand(int id);
    // "Clean" of the selected folder (tree menu and Delete key of the tree).
    void CleanFolder();

    CallHistoryCore& Core() { return *core_; }
    QTreeWidget* Tree() const { return tree_; }
    CallRecordList* List() const { return list_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    CCHDialog* ReadingDialog() const { return reading_; }
    CCHDialog* DeleteDialog() const { return deleting_; }
    // The page's note of the lists the modem keeps none of (hidden when it keeps all).
    QLabel* ListsNote() const { return listsNote_; }
    FolderStore* SelectedFolder() const;
    // The enable states of the list's context menu now.
    HistoryCommandStates MenuStates() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Init(twl::MessageLoop* loop);
    twl::LRESULT OnMessage(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam);
    void QueueCatchUpReload();
    void SetBusy(bool busy);
    void SetButtons(const HistoryCommandStates& states);
    void ShowMissed(int count, TrayRequest tray);
    void ShowListMenu(const QPoint& at);
    void ShowTreeMenu(const QPoint& at);
    // Makes the folder the one the tree shows (which fills the list).
    void SelectFolder(FolderStore* folder);
    // Shows the folder again and selects those of the records (by id) its
    // list still shows; the user is told how many went. False when none is
    // left.
    bool ChooseAgain(FolderStore* folder, const std::vector<uint64_t>& ids);
    void DeleteRecords();
    // Erases the records (by id) of the folder that are still in it, with
    // the delete dialog showing the progress.
    void StartDeleting(FolderStore* folder, std::vector<uint64_t> ids, DeleteScope scope);
    void UpdateStatusText();
    // While a delete runs or the lists are read, a delete or a clean asked
    // for is refused, and the user is told that nothing (else) was erased.
    // True when refused.
    bool SayIfRunning();
    void CloseDeleteDialog();
    int SysState() const;

    FolderStore& store_;
    CBrenvik* agent_ = nullptr;
    std::unique_ptr<PbkRequests> requests_;
    std::unique_ptr<CallHistoryCore> core_;
    std::function<bool(const QString&, QString&)> lookup_;
    // The program's page keeps the calls of the lists the modem does not
    // keep in the program directory (a test's page keeps them in memory).
    bool keepsCalls_ = false;
    twl::HWND msgWnd_ = nullptr;
    twl::PaintedLabel* title_ = nullptr;
    QLabel* listsNote_ = nullptr;
    twl::ImageButtonBar* bar_ = nullptr;
    twl::BarImageLists barLists_;
    twl::ImageList callIcons_;
    QTreeWidget* tree_ = nullptr;
    CallRecordList* list_ = nullptr;
    CCHDialog* reading_ = nullptr;
    CCHDialog* deleting_ = nullptr;
    bool readingReleased_ = false;
    bool initialised_ = false;
};
