// The window: construction, layout, status line, loading, saving and closing.
#include "app.h"

#include "dialogs.h"
#include "preview_label.h"
#include "tessio.h"
#include <tesslib/tesslib.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <string>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

// An empty file that outlives its handle; "" when the temporary folder refuses it.
QString make_work_file(const QString& prefix)
{
    QTemporaryFile file(QDir::tempPath() + u'/' + prefix + u"XXXXXX.png"_s);
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    const QString path = file.fileName();
    file.close();
    return path;
}

struct NameParts {
    QString stem;
    QString ext;  // with its dot, "" when there is none
};

// The last extension of a file name; leading dots (".hidden") start none.
NameParts split_extension(const QString& file_name)
{
    qsizetype first = 0;
    while (first < file_name.size() && file_name[first] == u'.')
        ++first;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot < first)
        return {file_name, {}};
    return {file_name.left(dot), file_name.mid(dot)};
}

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace

App::App() : _dialogs(std::make_unique<QtDialogs>())
{
    setWindowTitle(tk_msg(u"title"_s));
    setMinimumSize(520, 460);
    resize(520, 460);
    _set_icon();

    _preview_src_path = make_work_file(u"tessio_src_"_s);
    _preview_src_ready = false;
    _preview_path = make_work_file(u"tessio_preview_"_s);

    _preview_timer = named(new QTimer(this), "_preview_timer");
    _preview_timer->setSingleShot(true);
    _preview_timer->setInterval(300);
    connect(_preview_timer, &QTimer::timeout, this, &App::_update_preview);

    _clipboard_img_path = make_work_file(u"tessio_clip_"_s);
    _copy_out_path = make_work_file(u"tessio_copy_"_s);

    _build_ui();

    _paste_shortcut = named(new QShortcut(QKeySequence::Paste, this), "_paste_shortcut");
    connect(_paste_shortcut, &QShortcut::activated, this, &App::_paste_from_clipboard);
}

