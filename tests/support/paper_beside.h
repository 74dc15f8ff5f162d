// The paper around a copy on a rendered page: whatever a copy shows of its
// picture, nothing of it may reach past its cell, nor beside a fitted picture.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace tessio::test {

// The first point, in the page's units (`unit` of them to a millimetre,
// `scale` pixels to a unit), 1 mm outside `cell` or between it and the
// picture `shown` within it, that is not paper; the fault named for `copy`.
inline std::optional<QString> ink_beside(const QImage& page, double scale, double unit, int copy, const QRectF& cell,
                                         const QRectF& shown)
{
    QList<QPointF> outside;
    for (double t = 0.1; t < 1; t += 0.2) {
        outside << QPointF(cell.left() + t * cell.width(), cell.top() - unit)
                << QPointF(cell.left() + t * cell.width(), cell.bottom() + unit)
                << QPointF(cell.left() - unit, cell.top() + t * cell.height())
                << QPointF(cell.right() + unit, cell.top() + t * cell.height());
        if (shown.top() - cell.top() > 2 * unit)
            outside << QPointF(shown.left() + t * shown.width(), (cell.top() + shown.top()) / 2)
                    << QPointF(shown.left() + t * shown.width(), (shown.bottom() + cell.bottom()) / 2);
        if (shown.left() - cell.left() > 2 * unit)
            outside << QPointF((cell.left() + shown.left()) / 2, shown.top() + t * shown.height())
                    << QPointF((shown.right() + cell.right()) / 2, shown.top() + t * shown.height());
    }
    for (const QPointF& at : outside) {
        const QRgb c = page.pixel(int(at.x() * scale), int(at.y() * scale));
        if (qRed(c) < 245 || qGreen(c) < 245 || qBlue(c) < 245)
            return QStringLiteral("copy %1: (%2, %3) mm is %4, not paper")
                .arg(copy)
                .arg(at.x() / unit)
                .arg(at.y() / unit)
                .arg(QColor(c).name());
    }
    return std::nullopt;
}

}  // namespace tessio::test
