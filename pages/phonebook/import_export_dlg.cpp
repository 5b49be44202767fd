// The contact file's import and export dialog.
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/dialog_parts.h"
#include "pages/phonebook/pbk_texts.h"

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/pbk_rules.h"

#include "app/core/folder_store.h"
#include "app/core/validators.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <QCheckBox>
#include <algorithm>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/trace.h"

namespace pbk {

// Prepares the choice between import and export, with import preselected. The two file questions
// are stored as function members and not called directly, so a caller can replace them before
// accept() uses them.
ImportExportDlg::ImportExportDlg(FolderStore& root, QWidget* parent) : twl::CPbDialog(parent), root_(root) {
    setWindowTitle(PbkText(kStrImpExpTitle));
    auto* lay = new QVBoxLayout(this);
    auto* group = new QGroupBox(PbkText(kStrCsvGroup), this);
    auto* g = new QVBoxLayout(group);
    import_ = new QRadioButton(PbkText(kStrImporting), group);
    import_->setObjectName(twl::ControlName(1654));
    export_ = new QRadioButton(PbkText(kStrExporting), group);
    export_->setObjectName(twl::ControlName(1653));
    import_->setChecked(true);
    g->addWidget(import_);
    g->addWidget(export_);
    lay->addWidget(group);
    AddOkCancel(this, lay);
    const QString filter = PbkText(kStrCsvFilter);
    // The filter is captured by value because the function runs long after the constructor has
    // returned. An empty result stands for a cancelled dialog.
    askOpenPath = [this, filter] {
        QFileDialog d(this, QString(), FileFolder(), filter);
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
        return twl::DoModalCounted(d) == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first()
                                                                                         : QString();
    };
    askSavePath = [this, filter] {
        QFileDialog d(this, QString(), FileFolder(), filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "contacts" becomes "contacts.CSV".
        d.setDefaultSuffix(QStringLiteral("CSV"));
        return twl::DoModalCounted(d) == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first()
                                                                                         : QString();
    };
    // Beside the program, else with the shipped defaults.
    iniPath = QCoreApplication::applicationDirPath() + QStringLiteral("/ContactField.ini");
    // Only the first place is tested; the second path is set whether or not a file is there.
    if (!QFile::exists(iniPath))
        iniPath = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/ContactField.ini");
    resize(280, 150);
}

namespace {

// The folder of the last contact file chosen while the program runs.
QString& LastFileFolder() {
    // Being a local static, it is shared by import and export and by every instance of the dialog.
    // It is empty until a file has been chosen.
    static QString folder;
    return folder;
}

void RememberFileFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // A path whose folder does not exist leaves the previously remembered one in place.
    if (QFileInfo(folder).isDir())
        LastFileFolder() = folder;
}

// How the user is told a file's encoding.
QString EncodingText(PbkCsvEncoding encoding) {
    return encoding == PbkCsvEncoding::Gb2312 ? QStringLiteral("GB2312 (Simplified Chinese)")
                                              : QString::fromLatin1(PbkCsvEncodingName(encoding));
}

}  // namespace

QString ImportExportDlg::FileFolder() {
    // Tested again on each use, because the folder may have been removed or its drive unplugged
    // since it was remembered.
    const QString& last = LastFileFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

// Runs the chosen transfer. A cancelled file question or a failure returns early with the dialog
// still open and onDone not called, so the user can try again; only a finished transfer reaches
// the hide() at the end.
void ImportExportDlg::accept() {
    // The folders are found by position: 1 is the import's target, and an export gets both.
    // Changing the order of the root's subfolders would break this.
    FolderStore* pc = root_.GetSubfolderAt(1);
    FolderStore* handset = root_.GetSubfolderAt(0);
    if (import_->isChecked()) {
        const QString path = askOpenPath ? askOpenPath() : QString();
        if (path.isEmpty())
            return;
        RememberFileFolder(path);
        if (!pc)
            return Message(this, PbkText(kStrImportFailed));
        if (beforeImport)
            beforeImport();
        ContactImportCounts counts;
        const bool ok = ImportContacts(path, *pc, &counts);
        // Called before the result is tested, so that each beforeImport is matched by an
        // afterImport even when the import fails.
        if (afterImport)
            afterImport();
        if (!ok)
            return Message(this, PbkText(kStrImportFailed));
        // The order of the arg() calls matters: each fills the lowest-numbered place marker left,
        // so the text must number them imported, duplicates, refused.
        QString done =
            PbkText(kStrImportedCount).arg(counts.imported).arg(counts.duplicates).arg(counts.refused);
        if (counts.cut > 0) {
            done += QLatin1Char(' ') + PbkText(kStrImportCut).arg(counts.cut).arg(kPbkImportValueChars);
        }
        // A bad line does not make the import a failure: the warning names the line and then still
        // gives the counts. Zero means there was none.
        if (counts.badLine > 0) {
            Message(this, PbkText(kStrImportBadLine).arg(counts.badLine) + QStringLiteral("\n\n") + done,
                    twl::kMbOk | twl::kMbIconExclamation);
        } else {
            Message(this, done, twl::kMbOk | twl::kMbIconInformation);
        }
    } else {
        const QStringList titles = ReadContactFieldTitles(iniPath);
        const QString path = askSavePath ? askSavePath() : QString();
        if (path.isEmpty())
            return;
        RememberFileFolder(path);
        // Binary mode keeps line ends and encoded bytes exactly as the export writes them; an
        // existing file is emptied on opening.
        FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!file)
            return;
        int written = 0;
        PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312;
        const bool ok = ExportContacts(file, titles, pc, handset, &written, &encoding);
        // Closed before either result is tested, so a failed export does not leak the handle. The
        // close itself can fail, for example when the last buffered data no longer fits on the
        // disk, and then the export counts as failed too.
        const bool closed = std::fclose(file) == 0;
        if (!ok || !closed)
            return Message(this, PbkText(kStrExportFailed));
        // The other program that opens the file has to be told its encoding.
        Message(this, PbkText(kStrExportedCount).arg(written) + QLatin1Char(' ') +
                          PbkText(kStrExportEncoding).arg(EncodingText(encoding)),
                twl::kMbOk | twl::kMbIconInformation);
    }
    hide();
    if (onDone)
        onDone();
}

// Ends in the same way as a finished transfer, so onDone alone does not tell the two apart.
void ImportExportDlg::reject() {
    hide();
    if (onDone)
        onDone();
}

}  // namespace pbk
