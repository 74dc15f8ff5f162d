#include "settings.h"

#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <limits>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

const QString kQuality = u"jpeg/quality"_s;
const QString kSubsampling = u"jpeg/subsampling"_s;
const QString kLossless = u"webp/lossless"_s;
const QString kSheet = u"sheet"_s;
const QString kRecentLabelsKey = u"labels/recent"_s;

// `value` when it reads as an int within [low, high], else `fallback`.
int int_within(const QVariant& value, int low, int high, int fallback)
{
    bool ok = false;
    const int read = value.toInt(&ok);
    return ok && read >= low && read <= high ? read : fallback;
}

double double_or(const QVariant& value, double fallback)
{
    bool ok = false;
    const double read = value.toDouble(&ok);
    return ok ? read : fallback;
}

// `value` when it is a yes or a no as a run writes one ("true", "false"),
// else `fallback`: QVariant would take any other word for a yes.
bool bool_or(const QVariant& value, bool fallback)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString word = value.toString();
    return word == u"true"_s ? true : word == u"false"_s ? false : fallback;
}

// One group for each printer and paper: the printer's name escaped (a
// name may hold "/", which QSettings takes for a group), the paper's size.
QString calibration_group(const QString& printer, const tesslib::Paper& paper)
{
    const auto mm = [](double pt) { return QString::number(std::round(pt / tesslib::kPointsPerMm * 10) / 10, 'f', 1); };
    return u"calibration/"_s + QString::fromLatin1(QUrl::toPercentEncoding(printer)) + u'/'
           + mm(std::min(paper.width_pt, paper.height_pt)) + u'x' + mm(std::max(paper.width_pt, paper.height_pt))
           + u"mm"_s;
}

}  // namespace

std::optional<tesslib::PageTransform> Settings::calibration(const QString& printer, const tesslib::Paper& paper) const
{
    QSettings stored = store();
    stored.beginGroup(calibration_group(printer, paper));
    if (!stored.contains(u"scale_x"_s))
        return std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    tesslib::PageTransform t;
    t.offset_x_pt = double_or(stored.value(u"offset_x_mm"_s), nan) * tesslib::kPointsPerMm;
    t.offset_y_pt = double_or(stored.value(u"offset_y_mm"_s), nan) * tesslib::kPointsPerMm;
    t.scale_x = double_or(stored.value(u"scale_x"_s), nan);
    t.scale_y = double_or(stored.value(u"scale_y"_s), nan);
    // What the library would refuse, a hand-edited file's, is no calibration.
    const bool offsets = std::abs(t.offset_x_pt) <= tesslib::kMaxPageOffsetPt
                         && std::abs(t.offset_y_pt) <= tesslib::kMaxPageOffsetPt;
    const auto in_range = [](double v) { return v >= tesslib::kMinPageScale && v <= tesslib::kMaxPageScale; };
    if (!offsets || !in_range(t.scale_x) || !in_range(t.scale_y))
        return std::nullopt;
    return t;
}

void Settings::set_calibration(const QString& printer, const tesslib::Paper& paper, const tesslib::PageTransform& t)
{
    QSettings stored = store();
    stored.beginGroup(calibration_group(printer, paper));
    stored.setValue(u"offset_x_mm"_s, t.offset_x_pt / tesslib::kPointsPerMm);
    stored.setValue(u"offset_y_mm"_s, t.offset_y_pt / tesslib::kPointsPerMm);
    stored.setValue(u"scale_x"_s, t.scale_x);
    stored.setValue(u"scale_y"_s, t.scale_y);
}

QSettings Settings::store()
{
    return QSettings(u"tessio"_s, u"tessio"_s);
}

int Settings::quality() const
{
    return int_within(store().value(kQuality), 1, 100, tesslib::Options().quality);
}

void Settings::set_quality(int quality)
{
    store().setValue(kQuality, quality);
}

tesslib::Subsampling Settings::subsampling() const
{
    const int fallback = int(tesslib::Options().subsampling);
    const int read = int_within(store().value(kSubsampling), 0, int(tesslib::Subsampling::s444), fallback);
    return static_cast<tesslib::Subsampling>(read);
}

void Settings::set_subsampling(tesslib::Subsampling subsampling)
{
    store().setValue(kSubsampling, int(subsampling));
}

