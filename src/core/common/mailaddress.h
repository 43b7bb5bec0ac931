#pragma once

#include <QString>

// Whether the text is one plain mail address, "nome@exemplo.com.br": nothing that could end a
// header or add a recipient.
bool isMailAddress(const QString &text);
