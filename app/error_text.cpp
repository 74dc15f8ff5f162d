#include "error_text.h"

#include "tessio.h"

#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <string.h>

#include <utility>

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

using Table = QHash<QString, QString>;

Table spanish_errors()
{
    return {
        {u"err_open_failed"_s, u"no se puede abrir '%1': %2"_s},
        {u"err_read_failed"_s, u"no se puede leer '%1': %2"_s},
        {u"err_directory"_s, u"'%1' es una carpeta, no un archivo de imagen"_s},
        {u"err_not_regular_file"_s, u"'%1' no es un archivo común"_s},
        {u"err_empty_file"_s, u"'%1' no es una imagen en un formato conocido (el archivo está vacío)"_s},
        {u"err_not_an_image"_s, u"'%1' no es una imagen en un formato conocido"_s},
        {u"err_truncated"_s, u"'%1' está cortado: el archivo termina antes de que la imagen esté completa"_s},
        {u"err_truncated_or_damaged"_s, u"'%1' está cortado o dañado (%2)"_s},
        {u"err_damaged"_s, u"'%1' está dañado (%2)"_s},
        {u"err_unsupported_jpeg"_s, u"'%1' es una clase de JPEG que no se puede leer acá (%2)"_s},
        {u"err_unsupported"_s, u"'%1' es una variante de %2 que este programa no puede leer (libheif: %3)"_s},
        {u"err_too_large_to_open"_s, u"'%1' tiene %2 × %3 píxeles: es demasiado grande para abrirla (límite: %4 decodificados)"_s},
        {u"err_too_large_libheif"_s, u"'%1' es demasiado grande para abrirla (libheif: %2)"_s},
        {u"err_no_memory_to_decode"_s, u"no hay memoria suficiente para decodificar '%1'"_s},
        {u"err_no_extension"_s, u"'%1' no tiene extensión de archivo: usá .png o .jpg"_s},
        {u"err_unknown_extension"_s, u"extensión de archivo de imagen desconocida: '%1'"_s},
        {u"err_bad_colour"_s, u"el color de fondo '%1' no tiene la forma #rrggbb"_s},
        {u"err_bad_counts"_s, u"una cuadrícula necesita al menos una columna y una fila, y un separador de 0 píxeles o más (se pidieron %1 columnas, %2 filas, separador %3)"_s},
        {u"err_option_out_of_range"_s, u"%1: %2 no está entre %3 y %4"_s},
        {u"err_unknown_option_value"_s, u"valor desconocido de %1"_s},
        {u"opt_quality"_s, u"calidad"_s},
        {u"opt_png_compression_level"_s, u"nivel de compresión PNG"_s},
        {u"opt_webp_quality"_s, u"calidad WebP"_s},
        {u"opt_tiff_compression"_s, u"compresión TIFF"_s},
        {u"opt_lossless_setting"_s, u"opción sin pérdida"_s},
        {u"opt_chroma_subsampling"_s, u"submuestreo del color"_s},
        {u"err_same_as_source"_s, u"'%1' es la imagen de origen: guardá en otro archivo, para no perder la imagen"_s},
        {u"err_same_as_source_other"_s, u"'%1' es la imagen de origen '%2': guardá en otro archivo, para no perder la imagen"_s},
        {u"err_empty_source"_s, u"la imagen de origen está vacía"_s},
        {u"err_grid"_s, u"no se puede hacer una cuadrícula de %1 × %2 copias de %3 × %4 píxeles con un separador de %5 píxeles: %6"_s},
        {u"err_grid_overflows"_s, u"su tamaño desborda"_s},
        {u"err_grid_too_wide"_s, u"tendría %1 píxeles de ancho, demasiado para tener una fila en memoria"_s},
        {u"err_grid_too_many_pixels"_s, u"tendría %1 × %2 píxeles, más que el límite de %3 píxeles (%4 × %4)"_s},
        {u"err_no_transparency"_s, u"%1 no puede guardar transparencia: guardá como PNG"_s},
        {u"err_no_transparency_png"_s, u"%1 no puede guardar transparencia"_s},
        {u"err_side_too_long"_s, u"%1 no puede guardar una imagen de %2 × %3 píxeles (como mucho %4 por lado): guardá como PNG"_s},
        {u"err_side_too_long_png"_s, u"%1 no puede guardar una imagen de %2 × %3 píxeles (como mucho %4 por lado)"_s},
        {u"err_unstorable_icns"_s, u"ICNS no puede guardar una imagen de %1 × %2 píxeles (solo un cuadrado de 16, 32, 64, 128, 256, 512 o 1024 por lado): guardá como PNG"_s},
        {u"err_unstorable_wbmp"_s, u"WBMP no puede guardar una imagen de %1 × %2 píxeles (el escritor de Qt daña un lado múltiplo de 128): guardá como PNG"_s},
        {u"err_canvas_too_large"_s, u"una cuadrícula de %1 × %2 píxeles es demasiado grande para armarla en memoria (como mucho %3 MiB) en este formato: guardá como PNG o JPEG"_s},
        {u"err_write_failed"_s, u"no se puede escribir '%1': %2"_s},
        {u"err_write_pdf_failed"_s, u"no se puede escribir '%1' como PDF: %2"_s},
        {u"err_no_memory_to_write"_s, u"no hay memoria suficiente para escribir '%1'"_s},
        {u"err_no_memory_to_write_grid"_s, u"no hay memoria suficiente para escribir '%1': una cuadrícula de %2 × %3 píxeles"_s},
        {u"err_no_memory_to_make"_s, u"no hay memoria suficiente para hacer '%1'"_s},
        {u"err_cancelled"_s, u"cancelado: '%1' quedó como estaba"_s},
        {u"err_not_a_length"_s, u"'%1' no es una longitud: escribí un número y una unidad, mm, cm, in o pt, como 5mm"_s},
        {u"err_not_a_size"_s, u"'%1' no es un tamaño: escribí ancho x alto y una unidad, mm, cm, in o pt, como 35x45mm"_s},
        {u"err_length_out_of_range"_s, u"una longitud de '%1' está fuera de rango: de 0 a 5 m"_s},
        {u"err_size_has_zero_side"_s, u"un tamaño de '%1' tiene un lado de 0"_s},
        {u"err_size_out_of_range"_s, u"un tamaño de '%1' está fuera de rango: lados de hasta 5 m"_s},
        {u"err_not_a_paper"_s, u"'%1' no es un papel: nombrá uno (A3, A4, A5, A6, Carta, Legal, 4x6in, 10x15cm, 5x7in, 13x18cm, 3.5x5in, 8x10in) o da su tamaño, como 210x297mm"_s},
        {u"err_no_paper_size"_s, u"la hoja no tiene tamaño de papel"_s},
        {u"err_negative_margin"_s, u"un margen no puede ser negativo"_s},
        {u"err_negative_gap"_s, u"una separación no puede ser negativa"_s},
        {u"err_negative_copies"_s, u"la cantidad de copias no puede ser negativa"_s},
        {u"err_negative_skip"_s, u"la cantidad de posiciones vacías no puede ser negativa"_s},
        {u"err_sheet_resolution"_s, u"la resolución de una hoja va de 1 a %1 ppp, no %2"_s},
        {u"err_no_pixels"_s, u"la imagen no tiene píxeles"_s},
        {u"err_bad_resolution"_s, u"la resolución de la imagen no es válida"_s},
        {u"err_no_tile_size"_s, u"una copia necesita un ancho y un alto mayores que 0"_s},
        {u"err_sheet_grid_counts"_s, u"la cuadrícula de una hoja admite de 1 a %1 columnas y filas"_s},
        {u"err_margin_no_room"_s, u"un margen de %1\u00a0mm no deja lugar en %2"_s},
        {u"err_grid_no_room"_s, u"%1 × %2 copias con separaciones de %3\u00a0mm no caben en el área imprimible de %4 (%5)"_s},
        {u"err_tile_too_large"_s, u"una copia de %1 es más grande que el área imprimible de %2 %3 (%4)"_s},
        {u"err_tile_too_large_both"_s, u"una copia de %1 es más grande que el área imprimible de %2 (%3 vertical, %4 horizontal)"_s},
        {u"err_tile_too_small"_s, u"una copia de %1 es demasiado chica: cabrían más de %2 en una página"_s},
        {u"err_negative_bleed"_s, u"un sangrado no puede ser negativo"_s},
        {u"err_bleed_no_room"_s, u"una copia de %1 con un sangrado de %2\u00a0mm alrededor ocupa %3, más que el área imprimible de %4 %5 (%6): elegí un sangrado o una copia más chicos, o un margen menor"_s},
        {u"err_bleed_no_room_both"_s, u"una copia de %1 con un sangrado de %2\u00a0mm alrededor ocupa %3, más que el área imprimible de %4 (%5 vertical, %6 horizontal): elegí un sangrado o una copia más chicos, o un margen menor"_s},
        {u"err_bleed_grid_no_room"_s, u"%1 × %2 copias con un sangrado de %3\u00a0mm (separaciones de %4\u00a0mm) no caben en el área imprimible de %5 (%6): elegí un sangrado menor o menos copias"_s},
        {u"err_skip_leaves_none"_s, u"dejar vacías %1 posiciones no deja ninguna de las %2 de una página"_s},
        {u"err_too_many_pages"_s, u"%1 copias ocuparían %2 páginas, más de %3"_s},
        {u"err_pages_for_one_file"_s, u"%1 copias ocupan %2 páginas, y '%3' tiene una sola: guardá como PDF, o pedí menos"_s},
        {u"err_page_too_large"_s, u"una página de %1 × %2 píxeles a %3 ppp es demasiado grande para '%4': elegí una resolución menor"_s},
        {u"err_page_too_coarse"_s, u"una página a %1 ppp es demasiado basta para copias de %2%3 (%4 × %5 píxeles cada una): elegí una resolución mayor"_s},
        {u"err_apart"_s, u" separadas %1\u00a0mm"_s},
        {u"err_calibration_mismatch"_s, u"la cruz B se midió a %1\u00a0mm en horizontal y %2\u00a0mm en vertical de donde la ponen la cruz A y las reglas, más de %3\u00a0mm: volvé a medir, cada cruz desde los bordes izquierdo y superior del papel"_s},
        {u"err_paper_too_small_to_calibrate"_s, u"una página de calibración necesita reglas de 5\u00a0cm por lo menos, y %1 no tiene lugar para ninguna: calibrá en un papel más grande en la misma impresora"_s},
        {u"err_calibration_not_pdf"_s, u"una página de calibración se guarda como PDF, y '%1' no termina en .pdf"_s},
        {u"err_crop_outside"_s, u"el recorte de %3 × %4 píxeles en (%1, %2) se sale de la imagen, que tiene %5 × %6 píxeles: movelo o achicalo"_s},
        {u"err_empty_crop"_s, u"el recorte de %3 × %4 píxeles en (%1, %2) no tiene ningún píxel: su ancho y su alto tienen que ser 1 o más"_s},
        {u"err_bad_turn"_s, u"un giro de %1 grados no es un cuarto de vuelta: elegí 90 (horario) o 270 (antihorario)"_s},
        {u"err_position_not_on_page"_s, u"la posición %1 no está en una página de %2"_s},
        {u"err_positions_leave_none"_s, u"las posiciones vacías y usadas no dejan ninguna de las %1 de una página"_s},
        {u"err_not_positions"_s, u"'%1' no es una lista de posiciones: se cuentan desde 1, con rangos, como en 1-5,9"_s},
        {u"err_no_face_detector"_s, u"no hay un detector de caras %2 en %1: instalá los datos de OpenCV (opencv-data, en Debian) o nombrá su carpeta en TESSIO_FACE_CASCADES"_s},
        {u"err_no_face_module"_s, u"no hay un detector de caras %2 en %1 (%3): reinstalá la biblioteca de tesslib o nombrá la carpeta del módulo en TESSIO_MODULE_DIR"_s},
        {u"err_no_label_catalogue"_s, u"no hay un catálogo de hojas de etiquetas en %1: instalá las plantillas de gLabels (glabels-data, en Debian)"_s},
        {u"err_not_a_label_sheet"_s, u"'%1' no es una hoja de etiquetas del catálogo (%2): nombrá su fabricante y su modelo, como Avery L7160"_s},
        {u"err_label_part_of_several"_s, u"'%1' es un modelo de hojas de %2 fabricantes: nombrá también el fabricante, como %3"_s},
        {u"err_no_labels"_s, u"la hoja de etiquetas %1 no tiene etiquetas"_s},
        {u"err_label_margin_no_room"_s, u"el margen de %1\u00a0mm no deja lugar en las etiquetas de %2"_s},
        {u"err_too_many_labels"_s, u"la hoja de etiquetas %1 tiene más de %2 etiquetas"_s},
        {u"err_page_offset"_s, u"una página se puede mover como mucho %1\u00a0mm en cada sentido, no %2\u00a0mm: el error de una impresora es de unos pocos milímetros"_s},
        {u"err_page_scale"_s, u"una página se puede escalar del %1\u00a0% al %2\u00a0%, no al %3\u00a0%: el error de una impresora es de un pequeño porcentaje, y el tamaño de las copias se elige en «Tamaño de cada copia»"_s},
        {u"sheet_soft_page"_s, u"A los %1\u00a0ppp de la página las copias saldrán borrosas."_s},
        {u"sheet_labels_off_paper"_s, u"%1 de las %2 etiquetas de %3 pasan el borde del papel, hasta %4\u00a0mm: la plantilla del catálogo puede estar mal."_s},
        {u"sheet_bleed_ignored"_s, u"Un sangrado de %1\u00a0mm es para copias que llenan su lugar: una imagen ajustada no llega al borde, y no se imprime ninguno."_s},
        {u"sheet_bleed_cut"_s, u"Un sangrado de %1\u00a0mm pasaría a la etiqueta vecina en %2: queda en %3\u00a0mm en horizontal y %4\u00a0mm en vertical, la mitad del espacio entre sus etiquetas."_s},
        {u"err_not_a_document"_s, u"'%1' no es un documento conocido: probá con %2"_s},
        {u"sheet_document_resolution"_s, u"A %1\u00a0ppp las copias quedan por debajo de la resolución mínima de %2\u00a0ppp (%3)."_s},
        {u"err_paste_write"_s, u"no se puede escribir la imagen pegada en '%1': %2"_s},
        {u"err_grid_read_back"_s, u"no se puede volver a leer la cuadrícula de '%1': %2"_s},
        {u"err_clipboard_too_large"_s, u"la cuadrícula es demasiado grande para el portapapeles (%1 × %2 píxeles): guardala en un archivo"_s},
        {u"png_not_png"_s, u"no es una imagen PNG"_s},
        {u"png_damaged"_s, u"sus datos no son los de una imagen PNG legible"_s},
        {u"png_device"_s, u"no se pueden leer ni escribir sus datos"_s},
        {u"png_empty"_s, u"la imagen está vacía"_s},
        {u"png_failed"_s, u"falló el codificador PNG"_s},
        {u"err_no_memory_to_read"_s, u"no hay memoria suficiente para leer '%1'"_s},
        {u"err_no_memory_to_preview"_s, u"no hay memoria suficiente para dibujar la vista previa"_s},
        {u"err_preview_work_file"_s, u"no se puede escribir el archivo de trabajo de la vista previa '%1'"_s},
        {u"err_preview_tile"_s, u"no se puede escribir la copia de la vista previa '%1'"_s},
        {u"err_preview_read_back"_s, u"no se puede volver a leer la vista previa de '%1'"_s},
        {u"err_no_picture_read"_s, u"no se leyó ninguna imagen"_s},
        {u"err_no_reduced_copy"_s, u"no hay una copia reducida para achicar"_s},
        {u"err_start_not_found"_s, u"no se puede iniciar '%1': no se encontró el programa"_s},
        {u"err_start_failed"_s, u"no se puede iniciar '%1': %2"_s},
        {u"err_print_failed"_s, u"no se puede imprimir en '%1'"_s},
        {u"err_printer_refused_sheet"_s, u"la impresora no aceptó la hoja"_s},
        {u"err_printer_refused_calibration"_s, u"la impresora no aceptó la página de calibración"_s},
        {u"err_too_large_to_print"_s, u"'%1' es demasiado grande para imprimirla"_s},
        {u"errno_ENOSPC"_s, u"No queda espacio en el disco"_s},
        {u"errno_EACCES"_s, u"Permiso denegado"_s},
        {u"errno_EROFS"_s, u"El sistema de archivos es de solo lectura"_s},
        {u"errno_ENOENT"_s, u"No existe el archivo o la carpeta"_s},
        {u"errno_EISDIR"_s, u"Es una carpeta"_s},
        {u"errno_ENOTDIR"_s, u"No es una carpeta"_s},
        {u"errno_EEXIST"_s, u"El archivo ya existe"_s},
        {u"errno_EXDEV"_s, u"No se puede mover entre sistemas de archivos distintos"_s},
        {u"errno_EIO"_s, u"Error de entrada/salida"_s},
        {u"errno_EFBIG"_s, u"El archivo es demasiado grande"_s},
        {u"errno_EDQUOT"_s, u"Se superó la cuota de disco"_s},
        {u"errno_EMFILE"_s, u"Hay demasiados archivos abiertos"_s},
        {u"errno_EPERM"_s, u"Operación no permitida"_s},
    };
}

