// Images in through the clipboard, grids out through it.
#include "app.h"
#include "error_text.h"
#include "job_controller.h"
#include "tessio.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QSaveFile>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QUrl>

#include <tesslib/tesslib.h>

#include <cerrno>

namespace tessio {

namespace {

// Writes `image` as PNG to `path`. Through QSaveFile, because the work file
// may be the current input: a failed write must not damage it. Encoded in
// memory first: Qt's PNG writer loses its row pointers when the device
// fails under libpng, and a full disk then costs a leak as well.
std::optional<QString> write_png(const QImage& image, const QString& path)
{
    const auto failure = [&path](const QString& cause) {
        return tk_msg(QStringLiteral("err_paste_write")).arg(QDir::toNativeSeparators(path), cause);
    };
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return failure(png_writer_reason(writer.error()));
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit())
        return failure(qt_reason_text(file.errorString(), errno, path));
    return std::nullopt;
}

// Phone and web pictures that Qt's clipboard cannot decode, offered as the
// bytes of their files.
const QStringList ENCODED_TYPES = {QStringLiteral("image/heic"), QStringLiteral("image/heif"),
                                   QStringLiteral("image/avif")};

// The offered bytes made into the PNG work file by the composer: a grid of
// one tile without bands is the picture itself.
std::optional<QString> encoded_to_png(const QByteArray& encoded, const QString& path)
{
    QTemporaryFile raw(QDir::tempPath() + QStringLiteral("/tessio_paste_XXXXXX"));
    errno = 0;
    if (!raw.open() || raw.write(encoded) != encoded.size() || !raw.flush()) {
        return tk_msg(QStringLiteral("err_paste_write"))
            .arg(QDir::toNativeSeparators(raw.fileName()), qt_reason_text(raw.errorString(), errno));
    }
    try {
        tesslib::create_image(raw.fileName().toStdString(), path.toStdString(), 1, 1, 0, std::nullopt);
    } catch (const tesslib::Error& e) {
        return error_text(e);
    }
    return std::nullopt;
}

// As much as the library itself decodes at most.
constexpr int kClipboardLimitMiB = 1024;

bool too_large(QSize size)
{
    return qint64(size.width()) * size.height() * 4 > qint64(kClipboardLimitMiB) * 1024 * 1024;
}

// The grid as the composer wrote it. A program that pastes it as PNG gets
// these very bytes; any other kind of image is decoded from them only when
// asked for, and not kept.
class GridMimeData : public QMimeData {
public:
    explicit GridMimeData(QByteArray png) : _png(std::move(png)) {}

    QStringList formats() const override { return {PNG_TYPE, QT_IMAGE_TYPE}; }
    bool hasFormat(const QString& type) const override { return type == PNG_TYPE || type == QT_IMAGE_TYPE; }

protected:
    QVariant retrieveData(const QString& type, QMetaType meta) const override
    {
        if (type != PNG_TYPE && type != QT_IMAGE_TYPE)
            return {};  // the platform makes other kinds from the decoded image
        // Qt's own image as bytes is PNG too.
        if (type == PNG_TYPE || meta.id() == QMetaType::QByteArray)
            return _png;
        // Qt's allocation limit, which is the whole process's, is left as
        // tesslib set it when it was loaded: above this grid, which
        // clipboard_refusal held to kClipboardLimitMiB.
        QBuffer buffer;
        buffer.setData(_png);
        QImageReader reader(&buffer, "png");
        return reader.read();
    }

private:
    static inline const QString PNG_TYPE = QStringLiteral("image/png");
    static inline const QString QT_IMAGE_TYPE = QStringLiteral("application/x-qt-image");
    const QByteArray _png;
};

// Qt's reader refuses images above its allocation limit with a bare "Unable
// to read image data"; a grid of a large photo gets there, so say so.
std::optional<QString> clipboard_refusal(const QByteArray& png, const QString& path)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();  // the header only
    if (!size.isValid()) {
        return tk_msg(QStringLiteral("err_grid_read_back"))
            .arg(QDir::toNativeSeparators(path), png_reader_reason(reader.error()));
    }
    if (too_large(size)) {
        return tk_msg(QStringLiteral("err_clipboard_too_large"))
            .arg(whole_number(size.width()), whole_number(size.height()));
    }
    return std::nullopt;
}

}  // namespace

void App::_paste_from_clipboard()
{
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) {
        _paste_undecoded();
        return;
    }
    if (const auto error = write_png(image, _clipboard_img_path)) {
        _show_error(*error);
        return;
    }
    _load_image(_clipboard_img_path);
}

// What Qt gives no image for: a HEIC or AVIF as its bytes, or a file
// copied in a file manager.
void App::_paste_undecoded()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    for (const QString& type : ENCODED_TYPES) {
        if (!data->hasFormat(type))
            continue;
        if (const auto error = encoded_to_png(data->data(type), _clipboard_img_path)) {
            _show_error(*error);
            return;
        }
        _load_image(_clipboard_img_path);
        return;
    }
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    if (!urls.isEmpty() && urls.first().isLocalFile() && has_valid_extension(urls.first().toLocalFile()))
        _load_image(urls.first().toLocalFile());
}

void App::_copy_to_clipboard()
{
    if (_jobs->running())
        return;
    const QString input = _image_path.trimmed();
    if (input.isEmpty()) {
        _show_error(tk_msg(QStringLiteral("err_no_img")));
        return;
    }
    _start_job({input, _copy_out_path, _spin_cols->value(), _spin_rows->value(), _spin_gap->value(), _bg_color,
                true});
}

void App::_finish_copy(const JobEnd& end)
{
    if (const auto refusal = clipboard_refusal(end.bytes, end.request.dst)) {
        _show_error(*refusal);
        return;
    }
    QGuiApplication::clipboard()->setMimeData(new GridMimeData(end.bytes));
    _show_ok(tk_msg(QStringLiteral("copy_ok")));
}

}  // namespace tessio
