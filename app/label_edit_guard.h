#pragma once
// A label being edited in an item view (a folder's new name) is ended at the
// exit as the edit's own commit (Enter, the focus leaving) ends it: the
// view's item-changed path applies its checks and renames, before the data
// file is written.

#include "app/page_api.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPointer>
#include <QWidget>

#include <functional>

// Commits and closes the view's open label editor, if there is one; true
// when there was. For views whose only index widgets are their editors.
inline bool CommitOpenLabelEdit(QAbstractItemView& view) {
    if (!view.model()) {
        return false;
    }
    QAbstractItemModel& model = *view.model();
    // Depth first over the items; folder trees are small.
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (QWidget* editor = view.indexWidget(index)) {
                QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
                // The commit's handler may rebuild the view, the editor with it.
                const QPointer<QWidget> open(editor);
                emit delegate->commitData(editor);
                if (open) {
                    emit delegate->closeEditor(open, QAbstractItemDelegate::NoHint);
                }
                return true;
            }
            if (walk(index)) {
                return true;
            }
        }
        return false;
    };
    return walk(QModelIndex());
}

// Registered for the view's lifetime: the exit commits its open label edit.
class LabelEditExitGuard final : public ExitGuardApi {
public:
    explicit LabelEditExitGuard(QAbstractItemView& view) : view_(&view) { AddExitGuard(this); }
    ~LabelEditExitGuard() override { RemoveExitGuard(this); }
    LabelEditExitGuard(const LabelEditExitGuard&) = delete;
    LabelEditExitGuard& operator=(const LabelEditExitGuard&) = delete;

    // Nothing to ask: the edit ends when the exit starts, as its commit.
    Answer ConfirmExit(std::function<void(bool)>) override { return Answer::kGoOn; }
    void KeepTypedAtExit() override {
        if (view_) {
            CommitOpenLabelEdit(*view_);
        }
    }

private:
    QPointer<QAbstractItemView> view_;
};
