// The Print sheet dialog: a paper, a tile size and how the copies lie on it,
// a preview of the sheet to scale with its plan in words, and the two ways
// out, Print and Save PDF, which the window carries out. Its choices are
// remembered from one time to the next.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QThreadPool>

#include <tesslib/tesslib.h>

#include "settings.h"
#include "sheet/sheet_crop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace tessio {

class SheetView;

// Tests only: called on the thread that reads the picture's size and
// resolution as it starts, so that a test can hold it there.
inline std::function<void(const QString& path)> sheet_read_started;

// What the dialog is about: the window's input and its grid.
struct SheetSource {
    QString path;
    QImage picture;  // the window's reduced copy, for the preview
    int grid_cols = 1;
    int grid_rows = 1;
    std::optional<QString> bg;  // "#rrggbb" for the separators
};

// A printer's calibration as the dialog tells it, in the interface
// language: "0.8 mm right, 1.2 mm up, 99.6 % across", what is exact left
// out.
QString calibration_text(const tesslib::PageTransform& t);

class SheetDialog : public QDialog {
    Q_OBJECT
public:
    // The tile sizes offered, in menu order.
    enum class Preset { grid, mm35x45, in2x2, mm40x40, mm50x70, wallet, in4x6, natural, custom };

    explicit SheetDialog(SheetSource source, QWidget* parent = nullptr);
    ~SheetDialog() override;

    // The sheet as the fields now describe it, with the picture's crop and
    // turn as placed by hand.
    tesslib::Sheet sheet() const;
    // Its plan; none when the sheet is refused (error() says why).
    const std::optional<tesslib::SheetPlan>& plan() const { return _plan; }
    const QString& error() const { return _error; }
    // The picture's size and resolution are still being read, off the GUI
    // thread: no plan and no error until they are.
    bool reading() const { return (!_picture_size && _read_error.isEmpty()) || !_catalogue; }

    // The window's reduced copy of the picture, when it comes after the
    // dialog opened (or is made again): the preview draws it.
    void set_picture(const QImage& picture);

    // A sheet is being printed or saved: no other until it ends.
    void set_busy(bool busy);
    // Where the saved sheet went, or why it did not: the dialog stays open
    // after Save PDF, for another.
    void show_status(const QString& text, bool error);
    // The sheet was printed or saved: a label sheet goes first of the recent.
    void note_labels_used() const;

    // The default printer's calibration for the paper, told and offered to
    // the PDF, as stored now (after Calibrate printer…).
    void show_calibration();
    // The printer the calibration is told for: the default one; empty where
    // there is none.
    QString calibrated_printer() const;
    // The paper as the dialog names it ("A4", "Carta", "210 × 297 mm").
    QString paper_name() const { return _paper_name(sheet()); }

signals:
    void print_requested();
    void save_pdf_requested();
    void calibrate_requested();

private:
    // A size's fields and the lengths they stand for, exactly: a change of
    // unit converts those, so that mm -> in -> mm gives back what was typed.
    struct SizeFields {
        QDoubleSpinBox* width = nullptr;
        QDoubleSpinBox* height = nullptr;
        QComboBox* unit = nullptr;
        QString shown_unit;
        double width_pt = 0;
        double height_pt = 0;
        // Shows a size in `in_unit`, without telling the form.
        void show(double w_pt, double h_pt, const QString& in_unit);
        // What the user typed, in the unit shown.
        void take_typed();
        // The unit just chosen: the size turned into it.
        void convert();
    };

    void _build_ui();
    void _add_paper_fields(QFormLayout* form);
    void _add_tile_fields(QFormLayout* form);
    void _add_layout_fields(QFormLayout* form);
    void _connect_fields();
    void _load_settings();
    void _store_settings() const;
    // The picture's size and resolution read once, on _reader.
    void _start_reading();
    void _picture_read(const std::optional<tesslib::SheetPicture>& picture, const QString& error);
    // The size fields of a preset paper or tile show its size.
    void _show_preset_sizes();
    void _show_planned_tile();
    // The plan made again from the fields, and shown.
    void _replan();
    QString _summary(const tesslib::SheetPlan& plan) const;
    // What the user should know of a sheet that is planned.
    QStringList _plan_warnings(const tesslib::Sheet& sheet, const tesslib::SheetPlan& plan) const;
    // Why the sheet is refused, in the unit of the field at fault.
    QString _refusal(const tesslib::Sheet& sheet, const QString& library_text) const;
    // The paper as the dialog names it.
    QString _paper_name(const tesslib::Sheet& sheet) const;
    // The unit the tile's size is told in: its preset's, or the custom one.
    QString _tile_unit() const;