bool Settings::lossless() const
{
    return bool_or(store().value(kLossless), tesslib::Options().lossless);
}

void Settings::set_lossless(bool lossless)
{
    store().setValue(kLossless, lossless);
}

Settings::Sheet Settings::sheet() const
{
    QSettings stored = store();
    stored.beginGroup(kSheet);
    const Sheet first;
    Sheet s;
    s.paper = stored.value(u"paper"_s, first.paper).toString();
    s.paper_width = double_or(stored.value(u"paper_width"_s), first.paper_width);
    s.paper_height = double_or(stored.value(u"paper_height"_s), first.paper_height);
    s.paper_unit = stored.value(u"paper_unit"_s, first.paper_unit).toString();
    s.orientation = int_within(stored.value(u"orientation"_s), 0, 2, first.orientation);
    s.tile = stored.value(u"tile"_s, first.tile).toString();
    s.tile_width = double_or(stored.value(u"tile_width"_s), first.tile_width);
    s.tile_height = double_or(stored.value(u"tile_height"_s), first.tile_height);
    s.tile_unit = stored.value(u"tile_unit"_s, first.tile_unit).toString();
    s.fill = bool_or(stored.value(u"fill"_s), first.fill);
    s.copies = int_within(stored.value(u"copies"_s), 0, std::numeric_limits<int>::max(), first.copies);
    s.skip = int_within(stored.value(u"skip"_s), 0, std::numeric_limits<int>::max(), first.skip);
    s.margin_mm = double_or(stored.value(u"margin_mm"_s), first.margin_mm);
    s.gap_mm = double_or(stored.value(u"gap_mm"_s), first.gap_mm);
    s.marks = bool_or(stored.value(u"marks"_s), first.marks);
    s.bleed_mm = double_or(stored.value(u"bleed_mm"_s), first.bleed_mm);
    if (!(s.bleed_mm >= 0 && s.bleed_mm <= 20))
        s.bleed_mm = first.bleed_mm;
    s.mark_style = int_within(stored.value(u"mark_style"_s), 0, 2, first.mark_style);
    s.turn_to_fill = bool_or(stored.value(u"turn_to_fill"_s), first.turn_to_fill);
    s.labels = stored.value(u"labels"_s, first.labels).toString();
    s.used = stored.value(u"used"_s, first.used).toString();
    s.document = stored.value(u"document"_s, first.document).toString();
    return s;
}

void Settings::set_sheet(const Sheet& s)
{
    QSettings stored = store();
    stored.beginGroup(kSheet);
    stored.setValue(u"paper"_s, s.paper);
    stored.setValue(u"paper_width"_s, s.paper_width);
    stored.setValue(u"paper_height"_s, s.paper_height);
    stored.setValue(u"paper_unit"_s, s.paper_unit);
    stored.setValue(u"orientation"_s, s.orientation);
    stored.setValue(u"tile"_s, s.tile);
    stored.setValue(u"tile_width"_s, s.tile_width);
    stored.setValue(u"tile_height"_s, s.tile_height);
    stored.setValue(u"tile_unit"_s, s.tile_unit);
    stored.setValue(u"fill"_s, s.fill);
    stored.setValue(u"copies"_s, s.copies);
    stored.setValue(u"skip"_s, s.skip);
    stored.setValue(u"margin_mm"_s, s.margin_mm);
    stored.setValue(u"gap_mm"_s, s.gap_mm);
    stored.setValue(u"marks"_s, s.marks);
    stored.setValue(u"bleed_mm"_s, s.bleed_mm);
    stored.setValue(u"mark_style"_s, s.mark_style);
    stored.setValue(u"turn_to_fill"_s, s.turn_to_fill);
    stored.setValue(u"labels"_s, s.labels);
    stored.setValue(u"used"_s, s.used);
    stored.setValue(u"document"_s, s.document);
}

QStringList Settings::recent_labels() const
{
    QStringList names = store().value(kRecentLabelsKey).toStringList();
    names.removeAll(QString());
    names.removeDuplicates();
    return names.mid(0, kRecentLabels);
}

void Settings::note_label_used(const QString& name)
{
    QStringList names = recent_labels();
    names.removeAll(name);
    names.prepend(name);
    store().setValue(kRecentLabelsKey, names.mid(0, kRecentLabels));
}

}  // namespace tessio
