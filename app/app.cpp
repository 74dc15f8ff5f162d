// The window: construction, layout, status line, loading, saving and closing.
#include "app.h"
#include "error_text.h"

#include "dialogs.h"
#include "job_controller.h"
#include "preview_controller.h"
#include "preview_label.h"
#include "tessio.h"
#include "work_file.h"
#include <tesslib/tesslib.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <string>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

// The two parts joined give the file name back unchanged, so a save name can be built from the
// stem with another ending.
struct NameParts {
    QString stem;
    QString ext;  // with its dot, "" when there is none
};

// The last extension of a file name; leading dots (".hidden") start none.
NameParts split_extension(const QString& file_name)
{
    // Counts the leading dots, so that a last dot found among them is not taken for the start of
    // an extension. For ".hidden" first is 1 and the last dot is at 0, so the whole name is the
    // stem; "a.tar.gz" splits at 5 into "a.tar" and ".gz". A name with no dot gives -1, which is
    // below first as well.
    qsizetype first = 0;
    while (first < file_name.size() && file_name[first] == u'.')
        ++first;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot < first)
        return {file_name, {}};
    return {file_name.left(dot), file_name.mid(dot)};
}

// The extension a save proposes for an input of extension `ext` (with its
// dot, any case): its own where the library writes it, else ".png".
QString proposed_extension(const QString& ext)
{
    // The lower-case copy serves the comparison only. A match returns ext as it was given, so
    // "photo.JPG" keeps ".JPG" where the table lists ".jpg". An extension the table lacks falls
    // through to ".png".
    const std::string wanted = ext.toLower().toStdString();
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        for (const std::string& candidate : format.extensions)
            if (candidate == wanted) return ext;
    return u".png"_s;
}

// The save dialog's filter: every format the library writes, that of
// `first` (an extension) first, then the table's order, then every file.
QString save_filter(const QString& first, const QString& all)
{
    const std::string wanted = first.toLower().toStdString();
    QStringList filters;
    // Counts the chosen filters already placed, which is also the index where the next chosen one
    // goes. If the table ran PNG, JPEG, WebP and first were ".webp", PNG and JPEG would be
    // appended, then WebP inserted at 0, giving WebP, PNG, JPEG.
    qsizetype front = 0;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        QStringList patterns;
        bool chosen = false;
        for (const std::string& ext : format.extensions) {
            patterns << u"*"_s + QString::fromStdString(ext);
            chosen = chosen || ext == wanted;
        }
        const QString filter = QString::fromStdString(format.name) + u" ("_s + patterns.join(u' ') + u')';
        filters.insert(chosen ? front++ : filters.size(), filter);
    }
    filters << all + u" (*)"_s;
    return filters.join(u";;"_s);
}

// The open dialog's filter: every format the library reads, then every file.
QString open_filter(const QString& images, const QString& all)
{
    QStringList patterns;
    for (const QString& ext : valid_extensions())
        patterns << u"*"_s + ext;
    return images + u" ("_s + patterns.join(u' ') + u");;"_s + all + u" (*)"_s;
}

// A preview's transparent parts over a checkerboard, where the window's grey
// would pass for a background colour. Its cells are 8 logical pixels.
QPixmap on_checkerboard(const QPixmap& pixmap)
{
    if (!pixmap.hasAlphaChannel())
        return pixmap;
    QPixmap board(pixmap.size());
    board.setDevicePixelRatio(pixmap.devicePixelRatio());
    const QSizeF size = pixmap.deviceIndependentSize();
    constexpr int kCell = 8;
    QPainter painter(&board);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor(255, 255, 255));
    for (int y = 0; y < size.height(); y += kCell)
        for (int x = (y / kCell) % 2 == 0 ? kCell : 0; x < size.width(); x += 2 * kCell)
            painter.fillRect(QRectF(x, y, kCell, kCell), QColor(204, 204, 204));
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    return board;
}

// Hands back the same pointer with its concrete type, so a widget can be created, named and
// assigned in one expression. The names given are those of the members, which lets
// QObject::findChild reach the widgets.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace

