#pragma once
// The painted panel that frames a message: a rounded border, an optional
// picture, the captions "From"/"To", "Time" and "Message" with their value
// areas, and a right-aligned counter. The message page uses it as its
// preview pane (control 1041), the editor and the reader as background; the
// owners place their own fields in the areas it reports.

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace msg {

// Where the bar draws and what it reports, in pixels of its client area.
struct HeaderBarGeometry {
    int captionX = 100;
    int captionY = 30;
    int thirdCaptionX = 35;
    int thirdCaptionY = 30;
    int valueX = 150;
    int valueY = 30;
    int valueGap = 20;
    // "A" is 12 pixels or wider in the bar's font.
    bool wideFont = false;

    // The font's probe width moves the third caption down for wide fonts.
    void Init(int probeWidth);
    // Room for a button bar above: captions and values 25 pixels lower.
    void ShiftDown();
    // Value area k (1 or 2): right of the " :" and the gap, one text line high.
    QRect ValueArea(int k, const QSize& client, int textHeight) const;
    QRect BodyArea(const QSize& client) const;
    QPoint FirstValuePoint(const QSize& client, int textHeight) const;
};

class SmsHeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit SmsHeaderBar(QWidget* parent = nullptr);

    // Measures the probe text and makes the two fonts.
    void Init();
    // Loads picture 321 once; false when loaded already or missing.
    bool LoadPicture();
    // Captions 1 and 3 from the string table, caption 2 too unless id2 is 0;
    // " :" goes after caption 3.
    void SetCaptions(int id1, int id2, int id3);
    void ShiftDown() { geometry_.ShiftDown(); update(); }

    QRect GetValueArea(int k) const;
    QRect GetBodyArea() const;
    QPoint GetFirstValuePoint() const;
    const HeaderBarGeometry& Geometry() const { return geometry_; }

    // Texts the owner may set; shown at the next repaint.
    QString caption1, caption2, caption3, counterText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeaderBarGeometry geometry_;
    QFont captionFont_;
    QFont counterFont_;
    QImage picture_;
};

}  // namespace msg
