// Placeholder: being written.
#include "preview_label.h"
#include <QDragEnterEvent>
#include <QDropEvent>
namespace tessio {
void PreviewLabel::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void PreviewLabel::dropEvent(QDropEvent* event) { event->ignore(); }
}  // namespace tessio
