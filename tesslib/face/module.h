// The face finder's module: OpenCV's detectors, built apart from the library
// (tesslib-face.so) and opened by find_faces() the first time it is called,
// so that a program that never looks for a face never loads OpenCV. What
// the library and the module share is this entry alone.
#pragma once

#include <tesslib/tesslib.h>

#include <cstddef>
#include <string>

namespace tesslib::face {

inline constexpr const char* kModuleFile = "tesslib-face.so";
inline constexpr const char* kModuleEntry = "tesslib_face_module";

// A detector's file the module could not read.
struct MissingDetector {
    std::string folder, file;
};

struct Module {
    // The module passes the public structs by reference: only a module of
    // the library's own version and layout may be used.
    const char* version;
    std::size_t layout;
    // The faces in `picture`; false, with `missing` told, where a detector
    // cannot be read.
    bool (*find)(const ReducedImage& picture, FaceSearch& found, MissingDetector& missing);
};

// What the structs that cross between the library and the module measure.
inline constexpr std::size_t kLayout =
    sizeof(ReducedImage) * 1000003 + sizeof(FaceSearch) * 1009 + sizeof(FoundFace) + sizeof(Module);

using ModuleEntry = const Module*();

}  // namespace tesslib::face
