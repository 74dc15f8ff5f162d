// Saves and copies as jobs off the GUI thread: starting one, its progress
// in the status row, cancelling it, and what the window shows at its end.
#include "app.h"

#include "grid_job.h"
#include "tessio.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace tessio {

using namespace Qt::StringLiterals;

// One job at a time: while it runs, only Cancel and Esc act on it.
void App::_set_job_controls(bool running)
{
    _btn_gen->setEnabled(!running);
    _btn_copy->setEnabled(!running);
    _save_shortcut->setEnabled(!running);
    _copy_shortcut->setEnabled(!running);
    _cancel_shortcut->setEnabled(running);
}

void App::_start_job(GridRequest request)
{
    _job = std::make_unique<GridJob>(std::move(request));
    connect(_job.get(), &GridJob::progressed, _bar_progress,
            [this](double fraction) { _bar_progress->setValue(int(fraction * 1000.0)); });
    connect(_job.get(), &GridJob::finished, this, &App::_on_job_finished);

    _set_job_controls(true);
    // The row no longer speaks of an earlier save or copy.
    _lbl_status->setText(QString());
    _btn_open_folder->hide();
    _btn_view_image->hide();
    _bar_progress->setValue(0);
    _job_delay_timer->start();
    _job->start();
}

void App::_show_job_progress()
{
    if (!_job)
        return;
    _bar_progress->show();
    _btn_cancel->show();
}

void App::_cancel_job()
{
    if (_job)
        _job->cancel();
}

void App::_on_job_finished()
{
    // Taken out first: what follows may start the next job.
    const std::unique_ptr<GridJob> job = std::move(_job);
    _job_delay_timer->stop();
    _bar_progress->hide();
    _btn_cancel->hide();
    _set_job_controls(false);

    switch (job->outcome()) {
    case GridJob::Outcome::cancelled:
        _show_cancelled();
        break;
    case GridJob::Outcome::failed:
        _show_error(job->error());
        break;
    case GridJob::Outcome::done:
    case GridJob::Outcome::running:
        if (job->request().read_back)
            _finish_copy(*job);
        else
            _finish_save(*job);
        break;
    }
}

void App::_finish_save(const GridJob& job)
{
    _output_path = job.request().dst;
    _show_ok(tk_msg(u"ok_msg"_s), true);
}

void App::_show_cancelled()
{
    _lbl_status->setText(tk_msg(u"job_cancelled"_s));
    _lbl_status->setStyleSheet(u"font-weight: normal;"_s);
    _btn_open_folder->hide();
    _btn_view_image->hide();
}

void App::_stop_job()
{
    if (!_job)
        return;
    _job->cancel();
    _job->wait();
    // Its end is not shown: the window is going away.
    _job.reset();
    _job_delay_timer->stop();
}

}  // namespace tessio
