// The sheet dialog's label sheets: the catalogue read once off the GUI
// thread, its sheets in a list searched by maker, part, description or size
// (the last ones used first), the fields a template fixes greyed with its
// values, and the positions already used.
#include "sheet/sheet_dialog.h"

#include "error_text.h"
#include "handoff.h"
#include "settings.h"
#include "sheet/sheet_words.h"
#include "tessio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

using tesslib::kPointsPerInch;
using tesslib::kPointsPerMm;

bool whole_multiple(double value, double step)
{
    return std::abs(value / step - std::round(value / step)) < 1e-6;
}

// A label's size in the unit it was made in, as the library tells it:
// inches where both sides are whole hundredths of one but not whole
// millimetres ("2,5 × 1,5 pulg."), else millimetres to a tenth.
QString label_size(double width_pt, double height_pt)
{
    const double w_mm = width_pt / kPointsPerMm, h_mm = height_pt / kPointsPerMm;
    const double w_in = width_pt / kPointsPerInch, h_in = height_pt / kPointsPerInch;
    if (!(whole_multiple(w_mm, 1) && whole_multiple(h_mm, 1)) && whole_multiple(w_in, 0.01)
        && whole_multiple(h_in, 0.01))
        return sheet_size_text(std::round(w_in * 100) / 100, std::round(h_in * 100) / 100, u"in"_s);
    return sheet_size_text(std::round(w_mm * 10) / 10, std::round(h_mm * 10) / 10, u"mm"_s);
}

// One length of a round label or a disc: "38,1 mm".
QString label_length(double length_pt)
{
    const QString both = label_size(length_pt, length_pt);
    return both.mid(both.indexOf(u'×') + 2);
}

// The label as the list tells it: "64 × 38,1 mm", "redonda de 1,5 pulg.".
QString label_words(const tesslib::LabelTemplate& t)
{
    switch (t.shape) {
    case tesslib::LabelShape::Round: return tk_msg(u"sheet_label_round"_s).arg(label_length(t.width_pt));
    case tesslib::LabelShape::Ellipse: return tk_msg(u"sheet_label_oval"_s).arg(label_size(t.width_pt, t.height_pt));
    case tesslib::LabelShape::Cd:
        if (t.width_pt < t.outer_pt || t.height_pt < t.outer_pt)
            return tk_msg(u"sheet_label_cd_cut"_s)
                .arg(label_length(t.outer_pt), label_size(t.width_pt, t.height_pt));
        return tk_msg(u"sheet_label_cd"_s).arg(label_length(t.outer_pt));
    case tesslib::LabelShape::Rectangle: break;
    }
    return label_size(t.width_pt, t.height_pt);
}

QString count_words(int count)
{
    return count == 1 ? tk_msg(u"sheet_one_label_count"_s) : tk_msg(u"sheet_n_labels_count"_s).arg(sheet_count(count));
}

QString name_of(const tesslib::LabelTemplate& t)
{
    return QString::fromStdString(t.name());
}

// Every part number its own sheet, an alias as the part: the list shows the
// number on the box, and the plan says it.
std::vector<tesslib::LabelTemplate> by_part(const tesslib::LabelCatalogue& catalogue)
{
    std::vector<tesslib::LabelTemplate> sheets;
    for (const tesslib::LabelTemplate& t : catalogue.templates) {
        sheets.push_back(t);
        for (const std::string& alias : t.aliases) {
            tesslib::LabelTemplate named = t;
            named.part = alias;
            std::replace(named.aliases.begin(), named.aliases.end(), alias, t.part);
            sheets.push_back(std::move(named));
        }
    }
    std::stable_sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) {
        const int brand = QString::fromStdString(a.brand).compare(QString::fromStdString(b.brand), Qt::CaseInsensitive);
        if (brand != 0)
            return brand < 0;
        return QString::fromStdString(a.part).compare(QString::fromStdString(b.part), Qt::CaseInsensitive) < 0;
    });
    return sheets;
}

// What a search matches: the maker, the part (an alias is a sheet of its
// own), the description, the categories, the paper, and the label's size
// both as the library writes it and in the window's words.
QString searched_text(const tesslib::LabelTemplate& t)
{
    QStringList words{QString::fromStdString(t.brand), QString::fromStdString(t.part), name_of(t),
                      QString::fromStdString(t.description), QString::fromStdString(t.paper.name),
                      QString::fromStdString(tesslib::label_size_text(t)), label_words(t)};
    for (const std::string& category : t.categories)
        words << QString::fromStdString(category);
    return words.join(u'\n').replace(QChar(0xa0), u' ');
}

