// What the tests of the message page shown before the data file's load is
// joined watch and drive: reports posted as the agent posts them, the rows
// and selected folder the page shows, the page's first paint, and the
// frame's paints held so that its start-up steps (the first of which joins
// the load) wait while the pages paint and the event loop runs.
#pragma once

#include "app/core/private_messages.h"
#include "app/document.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_text.h"
#include "modem/agent/urc_units.h"
#include "pages/message/message_commands.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <map>

namespace msgtest {

// Posts a report to the window as the agent does.
template <class Value>
void PostReport(twl::HWND hwnd, int id, const Value& value) {
    auto* report = new CUrcType<Value>;
    report->m_bEmpty = 0;
    report->m_value = value;
    PostCounted(hwnd, WM_AGENT_URC, static_cast<twl::WPARAM>(id), report);
    report->Release();
}

// The texts of a list's or tree's rows, children after their parent; a
// reception time reads "<time>" (a simulator's message is received when
// each run's simulator began).
inline QStringList Rows(QAbstractItemView* view) {
    static const QRegularExpression time(QStringLiteral("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    QStringList out;
    std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(parent); ++c)
                cells << model->index(r, c, parent).data().toString();
            out << cells.join(QLatin1Char('|')).replace(time, QStringLiteral("<time>"));
            rows(model->index(r, 0, parent));
        }
    };
    rows(QModelIndex());
    return out;
}

// The texts from the tree's top to its current item.
inline QStringList CurrentPath(QTreeWidget* tree) {
    QStringList path;
    for (QTreeWidgetItem* item = tree->currentItem(); item; item = item->parent())
        path.prepend(item->text(0));
    return path;
}

// Keeps the frame's own paint events from it while held: its start-up steps
// (the first of which joins the load) wait, while every page paints.
class PaintHold : public QObject {
public:
    explicit PaintHold(QWidget* frame) : frame_(frame) { frame->installEventFilter(this); }
    void Release() {
        if (!held_)
            return;
        held_ = false;
        frame_->update();
    }
    bool held() const { return held_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return held_ && event->type() == QEvent::Paint; }

private:
    QWidget* frame_;
    bool held_ = true;
};

// Whether the load was joined and the page filled when the page first
// painted, and what it showed then (read inside its paint event).
class PaintSeen : public QObject {
public:
    PaintSeen(msg::SmsPage* page, twl::CTwlDoc& doc) : page_(page), doc_(doc) { page->installEventFilter(this); }
    bool painted = false;
    bool joined = true;
    bool filled = true;
    int folders = -1;
    QString caption;
    std::map<int, int> barStates;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            joined = doc_.DataJoined();
            filled = page_->Filled();
            folders = page_->Tree()->topLevelItemCount();
            if (auto* label = page_->findChild<twl::PaintedLabel*>(QStringLiteral("ctl_1573")))
                caption = label->Text();
            for (int id : {msg::kCmdNewMessage, msg::kCmdReply, msg::kCmdForward, msg::kCmdCut, msg::kCmdCopy,
                           msg::kCmdPaste, msg::kCmdDelete})
                barStates[id] = page_->Bar()->ButtonState(id);
        }
        return false;
    }

private:
    msg::SmsPage* page_;
    twl::CTwlDoc& doc_;
};

}  // namespace msgtest
