// Placeholder: being written.
#include "app.h"
namespace tessio {
void App::_pick_color() {}
void App::_reset_color() {}
}  // namespace tessio
