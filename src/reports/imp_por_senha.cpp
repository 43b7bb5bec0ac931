#include "reports/imp_por_senha.h"

TFrmImporSenha::TFrmImporSenha(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("FrmImporSenha"));
}
