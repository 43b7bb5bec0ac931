/*
 * Builds the wizard's five pages and fills their fields with the settings already in use. Each
 * builder stores its widgets in the FirstSteps members that the problem methods read later, so a
 * page has to be built before its answers can be checked. The pages are CheckedPage objects, which
 * call the function they were given when the user goes on, and stay put while it returns a
 * sentence. First values come either from found(), which reads the settings file with a fallback,
 * or from m_defaults, the settings handed to the wizard.
 */
#include "firststeps.h"

#include "linewords.h"
#include "record/layoutfile.h"

#include "settings/settingsfile.h"

#include <functional>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

struct LinkKind
{
    const char *value; // as [Input] kind writes it
    const char *caption;
};

// The order of the rows matters: a row's number is also the index of its fields in m_linkPages and
// the number of the InputSettings::Kind that linkPage() selects at the start. A row moved here
// alone would bring up the fields of another link.
constexpr LinkKind kLinkKinds[] = {
    {"serial", "Porta serial"},
    {"tcp-client", "TCP: o Bilhetador conecta-se à central"},
    {"tcp-server", "TCP: a central conecta-se ao Bilhetador"},
    {"folder", "Pasta onde a central grava arquivos de bilhetes"},
};

// A page that says, under its fields, why its answers cannot go on, and stays until they can.
class CheckedPage : public QWizardPage
{
public:
    // The label gets a parent only when addProblemLine() puts it in the page's layout. Shown
    // before that, it would open as a window of its own.
    explicit CheckedPage(std::function<QString()> problem)
        : m_problem(std::move(problem)), m_said(new QLabel)
    {
        m_said->setObjectName(QStringLiteral("problem"));
        m_said->setWordWrap(true);
        m_said->setStyleSheet(QStringLiteral("color: #a00000"));
        m_said->hide();
    }
    // Goes under the page's own layout, once it has one.
    void addProblemLine() { layout()->addWidget(m_said); }

    // QWizard calls this on "Avançar" and on "Concluir", and false keeps the page. The text is set
    // anew at each try, so an answer put right also clears the old message. Without a function to
    // ask, the page lets the user go on.
    bool validatePage() override
    {
        const QString problem = m_problem ? m_problem() : QString();
        m_said->setText(problem);
        m_said->setVisible(!problem.isEmpty());
        return problem.isEmpty();
    }

private:
    std::function<QString()> m_problem;
    QLabel *m_said;
};

CheckedPage *newPage(const QString &title, const QString &subTitle,
                     std::function<QString()> problem = {})
{
    auto *page = new CheckedPage(std::move(problem));
    page->setTitle(title);
    page->setSubTitle(subTitle);
    return page;
}