// The page as the template's layouts lie on it: its width and height.
std::pair<double, double> laid_paper(const tesslib::LabelTemplate& t)
{
    return t.landscape ? std::pair{t.paper.height_pt, t.paper.width_pt} : std::pair{t.paper.width_pt, t.paper.height_pt};
}

// The nearest any label comes to the paper's edge, and the least gap
// between neighbouring labels (0 when they touch or there is one): the
// margin and the gap the template gives.
std::pair<double, double> margin_and_gap(const tesslib::LabelTemplate& t)
{
    const auto [page_w, page_h] = laid_paper(t);
    double margin = std::numeric_limits<double>::max();
    double gap = std::numeric_limits<double>::max();
    for (const tesslib::LabelLayout& l : t.layouts) {
        const double right = page_w - (l.x0_pt + (l.nx - 1) * l.dx_pt + t.width_pt);
        const double bottom = page_h - (l.y0_pt + (l.ny - 1) * l.dy_pt + t.height_pt);
        margin = std::min({margin, l.x0_pt, l.y0_pt, right, bottom});
        if (l.nx > 1)
            gap = std::min(gap, l.dx_pt - t.width_pt);
        if (l.ny > 1)
            gap = std::min(gap, l.dy_pt - t.height_pt);
    }
    if (margin == std::numeric_limits<double>::max())
        margin = 0;
    if (gap == std::numeric_limits<double>::max())
        gap = 0;
    return {std::max(0.0, margin), std::max(0.0, gap)};
}

}  // namespace

void SheetDialog::_add_label_fields(QFormLayout* form)
{
    _label_form = form;
    _check_labels = new QCheckBox(tk_msg(u"sheet_labels"_s));
    _check_labels->setObjectName(u"_check_labels"_s);
    _check_labels->setAccessibleName(tk_msg(u"sheet_labels"_s));
    form->addRow(QString(), _check_labels);
    _edit_labels = new QLineEdit;
    _edit_labels->setObjectName(u"_edit_labels"_s);
    _edit_labels->setPlaceholderText(tk_msg(u"sheet_labels_search_hint"_s));
    _edit_labels->setClearButtonEnabled(true);
    _edit_labels->setAccessibleName(tk_msg(u"sheet_labels_search"_s));
    form->addRow(tk_msg(u"sheet_labels_search"_s), _edit_labels);
    _list_labels = new QListWidget;
    _list_labels->setObjectName(u"_list_labels"_s);
    _list_labels->setAccessibleName(tk_msg(u"sheet_labels_list"_s));
    _list_labels->setUniformItemSizes(true);
    // A few rows: enough to choose from, the form still whole on a laptop;
    // wide enough for a usual sheet's row, a longer one ends in "…" and is
    // whole in its tooltip.
    _list_labels->setFixedHeight(_list_labels->fontMetrics().height() * 6 + 8);
    _list_labels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list_labels->setTextElideMode(Qt::ElideRight);
    const QString usual = tk_msg(u"sheet_label_item"_s)
                              .arg(u"Avery L7160"_s, sheet_size_text(63.5, 38.1, u"mm"_s), count_words(21));
    _list_labels->setMinimumWidth(_list_labels->fontMetrics().horizontalAdvance(usual) + 40);
    form->addRow(QString(), _list_labels);
}

void SheetDialog::_add_used_field(QFormLayout* form)
{
    _edit_used = new QLineEdit;
    _edit_used->setObjectName(u"_edit_used"_s);
    _edit_used->setPlaceholderText(u"1-5,9"_s);
    _edit_used->setToolTip(tk_msg(u"sheet_used_tip"_s));
    _edit_used->setAccessibleName(tk_msg(u"sheet_used"_s));
    form->addRow(tk_msg(u"sheet_used"_s), _edit_used);
}

