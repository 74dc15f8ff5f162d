#include "dialogs.h"

#include <QColorDialog>
#include <QFileDialog>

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

}  // namespace tessio
