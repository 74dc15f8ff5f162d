#include "dialogs.h"

#include "tessio.h"

#include <QChildEvent>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

// Qt's printer properties page starts at the queue's default paper whatever
// the printer holds: as it fills its list of papers it selects the queue's
// default, and that selection replaces the page it took from the printer
// (QPageSetupWidget::initPageSizes, Qt 6). No public call
// reaches it, so the page is told the printer's paper each time it shows,
// through its widgets' object names; where a later Qt names them otherwise,
// nothing is found and the page keeps Qt's choice.
class PropertiesPaper : public QObject {
public:
    PropertiesPaper(QPrintDialog* dialog, const QPageLayout& layout) : QObject(dialog), _layout(layout)
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The properties page is made when it is first asked for, as a
        // child of the print dialog, and made anew for another printer.
        if (watched == parent() && event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        else if (watched != parent() && event->type() == QEvent::Show)
            _show_paper(watched);
        return false;
    }

private:
    void _show_paper(QObject* page) const
    {
        auto* papers = page->findChild<QComboBox*>(u"pageSizeCombo"_s);
        if (!papers)
            return;
        const QPageSize wanted = _layout.pageSize();
        // The queue may name one size twice (AnsiA and Letter): the name
        // people know it by first, the one Qt gives its standard key.
        const QString known = wanted.id() == QPageSize::Custom ? QString() : QPageSize(wanted.id()).key();
        int index = -1;
        int custom = -1;
        for (int i = 0; i < papers->count(); ++i) {
            const QVariant data = papers->itemData(i);
            if (!data.canConvert<QPageSize>()) {
                custom = i;
                continue;
            }
            const QPageSize size = data.value<QPageSize>();
            if (!size.isEquivalentTo(wanted))
                continue;
            if (index < 0 || size.key() == known)
                index = i;
        }
        if (index >= 0) {
            papers->setCurrentIndex(index);
            return;
        }
        // A paper the queue does not name: its custom size, in the unit the
        // page shows, across and down as the sheet lies.
        auto* units = page->findChild<QComboBox*>(u"unitCombo"_s);
        auto* width = page->findChild<QDoubleSpinBox*>(u"pageWidth"_s);
        auto* height = page->findChild<QDoubleSpinBox*>(u"pageHeight"_s);
        if (custom < 0 || !units || !width || !height || !units->currentData().canConvert<QPageLayout::Unit>())
            return;
        const QSizeF size = _layout.fullRect(units->currentData().value<QPageLayout::Unit>()).size();
        papers->setCurrentIndex(custom);
        width->setValue(size.width());
        height->setValue(size.height());
    }

    const QPageLayout _layout;
};

}  // namespace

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
    new PropertiesPaper(&dialog, printer->pageLayout());
    return dialog.exec() == QDialog::Accepted;
}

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