    // Label sheets (sheet_labels.cpp): the catalogue read once off the GUI
    // thread, a list of its sheets searched by maker, part, description or
    // size, the last ones used first; a sheet chosen fixes the paper and
    // the positions, whose fields then show the template's values, greyed.
    void _add_label_fields(QFormLayout* form);
    void _add_used_field(QFormLayout* form);
    void _connect_label_fields();
    void _load_label_settings(const Settings::Sheet& stored);
    void _start_reading_catalogue();
    void _catalogue_read(const tesslib::LabelCatalogue& catalogue);
    // The list made again for the words in the search field.
    void _fill_label_list();
    void _label_chosen();
    bool _labels_on() const;
    // The fields a template fixes show its values (signals held).
    void _show_template_fields();
    // Greyed in label mode; the paper's own otherwise.
    void _enable_template_fields();
    // The label sheet and the positions used; in label mode the paper's
    // form as it was left, not the template's values.
    void _keep_paper_form(Settings::Sheet& stored) const;
    void _restore_paper_form();
    // Why the form describes no sheet to plan (no label sheet chosen, the
    // positions already used not read); empty when it does.
    // None: plan it; empty: not yet (the catalogue still being read).
    std::optional<QString> _form_refusal() const;
    // The label sheet chosen and the positions already used.
    void _add_labels_to(tesslib::Sheet& sheet) const;
    QString _labels_summary(const tesslib::SheetPlan& plan) const;

    // The picture placed by hand in its tile (sheet_placing.cpp): dragged
    // and zoomed in the preview, zoomed by the slider, turned a quarter,
    // reset; the form's sheet is the same, only its crop and turn follow.
    void _add_crop_fields(QVBoxLayout* shown);
    void _connect_crop_fields();
    // The sheet as the form describes it, before the crop and the turn.
    tesslib::Sheet _form_sheet() const;
    void _add_crop_to(tesslib::Sheet& sheet) const;
    // The shape (width over height) of the tile the crop must have; none
    // for a tile that takes the picture's own shape (its size, the grid's).
    std::optional<double> _crop_aspect(const tesslib::Sheet& form) const;
    // How far a filled copy's picture runs past its tile on a sheet of paper.
    static double _fill_bleed(const tesslib::Sheet& form);
    QSizeF _upright_size() const;
    // `change` made to the crop, the placement made Fill where it moves
    // the picture, and planned again.
    void _place_by_hand(const std::function<HandCrop(const HandCrop&, QSizeF, double)>& change);
    void _show_crop();
    void _enable_crop_fields(const tesslib::Sheet& form);

    // Identity documents (sheet_document.cpp): one chosen fixes the tile's
    // size and fills it, its note told and its guides drawn.
    void _add_document_field(QFormLayout* form);
    void _add_document_note(QVBoxLayout* shown);
    // None in label mode, whose labels have their own size.
    const tesslib::Document* _chosen_document() const;
    void _add_document_to(tesslib::Sheet& sheet) const;
    // The fields it fixes greyed, showing its values; its note and guides.
    void _show_document();
    // The tile's list names the photo's size and its fields show it; the
    // user's own choice is kept, and shown again once none is chosen.
    void _show_document_tile();
    void _document_chosen();
    void _load_document_settings(const Settings::Sheet& stored);
    // While a document shows its size in the tile's fields, the tile's own
    // size is kept and stored, and shown again once none is chosen.
    void _keep_tile_form(Settings::Sheet& stored) const;
    // The face found off the GUI thread, on _reader, and placed by the
    // document's rule; none or several told, the crop left to the hand.
    QPushButton* _make_find_face_button();
    void _find_face();
    void _face_found(const std::optional<tesslib::FaceSearch>& found, int width, int height, const QString& error);
    void _show_face_text(const QString& text, bool warning);

