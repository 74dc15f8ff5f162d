// Read access to the window's state for tests. Widgets are found by their
// object names, which are their member names.
#pragma once

#include "app.h"
#include "dialogs.h"
#include "job_controller.h"
#include "preview_controller.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPrinter>
#include <QSpinBox>
#include <QTimer>

namespace tessio {

class AppProbe {
public:
    explicit AppProbe(App& app) : _app(app) {}

    const QString& image_path() const { return _app._image_path; }
    const QString& output_path() const { return _app._output_path; }
    const std::optional<QString>& bg_color() const { return _app._bg_color; }
    const QString& clipboard_img_path() const { return _app._clipboard_img_path; }
    const QString& copy_out_path() const { return _app._copy_out_path; }


    // The preview and the save or copy, through their own public interfaces.
    PreviewController& preview() const { return *_app._preview; }
    JobController& jobs() const { return *_app._jobs; }
    // Whether the running save or copy, if any, has ended and shown its end
    // within `timeout_ms`.
    bool job_ends(int timeout_ms = 120000) const
    {
        const QDeadlineTimer deadline(timeout_ms);
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!jobs().running() || deadline.hasExpired())
                loop.quit();
        });
        tick.start(5);
        if (jobs().running())
            loop.exec();
        return !jobs().running();
    }

    // Read so by tests written before the preview had a class of its own.
    const std::optional<QPixmap>& preview_pixmap() const { return preview().preview_pixmap(); }
    QTimer* preview_timer() const { return preview().preview_timer(); }

    template <typename T>
    T* widget(const char* name) const { return _app.findChild<T*>(QString::fromLatin1(name)); }

private:
    App& _app;
};

// Answers the window's dialogs from a script and records what was asked.
class ScriptedDialogs : public Dialogs {
public:
    struct Asked {
        QString kind;  // "open", "save", "color" or "print"
        QString title;
        QString path;  // start folder or suggested path
        QString filter;
        QColor initial;
        QPageLayout layout = QPageLayout();  // the printer's page as the print dialog got it
    };

    QString open_answer;
    QString save_answer;
    QColor color_answer;  // invalid: cancel
    // The file a print goes into as PDF, as the print dialog's "Print to
    // File" would; empty: cancel.
    QString print_answer;
    QList<Asked>* asked = nullptr;

    QString get_open_file_name(QWidget*, const QString& title, const QString& dir,
                               const QString& filter) override
    {
        if (asked)
            asked->append({QStringLiteral("open"), title, dir, filter, {}});
        return open_answer;
    }
    QString get_save_file_name(QWidget*, const QString& title, const QString& path,
                               const QString& filter) override
    {
        if (asked)
            asked->append({QStringLiteral("save"), title, path, filter, {}});
        return save_answer;
    }
    QColor get_color(const QColor& initial, QWidget*, const QString& title) override
    {
        if (asked)
            asked->append({QStringLiteral("color"), title, {}, {}, initial});
        return color_answer;
    }
    bool ask_print(QPrinter* printer, QWidget*) override
    {
        if (asked)
            asked->append({QStringLiteral("print"), {}, {}, {}, {}, printer->pageLayout()});
        if (print_answer.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(print_answer);
        return true;
    }
};

}  // namespace tessio
