#include "face/errors.h"

namespace tesslib::face_errors {

Error no_face_detector(const std::string& folder, const std::string& file)
{
    ErrorDetails d;
    d.kind = ErrorKind::NoFaceDetector;
    d.path = folder;
    d.name = file;
    return {d, "there is no face detector " + file + " in " + folder
                   + ": install OpenCV's data (Debian's opencv-data), or name its folder in TESSIO_FACE_CASCADES"};
}

Error no_face_module(const std::string& folder, const std::string& file, const std::string& reason)
{
    ErrorDetails d;
    d.kind = ErrorKind::NoFaceDetector;
    d.path = folder;
    d.name = file;
    d.detail = reason;
    return {d, "there is no face detector " + file + " in " + folder + " (" + reason
                   + "): reinstall tesslib's library, or name the module's folder in TESSIO_MODULE_DIR"};
}

Error no_head(const std::string& what) { return Error("a crop cannot place a face by " + what); }

}  // namespace tesslib::face_errors