void SheetDialog::_connect_label_fields()
{
    connect(_check_labels, &QCheckBox::toggled, this, [this](bool on) {
        // Back to paper: the paper's own form, not the template's values.
        if (!on)
            _restore_paper_form();
        _store_settings();
        _replan();
    });
    connect(_edit_labels, &QLineEdit::textChanged, this, &SheetDialog::_fill_label_list);
    connect(_list_labels, &QListWidget::currentRowChanged, this, &SheetDialog::_label_chosen);
    connect(_edit_used, &QLineEdit::textChanged, this, [this] {
        _store_settings();
        _replan();
    });
}

void SheetDialog::_load_label_settings(const Settings::Sheet& stored)
{
    _labels_wanted = stored.labels;
    _check_labels->setChecked(!stored.labels.isEmpty());
    _edit_used->setText(stored.used);
}

void SheetDialog::_start_reading_catalogue()
{
    // Some 1,700 templates in a few dozen files: read once, on _reader.
    run_in(&_reader, [this] {
        tesslib::LabelCatalogue catalogue;
        try {
            catalogue = tesslib::label_catalogue();
        } catch (const std::exception&) {
            // None to choose from: the list says so.
        }
        post(this, [this, catalogue] { _catalogue_read(catalogue); });
    });
}

void SheetDialog::_catalogue_read(const tesslib::LabelCatalogue& catalogue)
{
    _catalogue = by_part(catalogue);
    _label_text.clear();
    for (const tesslib::LabelTemplate& t : *_catalogue)
        _label_text << searched_text(t);
    for (const tesslib::LabelTemplate& t : *_catalogue) {
        if (!_labels_wanted.isEmpty() && name_of(t).compare(_labels_wanted, Qt::CaseInsensitive) == 0) {
            _labels = t;
            break;
        }
    }
    _fill_label_list();
    _replan();
}

void SheetDialog::_fill_label_list()
{
    const QSignalBlocker block(_list_labels);
    _list_labels->clear();
    if (!_catalogue)
        return;
    if (_catalogue->empty()) {
        auto* none = new QListWidgetItem(tk_msg(u"sheet_labels_none"_s), _list_labels);
        none->setFlags(Qt::NoItemFlags);
        return;
    }
    const QStringList words = _edit_labels->text().simplified().split(u' ', Qt::SkipEmptyParts);
    const auto matches = [&](std::size_t i) {
        return std::all_of(words.begin(), words.end(),
                           [&](const QString& w) { return _label_text[qsizetype(i)].contains(w, Qt::CaseInsensitive); });
    };
    // The recent ones first, the latest at the top, then the catalogue's order.
    std::vector<std::size_t> order;
    std::vector<bool> listed(_catalogue->size());
    for (const QString& name : Settings().recent_labels()) {
        for (std::size_t i = 0; i < _catalogue->size(); ++i) {
            if (!listed[i] && name_of((*_catalogue)[i]) == name) {
                listed[i] = true;
                order.push_back(i);
            }
        }
    }
    for (std::size_t i = 0; i < _catalogue->size(); ++i)
        if (!listed[i])
            order.push_back(i);
    for (const std::size_t i : order) {
        if (!matches(i))
            continue;
        const tesslib::LabelTemplate& t = (*_catalogue)[i];
        auto* item = new QListWidgetItem(
            tk_msg(u"sheet_label_item"_s).arg(name_of(t), label_words(t), count_words(t.count())), _list_labels);
        item->setData(Qt::UserRole, qulonglong(i));
        item->setToolTip(item->text() + u'\n' + QString::fromStdString(t.description + " (" + t.paper.name + ")"));
        if (_labels && name_of(*_labels) == name_of(t))
            _list_labels->setCurrentItem(item);
    }
}

void SheetDialog::_label_chosen()
{
    const QListWidgetItem* item = _list_labels->currentItem();
    if (!item || !_catalogue)
        return;
    const std::size_t i = std::size_t(item->data(Qt::UserRole).toULongLong());
    if (i >= _catalogue->size())
        return;
    _labels = (*_catalogue)[i];
    _labels_wanted = name_of(*_labels);
    _store_settings();
    _replan();
}

bool SheetDialog::_labels_on() const
{
    return _check_labels && _check_labels->isChecked();
}

