// Start-up, the interface language, the message catalogue and the standard folders.
#include "tessio.h"

#include "app.h"
#include "error_text.h"
#include <tesslib/tesslib.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QSysInfo>
#include <QtGlobal>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tessio {

using namespace Qt::StringLiterals;

namespace {

QString g_lang = QStringLiteral("en");

using Table = QHash<QString, QString>;

Table spanish()
{
    return {
        {u"title"_s, u"Imagen a cuadrícula"_s},
        {u"load_image"_s, u"CARGAR IMAGEN"_s},
        {u"background"_s, u"FONDO"_s},
        {u"save_image"_s, u"GUARDAR IMAGEN"_s},
        {u"copy_image"_s, u"COPIAR"_s},
        {u"color_title"_s, u"Elegir color de fondo"_s},
        {u"open_title"_s, u"Seleccionar imagen"_s},
        {u"open_types"_s, u"Imágenes"_s},
        {u"open_all"_s, u"Todos los archivos"_s},
        {u"save_title"_s, u"Guardar imagen generada"_s},
        {u"lbl_cols"_s, u"COLUMNAS"_s},
        {u"lbl_rows"_s, u"FILAS"_s},
        {u"lbl_gap"_s, u"SEPARADOR"_s},
        {u"err_no_img"_s, u"Seleccioná una imagen de entrada."_s},
        {u"ok_msg"_s, u"Imagen guardada"_s},
        {u"copy_ok"_s, u"Imagen copiada al portapapeles"_s},
        {u"open_folder"_s, u"Abrir carpeta"_s},
        {u"view_image"_s, u"Ver imagen"_s},
        {u"transparent"_s, u"Transparente"_s},
        {u"preview_err"_s, u"No se pudo generar la vista previa."_s},
        {u"job_cancelled"_s, u"Cancelado"_s},
        {u"cancel"_s, u"Cancelar"_s},
        {u"progress_name"_s, u"Progreso de la cuadrícula"_s},
        {u"reset_bg_name"_s, u"Quitar color de fondo"_s},
        {u"lbl_quality"_s, u"CALIDAD %1"_s},
        {u"lbl_subsampling"_s, u"COLOR JPEG"_s},
        {u"tip_quality"_s, u"Calidad de un archivo %1 guardado, de 1 a 100 (75 por defecto)"_s},
        {u"lbl_lossless"_s, u"%1 sin pérdida"_s},
        {u"tip_lossless"_s, u"Guardar un archivo %1 sin pérdida, cada píxel como lo tiene la cuadrícula; la calidad indica entonces cuánto se trabaja por un archivo más chico"_s},
        {u"tip_subsampling"_s, u"Resolución del color de un JPEG: 4:4:4 mantiene nítidos los bordes de los separadores; 4:2:0 (por defecto) da archivos más pequeños"_s},
        {u"tip_open"_s, u"Abrir una imagen (%1)"_s},
        {u"tip_save"_s, u"Guardar la cuadrícula en un archivo (%1)"_s},
        {u"tip_copy"_s, u"Copiar la cuadrícula al portapapeles (%1)"_s},
        {u"tip_cancel"_s, u"Detener el trabajo en curso (%1)"_s},
        {u"grid_size"_s, u"%1 × %2 px"_s},
        {u"print_sheet"_s, u"IMPRIMIR HOJA"_s},
        {u"tip_print"_s, u"Imprimir copias en papel o guardarlas como PDF (%1)"_s},
        {u"sheet_title"_s, u"Imprimir hoja"_s},
        {u"sheet_preview_name"_s, u"Vista previa de la hoja"_s},
        {u"sheet_print"_s, u"Imprimir…"_s},
        {u"sheet_save_pdf"_s, u"Guardar PDF…"_s},
        {u"sheet_close"_s, u"Cerrar"_s},
        {u"sheet_width_of"_s, u"%1: ancho"_s},
        {u"sheet_height_of"_s, u"%1: alto"_s},
        {u"sheet_unit_of"_s, u"%1: unidad"_s},
        {u"sheet_custom"_s, u"Tamaño personalizado"_s},
        {u"sheet_paper"_s, u"Papel"_s},
        {u"sheet_orientation"_s, u"Orientación"_s},
        {u"sheet_automatic"_s, u"Automática (la que admite más)"_s},
        {u"sheet_portrait"_s, u"Vertical"_s},
        {u"sheet_landscape"_s, u"Horizontal"_s},
        {u"sheet_tile"_s, u"Tamaño de cada copia"_s},
        {u"sheet_tile_grid"_s, u"La cuadrícula de la imagen, %1 × %2"_s},
        {u"sheet_tile_wallet"_s, u"Billetera, %1"_s},
        {u"sheet_tile_natural"_s, u"El tamaño propio de la imagen"_s},
        {u"sheet_placement"_s, u"Imagen"_s},
        {u"sheet_fit"_s, u"Entera, ajustada a la copia"_s},
        {u"sheet_fill"_s, u"Llenando la copia, recortada"_s},
        {u"sheet_copies"_s, u"Copias en la hoja"_s},
        {u"sheet_as_many"_s, u"Las que quepan"_s},
        {u"sheet_skip"_s, u"Posiciones vacías al principio"_s},
        {u"sheet_margin"_s, u"Margen"_s},
        {u"sheet_gap"_s, u"Separación"_s},
        {u"sheet_marks"_s, u"Marcas de corte"_s},
        {u"sheet_mark_style"_s, u"Forma de las marcas de corte"_s},
        {u"sheet_marks_corners"_s, u"En las esquinas"_s},
        {u"sheet_marks_lines"_s, u"Líneas de guillotina en el margen"_s},
        {u"sheet_marks_gaps"_s, u"Líneas en medio de las separaciones"_s},
        {u"sheet_bleed"_s, u"Sangrado"_s},
        {u"sheet_bleed_tip"_s, u"Cuánto pasa la imagen el borde de cada copia, bajo el corte, al llenar: las separaciones crecen para tener dos. En una hoja de etiquetas reemplaza el sobrante de la plantilla; 0 lo deja."_s},
        {u"sheet_bleed_summary"_s, u"sangrado de %1\u00a0mm"_s},
        {u"sheet_bleed_across_down"_s, u"sangrado de %1\u00a0mm en horizontal y %2\u00a0mm en vertical"_s},
        {u"sheet_bleed_gaps"_s, u"(separaciones de %1\u00a0mm)"_s},
        {u"sheet_one_copy"_s, u"1 copia"_s},
        {u"sheet_n_copies"_s, u"%1 copias"_s},
        {u"sheet_summary"_s, u"%1 de %2 en %3 %4"_s},
        {u"sheet_skipped"_s, u"%1 saltadas"_s},
        {u"sheet_one_turned"_s, u"1 girada"_s},
        {u"sheet_turned"_s, u"%1 giradas"_s},
        {u"sheet_turn_to_fill"_s, u"Llenar el resto con copias giradas"_s},
        {u"sheet_turn_to_fill_tip"_s, u"Donde la cuadrícula deja lugar a la derecha o abajo, se agregan copias giradas un cuarto de vuelta, con la imagen girada."_s},
        {u"sheet_ppi"_s, u"%1\u00a0ppp"_s},
        {u"unit_mm"_s, u"mm"_s},
        {u"unit_cm"_s, u"cm"_s},
        {u"unit_in"_s, u"pulg."_s},
        {u"unit_pt"_s, u"pt"_s},
        {u"paper_letter"_s, u"Carta"_s},
        {u"paper_legal"_s, u"Legal"_s},
        {u"sheet_assumed"_s, u"La imagen no indica su resolución: se toma %1\u00a0ppp."_s},
        {u"sheet_portrait_word"_s, u"vertical"_s},
        {u"sheet_landscape_word"_s, u"horizontal"_s},
        {u"sheet_pages"_s, u"%1 páginas"_s},
        {u"sheet_soft"_s, u"A %1\u00a0ppp las copias saldrán borrosas."_s},
        {u"sheet_no_marks"_s, u"Sin margen ni separación no hay lugar para las marcas de corte: no se dibujan."_s},
        {u"sheet_printer_margin"_s, u"%1 no imprime a menos de %2\u00a0mm del borde del papel: con un margen de %3\u00a0mm las copias de los bordes pueden salir cortadas."_s},
        {u"sheet_too_large"_s, u"Una copia de %1 es más grande que el área imprimible de %2 (%3)."_s},
        {u"sheet_no_tile_size"_s, u"Una copia necesita un ancho y un alto mayores que 0."_s},
        {u"sheet_save_title"_s, u"Guardar la hoja como PDF"_s},
        {u"sheet_saved"_s, u"Hoja guardada"_s},
        {u"sheet_saved_to"_s, u"Hoja guardada en %1"_s},
        {u"sheet_printed"_s, u"Hoja enviada a la impresora"_s},
        {u"sheet_calibrate"_s, u"Calibrar impresora…"_s},
        {u"sheet_turn_left"_s, u"Girar un cuarto a la izquierda"_s},
        {u"sheet_turn_right"_s, u"Girar un cuarto a la derecha"_s},
        {u"sheet_zoom"_s, u"Ampliación"_s},
        {u"sheet_crop_reset"_s, u"Restablecer"_s},
        {u"sheet_crop_reset_tip"_s, u"La imagen centrada, sin girar y sin ampliar"_s},
        {u"sheet_view_tip"_s, u"Arrastrá la imagen en una copia para moverla dentro de ella; la rueda la amplía."_s},
        {u"sheet_document"_s, u"Documento"_s},
        {u"sheet_document_none"_s, u"Ninguno"_s},
        {u"sheet_find_face"_s, u"Buscar la cara"_s},
        {u"sheet_find_face_tip"_s, u"Ubicar la cara como pide la norma del documento: la altura de la cabeza, los ojos y la línea central"_s},
        {u"sheet_face_searching"_s, u"Buscando una cara…"_s},
        {u"sheet_face_none"_s, u"No se encontró ninguna cara: ubicá la imagen a mano."_s},
        {u"sheet_faces_several"_s, u"Se encontraron %1 caras: ubicá la imagen a mano."_s},
        {u"sheet_face_placed"_s, u"Cara encontrada y ubicada como pide el documento; arrastrala para ajustarla."_s},
        {u"sheet_face_not_exact"_s, u"Cara encontrada, pero demasiado cerca del borde de la imagen o demasiado chica en ella para ubicarla justo como pide el documento: revisá las guías."_s},
        {u"sheet_calibrated"_s, u"Calibrada: %1 (%2)"_s},
        {u"calibration_right"_s, u"%1\u00a0mm a la derecha"_s},
        {u"calibration_left"_s, u"%1\u00a0mm a la izquierda"_s},
        {u"calibration_down"_s, u"%1\u00a0mm abajo"_s},
        {u"calibration_up"_s, u"%1\u00a0mm arriba"_s},
        {u"calibration_across"_s, u"%1\u00a0% a lo ancho"_s},
        {u"calibration_along"_s, u"%1\u00a0% a lo largo"_s},
        {u"calibration_exact"_s, u"exacta"_s},
        {u"sheet_pdf_calibration"_s, u"Calibración de la impresora en el PDF"_s},
        {u"sheet_pdf_calibration_tip"_s, u"El PDF se mueve y escala como la impresora predeterminada lo necesita para este papel; sin marcar, queda exacto."_s},
        {u"calibration_title"_s, u"Calibración de la impresora, %1"_s},
        {u"calibration_p1"_s, u"Imprimí esta página a su tamaño real (100 %, sin ajustar a la página) y sin calibración. Después medí sobre el papel, en milímetros, con una buena regla:"_s},
        {u"calibration_p2"_s, u"• la distancia del centro de la cruz A al borde izquierdo del papel, y al borde de arriba;"_s},
        {u"calibration_p3"_s, u"• las mismas dos distancias para la cruz B;"_s},
        {u"calibration_p4"_s, u"• el largo impreso de la regla a lo ancho, de 0 a %1, y de la regla a lo largo, de 0 a %2."_s},
        {u"calibration_p5"_s, u"Escribí las seis medidas en la ventana que las pide: cada hoja impresa después en esta impresora y este papel se mueve y escala para compensarlas."_s},
        {u"calibration_measures_title"_s, u"Lo que mediste"_s},
        {u"calibration_measures_intro"_s, u"Medidas sobre la página impresa en %1, en milímetros:"_s},
        {u"calibration_a_left"_s, u"Cruz A, desde el borde izquierdo"_s},
        {u"calibration_a_top"_s, u"Cruz A, desde el borde de arriba"_s},
        {u"calibration_b_left"_s, u"Cruz B, desde el borde izquierdo"_s},
        {u"calibration_b_top"_s, u"Cruz B, desde el borde de arriba"_s},
        {u"calibration_ruler_across"_s, u"Regla a lo ancho (%1\u00a0mm), largo impreso"_s},
        {u"calibration_ruler_down"_s, u"Regla a lo largo (%1\u00a0mm), largo impreso"_s},
        {u"calibration_saved"_s, u"%1 calibrada para %2: %3"_s},
        {u"calibration_no_printer"_s, u"Elegí una impresora para calibrar: la calibración es de una impresora."_s},
        {u"sheet_labels"_s, u"Hoja de etiquetas"_s},
        {u"sheet_labels_search"_s, u"Buscar etiquetas"_s},
        {u"sheet_labels_search_hint"_s, u"Marca, número o tamaño: Avery L7160, redonda…"_s},
        {u"sheet_labels_list"_s, u"Hojas de etiquetas"_s},
        {u"sheet_labels_none"_s, u"No hay hojas de etiquetas instaladas (el paquete glabels-data las trae)."_s},
        {u"sheet_labels_choose"_s, u"Elegí una hoja de etiquetas de la lista."_s},
        {u"sheet_label_item"_s, u"%1: %2, %3"_s},
        {u"sheet_label_size"_s, u"La de la etiqueta: %1"_s},
        {u"sheet_label_round"_s, u"redonda de %1"_s},
        {u"sheet_label_oval"_s, u"ovalada de %1"_s},
        {u"sheet_label_cd"_s, u"CD de %1"_s},
        {u"sheet_label_cd_cut"_s, u"CD de %1 recortado a %2"_s},
        {u"sheet_one_label_count"_s, u"1 etiqueta"_s},
        {u"sheet_n_labels_count"_s, u"%1 etiquetas"_s},
        {u"sheet_one_label"_s, u"1 etiqueta de %1"_s},
        {u"sheet_n_labels"_s, u"%1 etiquetas de %2"_s},
        {u"sheet_one_round_label"_s, u"1 etiqueta redonda de %1"_s},
        {u"sheet_n_round_labels"_s, u"%1 etiquetas redondas de %2"_s},
        {u"sheet_one_oval_label"_s, u"1 etiqueta ovalada de %1"_s},
        {u"sheet_n_oval_labels"_s, u"%1 etiquetas ovaladas de %2"_s},
        {u"sheet_one_cd_label"_s, u"1 etiqueta de CD de %1"_s},
        {u"sheet_n_cd_labels"_s, u"%1 etiquetas de CD de %2"_s},
        {u"sheet_used"_s, u"Posiciones ya usadas"_s},
        {u"sheet_used_tip"_s, u"Las posiciones de la primera hoja que ya se usaron, contadas desde 1 fila por fila, con rangos: 1-5,9"_s},
        {u"sheet_used_count"_s, u"%1 usadas"_s},
        {u"preview_hint"_s, u"Abrí una imagen, arrastrala hasta acá o pegala"_s},
        {u"no_display"_s, u"tessio necesita una sesión gráfica: no están definidas ni DISPLAY ni WAYLAND_DISPLAY."_s},
        {u"usage"_s, u"Uso: %1 [IMAGEN]\n"
                     u"Hace una cuadrícula de copias de una imagen: abre IMAGEN, o empieza con la ventana vacía.\n"
                     u"Lee %2.\n"
                     u"\n"
                     u"  -h, --help     muestra esta ayuda y termina\n"
                     u"  -v, --version  muestra la versión y termina\n"_s},
        {u"not_readable"_s, u"No se abrió: '%1' no termina en la extensión de un formato de imagen que tessio lea (%2)."_s},
        {u"title_of"_s, u"%1 — Imagen a cuadrícula"_s},
        {u"pasted_image"_s, u"Imagen pegada"_s},
        {u"pasted_stem"_s, u"pegada"_s},
        {u"gap_unit"_s, u" px"_s},
        {u"tip_gap"_s, u"Ancho de las franjas entre las copias y alrededor de ellas, en píxeles"_s},
        {u"tip_reset_bg"_s, u"Quitar el color de fondo: las franjas quedan transparentes (blancas en un formato sin transparencia)"_s},
    };
}

Table english()
{
    return {
        {u"title"_s, u"Image to grid"_s},
        {u"load_image"_s, u"LOAD IMAGE"_s},
        {u"background"_s, u"BACKGROUND"_s},
        {u"save_image"_s, u"SAVE IMAGE"_s},
        {u"copy_image"_s, u"COPY"_s},
        {u"color_title"_s, u"Choose background color"_s},
        {u"open_title"_s, u"Select image"_s},
        {u"open_types"_s, u"Images"_s},
        {u"open_all"_s, u"All files"_s},
        {u"save_title"_s, u"Save generated image"_s},
        {u"lbl_cols"_s, u"COLUMNS"_s},
        {u"lbl_rows"_s, u"ROWS"_s},
        {u"lbl_gap"_s, u"SEPARATOR"_s},
        {u"err_no_img"_s, u"Please select an input image."_s},
        {u"ok_msg"_s, u"Image saved"_s},
        {u"copy_ok"_s, u"Image copied to clipboard"_s},
        {u"open_folder"_s, u"Open folder"_s},
        {u"view_image"_s, u"View image"_s},
        {u"transparent"_s, u"Transparent"_s},
        {u"preview_err"_s, u"Could not generate preview."_s},
        {u"job_cancelled"_s, u"Cancelled"_s},
        {u"cancel"_s, u"Cancel"_s},
        {u"progress_name"_s, u"Progress of the grid"_s},
        {u"reset_bg_name"_s, u"Remove background color"_s},
        {u"lbl_quality"_s, u"%1 QUALITY"_s},
        {u"lbl_subsampling"_s, u"JPEG COLOR"_s},
        {u"tip_quality"_s, u"Quality of a saved %1 file, 1 to 100 (75 by default)"_s},
        {u"lbl_lossless"_s, u"Lossless %1"_s},
        {u"tip_lossless"_s, u"Save a %1 file losslessly, every pixel as the grid has it; the quality then says how hard to work for a smaller file"_s},
        {u"tip_subsampling"_s, u"Color resolution of a JPEG: 4:4:4 keeps the separators' edges sharp; 4:2:0 (the default) makes smaller files"_s},
        {u"tip_open"_s, u"Open an image (%1)"_s},
        {u"tip_save"_s, u"Save the grid to a file (%1)"_s},
        {u"tip_copy"_s, u"Copy the grid to the clipboard (%1)"_s},
        {u"tip_cancel"_s, u"Stop the running job (%1)"_s},
        {u"grid_size"_s, u"%1 × %2 px"_s},
        {u"print_sheet"_s, u"PRINT SHEET"_s},
        {u"tip_print"_s, u"Print copies on paper, or save them as PDF (%1)"_s},
        {u"sheet_title"_s, u"Print sheet"_s},
        {u"sheet_preview_name"_s, u"Preview of the sheet"_s},
        {u"sheet_print"_s, u"Print…"_s},
        {u"sheet_save_pdf"_s, u"Save PDF…"_s},
        {u"sheet_close"_s, u"Close"_s},
        {u"sheet_width_of"_s, u"%1: width"_s},
        {u"sheet_height_of"_s, u"%1: height"_s},
        {u"sheet_unit_of"_s, u"%1: unit"_s},
        {u"sheet_custom"_s, u"Custom size"_s},
        {u"sheet_paper"_s, u"Paper"_s},
        {u"sheet_orientation"_s, u"Orientation"_s},
        {u"sheet_automatic"_s, u"Automatic (the one that holds more)"_s},
        {u"sheet_portrait"_s, u"Portrait"_s},
        {u"sheet_landscape"_s, u"Landscape"_s},
        {u"sheet_tile"_s, u"Tile size"_s},
        {u"sheet_tile_grid"_s, u"The picture's grid, %1 × %2"_s},
        {u"sheet_tile_wallet"_s, u"Wallet, %1"_s},
        {u"sheet_tile_natural"_s, u"The picture's own size"_s},
        {u"sheet_placement"_s, u"Picture"_s},
        {u"sheet_fit"_s, u"Whole, fitted to the tile"_s},
        {u"sheet_fill"_s, u"Filling the tile, cut to it"_s},
        {u"sheet_copies"_s, u"Copies on the sheet"_s},
        {u"sheet_as_many"_s, u"As many as fit"_s},
        {u"sheet_skip"_s, u"Empty positions first"_s},
        {u"sheet_margin"_s, u"Margin"_s},
        {u"sheet_gap"_s, u"Gap"_s},
        {u"sheet_marks"_s, u"Cut marks"_s},
        {u"sheet_mark_style"_s, u"Cut marks' style"_s},
        {u"sheet_marks_corners"_s, u"At the corners"_s},
        {u"sheet_marks_lines"_s, u"Guillotine lines in the margin"_s},
        {u"sheet_marks_gaps"_s, u"Lines along the gaps"_s},
        {u"sheet_bleed"_s, u"Bleed"_s},
        {u"sheet_bleed_tip"_s, u"How far a filled picture runs past each copy's edge, under the cut: the gaps grow to hold two. On a label sheet it replaces the template's waste; 0 keeps it."_s},
        {u"sheet_bleed_summary"_s, u"bleed %1\u00a0mm"_s},
        {u"sheet_bleed_across_down"_s, u"bleed %1\u00a0mm across, %2\u00a0mm down"_s},
        {u"sheet_bleed_gaps"_s, u"(gaps of %1\u00a0mm)"_s},
        {u"sheet_one_copy"_s, u"1 copy"_s},
        {u"sheet_n_copies"_s, u"%1 copies"_s},
        {u"sheet_summary"_s, u"%1 of %2 on %3 %4"_s},
        {u"sheet_skipped"_s, u"%1 skipped"_s},
        {u"sheet_one_turned"_s, u"1 turned"_s},
        {u"sheet_turned"_s, u"%1 turned"_s},
        {u"sheet_turn_to_fill"_s, u"Fill the rest with turned copies"_s},
        {u"sheet_turn_to_fill_tip"_s, u"Where the grid leaves room at the right or the bottom, copies turned a quarter are added there, the picture turned with them."_s},
        {u"sheet_ppi"_s, u"%1\u00a0ppi"_s},
        {u"unit_mm"_s, u"mm"_s},
        {u"unit_cm"_s, u"cm"_s},
        {u"unit_in"_s, u"in"_s},
        {u"unit_pt"_s, u"pt"_s},
        {u"paper_letter"_s, u"Letter"_s},
        {u"paper_legal"_s, u"Legal"_s},
        {u"sheet_assumed"_s, u"The picture states no resolution: taken as %1\u00a0ppi."_s},
        {u"sheet_portrait_word"_s, u"portrait"_s},
        {u"sheet_landscape_word"_s, u"landscape"_s},
        {u"sheet_pages"_s, u"%1 pages"_s},
        {u"sheet_soft"_s, u"At %1\u00a0ppi the copies will print soft."_s},
        {u"sheet_no_marks"_s, u"With no margin and no gap there is no room for cut marks: none are drawn."_s},
        {u"sheet_printer_margin"_s, u"%1 prints no nearer than %2\u00a0mm to the paper's edge: with a margin of %3\u00a0mm the copies along the edges may be cut."_s},
        {u"sheet_too_large"_s, u"A tile of %1 is larger than the printable area of %2 (%3)."_s},
        {u"sheet_no_tile_size"_s, u"A tile needs a width and a height above 0."_s},
        {u"sheet_save_title"_s, u"Save the sheet as PDF"_s},
        {u"sheet_saved"_s, u"Sheet saved"_s},
        {u"sheet_saved_to"_s, u"Sheet saved to %1"_s},
        {u"sheet_printed"_s, u"Sheet sent to the printer"_s},
        {u"sheet_calibrate"_s, u"Calibrate printer…"_s},
        {u"sheet_turn_left"_s, u"Turn a quarter left"_s},
        {u"sheet_turn_right"_s, u"Turn a quarter right"_s},
        {u"sheet_zoom"_s, u"Zoom"_s},
        {u"sheet_crop_reset"_s, u"Reset"_s},
        {u"sheet_crop_reset_tip"_s, u"The picture centred, upright and not zoomed"_s},
        {u"sheet_view_tip"_s, u"Drag the picture in a copy to move it in its tile; the wheel zooms it."_s},
        {u"sheet_document"_s, u"Document"_s},
        {u"sheet_document_none"_s, u"None"_s},
        {u"sheet_find_face"_s, u"Find the face"_s},
        {u"sheet_find_face_tip"_s, u"Place the face as the document's rule asks: the head's height, the eyes and the centre line"_s},
        {u"sheet_face_searching"_s, u"Looking for a face…"_s},
        {u"sheet_face_none"_s, u"No face found: place the picture by hand."_s},
        {u"sheet_faces_several"_s, u"%1 faces found: place the picture by hand."_s},
        {u"sheet_face_placed"_s, u"Face found and placed as the document asks; drag it to adjust."_s},
        {u"sheet_face_not_exact"_s, u"Face found, but too near the picture's edge or too small in it to be placed just as the document asks: check the guides."_s},
        {u"sheet_calibrated"_s, u"Calibrated: %1 (%2)"_s},
        {u"calibration_right"_s, u"%1\u00a0mm right"_s},
        {u"calibration_left"_s, u"%1\u00a0mm left"_s},
        {u"calibration_down"_s, u"%1\u00a0mm down"_s},
        {u"calibration_up"_s, u"%1\u00a0mm up"_s},
        {u"calibration_across"_s, u"%1\u00a0% across"_s},
        {u"calibration_along"_s, u"%1\u00a0% down"_s},
        {u"calibration_exact"_s, u"exact"_s},
        {u"sheet_pdf_calibration"_s, u"Printer's calibration in the PDF"_s},
        {u"sheet_pdf_calibration_tip"_s, u"The PDF is moved and scaled as the default printer needs for this paper; unchecked, it is exact."_s},
        {u"calibration_title"_s, u"Printer calibration, %1"_s},
        {u"calibration_p1"_s, u"Print this page at its actual size (100 %, not fitted to the page) and with no calibration. Then measure on the paper, in millimetres, with a good ruler:"_s},
        {u"calibration_p2"_s, u"• the distance of the centre of cross A from the paper's left edge, and from its top edge;"_s},
        {u"calibration_p3"_s, u"• the same two distances for cross B;"_s},
        {u"calibration_p4"_s, u"• the printed length of the ruler across the page, from 0 to %1, and of the ruler down the page, from 0 to %2."_s},
        {u"calibration_p5"_s, u"Enter the six figures in the window that asks for them: every sheet then printed on this printer and paper is moved and scaled to make up for them."_s},
        {u"calibration_measures_title"_s, u"What you measured"_s},
        {u"calibration_measures_intro"_s, u"Measured on the page printed on %1, in millimetres:"_s},
        {u"calibration_a_left"_s, u"Cross A, from the left edge"_s},
        {u"calibration_a_top"_s, u"Cross A, from the top edge"_s},
        {u"calibration_b_left"_s, u"Cross B, from the left edge"_s},
        {u"calibration_b_top"_s, u"Cross B, from the top edge"_s},
        {u"calibration_ruler_across"_s, u"Ruler across (%1\u00a0mm), printed length"_s},
        {u"calibration_ruler_down"_s, u"Ruler down (%1\u00a0mm), printed length"_s},
        {u"calibration_saved"_s, u"%1 calibrated for %2: %3"_s},
        {u"calibration_no_printer"_s, u"Choose a printer to calibrate: a calibration belongs to a printer."_s},
        {u"sheet_labels"_s, u"Label sheet"_s},
        {u"sheet_labels_search"_s, u"Find labels"_s},
        {u"sheet_labels_search_hint"_s, u"Maker, part or size: Avery L7160, round…"_s},
        {u"sheet_labels_list"_s, u"Label sheets"_s},
        {u"sheet_labels_none"_s, u"No label sheets are installed (the glabels-data package has them)."_s},
        {u"sheet_labels_choose"_s, u"Choose a label sheet from the list."_s},
        {u"sheet_label_item"_s, u"%1: %2, %3"_s},
        {u"sheet_label_size"_s, u"The label's: %1"_s},
        {u"sheet_label_round"_s, u"round %1"_s},
        {u"sheet_label_oval"_s, u"oval %1"_s},
        {u"sheet_label_cd"_s, u"CD %1"_s},
        {u"sheet_label_cd_cut"_s, u"CD %1 cut to %2"_s},
        {u"sheet_one_label_count"_s, u"1 label"_s},
        {u"sheet_n_labels_count"_s, u"%1 labels"_s},
        {u"sheet_one_label"_s, u"1 label of %1"_s},
        {u"sheet_n_labels"_s, u"%1 labels of %2"_s},
        {u"sheet_one_round_label"_s, u"1 round label of %1"_s},
        {u"sheet_n_round_labels"_s, u"%1 round labels of %2"_s},
        {u"sheet_one_oval_label"_s, u"1 oval label of %1"_s},
        {u"sheet_n_oval_labels"_s, u"%1 oval labels of %2"_s},
        {u"sheet_one_cd_label"_s, u"1 CD label of %1"_s},
        {u"sheet_n_cd_labels"_s, u"%1 CD labels of %2"_s},
        {u"sheet_used"_s, u"Positions already used"_s},
        {u"sheet_used_tip"_s, u"Positions of the first sheet already used, counted from 1 row by row, with ranges: 1-5,9"_s},
        {u"sheet_used_count"_s, u"%1 used"_s},
        {u"preview_hint"_s, u"Open a picture, drop one here, or paste one"_s},
        {u"no_display"_s, u"tessio needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set."_s},
        {u"usage"_s, u"Usage: %1 [PICTURE]\n"
                     u"Makes a grid of copies of a picture: opens PICTURE, or starts with an empty window.\n"
                     u"It reads %2.\n"
                     u"\n"
                     u"  -h, --help     print this help and exit\n"
                     u"  -v, --version  print the version and exit\n"_s},
        {u"not_readable"_s, u"Not opened: '%1' does not end in the extension of a picture format tessio reads (%2)."_s},
        {u"title_of"_s, u"%1 — Image to grid"_s},
        {u"pasted_image"_s, u"Pasted image"_s},
        {u"pasted_stem"_s, u"pasted"_s},
        {u"gap_unit"_s, u" px"_s},
        {u"tip_gap"_s, u"Width of the bands between the copies and around them, in pixels"_s},
        {u"tip_reset_bg"_s, u"Remove the background color: the bands become transparent (white in a format without transparency)"_s},
    };
}

Table with_errors(Table table, const QString& lang)
{
    table.insert(error_messages(lang));
    return table;
}

// The part of `name` before the first `separator`; "en" when nothing is left.
QString language_part(const QString& name, QChar separator)
{
    const QString lang = name.section(separator, 0, 0);
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

}  // namespace

QStringList valid_extensions()
{
    QStringList extensions;
    for (const tesslib::InputFormatInfo& format : tesslib::input_formats())
        for (const std::string& ext : format.extensions)
            extensions << QString::fromStdString(ext);
    return extensions;
}

bool has_valid_extension(const QString& path)
{
    const QString lower = path.toLower();
    for (const QString& ext : valid_extensions()) {
        if (lower.endsWith(ext))
            return true;
    }
    return false;
}

QString readable_format_names()
{
    QStringList names;
    for (const tesslib::InputFormatInfo& format : tesslib::input_formats())
        names << QString::fromStdString(format.name);
    return names.join(u", "_s);
}

QString lang_from_locale_name(const QString& name)
{
    // "C.UTF-8" is the C locale too: it names no language.
    const QString base = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (base.isEmpty() || base == u"C" || base == u"POSIX")
        return QStringLiteral("en");
    return language_part(base, QLatin1Char('_'));
}

QString lang_from_windows_name(const QString& name)
{
    return language_part(name, QLatin1Char('-'));
}

#ifdef Q_OS_WIN
QString _get_windows_lang()
{
    const LANGID id = GetUserDefaultUILanguage();
    wchar_t buffer[85] = {};
    if (LCIDToLocaleName(MAKELCID(id, SORT_DEFAULT), buffer, 85, 0) <= 0)
        return QStringLiteral("en");
    return lang_from_windows_name(QString::fromWCharArray(buffer));
}
#endif

QString _detect_lang()
{
#ifdef Q_OS_WIN
    return _get_windows_lang();
#else
    if (!std::setlocale(LC_ALL, ""))
        return QStringLiteral("en");
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (!name)
        return QStringLiteral("en");
    return lang_from_locale_name(QString::fromLocal8Bit(name));
#endif
}

void set_lang(const QString& lang)
{
    g_lang = lang;
}

const QHash<QString, QHash<QString, QString>>& messages()
{
    // The library's failures are worded beside the code that fills them in
    // (error_text.cpp).
    static const QHash<QString, Table> catalogue = {
        {QStringLiteral("es"), with_errors(spanish(), u"es"_s)},
        {QStringLiteral("en"), with_errors(english(), u"en"_s)},
    };
    return catalogue;
}

QString interface_lang()
{
    return messages().contains(g_lang) ? g_lang : QStringLiteral("en");
}

QLocale interface_locale()
{
    return QLocale(interface_lang());
}

namespace {

// `digits` (0-9 alone) in groups of three as `locale` writes a count.
QString grouped(QString digits, const QLocale& locale)
{
    // Qt 6.4 applies a language's least group of digits, two in Spanish, to
    // every group ("4294.967.296"): the groups are made here, of three, and
    // a number of four digits is grouped only where Qt groups 1000.
    const QString group = locale.groupSeparator();
    if (digits.size() > 4 || (digits.size() == 4 && locale.toString(1000).contains(group)))
        for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, group);
    return digits;
}

}  // namespace

