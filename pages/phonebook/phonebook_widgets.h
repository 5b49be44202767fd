#pragma once
// The phonebook's widgets: the folder tree, the result list of the find and
// select dialogs, and the popups (reading, job progress, editor, find,
// import and export, save to folder), each in a source file of its own.

#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/editor_rules.h"

#include "app/core/app_options.h"
#include "app/ui/popup_dialog.h"
#include "app/ui/skin_list.h"

#include <QDialog>
#include <QTreeWidget>

#include <functional>
#include <memory>

class FolderStore;
class PhoneBookItem;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pbk {

class ContactCaption;

// The folder tree of the phonebook store; item data = the FolderStore.
// filter: which top folders to show (null: all).
void FillFolderTree(QTreeWidget* tree, FolderStore& root, const std::function<bool(int top)>& filter = {});
FolderStore* FolderOfItem(const QTreeWidgetItem* item);
QTreeWidgetItem* ItemOfFolder(QTreeWidget* tree, const FolderStore* folder);

// Two columns "Name" and "Mobile Number"; rows are {name, number} texts.
class ContactResultList : public twl::SkinListCtrl {
public:
    // Source: rows to choose from (menu "To Recipient(s)", "All to
    // Recipient(s)"); recipient: the chosen rows (menu "Delete", "Delete
    // All", and the Delete key).
    enum class Mode { Source, Recipient };

    explicit ContactResultList(QWidget* parent = nullptr, Mode mode = Mode::Source);
    void AddRow(const ContactRow& row);
    bool GetRow(int index, ContactRow& row) const;
    std::vector<ContactRow> Rows(bool selectedOnly) const;
    void Fill(const std::vector<ContactRow>& rows);
    void DeleteSelected();
    // The context menu of the mode, built for the current rows (the caller
    // runs it); null when the menu is not allowed.
    QMenu* BuildContextMenu(QWidget* parent);
    // Source mode: the selected rows are to go to the recipients.
    std::function<void()> onAddRecipients;
    bool menuAllowed = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Mode mode_;
};

// A progress popup with a Cancel button (the reading and the job dialogs).
class ProgressDlg : public twl::CPbDialog {
public:
    ProgressDlg(const QString& caption, QWidget* parent);
    void SetText(const QString& text);
    void SetRange(int max);
    void SetPos(int pos);
    std::function<void()> onCancel;
    QPushButton* CancelButton() const { return cancel_; }
    bool wantVisible = false;

protected:
    void reject() override;

private:
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// Where a new PC contact goes.
class SaveToFolderDlg : public twl::CPbDialog {
public:
    SaveToFolderDlg(FolderStore& store, const QString& storage, QWidget* parent);
    FolderStore* Chosen() const { return chosen_; }
    QTreeWidget* Tree() const { return tree_; }
    void accept() override;

private:
    QTreeWidget* tree_;
    FolderStore* chosen_ = nullptr;
};

// Find contacts by name and/or number.
class PhonebookFindDlg : public twl::CPbDialog {
public:
    // modeless: the page's find dialog (OK hidden); else modal for the
    // select dialog, whose result is the selected rows.
    PhonebookFindDlg(FolderStore& store, bool modeless, QWidget* parent);
    // The search history to show and extend (not owned; the dialog keeps
    // its own until given one) and how to save it after each search.
    void SetHistory(StringHistoryList* history, std::function<void()> save);
    void Search();
    std::vector<ContactRow> Chosen() const { return chosen_; }
    QComboBox* Text() const { return text_; }
    QCheckBox* ByName() const { return byName_; }
    QCheckBox* ByNumber() const { return byNumber_; }
    QCheckBox* CaseSensitive() const { return case_; }
    ContactResultList* Results() const { return results_; }
    void accept() override;
    void reject() override;
    std::function<void()> onClosed;

private:
    void ShowHistory();

    FolderStore& store_;
    QComboBox* text_;
    QCheckBox *byName_, *byNumber_, *case_;
    ContactResultList* results_;
    QPushButton *ok_, *cancel_, *search_;
    std::vector<ContactRow> chosen_;
    bool modeless_;
    StringHistoryList ownHistory_;
    StringHistoryList* history_ = &ownHistory_;
    std::function<void()> saveHistory_;
};

// Everything the editor needs of the page.
struct EditorContext {
    FolderStore* store = nullptr;
    bool ready = false;
    int simCapacity = -1;
    int modemCapacity = -1;
    QString defaultStorage;  // the application option "Memory"
    bool modemTakes0x81 = true;
    // The maximum name and number lengths of a modem storage (asks the
    // modem; calls back with 0 for what it cannot tell).
    std::function<void(const QString& storage, std::function<void(int nameLength, int numberLength)>)> askLimits;
};

class PhonebookEditorDlg : public twl::CPbDialog {
public:
    // row -2 and contact null for a new contact.
    PhonebookEditorDlg(const ContactFields& fields, int row, const PhoneBookItem* contact, EditorContext ctx,
                       QWidget* parent);

    QString Storage() const;
    ContactFields Fields() const;
    QLineEdit* Field(int i) const { return edits_[i]; }
    QRadioButton* StorageButton(int i) const { return radios_[i]; }
    QPushButton* OkButton() const { return ok_; }
    bool modified = false;

    // A contact is ready: (row, new contact) for an edit, (-2, contact) for a
    // new one, with the folder for a new PC contact. False: it was refused
    // (the page said why) and the editor stays open with its fields.
    std::function<bool(int row, std::unique_ptr<PhoneBookItem>, FolderStore* folder)> onSaved;
    std::function<void()> onClosed;
    // OK's save was refused (a failed check, "Save to..." cancelled, the
    // page refused the contact): the editor stays open with its fields.
    std::function<void()> onRefused;
    void accept() override;
    void reject() override;
    // The close button's question is asked (a field was modified, no check runs).
    bool AsksToSave() const;
    // OK was pressed and its name check has not ended yet.
    bool Checking() const;
    bool Closed() const { return closed_; }
    // The close button's question is open.
    bool Asking() const { return asking_; }
    const PhoneBookItem* Contact() const { return contact_; }
    // Closes without asking and without saving.
    void Discard();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectStorage(int which);
    void CheckName();
    void Save();
    void Fail(const QString& text);
    void Refused();
    void Finish();

    EditorContext ctx_;
    int row_;
    const PhoneBookItem* contact_;
    QLineEdit* edits_[8] = {};
    QRadioButton* radios_[3] = {};
    QPushButton *ok_, *cancel_;
    ContactCaption* caption_;
    bool closed_ = false;
    bool asking_ = false;
};

// Import into the PC Folder or export everything to the contact file.
class ImportExportDlg : public twl::CPbDialog {
public:
    ImportExportDlg(FolderStore& root, QWidget* parent);
    QRadioButton* ImportButton() const { return import_; }
    QRadioButton* ExportButton() const { return export_; }
    // The file dialogs (tests replace them): empty = cancelled.
    std::function<QString()> askOpenPath;
    std::function<QString()> askSavePath;
    QString iniPath;
    std::function<void()> onDone;  // the operation succeeded or Cancel
    std::function<void()> beforeImport, afterImport;
    void accept() override;
    void reject() override;
    // Where the file dialogs open: the folder of the last file imported or
    // exported while the program runs, else the user's home folder.
    static QString FileFolder();

private:
    FolderStore& root_;
    QRadioButton *import_, *export_;
};

}  // namespace pbk
