// The questions the window asks a person through a dialog. Tests replace
// them; the program uses the real Qt dialogs.
#pragma once

#include <QColor>
#include <QString>

#include <tesslib/tesslib.h>

#include <optional>

class QPrinter;
class QWidget;

namespace tessio {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) = 0;
    virtual QString get_save_file_name(QWidget* parent, const QString& title, const QString& path,
                                       const QString& filter) = 0;
    // Invalid colour when the person cancels.
    virtual QColor get_color(const QColor& initial, QWidget* parent, const QString& title) = 0;
    // Lets the person choose a printer and its settings on `printer`; false
    // when they cancel.
    virtual bool ask_print(QPrinter* printer, QWidget* parent) = 0;
    // What the person measured on `page` printed on `printer`; none when
    // they cancel. The fields start at what an exact printer gives
    // (CalibrationMeasuresDialog, sheet/sheet_calibration.cpp).
    virtual std::optional<tesslib::CalibrationMeasures> ask_calibration_measures(
        QWidget* parent, const tesslib::CalibrationPage& page, const QString& printer);
};

// QFileDialog, QColorDialog and QPrintDialog.
class QtDialogs : public Dialogs {
public:
    QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& title, const QString& path,
                               const QString& filter) override;
    QColor get_color(const QColor& initial, QWidget* parent, const QString& title) override;
    bool ask_print(QPrinter* printer, QWidget* parent) override;
};

}  // namespace tessio
