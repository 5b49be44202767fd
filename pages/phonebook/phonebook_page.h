#pragma once
// PhonebookPage: the view's page for dialog 134: the folder tree, the
// contact list, the caption of the selected contact and the button bar over
// the phonebook core, the contact jobs and the popups.

#include "pages/phonebook/contact_job.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/pbk_requests.h"
#include "pages/phonebook/phonebook_core.h"

#include "app/core/app_options.h"
#include "app/label_edit_guard.h"
#include "app/page_api.h"
#include "app/tarnwell_app.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"

#include "platform/msg_window.h"

#include <memory>

class FolderStore;
class PhoneBookItem;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace twl {
class CTwlDoc;
class MessageLoop;
}  // namespace twl
class CBrenvik;

namespace pbk {

class ContactCaption;
class ImportExportDlg;
class PhonebookEditorDlg;
class PhonebookFindDlg;
class ProgressDlg;

// Command ids of the page.
enum PhonebookCommand : int {
    kCmdNew = 34686,
    kCmdOpen = 32879,
    kCmdCut = 57635,
    kCmdCopy = 57634,
    kCmdPaste = 57637,
    kCmdDelete = 57632,
    kCmdSelectAll = 57642,
    kCmdDownload = 34687,
    kCmdCall = 32886,
    kCmdSearch = 32912,
    kCmdImportExport = 32913,
};
// The view's commands for the Phonebook and the Message page.
inline constexpr int kCmdPhonebookPage = 32773;
inline constexpr int kCmdMessagePage = 32774;

class PhonebookPage : public twl::SkinDialog, public PhonebookPageApi, public IdleRefreshApi, public ExitGuardApi {
public:
    // store: the document's phonebook store; the agent and loop serve the
    // requests (null agent: no modem traffic, as in a bare view).
    PhonebookPage(FolderStore& store, CBrenvik* agent, twl::MessageLoop* loop, QWidget* parent);
    // With the requests given (tests drive a scripted modem through it);
    // the reports then come through Core().
    PhonebookPage(FolderStore& store, std::unique_ptr<PbkRequests> requests, QWidget* parent);
    ~PhonebookPage() override;

    // PhonebookPageApi
    void AddContactWithNumber(const QString& number, const QString& secondNumber) override;
    int GetSimNumberByIndex(int index, QString& number) override;

    void OpenEditor(const ContactFields& fields, int row, PhoneBookItem* contact);
    void RunCommand(int id);
    // The buttons follow the selection, the clipboard and the modem's state
    // (while no busy section is open).
    void IdleUpdate();
    // IdleRefreshApi: the program's idle moment.
    void OnIdleRefresh() override { IdleUpdate(); }
    // ExitGuardApi: the contact editor's text at an exit.
    Answer ConfirmExit(std::function<void(bool goOn)> done) override;
    void KeepTypedAtExit() override;

