// The live preview: a reduced copy of the input made off the GUI thread, a
// debounced render of the grid through the composer, and the rendered grid
// scaled into the preview area.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <tesslib/tesslib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
class QTimer;

namespace tessio {

// What the preview draws: the window's input and grid settings at the
// moment it draws them.
struct PreviewRequest {
    QString image_path;  // empty: no input
    int cols = 1;
    int rows = 1;
    int gap = 0;
    std::optional<QString> bg;
    // The preview area's size in logical pixels, and its device pixel ratio.
    QSize area;
    qreal ratio = 1.0;
};

// Tests only: called on the reduction's thread as each job starts, with the
// job's input and its cancel flag, so that a test can hold a job there.
inline std::function<void(const QString& path, const std::atomic<bool>& cancel)> preview_job_started;
// Tests only: the same, once the job has told the input's header and before
// it makes the reduced copy.
inline std::function<void(const QString& path, const std::atomic<bool>& cancel)> preview_reduction_started;

class PreviewController : public QObject {
    Q_OBJECT
public:
    // Bound of the reduced copy's sides, in logical pixels: on a screen of
    // device pixel ratio r the copy is reduced to r times as many, so that
    // the preview is as sharp as the rest of the window.
    static constexpr int PREVIEW_MAX_SIZE = 200;

    // Reads of inputs at once, at most: the newest and those abandoned but
    // still inside a decoder that cannot be stopped (a plug-in of Qt's).
    static constexpr int MAX_READS = 3;

    // `current` gives the window's input, settings and preview area whenever
    // a render needs them. The work files are made here and live until
    // remove_work_files().
    explicit PreviewController(std::function<PreviewRequest()> current, QObject* parent = nullptr);
    // Waits for the reductions still running.
    ~PreviewController() override;

    // A new input: its header is read and its reduced copy made on the
    // preview's own thread.
    void _make_preview_source(const QString& path);
    // (Re)starts the 300 ms wait before a render, when there is an input.
    void _schedule_preview();
    // Renders the grid now, or as soon as the input's reduced copy is there.
    void _update_preview();
    // Scales the last render to the preview area, as its size and device
    // pixel ratio now are, and shows it.
    void _apply_preview_pixmap();
    // Makes the reduced copy again, and renders from it, when the area's
    // device pixel ratio is no longer the one the copy was made for: the
    // window moved to a screen of another scale.
    void follow_device_pixel_ratio();

    // Stops the timer and every reduction, and waits for them; what they
    // posted is dropped.
    void stop();
    // Removes the preview work file, then the src one.
    void remove_work_files() const;

    const std::optional<QPixmap>& preview_pixmap() const { return _preview_pixmap; }
    bool preview_src_ready() const { return _preview_src_ready; }
    const QString& preview_src_path() const { return _preview_src_path; }
    const QString& preview_path() const { return _preview_path; }
    QTimer* preview_timer() const { return _preview_timer; }
    // The reduced copy of the input, in sRGB; null until it has been made.
    const QImage& reduced_source() const { return _preview_src_image; }
    // The input's own size, known once its reduced copy has been made.
    const QSize& input_size() const { return _preview_input_size; }
    // The reduced copy of the current input is still being made.
    bool reducing() const { return _preview_reducing; }
    // Reads running, the current input's and abandoned ones.
    int reads_running() const;
    // The device pixel ratio the reduced copy was made for.
    qreal source_ratio() const { return _source_ratio; }

signals:
    // The current input's header, read off the GUI thread: some formats can
    // only be measured by decoding them. Absent when it cannot be read.
    void input_info_read(const std::optional<tesslib::ImageInfo>& info);
    // A render, scaled to the preview area in device pixels, to be shown there.
    void shown(const QPixmap& pixmap);
    // The current input cannot be previewed, and why, in the library's words.
    void failed(const QString& reason);
    // The current input's reduced copy, in sRGB, once it has been made (again).
    void reduced_made(const QImage& reduced);

private:
    void _input_info_made(quint64 job, const std::optional<tesslib::ImageInfo>& info);
    void _preview_source_made(quint64 job, const QImage& reduced, const QSize& input_size, const QString& error);
    void _show_failure(const QString& reason);
    qreal _device_pixel_ratio() const;

    std::function<PreviewRequest()> _current;

    std::optional<QPixmap> _preview_pixmap;
    bool _preview_src_ready = false;
    // The reduced copy as written to the src work file, and the input's full
    // size: a dense grid is drawn from them without reading the input again.
    QImage _preview_src_image;
    QSize _preview_input_size;
    // Why the reduced copy could not be made, when it could not.
    QString _preview_src_error;
    // The reduced copy is made on a pool of its own: a new input's job starts
    // at once beside an abandoned one that has not stopped yet, up to
    // MAX_READS; only the newest job's copy is taken, and a render waits for it.
    QThreadPool* _preview_pool = nullptr;
    std::shared_ptr<std::atomic<bool>> _preview_cancel;
    quint64 _preview_job = 0;
    bool _preview_reducing = false;
    bool _preview_render_pending = false;
    qreal _source_ratio = 1.0;

    QString _preview_src_path;
    QString _preview_path;
    QTimer* _preview_timer = nullptr;
};

}  // namespace tessio
