// Faces by OpenCV's cascades: the face's box, the eyes inside it, then the
// chin and the crown, which no detector gives, from the picture itself.
// This is the face module (face/module.h), the one part built apart from
// the library: it alone links OpenCV.
// Every length below the box is measured in eye distances, the one length
// of a face the detectors give well.
#include "face/cascades.h"
#include "face/module.h"

#include <tesslib/tesslib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace tesslib {

namespace {

// Larger pictures are looked at reduced: a face to be placed on a document
// is large, and the cascades' time grows with the pixels.
constexpr int kWorkingSide = 1024;

// Where a face's parts lie from its eye line, in eye distances, when the
// picture does not show them: an adult's proportions.
constexpr double kCrownAboveEyes = 1.95;
constexpr double kChinBelowEyes = 1.75;

struct Cascades {
    cv::CascadeClassifier face, eye, glasses;
};

// A detector that cannot be read, as far as the module's entry.
struct Missing {
    face::MissingDetector which;
};

void load(cv::CascadeClassifier& c, const std::string& folder, const char* file)
{
    const std::string path = folder + "/" + file;
    bool loaded = false;
    if (std::ifstream(path).good()) {
        try {
            loaded = c.load(path);
        } catch (const cv::Exception&) {
            loaded = false;
        }
    }
    if (!loaded) throw Missing{{folder, file}};
}

// Read again on every call: a classifier keeps state as it detects, so none
// is shared between threads, and nothing of a search outlives it.
Cascades load_cascades()
{
    const std::string folder = face::cascade_folder();
    Cascades c;
    load(c.face, folder, face::kFaceCascade);
    load(c.eye, folder, face::kEyeCascade);
    load(c.glasses, folder, face::kGlassesCascade);
    return c;
}

// The picture as three 8-bit channels (grey repeated), alpha not read.
cv::Mat colour_of(const ReducedImage& p)
{
    const int type = CV_8UC(p.channels);
    const cv::Mat packed(p.height, p.width, type, const_cast<std::uint8_t*>(p.pixels.data()));
    cv::Mat rgb;
    switch (p.channels) {
    case 1: cv::cvtColor(packed, rgb, cv::COLOR_GRAY2RGB); break;
    case 2: {
        cv::Mat grey;
        cv::extractChannel(packed, grey, 0);
        cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
        break;
    }
    case 3: rgb = packed.clone(); break;
    default: cv::cvtColor(packed, rgb, cv::COLOR_RGBA2RGB); break;
    }
    return rgb;
}

struct Point {
    double x = 0, y = 0;
};

struct Eyes {
    Point left, right;
    bool found = false;
};

// The pair of eyes the detector finds in the face's upper half: one on each
// side of its middle, about level, as far apart as eyes are in a face.
std::optional<Eyes> eye_pair(cv::CascadeClassifier& detector, const cv::Mat& grey, const cv::Rect& box)
{
    const int top = box.y + box.height * 15 / 100;
    const int bottom = box.y + box.height * 60 / 100;
    const cv::Mat roi = grey(cv::Rect(box.x, top, box.width, bottom - top));
    std::vector<cv::Rect> found;
    const int least = std::max(4, box.width / 12);
    detector.detectMultiScale(roi, found, 1.05, 3, 0, cv::Size(least, least), cv::Size(box.width / 2, box.width / 2));
    const double middle = box.x + box.width / 2.0;
    std::optional<Eyes> best;
    double best_score = 0;
    for (const cv::Rect& a : found) {
        for (const cv::Rect& b : found) {
            const Point pa{box.x + a.x + a.width / 2.0, top + a.y + a.height / 2.0};
            const Point pb{box.x + b.x + b.width / 2.0, top + b.y + b.height / 2.0};
            if (!(pa.x < middle && middle < pb.x)) continue;
            const double apart = pb.x - pa.x;
            if (apart < 0.25 * box.width || apart > 0.7 * box.width || std::abs(pa.y - pb.y) > 0.2 * apart) continue;
            const double score = std::abs(a.width - b.width) / double(box.width) + std::abs(pa.y - pb.y) / apart
                                 + std::abs((pa.x + pb.x) / 2 - middle) / box.width;
            if (!best || score < best_score) {
                best = Eyes{pa, pb, true};
                best_score = score;
            }
        }
    }
    return best;
}

// On the picture's grey levels equalised as the face detector saw them,
// then as they are: glasses' frames and shadows hide eyes from one or the other.
Eyes find_eyes(Cascades& c, const cv::Mat& equalised, const cv::Mat& grey, const cv::Rect& box)
{
    for (const cv::Mat* in : {&equalised, &grey})
        for (cv::CascadeClassifier* detector : {&c.eye, &c.glasses})
            if (auto eyes = eye_pair(*detector, *in, box)) return *eyes;
    // Where the face detector's box has them.
    const double y = box.y + 0.37 * box.height;
    return {{box.x + 0.3 * box.width, y}, {box.x + 0.7 * box.width, y}, false};
}

double apart(const Eyes& e) { return std::hypot(e.right.x - e.left.x, e.right.y - e.left.y); }

// The chin: the first edge below the mouth where the picture turns darker
// downwards (the shadow under the chin), in a narrow strip on the face's
// centre line; a collar or a neckline further down turns darker too, often
// more, so the first strong edge is taken, not the strongest.
std::optional<double> find_chin(const cv::Mat& grey, const Eyes& eyes)
{
    const double d = apart(eyes);
    const Point mid{(eyes.left.x + eyes.right.x) / 2, (eyes.left.y + eyes.right.y) / 2};
    const int half = std::max(2, int(std::lround(0.25 * d)));
    const int x0 = std::max(0, int(std::lround(mid.x)) - half);
    const int x1 = std::min(grey.cols, int(std::lround(mid.x)) + half + 1);
    const int lo = std::max(1, int(std::ceil(mid.y + 1.4 * d)));
    const int hi = std::min(grey.rows - 2, int(std::floor(mid.y + 2.1 * d)));
    if (x1 - x0 < 3 || hi - lo < 4) return std::nullopt;

    cv::Mat strip;
    grey(cv::Range(lo - 1, hi + 2), cv::Range(x0, x1)).convertTo(strip, CV_32F);
    cv::GaussianBlur(strip, strip, cv::Size(), std::max(1.0, d / 40));
    cv::Mat profile;
    cv::reduce(strip, profile, 1, cv::REDUCE_AVG, CV_64F);
    auto at = [&](int y) { return profile.at<double>(y - (lo - 1)); };
    std::vector<double> darker;  // by row from lo: how much darker the next row is than the last
    for (int y = lo; y <= hi; ++y) darker.push_back((at(y - 1) - at(y + 1)) / 2);
    const double most = *std::max_element(darker.begin(), darker.end());
    if (most < 4) return std::nullopt;
    for (std::size_t i = 1; i + 1 < darker.size(); ++i) {
        if (darker[i] < 0.5 * most || darker[i] < darker[i - 1] || darker[i] < darker[i + 1]) continue;
        const double curve = darker[i - 1] - 2 * darker[i] + darker[i + 1];
        const double shift = curve < 0 ? 0.5 * (darker[i - 1] - darker[i + 1]) / curve : 0;
        return lo + double(i) + 0.5 + shift;
    }
    return std::nullopt;
}

// The crown: going down each column near the centre line from well above
// the eyes, the row where the picture leaves the colour of what lies behind
// the head for the colour of the head itself (hair, or a bald forehead);
// the top fifth of those columns' crowns, the head's top being round.
std::optional<double> find_crown(const cv::Mat& colour, const Eyes& eyes)
{
    const double d = apart(eyes);
    const Point mid{(eyes.left.x + eyes.right.x) / 2, (eyes.left.y + eyes.right.y) / 2};
    const int top = std::max(0, int(std::floor(mid.y - 3.2 * d)));
    const int bottom = std::min(colour.rows, int(std::floor(mid.y - 1.1 * d)));
    const int x0 = std::max(0, int(std::lround(mid.x - 0.4 * d)));
    const int x1 = std::min(colour.cols, int(std::lround(mid.x + 0.4 * d)) + 1);
    const int behind_rows = std::max(3, int(std::lround(0.15 * d)));
    const int head_rows = std::max(3, int(std::lround(0.3 * d)));
    if (bottom - top < behind_rows + head_rows + 2 || x1 - x0 < 3) return std::nullopt;

    cv::Mat area;
    colour(cv::Range(top, bottom), cv::Range(x0, x1)).convertTo(area, CV_32FC3);
    cv::GaussianBlur(area, area, cv::Size(), std::max(1.0, d / 40));
    const int rows = area.rows;
    std::vector<double> crowns;
    std::vector<double> off(rows);
    for (int c = 0; c < area.cols; ++c) {
        cv::Vec3f behind;
        for (int ch = 0; ch < 3; ++ch) {
            std::vector<float> v;
            for (int r = 0; r < behind_rows; ++r) v.push_back(area.at<cv::Vec3f>(r, c)[ch]);
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            behind[ch] = v[v.size() / 2];
        }
        for (int r = 0; r < rows; ++r) off[r] = cv::norm(area.at<cv::Vec3f>(r, c) - behind);
        std::vector<double> head(off.end() - head_rows, off.end());
        std::nth_element(head.begin(), head.begin() + head.size() / 2, head.end());
        const double head_off = head[head.size() / 2];
        const double noise = *std::max_element(off.begin(), off.begin() + behind_rows);
        if (head_off < 30 || noise > 0.4 * head_off) continue;
        const double half = head_off / 2;
        const auto k = std::find_if(off.begin(), off.end(), [&](double o) { return o >= half; }) - off.begin();
        if (k < behind_rows || k >= rows) continue;
        const double f = (half - off[k - 1]) / (off[k] - off[k - 1]);
        crowns.push_back(top + double(k) - 0.5 + f);
    }
    if (crowns.size() * 2 < std::size_t(x1 - x0)) return std::nullopt;
    std::sort(crowns.begin(), crowns.end());
    return crowns[(crowns.size() - 1) / 5];
}

FaceSearch search_faces(const ReducedImage& picture)
{
    // OpenCV's detectors on the calling thread alone: its own pool (TBB's)
    // would start threads beside those the library counts, and hands its
    // results over through locks no sanitizer sees, for a search that takes
    // a few tens of milliseconds.
    static std::once_flag sequential;
    std::call_once(sequential, [] { cv::setNumThreads(0); });

    Cascades cascades = load_cascades();
    FaceSearch search;
    if (picture.width < 1 || picture.height < 1 || picture.channels < 1 || picture.channels > 4
        || picture.pixels.size() < std::size_t(picture.width) * picture.height * picture.channels)
        return search;

    cv::Mat colour = colour_of(picture);
    const double reduce = std::min(1.0, double(kWorkingSide) / std::max(colour.cols, colour.rows));
    if (reduce < 1) {
        cv::Mat smaller;
        cv::resize(colour, smaller,
                   cv::Size(std::max(1, int(std::lround(colour.cols * reduce))),
                            std::max(1, int(std::lround(colour.rows * reduce)))),
                   0, 0, cv::INTER_AREA);
        colour = smaller;
    }
    cv::Mat grey, equalised;
    cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
    cv::equalizeHist(grey, equalised);

    const int least = std::max(24, std::min(grey.cols, grey.rows) / 12);
    std::vector<cv::Rect> boxes;
    cascades.face.detectMultiScale(equalised, boxes, 1.1, 4, 0, cv::Size(least, least));
    std::sort(boxes.begin(), boxes.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return a.width != b.width ? a.width > b.width : (a.y != b.y ? a.y < b.y : a.x < b.x);
    });

