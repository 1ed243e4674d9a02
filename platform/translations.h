#pragma once
// The toolkit's own texts (the right-click menu of a text box, the buttons
// of its dialogs) in Japanese, as the program's own texts are.

namespace kv {

// Loads Qt's Japanese translation (qtbase_ja, from Qt's translations
// folder, Debian's qt6-translations-l10n) into the running application,
// once. Call it right after the QApplication is
// made. Returns false when the base translation is not installed: the
// toolkit's texts then stay in English and nothing else changes.
bool InstallToolkitTranslations();

} // namespace kv
