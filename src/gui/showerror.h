#pragma once

#include <exception>
#include <QString>

class QWidget;

// The program's title: the executable's name without folder and extension, every letter after
// the first in lower case.
QString applicationTitle(const QString &programPath);
// The title of this program.
QString applicationTitle();

// The one error box: critical icon, the program's title, the message with a full stop added when
// its last character sorts after ".", and "OK".
void showError(QWidget *parent, const QString &message);
QString errorText(const QString &message);

// Runs an operator's action; whatever it throws is shown and the program goes on.
template <typename Action> void guarded(QWidget *parent, Action &&action)
{
    try {
        action();
    } catch (const std::exception &error) {
        showError(parent, QString::fromStdString(error.what()));
    }
}
