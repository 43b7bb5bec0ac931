#include "tariffswindow.h"

#include "call/quotedtext.h"
#include "capture/ratingpass.h"
#include "files/tarifffile.h"
#include "imp_por_senha.h"
#include "look.h"
#include "recordlist.h"
#include "showerror.h"
#include "store/callstore.h"
#include "store/tarifftable.h"
#include "ui_tariffswindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

namespace {

constexpr int kClassColumn = 0;
constexpr int kPriceColumn = 1;
constexpr int kMinimumColumn = 2;
constexpr int kIncrementColumn = 3;
constexpr int kFromColumn = 4;

// Asks for one tariff row; the caller stores it.
std::optional<Tariff> askTariff(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Incluir tarifa"));
    auto *callClass = new QComboBox;
    for (const char *code :
         {"LOCAL", "VC1", "VC2", "VC3", "LDN", "LDI", "GRATUITA", "ESPECIAL", "A_COBRAR"})
        callClass->addItem(QString::fromLatin1(code));
    auto *price = new QLineEdit(QStringLiteral("0,00"));
    auto *minimum = new QSpinBox;
    minimum->setRange(0, kMaxTariffSeconds);
    minimum->setValue(30);
    auto *increment = new QSpinBox;
    increment->setRange(0, kMaxTariffSeconds);
    increment->setValue(6);
    auto *from = new QDateEdit(QDate::currentDate());
    from->setCalendarPopup(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Classe"), callClass);
    form->addRow(QStringLiteral("Preço por minuto (R$)"), price);
    form->addRow(QStringLiteral("Mínimo (segundos)"), minimum);
    form->addRow(QStringLiteral("Incremento (segundos)"), increment);
    form->addRow(QStringLiteral("Vigência"), from);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const auto perMinute = Money::fromText(price->text());
    if (!perMinute) {
        showError(
            parent,
            QStringLiteral("O preço por minuto %1 não é um valor").arg(quotedText(price->text())));
        return std::nullopt;
    }
    if (const QString fault = perMinuteFault(*perMinute); !fault.isEmpty()) {
        showError(parent,
                  QStringLiteral("O preço por minuto %1 %2").arg(quotedText(price->text()), fault));
        return std::nullopt;
    }
    return Tariff{*classFromCode(callClass->currentText()), *perMinute, minimum->value(),
                  increment->value(), from->date()};
}

} // namespace

TariffsWindow::TariffsWindow(CallStore &store, TFrmImporSenha &reportForm, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::TariffsWindow>()), m_store(store),
      m_reportForm(reportForm), m_rating(new RatingPass(store, 0, this))
{
    m_ui->setupUi(this);
    setFont(interfaceFont());
    resize(620, 380);
    m_ui->table->setHorizontalHeaderLabels(
        {QStringLiteral("Classe"), QStringLiteral("Preço por minuto"), QStringLiteral("Mínimo"),
         QStringLiteral("Incremento"), QStringLiteral("Vigência")});
    const QDate today = QDate::currentDate();
    m_ui->inicio->setDate(QDate(today.year(), today.month(), 1));
    m_ui->fim->setDate(today);
    connectControls();
}

TariffsWindow::~TariffsWindow() = default;

void TariffsWindow::connectControls()
{
    connect(m_ui->table, &QTableWidget::itemChanged, this, &TariffsWindow::cellEdited);
    connect(m_ui->add, &QPushButton::clicked, this, &TariffsWindow::addTariff);
    connect(m_ui->remove, &QPushButton::clicked, this, &TariffsWindow::removeTariff);
    connect(m_ui->importFile, &QPushButton::clicked, this, &TariffsWindow::importFile);
    connect(m_ui->rerate, &QPushButton::clicked, this, &TariffsWindow::rerate);
    connect(m_rating, &RatingPass::finished, this, &TariffsWindow::rerated);
    connect(m_ui->bySector, &QPushButton::clicked, this, [this] { printCosts(true); });
    connect(m_ui->byUser, &QPushButton::clicked, this, [this] { printCosts(false); });
}

void TariffsWindow::showEvent(QShowEvent *event)
{
    reload();
    QWidget::showEvent(event);
}

void TariffsWindow::reload()
{
    const QSignalBlocker filling(m_ui->table);
    guarded(this, [&] {
        m_tariffs = TariffTable(m_store).tariffs();
        m_ui->table->setRowCount(int(m_tariffs.size()));
        for (int row = 0; row < int(m_tariffs.size()); ++row) {
            const Tariff &tariff = m_tariffs[std::size_t(row)];
            const QString texts[] = {classCode(tariff.callClass), tariff.perMinute.toMoneyText(),
                                     QString::number(tariff.minimumSeconds),
                                     QString::number(tariff.incrementSeconds),
                                     tariff.from.toString(QStringLiteral("dd/MM/yyyy"))};
            for (int column = 0; column < 5; ++column) {
                auto *item = new QTableWidgetItem(texts[column]);
                // The class and the date say which tariff a row is.
                if (column == kClassColumn || column == kFromColumn)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                m_ui->table->setItem(row, column, item);
            }
        }
    });
}

void TariffsWindow::cellEdited(QTableWidgetItem *item)
{
    const int row = item->row();
    if (row < 0 || row >= int(m_tariffs.size()))
        return;
    Tariff tariff = m_tariffs[std::size_t(row)];
    const QString typed = item->text().trimmed();
    const QString which =
        QStringLiteral("%1 de %2")
            .arg(classCode(tariff.callClass), tariff.from.toString(QStringLiteral("dd/MM/yyyy")));
    QString wrong;
    if (item->column() == kPriceColumn) {
        QString amount = typed;
        if (amount.startsWith(QStringLiteral("R$")))
            amount = amount.mid(2).trimmed();
        const std::optional<Money> perMinute = Money::fromText(amount);
        if (!perMinute)
            wrong = QStringLiteral("O preço por minuto %1 não é um valor, como 0,25")
                        .arg(quotedText(typed));
        else if (const QString fault = perMinuteFault(*perMinute); !fault.isEmpty())
            wrong = QStringLiteral("O preço por minuto %1 %2").arg(quotedText(typed), fault);
        else
            tariff.perMinute = *perMinute;
    } else {
        bool ok = false;
        const int seconds = typed.toInt(&ok);
        const bool minimum = item->column() == kMinimumColumn;
        if (!ok || seconds < 0 || seconds > kMaxTariffSeconds) {
            wrong = QStringLiteral("%1 %2 não é um número de segundos de 0 a %3")
                        .arg(minimum ? QStringLiteral("O mínimo") : QStringLiteral("O incremento"),
                             quotedText(typed))
                        .arg(kMaxTariffSeconds);
        } else {
            (minimum ? tariff.minimumSeconds : tariff.incrementSeconds) = seconds;
        }
    }
    const auto show = [&](const Tariff &shown) {
        const QSignalBlocker quiet(m_ui->table);
        m_ui->table->item(row, kPriceColumn)->setText(shown.perMinute.toMoneyText());
        m_ui->table->item(row, kMinimumColumn)->setText(QString::number(shown.minimumSeconds));
        m_ui->table->item(row, kIncrementColumn)->setText(QString::number(shown.incrementSeconds));
    };
    if (!wrong.isEmpty()) {
        show(m_tariffs[std::size_t(row)]);
        say(wrong + QStringLiteral(": a tarifa %1 ficou como estava.").arg(which), true);
        return;
    }
    bool stored = false;
    guarded(this, [&] {
        TariffTable(m_store).importTariffs({tariff});
        stored = true;
    });
    if (stored)
        m_tariffs[std::size_t(row)] = tariff;
    show(m_tariffs[std::size_t(row)]);
    if (stored) {
        say(QStringLiteral("Tarifa %1 gravada: %2 por minuto, mínimo %3 s, incremento %4 s. As "
                           "chamadas já guardadas mudam de custo com \"Recalcular\".")
                .arg(which, tariff.perMinute.toMoneyText())
                .arg(tariff.minimumSeconds)
                .arg(tariff.incrementSeconds),
            false);
    }
}

void TariffsWindow::say(const QString &message, bool wrong)
{
    m_ui->message->setText(message);
    QPalette palette = m_ui->message->palette();
    palette.setColor(QPalette::WindowText,
                     wrong ? QColor(0xb0, 0x00, 0x20)
                           : QApplication::palette().color(QPalette::WindowText));
    m_ui->message->setPalette(palette);
}

void TariffsWindow::addTariff()
{
    const std::optional<Tariff> tariff = askTariff(this);
    if (!tariff)
        return;
    guarded(this, [&] {
        TariffTable(m_store).importTariffs({*tariff});
        reload();
    });
}

void TariffsWindow::removeTariff()
{
    const int row = m_ui->table->currentRow();
    if (row < 0)
        return;
    const QString callClass = m_ui->table->item(row, 0)->text();
    const QDate from =
        QDate::fromString(m_ui->table->item(row, 4)->text(), QStringLiteral("dd/MM/yyyy"));
    if (QMessageBox::question(this, QStringLiteral("Excluir"),
                              QStringLiteral("Excluir a tarifa %1 de %2?")
                                  .arg(callClass, m_ui->table->item(row, 4)->text())) !=
        QMessageBox::Yes)
        return;
    guarded(this, [&] {
        TariffTable(m_store).removeTariff(*classFromCode(callClass), from);
        reload();
    });
}

void TariffsWindow::importFile()
{
    const QString path = askForSpreadsheet(this, QStringLiteral("Importar tarifas"));
    if (path.isEmpty())
        return;
    guarded(this, [&] {
        TariffTable(m_store).importTariffs(readTariffFile(path));
        reload();
    });
}

void TariffsWindow::rerate()
{
    // Batch by batch between events: this process may be the one capturing.
    m_ui->rerate->setEnabled(false);
    CallRating::Batch period;
    period.inicio = m_ui->inicio->date();
    period.fim = m_ui->fim->date();
    m_rating->start(period);
}

void TariffsWindow::rerated(const QString &failure)
{
    m_ui->rerate->setEnabled(true);
    if (!failure.isEmpty()) {
        showError(this, failure);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Recalcular"),
                             QStringLiteral("Classe e custo calculados de novo para o período."));
}

void TariffsWindow::printCosts(bool bySector)
{
    ReportRequest request;
    request.kind = bySector ? ReportRequest::Kind::CustosSetor : ReportRequest::Kind::CustosUsuario;
    request.inicio = m_ui->inicio->date();
    request.fim = m_ui->fim->date();
    guarded(this, [&] { m_reportForm.preview(request, this); });
}
