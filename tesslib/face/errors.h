// The face finder's failures, as base/errors.h has the rest.
#pragma once

#include <tesslib/tesslib.h>

#include <string>

namespace tesslib::face_errors {

// `folder` where the detectors were looked for, `file` the one missing or unreadable.
Error no_face_detector(const std::string& folder, const std::string& file);
// The face module `file` cannot be opened from `folder`, for the loader's `reason`.
Error no_face_module(const std::string& folder, const std::string& file, const std::string& reason);
// A head's range or a face that places nothing: a caller's mistake.
Error no_head(const std::string& what);

}  // namespace tesslib::face_errors