// As the library words them, numbers aside; the system's reasons as the C
// library words them in English.
Table english_errors()
{
    return {
        {u"err_open_failed"_s, u"cannot open '%1': %2"_s},
        {u"err_read_failed"_s, u"cannot read '%1': %2"_s},
        {u"err_directory"_s, u"'%1' is a directory, not an image file"_s},
        {u"err_not_regular_file"_s, u"'%1' is not a regular file"_s},
        {u"err_empty_file"_s, u"'%1' is not an image in a known format (the file is empty)"_s},
        {u"err_not_an_image"_s, u"'%1' is not an image in a known format"_s},
        {u"err_truncated"_s, u"'%1' is truncated: the file ends before the image is complete"_s},
        {u"err_truncated_or_damaged"_s, u"'%1' is truncated or damaged: %2"_s},
        {u"err_damaged"_s, u"'%1' is damaged: %2"_s},
        {u"err_unsupported_jpeg"_s, u"'%1' is a kind of JPEG that cannot be read here: %2"_s},
        {u"err_unsupported"_s, u"'%1' is in a %2 variant this program cannot read (libheif: %3)"_s},
        {u"err_too_large_to_open"_s, u"'%1' is %2 x %3 pixels, too large to open (limit %4 decoded)"_s},
        {u"err_too_large_libheif"_s, u"'%1' is too large to open (libheif: %2)"_s},
        {u"err_no_memory_to_decode"_s, u"not enough memory to decode '%1'"_s},
        {u"err_no_extension"_s, u"'%1' has no file extension: use .png or .jpg"_s},
        {u"err_unknown_extension"_s, u"unknown image file extension '%1'"_s},
        {u"err_bad_colour"_s, u"background colour '%1' is not of the form #rrggbb"_s},
        {u"err_bad_counts"_s, u"a grid needs at least one column and one row, and a gap of 0 or more pixels (got %1 columns, %2 rows, gap %3)"_s},
        {u"err_option_out_of_range"_s, u"%1 %2 is not between %3 and %4"_s},
        {u"err_unknown_option_value"_s, u"unknown %1"_s},
        {u"opt_quality"_s, u"quality"_s},
        {u"opt_png_compression_level"_s, u"PNG compression level"_s},
        {u"opt_webp_quality"_s, u"WebP quality"_s},
        {u"opt_tiff_compression"_s, u"TIFF compression"_s},
        {u"opt_lossless_setting"_s, u"lossless setting"_s},
        {u"opt_chroma_subsampling"_s, u"chroma subsampling"_s},
        {u"err_same_as_source"_s, u"'%1' is the source picture itself: write to another file, so that the picture is kept"_s},
        {u"err_same_as_source_other"_s, u"'%1' is the source picture '%2' itself: write to another file, so that the picture is kept"_s},
        {u"err_empty_source"_s, u"the source image is empty"_s},
        {u"err_grid"_s, u"cannot make a grid of %1 x %2 tiles of %3 x %4 pixels with a %5 pixel gap: %6"_s},
        {u"err_grid_overflows"_s, u"its size overflows"_s},
        {u"err_grid_too_wide"_s, u"it would be %1 pixels wide, too wide to hold one row in memory"_s},
        {u"err_grid_too_many_pixels"_s, u"it would be %1 x %2 pixels, over the limit of %3 pixels (%4 x %4)"_s},
        {u"err_no_transparency"_s, u"%1 cannot store transparency: save as PNG"_s},
        {u"err_no_transparency_png"_s, u"%1 cannot store transparency"_s},
        {u"err_side_too_long"_s, u"%1 cannot store an image of %2 x %3 pixels (at most %4 per side): save as PNG"_s},
        {u"err_side_too_long_png"_s, u"%1 cannot store an image of %2 x %3 pixels (at most %4 per side)"_s},
        {u"err_unstorable_icns"_s, u"ICNS cannot store an image of %1 x %2 pixels (only a square of 16, 32, 64, 128, 256, 512 or 1,024 per side): save as PNG"_s},
        {u"err_unstorable_wbmp"_s, u"WBMP cannot store an image of %1 x %2 pixels (Qt's writer damages a side that is a multiple of 128): save as PNG"_s},
        {u"err_canvas_too_large"_s, u"a grid of %1 x %2 pixels is too large to build in memory (at most %3 MiB) for this format: save as PNG or JPEG"_s},
        {u"err_write_failed"_s, u"cannot write '%1': %2"_s},
        {u"err_write_pdf_failed"_s, u"cannot write '%1' as PDF: %2"_s},
        {u"err_no_memory_to_write"_s, u"not enough memory to write '%1'"_s},
        {u"err_no_memory_to_write_grid"_s, u"not enough memory to write '%1': a grid of %2 x %3 pixels"_s},
        {u"err_no_memory_to_make"_s, u"not enough memory to make '%1'"_s},
        {u"err_cancelled"_s, u"cancelled: '%1' was left as it was"_s},
        {u"err_not_a_length"_s, u"'%1' is not a length: write a number and a unit, mm, cm, in or pt, as in 5mm"_s},
        {u"err_not_a_size"_s, u"'%1' is not a size: write width x height and a unit, mm, cm, in or pt, as in 35x45mm"_s},
        {u"err_length_out_of_range"_s, u"a length of '%1' is out of range: 0 to 5 m"_s},
        {u"err_size_has_zero_side"_s, u"a size of '%1' has a side of 0"_s},
        {u"err_size_out_of_range"_s, u"a size of '%1' is out of range: sides up to 5 m"_s},
        {u"err_not_a_paper"_s, u"'%1' is not a paper: name one (A3, A4, A5, A6, Letter, Legal, 4x6in, 10x15cm, 5x7in, 13x18cm, 3.5x5in, 8x10in) or give its size, as in 210x297mm"_s},
        {u"err_no_paper_size"_s, u"the sheet has no paper size"_s},
        {u"err_negative_margin"_s, u"a margin cannot be negative"_s},
        {u"err_negative_gap"_s, u"a gap cannot be negative"_s},
        {u"err_negative_copies"_s, u"the number of copies cannot be negative"_s},
        {u"err_negative_skip"_s, u"the number of positions skipped cannot be negative"_s},
        {u"err_sheet_resolution"_s, u"a sheet's resolution is 1 to %1 dpi, not %2"_s},
        {u"err_no_pixels"_s, u"the picture has no pixels"_s},
        {u"err_bad_resolution"_s, u"the picture's resolution is invalid"_s},
        {u"err_no_tile_size"_s, u"a tile needs a width and a height above 0"_s},
        {u"err_sheet_grid_counts"_s, u"a sheet's grid takes 1 to %1 columns and rows"_s},
        {u"err_margin_no_room"_s, u"a margin of %1\u00a0mm leaves no room on %2"_s},
        {u"err_grid_no_room"_s, u"%1 × %2 tiles with gaps of %3\u00a0mm leave no room in the printable area of %4 (%5)"_s},
        {u"err_tile_too_large"_s, u"a tile of %1 is larger than the printable area of %2 %3 (%4)"_s},
        {u"err_tile_too_large_both"_s, u"a tile of %1 is larger than the printable area of %2 (%3 portrait, %4 landscape)"_s},
        {u"err_tile_too_small"_s, u"a tile of %1 is too small: more than %2 would fit on a page"_s},
        {u"err_negative_bleed"_s, u"a bleed cannot be negative"_s},
        {u"err_bleed_no_room"_s, u"a tile of %1 with a bleed of %2\u00a0mm all round takes %3, more than the printable area of %4 %5 (%6): choose a smaller bleed or tile, or a smaller margin"_s},
        {u"err_bleed_no_room_both"_s, u"a tile of %1 with a bleed of %2\u00a0mm all round takes %3, more than the printable area of %4 (%5 portrait, %6 landscape): choose a smaller bleed or tile, or a smaller margin"_s},
        {u"err_bleed_grid_no_room"_s, u"%1 × %2 tiles with a bleed of %3\u00a0mm (gaps of %4\u00a0mm) leave no room in the printable area of %5 (%6): choose a smaller bleed or fewer tiles"_s},
        {u"err_skip_leaves_none"_s, u"skipping %1 positions leaves none of the %2 on a page"_s},
        {u"err_too_many_pages"_s, u"%1 copies would take %2 pages, more than %3"_s},
        {u"err_pages_for_one_file"_s, u"%1 copies take %2 pages, and '%3' holds one: save as PDF, or ask for fewer"_s},
        {u"err_page_too_large"_s, u"a page of %1 x %2 pixels at %3 dpi is too large for '%4': choose a lower resolution"_s},
        {u"err_page_too_coarse"_s, u"a page at %1 dpi is too coarse for copies of %2%3 (%4 x %5 pixels each): choose a higher resolution"_s},
        {u"err_apart"_s, u" %1\u00a0mm apart"_s},
        {u"err_calibration_mismatch"_s, u"cross B was measured %1\u00a0mm across and %2\u00a0mm down from where cross A and the rulers put it, more than %3\u00a0mm: measure again, each cross from the paper's left and top edges"_s},
        {u"err_paper_too_small_to_calibrate"_s, u"a calibration page needs rulers of 5\u00a0cm at least, and %1 holds none: calibrate on a larger paper in the same printer"_s},
        {u"err_calibration_not_pdf"_s, u"a calibration page is written as PDF, and '%1' does not end in .pdf"_s},
        {u"err_crop_outside"_s, u"the crop of %3 × %4 pixels at (%1, %2) reaches past the picture, which is %5 × %6 pixels: move it or make it smaller"_s},
        {u"err_empty_crop"_s, u"the crop of %3 × %4 pixels at (%1, %2) holds no pixel: its width and height must be 1 or more"_s},
        {u"err_bad_turn"_s, u"a turn of %1 degrees is not a quarter turn: choose 90 (clockwise) or 270 (counter-clockwise)"_s},
        {u"err_position_not_on_page"_s, u"position %1 is not on a page of %2"_s},
        {u"err_positions_leave_none"_s, u"the positions skipped and used leave none of the %1 on a page"_s},
        {u"err_not_positions"_s, u"'%1' is not a list of positions: count them from 1, with ranges, as in 1-5,9"_s},
        {u"err_no_face_detector"_s, u"there is no face detector %2 in %1: install OpenCV's data (Debian's opencv-data), or name its folder in TESSIO_FACE_CASCADES"_s},
        {u"err_no_face_module"_s, u"there is no face detector %2 in %1 (%3): reinstall tesslib's library, or name the module's folder in TESSIO_MODULE_DIR"_s},
        {u"err_no_label_catalogue"_s, u"there is no catalogue of label sheets in %1: install gLabels' templates (Debian's glabels-data)"_s},
        {u"err_not_a_label_sheet"_s, u"'%1' is not a label sheet of the catalogue (%2): name its maker and part, as in Avery L7160"_s},
        {u"err_label_part_of_several"_s, u"'%1' is a part of %2 makers' sheets: name the maker too, as in %3"_s},
        {u"err_no_labels"_s, u"the label sheet %1 has no labels"_s},
        {u"err_label_margin_no_room"_s, u"the margin of %1\u00a0mm leaves no room on the labels of %2"_s},
        {u"err_too_many_labels"_s, u"the label sheet %1 holds more than %2 labels"_s},
        {u"err_page_offset"_s, u"a page can be moved by at most %1\u00a0mm each way, not %2\u00a0mm: a printer's error is a few millimetres"_s},
        {u"err_page_scale"_s, u"a page can be scaled from %1\u00a0% to %2\u00a0%, not %3\u00a0%: a printer's error is a few percent, and the tile size sets the copies' size"_s},
        {u"sheet_soft_page"_s, u"At the page's %1\u00a0dpi the copies will print soft."_s},
        {u"sheet_labels_off_paper"_s, u"%1 of the %2 labels of %3 reach past the paper's edge, by up to %4\u00a0mm: the catalogue's template may be wrong."_s},
        {u"sheet_bleed_ignored"_s, u"A bleed of %1\u00a0mm is for filled copies: a fitted picture does not reach its copy's edge, and none is printed."_s},
        {u"sheet_bleed_cut"_s, u"A bleed of %1\u00a0mm would run over the next label of %2: cut to %3\u00a0mm across and %4\u00a0mm down, half the space between its labels."_s},
        {u"err_not_a_document"_s, u"'%1' is not a known document: try %2"_s},
        {u"sheet_document_resolution"_s, u"At %1\u00a0ppi the copies are under the least resolution of %2\u00a0ppi (%3)."_s},
        {u"err_paste_write"_s, u"cannot write the pasted image to '%1': %2"_s},
        {u"err_grid_read_back"_s, u"cannot read the grid back from '%1': %2"_s},
        {u"err_clipboard_too_large"_s, u"the grid is too large for the clipboard (%1 x %2 pixels): save it to a file instead"_s},
        {u"png_not_png"_s, u"it is not a PNG image"_s},
        {u"png_damaged"_s, u"its data is not a readable PNG image"_s},
        {u"png_device"_s, u"its data cannot be read or written"_s},
        {u"png_empty"_s, u"the image is empty"_s},
        {u"png_failed"_s, u"the PNG encoder failed"_s},
        {u"err_no_memory_to_read"_s, u"not enough memory to read '%1'"_s},
        {u"err_no_memory_to_preview"_s, u"not enough memory to draw the preview"_s},
        {u"err_preview_work_file"_s, u"cannot write the preview's work file '%1'"_s},
        {u"err_preview_tile"_s, u"cannot write the preview's tile '%1'"_s},
        {u"err_preview_read_back"_s, u"cannot read the preview back from '%1'"_s},
        {u"err_no_picture_read"_s, u"no picture was read"_s},
        {u"err_no_reduced_copy"_s, u"no reduced copy to shrink"_s},
        {u"err_start_not_found"_s, u"cannot start '%1': program not found"_s},
        {u"err_start_failed"_s, u"cannot start '%1': %2"_s},
        {u"err_print_failed"_s, u"cannot print to '%1'"_s},
        {u"err_printer_refused_sheet"_s, u"the printer did not take the sheet"_s},
        {u"err_printer_refused_calibration"_s, u"the printer did not take the calibration page"_s},
        {u"err_too_large_to_print"_s, u"'%1' is too large to print"_s},
        {u"errno_ENOSPC"_s, u"No space left on device"_s},
        {u"errno_EACCES"_s, u"Permission denied"_s},
        {u"errno_EROFS"_s, u"Read-only file system"_s},
        {u"errno_ENOENT"_s, u"No such file or directory"_s},
        {u"errno_EISDIR"_s, u"Is a directory"_s},
        {u"errno_ENOTDIR"_s, u"Not a directory"_s},
        {u"errno_EEXIST"_s, u"File exists"_s},
        {u"errno_EXDEV"_s, u"Invalid cross-device link"_s},
        {u"errno_EIO"_s, u"Input/output error"_s},
        {u"errno_EFBIG"_s, u"File too large"_s},
        {u"errno_EDQUOT"_s, u"Disk quota exceeded"_s},
        {u"errno_EMFILE"_s, u"Too many open files"_s},
        {u"errno_EPERM"_s, u"Operation not permitted"_s},
    };
}