// A line edit with a button that picks a file (or a folder) into it.
QWidget *withChooser(QLineEdit *edit, const QString &caption, bool folder)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    // Without its own margins the row lines up with the plain fields of the form.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *choose = new QPushButton(QStringLiteral("Escolher..."));
    layout->addWidget(edit, 1);
    layout->addWidget(choose);
    // The line edit is the connection's context, so the lambda, which holds a bare pointer to it,
    // goes when the field does. A cancelled dialog returns an empty string, and the field then
    // keeps what it had.
    QObject::connect(choose, &QPushButton::clicked, edit, [edit, caption, folder] {
        const QString chosen = folder
                                   ? QFileDialog::getExistingDirectory(edit, caption, edit->text())
                                   : QFileDialog::getOpenFileName(edit, caption, edit->text());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

// A sentence under a page's fields.
void addNote(QFormLayout *form, const QString &text)
{
    auto *note = new QLabel(text);
    note->setWordWrap(true);
    form->addRow(note);
}

// Joins two tables: `spellings` has the values with the text the settings file uses, and `words`
// the captions for the user. A spelling that `words` lacks keeps the caption of its own entry. The
// file's text goes in as item data, so a caption can be reworded without touching what the
// settings understand. When no value equals `chosen`, the box stays on its first item.
template <typename T, std::size_t N, std::size_t M>
void addSpellings(QComboBox *box, const Spelling<T> (&spellings)[N], const SpelledWord (&words)[M],
                  T chosen)
{
    for (const Spelling<T> &spelling : spellings) {
        const QString written = spelling.fileSpelling();
        QString caption = spelling.caption.toString();
        for (const SpelledWord &said : words) {
            // The two tables are matched by spelling, not by position, so they may differ in order
            // and length.
            if (written == QStringView(said.spelling))
                caption = QString::fromUtf8(said.caption);
        }
        box->addItem(caption, written);
        if (spelling.value == chosen)
            box->setCurrentIndex(box->count() - 1);
    }
}

// The TCP port the manual's examples and the simulator use.
constexpr int kDefaultTcpPort = 17520;

} // namespace

QWizardPage *FirstSteps::exchangePage()
{
    CheckedPage *page = newPage(QStringLiteral("A central"),
                                QStringLiteral("O fabricante e o modelo da central telefônica, "
                                               "que dizem como ela escreve os bilhetes."),
                                [this] { return exchangeProblem(); });
    m_layout = new QComboBox;
    for (const RecordLayout &layout : builtInLayouts())
        m_layout->addItem(QStringLiteral("%1 (%2)").arg(layout.exchange, layout.name), layout.name);
    // The empty data marks the choice that needs a file, and both the lambda below and
    // exchangeProblem() test for it. The item has to stay last, since count() - 1 selects it
    // further down.
    m_layout->addItem(QStringLiteral("Outra: um arquivo de leiaute"), QString());
    m_layoutFile = new QLineEdit;
    QWidget *fileRow = withChooser(m_layoutFile, QStringLiteral("Arquivo de leiaute"), false);
    // Adding the items has already selected the first, a built-in layout, so the row starts
    // disabled to match. The connection must come before setCurrentIndex() below, whose signal
    // enables the row when the last item is chosen. If the first item stays chosen there is no
    // signal, and none is needed.
    fileRow->setEnabled(false);
    connect(m_layout, &QComboBox::currentIndexChanged, fileRow,
            [this, fileRow] { fileRow->setEnabled(m_layout->currentData().toString().isEmpty()); });
    const QString layout = found(QStringLiteral("Input/layout"), m_defaults.input.layout);
    // A layout that matches no built-in name is taken for a file: the last item is selected and
    // the text goes into the field, where exchangeProblem() will check it.
    const int builtIn = m_layout->findData(layout);
    m_layout->setCurrentIndex(builtIn >= 0 ? builtIn : m_layout->count() - 1);
    if (builtIn < 0)
        m_layoutFile->setText(layout);
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("&Central:"), m_layout);
    form->addRow(QStringLiteral("Arquivo de &leiaute:"), fileRow);
    addNote(form, QStringLiteral("Intelbras, Leucotron e outras centrais sem leiaute "
                                 "embutido: escreva um arquivo de leiaute a partir de "
                                 "uma amostra (veja Centrais e leiautes, no manual) e "
                                 "escolha-o aqui."));
    page->addProblemLine();
    return page;
}