// The order of the steps matters. _make_int_field connects each spin box to _preview, so the
// controller must exist before _build_ui runs, and _make_shortcuts writes tooltips on buttons that
// _build_ui creates.
App::App() : _dialogs(std::make_unique<QtDialogs>())
{
    setWindowTitle(tk_msg(u"title"_s));
    setMinimumSize(520, 460);
    resize(520, 460);
    _set_icon();

    // Its work files and timer; it reads the fields and the preview area as
    // they are when it renders.
    _preview = new PreviewController(
        [this] {
            // Reads members that stay null until _build_ui has run, so the controller must not ask
            // for a request before then.
            return PreviewRequest{_image_path, _spin_cols->value(), _spin_rows->value(), _spin_gap->value(),
                                  _bg_color, _lbl_preview->size(), _lbl_preview->devicePixelRatioF()};
        },
        this);

    // Two separate files, because a pasted picture can be the input of the very job that writes a
    // copy: _clipboard_img_path is then the source and _copy_out_path the destination. _clean_up
    // removes both.
    _clipboard_img_path = make_work_file(u"tessio_clip_"_s);
    _copy_out_path = make_work_file(u"tessio_copy_"_s);
    _jobs = new JobController(this);

    _build_ui();
    _connect_preview();

    _paste_shortcut = named(new QShortcut(QKeySequence::Paste, this), "_paste_shortcut");
    connect(_paste_shortcut, &QShortcut::activated, this, &App::_paste_from_clipboard);
    _make_shortcuts();
    _connect_jobs();
}

// The body runs before QObject deletes the window's children, so _preview and _jobs are still
// valid when _clean_up uses them.
App::~App()
{
    // Normally done at close; a window destroyed unclosed must not leave its
    // threads running or its work files behind.
    _clean_up();
}

// A null argument brings back the real dialogs, so _dialogs is never null and the code that asks
// for a file or a colour uses it unchecked.
void App::set_dialogs(std::unique_ptr<Dialogs> dialogs)
{
    _dialogs = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>();
}

// Tries the icon in the base path first, then the installed one. QIcon reports nothing about a
// path that does not exist, so the file is checked before use; with neither present the window
// keeps its default icon.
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
    // Until a picture comes, the ways it can come.
    _lbl_preview->setText(tk_msg(u"preview_hint"_s));
    _lbl_preview->setAlignment(Qt::AlignCenter);
    _lbl_preview->setMinimumHeight(160);
    // A failure's reason, under the fixed words, wraps to the area's width.
    _lbl_preview->setWordWrap(true);
    _lbl_preview->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(_lbl_preview, 1);

    auto* fields = new QHBoxLayout;
    _spin_cols = named(_make_int_field(fields, tk_msg(u"lbl_cols"_s), 3, 1), "_spin_cols");
    _spin_rows = named(_make_int_field(fields, tk_msg(u"lbl_rows"_s), 2, 1), "_spin_rows");
    _spin_gap = named(_make_int_field(fields, tk_msg(u"lbl_gap"_s), 5, 0), "_spin_gap");
    _spin_gap->setSuffix(tk_msg(u"gap_unit"_s));
    _spin_gap->setToolTip(tk_msg(u"tip_gap"_s));
    _make_jpeg_fields(fields);
    // Captions on one line and fields on the next, though the quality's
    // column holds the lossless box under its field.
    for (int i = 0; i < fields->count(); ++i)
        fields->itemAt(i)->setAlignment(Qt::AlignTop);
    layout->addLayout(fields);

    _lbl_size = named(new QLabel(QString()), "_lbl_size");
    _lbl_size->setAlignment(Qt::AlignCenter);
    _lbl_size->setWordWrap(true);
    for (QSpinBox* spin : {_spin_cols, _spin_rows, _spin_gap})
        connect(spin, &QSpinBox::valueChanged, this, &App::_update_size_label);
    layout->addWidget(_lbl_size);

    auto* background = new QHBoxLayout;
    _btn_bg = named(new QPushButton(tk_msg(u"background"_s)), "_btn_bg");
    _btn_reset_bg = named(new QPushButton, "_btn_reset_bg");
    const QIcon clear = QIcon::fromTheme(u"edit-clear"_s);
    if (!clear.isNull())
        _btn_reset_bg->setIcon(clear);
    else
        _btn_reset_bg->setText(u"×"_s);
    _btn_reset_bg->setFixedWidth(36);
    // Otherwise a screen reader reads the "×" or nothing at all.
    _btn_reset_bg->setAccessibleName(tk_msg(u"reset_bg_name"_s));
    _btn_reset_bg->setToolTip(tk_msg(u"tip_reset_bg"_s));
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
    _btn_print_sheet = named(new QPushButton(tk_msg(u"print_sheet"_s)), "_btn_print_sheet");
    connect(_btn_print_sheet, &QPushButton::clicked, this, &App::_open_sheet_dialog);
    actions->addWidget(_btn_gen, 1);
    actions->addWidget(_btn_copy, 1);
    actions->addWidget(_btn_print_sheet, 1);
    layout->addLayout(actions);

    layout->addLayout(_make_status_row());

    layout->addStretch(0);
    setCentralWidget(central);
    _set_tab_order();
}