// The error numbers the catalogue words itself, with their keys.
struct NamedErrno {
    int value;
    const char16_t* key;
};
constexpr NamedErrno kNamedErrnos[] = {
    {ENOSPC, u"errno_ENOSPC"}, {EACCES, u"errno_EACCES"}, {EROFS, u"errno_EROFS"},   {ENOENT, u"errno_ENOENT"},
    {EISDIR, u"errno_EISDIR"}, {ENOTDIR, u"errno_ENOTDIR"}, {EEXIST, u"errno_EEXIST"}, {EXDEV, u"errno_EXDEV"},
    {EIO, u"errno_EIO"},       {EFBIG, u"errno_EFBIG"},   {EDQUOT, u"errno_EDQUOT"},   {EMFILE, u"errno_EMFILE"},
    {EPERM, u"errno_EPERM"},
};

// A C locale of the interface language, for strerror_l: the process's own
// where it speaks that language, else the language's usual one; English
// (the C locale) when there is none.
locale_t messages_locale()
{
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QString lang = interface_lang();
    if (lang == u"en")
        return english;
    // Made once for each language, from whichever thread asks first, and
    // given back at exit.
    struct Made {
        QHash<QString, locale_t> by_lang;
        ~Made()
        {
            for (const locale_t l : std::as_const(by_lang))
                if (l != english)
                    freelocale(l);
        }
    };
    static QMutex lock;
    static Made own_locales;
    QHash<QString, locale_t>& made = own_locales.by_lang;
    const QMutexLocker locked(&lock);
    if (auto it = made.constFind(lang); it != made.constEnd())
        return *it;
    locale_t found = nullptr;
    const char* own = std::setlocale(LC_MESSAGES, nullptr);
    if (own && lang_from_locale_name(QString::fromLocal8Bit(own)) == lang)
        found = newlocale(LC_ALL_MASK, own, locale_t(nullptr));
    // The C library words a language alike in all its countries' locales:
    // any of them that is installed serves.
    QStringList names{lang + u'_' + lang.toUpper()};
    if (lang == u"es")
        names << u"es_AR"_s << u"es_MX"_s << u"es_US"_s << u"es_CO"_s << u"es_CL"_s;
    for (const QString& name : names) {
        if (!found)
            found = newlocale(LC_ALL_MASK, (name + u".UTF-8"_s).toLatin1().constData(), locale_t(nullptr));
    }
    made.insert(lang, found ? found : english);
    return made.value(lang);
}

