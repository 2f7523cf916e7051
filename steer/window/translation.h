// Qt's own texts (the buttons and labels of its standard dialogs and questions) in
// German, as every text of the program is.
#pragma once

namespace orvalis {

// Installs Qt's German translation (qtbase_de, from Qt's translations folder) in the
// application. False where it is not installed; Qt's texts then stay English.
bool UseGermanQtTexts();

}  // namespace orvalis
