// Read access to the window's state for tests. Widgets are found by their
// object names, which are their member names.
#pragma once

#include "app.h"
#include "dialogs.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>

namespace tessio {

class AppProbe {
public:
    explicit AppProbe(App& app) : _app(app) {}

    const QString& image_path() const { return _app._image_path; }
    const QString& output_path() const { return _app._output_path; }
    const std::optional<QString>& bg_color() const { return _app._bg_color; }
    const std::optional<QPixmap>& preview_pixmap() const { return _app._preview_pixmap; }
    bool preview_src_ready() const { return _app._preview_src_ready; }
    const QString& preview_src_path() const { return _app._preview_src_path; }
    const QString& preview_path() const { return _app._preview_path; }
    const QString& clipboard_img_path() const { return _app._clipboard_img_path; }
    const QString& copy_out_path() const { return _app._copy_out_path; }
    QTimer* preview_timer() const { return _app._preview_timer; }
    const QSize& preview_input_size() const { return _app._preview_input_size; }
    // The reduced copy of the current input is still being made.
    bool preview_reducing() const { return _app._preview_reducing; }

    const std::optional<tesslib::ImageInfo>& input_info() const { return _app._input_info; }
    bool job_running() const { return _app._job != nullptr; }
    QTimer* job_delay_timer() const { return _app._job_delay_timer; }
    // Whether the running save or copy, if any, has ended and shown its end
    // within `timeout_ms`.
    bool job_ends(int timeout_ms = 120000) const
    {
        const QDeadlineTimer deadline(timeout_ms);
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!job_running() || deadline.hasExpired())
                loop.quit();
        });
        tick.start(5);
        if (job_running())
            loop.exec();
        return !job_running();
    }

    // The preview's steps without the timer, for the benchmark.
    void make_preview_source(const QString& path) { _app._make_preview_source(path); }
    void update_preview() { _app._update_preview(); }

    template <typename T>
    T* widget(const char* name) const { return _app.findChild<T*>(QString::fromLatin1(name)); }

private:
    App& _app;
};

// Answers the window's dialogs from a script and records what was asked.
class ScriptedDialogs : public Dialogs {
public:
    struct Asked {
        QString kind;  // "open", "save" or "color"
        QString title;
        QString path;  // start folder or suggested path
        QString filter;
        QColor initial;
    };

    QString open_answer;
    QString save_answer;
    QColor color_answer;  // invalid: cancel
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
};

}  // namespace tessio
