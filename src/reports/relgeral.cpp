/*
 * Sets up the report dialog's name, title and starting size.
 */
#include "reports/relgeral.h"

TFrnrelGeral::TFrnrelGeral(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrnrelGeral"));
    setWindowTitle(QStringLiteral("Relatórios Gerais"));
    // Flags given explicitly replace the defaults.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(400, 168);
}
