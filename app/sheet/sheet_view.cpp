#include "sheet/sheet_view.h"

#include "sheet/sheet_print.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace tessio {

SheetView::SheetView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(160, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SheetView::show_plan(const std::optional<tesslib::SheetPlan>& plan, QSizeF paper_pt, const QImage& picture,
                          const std::optional<QColor>& bg)
{
    _plan = plan;
    _paper_pt = plan ? QSizeF(plan->page_width_pt, plan->page_height_pt) : paper_pt;
    _picture = picture;
    _bg = bg;
    update();
}

void SheetView::set_picture(const QImage& picture)
{
    _picture = picture;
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
    paint_sheet_page(painter, *_plan, 0, _picture, _bg);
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

}  // namespace tessio
