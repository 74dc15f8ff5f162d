// The program's one window and the owner of all of its state.
#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

#include <tesslib/tesslib.h>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;

namespace tessio {

class Dialogs;
class JobController;
class PreviewController;
class PreviewLabel;
class SheetDialog;
struct GridRequest;
struct JobEnd;

class App : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString OK_COLOR = QStringLiteral("#888888");
    static inline const QString ERROR_COLOR = QStringLiteral("#c62828");

    App();
    ~App() override;

    // Tests answer the dialogs; the window owns what it is given.
    void set_dialogs(std::unique_ptr<Dialogs> dialogs);

    static void _set_status_color(QLabel* label, const QString& color, bool bold = true);

    // Public so that start-up can hand over the command line's image.
    void _load_image(const QString& path);
    // The file named on the command line ("" for none): loaded when its name
    // is that of a format the library reads, else refused in the status
    // line; either way, why it cannot be shown goes to the status line too,
    // since nothing the user did led there.
    void open_command_line(const QString& path);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction and layout.
    void _set_icon();
    void _build_ui();
    QSpinBox* _make_int_field(QBoxLayout* parent_layout, const QString& label, int default_value = 0,
                              int min_val = 0);
    QLayout* _make_status_row();
    void _make_shortcuts();
    void _set_tab_order();
    // The preview's signals to the preview area and the size label.
    void _connect_preview();

    // Status line.
    enum class Tone {
        kept,   // the style it had
        ok,     // bold, in the theme's text colour
        quiet,  // normal weight, in the theme's text colour
        error,  // bold, ERROR_COLOR
    };
    // The one place that sets the status row: its text, its style, and
    // whether the two buttons for the saved file show.
    void _set_status(const QString& text, Tone tone, bool with_actions = false);
    void _show_ok(const QString& text, bool with_actions = false);
    void _show_error(const QString& text);
    // An action went well: an error an earlier one left goes.
    void _clear_error();

    // A picture pasted, rather than a file opened: its work file is the input.
    bool _pasted() const;
    // The input as the window names it: its file name, or "Pasted image".
    QString _input_name() const;

    // Input and saving.
    void _open_image();
    void _generate();
    // Stops the preview and any job, then removes the work files; at close,
    // and again at destruction for a window never closed.
    void _clean_up();
    // The size of the grid a save would write, or why it would be refused.
    void _update_size_label();

    // Saves and copies run as a job off the GUI thread, one at a time.
    void _connect_jobs();
    void _set_job_controls(bool running);
    void _start_job(GridRequest request);
    void _on_job_finished(const JobEnd& end);
    void _finish_save(const JobEnd& end);
    void _finish_copy(const JobEnd& end);

    // How a JPEG or a WebP is saved (jpeg_options.cpp): kept between runs in
    // the user's settings.
    void _make_jpeg_fields(QBoxLayout* parent_layout);
    int _jpeg_quality() const;
    tesslib::Subsampling _jpeg_subsampling() const;
    // The lossless choice, for an output of `ext` whose format takes it
    // (WebP); false for any other.
    bool _lossless_for(const QString& ext) const;

    // Background colour.
    void _pick_color();
    void _reset_color();

    // Clipboard.
    void _paste_from_clipboard();
    void _paste_undecoded();
    void _copy_to_clipboard();

    // Sheets of copies on paper: the dialog, printing, and the sheet's PDF.
    void _open_sheet_dialog();
    void _print_sheet(SheetDialog* dialog);
    void _save_sheet_pdf(SheetDialog* dialog);
    // Prints the calibration page on the printer the person chooses, asks
    // what they measured, and keeps that printer's calibration.
    void _calibrate_printer(SheetDialog* dialog);
    // Print sheet needs a readable picture and no running job.
    void _update_print_action();

    // Hand-off of the saved file to the desktop.
    void _open_output_folder();
    void _view_output_image();

    std::unique_ptr<Dialogs> _dialogs;

    QString _image_path;
    // The command line's input, whose failure the status line tells; "" once
    // another input came.
    QString _reported_path;
    QString _output_path;
    std::optional<QString> _bg_color;
    // The input's header, read at load; absent when there is none or it is unreadable.
    std::optional<tesslib::ImageInfo> _input_info;
    PreviewController* _preview = nullptr;
    JobController* _jobs = nullptr;

    QString _clipboard_img_path;
    QString _copy_out_path;

    QShortcut* _paste_shortcut = nullptr;
    QShortcut* _open_shortcut = nullptr;
    QShortcut* _save_shortcut = nullptr;
    QShortcut* _copy_shortcut = nullptr;
    QShortcut* _cancel_shortcut = nullptr;
    QShortcut* _print_sheet_shortcut = nullptr;
    QShortcut* _quit_shortcut = nullptr;

    QPushButton* _btn_open = nullptr;
    QLabel* _lbl_image = nullptr;
    PreviewLabel* _lbl_preview = nullptr;
    QSpinBox* _spin_cols = nullptr;
    QSpinBox* _spin_rows = nullptr;
    QSpinBox* _spin_gap = nullptr;
    QLabel* _lbl_size = nullptr;
    QSpinBox* _spin_quality = nullptr;
    QComboBox* _combo_subsampling = nullptr;
    QCheckBox* _check_lossless = nullptr;
    QPushButton* _btn_bg = nullptr;
    QPushButton* _btn_reset_bg = nullptr;
    QLabel* _lbl_color = nullptr;
    QPushButton* _btn_gen = nullptr;
    QPushButton* _btn_copy = nullptr;
    QPushButton* _btn_print_sheet = nullptr;
    QLabel* _lbl_status = nullptr;
    QProgressBar* _bar_progress = nullptr;
    QPushButton* _btn_cancel = nullptr;
    QPushButton* _btn_open_folder = nullptr;
    QPushButton* _btn_view_image = nullptr;

    friend class AppProbe;  // tests read the window's state through it
};

}  // namespace tessio
