// The sheet dialog's picture placed by hand in its tile: dragged in any copy
// of the preview, zoomed by the wheel there or by the slider from the largest
// crop of the tile's shape to kMaxCropZoom times closer, turned a quarter
// either way, and reset. The tile's size is the form's: only the crop
// changes, and the sheet carries it to every output.
#include "sheet/sheet_dialog.h"

#include "sheet/sheet_view.h"
#include "sheet/sheet_words.h"
#include "tessio.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

// The slider counts hundredths of the zoom.
constexpr int kSliderSteps = 100;

// A notch of the wheel zooms by a fourth of a doubling: twelve from the
// whole crop to the closest.
constexpr double kNotchesPerDoubling = 4;

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A button of one sign, as wide as it: the row leaves the slider its room.
QToolButton* tool_button(const QString& text, const QString& name, const char* object_name)
{
    auto* button = named(new QToolButton, object_name);
    button->setText(text);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

}  // namespace

void SheetDialog::_add_crop_fields(QVBoxLayout* shown)
{
    _btn_turn_left = tool_button(u"\u21ba"_s, tk_msg(u"sheet_turn_left"_s), "_btn_turn_left");
    _btn_turn_right = tool_button(u"\u21bb"_s, tk_msg(u"sheet_turn_right"_s), "_btn_turn_right");
    auto* zoom_caption = new QLabel(tk_msg(u"sheet_zoom"_s));
    _slider_zoom = named(new QSlider(Qt::Horizontal), "_slider_zoom");
    _slider_zoom->setRange(kSliderSteps, int(kMaxCropZoom * kSliderSteps));
    _slider_zoom->setPageStep(kSliderSteps / 2);
    _slider_zoom->setAccessibleName(tk_msg(u"sheet_zoom"_s));
    // Room to be moved by hand, whatever the captions beside it take.
    _slider_zoom->setMinimumWidth(120);
    zoom_caption->setBuddy(_slider_zoom);
    _lbl_zoom = named(new QLabel, "_lbl_zoom");
    // Room for the widest, "8,00×", so that the row does not jump.
    _lbl_zoom->setMinimumWidth(_lbl_zoom->fontMetrics().horizontalAdvance(sheet_number(8.88) + u"×"_s));
    _btn_crop_reset = named(new QPushButton(tk_msg(u"sheet_crop_reset"_s)), "_btn_crop_reset");
    _btn_crop_reset->setToolTip(tk_msg(u"sheet_crop_reset_tip"_s));
    auto* row = new QHBoxLayout;
    row->addWidget(_make_find_face_button());
    row->addWidget(_btn_turn_left);
    row->addWidget(_btn_turn_right);
    row->addWidget(zoom_caption);
    row->addWidget(_slider_zoom, 1);
    row->addWidget(_lbl_zoom);
    row->addWidget(_btn_crop_reset);
    shown->addLayout(row);
    _view->setToolTip(tk_msg(u"sheet_view_tip"_s));
    _show_crop();
}

void SheetDialog::_connect_crop_fields()
{
    connect(_view, &SheetView::picture_dragged, this, [this](QPointF by) {
        _place_by_hand([&](const HandCrop& c, QSizeF picture, double aspect) {
            return moved(c, by, picture, aspect);
        });
    });
    connect(_view, &SheetView::picture_wheeled, this, [this](double notches, QPointF at) {
        _place_by_hand([&](const HandCrop& c, QSizeF picture, double aspect) {
            return zoomed(c, c.zoom * std::exp2(notches / kNotchesPerDoubling), at, picture, aspect);
        });
    });
    connect(_slider_zoom, &QSlider::valueChanged, this, [this](int value) {
        _place_by_hand([&](const HandCrop& c, QSizeF picture, double aspect) {
            return zoomed(c, double(value) / kSliderSteps, {0.5, 0.5}, picture, aspect);
        });
    });
    connect(_btn_crop_reset, &QPushButton::clicked, this, [this] {
        _crop = {};
        _show_crop();
        _replan();
    });
    for (const bool clockwise : {false, true})
        connect(clockwise ? _btn_turn_right : _btn_turn_left, &QToolButton::clicked, this, [this, clockwise] {
            _crop = turned(_crop, clockwise);
            if (const std::optional<double> aspect = _crop_aspect(_form_sheet()); aspect && _picture_size)
                _crop = kept_inside(_crop, _upright_size(), *aspect);
            _show_crop();
            _replan();
        });
}

