// Placeholder: being written.
#include "app.h"
namespace tessio {
void App::_make_preview_source(const QString&) {}
void App::_schedule_preview() {}
void App::_update_preview() {}
void App::_apply_preview_pixmap() {}
void App::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }
}  // namespace tessio
