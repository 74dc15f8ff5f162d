// The program's one window and the owner of all of its state.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include <tesslib/tesslib.h>

class QBoxLayout;
class QLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;
class QThreadPool;
class QTimer;

namespace tessio {

class Dialogs;
class GridJob;
class PreviewLabel;
struct GridRequest;

class App : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString OK_COLOR = QStringLiteral("#888888");
    static inline const QString ERROR_COLOR = QStringLiteral("#c62828");
    static constexpr int PREVIEW_MAX_SIZE = 200;

    App();
    ~App() override;

    // Tests answer the dialogs; the window owns what it is given.
    void set_dialogs(std::unique_ptr<Dialogs> dialogs);

    static void _set_status_color(QLabel* label, const QString& color, bool bold = true);

    // Public so that start-up can hand over the command line's image.
    void _load_image(const QString& path);

protected:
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

    // Status line.
    void _show_ok(const QString& text, bool with_actions = false);
    void _show_error(const QString& text);

    // Input and saving.
    void _open_image();
    void _generate();
    // The size of the grid a save would write, or why it would be refused.
    void _update_size_label();

    // Saves and copies run as a job off the GUI thread, one at a time.
    void _set_job_controls(bool running);
    void _start_job(GridRequest request);
    void _show_job_progress();
    void _cancel_job();
    void _on_job_finished();
    // Cancels a running job and waits for it to stop.
    void _stop_job();
    void _finish_save(const GridJob& job);
    void _finish_copy(const GridJob& job);
    void _show_cancelled();

    // Live preview.
    void _make_preview_source(const QString& path);
    void _preview_source_made(quint64 job, const QImage& reduced, const QSize& input_size);
    void _stop_preview_source();
    void _schedule_preview();
    void _update_preview();
    void _apply_preview_pixmap();

    // Background colour.
    void _pick_color();
    void _reset_color();

    // Clipboard.
    void _paste_from_clipboard();
    void _copy_to_clipboard();

    // Hand-off of the saved file to the desktop.
    void _open_output_folder();
    void _view_output_image();

    std::unique_ptr<Dialogs> _dialogs;

    QString _image_path;
    QString _output_path;
    std::optional<QString> _bg_color;
    std::optional<QPixmap> _preview_pixmap;
    bool _preview_src_ready = false;
    // The reduced copy as written to the src work file, and the input's full
    // size: a dense grid is drawn from them without reading the input again.
    QImage _preview_src_image;
    QSize _preview_input_size;
    // The reduced copy is made on a thread of its own, one job at a time;
    // only the newest job's copy is taken, and a render waits for it.
    QThreadPool* _preview_pool = nullptr;
    std::shared_ptr<std::atomic<bool>> _preview_cancel;
    quint64 _preview_job = 0;
    bool _preview_reducing = false;
    bool _preview_render_pending = false;
    // The input's header, read at load; absent when there is none or it is unreadable.
    std::optional<tesslib::ImageInfo> _input_info;
    std::unique_ptr<GridJob> _job;

    QString _preview_src_path;
    QString _preview_path;
    QString _clipboard_img_path;
    QString _copy_out_path;

    QTimer* _preview_timer = nullptr;
    QShortcut* _paste_shortcut = nullptr;
    QShortcut* _open_shortcut = nullptr;
    QShortcut* _save_shortcut = nullptr;
    QShortcut* _copy_shortcut = nullptr;
    QShortcut* _cancel_shortcut = nullptr;
    // Holds back the progress bar, so that a short job shows nothing.
    QTimer* _job_delay_timer = nullptr;

    QPushButton* _btn_open = nullptr;
    QLabel* _lbl_image = nullptr;
    PreviewLabel* _lbl_preview = nullptr;
    QSpinBox* _spin_cols = nullptr;
    QSpinBox* _spin_rows = nullptr;
    QSpinBox* _spin_gap = nullptr;
    QLabel* _lbl_size = nullptr;
    QPushButton* _btn_bg = nullptr;
    QPushButton* _btn_reset_bg = nullptr;
    QLabel* _lbl_color = nullptr;
    QPushButton* _btn_gen = nullptr;
    QPushButton* _btn_copy = nullptr;
    QLabel* _lbl_status = nullptr;
    QProgressBar* _bar_progress = nullptr;
    QPushButton* _btn_cancel = nullptr;
    QPushButton* _btn_open_folder = nullptr;
    QPushButton* _btn_view_image = nullptr;

    friend class AppProbe;  // tests read the window's state through it
};

}  // namespace tessio
