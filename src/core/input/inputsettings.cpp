/*
 * Loads the chosen layout, replacing its date order if the settings name one, and leaves the check
 * for problems to the settings of the chosen kind.
 */
#include "input/inputsettings.h"

#include "record/layoutfile.h"

RecordLayout InputSettings::recordLayout(const QString &layoutDirectory) const
{
    RecordLayout chosen = loadLayout(layout, layoutDirectory);
    if (dateOrder != DateOrder::AsFormat)
        chosen.setDateOrder(dateOrder);
    return chosen;
}

QStringList InputSettings::problems() const
{
    if (kind == Kind::Serial)
        return serial.problems();
    if (kind == Kind::Folder)
        return folder.problems();
    // Both TCP kinds end here.
    return network.problems();
}
