// What the window tests share: an open window with scripted dialogs in a
// fresh temporary folder, and small picture fixtures.
#pragma once

#include "app.h"
#include "app_probe.h"
#include "dialogs.h"

#include <QApplication>
#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace tessio::test {

inline const QColor TILE_COLOR(40, 120, 200);

// What a drag of `data` onto the middle of `target` comes to, delivered
// as Qt delivers a drag from another program: whether its entry was
// accepted, then whether its drop was.
struct Dropped {
    bool entered = false;
    bool taken = false;
};

inline Dropped drop_on(QWidget* target, QMimeData* data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

// An opaque picture of one colour.
inline QImage filled_picture(QSize size, const QColor& color = TILE_COLOR)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A real picture at `path` in the format its extension names, of those
// that Qt's plug-ins read for the library: TIFF and BMP as Qt writes them,
// GIF from the test data. Returns the picture as Qt decodes it, or a null
// image for another extension.
inline QImage write_plugin_picture(const QString& path)
{
    const QString ext = path.section(u'.', -1).toLower();
    if (ext == u"gif") {
        const QString gif = QStringLiteral(TESSIO_TEST_DATA "/gif/palette.gif");
        if (!QFile::copy(gif, path))
            return {};
        return QImage(gif);
    }
    QImage picture(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 11, y * 15, 255 - x * 5));
    const char* format = ext == u"bmp" ? "BMP" : ext == u"tif" || ext == u"tiff" ? "TIFF" : nullptr;
    if (!format || !picture.save(path, format))
        return {};
    return picture;
}

// Whether the window's reduced copy of its input is `picture`, pixel for
// pixel (both small, so not reduced).
inline bool same_pixels(const QImage& reduced, const QImage& picture)
{
    return reduced.size() == picture.size()
           && reduced.convertToFormat(QImage::Format_ARGB32) == picture.convertToFormat(QImage::Format_ARGB32);
}

// State and helpers for a test class that opens one window per test function.
// Not a QObject, so the test class inherits QObject first and this second.
class WindowFixture {
protected:
    App* _app = nullptr;
    ScriptedDialogs* _dialogs = nullptr;
    QList<ScriptedDialogs::Asked> _asked;  // what the dialogs were asked
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QSignalSpy> _renders;  // timeouts of the preview timer

    AppProbe probe() const { return AppProbe(*_app); }
    template <typename T>
    T* w(const char* name) const
    {
        T* widget = probe().widget<T>(name);
        if (!widget)
            qFatal("no widget named %s", name);
        return widget;
    }
    QString path(const QString& name) const { return _dir->filePath(name); }

    // The whole body of init(): a failed check here returns from this
    // function only, so init() must do nothing after it.
    void open_window()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _asked.clear();
        _app = new App;
        auto dialogs = std::make_unique<ScriptedDialogs>();
        _dialogs = dialogs.get();
        _dialogs->asked = &_asked;
        _app->set_dialogs(std::move(dialogs));
        // Before show(), so that no render is missed.
        _renders = std::make_unique<QSignalSpy>(probe().preview().preview_timer(), &QTimer::timeout);
        _app->show();
        QVERIFY(QTest::qWaitForWindowExposed(_app));
    }

    // The folder is left for the caller, which may still need it.
    void close_window()
    {
        _renders.reset();
        _app->close();
        delete _app;
        _app = nullptr;
        _dialogs = nullptr;
    }
};

}  // namespace tessio::test
