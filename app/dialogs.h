// The questions the window asks a person through a dialog. Tests replace
// them; the program uses the real Qt dialogs.
#pragma once

#include <QColor>
#include <QString>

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
};

// QFileDialog and QColorDialog.
class QtDialogs : public Dialogs {
public:
    QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& title, const QString& path,
                               const QString& filter) override;
    QColor get_color(const QColor& initial, QWidget* parent, const QString& title) override;
};

}  // namespace tessio
