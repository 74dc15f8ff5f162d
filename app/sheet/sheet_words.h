// Numbers and sizes as the sheet dialog writes them, in the interface
// language: for the parts of the dialog that live in files of their own.
#pragma once

#include <QString>

namespace tessio {

// A length to its hundredth: "2,5" in Spanish.
QString sheet_number(double value);
// A count, grouped: "9.200" in Spanish.
QString sheet_count(qlonglong value);
// "35 × 45 mm", never broken across lines, the unit in the interface's words.
QString sheet_size_text(double width, double height, const QString& unit);

}  // namespace tessio
