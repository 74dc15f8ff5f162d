#include "preview_label.h"

#include "tessio.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace tessio {

namespace {

// The local image file the data names, or an empty text. Only the first URL
// counts, even when several files are dragged.
QString dropped_image_path(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return has_valid_extension(path) ? path : QString();
}

}  // namespace

void PreviewLabel::dragEnterEvent(QDragEnterEvent* event)
{
    if (dropped_image_path(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void PreviewLabel::dropEvent(QDropEvent* event)
{
    const QString path = dropped_image_path(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    if (_on_drop)
        _on_drop(path);
    event->acceptProposedAction();
}

}  // namespace tessio
