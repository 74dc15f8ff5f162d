// The window's save or copy: one job at a time, its progress told only once
// it has lasted a moment, cancelled on request, and stopped when the window
// goes. It knows no widget; the window wires its signals to the status row.
#pragma once

#include "grid_job.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace tessio {

// What an ended job leaves for the window to show.
struct JobEnd {
    GridRequest request;
    GridJob::Outcome outcome = GridJob::Outcome::failed;
    QString error;     // why it failed
    QByteArray bytes;  // the grid as written, for a copy that reads it back
};

class JobController : public QObject {
    Q_OBJECT
public:
    // How long a job runs before its progress shows, so that a short one
    // shows nothing at all.
    static constexpr int PROGRESS_DELAY_MS = 200;

    explicit JobController(QObject* parent = nullptr);
    // Stops a running job: no thread outlives the window.
    ~JobController() override;

    bool running() const { return _job != nullptr; }
    // Starts `request` off the GUI thread; false, and nothing started, while
    // another job runs.
    bool start(GridRequest request);
    // Asks the running job, if any, to stop; its end is reported as cancelled.
    void cancel();
    // Cancels the running job, if any, and waits for it. Its end is not
    // reported: the window is going away.
    void stop();

signals:
    // A job began (true) or ended (false), before its end is reported.
    void running_changed(bool running);
    // The running job has lasted PROGRESS_DELAY_MS (true), or has ended (false).
    void progress_visible(bool visible);
    // The running job's fraction done, from 0 as it starts.
    void progressed(double fraction);
    // Once per started job, unless it was stopped.
    void finished(const tessio::JobEnd& end);

private:
    void _show_progress();
    void _on_finished(GridJob::Outcome outcome);

    std::unique_ptr<GridJob> _job;
    QTimer* _job_delay_timer = nullptr;
};

}  // namespace tessio
