// find_faces(): the face module opened on the first call, and kept. OpenCV
// and what it brings (TBB, BLAS, protobuf) are a dozen libraries more for
// every program that links the library; only those that look for a face
// load them.
#include "face/errors.h"
#include "face/module.h"

#include <tesslib/tesslib.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace tesslib {

namespace {

bool is_file(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// TESSIO_MODULE_DIR's folder where it names one; else the module's folder
// beside the file that holds this code, the shared library, where the build
// tree and an installed tree both put it (wherever the tree is moved);
// else, for a program that links the library statically, where it is installed.
std::string module_folder()
{
    if (const char* own = ::secure_getenv("TESSIO_MODULE_DIR"); own && *own) return own;
    static const char anchor = 0;
    Dl_info self{};
    if (::dladdr(&anchor, &self) != 0 && self.dli_fname) {
        const std::string file = self.dli_fname;
        if (const auto slash = file.rfind('/'); slash != std::string::npos) {
            std::string beside = file.substr(0, slash + 1) + TESSLIB_MODULE_SUBDIR;
            if (is_file(beside + "/" + face::kModuleFile)) return beside;
        }
    }
    return TESSLIB_MODULE_DIR;
}

std::mutex opening;
const face::Module* opened = nullptr;  // under `opening`; once set, for good

// A module that cannot be opened is looked for again on the next call: one
// installed meanwhile serves without restarting the program.
const face::Module& face_module()
{
    std::lock_guard lock(opening);
    if (opened) return *opened;
    const std::string folder = module_folder();
    const std::string path = folder + "/" + face::kModuleFile;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw face_errors::no_face_module(folder, face::kModuleFile, why ? why : "it cannot be opened");
    }
    auto* entry = reinterpret_cast<face::ModuleEntry*>(::dlsym(handle, face::kModuleEntry));
    const face::Module* module = entry ? entry() : nullptr;
    if (!module || std::string(module->version) != TESSLIB_FACE_VERSION || module->layout != face::kLayout) {
        ::dlclose(handle);
        throw face_errors::no_face_module(folder, face::kModuleFile,
                                          std::string("it is not the module of tesslib ") + TESSLIB_FACE_VERSION);
    }
    // Never closed: OpenCV keeps threads and state that outlive a search.
    opened = module;
    return *opened;
}

}  // namespace

FaceSearch find_faces(const ReducedImage& picture)
{
    const face::Module& module = face_module();
    FaceSearch found;
    face::MissingDetector missing;
    if (!module.find(picture, found, missing)) throw face_errors::no_face_detector(missing.folder, missing.file);
    return found;
}

}  // namespace tesslib
