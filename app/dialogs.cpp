#include "dialogs.h"

#include <QChildEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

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

}  // namespace tessio
