// One save, copy or print off the GUI thread: a grid composed, a sheet
// written as a PDF, or a sheet printed. The window hands it a snapshot of
// what to make, hears its progress and its end on the GUI thread, and may
// cancel it at any time.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <tesslib/tesslib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QPrinter;

namespace tessio {

// Everything the job needs, copied when it starts, so that the window may
// change its fields, colour or input while it runs.
struct GridRequest {
    QString src;
    QString dst;
    int cols = 1;
    int rows = 1;
    int gap = 0;
    std::optional<QString> bg;
    // For the clipboard: the bytes written to dst are read back in the job.
    bool read_back = false;
    // How a JPEG or WebP destination is coded.
    int quality = 75;
    tesslib::Subsampling subsampling = tesslib::Subsampling::s420;
    bool lossless = false;
    // A sheet of copies on paper instead of a grid: written to dst (a PDF),
    // or, with a printer, printed there (dst unused).
    std::optional<tesslib::Sheet> sheet = std::nullopt;
    std::shared_ptr<QPrinter> printer = nullptr;
};

// Tests only: called on the job's thread with each fraction the library
// tells, once it is posted to the window, and with the job's cancel flag, so
// that a test can hold a save midway, however fast the machine.
inline std::function<void(double fraction, const std::atomic<bool>& cancel)> grid_job_progressed;

// Tests only: called on the job's thread once a print is planned, before
// a page is drawn, so that a test can replace the source then.
inline std::function<void(const tesslib::SheetPlan& plan)> grid_job_planned;

class GridJob : public QObject {
    Q_OBJECT
public:
    // How a job ended; a job still running has none.
    enum class Outcome { done, failed, cancelled };

    explicit GridJob(GridRequest request, QObject* parent = nullptr);
    // Cancels and joins: no thread outlives the job.
    ~GridJob() override;

    void start();
    // Safe to call at any time, any number of times.
    void cancel();
    // Blocks until the composer has returned.
    void wait();

    const GridRequest& request() const { return _request; }
    // Valid once finished() has been emitted.
    const QString& error() const { return _error; }
    const QByteArray& bytes() const { return _bytes; }

signals:
    // On the GUI thread, as the library tells it: at most once per thousandth.
    void progressed(double fraction);
    // On the GUI thread, once, with how the job ended.
    void finished(tessio::GridJob::Outcome outcome);

private:
    Outcome _run();  // on the job's thread
    Outcome _print(const tesslib::Options& options);  // a sheet on the printer: sheet/sheet_job.cpp

    const GridRequest _request;
    std::atomic<bool> _cancel{false};
    std::thread _thread;

    // Written by the job's thread before it ends, read on the GUI thread after.
    QString _error;
    QByteArray _bytes;
};

}  // namespace tessio
