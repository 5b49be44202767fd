// The reading and job progress popup.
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
#include <QFileDialog>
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

ProgressDlg::ProgressDlg(const QString& caption, QWidget* parent) : twl::CPbDialog(parent) {
    setWindowTitle(caption);
    auto* lay = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(twl::ControlName(1559));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(twl::ControlName(1589));
    cancel_ = Button(PbkText(kStrCancel), 1587, this);
    lay->addWidget(text_);
    lay->addWidget(bar_);
    lay->addWidget(cancel_, 0, Qt::AlignRight);
    // The button is disabled before the callback runs, so a second click cannot ask again; whoever
    // reuses the window enables it. onCancel is read at the click, which lets the owner set it
    // after construction.
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        if (onCancel)
            onCancel();
    });
    resize(320, 110);
}

void ProgressDlg::SetText(const QString& text) { text_->setText(text); }
// A range of 0 to 0 would turn QProgressBar into a busy indicator, so the maximum is at least 1:
// SetRange(0) gives 0 to 1, SetRange(25) gives 0 to 25.
void ProgressDlg::SetRange(int max) { bar_->setRange(0, std::max(max, 1)); }
// QProgressBar ignores a value outside its range, so the range has to be set before the position.
void ProgressDlg::SetPos(int pos) { bar_->setValue(pos); }

// The base reject is not called, so the window stays open until its owner hides it. The button is
// not disabled on this path, so onCancel must bear repeated calls.
void ProgressDlg::reject() {
    // Closing asks to cancel; the running request ends the work.
    if (onCancel)
        onCancel();
}

}  // namespace pbk
