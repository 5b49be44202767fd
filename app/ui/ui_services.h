#pragma once
// Shared user-interface services: counted message boxes and modal runs (with
// the prompter that tests replace), the status-bar list count, list helpers,
// text fitting, string loading, popup placement and the tool version trace.

#include "app/ui/ids.h"

#include <QRect>
#include <QString>

#include <functional>

class QDialog;
class QFontMetrics;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace twl {

// Message box types and answers (the values the program passes around).
enum : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,
    kMbIconInformation = 0x40,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// Shows message boxes and runs modal dialogs. The program uses the Qt one;
// tests install a scripted one that answers without a display.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                           unsigned type) = 0;
    virtual int RunModal(QDialog& dialog) = 0;
};

// Installs a prompter (not owned; null restores the Qt one); returns the previous.
Prompter* InstallPrompter(Prompter* prompter);
Prompter& GetPrompter();

// The count of open message boxes and counted modal dialogs.
int GetModalDepth();
// Runs notice each time the last counted box has closed: queued, after the
// closing box's own code has unwound, and only when the depth is still 0
// then and no exit runs (ExitRuns). Work skipped while a box was open
// catches up this way. The notice ends with the receiver. Main thread only.
void WhenModalBoxesClosed(QObject* receiver, std::function<void()> notice);
// Whether the program's exit asks or runs (the UI host says), or an exit
// nobody watches runs: nothing new is to start then.
bool ExitRuns();
// While an exit no one asked for at the screen runs (a signal, the end of
// the desktop session, a shutdown), nobody is there to click: a message box
// is told on standard error and in the trace instead, and a question takes
// its cautious answer (Cancel, else No) at once. The frame sets it when such
// an exit starts and clears it when it goes.
void SetUnattendedExit(bool on);
bool UnattendedExit();
// "Tarnwell: <text>" on standard error, and the text in the trace.
void TellOnStandardError(const QString& text);
// A null caption means the application title (string 57344).
int AppMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type);
int AppMessageBoxId(QWidget* owner, StringId text, const QString& caption, unsigned type);
int DoModalCounted(QDialog& dialog);

// Pane 0 of the status bar: "<count> <text>" for a nonzero id, else "Ready".
void ShowListCountInStatusBar(const QTreeWidget* list, StringId id);

// Selects and focuses only that row and scrolls it to the top.
void ListSelectOnly(QTreeWidget* list, int index);
void ListSelectAll(QTreeWidget* list);
// The item under the cursor, or null.
QTreeWidgetItem* TreeHitTestAtCursor(QTreeWidget* tree);

// Shortens the text to fit the width: its first (fitting count - 3)
// characters, at least one, and "...". Returns the fitting count.
int FitLineWithEllipsis(const QFontMetrics& fm, QString& text, int width);
// The same for every line; lines are joined again with "\r\n".
void FitTextWithEllipsis(const QFontMetrics& fm, QString& text, int width);

// Empties the buffer, then copies the text of the id into it, cut to size
// characters (the terminating zero included, as a C buffer of that size).
void LoadStringToBuffer(StringId id, QString& buffer, int size);

// Centres the popup over the settings page of the view (flag nonzero only);
// negative or zero coordinates become 0.
void PlaceOverActiveView(QWidget* popup, int flag);
// Centres a rectangle of that size in the rectangle, or the largest one of
// its aspect ratio when it does not fit. False for a width below 1.
bool FitRectCentered(QRect& rect, int width, int height);
bool ClipboardHasText();
// Traces "Tool version: <string 1658>\n".
void TraceToolVersion();

inline constexpr StringId kAppTitle{57344};
inline constexpr StringId kIdleText{57345};
inline constexpr StringId kVersionText{1658};

}  // namespace twl
