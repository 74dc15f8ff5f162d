// How a grid is saved: the quality of the formats that take one, a JPEG's
// colour sampling and a WebP's lossless choice, kept between runs.
#include "app.h"
#include "settings.h"
#include "tessio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

// The sampling as the file names it, in Options' order.
struct Sampling {
    // Kept in the settings as its integer, so renumbering the enum would change what a saved
    // choice means.
    tesslib::Subsampling value;
    const char* name;
};
// The order is that of the combo box, and the first entry is the fallback for a stored value that
// matches none.
constexpr Sampling kSamplings[] = {
    {tesslib::Subsampling::s420, "4:2:0"},
    {tesslib::Subsampling::s422, "4:2:2"},
    {tesslib::Subsampling::s444, "4:4:4"},
};

// The formats that take an option, by the library's table: "JPEG/WEBP".
QString formats_taking(bool tesslib::OutputFormatInfo::*option)
{
    QStringList names;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        if (format.*option)
            names << QString::fromStdString(format.name);
    return names.join(u'/');
}

QString quality_formats()
{
    return formats_taking(&tesslib::OutputFormatInfo::quality);
}

// Stacks a centred caption above the field. The returned layout has no parent yet: the caller must
// add it to another layout, which then owns it.
QVBoxLayout* captioned(QWidget* field, const QString& caption_text)
{
    auto* layout = new QVBoxLayout;
    auto* caption = new QLabel(caption_text);
    caption->setAlignment(Qt::AlignCenter);
    // What a screen reader says for the field: its caption.
    caption->setBuddy(field);
    field->setAccessibleName(caption_text);
    layout->addWidget(caption);
    layout->addWidget(field);
    return layout;
}

}  // namespace

void App::_make_jpeg_fields(QBoxLayout* parent_layout)
{
    _spin_quality = new QSpinBox;
    _spin_quality->setObjectName(u"_spin_quality"_s);
    _spin_quality->setRange(1, 100);
    _spin_quality->setAlignment(Qt::AlignCenter);
    _spin_quality->setToolTip(tk_msg(u"tip_quality"_s).arg(quality_formats()));
    _combo_subsampling = new QComboBox;
    _combo_subsampling->setObjectName(u"_combo_subsampling"_s);
    for (const Sampling& s : kSamplings)
        _combo_subsampling->addItem(QString::fromLatin1(s.name), int(s.value));
    _combo_subsampling->setToolTip(tk_msg(u"tip_subsampling"_s));
    const QString lossless_formats = formats_taking(&tesslib::OutputFormatInfo::lossless);
    _check_lossless = new QCheckBox(tk_msg(u"lbl_lossless"_s).arg(lossless_formats));
    _check_lossless->setObjectName(u"_check_lossless"_s);
    _check_lossless->setToolTip(tk_msg(u"tip_lossless"_s).arg(lossless_formats));

    // What the user chose last time, else the library's own defaults.
    const Settings settings;
    _spin_quality->setValue(settings.quality());
    const int index = _combo_subsampling->findData(int(settings.subsampling()));
    _combo_subsampling->setCurrentIndex(index < 0 ? 0 : index);
    _check_lossless->setChecked(settings.lossless());
    connect(_spin_quality, &QSpinBox::valueChanged, this, [](int quality) { Settings().set_quality(quality); });
    connect(_combo_subsampling, &QComboBox::currentIndexChanged, this,
            [this] { Settings().set_subsampling(_jpeg_subsampling()); });
    connect(_check_lossless, &QCheckBox::toggled, this, [](bool lossless) { Settings().set_lossless(lossless); });

    // Under the quality, which a lossless WebP takes as its effort.
    QVBoxLayout* quality = captioned(_spin_quality, tk_msg(u"lbl_quality"_s).arg(quality_formats()));
    quality->addWidget(_check_lossless, 0, Qt::AlignCenter);
    parent_layout->addLayout(quality);
    parent_layout->addLayout(captioned(_combo_subsampling, tk_msg(u"lbl_subsampling"_s)));
}

int App::_jpeg_quality() const { return _spin_quality->value(); }

bool App::_lossless_for(const QString& ext) const
{
    if (!_check_lossless->isChecked())
        return false;
    const std::string wanted = ext.toLower().toStdString();
    // The first format listing the extension is the one written.
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        for (const std::string& listed : format.extensions)
            if (listed == wanted)
                return format.lossless;
    return false;
}

tesslib::Subsampling App::_jpeg_subsampling() const
{
    // The cast relies on the item data being the enum's integer, as _make_jpeg_fields() stores it;
    // that must have run first.
    return static_cast<tesslib::Subsampling>(_combo_subsampling->currentData().toInt());
}

}  // namespace tessio
