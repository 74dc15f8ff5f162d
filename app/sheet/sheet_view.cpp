#include "sheet/sheet_view.h"

#include "sheet/sheet_print.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWheelEvent>

#include <algorithm>

namespace tessio {

SheetView::SheetView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(160, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
}

void SheetView::show_plan(const std::optional<tesslib::SheetPlan>& plan, QSizeF paper_pt, const QImage& picture,
                          const std::optional<QColor>& bg)
{
    _plan = plan;
    _paper_pt = plan ? QSizeF(plan->page_width_pt, plan->page_height_pt) : paper_pt;
    _picture = picture;
    _bg = bg;
    if (!_plan)
        _drag_cell = -1;
    update();
}

void SheetView::set_picture(const QImage& picture)
{
    _picture = picture;
    update();
}

void SheetView::set_hand_placement(bool on)
{
    _hand = on;
    if (!on) {
        _drag_cell = -1;
        unsetCursor();
    }
}

void SheetView::set_guides(const std::optional<TileGuides>& guides)
{
    _guides = guides;
    update();
}

QRectF SheetView::paper_rect() const
{
    if (_paper_pt.isEmpty())
        return {};
    const QRectF room = QRectF(rect()).adjusted(8, 8, -8, -8);
    const QSizeF size = _paper_pt.scaled(room.size(), Qt::KeepAspectRatio);
    return {room.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

double SheetView::_scale() const
{
    const QRectF paper = paper_rect();
    return paper.isEmpty() ? 0 : paper.width() / _paper_pt.width();
}

QRectF SheetView::cell_rect(int cell) const
{
    if (!_plan || cell < 0 || cell >= int(_plan->cells.size()))
        return {};
    const tesslib::RectPt& c = _plan->cells[std::size_t(cell)];
    const double scale = _scale();
    return {paper_rect().topLeft() + QPointF(c.x, c.y) * scale, QSizeF(c.width, c.height) * scale};
}

std::optional<SheetView::Hit> SheetView::_hit(QPointF at) const
{
    if (!_plan || _plan->page_cells.empty())
        return std::nullopt;
    for (const int cell : _plan->page_cells[0]) {
        const QRectF r = cell_rect(cell);
        if (!r.contains(at))
            continue;
        const QPointF in = at - r.topLeft();
        // A turned position holds the tile turned a quarter clockwise: its
        // top edge runs down the position's right edge.
        if (cell >= int(_plan->cells.size()) - _plan->turned)
            return Hit{cell, {in.y() / r.height(), 1 - in.x() / r.width()}};
        return Hit{cell, {in.x() / r.width(), in.y() / r.height()}};
    }
    return std::nullopt;
}

QPointF SheetView::_in_tile(QPointF by, int cell) const
{
    const QRectF r = cell_rect(cell);
    if (r.isEmpty())
        return {};
    if (cell >= int(_plan->cells.size()) - _plan->turned)
        return {by.y() / r.height(), -by.x() / r.width()};
    return {by.x() / r.width(), by.y() / r.height()};
}

void SheetView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_hand) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (const std::optional<Hit> hit = _hit(event->position())) {
        _drag_cell = hit->cell;
        _drag_from = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SheetView::mouseMoveEvent(QMouseEvent* event)
{
    if (_drag_cell >= 0 && _plan) {
        const QPointF by = _in_tile(event->position() - _drag_from, _drag_cell);
        _drag_from = event->position();
        if (!by.isNull())
            emit picture_dragged(by);
        event->accept();
        return;
    }
    if (_hand && _hit(event->position()))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void SheetView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_drag_cell >= 0 && event->button() == Qt::LeftButton) {
        _drag_cell = -1;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SheetView::wheelEvent(QWheelEvent* event)
{
    if (!_hand || !_plan || event->angleDelta().y() == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const std::optional<Hit> hit = _hit(event->position());
    // A wheel's notch is 120 eighths of a degree.
    emit picture_wheeled(event->angleDelta().y() / 120.0, hit ? hit->in_tile : QPointF(0.5, 0.5));
    event->accept();
}

void SheetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF paper = paper_rect();
    if (paper.isEmpty())
        return;
    // A shadow and an outline, so that white paper shows on a light theme.
    painter.fillRect(paper.translated(2, 2), palette().color(QPalette::Shadow));
    painter.fillRect(paper, Qt::white);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(paper);
    if (!_plan)
        return;
    painter.translate(paper.topLeft());
    const double scale = paper.width() / _paper_pt.width();
    painter.scale(scale, scale);
    _paint_outlines(painter);
    // Square copies that abut (no gap), each clipped with soft edges, would
    // leave a light seam between them where they share a pixel: their edges
    // are the pixels' own here, as on paper they meet. A label's round or
    // rounded outline keeps its soft edge.
    const tesslib::CellClip& clip = _plan->clip;
    painter.setRenderHint(QPainter::Antialiasing,
                          !(clip.shape == tesslib::LabelShape::Rectangle && clip.corner_pt <= 0));
    paint_sheet_page(painter, *_plan, 0, _picture, _bg);
    painter.setRenderHint(QPainter::Antialiasing, true);
    _paint_guides(painter);
}

void SheetView::_paint_outlines(QPainter& painter) const
{
    // Every label's outline, so that the sheet shows as bought; on paper
    // only the empty positions', which no copy covers.
    const bool labels = !(_plan->block.width > 0);
    std::vector<bool> filled(_plan->cells.size());
    if (!_plan->page_cells.empty())
        for (const int cell : _plan->page_cells[0])
            if (cell >= 0 && cell < int(filled.size()))
                filled[std::size_t(cell)] = true;
    QPen pen(palette().color(QPalette::Mid));
    pen.setCosmetic(true);
    pen.setWidthF(1);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t cell = 0; cell < _plan->cells.size(); ++cell)
        if (labels || !filled[cell])
            painter.drawPath(cell_outline(*_plan, int(cell)));
    painter.restore();
}

void SheetView::_paint_guides(QPainter& painter) const
{
    if (!_guides || _plan->page_cells.empty())
        return;
    // Translucent, so that the face shows through the band it is put in.
    const QColor head(30, 136, 229, 90);
    const QColor eyes(67, 160, 71, 110);
    QPen centre_pen(QColor(229, 57, 53, 200));
    centre_pen.setCosmetic(true);
    centre_pen.setWidthF(1);
    const double w = _plan->tile_width_pt, h = _plan->tile_height_pt;
    const auto band = [&](const std::optional<TileGuides::Band>& b, const QColor& colour) {
        if (b)
            painter.fillRect(QRectF(0, b->from * h, w, std::max(b->to - b->from, 0.0) * h), colour);
    };
    for (const int index : _plan->page_cells[0]) {
        if (index < 0 || index >= int(_plan->cells.size()))
            continue;
        const tesslib::RectPt& cell = _plan->cells[std::size_t(index)];
        painter.save();
        // The tile upright at the origin, as paint_sheet_page draws it.
        if (index >= int(_plan->cells.size()) - _plan->turned) {
            painter.translate(cell.x + cell.width, cell.y);
            painter.rotate(90);
        } else {
            painter.translate(cell.x, cell.y);
        }
        painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
        band(_guides->crown, head);
        band(_guides->chin, head);
        band(_guides->eyes, eyes);
        painter.setPen(centre_pen);
        painter.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h));
        painter.restore();
    }
}

}  // namespace tessio
