// The sheet dialog's identity documents: a list of the library's table, in
// the interface language; one chosen makes the tile its photo's size, the
// picture filling it (the tile's and the placement's fields greyed, showing
// so), tells what else its rule asks, and draws its guides over every copy.
// Find the face places a face found in the picture where the rule wants it,
// as a crop the hand may then move; nothing of the face is kept.
#include "sheet/sheet_dialog.h"

#include "error_text.h"
#include "handoff.h"
#include "sheet/sheet_view.h"
#include "sheet/sheet_words.h"
#include "tessio.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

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
    for (QLabel** label : {&_lbl_document, &_lbl_face}) {
        *label = new QLabel;
        (*label)->setWordWrap(true);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->hide();
        shown->addWidget(*label);
    }
    _lbl_document->setObjectName(u"_lbl_document"_s);
    _lbl_face->setObjectName(u"_lbl_face"_s);
}

QPushButton* SheetDialog::_make_find_face_button()
{
    _btn_find_face = new QPushButton(tk_msg(u"sheet_find_face"_s));
    _btn_find_face->setObjectName(u"_btn_find_face"_s);
    _btn_find_face->setToolTip(tk_msg(u"sheet_find_face_tip"_s));
    connect(_btn_find_face, &QPushButton::clicked, this, &SheetDialog::_find_face);
    return _btn_find_face;
}

void SheetDialog::_find_face()
{
    if (!_chosen_document() || !_picture_size || _finding_face)
        return;
    _finding_face = true;
    _show_face_text(tk_msg(u"sheet_face_searching"_s), false);
    _show_document();
    const QString path = _source.path;
    const std::shared_ptr<std::atomic<bool>> cancel = _face_cancel;
    run_in(&_reader, [this, path, cancel] {
        // Reduced: the detectors look at no more than this anyway.
        constexpr int kBound = 1024;
        std::optional<tesslib::FaceSearch> found;
        int width = 0, height = 0;
        QString error;
        try {
            const tesslib::ReducedImage picture = tesslib::read_reduced(path.toStdString(), kBound, cancel.get());
            width = picture.full_width;
            height = picture.full_height;
            found = tesslib::find_faces(picture);
        } catch (const tesslib::Cancelled&) {
            return;
        } catch (const tesslib::Error& e) {
            error = error_text(e);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        post(this, [this, found, width, height, error] { _face_found(found, width, height, error); });
    });
}

void SheetDialog::_face_found(const std::optional<tesslib::FaceSearch>& found, int width, int height,
                              const QString& error)
{
    _finding_face = false;
    const tesslib::Document* d = _chosen_document();
    if (!d) {
        // Set aside while it was looked for: nothing to place it for.
        _show_face_text(QString(), false);
    } else if (!found) {
        _show_face_text(error, true);
    } else if (found->found == tesslib::FacesFound::None) {
        _show_face_text(tk_msg(u"sheet_face_none"_s), true);
    } else if (found->found == tesslib::FacesFound::Several) {
        _show_face_text(tk_msg(u"sheet_faces_several"_s).arg(sheet_count(qlonglong(found->faces.size()))), true);
    } else if (width > 0 && height > 0) {
        try {
            // The crop covers the photo and its bleed; the head is placed
            // on the photo inside.
            const tesslib::HeadRule rule = tesslib::head_rule(*d, _fill_bleed(_form_sheet()));
            const tesslib::CropProposal proposal = tesslib::propose_crop(found->faces.front(), width, height, rule);
            // The proposal as the hand would have placed it: upright, its
            // zoom from the largest crop of the bled photo's shape.
            const tesslib::PixelRect& c = proposal.crop;
            const double aspect = rule.tile_width_pt / rule.tile_height_pt;
            const double whole = double(width) / height > aspect ? height * aspect : width;
            HandCrop crop;
            crop.zoom = whole / c.width;
            crop.centre = QPointF((c.x + c.width / 2.0) / width, (c.y + c.height / 2.0) / height);
            const bool too_small = crop.zoom > kMaxCropZoom;
            _crop = kept_inside(crop, _upright_size(), aspect);
            _show_crop();
            _show_face_text(
                tk_msg(proposal.within_rule && !proposal.moved && !too_small ? u"sheet_face_placed"_s
                                                                             : u"sheet_face_not_exact"_s),
                false);
        } catch (const tesslib::Error& e) {
            _show_face_text(error_text(e), true);
        }
    }
    _replan();
}

void SheetDialog::_show_face_text(const QString& text, bool warning)
{
    _lbl_face->setText(text);
    _lbl_face->setStyleSheet(warning ? u"color: #c62828;"_s : QString());
    _lbl_face->setVisible(!text.isEmpty());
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
    _btn_find_face->setEnabled(d && _picture_size && !_finding_face);
    if (!d)
        return;
    _lbl_document->setText(text_of(d->note, d->note_es));
    for (QWidget* field : {static_cast<QWidget*>(_combo_tile), static_cast<QWidget*>(_spin_tile_w),
                           static_cast<QWidget*>(_spin_tile_h), static_cast<QWidget*>(_combo_tile_unit),
                           static_cast<QWidget*>(_combo_placement)})
        field->setEnabled(false);
}

void SheetDialog::_show_document_tile()
{
    const tesslib::Document* d = _chosen_document();
    const QSignalBlocker block(_combo_tile);
    if (!d) {
        // A label sheet shows its template's tile instead; the user's own
        // comes back from the settings once it is set aside.
        if (_tile_kept && !_labels_on()) {
            _combo_tile->setCurrentIndex(std::max(0, _combo_tile->findData(_tile_kept->preset)));
            _tile_size.show(_tile_kept->width_pt, _tile_kept->height_pt, _tile_kept->unit);
        }
        _tile_kept.reset();
        return;
    }
    if (!_tile_kept)
        _tile_kept = KeptSize{_tile_size.width_pt, _tile_size.height_pt, _tile_size.shown_unit,
                              _combo_tile->currentData().toString()};
    // The list names the size used, not a preset the document overrides.
    _combo_tile->setPlaceholderText(photo_size(*d));
    _combo_tile->setCurrentIndex(-1);
    _tile_size.show(d->width_pt, d->height_pt, QString::fromStdString(d->unit));
}

void SheetDialog::_document_chosen()
{
    // Found for another rule.
    if (!_finding_face)
        _show_face_text(QString(), false);
    // The photo is filled: the placement says so, and stays so after.
    if (_chosen_document())
        _combo_placement->setCurrentIndex(1);
    _replan();
    _store_settings();
}

void SheetDialog::_load_document_settings(const Settings::Sheet& stored)
{
    // Shown by the first plan, as the other fields are.
    const QSignalBlocker block(_combo_document);
    _combo_document->setCurrentIndex(std::max(0, _combo_document->findData(stored.document)));
}

void SheetDialog::_keep_tile_form(Settings::Sheet& stored) const
{
    // The list's own choice, kept while a label sheet sets it aside.
    stored.document = _combo_document->currentData().toString();
    if (!_tile_kept)
        return;
    stored.tile = _tile_kept->preset;
    const double per = tesslib::points_per_unit(_tile_kept->unit.toStdString());
    if (!(per > 0))
        return;
    stored.tile_width = _tile_kept->width_pt / per;
    stored.tile_height = _tile_kept->height_pt / per;
    stored.tile_unit = _tile_kept->unit;
}

}  // namespace tessio
