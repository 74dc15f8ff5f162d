// The window's side of saves and copies: the controls a running job turns
// off, its progress in the status row, and what the row says at its end.
#include "app.h"

#include "job_controller.h"
#include "tessio.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace tessio {

using namespace Qt::StringLiterals;

void App::_connect_jobs()
{
    connect(_jobs, &JobController::running_changed, this, &App::_set_job_controls);
    connect(_jobs, &JobController::progress_visible, _bar_progress, &QWidget::setVisible);
    connect(_jobs, &JobController::progress_visible, _btn_cancel, &QWidget::setVisible);
    connect(_jobs, &JobController::progressed, _bar_progress,
            [this](double fraction) { _bar_progress->setValue(int(fraction * 1000.0)); });
    connect(_jobs, &JobController::finished, this, &App::_on_job_finished);
    connect(_btn_cancel, &QPushButton::clicked, _jobs, &JobController::cancel);
    connect(_cancel_shortcut, &QShortcut::activated, _jobs, &JobController::cancel);
}

// One job at a time: while it runs, only Cancel and Esc act on it.
void App::_set_job_controls(bool running)
{
    _btn_gen->setEnabled(!running);
    _btn_copy->setEnabled(!running);
    _save_shortcut->setEnabled(!running);
    _copy_shortcut->setEnabled(!running);
    _cancel_shortcut->setEnabled(running);
    _update_print_action();
}

void App::_start_job(GridRequest request)
{
    if (!_jobs->start(std::move(request)))
        return;
    // The row no longer speaks of an earlier save or copy.
    _set_status(QString(), Tone::kept);
}

void App::_on_job_finished(const JobEnd& end)
{
    switch (end.outcome) {
    case GridJob::Outcome::cancelled:
        _set_status(tk_msg(u"job_cancelled"_s), Tone::quiet);
        break;
    case GridJob::Outcome::failed:
        _show_error(end.error);
        break;
    case GridJob::Outcome::done:
        if (end.request.printer)
            _show_ok(tk_msg(u"sheet_printed"_s));
        else if (end.request.read_back)
            _finish_copy(end);
        else
            _finish_save(end);
        break;
    }
}

void App::_finish_save(const JobEnd& end)
{
    _output_path = end.request.dst;
    _show_ok(tk_msg(end.request.sheet ? u"sheet_saved"_s : u"ok_msg"_s), true);
}

}  // namespace tessio