QString whole(qlonglong value)
{
    return whole_number(value);
}

// At most `decimals` decimals, none trailing: "35", "63.5".
QString decimal(double value, int decimals)
{
    return decimal_number(value, decimals);
}

bool whole_multiple(double value, double step)
{
    return std::abs(value / step - std::round(value / step)) < 1e-6;
}

// A length in millimetres, to a tenth.
QString mm(double points)
{
    return decimal(points / tesslib::kPointsPerMm, 1);
}

// A size on paper as the library gives it, "35 × 45 mm", or "2 × 2 in"
// where the sides are whole hundredths of an inch but not whole millimetres.
QString paper_size(double width_pt, double height_pt)
{
    const double w_mm = width_pt / tesslib::kPointsPerMm, h_mm = height_pt / tesslib::kPointsPerMm;
    const double w_in = width_pt / tesslib::kPointsPerInch, h_in = height_pt / tesslib::kPointsPerInch;
    if (!(whole_multiple(w_mm, 1) && whole_multiple(h_mm, 1)) && whole_multiple(w_in, 0.01)
        && whole_multiple(h_in, 0.01))
        return decimal(w_in, 2) + u"\u00a0×\u00a0"_s + decimal(h_in, 2) + u'\u00a0' + tk_msg(u"unit_in"_s);
    return decimal(w_mm, 1) + u"\u00a0×\u00a0"_s + decimal(h_mm, 1) + u'\u00a0' + tk_msg(u"unit_mm"_s);
}

