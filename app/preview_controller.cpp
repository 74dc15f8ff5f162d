#include "preview_controller.h"

#include "error_text.h"
#include "handoff.h"
#include "preview_plan.h"
#include "reduced_image.h"
#include "resample.h"
#include "tessio.h"
#include "work_file.h"

#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <stdexcept>
#include <string>

namespace tessio {

namespace {

// Why the preview cannot be drawn, in the catalogue's words.
struct PreviewFailure {
    QString text;
};

// Writes `image` as a PNG that lives as long as the returned file.
std::unique_ptr<QTemporaryFile> temporary_png(const QImage& image)
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/tessio_tile_XXXXXX.png"));
    if (!file->open() || !image.save(file.get(), "PNG") || !file->flush())
        throw PreviewFailure{tk_msg(QStringLiteral("err_preview_tile")).arg(QDir::toNativeSeparators(file->fileName()))};
    file->close();
    return file;
}

std::optional<std::string> utf8(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

}  // namespace

PreviewController::PreviewController(std::function<PreviewRequest()> current, QObject* parent)
    : QObject(parent), _current(std::move(current))
{
    _preview_src_path = make_work_file(QStringLiteral("tessio_src_"));
    _preview_src_ready = false;
    _preview_path = make_work_file(QStringLiteral("tessio_preview_"));

    _preview_timer = new QTimer(this);
    _preview_timer->setObjectName(QStringLiteral("_preview_timer"));
    _preview_timer->setSingleShot(true);
    _preview_timer->setInterval(300);
    connect(_preview_timer, &QTimer::timeout, this, &PreviewController::_update_preview);
}

PreviewController::~PreviewController()
{
    stop();
}

qreal PreviewController::_device_pixel_ratio() const
{
    const qreal ratio = _current().ratio;
    return ratio > 0 ? ratio : qApp->devicePixelRatio();
}

int PreviewController::reads_running() const
{
    return _preview_pool ? _preview_pool->activeThreadCount() : 0;
}

void PreviewController::_make_preview_source(const QString& path)
{
    _source_ratio = _device_pixel_ratio();
    const int bound = int(std::lround(PREVIEW_MAX_SIZE * _source_ratio));
    _preview_src_ready = false;
    _preview_src_image = QImage();
    _preview_input_size = QSize();
    _preview_src_error.clear();

    if (!_preview_pool) {
        _preview_pool = new QThreadPool(this);
        // An abandoned job ends at its next row, but not while it is inside
        // a decoder that never asks whether to stop (Qt's plug-ins read a
        // picture whole): the next input's job must not queue behind it.
        _preview_pool->setMaxThreadCount(MAX_READS);
    }
    // A render waiting for the old copy is the new input's to make.
    _preview_render_pending = false;
    if (_preview_cancel)
        _preview_cancel->store(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _preview_cancel = cancel;
    const quint64 job = ++_preview_job;
    _preview_reducing = true;
    run_in(_preview_pool, [this, job, cancel, path, bound] {
        if (preview_job_started)
            preview_job_started(path, *cancel);
        const std::string file = path.toStdString();
        if (cancel->load())
            return;
        std::optional<tesslib::ImageInfo> info;
        try {
            // As a save reads it.
            info = tesslib::read_image_info(path.trimmed().toStdString());
        } catch (const std::exception&) {
            // The save or the preview says what is wrong with it.
        }
        post(this, [this, job, info] { _input_info_made(job, info); });

        if (preview_reduction_started)
            preview_reduction_started(path, *cancel);
        QImage image;
        QSize size;
        QString error;
        try {
            const tesslib::ReducedImage reduced = tesslib::read_reduced(file, bound, cancel.get());
            image = to_srgb_qimage(reduced);
            size = QSize(reduced.full_width, reduced.full_height);
        } catch (const tesslib::Cancelled&) {
            return;  // a newer input, or the window closing, took over
        } catch (const std::bad_alloc&) {
            error = tk_msg(QStringLiteral("err_no_memory_to_read")).arg(path);
        } catch (const tesslib::Error& e) {
            error = error_text(e);
        } catch (const std::exception& e) {
            // The render finds no copy and no size, and says why it can't preview.
            error = QString::fromUtf8(e.what());
        }
        post(this, [this, job, image, size, error] { _preview_source_made(job, image, size, error); });
    });
}

void PreviewController::_input_info_made(quint64 job, const std::optional<tesslib::ImageInfo>& info)
{
    if (job == _preview_job)
        emit input_info_read(info);
}

void PreviewController::_preview_source_made(quint64 job, const QImage& reduced, const QSize& input_size,
                                             const QString& error)
{
    if (job != _preview_job)
        return;
    _preview_reducing = false;
    _preview_input_size = input_size;
    _preview_src_error = error;
    if (!reduced.isNull()) {
        if (reduced.save(_preview_src_path, "PNG")) {
            _preview_src_image = reduced;
            _preview_src_ready = true;
            emit reduced_made(reduced);
        } else {
            _preview_src_error =
                tk_msg(QStringLiteral("err_preview_work_file")).arg(QDir::toNativeSeparators(_preview_src_path));
        }
    }
    if (_preview_render_pending) {
        _preview_render_pending = false;
        _update_preview();
    }
}

void PreviewController::stop()
{
    _preview_timer->stop();
    if (_preview_cancel)
        _preview_cancel->store(true);
    if (_preview_pool)
        _preview_pool->waitForDone();
    // Whatever the job posted is for a copy nobody waits for any more.
    ++_preview_job;
    _preview_reducing = false;
    _preview_render_pending = false;
}

void PreviewController::remove_work_files() const
{
    for (const QString& path : {_preview_path, _preview_src_path}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

void PreviewController::_schedule_preview()
{
    if (!_current().image_path.isEmpty())
        _preview_timer->start();
}

void PreviewController::_update_preview()
{
    const PreviewRequest request = _current();
    if (request.image_path.isEmpty())
        return;
    // The input's copy is still being made: it renders once it is there.
    if (_preview_reducing) {
        _preview_render_pending = true;
        return;
    }
    const int cols = request.cols;
    const int rows = request.rows;
    const int gap = request.gap;

    try {
        if (!_preview_input_size.isValid() || _preview_input_size.isEmpty())
            throw PreviewFailure{_preview_src_error.isEmpty() ? tk_msg(QStringLiteral("err_no_picture_read"))
                                                              : _preview_src_error};
        const QSize reduced = _preview_src_ready ? _preview_src_image.size() : _preview_input_size;
        // The bound is in logical pixels, as the reduced copy's is. The
        // separator is scaled as the tiles are, so that it looks as wide
        // beside them at any ratio as in the grid that will be saved.
        const int fit = int(std::lround(PREVIEW_FIT * _source_ratio));
        const PreviewPlan plan = plan_preview(_preview_input_size, reduced, cols, rows, gap, fit);

        QString src = _preview_src_ready ? _preview_src_path : request.image_path;
        std::unique_ptr<QTemporaryFile> tile;
        if (plan.mode != PreviewPlan::Mode::Direct) {
            // Without a decoded copy the input itself is the only source,
            // and it is drawn only as long as that stays cheap.
            if (!_preview_src_ready)
                throw PreviewFailure{_preview_src_error.isEmpty() ? tk_msg(QStringLiteral("err_no_reduced_copy"))
                                                                  : _preview_src_error};
            if (plan.mode == PreviewPlan::Mode::Scaled) {
                tile = temporary_png(_preview_src_image.scaled(plan.tile, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation));
            } else {
                const QColor mean =
                    dense_color(_preview_src_image, _preview_input_size, cols, rows, gap, request.bg);
                QImage pixel(1, 1,
                             mean.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
                pixel.setPixel(0, 0, mean.rgba());
                tile = temporary_png(pixel);
            }
            src = tile->fileName();
        }

        // The render is read back at once and never kept, so its size does
        // not matter: zlib's fastest level spends a third of the default's
        // time on it, most of a render's at a device pixel ratio of 2.
        // Stored (level 0) is no faster: a dense grid that level 1 deflates
        // to almost nothing is then written and read back whole.
        tesslib::Options options;
        options.png_compression_level = 1;
        tesslib::create_image(src.toStdString(), _preview_path.toStdString(), plan.cols, plan.rows,
                              plan.gap, utf8(request.bg), options);
        // Not QPixmap::load: its cache knows a file by name, size and
        // modification second, and would hand back the previous render.
        QImage image;
        if (!image.load(_preview_path, "PNG"))
            throw PreviewFailure{
                tk_msg(QStringLiteral("err_preview_read_back")).arg(QDir::toNativeSeparators(_preview_path))};
        _preview_pixmap = QPixmap::fromImage(std::move(image));
        _preview_pixmap->setDevicePixelRatio(_source_ratio);
        _apply_preview_pixmap();
    } catch (const PreviewFailure& failure) {
        _show_failure(failure.text);
    } catch (const std::bad_alloc&) {
        _show_failure(tk_msg(QStringLiteral("err_no_memory_to_preview")));
    } catch (const tesslib::Error& e) {
        _show_failure(error_text(e));
    } catch (const std::exception& e) {
        _show_failure(QString::fromUtf8(e.what()));
    }
}

void PreviewController::_show_failure(const QString& reason)
{
    _preview_pixmap.reset();
    emit failed(reason);
}

void PreviewController::_apply_preview_pixmap()
{
    if (!_preview_pixmap)
        return;
    const PreviewRequest request = _current();
    if (!request.area.isValid())
        return;
    // Scaled to the area's size in device pixels, and said so, so that
    // nothing enlarges it again on the way to the screen.
    const qreal ratio = _device_pixel_ratio();
    const QSize label(int(std::lround(request.area.width() * ratio)),
                      int(std::lround(request.area.height() * ratio)));
    // As KeepAspectRatio would, but a canvas one pixel thin stays visible.
    const QSize size = _preview_pixmap->size().scaled(label, Qt::KeepAspectRatio).expandedTo({1, 1});
    // Not QPixmap::scaled: its smooth filter is bilinear, and blurs the thin
    // lines and small text a preview is looked at for.
    QPixmap scaled = QPixmap::fromImage(resample(_preview_pixmap->toImage(), size));
    scaled.setDevicePixelRatio(ratio);
    emit shown(scaled);
}

void PreviewController::follow_device_pixel_ratio()
{
    const QString path = _current().image_path;
    if (path.isEmpty() || qFuzzyCompare(_device_pixel_ratio(), _source_ratio))
        return;
    _make_preview_source(path);
    _update_preview();
}

}  // namespace tessio
