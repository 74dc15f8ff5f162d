// The sheet dialog's identity documents: a list of the library's table, in
// the interface language; one chosen makes the tile its photo's size, the
// picture filling it (the tile's and the placement's fields greyed, showing
// so), tells what else its rule asks, and draws its guides over every copy.
#include "sheet/sheet_dialog.h"

#include "sheet/sheet_view.h"
#include "sheet/sheet_words.h"
#include "tessio.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

bool in_spanish()
{
    return interface_lang() == u"es"_s;
}

QString text_of(const std::string& english, const std::string& spanish)
{
    return QString::fromStdString(in_spanish() ? spanish : english);
}

// The photo's size in its rule's unit: "35 × 45 mm", "2 × 2 pulg.".
QString photo_size(const tesslib::Document& d)
{
    const QString unit = QString::fromStdString(d.unit);
    const double per = tesslib::points_per_unit(d.unit);
    return sheet_size_text(d.width_pt / per, d.height_pt / per, unit);
}

}  // namespace

TileGuides head_guides(const tesslib::HeadRule& rule)
{
    TileGuides guides;
    const double h = rule.tile_height_pt;
    if (!(h > 0))
        return guides;
    const auto band = [h](double from_top, double to_top) {
        return TileGuides::Band{std::clamp(from_top / h, 0.0, 1.0), std::clamp(to_top / h, 0.0, 1.0)};
    };
    // The head's middle, from the top: on the eye line's, where the rule
    // states one (the eyes halve a head from chin to crown), else the
    // photo's own, as a found face is placed.
    double middle = h / 2;
    if (rule.eyes_max_pt > 0) {
        const double from = rule.eyes_from_top ? rule.eyes_min_pt : h - rule.eyes_max_pt;
        const double to = rule.eyes_from_top ? rule.eyes_max_pt : h - rule.eyes_min_pt;
        guides.eyes = band(from, to);
        middle = (from + to) / 2;
    }
    if (rule.head_max_pt > 0) {
        guides.crown = band(middle - rule.head_max_pt / 2, middle - rule.head_min_pt / 2);
        guides.chin = band(middle + rule.head_min_pt / 2, middle + rule.head_max_pt / 2);
    }
    return guides;
}

void SheetDialog::_add_document_field(QFormLayout* form)
{
    _documents = tesslib::documents();
    _combo_document = new QComboBox;
    _combo_document->setObjectName(u"_combo_document"_s);
    _combo_document->addItem(tk_msg(u"sheet_document_none"_s), QString());
    for (const tesslib::Document& d : _documents)
        _combo_document->addItem(
            text_of(d.country, d.country_es) + u", "_s + text_of(d.document, d.document_es) + u" ("_s + photo_size(d)
                + u')',
            QString::fromStdString(d.name));
    _combo_document->setAccessibleName(tk_msg(u"sheet_document"_s));
    form->addRow(tk_msg(u"sheet_document"_s), _combo_document);
    connect(_combo_document, &QComboBox::currentIndexChanged, this, &SheetDialog::_document_chosen);
}

void SheetDialog::_add_document_note(QVBoxLayout* shown)
{
    _lbl_document = new QLabel;
    _lbl_document->setObjectName(u"_lbl_document"_s);
    _lbl_document->setWordWrap(true);
    _lbl_document->setAlignment(Qt::AlignCenter);
    _lbl_document->hide();
    shown->addWidget(_lbl_document);
}

const tesslib::Document* SheetDialog::_chosen_document() const
{
    if (_labels_on())
        return nullptr;
    const int index = _combo_document->currentIndex() - 1;
    return index >= 0 && index < int(_documents.size()) ? &_documents[std::size_t(index)] : nullptr;
}

void SheetDialog::_add_document_to(tesslib::Sheet& sheet) const
{
    const tesslib::Document* d = _chosen_document();
    if (!d)
        return;
    // As the library plans it whatever the fields say, so that the crop is
    // of the photo's shape and the refusals speak of its size.
    sheet.document = *d;
    sheet.tile_size = tesslib::TileSize::Physical;
    sheet.tile_width_pt = d->width_pt;
    sheet.tile_height_pt = d->height_pt;
    sheet.placement = tesslib::Placement::Fill;
}

void SheetDialog::_show_document()
{
    const tesslib::Document* d = _chosen_document();
    _combo_document->setEnabled(!_labels_on());
    _view->set_guides(d ? std::optional<TileGuides>(head_guides(tesslib::head_rule(*d))) : std::nullopt);
    _lbl_document->setVisible(d != nullptr);
    _combo_placement->setEnabled(d == nullptr);
    if (!d)
        return;
    _lbl_document->setText(text_of(d->note, d->note_es));
    _tile_size.show(d->width_pt, d->height_pt, QString::fromStdString(d->unit));
    for (QWidget* field : {static_cast<QWidget*>(_combo_tile), static_cast<QWidget*>(_spin_tile_w),
                           static_cast<QWidget*>(_spin_tile_h), static_cast<QWidget*>(_combo_tile_unit),
                           static_cast<QWidget*>(_combo_placement)})
        field->setEnabled(false);
}

void SheetDialog::_document_chosen()
{
    // The photo is filled: the placement says so, and stays so after.
    if (_chosen_document())
        _combo_placement->setCurrentIndex(1);
    _replan();
}

}  // namespace tessio
