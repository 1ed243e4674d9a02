#pragma once
// The Windows font names the layouts and settings use ("ＭＳ ゴシック",
// "Times New Roman", "Small Fonts", ...) shown with the fonts installed
// here. The names are kept as written everywhere (fonts, settings); Qt's
// font substitution resolves them.

#include <QFont>
#include <QString>
#include <QStringList>

namespace kv {

// Maps each Windows font name to the best installed family (a Japanese
// gothic for the MS gothics, a Japanese mincho for the MS minchos, the
// Liberation or DejaVu family of the same kind for the Western ones).
// Call once at start, after the application object exists; later calls do
// nothing.
void InstallFontSubstitutions();

// A font as a layout names it: family as written, size in points, bold.
// Characters the family lacks (Japanese in a Western font) come from the
// Japanese gothic rather than from whatever the system picks first. Call
// InstallFontSubstitutions before the first DesignFont.
QFont DesignFont(const QString &family, double pointSize, bool bold = false);

// The installed family a font name is shown with here.
QString ResolvedFontFamily(const QString &family);

// The font names the user may choose from: the installed families and the
// Windows names that resolve to one of them, sorted, without duplicates.
QStringList InstalledFontFamilies();

} // namespace kv