App::~App()
{
    _stop_preview_source();
    // Normally done at close; a window destroyed unclosed must not leave them behind.
    for (const QString& path : {_preview_path, _preview_src_path, _clipboard_img_path, _copy_out_path}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

void App::set_dialogs(std::unique_ptr<Dialogs> dialogs)
{
    _dialogs = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>();
}

void App::_set_icon()
{
    QString path = QDir(_get_base_path()).filePath(u"tessio.svg"_s);
    if (!QFileInfo(path).isFile())
        path = u"/usr/share/pixmaps/tessio.svg"_s;
    if (QFileInfo(path).isFile())
        setWindowIcon(QIcon(path));
}

void App::_build_ui()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    _btn_open = named(new QPushButton(tk_msg(u"load_image"_s)), "_btn_open");
    connect(_btn_open, &QPushButton::clicked, this, &App::_open_image);
    layout->addWidget(_btn_open);

    _lbl_image = named(new QLabel(QString()), "_lbl_image");
    _lbl_image->setAlignment(Qt::AlignCenter);
    _lbl_image->setWordWrap(true);
    layout->addWidget(_lbl_image);

    _lbl_preview = named(new PreviewLabel([this](const QString& path) { _load_image(path); }), "_lbl_preview");
    _lbl_preview->setText(QString());
    _lbl_preview->setAlignment(Qt::AlignCenter);
    _lbl_preview->setMinimumHeight(160);
    _lbl_preview->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(_lbl_preview, 1);

    auto* fields = new QHBoxLayout;
    _spin_cols = named(_make_int_field(fields, tk_msg(u"lbl_cols"_s), 3, 1), "_spin_cols");
    _spin_rows = named(_make_int_field(fields, tk_msg(u"lbl_rows"_s), 2, 1), "_spin_rows");
    _spin_gap = named(_make_int_field(fields, tk_msg(u"lbl_gap"_s), 5, 0), "_spin_gap");
    layout->addLayout(fields);

    auto* background = new QHBoxLayout;
    _btn_bg = named(new QPushButton(tk_msg(u"background"_s)), "_btn_bg");
    _btn_reset_bg = named(new QPushButton, "_btn_reset_bg");
    const QIcon clear = QIcon::fromTheme(u"edit-clear"_s);
    if (!clear.isNull())
        _btn_reset_bg->setIcon(clear);
    else
        _btn_reset_bg->setText(u"×"_s);
    _btn_reset_bg->setFixedWidth(36);
    connect(_btn_bg, &QPushButton::clicked, this, &App::_pick_color);
    connect(_btn_reset_bg, &QPushButton::clicked, this, &App::_reset_color);
    background->addWidget(_btn_bg, 1);
    background->addWidget(_btn_reset_bg);
    layout->addLayout(background);

    _lbl_color = named(new QLabel(tk_msg(u"transparent"_s)), "_lbl_color");
    _lbl_color->setAlignment(Qt::AlignCenter);
    _set_status_color(_lbl_color, OK_COLOR, false);
    layout->addWidget(_lbl_color);

    auto* actions = new QHBoxLayout;
    _btn_gen = named(new QPushButton(tk_msg(u"save_image"_s)), "_btn_gen");
    _btn_copy = named(new QPushButton(tk_msg(u"copy_image"_s)), "_btn_copy");
    connect(_btn_gen, &QPushButton::clicked, this, &App::_generate);
    connect(_btn_copy, &QPushButton::clicked, this, &App::_copy_to_clipboard);
    actions->addWidget(_btn_gen, 1);
    actions->addWidget(_btn_copy, 1);
    layout->addLayout(actions);

    auto* status = new QHBoxLayout;
    _lbl_status = named(new QLabel(QString()), "_lbl_status");
    _lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _lbl_status->setWordWrap(true);
    _btn_open_folder = named(new QPushButton(tk_msg(u"open_folder"_s)), "_btn_open_folder");
    _btn_open_folder->hide();
    _btn_view_image = named(new QPushButton(tk_msg(u"view_image"_s)), "_btn_view_image");
    _btn_view_image->hide();
    connect(_btn_open_folder, &QPushButton::clicked, this, &App::_open_output_folder);
    connect(_btn_view_image, &QPushButton::clicked, this, &App::_view_output_image);
    status->addWidget(_lbl_status, 1);
    status->addWidget(_btn_open_folder);
    status->addWidget(_btn_view_image);
    layout->addLayout(status);

    layout->addStretch(0);
    setCentralWidget(central);
}

QSpinBox* App::_make_int_field(QBoxLayout* parent_layout, const QString& label, int default_value,
                               int min_val)
{
    auto* field = new QVBoxLayout;
    auto* caption = new QLabel(label);
    caption->setAlignment(Qt::AlignCenter);
    auto* spin = new QSpinBox;
    spin->setMinimum(min_val);
    spin->setMaximum(9999);
    spin->setValue(default_value);
    spin->setAlignment(Qt::AlignCenter);
    connect(spin, &QSpinBox::valueChanged, this, &App::_schedule_preview);
    field->addWidget(caption);
    field->addWidget(spin);
    parent_layout->addLayout(field);
    return spin;
}

void App::_set_status_color(QLabel* label, const QString& color, bool bold)
{
    label->setStyleSheet(u"color: %1; font-weight: %2;"_s.arg(color, bold ? u"bold"_s : u"normal"_s));
}

void App::_show_ok(const QString& text, bool with_actions)
{
    _lbl_status->setText(text);
    _lbl_status->setStyleSheet(u"font-weight: bold;"_s);
    _btn_open_folder->setVisible(with_actions);
    _btn_view_image->setVisible(with_actions);
}

void App::_show_error(const QString& text)
{
    _lbl_status->setText(text);
    _set_status_color(_lbl_status, ERROR_COLOR);
    _btn_open_folder->hide();
    _btn_view_image->hide();
}

void App::_load_image(const QString& path)
{
    _image_path = path;
    _lbl_image->setText(path);
    _btn_open->setText(QFileInfo(path).fileName());
    _lbl_status->setText(QString());
    _btn_open_folder->hide();
    _btn_view_image->hide();
    _make_preview_source(path);
    _schedule_preview();
}

void App::_open_image()
{
    const QString filter = tk_msg(u"open_types"_s) + u" (*.jpeg *.jpg *.png);;"_s + tk_msg(u"open_all"_s)
                           + u" (*)"_s;
    const QString path = _dialogs->get_open_file_name(this, tk_msg(u"open_title"_s), _get_pictures_dir(), filter);
    if (!path.isEmpty())
        _load_image(path);
}

void App::_generate()
{
    const QString input = _image_path.trimmed();
    if (input.isEmpty()) {
        _show_error(tk_msg(u"err_no_img"_s));
        return;
    }
    const int cols = _spin_cols->value();
    const int rows = _spin_rows->value();
    const int gap = _spin_gap->value();

    const QFileInfo input_info(input);
    const NameParts input_name = split_extension(input_info.fileName());
    const QString suggested = input_name.stem + u'_' + QString::number(cols) + u'x' + QString::number(rows);

    const QString ext = input_name.ext.toLower();
    const QString png = u"PNG (*.png)"_s;
    const QString jpeg = u"JPEG (*.jpg *.jpeg)"_s;
    const QString all = tk_msg(u"open_all"_s) + u" (*)"_s;
    const QString filter = (ext == u".jpg" || ext == u".jpeg") ? jpeg + u";;"_s + png + u";;"_s + all
                                                                : png + u";;"_s + jpeg + u";;"_s + all;

    QString output = _dialogs->get_save_file_name(this, tk_msg(u"save_title"_s),
                                                  QDir(input_info.path()).filePath(suggested), filter);
    if (output.isEmpty())
        return;
    if (split_extension(QFileInfo(output).fileName()).ext.isEmpty())
        output += input_name.ext;

    std::optional<std::string> bg;
    if (_bg_color)
        bg = _bg_color->toStdString();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        tesslib::create_image(input.toStdString(), output.toStdString(), cols, rows, gap, bg);
    } catch (const tesslib::Error& e) {
        _show_error(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        _show_error(QString::fromUtf8(e.what()));
        return;
    }
    _output_path = output;
    _show_ok(tk_msg(u"ok_msg"_s), true);
}

void App::closeEvent(QCloseEvent* event)
{
    _preview_timer->stop();
    _stop_preview_source();
    for (const QString& path : {_preview_path, _preview_src_path, _clipboard_img_path, _copy_out_path}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    QMainWindow::closeEvent(event);
}

}  // namespace tessio
