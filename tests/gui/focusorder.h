#pragma once

#include <QStringList>
#include <QWidget>

// The names among `named` in the order Tab reaches them, from the first of them, once round
// the window's focus chain.
inline QStringList focusOrder(QWidget *window, const QStringList &named)
{
    auto *first = window->findChild<QWidget *>(named.constFirst());
    QStringList reached;
    QWidget *widget = first;
    do {
        const QString name = widget->objectName();
        if ((widget->focusPolicy() & Qt::TabFocus) && named.contains(name) &&
            !reached.contains(name))
            reached << name;
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    return reached;
}