void App::_connect_preview()
{
    connect(_preview, &PreviewController::input_info_read, this,
            [this](const std::optional<tesslib::ImageInfo>& info) {
                _input_info = info;
                _update_size_label();
                _update_print_action();
            });
    connect(_preview, &PreviewController::shown, this, [this](const QPixmap& pixmap) {
        _lbl_preview->setToolTip(QString());
        _lbl_preview->setAccessibleDescription(QString());
        _lbl_preview->setPixmap(on_checkerboard(pixmap));
        _reported_path.clear();
    });
    // The fixed words in the area and the library's reason under them, seen
    // without a hover.
    connect(_preview, &PreviewController::failed, this, [this](const QString& reason) {
        _lbl_preview->setText(tk_msg(u"preview_err"_s) + u'\n' + reason);
        _lbl_preview->setToolTip(reason);
        _lbl_preview->setAccessibleDescription(reason);
        if (!_reported_path.isEmpty() && _reported_path == _image_path) {
            _reported_path.clear();
            _show_error(reason);
        }
    });
}

QLayout* App::_make_status_row()
{
    auto* status = new QHBoxLayout;
    _lbl_status = named(new QLabel(QString()), "_lbl_status");
    _lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _lbl_status->setWordWrap(true);
    _btn_open_folder = named(new QPushButton(tk_msg(u"open_folder"_s)), "_btn_open_folder");
    // _set_status decides from here on when the two file buttons are visible.
    _btn_open_folder->hide();
    _btn_view_image = named(new QPushButton(tk_msg(u"view_image"_s)), "_btn_view_image");
    _btn_view_image->hide();
    connect(_btn_open_folder, &QPushButton::clicked, this, &App::_open_output_folder);
    connect(_btn_view_image, &QPushButton::clicked, this, &App::_view_output_image);
    status->addWidget(_lbl_status, 1);
    status->addWidget(_btn_open_folder);
    status->addWidget(_btn_view_image);


    // Shown only while a job runs, and then only once it has lasted a moment.
    _bar_progress = named(new QProgressBar, "_bar_progress");
    _bar_progress->setRange(0, 1000);
    _bar_progress->setTextVisible(false);
    _bar_progress->setAccessibleName(tk_msg(u"progress_name"_s));
    _bar_progress->hide();
    _btn_cancel = named(new QPushButton(tk_msg(u"cancel"_s)), "_btn_cancel");
    _btn_cancel->hide();
    // Inserted at 1 and 2, which puts the bar and the cancel button between the status text and
    // the file buttons. Hidden widgets take no room in the layout, so the text has the row to
    // itself when idle.
    status->insertWidget(1, _bar_progress, 1);
    status->insertWidget(2, _btn_cancel);
    return status;
}

void App::_make_shortcuts()
{
    const auto shortcut = [this](const QKeySequence& keys, const char* name, void (App::*slot)()) {
        auto* made = named(new QShortcut(keys, this), name);
        connect(made, &QShortcut::activated, this, slot);
        return made;
    };
    _open_shortcut = shortcut(QKeySequence::Open, "_open_shortcut", &App::_open_image);
    _save_shortcut = shortcut(QKeySequence::Save, "_save_shortcut", &App::_generate);
    // Not the Copy keys: those copy the text of a spin box.
    _copy_shortcut = shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "_copy_shortcut",
                              &App::_copy_to_clipboard);
    _print_sheet_shortcut = shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), "_print_sheet_shortcut", &App::_open_sheet_dialog);
    // Not QKeySequence::Quit, which is no key at all on Windows.
    _quit_shortcut = named(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), "_quit_shortcut");
    connect(_quit_shortcut, &QShortcut::activated, this, &QWidget::close);
    _cancel_shortcut = named(new QShortcut(QKeySequence(Qt::Key_Escape), this), "_cancel_shortcut");
    // Esc belongs to whatever has the focus unless a job is running.
    _cancel_shortcut->setEnabled(false);

    const auto tip = [](QWidget* widget, const QString& key, const QShortcut* keys) {
        widget->setToolTip(tk_msg(key).arg(keys->key().toString(QKeySequence::NativeText)));
    };
    tip(_btn_open, u"tip_open"_s, _open_shortcut);
    tip(_btn_gen, u"tip_save"_s, _save_shortcut);
    tip(_btn_copy, u"tip_copy"_s, _copy_shortcut);
    tip(_btn_print_sheet, u"tip_print"_s, _print_sheet_shortcut);
    _update_print_action();
    tip(_btn_cancel, u"tip_cancel"_s, _cancel_shortcut);
}