QString whole_number(qlonglong value)
{
    const QLocale locale = interface_locale();
    const qulonglong magnitude = value < 0 ? qulonglong(-(value + 1)) + 1 : qulonglong(value);
    const QString digits = grouped(QString::number(magnitude), locale);
    return value < 0 ? locale.negativeSign() + digits : digits;
}

QString decimal_number(double value, int decimals)
{
    const QLocale locale = interface_locale();
    QString text = QString::number(std::abs(value), 'f', decimals);
    QString fraction;
    if (const qsizetype point = text.indexOf(u'.'); point >= 0) {
        fraction = text.mid(point + 1);
        text.truncate(point);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
    }
    const bool zero = fraction.isEmpty() && text == QStringLiteral("0");
    text = grouped(text, locale);
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + fraction;
    return value < 0 && !zero ? locale.negativeSign() + text : text;
}

bool install_qt_translations(const QString& folder)
{
    // Owned by the application object, so that none outlives it.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString lang = interface_lang();
    if (lang == u"en" || !QCoreApplication::instance())
        return false;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(u"qtbase_"_s + lang, from)
        || !QCoreApplication::installTranslator(translator.get()))
        return false;
    installed = translator.release();
    return true;
}

QString tk_msg(const QString& key)
{
    return messages().value(interface_lang()).value(key, key);
}