void SheetDialog::_show_template_fields()
{
    if (!_labels)
        return;
    const tesslib::LabelTemplate& t = *_labels;
    const QSignalBlocker block_paper(_combo_paper);
    const QSignalBlocker block_orientation(_combo_orientation);
    const QSignalBlocker block_tile(_combo_tile);
    const QSignalBlocker block_margin(_spin_margin);
    const QSignalBlocker block_gap(_spin_gap);
    // The paper by its name where it is one of the menu's, else its size.
    int paper = -1;
    for (std::size_t i = 0; i < _papers.size(); ++i) {
        if (std::abs(_papers[i].width_pt - t.paper.width_pt) < 1 && std::abs(_papers[i].height_pt - t.paper.height_pt) < 1) {
            paper = int(i);
            break;
        }
    }
    _combo_paper->setPlaceholderText(QString::fromStdString(t.paper.name));
    _combo_paper->setCurrentIndex(paper);
    _paper_size.show(t.paper.width_pt, t.paper.height_pt, u"mm"_s);
    _combo_orientation->setCurrentIndex(t.landscape ? 2 : 1);
    _combo_tile->setPlaceholderText(tk_msg(u"sheet_label_size"_s).arg(label_words(t)));
    _combo_tile->setCurrentIndex(-1);
    _tile_size.show(t.width_pt, t.height_pt, u"mm"_s);
    const auto [margin, gap] = margin_and_gap(t);
    _spin_margin->setValue(margin / kPointsPerMm);
    _spin_gap->setValue(gap / kPointsPerMm);
}

void SheetDialog::_enable_template_fields()
{
    const bool on = _labels_on();
    for (QWidget* field : {static_cast<QWidget*>(_combo_paper), static_cast<QWidget*>(_combo_orientation),
                           static_cast<QWidget*>(_combo_tile), static_cast<QWidget*>(_spin_margin),
                           static_cast<QWidget*>(_spin_gap)})
        field->setEnabled(!on);
    if (on) {
        for (QWidget* field : {static_cast<QWidget*>(_spin_paper_w), static_cast<QWidget*>(_spin_paper_h),
                               static_cast<QWidget*>(_combo_paper_unit), static_cast<QWidget*>(_spin_tile_w),
                               static_cast<QWidget*>(_spin_tile_h), static_cast<QWidget*>(_combo_tile_unit)})
            field->setEnabled(false);
    }
    _label_form->setRowVisible(_edit_labels, on);
    _label_form->setRowVisible(_list_labels, on);
}

void SheetDialog::_keep_paper_form(Settings::Sheet& stored) const
{
    stored.used = _edit_used->text();
    stored.labels.clear();
    if (!_labels_on())
        return;
    // The fields show the template's values: the paper's are those stored.
    const Settings::Sheet paper = Settings().sheet();
    stored.paper = paper.paper;
    stored.paper_width = paper.paper_width;
    stored.paper_height = paper.paper_height;
    stored.paper_unit = paper.paper_unit;
    stored.orientation = paper.orientation;
    stored.tile = paper.tile;
    stored.tile_width = paper.tile_width;
    stored.tile_height = paper.tile_height;
    stored.tile_unit = paper.tile_unit;
    stored.margin_mm = paper.margin_mm;
    stored.gap_mm = paper.gap_mm;
    stored.labels = _labels ? name_of(*_labels) : _labels_wanted;
}

void SheetDialog::_restore_paper_form()
{
    const Settings::Sheet stored = Settings().sheet();
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QObject* field : std::initializer_list<QObject*>{
             _combo_paper, _spin_paper_w, _spin_paper_h, _combo_paper_unit, _combo_orientation, _combo_tile,
             _spin_tile_w, _spin_tile_h, _combo_tile_unit, _spin_margin, _spin_gap})
        blocks.push_back(std::make_unique<QSignalBlocker>(field));
    const auto select = [](QComboBox* combo, const QString& key) {
        const int index = combo->findData(key);
        combo->setCurrentIndex(index >= 0 ? index : 0);
    };
    if (stored.paper == u"custom")
        _combo_paper->setCurrentIndex(_combo_paper->count() - 1);
    else
        select(_combo_paper, stored.paper);
    _spin_paper_w->setValue(stored.paper_width);
    _spin_paper_h->setValue(stored.paper_height);
    select(_combo_paper_unit, stored.paper_unit);
    _combo_orientation->setCurrentIndex(stored.orientation);
    select(_combo_tile, stored.tile);
    _spin_tile_w->setValue(stored.tile_width);
    _spin_tile_h->setValue(stored.tile_height);
    select(_combo_tile_unit, stored.tile_unit);
    _spin_margin->setValue(stored.margin_mm);
    _spin_gap->setValue(stored.gap_mm);
    for (SizeFields* size : {&_paper_size, &_tile_size}) {
        size->shown_unit = size->unit->currentData().toString();
        size->take_typed();
    }
}

