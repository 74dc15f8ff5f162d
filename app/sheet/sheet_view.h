// The sheet dialog's preview: the first page of the plan drawn to scale, the
// paper white on the window's colour, with the reduced copy of the picture.
#pragma once

#include <QImage>
#include <QWidget>

#include <tesslib/tesslib.h>

#include <optional>

class QPainter;

namespace tessio {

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

    // Where the paper is drawn, in the widget's pixels.
    QRectF paper_rect() const;

    QSize sizeHint() const override { return {260, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paint_outlines(QPainter& painter) const;

    std::optional<tesslib::SheetPlan> _plan;
    QSizeF _paper_pt;
    QImage _picture;
    std::optional<QColor> _bg;
};

}  // namespace tessio