QWizardPage *FirstSteps::linkPage()
{
    CheckedPage *page = newPage(QStringLiteral("A ligação"),
                                QStringLiteral("Por onde os bilhetes chegam da central."),
                                [this] { return linkProblem(); });
    m_kind = new QComboBox;
    // linkProblem() compares the item data, not the caption. The captions have accents and need
    // fromUtf8(); the values are plain ASCII.
    for (const LinkKind &kind : kLinkKinds)
        m_kind->addItem(QString::fromUtf8(kind.caption), QString::fromLatin1(kind.value));
    m_linkPages = new QStackedWidget;
    connect(m_kind, &QComboBox::currentIndexChanged, m_linkPages, &QStackedWidget::setCurrentIndex);

    auto *serial = new QWidget;
    auto *serialForm = new QFormLayout(serial);
    m_serialPort = new QComboBox;
    // Editable, so that a port not listed at the moment can be typed in.
    m_serialPort->setEditable(true);
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        m_serialPort->addItem(
            port.description().isEmpty()
                ? port.systemLocation()
                : QStringLiteral("%1 (%2)").arg(port.systemLocation(), port.description()),
            port.systemLocation());
    }
    // The settings may name the port bare or by its path, while the list's data holds full
    // locations: "ttyS0" is looked up as "/dev/ttyS0".
    const QString port = m_defaults.input.serial.port;
    const int listed =
        m_serialPort->findData(port.contains(u'/') ? port : QStringLiteral("/dev/") + port);
    // A port that is not listed is still shown when the settings file names it, for the adapter
    // may just be unplugged, or when there is no port to offer instead. Otherwise the name is a
    // mere default, and the first port of this machine stays selected.
    if (listed >= 0)
        m_serialPort->setCurrentIndex(listed);
    else if (m_serialPort->count() == 0 ||
             m_found->value(QStringLiteral("ComPort"), QStringLiteral("port")))
        m_serialPort->setEditText(port);
    m_baudRate = new QComboBox;
    for (const int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        m_baudRate->addItem(QString::number(rate), QString::number(rate));
    m_baudRate->setCurrentText(QString::number(m_defaults.input.serial.baudRate));
    m_parity = new QComboBox;
    addSpellings(m_parity, kParitySpellings, kParityWords, m_defaults.input.serial.parity);
    m_flowControl = new QComboBox;
    addSpellings(m_flowControl, kFlowControlSpellings, kFlowControlWords,
                 m_defaults.input.serial.flowControl);
    serialForm->addRow(QStringLiteral("&Porta:"), m_serialPort);
    serialForm->addRow(QStringLiteral("&Velocidade:"), m_baudRate);
    serialForm->addRow(QStringLiteral("P&aridade:"), m_parity);
    serialForm->addRow(QStringLiteral("Controle de &fluxo:"), m_flowControl);

    auto *client = new QWidget;
    auto *clientForm = new QFormLayout(client);
    const bool network = m_defaults.input.kind == InputSettings::Kind::TcpClient ||
                         m_defaults.input.kind == InputSettings::Kind::TcpServer;
    // The configured port counts only when the link in use is TCP and the port is above 0. From a
    // serial or folder link both TCP pages start at 17520. They share this first value, but each
    // has its own box, so a change in one does not reach the other.
    const int tcpPort = network && m_defaults.input.network.port > 0 ? m_defaults.input.network.port
                                                                     : kDefaultTcpPort;
    // Taken from the file rather than from m_defaults, so a key the file lacks leaves the field
    // empty and the placeholder visible.
    m_host = new QLineEdit(found(QStringLiteral("Input/host")));
    m_host->setPlaceholderText(QStringLiteral("por exemplo 192.168.0.20 ou pabx.empresa.local"));
    m_clientPort = new QSpinBox;
    m_clientPort->setRange(1, 65535);
    m_clientPort->setValue(tcpPort);
    clientForm->addRow(QStringLiteral("&Endereço da central:"), m_host);
    clientForm->addRow(QStringLiteral("Porta &TCP:"), m_clientPort);

    auto *server = new QWidget;
    auto *serverForm = new QFormLayout(server);
    m_serverPort = new QSpinBox;
    // Low ports can be entered here; linkProblem() refuses those below 1024 and says why.
    m_serverPort->setRange(1, 65535);
    m_serverPort->setValue(tcpPort);
    m_allowed = new QLineEdit(found(QStringLiteral("Input/allowed")));
    m_allowed->setPlaceholderText(QStringLiteral("só esta máquina; por exemplo 192.168.0.10"));
    serverForm->addRow(QStringLiteral("Escutar na porta &TCP:"), m_serverPort);
    serverForm->addRow(QStringLiteral("&Endereço da central:"), m_allowed);

    auto *folder = new QWidget;
    auto *folderForm = new QFormLayout(folder);
    m_folder = new QLineEdit(found(QStringLiteral("Input/folder")));
    // A file without a pattern gives "*", which reads all files, since linkProblem() does not
    // accept a blank one.
    m_pattern = new QLineEdit(found(QStringLiteral("Input/pattern"), QStringLiteral("*")));
    folderForm->addRow(QStringLiteral("&Pasta:"),
                       withChooser(m_folder, QStringLiteral("Pasta dos bilhetes"), true));
    folderForm->addRow(QStringLiteral("&Arquivos:"), m_pattern);

    // Must follow the order of kLinkKinds, because the kind box switches this stack by index
    // alone.
    for (QWidget *each : {serial, client, server, folder})
        m_linkPages->addWidget(each);
    auto *layout = new QVBoxLayout(page);
    auto *kindRow = new QFormLayout;
    kindRow->addRow(QStringLiteral("&Ligação:"), m_kind);
    layout->addLayout(kindRow);
    layout->addWidget(m_linkPages);
    layout->addStretch();
    page->addProblemLine();
    // Done last, when the stack has its four pages: the signal of an earlier change would find no
    // page to switch to. Serial is number 0 and already current, so it sends no signal and its
    // page is showing anyway.
    m_kind->setCurrentIndex(int(m_defaults.input.kind));
    return page;
}

