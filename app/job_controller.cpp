/*
 * Runs one GridJob at a time and turns its signals into the window's. start() announces the run
 * and arms a single-shot timer; the run then ends through _on_finished(), which reports it, or
 * through stop(), which does not. The owned job pointer doubles as the running flag, so both ends
 * clear it.
 */
#include "job_controller.h"

#include <QTimer>

namespace tessio {

JobController::JobController(QObject* parent) : QObject(parent)
{
    _job_delay_timer = new QTimer(this);
    _job_delay_timer->setObjectName(QStringLiteral("_job_delay_timer"));
    _job_delay_timer->setSingleShot(true);
    _job_delay_timer->setInterval(PROGRESS_DELAY_MS);
    connect(_job_delay_timer, &QTimer::timeout, this, &JobController::_show_progress);
}

JobController::~JobController()
{
    stop();
}

bool JobController::start(GridRequest request)
{
    if (_job)
        return false;
    _job = std::make_unique<GridJob>(std::move(request));
    connect(_job.get(), &GridJob::progressed, this, &JobController::progressed);
    connect(_job.get(), &GridJob::finished, this, &JobController::_on_finished);

    emit running_changed(true);
    emit progressed(0.0);
    _job_delay_timer->start();
    _job->start();
    return true;
}

void JobController::_show_progress()
{
    if (_job)
        emit progress_visible(true);
}

void JobController::cancel()
{
    if (_job)
        _job->cancel();
}

void JobController::_on_finished(GridJob::Outcome outcome)
{
    // Taken out first: a slot of what follows may start the next job.
    const std::unique_ptr<GridJob> job = std::move(_job);
    // A job that ends within 200 ms finds the timer still armed; stopping it keeps a stale timeout
    // from showing progress for a job started next.
    _job_delay_timer->stop();
    emit progress_visible(false);
    emit running_changed(false);

    JobEnd end;
    end.request = job->request();
    end.outcome = outcome;
    end.error = job->error();
    end.bytes = job->bytes();
    emit finished(end);
}

void JobController::stop()
{
    if (!_job)
        return;
    _job->cancel();
    _job->wait();
    // Destroying the job also drops any finished() call it has queued, so _on_finished() never
    // runs for it.
    _job.reset();
    _job_delay_timer->stop();
}

}  // namespace tessio
