// Images in through the clipboard, grids out through it.
#include "app.h"
#include "tessio.h"

#include <tesslib/tesslib.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QSpinBox>
#include <exception>
#include <optional>
#include <string>

namespace tessio {

namespace {

// The busy cursor for as long as a render runs, however it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Writes `image` as PNG to `path`. Through QSaveFile, because the work file
// may be the current input: a failed write must not damage it.
std::optional<QString> write_png(const QImage& image, const QString& path)
{
    const auto failure = [&path](const QString& cause) {
        return QStringLiteral("cannot write the pasted image to '%1': %2")
            .arg(QDir::toNativeSeparators(path), cause);
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        // On a full disk the writer only knows "Unknown error"; the file knows why.
        const QString cause = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        return failure(cause);
    }
    if (!file.commit())
        return failure(file.errorString());
    return std::nullopt;
}

// As much as the library itself decodes at most.
constexpr int kClipboardLimitMiB = 1024;

// Qt's reader refuses images above its allocation limit with a bare "Unable
// to read image data"; a grid of a large photo gets there, so say so.
QString read_back_failure(const QImageReader& reader, QSize size, const QString& path)
{
    const qint64 limit = qint64(reader.allocationLimit()) * 1024 * 1024;
    if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit) {
        return QStringLiteral("the grid is too large for the clipboard (%1 x %2 pixels): save it to a file instead")
            .arg(size.width())
            .arg(size.height());
    }
    return QStringLiteral("cannot read the grid back from '%1': %2")
        .arg(QDir::toNativeSeparators(path), reader.errorString());
}

std::optional<std::string> to_std(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

}  // namespace

void App::_paste_from_clipboard()
{
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return;
    if (const auto error = write_png(image, _clipboard_img_path)) {
        _show_error(*error);
        return;
    }
    _load_image(_clipboard_img_path);
}

void App::_copy_to_clipboard()
{
    const QString input = _image_path.trimmed();
    if (input.isEmpty()) {
        _show_error(tk_msg(QStringLiteral("err_no_img")));
        return;
    }

    QImage grid;
    try {
        const BusyCursor busy;
        tesslib::create_image(input.toStdString(), _copy_out_path.toStdString(), _spin_cols->value(),
                              _spin_rows->value(), _spin_gap->value(), to_std(_bg_color));
        QImageReader reader(_copy_out_path, "png");
        // Qt's default 256 MiB would refuse a 3 x 2 grid of an ordinary 5K photo.
        reader.setAllocationLimit(kClipboardLimitMiB);
        const QSize size = reader.size();  // from the header, before the read uses it up
        grid = reader.read();
        if (grid.isNull()) {
            _show_error(read_back_failure(reader, size, _copy_out_path));
            return;
        }
    } catch (const std::exception& error) {
        _show_error(QString::fromStdString(error.what()));
        return;
    }

    QGuiApplication::clipboard()->setImage(grid);
    _show_ok(tk_msg(QStringLiteral("copy_ok")));
}

}  // namespace tessio
