// The options only some formats take, each declared once: its name, its
// range, its default (Options' own) and the formats that take it (each
// entry's flag). Every call judges Options by this table, and
// output_options() and output_formats() describe it to tessgrid and the
// window.
#pragma once

#include "outputs/output_format.h"

#include <tesslib/tesslib.h>

#include <vector>

namespace tesslib {

struct OptionDeclaration {
    const char* name;  // the Options member, as output_options() names it
    const char* what;  // as a message names it: "quality", "TIFF compression"
    // An enumeration's bad value is "unknown <what>"; a number's is "<what>
    // <v> is not between <low> and <high>".
    bool enumeration;
    int low;
    int high;
    int (*value)(const Options& options);
    bool OutputFormat::*taken;     // the entry's flag for the formats that take it
    bool OutputFormatInfo::*info;  // the flag output_formats() sets from it
};

// Every option of the table, in the order output_options() lists them.
const std::vector<OptionDeclaration>& option_declarations();

// Throws Error, before anything is read, for a value outside its range,
// whatever the format: a default-valued Options passes for every one.
void check_options(const Options& options);

}  // namespace tesslib
