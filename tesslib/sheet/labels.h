// The catalogue of label sheets: gLabels' template files, read at run time.
#pragma once

#include <tesslib/tesslib.h>

#include <string>
#include <vector>

namespace tesslib {

// The templates' folders label_catalogue() reads, in order, whether or not
// they exist.
std::vector<std::string> label_folders();

// The catalogue in `folders`: their paper-sizes.xml first, then every other
// *.xml of theirs, by name.
LabelCatalogue read_label_catalogue(const std::vector<std::string>& folders);

}  // namespace tesslib