    PhonebookCore& Core() { return *core_; }
    ContactJob& Job() { return contacts_->Job(); }
    ContactList& Contacts() { return *contacts_; }
    QTreeWidget* Tree() const { return tree_; }
    twl::SkinListCtrl* List() const { return list_; }
    ContactCaption* Caption() const { return caption_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    PhonebookEditorDlg* Editor() const { return editor_; }
    PhonebookFindDlg* FindDialog() const { return find_; }
    ProgressDlg* ReadingDialog() const { return reading_; }
    ImportExportDlg* ImportExport() const { return impexp_; }
    FolderStore* SelectedFolder() const;
    std::vector<PhoneBookItem*> SelectedContacts() const;

    // Contact list operations (false: refused while another job runs).
    void FillList(FolderStore* folder);
    bool InsertContact(std::unique_ptr<PhoneBookItem> contact, FolderStore* folder);
    bool UpdateContact(int row, std::unique_ptr<PhoneBookItem> contact);
    bool CopyContacts(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts);
    bool MoveContacts(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts, bool fromClipboard);
    void DeleteSelected();
    // The folder commands of the tree.
    void NewFolder();
    void DeleteFolder();
    // Opens the message editor for the numbers of the folder's own contacts
    // (at most 20 contacts with its subfolders); true when it opened.
    bool SendMessageToFolder();

    void ShowOwnedWindows(bool show) override;
    // Where the document remembers the last phonebook folder: the page
    // selects it (or the Handset Folder) and keeps it up to date.
    void SetLastFolderSlot(FolderStore** slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Init(twl::MessageLoop* loop);
    void OnReport(twl::WPARAM id, twl::LPARAM value);
    void OnFolderSelected();
    void OnRowSelected();
    QTreeWidgetItem* SelectedRow() const;
    // Shows the folder again and selects those of the contacts (by id) its
    // list still shows; the user is told how many went. False when the
    // folder went, or every contact of a choice did.
    bool ChooseAgain(FolderStore* folder, const std::vector<uint64_t>& ids);
    void RefreshCaption();
    void Busy(bool begin);
    // Whether an accelerator may run the command now: never while busy;
    // the button bar's state for its commands.
    bool CommandEnabled(int id) const;
    // WM_CONTACTS_CHANGED to the call history page.
    void ContactsChanged();
    // WM_CONTACTS_EDITED to the message page.
    void ContactsEdited();
    void SaveColumnWidths();
    void StartJobWindow(const QString& title);
    void CloseJobWindow();
    void RefreshRow(int row, PhoneBookItem* c);
    void AddRow(PhoneBookItem* item);
    // Files a copy of the contact in the PC Folder.
    void KeepOnPc(const PhoneBookItem& contact);
    // What was to go back into an editor: kept in the PC Folder when the
    // program is ending (said in a box, or on standard error when nobody is
    // at the screen); else in an editor, which asks.
    void KeepForEditor(const PhoneBookItem& contact, int row, PhoneBookItem* target);
    // The save the user's exit waits for: running, stored (or kept on the
    // PC), or refused (the editor is open again with its fields).
    enum class ExitSave { kRunning, kDone, kRefused };
    ExitSave ExitSaveState() const;
    // Tells the exit when its save has ended.
    void ExitSaveStep();
    void FillTree();
    // The Handset Folder is drawn grey while the modem's phonebook is not ready.
    void ShowHandsetState();
    void RemoveRowsOf(const ContactSet& contacts);
    void SelectLastRow();
    void ShowStatus();
    int Ask(const QString& text, unsigned type);
    void Show(const QString& text);

    FolderStore& store_;
    // Column widths and the find history, kept in the user's settings.
    AppOptions& options_ = GetAppOptions();  // the application's one copy
    QList<int> columnWidths_;
    CBrenvik* agent_;
    std::unique_ptr<PbkRequests> requests_;
    // Whether the handset folder is a complete copy, and the free locations.
    PbkSyncState sync_;
    std::unique_ptr<PhonebookCore> core_;
    std::unique_ptr<ContactList> contacts_;
    twl::HWND reportWnd_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* storageLabel_ = nullptr;
    twl::ImageButtonBar* bar_ = nullptr;
    twl::BarImageLists barLists_;
    twl::ImageList rowIcons_, folderIcons_;
    QTreeWidget* tree_ = nullptr;
    // A folder name being typed is kept at the exit.
    std::unique_ptr<LabelEditExitGuard> renameGuard_;
    twl::ColumnListCtrl* list_ = nullptr;
    ContactCaption* caption_ = nullptr;
    ProgressDlg* reading_ = nullptr;
    ProgressDlg* jobDlg_ = nullptr;
    PhonebookEditorDlg* editor_ = nullptr;
    // The open editor works on a handset contact (and holds the handset).
    bool editorHolds_ = false;
    // Set while the user's exit waits for the editor's save.
    std::function<void(bool goOn)> exitDone_;
    // The exit has started: nothing goes back into an editor.
    bool exiting_ = false;
    PhonebookFindDlg* find_ = nullptr;
    ImportExportDlg* impexp_ = nullptr;
    FolderStore** lastFolder_ = nullptr;
    int captionRow_ = -1;
};

}  // namespace pbk
