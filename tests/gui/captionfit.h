#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

// How much wider than the room its style gives it a fixed-size control's caption is drawn: 0 or
// less when it shows whole.
inline int captionOverflow(const QWidget *widget, QString text = QString())
{
    const QFontMetrics metrics = widget->fontMetrics();
    const QStyle *style = widget->style();
    if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text.isEmpty() ? button->text() : text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int needed = metrics.horizontalAdvance(QString(option.text).remove(u'&'));
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        return needed - room.width();
    }
    if (const auto *radio = qobject_cast<const QRadioButton *>(widget))
        return radio->sizeHint().width() - radio->width();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
        text = text.isEmpty() ? group->title() : text;
        return metrics.horizontalAdvance(text) + 2 * 8 - group->width();
    }
    const auto *label = qobject_cast<const QLabel *>(widget);
    text = text.isEmpty() ? label->text() : text;
    return metrics.horizontalAdvance(text.remove(u'&')) + 2 * label->margin() - label->width();
}
