#pragma once

class QCoreApplication;
class QMessageBox;
class QDialogButtonBox;

// Qt's own words (file and print dialogs, standard buttons, context menus) in Portuguese, from
// the catalogue Debian's qt6-translations-l10n puts where Qt keeps its translations. Says on
// standard error when the catalogue is missing; the program then speaks Qt's English.
bool installQtPortuguese(QCoreApplication &application);

// The boxes whose captions are the system's own, "OK" and "Cancel", keep them whatever Qt's
// catalogue says.
void keepOkCancelCaptions(QMessageBox &box);
void keepOkCancelCaptions(QDialogButtonBox &buttons);
