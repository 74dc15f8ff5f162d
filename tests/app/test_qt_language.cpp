// The dialogs Qt draws speak the window's language: Qt's own translations
// follow the interface language the program chose, not the system's locale.
// Each dialog is the real one, opened through the window or the program's
// Dialogs, read once it shows, then closed.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "tessio.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tessio;
using namespace Qt::StringLiterals;

namespace {

// Runs `act` on the next modal dialog of `class_name` that shows, other than
// `ignored`, then rejects it unless `act` closed it. A dialog that never shows, or one of another class, is
// closed after a while and the watcher says so (seen() stays false), so that
// a test never hangs in a dialog's event loop.
class DialogWatcher : public QObject {
public:
    DialogWatcher(const char* class_name, std::function<void(QDialog*)> act, QWidget* ignored = nullptr)
        : _class_name(class_name), _act(std::move(act)), _ignored(ignored), _deadline(60000)
    {
        connect(&_tick, &QTimer::timeout, this, &DialogWatcher::_poll);
        _tick.start(5);
    }
    bool seen() const { return _seen; }

private:
    void _poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog != _ignored && dialog->isVisible() && dialog->inherits(_class_name)) {
            _tick.stop();
            _seen = true;
            _act(dialog);
            if (dialog->isVisible())
                dialog->reject();
        } else if (_deadline.hasExpired()) {
            _tick.stop();
            if (dialog && dialog != _ignored)
                dialog->reject();
        }
    }

    const char* _class_name;
    std::function<void(QDialog*)> _act;
    QWidget* _ignored;
    QDeadlineTimer _deadline;
    QTimer _tick;
    bool _seen = false;
};

// The texts of a dialog's visible buttons and labels.
QStringList texts(QWidget* dialog)
{
    QStringList found{dialog->windowTitle()};
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(dialog) && !button->text().isEmpty())
            found << button->text();
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            found << label->text();
    return found;
}

}  // namespace

class TestQtLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir _settings_dir;

    // The language the program would run in, with Qt's translations as the
    // program installs them after the application object.
    static void speak(const QString& lang)
    {
        set_lang(lang);
        QCOMPARE(install_qt_translations(), interface_lang() != u"en");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
    }

    void cleanup() { speak(u"en"_s); }

    // "fr" is no language of the catalogue: the window speaks English, and
    // so do Qt's dialogs, though Qt has French of its own.
    void dialogs_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("color");
        QTest::addColumn<QStringList>("print");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QString>("overwrite");
        const QStringList open_en{u"Look in:"_s, u"File &name:"_s, u"&Open"_s, u"Cancel"_s};
        const QStringList color_en{u"&Basic colors"_s, u"OK"_s, u"Cancel"_s};
        const QStringList print_en{u"Print"_s, u"&Print"_s, u"P&roperties"_s, u"Cancel"_s};
        const QStringList properties_en{u"Printer Properties"_s, u"Page size:"_s, u"Cancel"_s};
        const QString overwrite_en = u"taken.png already exists.\nDo you want to replace it?"_s;
        QTest::newRow("es") << u"es"_s
                            << QStringList{u"Ver en:"_s, u"&Nombre de fichero:"_s, u"&Abrir"_s, u"Cancelar"_s}
                            << QStringList{u"Colores &básicos"_s, u"Aceptar"_s, u"Cancelar"_s}
                            << QStringList{u"Imprimir"_s, u"Im&primir"_s, u"P&ropiedades"_s, u"Cancelar"_s}
                            << QStringList{u"Propiedades de impresora"_s, u"Tamaño de página:"_s, u"Cancelar"_s}
                            << u"El fichero taken.png ya existe.\n¿Desea reemplazarlo?"_s;
        QTest::newRow("en") << u"en"_s << open_en << color_en << print_en << properties_en << overwrite_en;
        QTest::newRow("fr") << u"fr"_s << open_en << color_en << print_en << properties_en << overwrite_en;
    }

    void dialogs()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, open);
        QFETCH(QStringList, color);
        QFETCH(QStringList, print);
        QFETCH(QStringList, properties);
        QFETCH(QString, overwrite);
        speak(lang);
        if (QTest::currentTestFailed())
            return;

        // The open and colour dialogs as the window's buttons open them,
        // through the program's own Dialogs.
        App app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QStringList shown;
        {
            DialogWatcher watcher("QFileDialog", [&](QDialog* dialog) { shown = texts(dialog); });
            AppProbe(app).widget<QPushButton>("_btn_open")->click();
            QVERIFY(watcher.seen());
        }
        for (const QString& text : open)
            QVERIFY2(shown.contains(text), qPrintable(text + u" not in "_s + shown.join(u" | "_s)));
        {
            DialogWatcher watcher("QColorDialog", [&](QDialog* dialog) { shown = texts(dialog); });
            AppProbe(app).widget<QPushButton>("_btn_bg")->click();
            QVERIFY(watcher.seen());
        }
        for (const QString& text : color)
            QVERIFY2(shown.contains(text), qPrintable(text + u" not in "_s + shown.join(u" | "_s)));
        QVERIFY(!AppProbe(app).bg_color());

        // The question a save over an existing file asks, answered No.
        QTemporaryDir dir;
        QFile taken(dir.filePath(u"taken.png"_s));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QtDialogs dialogs;
        QString question;
        bool asked = false;
        {
            DialogWatcher watcher("QFileDialog", [&](QDialog* dialog) {
                auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
                if (!name)
                    return;
                name->setText(u"taken.png"_s);
                DialogWatcher question_watcher("QMessageBox", [&](QDialog* box) {
                    question = static_cast<QMessageBox*>(box)->text();
                    static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
                });
                dialog->accept();
                asked = question_watcher.seen();
            });
            QCOMPARE(dialogs.get_save_file_name(&app, u"t"_s, dir.filePath(u"grid.png"_s), u"PNG (*.png)"_s),
                     QString());
            QVERIFY(watcher.seen());
        }
        QVERIFY(asked);
        QCOMPARE(question, overwrite);

        // The print dialog and its printer properties.
        QPrinter printer;
        QStringList properties_shown;
        {
            DialogWatcher watcher("QPrintDialog", [&](QDialog* dialog) {
                shown = texts(dialog);
                auto* button = dialog->findChild<QPushButton*>(u"properties"_s);
                if (!button)
                    return;
                DialogWatcher properties_watcher(
                    "QDialog", [&](QDialog* page) { properties_shown = texts(page); }, dialog);
                button->click();
            });
            QVERIFY(!dialogs.ask_print(&printer, &app));
            QVERIFY(watcher.seen());
        }
        for (const QString& text : print)
            QVERIFY2(shown.contains(text), qPrintable(text + u" not in "_s + shown.join(u" | "_s)));
        for (const QString& text : properties)
            QVERIFY2(properties_shown.contains(text),
                     qPrintable(text + u" not in "_s + properties_shown.join(u" | "_s)));
    }

    // Without Qt's file for the language the dialogs stay in English, and a
    // translation installed before is taken away, not left speaking.
    void missing_translation_passed_over()
    {
        speak(u"es"_s);
        QTemporaryDir empty;
        QVERIFY(!install_qt_translations(empty.path()));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Look in:"_s);
        QCOMPARE(tk_msg(u"title"_s), u"Imagen a cuadrícula"_s);
        QVERIFY(install_qt_translations());
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Ver en:"_s);
    }
};

QTEST_MAIN(TestQtLanguage)
#include "test_qt_language.moc"
