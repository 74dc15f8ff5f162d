// Where the face finder's detectors are: OpenCV's trained cascades, data
// files read at run time.
#pragma once

#include <string>

namespace tesslib::face {

// The folder TESSIO_FACE_CASCADES names, else opencv-data's.
std::string cascade_folder();

// The cascades find_faces() reads, by file name.
inline constexpr const char* kFaceCascade = "haarcascade_frontalface_alt2.xml";
inline constexpr const char* kEyeCascade = "haarcascade_eye.xml";
inline constexpr const char* kGlassesCascade = "haarcascade_eye_tree_eyeglasses.xml";

}  // namespace tesslib::face
