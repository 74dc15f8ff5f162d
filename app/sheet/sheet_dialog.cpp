#include "sheet/sheet_dialog.h"

#include "error_text.h"
#include "handoff.h"
#include "settings.h"
#include "sheet/sheet_print.h"
#include "sheet/sheet_view.h"
#include "sheet/sheet_words.h"
#include "tessio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

QString unit_name(const tesslib::LengthUnit& unit)
{
    return QString::fromLatin1(unit.name.data(), qsizetype(unit.name.size()));
}

// The points in one `unit`, one of the library's; millimetres for another.
double points_per(const QString& unit)
{
    const double points = tesslib::points_per_unit(unit.toStdString());
    return points > 0 ? points : tesslib::kPointsPerMm;
}

using Preset = SheetDialog::Preset;

struct PresetRow {
    Preset preset;
    const char16_t* key;  // as remembered
    double width = 0;     // in `unit`, for a physical size
    double height = 0;
    const char16_t* unit = u"mm";
};
constexpr std::array<PresetRow, 9> PRESETS = {{
    {Preset::grid, u"grid"},
    {Preset::mm35x45, u"35x45mm", 35, 45, u"mm"},
    {Preset::in2x2, u"2x2in", 2, 2, u"in"},
    {Preset::mm40x40, u"40x40mm", 40, 40, u"mm"},
    {Preset::mm50x70, u"50x70mm", 50, 70, u"mm"},
    {Preset::wallet, u"2.5x3.5in", 2.5, 3.5, u"in"},
    {Preset::in4x6, u"4x6in", 4, 6, u"in"},
    {Preset::natural, u"natural"},
    {Preset::custom, u"custom"},
}};

// "35", "2.5", "123.45": a length to its hundredth as a person writes it,
// with the decimal sign and grouping of the language the window speaks
// ("2,5", "12.500" in Spanish).
QString number(double value)
{
    return decimal_number(value, 2);
}

// A count, grouped as the window's language groups digits ("9.200").
QString whole(qlonglong value)
{
    return whole_number(value);
}

// A unit as the window's language writes it ("in" is "pulg." in Spanish).
QString unit_text(const QString& unit)
{
    return tk_msg(u"unit_"_s + unit);
}

// "35 × 45 mm", never broken across lines: a unit alone on a line reads as
// nothing.
QString size_text(double width, double height, const QString& unit)
{
    return number(width) + u"\u00a0×\u00a0"_s + number(height) + u'\u00a0' + unit_text(unit);
}

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QDoubleSpinBox* length_field(double maximum, int decimals)
{
    auto* spin = new QDoubleSpinBox;
    // Read and written as the rest of the dialog is: "3,5" in Spanish,
    // "1,200.0" in English.
    spin->setLocale(interface_locale());
    spin->setGroupSeparatorShown(true);
    spin->setDecimals(decimals);
    spin->setRange(0, maximum);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

// The unit a known paper is stated in: the one its name ends in ("10 × 15
// cm"), inches for the American papers, else millimetres (the A series).
QString paper_unit(const tesslib::Paper& paper)
{
    const QString name = QString::fromStdString(paper.name);
    for (const tesslib::LengthUnit& unit : tesslib::kLengthUnits) {
        if (name.endsWith(u' ' + unit_name(unit)))
            return unit_name(unit);
    }
    if (name == u"Letter" || name == u"Legal")
        return u"in"_s;
    return u"mm"_s;
}

// A known paper as the window names it: "Carta" for Letter in Spanish,
// "3,5 × 5 pulg." for 3.5 × 5 in.
QString paper_text(const tesslib::Paper& paper)
{
    const QString name = QString::fromStdString(paper.name);
    const QString unit = paper_unit(paper);
    if (name.endsWith(u' ' + unit))
        return size_text(paper.width_pt / points_per(unit), paper.height_pt / points_per(unit), unit);
    if (name == u"Letter" || name == u"Legal")
        return tk_msg(u"paper_"_s + name.toLower());
    return name;
}

QComboBox* unit_field()
{
    auto* combo = new QComboBox;
    for (const tesslib::LengthUnit& unit : tesslib::kLengthUnits)
        combo->addItem(unit_text(unit_name(unit)), unit_name(unit));
    return combo;
}

// The library's sentence as a message starts: with a capital.
QString sentence(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.front().toUpper() + text.mid(1);
}

}  // namespace

QString sheet_number(double value)
{
    return number(value);
}

QString sheet_count(qlonglong value)
{
    return whole(value);
}

QString sheet_size_text(double width, double height, const QString& unit)
{
    return size_text(width, height, unit);
}

void SheetDialog::SizeFields::show(double w_pt, double h_pt, const QString& in_unit)
{
    const QSignalBlocker block_w(width);
    const QSignalBlocker block_h(height);
    const QSignalBlocker block_unit(unit);
    unit->setCurrentIndex(std::max(0, unit->findData(in_unit)));
    shown_unit = unit->currentData().toString();
    width_pt = w_pt;
    height_pt = h_pt;
    width->setValue(w_pt / points_per(shown_unit));
    height->setValue(h_pt / points_per(shown_unit));
}

