// The dialog that asks what was measured on a printed calibration page.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <tesslib/tesslib.h>

class QDoubleSpinBox;

namespace tessio {

// The dialog ask_calibration_measures() shows: six lengths in millimetres,
// named for tests (_spin_a_left, _spin_a_top, _spin_b_left, _spin_b_top,
// _spin_across, _spin_down).
class CalibrationMeasuresDialog : public QDialog {
public:
    CalibrationMeasuresDialog(const tesslib::CalibrationPage& page, const QString& printer, QWidget* parent);
    tesslib::CalibrationMeasures measures() const;

private:
    QList<QDoubleSpinBox*> _spins;
};

}  // namespace tessio
