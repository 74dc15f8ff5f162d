/*
 * Each call opens one modal Qt dialog over the given parent and returns the person's answer once
 * it closes; nothing is kept between calls. A cancelled file dialog gives an empty string.
 */
#include "dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QPrintDialog>

namespace tessio {

QString QtDialogs::get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtDialogs::get_save_file_name(QWidget* parent, const QString& title, const QString& path,
                                      const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, path, filter);
}

QColor QtDialogs::get_color(const QColor& initial, QWidget* parent, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

bool QtDialogs::ask_print(QPrinter* printer, QWidget* parent)
{
    QPrintDialog dialog(printer, parent);
    // Every page of the sheet is printed: a range would not be heeded.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // exec() blocks in its own event loop. On acceptance the choices are already set on the
    // caller's printer, which the dialog does not own.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace tessio
