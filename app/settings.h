// What the window keeps between runs: the one place that knows where it is
// kept (QSettings "tessio"/"tessio"), under which keys, and what a first run
// has. It knows no widget: the window and the sheet dialog hand it values.
#pragma once

#include <QString>
#include <QStringList>

#include <tesslib/tesslib.h>

#include <optional>

class QSettings;

namespace tessio {

class Settings {
public:
    // How a grid is saved: the quality of the formats that take one, a
    // JPEG's colour sampling and a WebP's lossless choice; the library's own
    // defaults at first.
    int quality() const;
    void set_quality(int quality);
    tesslib::Subsampling subsampling() const;
    void set_subsampling(tesslib::Subsampling subsampling);
    // Whether a WebP is saved losslessly.
    bool lossless() const;
    void set_lossless(bool lossless);

    // The print sheet's form as it was last left.
    struct Sheet {
        // A paper's name as tesslib::known_papers() gives it, or "custom".
        QString paper = QStringLiteral("A4");
        double paper_width = 210.0;
        double paper_height = 297.0;
        QString paper_unit = QStringLiteral("mm");
        int orientation = 0;  // automatic, portrait, landscape
        // A tile preset's key ("grid", "35x45mm", ...) or "custom".
        QString tile = QStringLiteral("grid");
        double tile_width = 35.0;
        double tile_height = 45.0;
        QString tile_unit = QStringLiteral("mm");
        bool fill = false;
        int copies = 0;  // 0: as many as fit
        int skip = 0;
        double margin_mm = 5.0;
        double gap_mm = 2.0;
        bool marks = false;
        // A filled picture's bleed; 0: none asked (a label sheet's waste).
        double bleed_mm = 0.0;
        int mark_style = 0;  // tesslib::MarkStyle
        // Copies turned a quarter in the strip the grid leaves.
        bool turn_to_fill = true;
        // A label sheet's maker and part ("Avery L7160"); empty for paper.
        QString labels;
        // Positions already used, as typed ("1-5,9").
        QString used;
        // An identity document's photo (tesslib::Document::name); empty for none.
        QString document;
    };
    // What was stored, each value missing or out of its range as a first
    // run has it.
    Sheet sheet() const;
    void set_sheet(const Sheet& sheet);

    // A printer's calibration for a paper (portrait, by its size to the
    // tenth of a millimetre): the transform its pages are printed through.
    // None where it was never calibrated, or what was stored is not a
    // transform the library takes.
    std::optional<tesslib::PageTransform> calibration(const QString& printer, const tesslib::Paper& paper) const;
    void set_calibration(const QString& printer, const tesslib::Paper& paper, const tesslib::PageTransform& t);
    // The label sheets printed or saved last, the latest first, at most
    // kRecentLabels of them.
    static constexpr int kRecentLabels = 6;
    QStringList recent_labels() const;
    // `name` printed or saved: first of the recent ones.
    void note_label_used(const QString& name);

private:
    static QSettings store();
};

}  // namespace tessio
