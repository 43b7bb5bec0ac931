#include "relgeral.h"

#include "imp_por_senha.h"
#include "look.h"
#include "showerror.h"
#include "ui_relgeral.h"

#include <QKeyEvent>

TFrnrelGeral::TFrnrelGeral(TFrmImporSenha &reportForm, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TFrnrelGeral>()), m_reportForm(reportForm)
{
    m_ui->setupUi(this);
    setFont(interfaceFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    const QIcon ok = crispIcon(QStringLiteral("ok"));
    m_ui->BitBtn3->setIcon(ok);
    m_ui->BitBtn1->setIcon(ok);
    // Both buttons answer Enter: "Imprimir" from any other control, each when it has the focus.
    m_ui->BitBtn1->setAutoDefault(true);
    m_ui->BitBtn3->setAutoDefault(true);

    // Tab leaves a date picker instead of walking its day, month and year.
    m_ui->DtInicial->installEventFilter(this);
    m_ui->DtFinal->installEventFilter(this);

    for (QRadioButton *kind : {m_ui->porRamal, m_ui->porSenha, m_ui->geral})
        connect(kind, &QRadioButton::clicked, this, &TFrnrelGeral::RgTipoClick);
    connect(m_ui->BitBtn3, &QPushButton::clicked, this, &TFrnrelGeral::BitBtn3Click);
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &QDialog::hide);
}

TFrnrelGeral::~TFrnrelGeral() = default;

void TFrnrelGeral::showEvent(QShowEvent *event)
{
    // From hidden to shown: the period is yesterday and today.
    if (!event->spontaneous()) {
        const QDate today = QDate::currentDate();
        m_ui->DtInicial->setDate(today.addDays(-1));
        m_ui->DtFinal->setDate(today);
    }
    QDialog::showEvent(event);
}

void TFrnrelGeral::keyPressEvent(QKeyEvent *event)
{
    // There is no cancel button: Esc leaves the dialog as it is.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrnrelGeral::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            focusNextPrevChild(key == Qt::Key_Tab);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrnrelGeral::RgTipoClick()
{
    if (m_ui->porRamal->isChecked())
        m_ui->LbCaption->setText(QStringLiteral("Digite o Nr do Ramal"));
    else if (m_ui->porSenha->isChecked())
        m_ui->LbCaption->setText(QStringLiteral("Digite o Nr da Senha"));
}

std::optional<ReportRequest> TFrnrelGeral::request() const
{
    ReportRequest request;
    if (m_ui->porRamal->isChecked())
        request.kind = ReportRequest::Kind::PorRamal;
    else if (m_ui->porSenha->isChecked())
        request.kind = ReportRequest::Kind::PorSenha;
    else if (m_ui->geral->isChecked())
        request.kind = ReportRequest::Kind::Geral;
    else
        return std::nullopt;
    request.inicio = m_ui->DtInicial->date();
    request.fim = m_ui->DtFinal->date();
    request.code = m_ui->EdtRamal->text();
    return request;
}

void TFrnrelGeral::BitBtn3Click()
{
    const std::optional<ReportRequest> chosen = request();
    if (!chosen)
        return;
    guarded(this, [&] { emit previewOpened(m_reportForm.preview(*chosen, parentWidget())); });
}