QString paper_name(const std::string& name)
{
    if (name == "Letter")
        return tk_msg(u"paper_letter"_s);
    if (name == "Legal")
        return tk_msg(u"paper_legal"_s);
    return QString::fromStdString(name);
}

// "quality" as the catalogue names it; a name it does not know as given.
QString option_name(const std::string& name)
{
    QString key = u"opt_"_s + QString::fromStdString(name).toLower();
    key.replace(u' ', u'_');
    const QString text = tk_msg(key);
    return text == key ? QString::fromStdString(name) : text;
}

QString limit_text(qint64 bytes)
{
    constexpr qint64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0)
        return whole(bytes / kGiB) + u"\u00a0GiB"_s;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return whole(bytes / kMiB) + u"\u00a0MiB"_s;
    if (bytes >= kKiB && bytes % kKiB == 0)
        return whole(bytes / kKiB) + u"\u00a0KiB"_s;
    return whole(bytes) + u" B"_s;
}

}  // namespace

QHash<QString, QString> error_messages(const QString& lang)
{
    return lang == u"es" ? spanish_errors() : english_errors();
}

QString system_reason_text(int err, const QString& fallback)
{
    if (err == 0)
        return fallback;
    for (const NamedErrno& named : kNamedErrnos) {
        if (named.value == err)
            return tk_msg(QString::fromUtf16(named.key));
    }
    return QString::fromLocal8Bit(strerror_l(err, messages_locale()));
}