void App::_set_tab_order()
{
    const QWidget* chain[] = {_btn_open,       _spin_cols,        _spin_rows,  _spin_gap,
                              _spin_quality,   _check_lossless, _combo_subsampling, _btn_bg,    _btn_reset_bg,
                              _btn_gen,        _btn_copy,         _btn_print_sheet, _btn_cancel,
                              _btn_open_folder, _btn_view_image};
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));
}

QSpinBox* App::_make_int_field(QBoxLayout* parent_layout, const QString& label, int default_value,
                               int min_val)
{
    auto* field = new QVBoxLayout;
    auto* caption = new QLabel(label);
    caption->setAlignment(Qt::AlignCenter);
    auto* spin = new QSpinBox;
    // What a screen reader says for the field: its caption.
    caption->setBuddy(spin);
    spin->setAccessibleName(label);
    // The range is set before the value because QSpinBox clamps a value to the range it has at
    // that moment.
    spin->setMinimum(min_val);
    spin->setMaximum(9999);
    spin->setValue(default_value);
    spin->setAlignment(Qt::AlignCenter);
    // Connected only after setValue, so the default does not schedule a preview while the window
    // is still being built.
    connect(spin, &QSpinBox::valueChanged, _preview, &PreviewController::_schedule_preview);
    field->addWidget(caption);
    field->addWidget(spin);
    parent_layout->addLayout(field);
    return spin;
}

// A style sheet replaces the label's previous one as a whole, so both properties are given each
// time.
void App::_set_status_color(QLabel* label, const QString& color, bool bold)
{
    label->setStyleSheet(u"color: %1; font-weight: %2;"_s.arg(color, bold ? u"bold"_s : u"normal"_s));
}

// Unless with_actions is passed, any new message hides the file buttons, so they do not linger
// beside a text about something else. The ok and quiet styles name no colour, which is how the
// theme's colour returns after an error.
void App::_set_status(const QString& text, Tone tone, bool with_actions)
{
    _lbl_status->setText(text);
    switch (tone) {
    case Tone::kept:
        break;
    case Tone::ok:
        _lbl_status->setStyleSheet(u"font-weight: bold;"_s);
        break;
    case Tone::quiet:
        _lbl_status->setStyleSheet(u"font-weight: normal;"_s);
        break;
    case Tone::error:
        _set_status_color(_lbl_status, ERROR_COLOR);
        break;
    }
    _btn_open_folder->setVisible(with_actions);
    _btn_view_image->setVisible(with_actions);
}

void App::_show_ok(const QString& text, bool with_actions)
{
    _set_status(text, Tone::ok, with_actions);
}

void App::_show_error(const QString& text)
{
    _set_status(text, Tone::error);
}

void App::_clear_error()
{
    if (_lbl_status->styleSheet().contains(ERROR_COLOR) && !_lbl_status->text().isEmpty())
        _set_status(QString(), Tone::kept);
}

bool App::_pasted() const
{
    return !_image_path.isEmpty() && _image_path == _clipboard_img_path;
}

QString App::_input_name() const
{
    return _pasted() ? tk_msg(u"pasted_image"_s) : QFileInfo(_image_path).fileName();
}

void App::_load_image(const QString& path)
{
    _image_path = path;
    _reported_path.clear();
    // A pasted picture by what it is, not by its work file's name.
    const QString name = _input_name();
    _lbl_image->setText(_pasted() ? name : path);
    _btn_open->setText(name);
    setWindowTitle(name.trimmed().isEmpty() ? tk_msg(u"title"_s) : tk_msg(u"title_of"_s).arg(name));
    _set_status(QString(), Tone::kept);
    // Known once the preview's thread has read the header.
    _input_info.reset();
    _update_size_label();
    _update_print_action();
    _preview->_make_preview_source(path);
    _preview->_schedule_preview();
}

