// The background colour of the grid's separators and margins.
#include "app.h"
#include "dialogs.h"
#include "preview_controller.h"
#include "tessio.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>

namespace tessio {

void App::_pick_color()
{
    const QColor initial(_bg_color.value_or(QStringLiteral("#ffffff")));
    const QColor chosen = _dialogs->get_color(initial, this, tk_msg(QStringLiteral("color_title")));
    if (!chosen.isValid())
        return;
    // name() is #rrggbb in lower case and drops any alpha: always opaque.
    const QString name = chosen.name();
    _bg_color = name;
    _btn_bg->setStyleSheet(QStringLiteral("background-color: %1;").arg(name));
    _lbl_color->setText(name);
    _set_status_color(_lbl_color, name, false);
    _clear_error();
    _preview->_schedule_preview();
}

void App::_reset_color()
{
    _bg_color.reset();
    _btn_bg->setStyleSheet(QString());
    _lbl_color->setText(tk_msg(QStringLiteral("transparent")));
    _set_status_color(_lbl_color, OK_COLOR, false);
    _clear_error();
    _preview->_schedule_preview();
}

}  // namespace tessio