    SheetSource _source;
    std::optional<tesslib::SheetPicture> _picture_size;
    QString _read_error;
    std::optional<tesslib::SheetPlan> _plan;
    QString _error;
    std::vector<tesslib::Paper> _papers;
    // The catalogue once read (empty when none is installed), each part
    // number a sheet of its own, an alias as its own part.
    std::optional<std::vector<tesslib::LabelTemplate>> _catalogue;
    // The sheet chosen, as Sheet::labels takes it; the stored one's name
    // until the catalogue is read.
    std::optional<tesslib::LabelTemplate> _labels;
    QString _labels_wanted;
    // What a search of each of _catalogue's sheets looks in.
    QStringList _label_text;
    QFormLayout* _label_form = nullptr;

    QComboBox* _combo_paper = nullptr;
    QDoubleSpinBox* _spin_paper_w = nullptr;
    QDoubleSpinBox* _spin_paper_h = nullptr;
    QComboBox* _combo_paper_unit = nullptr;
    QComboBox* _combo_orientation = nullptr;
    QComboBox* _combo_tile = nullptr;
    QDoubleSpinBox* _spin_tile_w = nullptr;
    QDoubleSpinBox* _spin_tile_h = nullptr;
    QComboBox* _combo_tile_unit = nullptr;
    QComboBox* _combo_placement = nullptr;
    QSpinBox* _spin_copies = nullptr;
    QSpinBox* _spin_skip = nullptr;
    // Copies turned a quarter in the strip the grid leaves; on at first.
    QCheckBox* _check_turn_to_fill = nullptr;
    QDoubleSpinBox* _spin_margin = nullptr;
    QDoubleSpinBox* _spin_gap = nullptr;
    QCheckBox* _check_marks = nullptr;
    QDoubleSpinBox* _spin_bleed = nullptr;
    QComboBox* _combo_marks = nullptr;  // how the marks are drawn
    // The PDF drawn through the default printer's calibration; off at first.
    QCheckBox* _check_pdf_calibration = nullptr;
    QLabel* _lbl_calibration = nullptr;
    QPushButton* _btn_calibrate = nullptr;
    QCheckBox* _check_labels = nullptr;
    QLineEdit* _edit_labels = nullptr;
    QListWidget* _list_labels = nullptr;
    QLineEdit* _edit_used = nullptr;
    SizeFields _paper_size;
    SizeFields _tile_size;
    SheetView* _view = nullptr;
    std::vector<tesslib::Document> _documents;
    QComboBox* _combo_document = nullptr;
    QLabel* _lbl_document = nullptr;
    QLabel* _lbl_face = nullptr;
    struct KeptSize {
        double width_pt = 0;
        double height_pt = 0;
        QString unit;
        QString preset;  // the tile list's key
    };
    std::optional<KeptSize> _tile_kept;
    QPushButton* _btn_find_face = nullptr;
    bool _finding_face = false;
    // Set as the dialog goes, so that a search in a large picture stops.
    std::shared_ptr<std::atomic<bool>> _face_cancel = std::make_shared<std::atomic<bool>>(false);
    HandCrop _crop;
    QSlider* _slider_zoom = nullptr;
    QLabel* _lbl_zoom = nullptr;
    QPushButton* _btn_crop_reset = nullptr;
    QToolButton* _btn_turn_left = nullptr;
    QToolButton* _btn_turn_right = nullptr;
    QLabel* _lbl_summary = nullptr;
    QLabel* _lbl_warnings = nullptr;
    QLabel* _lbl_status = nullptr;
    bool _busy = false;
    QPushButton* _btn_print = nullptr;
    QPushButton* _btn_save_pdf = nullptr;
    QPushButton* _btn_close = nullptr;
    // The default printer, asked how near the paper's edge it prints; none
    // where there is no printer.
    std::unique_ptr<QPrinter> _printer;
    // Last: the dialog waits for its read before anything else goes.
    QThreadPool _reader;
};

}  // namespace tessio
