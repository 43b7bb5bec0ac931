#pragma once

#include <QObject>

// The calls-by-code report's form: it holds the report query and the report, and is never shown
// itself.
class TFrmImporSenha : public QObject
{
    Q_OBJECT
public:
    explicit TFrmImporSenha(QObject *parent = nullptr);
};
