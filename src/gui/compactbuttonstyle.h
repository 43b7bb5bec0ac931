#pragma once

#include <QProxyStyle>

// Push buttons whose caption may use the whole button, frame included: the main window's port
// buttons were drawn 65 pixels wide for "Fechar Porta", which takes 64 at 8 points of Arial's
// metrics.
class CompactButtonStyle : public QProxyStyle
{
public:
    explicit CompactButtonStyle(QObject *parent);

    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget) const override;
};