QString qt_reason_text(const QString& reason, int err, const QString& path)
{
    // As the library finds the number behind Qt's words for its own writes.
    for (int e = 1; e < 256 && err == 0; ++e) {
        const QString words = qt_error_string(e);
        if (reason == words || reason.endsWith(u": "_s + words))
            err = e;
    }
    if (err == 0 && !path.isEmpty() && QFileInfo(path).isDir())
        err = EISDIR;
    return system_reason_text(err, reason);
}

QString png_reader_reason(QImageReader::ImageReaderError error)
{
    switch (error) {
    case QImageReader::FileNotFoundError: return tk_msg(u"errno_ENOENT"_s);
    case QImageReader::DeviceError: return tk_msg(u"png_device"_s);
    case QImageReader::UnsupportedFormatError: return tk_msg(u"png_not_png"_s);
    case QImageReader::InvalidDataError: return tk_msg(u"png_damaged"_s);
    case QImageReader::UnknownError: break;
    }
    return tk_msg(u"png_damaged"_s);
}

QString png_writer_reason(QImageWriter::ImageWriterError error)
{
    switch (error) {
    case QImageWriter::DeviceError: return tk_msg(u"png_device"_s);
    case QImageWriter::InvalidImageError: return tk_msg(u"png_empty"_s);
    case QImageWriter::UnsupportedFormatError:
    case QImageWriter::UnknownError: break;
    }
    return tk_msg(u"png_failed"_s);
}