QString _get_pictures_dir()
{
    const QDir home = QDir::home();
    for (const QString& name : {u"Imágenes"_s, u"Images"_s, u"Pictures"_s}) {
        const QString path = home.filePath(name);
        if (QFileInfo(path).isDir())
            return path;
    }
    return home.path();
}

QString _resolve_base_path(const QString& app_dir)
{
    if (!app_dir.isEmpty()) {
        const QString data_dir = QDir::cleanPath(QDir(app_dir + u"/.."_s).filePath(QStringLiteral(TESSIO_DATA_SUBDIR)));
        if (QFileInfo(data_dir).isDir())
            return data_dir;
    }
    return QStringLiteral(TESSIO_SOURCE_ROOT);
}

QString _get_base_path()
{
    // Without an application object there is no executable folder to ask.
    return _resolve_base_path(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                           : QString());
}

bool is_version_option(const QString& arg)
{
    return arg == u"-v" || arg == u"--version";
}

bool is_help_option(const QString& arg)
{
    return arg == u"-h" || arg == u"--help";
}

QString program_name(const QString& argv0)
{
    const QString name = QFileInfo(argv0).completeBaseName();
    return name.isEmpty() ? QStringLiteral("tessio") : name;
}

QString version_line(const QString& argv0)
{
    return program_name(argv0) + u' ' + VERSION;
}