QSizeF SheetDialog::_upright_size() const
{
    return _picture_size ? QSizeF(_picture_size->width, _picture_size->height) : QSizeF();
}

std::optional<double> SheetDialog::_crop_aspect(const tesslib::Sheet& sheet) const
{
    // A tile of its own size follows the picture: there is nothing to move
    // it in.
    if (sheet.labels)
        return sheet.labels->width_pt / sheet.labels->height_pt;
    if (sheet.tile_size != tesslib::TileSize::Physical || !(sheet.tile_width_pt > 0 && sheet.tile_height_pt > 0))
        return std::nullopt;
    // Filled, the crop covers the tile and its bleed, and Fill would cut a
    // crop of the tile's own shape further.
    const double bleed = _fill_bleed(sheet);
    return (sheet.tile_width_pt + 2 * bleed) / (sheet.tile_height_pt + 2 * bleed);
}

double SheetDialog::_fill_bleed(const tesslib::Sheet& sheet)
{
    if (sheet.labels || sheet.placement != tesslib::Placement::Fill)
        return 0;
    return std::max(0.0, sheet.bleed_pt.value_or(0));
}

void SheetDialog::_place_by_hand(const std::function<HandCrop(const HandCrop&, QSizeF, double)>& change)
{
    const tesslib::Sheet form = _form_sheet();
    const std::optional<double> aspect = _crop_aspect(form);
    if (!aspect || !_picture_size)
        return;
    const HandCrop next = change(_crop, _upright_size(), *aspect);
    // The picture moved in its tile fills it: a fitted picture has nowhere
    // to move.
    const bool fill_now = _combo_placement->currentIndex() != 1 && next != _crop;
    _crop = next;
    _show_crop();
    if (fill_now)
        _combo_placement->setCurrentIndex(1);  // which plans again
    else
        _replan();
}

void SheetDialog::_show_crop()
{
    const QSignalBlocker block(_slider_zoom);
    _slider_zoom->setValue(int(std::lround(_crop.zoom * kSliderSteps)));
    _lbl_zoom->setText(sheet_number(std::round(_crop.zoom * 100) / 100) + u"×"_s);
    _btn_crop_reset->setEnabled(!_crop.is_reset());
}

void SheetDialog::_enable_crop_fields(const tesslib::Sheet& form)
{
    const bool on = _picture_size.has_value() && _crop_aspect(form).has_value();
    for (QWidget* field : {static_cast<QWidget*>(_slider_zoom), static_cast<QWidget*>(_btn_turn_left),
                           static_cast<QWidget*>(_btn_turn_right)})
        field->setEnabled(on);
    _btn_crop_reset->setEnabled(on && !_crop.is_reset());
    // As far as a sheet turns: a quarter either way.
    _btn_turn_left->setEnabled(on && _crop.quarters != 3);
    _btn_turn_right->setEnabled(on && _crop.quarters != 1);
    _view->set_hand_placement(on);
}

tesslib::Sheet SheetDialog::sheet() const
{
    tesslib::Sheet described = _form_sheet();
    _add_crop_to(described);
    return described;
}

void SheetDialog::_add_crop_to(tesslib::Sheet& sheet) const
{
    const std::optional<double> aspect = _crop_aspect(sheet);
    if (!aspect || !_picture_size)
        return;
    const HandCrop crop = kept_inside(_crop, _upright_size(), *aspect);
    sheet.turn = crop.quarters == 1 ? 90 : crop.quarters == 3 ? 270 : 0;
    // Centred and whole, Fill cuts the same crop by itself.
    if (sheet.placement != tesslib::Placement::Fill || (crop.zoom == 1 && crop.centre == QPointF(0.5, 0.5)))
        return;
    const QRectF r = upright_crop(crop, _upright_size(), *aspect);
    const int x0 = std::clamp(int(std::lround(r.left())), 0, _picture_size->width - 1);
    const int y0 = std::clamp(int(std::lround(r.top())), 0, _picture_size->height - 1);
    const int x1 = std::clamp(int(std::lround(r.right())), x0 + 1, _picture_size->width);
    const int y1 = std::clamp(int(std::lround(r.bottom())), y0 + 1, _picture_size->height);
    sheet.crop = tesslib::PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace tessio
