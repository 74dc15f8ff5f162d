#include "sheet_view.h"

#include "sheet_print.h"

#include <QPainter>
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
    paint_sheet_page(painter, *_plan, 0, _picture, _bg);
}

}  // namespace tessio
