/*
 * Gives a push button's caption the button's whole rectangle and leaves the other elements to a
 * base style created from the application style's name.
 */
#include "compactbuttonstyle.h"

#include <QApplication>
#include <QStyleOption>

CompactButtonStyle::CompactButtonStyle(QObject *parent) : QProxyStyle(QApplication::style()->name())
{
    setParent(parent);
}

QRect CompactButtonStyle::subElementRect(SubElement element, const QStyleOption *option,
                                         const QWidget *widget) const
{
    if (element == SE_PushButtonContents)
        return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
}
