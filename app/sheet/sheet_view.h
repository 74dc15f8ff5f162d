// The sheet dialog's preview: the first page of the plan drawn to scale, the
// paper white on the window's colour, with the reduced copy of the picture.
// The picture is moved in its tile by dragging it in any copy and zoomed by
// the wheel over one, which the view only reports; a document's guides are
// drawn over every copy.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <tesslib/tesslib.h>

#include <optional>
#include <vector>

class QPainter;

namespace tessio {

// What a document's rules draw over a tile, as fractions of its height from
// its top edge: the bands the crown, the eyes and the chin must fall in, and
// the line down its middle the face is centred on.
struct TileGuides {
    struct Band {
        double from = 0;
        double to = 0;
    };
    std::optional<Band> crown;
    std::optional<Band> eyes;
    std::optional<Band> chin;
};

// A document's guides over its photo (tesslib::head_rule()): the eye band
// where its rule states one; the crown's and the chin's bands for a head of
// the rule's least to its greatest height, its middle on the eye band's (the
// eyes halve a head from chin to crown) or, with none stated, on the photo's.
TileGuides head_guides(const tesslib::HeadRule& rule);

class SheetView : public QWidget {
    Q_OBJECT
public:
    explicit SheetView(QWidget* parent = nullptr);

    // No plan: the paper alone, of the size given, when the sheet is refused.
    void show_plan(const std::optional<tesslib::SheetPlan>& plan, QSizeF paper_pt, const QImage& picture,
                   const std::optional<QColor>& bg);

    // The picture drawn in the copies: the window's reduced copy, which may
    // come after the plan.
    void set_picture(const QImage& picture);

    // Dragging and the wheel move and zoom the picture (reported by the
    // signals below) only while on.
    void set_hand_placement(bool on);
    void set_guides(const std::optional<TileGuides>& guides);
    const std::optional<TileGuides>& guides() const { return _guides; }

    // Where the paper is drawn, in the widget's pixels.
    QRectF paper_rect() const;
    // Where position `cell` of the plan is drawn, in the widget's pixels.
    QRectF cell_rect(int cell) const;

    QSize sizeHint() const override { return {260, 320}; }

signals:
    // The picture dragged by `by`, as fractions of the tile's width and
    // height (of the tile upright, in a turned position too).
    void picture_dragged(QPointF by);
    // The wheel turned by `notches` (positive away from the user) over the
    // point `at` of a copy, as fractions of its tile; the tile's centre
    // when over no copy.
    void picture_wheeled(double notches, QPointF at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void _paint_outlines(QPainter& painter) const;
    void _paint_guides(QPainter& painter) const;
    // The copy of page 1 under `at` (widget pixels), and the point's place
    // in its tile as fractions; none over no copy.
    struct Hit {
        int cell = -1;
        QPointF in_tile;
    };
    std::optional<Hit> _hit(QPointF at) const;
    // A move of the mouse in widget pixels as fractions of the tile of
    // `cell`, upright.
    QPointF _in_tile(QPointF by, int cell) const;
    double _scale() const;

    std::optional<tesslib::SheetPlan> _plan;
    QSizeF _paper_pt;
    QImage _picture;
    std::optional<QColor> _bg;
    std::optional<TileGuides> _guides;
    bool _hand = false;
    // The copy being dragged and where the mouse was last.
    int _drag_cell = -1;
    QPointF _drag_from;
};

}  // namespace tessio