void App::open_command_line(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!has_valid_extension(path)) {
        _show_error(tk_msg(u"not_readable"_s).arg(path, readable_format_names()));
        return;
    }
    _load_image(path);
    _reported_path = path;
}

void App::_update_size_label()
{
    if (!_input_info) {
        _lbl_size->clear();
        return;
    }
    // Judged as the save dialog first proposes: the input's own format where
    // it is written, else PNG.
    const QString ext = proposed_extension(split_extension(QFileInfo(_image_path.trimmed()).fileName()).ext);
    const tesslib::GridInfo grid = tesslib::grid_info(*_input_info, (u"grid"_s + ext).toStdString(),
                                                      _spin_cols->value(), _spin_rows->value(),
                                                      _spin_gap->value());
    if (grid.writable()) {
        _lbl_size->setText(tk_msg(u"grid_size"_s).arg(whole_number(grid.width), whole_number(grid.height)));
        _set_status_color(_lbl_size, OK_COLOR, false);
    } else {
        _lbl_size->setText(error_text(grid.refusal_details, QString::fromStdString(grid.refusal)));
        _set_status_color(_lbl_size, ERROR_COLOR, false);
    }
}

void App::_open_image()
{
    const QString filter = open_filter(tk_msg(u"open_types"_s), tk_msg(u"open_all"_s));
    const QString path = _dialogs->get_open_file_name(this, tk_msg(u"open_title"_s), _get_pictures_dir(), filter);
    if (!path.isEmpty())
        _load_image(path);
}

void App::_generate()
{
    if (_jobs->running())
        return;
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
    // A pasted picture's work file lies in the temporary folder, where a
    // grid saved beside it would be lost.
    const QString stem = _pasted() ? tk_msg(u"pasted_stem"_s) : input_name.stem;
    const QString folder = _pasted() ? _get_pictures_dir() : input_info.path();
    const QString suggested = stem + u'_' + QString::number(cols) + u'x' + QString::number(rows);

    // A name given without an extension takes the input's, where the
    // library writes that format (a HEIC input's would name none).
    const QString ext = proposed_extension(input_name.ext);
    const QString filter = save_filter(ext, tk_msg(u"open_all"_s));

    QString output = _dialogs->get_save_file_name(this, tk_msg(u"save_title"_s),
                                                  QDir(folder).filePath(suggested), filter);
    if (output.isEmpty())
        return;
    if (split_extension(QFileInfo(output).fileName()).ext.isEmpty())
        output += ext;

    if (_jobs->running())
        return;  // the dialog's own event loop may have let a copy start
    const QString output_ext = split_extension(QFileInfo(output).fileName()).ext;
    _start_job({input, output, cols, rows, gap, _bg_color, false, _jpeg_quality(), _jpeg_subsampling(),
                _lossless_for(output_ext)});
}

bool App::event(QEvent* event)
{
    // The base class handles the event first and its answer is returned unchanged; the preview
    // only reacts to it.
    const bool handled = QMainWindow::event(event);
    // Sent when the window moves to another screen, whose scale may differ.
    if (event->type() == QEvent::ScreenChangeInternal) {
        _preview->follow_device_pixel_ratio();
        _preview->_apply_preview_pixmap();
    }
    return handled;
}

// Refits the existing pixmap directly; no new render is scheduled from here.
void App::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _preview->_apply_preview_pixmap();
}

// Closing is never refused, even with a job running: the job is stopped first, then the base class
// accepts the event.
void App::closeEvent(QCloseEvent* event)
{
    _clean_up();
    QMainWindow::closeEvent(event);
}

// Runs twice for a window that is closed and then destroyed, so every step has to bear repeating.
// The paths are kept, and the second QFile::remove merely returns false for a file already gone.
// Both workers stop before any file is removed.
void App::_clean_up()
{
    _preview->stop();
    // Before the work files go: a copy may be writing one of them.
    _jobs->stop();
    _preview->remove_work_files();
    for (const QString& path : {_clipboard_img_path, _copy_out_path}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

}  // namespace tessio
