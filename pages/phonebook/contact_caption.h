#pragma once
// ContactCaption: the eight fields of a contact as a table of label and
// value cells, drawn by itself. The page shows the selected contact in it;
// the editor draws its labels with it and places its edits over the value
// cells.

#include "app/ui/bitmap_draw.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace pbk {

class ContactCaption : public QWidget {
public:
    static constexpr int kRows = 8;
    static constexpr int kLabelWidth = 87;
    static constexpr int kRowHeight = 26;
    static constexpr int kRowGap = 2;

    explicit ContactCaption(QWidget* parent = nullptr);

    // Page colours (true) or editor colours (false).
    void SetPageMode(bool page);
    // name, mobile, home, company, email, office, fax, birthday
    void SetValues(const QStringList& values);
    void ClearValues();
    const QStringList& Values() const { return values_; }

    // The label cell (label true) or value cell of row i.
    QRect RowRect(int row, bool label) const;
    // Where the editor puts its fields: each value cell's top-left + (3, 2).
    QList<QPoint> ValuePositions() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList labels_;
    QStringList values_;
    QColor labelFill_, valueFill_;
    twl::ImageList icons_;
};

}  // namespace pbk
