/*
 * Runs the program's modal boxes through a replaceable prompter and counts how many are open. When
 * the count falls back to zero, the main window is enabled and the registered notices are queued
 * on the event loop. During an unattended exit, message boxes are answered without being shown.
 * The rest are helpers for status text, list selection, text fitting, placement and the clipboard.
 * The shared state is plain globals without a lock.
 */
#include "app/ui/ui_services.h"

#include "app/ui/skin_dialog.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "platform/trace.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTreeWidget>

#include <cstdio>
#include <utility>
#include <vector>

namespace twl {

namespace {

// The type packs two choices: the low four bits pick the buttons, the next four the icon. Unknown
// buttons fall back to OK, an unknown icon to none.
class QtPrompter final : public Prompter {
public:
    int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                   unsigned type) override {
        QMessageBox box(owner);
        box.setText(text);
        box.setWindowTitle(caption);
        switch (type & 0xF0u) {
        case kMbIconError: box.setIcon(QMessageBox::Critical); break;
        case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
        case kMbIconExclamation: box.setIcon(QMessageBox::Warning); break;
        case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (type & 0x0Fu) {
        case kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case kMbYesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok: return kIdOk;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        // Covers Cancel and any result other than the three above.
        default: return kIdCancel;
        }
    }
    int RunModal(QDialog& dialog) override { return dialog.exec(); }
};

QtPrompter g_qtPrompter;
// Null means that the Qt prompter above is in use.
Prompter* g_prompter = nullptr;
int g_modalDepth = 0;
bool g_unattendedExit = false;

struct ClosedNotice {
    // Becomes null when the receiver is destroyed, so its notice is dropped instead of running on
    // a dead object.
    QPointer<QObject> receiver;
    std::function<void()> notice;
};
// Notices stay registered after running and run again at the next close, until their receiver is
// gone.
std::vector<ClosedNotice> g_closedNotices;
bool g_closedNoticeQueued = false;

void DropGoneReceivers() {
    std::erase_if(g_closedNotices, [](const ClosedNotice& n) { return n.receiver.isNull(); });
}

// Runs the notices once the box that brought the depth to 0 has unwound.
// A notice may open a box itself: the rest wait for that one to close.
void RunClosedNotices() {
    // Cleared first, so that a box closed by one of the notices can queue another run.
    g_closedNoticeQueued = false;
    DropGoneReceivers();
    // A copy, because a notice may register another one and so reallocate the list during the
    // loop.
    const std::vector<ClosedNotice> notices = g_closedNotices;
    for (const ClosedNotice& n : notices) {
        // Another box may have opened between queueing and this run. Its closing queues a new run,
        // so nothing is lost by leaving here.
        if (g_modalDepth != 0 || ExitRuns())
            return;
        // An earlier notice in this loop may have destroyed this receiver.
        if (n.receiver)
            n.notice();
    }
}

// At most one run is pending at a time. It is queued rather than called because the caller is
// still inside the closing box's function, before the focus is put back.
void QueueClosedNotices() {
    if (g_closedNoticeQueued || g_closedNotices.empty() || !QCoreApplication::instance())
        return;
    g_closedNoticeQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &RunClosedNotices, Qt::QueuedConnection);
}

// The answer nobody gave: OK to a notice; Cancel, else No, to a question.
int CautiousAnswer(unsigned type) {
    switch (type & 0x0Fu) {
    case kMbOkCancel:
    case kMbYesNoCancel: return kIdCancel;
    case kMbYesNo: return kIdNo;
    default: return kIdOk;
    }
}

// Lowering the count to zero or less enables the main window again; raising
// never disables anything.
void LowerModalDepth() {
    // With two nested boxes, closing the inner one takes the depth from 2 to 1 and does nothing
    // more; closing the outer one reaches 0 and does both steps.
    if (--g_modalDepth <= 0) {
        if (QWidget* main = GetMainWindow()) main->setEnabled(true);
        QueueClosedNotices();
    }
}

}  // namespace

// Not owned. The returned pointer lets a caller put the earlier prompter back; null brings back
// the Qt one.
Prompter* InstallPrompter(Prompter* prompter) {
    Prompter* previous = g_prompter;
    g_prompter = prompter;
    return previous;
}

Prompter& GetPrompter() { return g_prompter ? *g_prompter : g_qtPrompter; }

int GetModalDepth() { return g_modalDepth; }

// Registering does not run the notice, even when no box is open: it waits for the next close. A
// notice registered twice runs twice.
void WhenModalBoxesClosed(QObject* receiver, std::function<void()> notice) {
    if (!receiver || !notice)
        return;
    DropGoneReceivers();
    g_closedNotices.push_back({receiver, std::move(notice)});
}

bool ExitRuns() {
    if (g_unattendedExit)
        return true;
    UiHost* host = GetUiHost();
    return host && host->ExitRuns();
}

void SetUnattendedExit(bool on) { g_unattendedExit = on; }

bool UnattendedExit() { return g_unattendedExit; }

void TellOnStandardError(const QString& text) {
    std::fprintf(stderr, "Tarnwell: %s\n", qPrintable(text));
    if (TraceEnabled())
        TraceWrite("\n[Tarnwell] " + text.toStdString() + "\n");
}

int AppMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
    if (g_unattendedExit) {
        // The text still reaches standard error, while the depth stays untouched and no notices
        // are queued. A Yes/No question, for example, returns kIdNo.
        TellOnStandardError(text);
        return CautiousAnswer(type);
    }
    // The box runs an event loop in which the focused widget may be destroyed, so it is tracked by
    // a guarded pointer.
    QPointer<QWidget> focus = QApplication::focusWidget();
    ++g_modalDepth;
    const int answer =
        GetPrompter().MessageBox(owner, text, caption.isNull() ? LoadString(kAppTitle) : caption, type);
    LowerModalDepth();
    if (focus) focus->setFocus();
    return answer;
}

int AppMessageBoxId(QWidget* owner, StringId text, const QString& caption, unsigned type) {
    return AppMessageBox(owner, LoadString(text), caption, type);
}

int DoModalCounted(QDialog& dialog) {
    ++g_modalDepth;
    const int result = GetPrompter().RunModal(dialog);
    LowerModalDepth();
    return result;
}

void ShowListCountInStatusBar(const QTreeWidget* list, StringId id) {
    // Tested before the list, so id 0 sets the idle text even with a null list.
    if (id.value == 0) {
        SetMainStatusText(LoadString(kIdleText));
        return;
    }
    if (!list) return;
    SetMainStatusText(QStringLiteral("%1 %2").arg(list->topLevelItemCount()).arg(LoadString(id)));
}

void ListSelectOnly(QTreeWidget* list, int index) {
    if (!list) return;
    // An index out of range gives null: the selection is then cleared and nothing is selected.
    QTreeWidgetItem* item = list->topLevelItem(index);
    list->clearSelection();
    if (!item) return;
    list->setCurrentItem(item);
    item->setSelected(true);
    list->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void ListSelectAll(QTreeWidget* list) {
    if (!list) return;
    list->selectAll();
    list->setFocus();
}

QTreeWidgetItem* TreeHitTestAtCursor(QTreeWidget* tree) {
    if (!tree) return nullptr;
    // itemAt expects viewport coordinates, so the cursor is mapped to the viewport and not to the
    // tree.
    const QPoint pos = tree->viewport()->mapFromGlobal(QCursor::pos());
    return tree->itemAt(pos);
}

// Returns how many characters of the original text fit, not the length of the result. If 7 of 10
// fit, 4 are kept plus three dots. At least one character stays, so in a very narrow width the
// result can be wider than asked.
int FitLineWithEllipsis(const QFontMetrics& fm, QString& text, int width) {
    int fit = 0;
    while (fit < text.size() && fm.horizontalAdvance(text.left(fit + 1)) <= width) ++fit;
    if (fit >= text.size()) return fit;
    text = text.left(std::max(fit - 3, 1)) + QStringLiteral("...");
    return fit;
}

// Each line is cut on its own. Line ends come out as \r\n even where the text had a bare \n.
void FitTextWithEllipsis(const QFontMetrics& fm, QString& text, int width) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        FitLineWithEllipsis(fm, line, width);
    }
    text = lines.join(QStringLiteral("\r\n"));
}

// The size counts a place for a terminator, as in a character buffer: size 5 keeps at most 4
// characters, size 1 none.
void LoadStringToBuffer(StringId id, QString& buffer, int size) {
    buffer.clear();
    if (size < 1) return;
    buffer = LoadString(id).left(size - 1);
}

void PlaceOverActiveView(QWidget* popup, int flag) {
    if (!popup || flag == 0) return;
    QWidget* page = GetPageByDialogId(kDlgSettingsPage);
    if (!page) return;
    const QRect pageRect(page->mapToGlobal(QPoint(0, 0)), page->size());
    const QRect frame = popup->frameGeometry();
    int x = pageRect.left() + (pageRect.width() - frame.width()) / 2;
    int y = pageRect.top() + (pageRect.height() - frame.height()) / 2;
    // A popup wider than the page can get a negative position: page left 10, widths 300 and 400
    // give 10 - 50 = -40, which becomes 0.
    popup->move(std::max(x, 0), std::max(y, 0));
}

// Shrinks in proportion but never enlarges. An 800x400 picture in a 200x200 rectangle becomes
// 200x100, moved down by 50. On false the rectangle is unchanged; widths below 1 are refused,
// which also keeps the division by width valid.
bool FitRectCentered(QRect& rect, int width, int height) {
    if (rect.width() < 1 || width < 1) return false;
    const int rw = rect.width();
    const int rh = rect.height();
    int w = width;
    int h = height;
    if (width > rw || height > rh) {
        // height/width of the picture against that of the rectangle, without division.
        if (static_cast<long long>(height) * rw > static_cast<long long>(rh) * width) {
            h = rh;
            w = static_cast<int>(static_cast<long long>(rh) * width / height);
        } else {
            w = rw;
            h = static_cast<int>(static_cast<long long>(rw) * height / width);
        }
    }
    rect = QRect(rect.left() + (rw - w) / 2, rect.top() + (rh - h) / 2, w, h);
    return true;
}

bool ClipboardHasText() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

void TraceToolVersion() {
    TraceWrite(QStringLiteral("Tool version: %1\n").arg(LoadString(kVersionText)).toStdString());
}

}  // namespace twl