void SheetDialog::SizeFields::take_typed()
{
    width_pt = width->value() * points_per(shown_unit);
    height_pt = height->value() * points_per(shown_unit);
}

void SheetDialog::SizeFields::convert()
{
    show(width_pt, height_pt, unit->currentData().toString());
}

SheetDialog::SheetDialog(SheetSource source, QWidget* parent)
    : QDialog(parent), _source(std::move(source)), _papers(tesslib::known_papers())
{
    setWindowTitle(tk_msg(u"sheet_title"_s));
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull())
        _printer = std::make_unique<QPrinter>(printer, QPrinter::HighResolution);
    _build_ui();
    _load_settings();
    _connect_fields();
    _connect_label_fields();
    _connect_crop_fields();
    _start_reading();
    _start_reading_catalogue();
    _replan();
}

SheetDialog::~SheetDialog()
{
    // What the read posts after this is dropped with the dialog's events.
    _face_cancel->store(true);
    _reader.waitForDone();
}

void SheetDialog::_start_reading()
{
    // Some formats are decoded whole to learn their size (an XPM of 3000 x
    // 2000 takes 0.4 s): read once, here, and planned from on every change.
    const QString path = _source.path;
    run_in(&_reader, [this, path] {
        if (sheet_read_started)
            sheet_read_started(path);
        std::optional<tesslib::SheetPicture> picture;
        QString error;
        try {
            picture = tesslib::read_sheet_picture(path.toStdString());
        } catch (const tesslib::Error& e) {
            error = error_text(e);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        post(this, [this, picture, error] { _picture_read(picture, error); });
    });
}

void SheetDialog::_picture_read(const std::optional<tesslib::SheetPicture>& picture, const QString& error)
{
    _picture_size = picture;
    _read_error = picture ? QString() : error;
    _replan();
}

void SheetDialog::_build_ui()
{
    // One form, so that every caption lines up.
    auto* form = new QFormLayout;
    _add_label_fields(form);
    _add_paper_fields(form);
    _add_document_field(form);
    _add_tile_fields(form);
    _add_layout_fields(form);
    auto* fields = new QVBoxLayout;
    fields->addLayout(form);
    fields->addStretch(1);

    _view = named(new SheetView, "_view");
    _view->setAccessibleName(tk_msg(u"sheet_preview_name"_s));
    _lbl_summary = named(new QLabel, "_lbl_summary");
    _lbl_summary->setWordWrap(true);
    _lbl_summary->setAlignment(Qt::AlignCenter);
    _lbl_warnings = named(new QLabel, "_lbl_warnings");
    _lbl_warnings->setWordWrap(true);
    _lbl_warnings->setAlignment(Qt::AlignCenter);
    _lbl_warnings->setStyleSheet(u"color: #c62828;"_s);
    _lbl_status = named(new QLabel, "_lbl_status");
    _lbl_status->setWordWrap(true);
    _lbl_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _lbl_status->hide();
    auto* shown = new QVBoxLayout;
    shown->addWidget(_view, 1);
    _add_crop_fields(shown);
    shown->addWidget(_lbl_summary);
    _add_document_note(shown);
    _lbl_calibration = named(new QLabel, "_lbl_calibration");
    _lbl_calibration->setWordWrap(true);
    _lbl_calibration->setAlignment(Qt::AlignCenter);
    shown->addWidget(_lbl_calibration);
    shown->addWidget(_lbl_warnings);

    auto* columns = new QHBoxLayout;
    columns->addLayout(fields);
    columns->addLayout(shown, 1);

    _btn_print = named(new QPushButton(tk_msg(u"sheet_print"_s)), "_btn_print");
    _btn_save_pdf = named(new QPushButton(tk_msg(u"sheet_save_pdf"_s)), "_btn_save_pdf");
    _btn_close = named(new QPushButton(tk_msg(u"sheet_close"_s)), "_btn_close");
    _btn_calibrate = named(new QPushButton(tk_msg(u"sheet_calibrate"_s)), "_btn_calibrate");
    connect(_btn_calibrate, &QPushButton::clicked, this, &SheetDialog::calibrate_requested);
    _btn_print->setDefault(true);
    connect(_btn_print, &QPushButton::clicked, this, &SheetDialog::print_requested);
    connect(_btn_save_pdf, &QPushButton::clicked, this, &SheetDialog::save_pdf_requested);
    connect(_btn_close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_btn_calibrate);
    buttons->addWidget(_lbl_status, 1);
    buttons->addWidget(_btn_print);
    buttons->addWidget(_btn_save_pdf);
    buttons->addWidget(_btn_close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    // Room for the sheet to be seen.
    resize(780, 540);
}

namespace {

// A row of the form whose caption is also what a screen reader says for it.
void add_row(QFormLayout* form, const QString& caption, QWidget* field)
{
    field->setAccessibleName(caption);
    form->addRow(caption, field);
}

// Width × height and a unit on one line, each named for a screen reader.
QWidget* size_row(QDoubleSpinBox* width, QDoubleSpinBox* height, QComboBox* unit, const QString& what)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    width->setAccessibleName(tk_msg(u"sheet_width_of"_s).arg(what));
    height->setAccessibleName(tk_msg(u"sheet_height_of"_s).arg(what));
    unit->setAccessibleName(tk_msg(u"sheet_unit_of"_s).arg(what));
    line->addWidget(width, 1);
    line->addWidget(new QLabel(u"×"_s));
    line->addWidget(height, 1);
    line->addWidget(unit);
    return row;
}

}  // namespace

void SheetDialog::_add_paper_fields(QFormLayout* form)
{
    _combo_paper = named(new QComboBox, "_combo_paper");
    for (const tesslib::Paper& paper : _papers)
        _combo_paper->addItem(paper_text(paper), QString::fromStdString(paper.name));
    _combo_paper->addItem(tk_msg(u"sheet_custom"_s));
    add_row(form, tk_msg(u"sheet_paper"_s), _combo_paper);

    _spin_paper_w = named(length_field(5000, 1), "_spin_paper_w");
    _spin_paper_h = named(length_field(5000, 1), "_spin_paper_h");
    _combo_paper_unit = named(unit_field(), "_combo_paper_unit");
    form->addRow(QString(), size_row(_spin_paper_w, _spin_paper_h, _combo_paper_unit, tk_msg(u"sheet_paper"_s)));
    _paper_size.width = _spin_paper_w;
    _paper_size.height = _spin_paper_h;
    _paper_size.unit = _combo_paper_unit;

    _combo_orientation = named(new QComboBox, "_combo_orientation");
    _combo_orientation->addItems({tk_msg(u"sheet_automatic"_s), tk_msg(u"sheet_portrait"_s),
                                  tk_msg(u"sheet_landscape"_s)});
    add_row(form, tk_msg(u"sheet_orientation"_s), _combo_orientation);
}

void SheetDialog::_add_tile_fields(QFormLayout* form)
{
    _combo_tile = named(new QComboBox, "_combo_tile");
    for (const PresetRow& row : PRESETS) {
        QString text;
        switch (row.preset) {
        case Preset::grid:
            text = tk_msg(u"sheet_tile_grid"_s).arg(whole(_source.grid_cols), whole(_source.grid_rows));
            break;
        case Preset::wallet:
            text = tk_msg(u"sheet_tile_wallet"_s).arg(size_text(row.width, row.height, QString::fromUtf16(row.unit)));
            break;
        case Preset::natural:
            text = tk_msg(u"sheet_tile_natural"_s);
            break;
        case Preset::custom:
            text = tk_msg(u"sheet_custom"_s);
            break;
        default:
            text = size_text(row.width, row.height, QString::fromUtf16(row.unit));
        }
        _combo_tile->addItem(text, QString::fromUtf16(row.key));
    }
    add_row(form, tk_msg(u"sheet_tile"_s), _combo_tile);

    _spin_tile_w = named(length_field(5000, 2), "_spin_tile_w");
    _spin_tile_h = named(length_field(5000, 2), "_spin_tile_h");
    _combo_tile_unit = named(unit_field(), "_combo_tile_unit");
    form->addRow(QString(), size_row(_spin_tile_w, _spin_tile_h, _combo_tile_unit, tk_msg(u"sheet_tile"_s)));
    _tile_size.width = _spin_tile_w;
    _tile_size.height = _spin_tile_h;
    _tile_size.unit = _combo_tile_unit;

    _combo_placement = named(new QComboBox, "_combo_placement");
    _combo_placement->addItems({tk_msg(u"sheet_fit"_s), tk_msg(u"sheet_fill"_s)});
    add_row(form, tk_msg(u"sheet_placement"_s), _combo_placement);
}

void SheetDialog::_add_layout_fields(QFormLayout* form)
{
    _spin_copies = named(new QSpinBox, "_spin_copies");
    _spin_copies->setRange(0, 9999);
    // 0 is "as many as fit on a page".
    _spin_copies->setSpecialValueText(tk_msg(u"sheet_as_many"_s));
    add_row(form, tk_msg(u"sheet_copies"_s), _spin_copies);
    _check_turn_to_fill = named(new QCheckBox(tk_msg(u"sheet_turn_to_fill"_s)), "_check_turn_to_fill");
    _check_turn_to_fill->setAccessibleName(tk_msg(u"sheet_turn_to_fill"_s));
    _check_turn_to_fill->setToolTip(tk_msg(u"sheet_turn_to_fill_tip"_s));
    form->addRow(QString(), _check_turn_to_fill);
    _spin_skip = named(new QSpinBox, "_spin_skip");
    _spin_skip->setRange(0, 9999);
    add_row(form, tk_msg(u"sheet_skip"_s), _spin_skip);
    _add_used_field(form);
    _spin_margin = named(length_field(200, 1), "_spin_margin");
    _spin_margin->setSuffix(u' ' + tk_msg(u"unit_mm"_s));
    add_row(form, tk_msg(u"sheet_margin"_s), _spin_margin);
    _spin_gap = named(length_field(200, 1), "_spin_gap");
    _spin_gap->setSuffix(u' ' + tk_msg(u"unit_mm"_s));
    add_row(form, tk_msg(u"sheet_gap"_s), _spin_gap);
    _spin_bleed = named(length_field(20, 1), "_spin_bleed");
    _spin_bleed->setSuffix(u' ' + tk_msg(u"unit_mm"_s));
    _spin_bleed->setToolTip(tk_msg(u"sheet_bleed_tip"_s));
    add_row(form, tk_msg(u"sheet_bleed"_s), _spin_bleed);
    _check_marks = named(new QCheckBox(tk_msg(u"sheet_marks"_s)), "_check_marks");
    _check_marks->setAccessibleName(tk_msg(u"sheet_marks"_s));
    _combo_marks = named(new QComboBox, "_combo_marks");
    _combo_marks->addItem(tk_msg(u"sheet_marks_corners"_s), int(tesslib::MarkStyle::Corners));
    _combo_marks->addItem(tk_msg(u"sheet_marks_lines"_s), int(tesslib::MarkStyle::Lines));
    _combo_marks->addItem(tk_msg(u"sheet_marks_gaps"_s), int(tesslib::MarkStyle::Gaps));
    _combo_marks->setAccessibleName(tk_msg(u"sheet_mark_style"_s));
    auto* marks_row = new QHBoxLayout;
    marks_row->setContentsMargins(0, 0, 0, 0);
    marks_row->addWidget(_check_marks);
    marks_row->addWidget(_combo_marks, 1);
    form->addRow(QString(), marks_row);
    _check_pdf_calibration = named(new QCheckBox(tk_msg(u"sheet_pdf_calibration"_s)), "_check_pdf_calibration");
    _check_pdf_calibration->setAccessibleName(tk_msg(u"sheet_pdf_calibration"_s));
    _check_pdf_calibration->setToolTip(tk_msg(u"sheet_pdf_calibration_tip"_s));
    form->addRow(QString(), _check_pdf_calibration);
}

void SheetDialog::_connect_fields()
{
    const auto changed = [this] {
        _store_settings();
        _replan();
    };
    // Before they are stored: a preset's size is what "Custom size" starts from.
    for (QComboBox* combo : {_combo_paper, _combo_tile})
        connect(combo, &QComboBox::currentIndexChanged, this, &SheetDialog::_show_preset_sizes);
    for (SizeFields* size : {&_paper_size, &_tile_size}) {
        connect(size->unit, &QComboBox::currentIndexChanged, this, [size] { size->convert(); });
        for (QDoubleSpinBox* spin : {size->width, size->height})
            connect(spin, &QDoubleSpinBox::valueChanged, this, [size] { size->take_typed(); });
    }
    for (QComboBox* combo : {_combo_paper, _combo_paper_unit, _combo_orientation, _combo_tile, _combo_tile_unit,
                             _combo_placement})
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
    for (QDoubleSpinBox* spin : {_spin_paper_w, _spin_paper_h, _spin_tile_w, _spin_tile_h, _spin_margin, _spin_gap})
        connect(spin, &QDoubleSpinBox::valueChanged, this, changed);
    for (QSpinBox* spin : {_spin_copies, _spin_skip})
        connect(spin, &QSpinBox::valueChanged, this, changed);
    connect(_check_marks, &QCheckBox::toggled, this, changed);
    connect(_check_turn_to_fill, &QCheckBox::toggled, this, changed);
    connect(_check_marks, &QCheckBox::toggled, _combo_marks, &QWidget::setEnabled);
    connect(_combo_marks, &QComboBox::currentIndexChanged, this, changed);
    connect(_spin_bleed, &QDoubleSpinBox::valueChanged, this, changed);
    // Not remembered: a PDF is exact unless asked each time.
    connect(_check_pdf_calibration, &QCheckBox::toggled, this, &SheetDialog::_replan);
}

void SheetDialog::_load_settings()
{
    const Settings::Sheet stored = Settings().sheet();
    const auto select = [](QComboBox* combo, const QString& text, bool by_data) {
        const int index = by_data ? combo->findData(text) : combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
    };
    _combo_paper->setCurrentIndex(stored.paper == u"custom" ? _combo_paper->count() - 1 : 0);
    if (stored.paper != u"custom")
        select(_combo_paper, stored.paper, true);
    _spin_paper_w->setValue(stored.paper_width);
    _spin_paper_h->setValue(stored.paper_height);
    select(_combo_paper_unit, stored.paper_unit, true);
    _combo_orientation->setCurrentIndex(stored.orientation);
    select(_combo_tile, stored.tile, true);
    _spin_tile_w->setValue(stored.tile_width);
    _spin_tile_h->setValue(stored.tile_height);
    select(_combo_tile_unit, stored.tile_unit, true);
    _combo_placement->setCurrentIndex(stored.fill ? 1 : 0);
    _spin_copies->setValue(stored.copies);
    _spin_skip->setValue(stored.skip);
    _spin_margin->setValue(stored.margin_mm);
    _spin_gap->setValue(stored.gap_mm);
    _check_marks->setChecked(stored.marks);
    _combo_marks->setCurrentIndex(std::max(0, _combo_marks->findData(stored.mark_style)));
    _combo_marks->setEnabled(stored.marks);
    _spin_bleed->setValue(stored.bleed_mm);
    _check_turn_to_fill->setChecked(stored.turn_to_fill);
    _load_label_settings(stored);
    _load_document_settings(stored);
    for (SizeFields* size : {&_paper_size, &_tile_size}) {
        size->shown_unit = size->unit->currentData().toString();
        size->take_typed();
    }
}

void SheetDialog::_store_settings() const
{
    const bool custom_paper = _combo_paper->currentIndex() >= int(_papers.size());
    Settings::Sheet stored;
    stored.paper = custom_paper ? u"custom"_s : _combo_paper->currentData().toString();
    stored.paper_width = _spin_paper_w->value();
    stored.paper_height = _spin_paper_h->value();
    stored.paper_unit = _combo_paper_unit->currentData().toString();
    stored.orientation = _combo_orientation->currentIndex();
    stored.tile = _combo_tile->currentData().toString();
    stored.tile_width = _spin_tile_w->value();
    stored.tile_height = _spin_tile_h->value();
    stored.tile_unit = _combo_tile_unit->currentData().toString();
    stored.fill = _combo_placement->currentIndex() == 1;
    stored.copies = _spin_copies->value();
    stored.skip = _spin_skip->value();
    stored.margin_mm = _spin_margin->value();
    stored.gap_mm = _spin_gap->value();
    stored.marks = _check_marks->isChecked();
    stored.bleed_mm = _spin_bleed->value();
    stored.mark_style = _combo_marks->currentData().toInt();
    stored.turn_to_fill = _check_turn_to_fill->isChecked();
    _keep_paper_form(stored);
    _keep_tile_form(stored);
    Settings().set_sheet(stored);
}

tesslib::Sheet SheetDialog::_form_sheet() const
{
    tesslib::Sheet sheet;
    const int paper = _combo_paper->currentIndex();
    if (paper >= 0 && paper < int(_papers.size())) {
        sheet.paper = _papers[std::size_t(paper)];
    } else {
        // Named as the library names it ("210 × 297 mm"), and turned upright.
        try {
            sheet.paper = tesslib::paper_named(
                (QString::number(_spin_paper_w->value(), 'f', 2) + u'x'
                 + QString::number(_spin_paper_h->value(), 'f', 2)
                 + _combo_paper_unit->currentData().toString())
                    .toStdString());
        } catch (const tesslib::Error&) {
            // No paper: the plan refuses it and says so.
            sheet.paper = {};
        }
    }
    static constexpr tesslib::SheetOrientation orientations[] = {
        tesslib::SheetOrientation::Automatic, tesslib::SheetOrientation::Portrait,
        tesslib::SheetOrientation::Landscape};
    sheet.orientation = orientations[std::clamp(_combo_orientation->currentIndex(), 0, 2)];

    const PresetRow& row = PRESETS[std::size_t(std::clamp(_combo_tile->currentIndex(), 0, int(PRESETS.size()) - 1))];
    switch (row.preset) {
    case Preset::grid:
        sheet.tile_size = tesslib::TileSize::Grid;
        sheet.cols = _source.grid_cols;
        sheet.rows = _source.grid_rows;
        break;
    case Preset::natural:
        sheet.tile_size = tesslib::TileSize::Natural;
        break;
    case Preset::custom: {
        const double unit = points_per(_combo_tile_unit->currentData().toString());
        sheet.tile_size = tesslib::TileSize::Physical;
        sheet.tile_width_pt = _spin_tile_w->value() * unit;
        sheet.tile_height_pt = _spin_tile_h->value() * unit;
        break;
    }
    default: {
        const double unit = points_per(QString::fromUtf16(row.unit));
        sheet.tile_size = tesslib::TileSize::Physical;
        sheet.tile_width_pt = row.width * unit;
        sheet.tile_height_pt = row.height * unit;
    }
    }
    sheet.placement = _combo_placement->currentIndex() == 1 ? tesslib::Placement::Fill : tesslib::Placement::Fit;
    sheet.copies = _spin_copies->value();
    sheet.turn_to_fill = _check_turn_to_fill->isChecked();
    sheet.skip = _spin_skip->value();
    sheet.margin_pt = _spin_margin->value() * tesslib::kPointsPerMm;
    sheet.gap_pt = _spin_gap->value() * tesslib::kPointsPerMm;
    sheet.cut_marks = _check_marks->isChecked();
    sheet.mark_style = tesslib::MarkStyle(_combo_marks->currentData().toInt());
    // None asked leaves a label sheet its template's waste.
    if (_spin_bleed->value() > 0)
        sheet.bleed_pt = _spin_bleed->value() * tesslib::kPointsPerMm;
    // A print takes its printer's calibration whatever this says.
    // Which way the page lies is the plan's, which the transform does not change.
    if (_check_pdf_calibration->isEnabled() && _check_pdf_calibration->isChecked())
        sheet.transform =
            as_page_lies(Settings().calibration(calibrated_printer(), sheet.paper).value_or(tesslib::PageTransform{}),
                         sheet.paper, _plan && _plan->landscape);
    if (_source.bg)
        sheet.bg = _source.bg->toStdString();
    _add_labels_to(sheet);
    _add_document_to(sheet);
    return sheet;
}

QString SheetDialog::_paper_name(const tesslib::Sheet& sheet) const
{
    const bool custom_paper = _combo_paper->currentIndex() >= int(_papers.size());
    if (!custom_paper)
        return _combo_paper->currentText();
    // Upright, as the library turns it, in the unit it was given in.
    const QString unit = _combo_paper_unit->currentData().toString();
    return size_text(std::round(sheet.paper.width_pt / points_per(unit) * 100) / 100,
                     std::round(sheet.paper.height_pt / points_per(unit) * 100) / 100, unit);
}

QString SheetDialog::_tile_unit() const
{
    if (const tesslib::Document* d = _chosen_document())
        return QString::fromStdString(d->unit);
    const int index = _combo_tile->currentIndex();
    if (index < 0 || index >= int(PRESETS.size()))
        return u"mm"_s;
    const PresetRow& row = PRESETS[std::size_t(index)];
    if (row.preset == Preset::custom)
        return _combo_tile_unit->currentData().toString();
    if (row.preset == Preset::grid || row.preset == Preset::natural)
        return u"mm"_s;
    return QString::fromUtf16(row.unit);
}

QString SheetDialog::_summary(const tesslib::SheetPlan& plan) const
{
    if (_labels_on() && _labels)
        return _labels_summary(plan);
    const QString copies = plan.copies == 1 ? tk_msg(u"sheet_one_copy"_s)
                                            : tk_msg(u"sheet_n_copies"_s).arg(whole(plan.copies));
    QString tile;
    if (!plan.cells.empty()) {
        const QString unit = _tile_unit();
        const double per = points_per(unit);
        tile = size_text(std::round(plan.cells[0].width / per * 100) / 100,
                         std::round(plan.cells[0].height / per * 100) / 100, unit);
        // "30 copies of EU passport 35 × 45 mm": the document by its name.
        if (const tesslib::Document* d = _chosen_document())
            tile = QString::fromStdString(interface_lang() == u"es" ? d->title_es : d->title) + u'\u00a0' + tile;
    }
    const QString paper = _paper_name(sheet());
    QString text = tk_msg(u"sheet_summary"_s)
                       .arg(copies, tile, paper,
                            tk_msg(plan.landscape ? u"sheet_landscape_word"_s : u"sheet_portrait_word"_s));
    if (plan.pages > 1)
        text += u", "_s + tk_msg(u"sheet_pages"_s).arg(whole(plan.pages));
    // Columns by rows: one piece, as a size is.
    text += u", %1\u00a0×\u00a0%2"_s.arg(whole(plan.cols), whole(plan.rows));
    if (plan.bleed_x_pt > 0) {
        text += u", "_s + tk_msg(u"sheet_bleed_summary"_s).arg(number(plan.bleed_x_pt / tesslib::kPointsPerMm));
        if (plan.gap_pt > sheet().gap_pt + 1e-6)
            text += u' ' + tk_msg(u"sheet_bleed_gaps"_s).arg(number(plan.gap_pt / tesslib::kPointsPerMm));
    }
    if (plan.turned_copies > 0)
        text += u", "_s
                + (plan.turned_copies == 1 ? tk_msg(u"sheet_one_turned"_s)
                                           : tk_msg(u"sheet_turned"_s).arg(whole(plan.turned_copies)));
    if (_spin_skip->value() > 0)
        text += u", "_s + tk_msg(u"sheet_skipped"_s).arg(whole(_spin_skip->value()));
    if (const std::size_t used = sheet().used.size(); used > 0)
        text += u", "_s + tk_msg(u"sheet_used_count"_s).arg(whole(qlonglong(used)));
    text += u", "_s + tk_msg(u"sheet_ppi"_s).arg(whole(std::llround(plan.ppi)));
    return text;
}

QString SheetDialog::_refusal(const tesslib::Sheet& sheet, const QString& library_text) const
{
    if (sheet.tile_size == tesslib::TileSize::Physical) {
        const QString unit = _tile_unit();
        const double per = points_per(unit);
        const auto in_unit = [per, &unit](double width_pt, double height_pt) {
            return size_text(std::round(width_pt / per * 100) / 100, std::round(height_pt / per * 100) / 100, unit);
        };
        if (!(sheet.tile_width_pt > 0 && sheet.tile_height_pt > 0))
            return tk_msg(u"sheet_no_tile_size"_s);
        const double room_w = sheet.paper.width_pt - 2 * sheet.margin_pt;
        const double room_h = sheet.paper.height_pt - 2 * sheet.margin_pt;
        // Within the library's slack of a fit, it is the library's to say.
        const auto fits = [&](double across, double down) {
            return sheet.tile_width_pt <= across + 1e-3 && sheet.tile_height_pt <= down + 1e-3;
        };
        const bool upright = sheet.orientation != tesslib::SheetOrientation::Landscape;
        const bool turned = sheet.orientation != tesslib::SheetOrientation::Portrait;
        if (room_w > 0 && room_h > 0 && !(upright && fits(room_w, room_h)) && !(turned && fits(room_h, room_w))) {
            const bool across = sheet.orientation == tesslib::SheetOrientation::Landscape;
            return tk_msg(u"sheet_too_large"_s)
                .arg(in_unit(sheet.tile_width_pt, sheet.tile_height_pt), _paper_name(sheet),
                     across ? in_unit(room_h, room_w) : in_unit(room_w, room_h));
        }
    }
    return sentence(library_text);
}

QStringList SheetDialog::_plan_warnings(const tesslib::Sheet& sheet, const tesslib::SheetPlan& plan) const
{
    QStringList warnings;
    // The plan's own warnings, by their kinds in the catalogue's words.
    for (const tesslib::SheetWarning& warning : plan.warning_details) {
        switch (warning.kind) {
        case tesslib::SheetWarningKind::AssumedResolution:
            warnings << tk_msg(u"sheet_assumed"_s).arg(whole(std::llround(warning.ppi)));
            break;
        case tesslib::SheetWarningKind::Soft:
            warnings << tk_msg(u"sheet_soft"_s).arg(whole(std::llround(warning.ppi)));
            break;
        case tesslib::SheetWarningKind::SoftPage:
            warnings << tk_msg(u"sheet_soft_page"_s).arg(whole(warning.dpi));
            break;
        case tesslib::SheetWarningKind::LabelsOffPaper:
            warnings << tk_msg(u"sheet_labels_off_paper"_s)
                            .arg(whole(warning.count), whole(warning.of), QString::fromStdString(warning.name),
                                 number(warning.length_pt / tesslib::kPointsPerMm));
            break;
        case tesslib::SheetWarningKind::BleedIgnored:
            warnings << tk_msg(u"sheet_bleed_ignored"_s).arg(number(warning.length_pt / tesslib::kPointsPerMm));
            break;
        case tesslib::SheetWarningKind::BleedCut:
            warnings << tk_msg(u"sheet_bleed_cut"_s)
                            .arg(number(warning.length_pt / tesslib::kPointsPerMm), QString::fromStdString(warning.name),
                                 number(warning.across_pt / tesslib::kPointsPerMm),
                                 number(warning.down_pt / tesslib::kPointsPerMm));
            break;
        case tesslib::SheetWarningKind::DocumentResolution: {
            // The document's title in the window's language.
            const std::string title = !sheet.document ? warning.name
                                      : interface_lang() == u"es"_s ? sheet.document->title_es
                                                                    : sheet.document->title;
            warnings << tk_msg(u"sheet_document_resolution"_s)
                            .arg(whole(std::llround(warning.ppi)), whole(std::llround(warning.least_ppi)),
                                 QString::fromStdString(title));
            break;
        }
        }
    }
    // Marks are drawn in the margin and the gaps: with neither there is
    // nowhere to draw them.
    if (sheet.cut_marks
        && std::all_of(plan.page_marks.begin(), plan.page_marks.end(), [](const auto& marks) { return marks.empty(); }))
        warnings << tk_msg(u"sheet_no_marks"_s);
    if (_printer) {
        const QSizeF upright(std::min(plan.page_width_pt, plan.page_height_pt),
                             std::max(plan.page_width_pt, plan.page_height_pt));
        // The printer's own paper of that size: its margins are the ones it
        // states (Qt's "AnsiA" is Letter's size with none of them).
        QPageSize size(upright, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
        for (const QPageSize& own : QPrinterInfo(*_printer).supportedPageSizes()) {
            const QSizeF own_pt = own.size(QPageSize::Point);
            if (qAbs(own_pt.width() - upright.width()) < 1 && qAbs(own_pt.height() - upright.height()) < 1) {
                size = own;
                break;
            }
        }
        _printer->setPageSize(size);
        _printer->setPageOrientation(plan.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPageLayout layout = _printer->pageLayout();
        layout.setUnits(QPageLayout::Point);
        const QMarginsF least = layout.minimumMargins();
        const double edge = std::max({least.left(), least.top(), least.right(), least.bottom()});
        // A hundredth of a millimetre short is no cut.
        if (sheet.margin_pt + 0.03 < edge)
            warnings << tk_msg(u"sheet_printer_margin"_s)
                            .arg(_printer->printerName(), number(std::ceil(edge / tesslib::kPointsPerMm * 10) / 10),
                                 number(sheet.margin_pt / tesslib::kPointsPerMm));
    }
    return warnings;
}

QString calibration_text(const tesslib::PageTransform& t)
{
    const double mm = tesslib::kPointsPerMm;
    // A tenth of a millimetre and of a percent, as a ruler is read.
    const auto tenth = [](double v) { return number(std::round(v * 10) / 10); };
    QStringList parts;
    const double x = t.offset_x_pt / mm, y = t.offset_y_pt / mm;
    if (std::round(x * 10) != 0)
        parts << tk_msg(x > 0 ? u"calibration_right"_s : u"calibration_left"_s).arg(tenth(std::abs(x)));
    if (std::round(y * 10) != 0)
        parts << tk_msg(y > 0 ? u"calibration_down"_s : u"calibration_up"_s).arg(tenth(std::abs(y)));
    if (std::round(t.scale_x * 1000) != 1000)
        parts << tk_msg(u"calibration_across"_s).arg(tenth(t.scale_x * 100));
    if (std::round(t.scale_y * 1000) != 1000)
        parts << tk_msg(u"calibration_along"_s).arg(tenth(t.scale_y * 100));
    if (parts.isEmpty())
        return tk_msg(u"calibration_exact"_s);
    return parts.join(u", "_s);
}

QString SheetDialog::calibrated_printer() const
{
    return _printer ? _printer->printerName() : QString();
}

void SheetDialog::show_calibration()
{
    const tesslib::Sheet s = sheet();
    const std::optional<tesslib::PageTransform> t =
        calibrated_printer().isEmpty() ? std::nullopt : Settings().calibration(calibrated_printer(), s.paper);
    _lbl_calibration->setText(t ? tk_msg(u"sheet_calibrated"_s).arg(calibration_text(*t), calibrated_printer())
                                : QString());
    _lbl_calibration->setVisible(t.has_value());
    _check_pdf_calibration->setEnabled(t.has_value());
}

void SheetDialog::set_busy(bool busy)
{
    _busy = busy;
    _btn_calibrate->setEnabled(!_busy);
    _btn_print->setEnabled(_plan.has_value() && !_busy);
    _btn_save_pdf->setEnabled(_plan.has_value() && !_busy);
}

void SheetDialog::show_status(const QString& text, bool error)
{
    _lbl_status->setText(text);
    _lbl_status->setStyleSheet(error ? u"color: #c62828;"_s : QString());
    _lbl_status->setVisible(!text.isEmpty());
}

void SheetDialog::set_picture(const QImage& picture)
{
    _source.picture = picture;
    _view->set_picture(picture);
}

void SheetDialog::_show_preset_sizes()
{
    if (_labels_on()) {
        _show_template_fields();
        return;
    }
    // Greyed, the fields show what the preset prints, so that "Custom size"
    // starts from it.
    const int paper = _combo_paper->currentIndex();
    if (paper >= 0 && paper < int(_papers.size())) {
        const tesslib::Paper& chosen = _papers[std::size_t(paper)];
        _paper_size.show(chosen.width_pt, chosen.height_pt,
                  paper_unit(chosen));
    }
    const int tile = _combo_tile->currentIndex();
    if (tile >= 0 && tile < int(PRESETS.size())) {
        const PresetRow& row = PRESETS[std::size_t(tile)];
        const double unit = points_per(QString::fromUtf16(row.unit));
        if (row.width > 0)
            _tile_size.show(row.width * unit, row.height * unit,
                      QString::fromUtf16(row.unit));
    }
}

void SheetDialog::_show_planned_tile()
{
    // The grid's and the picture's own size are known once planned.
    const QString key = _combo_tile->currentData().toString();
    if (_plan && !_labels_on() && (key == u"grid" || key == u"natural"))
        _tile_size.show(_plan->tile_width_pt, _plan->tile_height_pt,
                  _tile_unit());
}

void SheetDialog::_replan()
{
    // First, so that the tile's list and fields are the user's again
    // before the presets and the enabled fields are read from them.
    _show_document_tile();
    _show_preset_sizes();
    const bool custom_paper = _combo_paper->currentIndex() >= int(_papers.size());
    for (QWidget* field : {static_cast<QWidget*>(_spin_paper_w), static_cast<QWidget*>(_spin_paper_h),
                           static_cast<QWidget*>(_combo_paper_unit)})
        field->setEnabled(custom_paper);
    const bool custom_tile = _combo_tile->currentData().toString() == u"custom";
    for (QWidget* field : {static_cast<QWidget*>(_spin_tile_w), static_cast<QWidget*>(_spin_tile_h),
                           static_cast<QWidget*>(_combo_tile_unit)})
        field->setEnabled(custom_tile);
    _enable_template_fields();
    // A label sheet's positions are its own; the grid's tiles fill the page
    // (a document's photo has a size of its own).
    _check_turn_to_fill->setEnabled(!_labels_on()
                                    && (_chosen_document() || _combo_tile->currentData().toString() != u"grid"));
    _show_document();

    show_calibration();
    _enable_crop_fields(_form_sheet());
    const tesslib::Sheet described = sheet();
    _plan.reset();
    _error.clear();
    if (const std::optional<QString> refused = _form_refusal()) {
        _error = *refused;
    } else if (_picture_size) {
        const tesslib::SheetPicture& p = *_picture_size;
        try {
            _plan = tesslib::plan_sheet(described, p.width, p.height, p.ppi_x, p.ppi_y);
        } catch (const tesslib::Error& e) {
            _error = _refusal(described, error_text(e));
        } catch (const std::exception& e) {
            _error = _refusal(described, QString::fromUtf8(e.what()));
        }
    } else {
        _error = _read_error;
    }
    QStringList warnings;
    if (_plan) {
        _lbl_summary->setText(_summary(*_plan));
        warnings = _plan_warnings(described, *_plan);
    } else {
        _lbl_summary->clear();
        if (!_error.isEmpty())
            warnings << _error;
    }
    _show_planned_tile();
    _lbl_warnings->setText(warnings.join(u'\n'));
    _lbl_warnings->setVisible(!warnings.isEmpty());
    _btn_print->setEnabled(_plan.has_value() && !_busy);
    _btn_save_pdf->setEnabled(_plan.has_value() && !_busy);
    std::optional<QColor> bg = sheet_background(described);
    _view->show_plan(_plan, QSizeF(described.paper.width_pt, described.paper.height_pt), _source.picture, bg);
}

}  // namespace tessio