std::optional<QString> SheetDialog::_form_refusal() const
{
    const QString used = _edit_used->text().trimmed();
    if (!used.isEmpty()) {
        try {
            tesslib::parse_positions(used.toStdString());
        } catch (const tesslib::Error& e) {
            const QString text = error_text(e);
            return text.left(1).toUpper() + text.mid(1);
        }
    }
    if (_labels_on() && !_labels) {
        if (!_catalogue)
            return QString();  // still being read: no plan yet, and nothing to say
        return tk_msg(_catalogue->empty() ? u"sheet_labels_none"_s : u"sheet_labels_choose"_s);
    }
    return std::nullopt;
}

void SheetDialog::_add_labels_to(tesslib::Sheet& sheet) const
{
    if (_labels_on() && _labels)
        sheet.labels = _labels;
    const QString used = _edit_used->text().trimmed();
    if (!used.isEmpty()) {
        try {
            sheet.used = tesslib::parse_positions(used.toStdString());
        } catch (const tesslib::Error&) {
            // _form_refusal() says why; no plan is made.
        }
    }
}

QString SheetDialog::_labels_summary(const tesslib::SheetPlan& plan) const
{
    const tesslib::LabelTemplate& t = *_labels;
    const bool one = plan.copies == 1;
    QString size = label_size(t.width_pt, t.height_pt);
    QString key = one ? u"sheet_one_label"_s : u"sheet_n_labels"_s;
    switch (t.shape) {
    case tesslib::LabelShape::Round:
        key = one ? u"sheet_one_round_label"_s : u"sheet_n_round_labels"_s;
        size = label_length(t.width_pt);
        break;
    case tesslib::LabelShape::Ellipse: key = one ? u"sheet_one_oval_label"_s : u"sheet_n_oval_labels"_s; break;
    case tesslib::LabelShape::Cd:
        key = one ? u"sheet_one_cd_label"_s : u"sheet_n_cd_labels"_s;
        size = label_length(t.outer_pt);
        break;
    case tesslib::LabelShape::Rectangle: break;
    }
    QString text = one ? tk_msg(key).arg(size) : tk_msg(key).arg(sheet_count(plan.copies), size);
    QStringList layouts;
    for (const tesslib::LabelLayout& l : t.layouts)
        layouts << u"%1\u00a0×\u00a0%2"_s.arg(sheet_count(l.nx), sheet_count(l.ny));
    text += u", "_s + name_of(t) + u", "_s + layouts.join(u" + "_s);
    // As the plan tells it: one length, or each where the space between
    // labels cut it.
    if (sheet().placement == tesslib::Placement::Fill && (plan.bleed_x_pt > 0 || plan.bleed_y_pt > 0)) {
        const QString across = sheet_number(plan.bleed_x_pt / tesslib::kPointsPerMm);
        const QString down = sheet_number(plan.bleed_y_pt / tesslib::kPointsPerMm);
        text += u", "_s
                + (across == down ? tk_msg(u"sheet_bleed_summary"_s).arg(across)
                                  : tk_msg(u"sheet_bleed_across_down"_s).arg(across, down));
    }
    if (plan.pages > 1)
        text += u", "_s + tk_msg(u"sheet_pages"_s).arg(sheet_count(plan.pages));
    if (_spin_skip->value() > 0)
        text += u", "_s + tk_msg(u"sheet_skipped"_s).arg(sheet_count(_spin_skip->value()));
    if (const std::size_t used = sheet().used.size(); used > 0)
        text += u", "_s + tk_msg(u"sheet_used_count"_s).arg(sheet_count(qlonglong(used)));
    text += u", "_s + tk_msg(u"sheet_ppi"_s).arg(sheet_count(std::llround(plan.ppi)));
    return text;
}

void SheetDialog::note_labels_used() const
{
    if (_labels_on() && _labels)
        Settings().note_label_used(name_of(*_labels));
}

}  // namespace tessio
