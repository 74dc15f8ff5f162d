#include "sheet/sheet_calibration.h"

#include "dialogs.h"
#include "tessio.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tessio {

using namespace Qt::StringLiterals;

CalibrationMeasuresDialog::CalibrationMeasuresDialog(const tesslib::CalibrationPage& page, const QString& printer,
                                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"_calibration_measures"_s);
    setWindowTitle(tk_msg(u"calibration_measures_title"_s));
    const double mm = tesslib::kPointsPerMm;
    auto* form = new QFormLayout;
    const auto field = [&](const char* name, const QString& caption, double value_mm) {
        auto* spin = new QDoubleSpinBox;
        spin->setObjectName(QString::fromLatin1(name));
        spin->setLocale(interface_locale());
        spin->setDecimals(2);
        spin->setRange(0, 2000);
        spin->setSingleStep(0.1);
        spin->setSuffix(u' ' + tk_msg(u"unit_mm"_s));
        spin->setValue(value_mm);
        spin->setAccessibleName(caption);
        form->addRow(caption, spin);
        _spins.append(spin);
    };
    field("_spin_a_left", tk_msg(u"calibration_a_left"_s), page.a_x_pt / mm);
    field("_spin_a_top", tk_msg(u"calibration_a_top"_s), page.a_y_pt / mm);
    field("_spin_b_left", tk_msg(u"calibration_b_left"_s), page.b_x_pt / mm);
    field("_spin_b_top", tk_msg(u"calibration_b_top"_s), page.b_y_pt / mm);
    const QString across = QString::number(std::lround(page.ruler_across_pt / mm));
    const QString down = QString::number(std::lround(page.ruler_down_pt / mm));
    field("_spin_across", tk_msg(u"calibration_ruler_across"_s).arg(across), page.ruler_across_pt / mm);
    field("_spin_down", tk_msg(u"calibration_ruler_down"_s).arg(down), page.ruler_down_pt / mm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tk_msg(u"calibration_measures_intro"_s).arg(printer));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

tesslib::CalibrationMeasures CalibrationMeasuresDialog::measures() const
{
    const double mm = tesslib::kPointsPerMm;
    return {_spins[0]->value() * mm, _spins[1]->value() * mm, _spins[2]->value() * mm,
            _spins[3]->value() * mm, _spins[4]->value() * mm, _spins[5]->value() * mm};
}

std::optional<tesslib::CalibrationMeasures> Dialogs::ask_calibration_measures(QWidget* parent,
                                                                               const tesslib::CalibrationPage& page,
                                                                               const QString& printer)
{
    CalibrationMeasuresDialog dialog(page, printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.measures();
}

}  // namespace tessio
