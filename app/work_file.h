// The window's work files in the temporary folder.
#pragma once

#include <QString>

namespace tessio {

// An empty file named `prefix`, a random part and ".png", which outlives its
// handle; "" when the temporary folder refuses it.
QString make_work_file(const QString& prefix);

}  // namespace tessio
