#include "look.h"

QFont interfaceFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QIcon crispIcon(const QString &name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/%1.png").arg(name));
    icon.addFile(QStringLiteral(":/%1@2x.png").arg(name));
    return icon;
}
