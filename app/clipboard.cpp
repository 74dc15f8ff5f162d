// Placeholder: being written.
#include "app.h"
namespace tessio {
void App::_paste_from_clipboard() {}
void App::_copy_to_clipboard() {}
void App::_open_output_folder() {}
void App::_view_output_image() {}
}  // namespace tessio