    // From the working picture's pixels to the picture's own.
    const double sx = double(picture.full_width > 0 ? picture.full_width : picture.width) / grey.cols;
    const double sy = double(picture.full_height > 0 ? picture.full_height : picture.height) / grey.rows;
    // The face detector's false alarms (a textured patch, a shadow) show no
    // eyes: a box without two is a face only where it is as large as a
    // portrait's, and its eyes are then where the box has them.
    const int portrait = std::min(grey.cols, grey.rows) / 4;
    for (const cv::Rect& box : boxes) {
        const Eyes eyes = find_eyes(cascades, equalised, grey, box);
        if (!eyes.found && box.width < portrait) continue;
        const double d = apart(eyes);
        const double eye_line = (eyes.left.y + eyes.right.y) / 2;
        const std::optional<double> chin = find_chin(grey, eyes);
        const std::optional<double> crown = find_crown(colour, eyes);
        FoundFace f;
        f.x = box.x * sx;
        f.y = box.y * sy;
        f.width = box.width * sx;
        f.height = box.height * sy;
        f.left_eye_x = eyes.left.x * sx;
        f.left_eye_y = eyes.left.y * sy;
        f.right_eye_x = eyes.right.x * sx;
        f.right_eye_y = eyes.right.y * sy;
        f.eyes_found = eyes.found;
        f.crown_y = crown.value_or(eye_line - kCrownAboveEyes * d) * sy;
        f.crown_found = crown.has_value();
        f.chin_y = chin.value_or(eye_line + kChinBelowEyes * d) * sy;
        f.chin_found = chin.has_value();
        search.faces.push_back(f);
    }
    search.found = search.faces.empty()      ? FacesFound::None
                   : search.faces.size() == 1 ? FacesFound::One
                                              : FacesFound::Several;
    return search;
}

bool find(const ReducedImage& picture, FaceSearch& found, face::MissingDetector& missing)
{
    try {
        found = search_faces(picture);
        return true;
    } catch (const Missing& m) {
        missing = m.which;
        return false;
    }
}

constexpr face::Module kModule{TESSLIB_FACE_VERSION, face::kLayout, &find};

}  // namespace

}  // namespace tesslib

extern "C" __attribute__((visibility("default"))) const tesslib::face::Module* tesslib_face_module()
{
    return &tesslib::kModule;
}