QString usage_text(const QString& argv0)
{
    return tk_msg(u"usage"_s).arg(program_name(argv0), readable_format_names());
}

QString initial_image(const QStringList& args)
{
    if (!args.isEmpty() && has_valid_extension(args.first()))
        return args.first();
    return {};
}

QString command_line_file(const QStringList& args)
{
    if (args.isEmpty() || args.first().startsWith(u'-'))
        return {};
    return args.first();
}

bool lacks_display(const QString& kernel, const QProcessEnvironment& env, const QStringList& args)
{
    if (kernel == u"winnt" || kernel == u"darwin")
        return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!env.value(QString::fromLatin1(name)).isEmpty())
            return false;
    }
    for (const QString& arg : args) {
        if (arg == u"-platform" || arg == u"--platform" || arg.startsWith(u"-platform=")
            || arg.startsWith(u"--platform="))
            return false;
    }
    return true;
}

int run(int argc, char* argv[])
{
    set_lang(_detect_lang());

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    const QString argv0 = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    if (!args.isEmpty() && (is_version_option(args.first()) || is_help_option(args.first()))) {
        const QString text = is_help_option(args.first()) ? usage_text(argv0) : version_line(argv0) + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // Qt would abort with a core dump, naming its platform plug-ins.
    if (lacks_display(QSysInfo::kernelType(), QProcessEnvironment::systemEnvironment(), args)) {
        std::fputs(tk_msg(u"no_display"_s).toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }

    qputenv("QT_LOGGING_RULES", "qt.gui.imageio.jpeg=false");

    QApplication application(argc, argv);
    install_qt_translations();
    App window;
    // Shown first: the reduced copy of the image is made while the window maps.
    window.show();
    // Once Qt has taken its own options (-platform, -style, ...) out.
    window.open_command_line(command_line_file(QCoreApplication::arguments().mid(1)));
    return application.exec();
}

}  // namespace tessio