QWizardPage *FirstSteps::testPage()
{
    // No function is passed, so validatePage() lets the user go on whether or not a test was made.
    // There is then no message to place, and addProblemLine() is not called.
    QWizardPage *page =
        newPage(QStringLiteral("Teste"),
                QStringLiteral("As linhas que chegam no próximo minuto, ou as de um arquivo de "
                               "amostra, como o leiaute as lê. Pode avançar sem testar."));
    m_listen = new QPushButton(QStringLiteral("Escutar a central por um minuto"));
    auto *sample = new QPushButton(QStringLiteral("Ler um arquivo de amostra..."));
    m_output = new QPlainTextEdit;
    m_output->setReadOnly(true);
    // A long record stays on one line; wrapped, it would look like two lines received.
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(m_listen, &QPushButton::clicked, this, [this] {
        // One button both starts and stops: an existing m_link means the test is listening. Called
        // without an argument, listen() runs for 60 seconds, the minute the caption promises.
        if (m_link)
            stopListening();
        else
            listen();
    });
    connect(sample, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Amostra"));
        if (!path.isEmpty())
            checkSample(path);
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_listen);
    buttons->addWidget(sample);
    buttons->addStretch();
    // What the test hears is not heard again from an exchange that prints each record once.
    m_testNote = new QLabel(QStringLiteral(
        "O que a central envia durante o teste vai para o diário de recepção, como na captura: "
        "as chamadas ouvidas serão gravadas quando a captura começar, depois de Concluir."));
    m_testNote->setWordWrap(true);
    if (m_purpose == Purpose::Edit) {
        // The window's capture holds the link, and its journal is capture's alone.
        m_listen->setEnabled(false);
        m_testNote->setText(QStringLiteral(
            "A captura desta janela está usando a ligação: para escutar a central aqui, use "
            "Primeiros passos antes de abrir a captura. Um arquivo de amostra pode ser lido."));
    }
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addWidget(m_output, 1);
    layout->addWidget(m_testNote);
    return page;
}

QWizardPage *FirstSteps::sitePage()
{
    CheckedPage *page =
        newPage(QStringLiteral("O local"),
                QStringLiteral("O código de área dá a classe e o custo de cada chamada; sem ele as "
                               "chamadas são gravadas sem custo."),
                [this] { return siteProblem(); });
    m_areaCode = new QLineEdit(found(QStringLiteral("Tariff/areaCode")));
    // The validator only keeps out letters and a third digit. It has to let a half-typed code such
    // as "1" stand, so the full rule is left to siteProblem().
    m_areaCode->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,2}")), m_areaCode));
    m_areaCode->setPlaceholderText(QStringLiteral("por exemplo 11"));
    m_exitPrefix = new QLineEdit(m_defaults.store.pricing.plan.exitPrefix);
    // siteProblem() does not look at this field: the validator alone holds it to at most four
    // digits, and it may be blank.
    m_exitPrefix->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,4}")), m_exitPrefix));
    // Starts empty even over existing settings: it names a spreadsheet to import now, not a
    // setting to show again.
    m_tariffs = new QLineEdit;
    m_tariffs->setPlaceholderText(QStringLiteral("nenhuma: as tarifas podem vir depois"));
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("&Código de área (DDD):"), m_areaCode);
    form->addRow(QStringLiteral("&Dígitos de saída da central:"), m_exitPrefix);
    form->addRow(QStringLiteral("Planilha de &tarifas:"),
                 withChooser(m_tariffs, QStringLiteral("Planilha de tarifas"), false));
    // Empty when this machine has no copy of the example; the sentence that points to it is then
    // left out.
    const QString example = exampleTariffs();
    addNote(form, QStringLiteral("A planilha de tarifas tem as colunas Classe;Preco_Minuto;"
                                 "Minimo_Segundos;Incremento_Segundos;Vigencia.") +
                      (example.isEmpty() ? QString()
                                         : QStringLiteral(" Há um exemplo, com preços só para "
                                                          "experimentar, em %1.")
                                               .arg(example)));
    page->addProblemLine();
    return page;
}

QWizardPage *FirstSteps::usersPage()
{
    CheckedPage *page =
        newPage(QStringLiteral("Os usuários"),
                QStringLiteral("Os códigos de usuário com seus nomes e setores; podem vir depois, "
                               "pela janela Usuários."),
                [this] { return usersProblem(); });
    // As with the tariffs, a file to import and not a stored setting, so it starts empty and may
    // stay so.
    m_users = new QLineEdit;
    m_users->setPlaceholderText(QStringLiteral("depois"));
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Planilha de &usuários:"),
                 withChooser(m_users, QStringLiteral("Planilha de usuários"), false));
    // The path is the one in the settings the wizard was given. From the main window,
    // showFirstSteps() puts it there.
    addNote(form, QStringLiteral("Concluir grava o arquivo de configuração %1 e importa "
                                 "as planilhas escolhidas.")
                      .arg(m_defaults.filePath));
    page->addProblemLine();
    return page;
}
