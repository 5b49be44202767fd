#pragma once
// The About box, which doubles as a small debug console: capital letters
// typed into it collect a command word; Enter sends the matching modem
// request and the reply shows on the result line.

#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QDialog>
#include <QString>

#include <functional>

class CBrenvik;
class QLabel;

// The console without its window.
class AboutConsole {
public:
    // agent: the active document's agent (null: every command fails with 1024);
    // hwnd: where replies go.
    AboutConsole(std::function<CBrenvik*()> agent, twl::HWND hwnd);

    void Clear() { buffer_.clear(); }
    const QString& Buffer() const { return buffer_; }
    // A key going down; true when it is eaten (Enter after a command word).
    // A non-zero immediate answer of the agent is handled as a reply at once.
    bool OnKey(int key);
    // The reply (wParam = result << 16 | request id, lParam = response or
    // none); returns the result line's text (empty: nothing to show) and
    // releases the response.
    QString OnReply(twl::WPARAM wParam, twl::LPARAM lParam);
    // The last text OnKey produced from an immediate refusal.
    QString TakeImmediate();

private:
    std::function<CBrenvik*()> agent_;
    twl::HWND hwnd_;
    QString buffer_;
    QString immediate_;
};

// The text of the VERSION reply: the build date and time, "; ", the
// firmware version.
QString VersionReplyText(const QString& firmware);

class CAboutDlg final : public QDialog {
public:
    CAboutDlg(twl::MessageLoop& loop, std::function<CBrenvik*()> agent, QWidget* parent);
    ~CAboutDlg() override;

    QString ResultText() const;
    bool ResultShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowResult(const QString& text);

    twl::HWND hwnd_ = nullptr;
    AboutConsole console_;
    QLabel* version_;
    QLabel* result_;
};
