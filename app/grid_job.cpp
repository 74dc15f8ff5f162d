#include "grid_job.h"

#include "error_text.h"
#include "handoff.h"
#include "tessio.h"

#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <exception>
#include <string>

namespace tessio {

GridJob::GridJob(GridRequest request, QObject* parent) : QObject(parent), _request(std::move(request)) {}

GridJob::~GridJob()
{
    cancel();
    wait();
}

void GridJob::start()
{
    if (_thread.joinable())
        return;
    _thread = std::thread([this] {
        const Outcome outcome = _run();
        // Queued to this object, so that a job deleted first never hears of it.
        post(this, [this, outcome] { emit finished(outcome); });
    });
}

void GridJob::cancel()
{
    _cancel.store(true);
}

void GridJob::wait()
{
    // Joined rather than waited for, so that the thread is gone, not ending.
    if (_thread.joinable())
        _thread.join();
}

GridJob::Outcome GridJob::_run()
{
    tesslib::Grid grid;
    grid.cols = _request.cols;
    grid.rows = _request.rows;
    grid.gap = _request.gap;
    if (_request.bg)
        grid.bg = _request.bg->toStdString();
    tesslib::Options options;
    // The library tells a fraction only when it has risen by a thousandth,
    // so that no more than a thousand or so events are queued per job.
    options.progress = [this](double fraction) {
        post(this, [this, fraction] { emit progressed(fraction); });
        if (grid_job_progressed)
            grid_job_progressed(fraction, _cancel);
    };
    options.cancel = &_cancel;
    options.quality = _request.quality;
    options.subsampling = _request.subsampling;
    options.lossless = _request.lossless;
    if (_request.sheet && _request.printer)
        return _print(options);
    try {
        if (_request.sheet)
            tesslib::create_sheet(_request.src.toStdString(), _request.dst.toStdString(), *_request.sheet,
                                  options);
        else
            tesslib::create_image(_request.src.toStdString(), _request.dst.toStdString(), grid, options);
    } catch (const tesslib::Cancelled&) {
        return Outcome::cancelled;
    } catch (const tesslib::Error& e) {
        _error = error_text(e);
        return Outcome::failed;
    } catch (const std::exception& e) {
        _error = QString::fromUtf8(e.what());
        return Outcome::failed;
    }
    if (_request.read_back) {
        QFile file(_request.dst);
        const auto unread = [&file, this] {
            return tk_msg(QStringLiteral("err_grid_read_back"))
                .arg(QDir::toNativeSeparators(_request.dst), qt_reason_text(file.errorString(), errno, _request.dst));
        };
        errno = 0;
        if (!file.open(QIODevice::ReadOnly)) {
            _error = unread();
            return Outcome::failed;
        }
        _bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            _error = unread();
            _bytes.clear();
            return Outcome::failed;
        }
    }
    return Outcome::done;
}

}  // namespace tessio