QString error_text(const tesslib::Error& error)
{
    return error_text(error.details(), QString::fromUtf8(error.what()));
}

QString error_text(const tesslib::ErrorDetails& d, const QString& what)
{
    using K = tesslib::ErrorKind;
    const QString path = QString::fromStdString(d.path);
    const QString name = QString::fromStdString(d.name);
    const QString format = QString::fromStdString(d.format);
    const QString detail = QString::fromStdString(d.detail);
    const QString system = system_reason_text(d.system_error, QString::fromStdString(d.system_text));
    const auto n = [&d](std::size_t i) { return i < d.numbers.size() ? whole(d.numbers[i]) : QString(); };
    const auto pt = [&d](std::size_t i) { return i < d.lengths_pt.size() ? d.lengths_pt[i] : 0.0; };
    const auto msg = [](const char16_t* key) { return tk_msg(QString::fromUtf16(key)); };
    switch (d.kind) {
    case K::Other: break;
    case K::OpenFailed: return msg(u"err_open_failed").arg(path, system);
    case K::ReadFailed: return msg(u"err_read_failed").arg(path, system);
    case K::Directory: return msg(u"err_directory").arg(path);
    case K::NotRegularFile: return msg(u"err_not_regular_file").arg(path);
    case K::EmptyFile: return msg(u"err_empty_file").arg(path);
    case K::NotAnImage: return msg(u"err_not_an_image").arg(path);
    case K::Truncated: return msg(u"err_truncated").arg(path);
    case K::TruncatedOrDamaged: return msg(u"err_truncated_or_damaged").arg(path, detail);
    case K::Damaged: return msg(u"err_damaged").arg(path, detail);
    case K::Unsupported:
        if (format == u"JPEG")
            return msg(u"err_unsupported_jpeg").arg(path, detail);
        return msg(u"err_unsupported").arg(path, format, detail);
    case K::TooLargeToOpen:
        if (d.numbers.size() < 3)
            return msg(u"err_too_large_libheif").arg(path, detail);
        return msg(u"err_too_large_to_open").arg(path, n(0), n(1), limit_text(d.numbers[2]));
    case K::NoMemoryToDecode: return msg(u"err_no_memory_to_decode").arg(path);
    case K::NoExtension: return msg(u"err_no_extension").arg(path);
    case K::UnknownExtension: return msg(u"err_unknown_extension").arg(name);
    case K::BadColour: return msg(u"err_bad_colour").arg(name);
    case K::BadCounts: return msg(u"err_bad_counts").arg(n(0), n(1), n(2));
    case K::OptionOutOfRange: return msg(u"err_option_out_of_range").arg(option_name(d.name), n(0), n(1), n(2));
    case K::UnknownOptionValue: return msg(u"err_unknown_option_value").arg(option_name(d.name));
    case K::SameAsSource:
        if (d.other_path.empty())
            return msg(u"err_same_as_source").arg(path);
        return msg(u"err_same_as_source_other").arg(path, QString::fromStdString(d.other_path));
    case K::EmptySource: return msg(u"err_empty_source");
    case K::GridOverflows:
    case K::GridTooWide:
    case K::GridTooManyPixels: {
        QString why = msg(u"err_grid_overflows");
        if (d.kind == K::GridTooWide)
            why = msg(u"err_grid_too_wide").arg(n(5));
        if (d.kind == K::GridTooManyPixels)
            why = msg(u"err_grid_too_many_pixels").arg(n(5), n(6), n(7), whole(65536));
        return msg(u"err_grid").arg(n(0), n(1), n(2), n(3), n(4), why);
    }
    case K::NoTransparency:
        return msg(format == u"PNG" ? u"err_no_transparency_png" : u"err_no_transparency").arg(format);
    case K::SideTooLong:
        return msg(format == u"PNG" ? u"err_side_too_long_png" : u"err_side_too_long").arg(format, n(0), n(1), n(2));
    case K::UnstorableSize:
        return msg(format == u"ICNS" ? u"err_unstorable_icns" : u"err_unstorable_wbmp").arg(n(0), n(1));
    case K::CanvasTooLarge: return msg(u"err_canvas_too_large").arg(n(0), n(1), n(2));
    case K::WriteFailed:
        if (format == u"PDF")
            return msg(u"err_write_pdf_failed").arg(path, detail);
        return msg(u"err_write_failed").arg(path, system);
    case K::NoMemoryToWrite:
        if (d.numbers.size() >= 2)
            return msg(u"err_no_memory_to_write_grid").arg(path, n(0), n(1));
        return msg(u"err_no_memory_to_write").arg(path);
    case K::NoMemoryToMake: return msg(u"err_no_memory_to_make").arg(path);
    case K::Cancelled: return msg(u"err_cancelled").arg(path);
    case K::NotALength: return msg(u"err_not_a_length").arg(name);
    case K::NotASize: return msg(u"err_not_a_size").arg(name);
    case K::LengthOutOfRange: return msg(u"err_length_out_of_range").arg(name);
    case K::SizeHasZeroSide: return msg(u"err_size_has_zero_side").arg(name);
    case K::SizeOutOfRange: return msg(u"err_size_out_of_range").arg(name);
    case K::NotAPaper: return msg(u"err_not_a_paper").arg(name);
    case K::NoPaperSize: return msg(u"err_no_paper_size");
    case K::NegativeMargin: return msg(u"err_negative_margin");
    case K::NegativeGap: return msg(u"err_negative_gap");
    case K::NegativeCopies: return msg(u"err_negative_copies");
    case K::NegativeSkip: return msg(u"err_negative_skip");
    case K::SheetResolution: return msg(u"err_sheet_resolution").arg(whole(4800), n(0));
    case K::NoPixels: return msg(u"err_no_pixels");
    case K::BadResolution: return msg(u"err_bad_resolution");
    case K::NoTileSize: return msg(u"err_no_tile_size");
    case K::SheetGridCounts: return msg(u"err_sheet_grid_counts").arg(whole(1000));
    case K::MarginLeavesNoRoom: return msg(u"err_margin_no_room").arg(mm(pt(0)), paper_name(d.name));
    case K::GridLeavesNoRoom:
        return msg(u"err_grid_no_room").arg(n(0), n(1), mm(pt(0)), paper_name(d.name), paper_size(pt(1), pt(2)));
    case K::TileTooLarge: {
        const QString tile = paper_size(pt(0), pt(1));
        if (d.numbers.empty() || d.numbers[0] == 2)
            return msg(u"err_tile_too_large_both")
                .arg(tile, paper_name(d.name), paper_size(pt(2), pt(3)), paper_size(pt(3), pt(2)));
        const QString lies = msg(d.numbers[0] == 1 ? u"sheet_landscape_word" : u"sheet_portrait_word");
        return msg(u"err_tile_too_large").arg(tile, paper_name(d.name), lies, paper_size(pt(2), pt(3)));
    }
    case K::TileTooSmall: return msg(u"err_tile_too_small").arg(paper_size(pt(0), pt(1)), n(0));
    case K::NegativeBleed: return msg(u"err_negative_bleed");
    case K::BleedLeavesNoRoom: {
        const QString tile = paper_size(pt(0), pt(1)), with = paper_size(pt(0) + 2 * pt(2), pt(1) + 2 * pt(2));
        if (d.numbers.empty() || d.numbers[0] == 2)
            return msg(u"err_bleed_no_room_both")
                .arg(tile, mm(pt(2)), with, paper_name(d.name), paper_size(pt(3), pt(4)), paper_size(pt(4), pt(3)));
        const QString lies = msg(d.numbers[0] == 1 ? u"sheet_landscape_word" : u"sheet_portrait_word");
        return msg(u"err_bleed_no_room").arg(tile, mm(pt(2)), with, paper_name(d.name), lies, paper_size(pt(3), pt(4)));
    }
    case K::BleedGridLeavesNoRoom:
        return msg(u"err_bleed_grid_no_room")
            .arg(n(0), n(1), mm(pt(0)), mm(pt(1)), paper_name(d.name), paper_size(pt(2), pt(3)));
    case K::SkipLeavesNone: return msg(u"err_skip_leaves_none").arg(n(0), n(1));
    case K::TooManyPages: return msg(u"err_too_many_pages").arg(n(0), n(1), n(2));
    case K::PagesForOneFile: return msg(u"err_pages_for_one_file").arg(n(0), n(1), path);
    case K::PageTooLarge: return msg(u"err_page_too_large").arg(n(0), n(1), n(2), path);
    case K::PageTooCoarse:
        return msg(u"err_page_too_coarse")
            .arg(n(0), paper_size(pt(0), pt(1)), pt(2) > 0 ? msg(u"err_apart").arg(mm(pt(2))) : QString(), n(1),
                 n(2));
    case K::PositionNotOnPage: return msg(u"err_position_not_on_page").arg(n(0), n(1));
    case K::PositionsLeaveNone: return msg(u"err_positions_leave_none").arg(n(2));
    case K::NotPositions: return msg(u"err_not_positions").arg(name);
    case K::NoLabelCatalogue: return msg(u"err_no_label_catalogue").arg(path);
    case K::NoFaceDetector:
        // The face module itself, with the loader's reason.
        if (!detail.isEmpty()) return msg(u"err_no_face_module").arg(path, name, detail);
        return msg(u"err_no_face_detector").arg(path, name);
    case K::NotALabelSheet: return msg(u"err_not_a_label_sheet").arg(name, path);
    case K::LabelPartOfSeveral: return msg(u"err_label_part_of_several").arg(name, n(0), detail);
    case K::NoLabels: return msg(u"err_no_labels").arg(name);
    case K::LabelMarginLeavesNoRoom: return msg(u"err_label_margin_no_room").arg(mm(pt(0)), name);
    case K::TooManyLabels: return msg(u"err_too_many_labels").arg(name, n(0));
    case K::PageOffset: return msg(u"err_page_offset").arg(mm(pt(1)), mm(pt(0)));
    case K::PageScale: {
        const auto percent = [&d](std::size_t i) {
            return i < d.numbers.size() ? decimal(double(d.numbers[i]) / 100, 2) : QString();
        };
        return msg(u"err_page_scale").arg(percent(1), percent(2), percent(0));
    }
    case K::CalibrationMismatch:
        return msg(u"err_calibration_mismatch").arg(mm(std::abs(pt(0))), mm(std::abs(pt(1))), mm(pt(2)));
    case K::PaperTooSmallToCalibrate: {
        const QString size = paper_size(pt(0), pt(1));
        const QString paper = paper_name(d.name);
        // A paper the library names by its size is not told twice.
        const bool by_size = paper == QString(size).replace(QChar(0xa0), u' ');
        return msg(u"err_paper_too_small_to_calibrate").arg(by_size ? size : paper + u" ("_s + size + u')');
    }
    case K::CalibrationNotPdf: return msg(u"err_calibration_not_pdf").arg(path);
    case K::CropOutsidePicture: return msg(u"err_crop_outside").arg(n(0), n(1), n(2), n(3), n(4), n(5));
    case K::EmptyCrop: return msg(u"err_empty_crop").arg(n(0), n(1), n(2), n(3));
    case K::BadTurn: return msg(u"err_bad_turn").arg(n(0));
    case K::NotADocument: return msg(u"err_not_a_document").arg(name, detail);
    case K::BadBound: break;
    }
    return what;
}

}  // namespace tessio
