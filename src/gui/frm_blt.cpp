/*
 * Runs the main window, which lists the calls, opens and closes the capture link and gives access
 * to the other windows. The constructor sets up the widgets, and connectControls() then ties the
 * buttons, the link, the pipeline and a store watcher to the slots. New calls reach the list by
 * two ways: those the session's own pipeline stores are appended, while a change the watcher
 * reports makes the list be read again. The list is also read whole when the pipeline starts
 * storing, and only then does the watcher start.
 */
#include "frm_blt.h"

#include "capture/capturesession.h"
#include "common/failure.h"
#include "compactbuttonstyle.h"
#include "firststeps.h"
#include "folderdialog.h"
#include "input/folder/folderinput.h"
#include "input/network/networkinput.h"
#include "input/serial/comport.h"
#include "look.h"
#include "models/calllistmodel.h"
#include "networkdialog.h"
#include "qtportuguese.h"
#include "querywindow.h"
#include "relgeral.h"
#include "sessionalerts.h"
#include "settingswindow.h"
#include "setupdialog.h"
#include "showerror.h"
#include "statuspanel.h"
#include "store/capturedcalls.h"
#include "store/storewatcher.h"
#include "tariffswindow.h"
#include "ui_frm_blt.h"
#include "userswindow.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>

// The report, users, tariffs and query windows are created once, here, and their buttons show the
// same objects each time. The settings, link and first steps dialogs are instead created anew at
// each use.
TFrm_Blt::TFrm_Blt(CaptureSession &session, TFrmImporSenha &reportForm,
                   const RegionalSettings &regional, const StoreConfig &storeConfig,
                   const QString &settingsPath, const SessionAlerts &alerts, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TFrm_Blt>()), m_regional(regional),
      m_session(session), m_model(new CallListModel(session.store(), regional, this)),
      m_reportDialog(new TFrnrelGeral(reportForm, this)),
      m_usersWindow(new UsersWindow(session.store(), storeConfig, this)),
      m_tariffsWindow(new TariffsWindow(session.store(), reportForm, this)),
      m_queryWindow(new QueryWindow(session.store(), regional, this)), m_settingsPath(settingsPath)
{
    m_ui->setupUi(this);
    // The room left of the buttons, above the list.
    m_status = new StatusPanel(session, alerts, this);
    m_status->setGeometry(8, 8, 544, 257);
    setFont(interfaceFont());
    // setStyle() does not take ownership, so the window is made the style's parent and one object
    // serves both buttons.
    auto *compact = new CompactButtonStyle(this);
    m_ui->SpeedButton1->setStyle(compact);
    m_ui->Bot_Porta->setStyle(compact);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The status panel is placed by coordinates and not by a layout, so the window keeps one size.
    // The panel spans 8 to 552 across and 8 to 265 down.
    setFixedSize(785, 522);
    setWindowIcon(crispIcon(QStringLiteral("bilhetador")));

    QPalette maroon = m_ui->Bot_Fechar->palette();
    maroon.setColor(QPalette::ButtonText, QColor(0x80, 0x00, 0x00));
    m_ui->Bot_Fechar->setPalette(maroon);
    m_ui->Bot_Fechar->setIcon(crispIcon(QStringLiteral("nao")));
    // With the first focus here, F closes the window right away through the event filter installed
    // below.
    m_ui->Bot_Fechar->setFocus();

    // F closes while the list or the button has the focus: neither takes typed characters.
    m_ui->DBGrid1->installEventFilter(this);
    m_ui->Bot_Fechar->installEventFilter(this);
    if (!session.captures()) {
        // Another process captures for this station: this window lists, reports and deletes.
        m_ui->GroupBox2->setTitle(QStringLiteral("Porta Serial (serviço ativo)"));
        m_ui->SpeedButton1->setEnabled(false);
        m_ui->Bot_Porta->setEnabled(false);
    }
    // The model has to be set before setColumnWidths(): a header has no sections to size until its
    // view has a model.
    m_ui->DBGrid1->setModel(m_model);
    setColumnWidths();
    refreshLinkToolTip();
    addShortcuts();
    connectControls();
}

// The captions the window has always had carry no mnemonic: Alt and their first letter press
// them, as the tip says.
void TFrm_Blt::addShortcuts()
{
    for (const auto &[button, key] :
         {std::pair{m_ui->SpeedButton3, Qt::Key_R}, std::pair{m_ui->SpeedButton1, Qt::Key_S},
          std::pair{m_ui->Bot_Porta, Qt::Key_A}}) {
        const QKeySequence sequence(Qt::AltModifier | key);
        auto *shortcut = new QShortcut(sequence, this);
        // animateClick() does nothing on a disabled button, so Alt+S and Alt+A have no effect
        // while another process captures.
        connect(shortcut, &QShortcut::activated, button, &QPushButton::animateClick);
        button->setToolTip(sequence.toString(QKeySequence::NativeText));
    }
}

// Defined where Ui::TFrm_Blt is a complete type, which the unique_ptr needs to delete it.
TFrm_Blt::~TFrm_Blt() = default;

void TFrm_Blt::connectControls()
{
    connect(m_ui->Bot_Fechar, &QPushButton::clicked, this, &QWidget::close);
    // A plain QWidget does not close on Esc as a QDialog does, hence the shortcut.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    connect(m_ui->SpeedButton1, &QPushButton::clicked, this, &TFrm_Blt::SpeedButton1Click);
    connect(m_ui->Bot_Porta, &QPushButton::clicked, this, &TFrm_Blt::SpeedButton2Click);
    connect(m_ui->SpeedButton3, &QPushButton::clicked, this, &TFrm_Blt::SpeedButton3Click);
    connect(m_ui->usersButton, &QPushButton::clicked, this, &TFrm_Blt::showUsers);
    connect(m_ui->tariffsButton, &QPushButton::clicked, this, &TFrm_Blt::showTariffs);
    connect(m_ui->queryButton, &QPushButton::clicked, this, &TFrm_Blt::showQuery);
    connect(m_ui->settingsButton, &QPushButton::clicked, this, &TFrm_Blt::showSettings);
    connect(m_ui->firstStepsButton, &QPushButton::clicked, this, &TFrm_Blt::showFirstSteps);
    connect(m_ui->DBGrid1, &CallGrid::deletePressed, this, &TFrm_Blt::DBGrid1KeyDown);

    // The button's caption follows the link's own signals, so it is also right when the link opens
    // or closes without a click here.
    connect(&m_session.link(), &CallLink::afterOpen, this, &TFrm_Blt::ComPortAfterOpen);
    connect(&m_session.link(), &CallLink::afterClose, this, &TFrm_Blt::ComPortAfterClose);
    connect(&m_session.link(), &CallLink::afterOpen, m_status, &StatusPanel::linkOpened);
    connect(&m_session.link(), &CallLink::afterClose, m_status, &StatusPanel::linkClosed);
    connect(&m_session.pipeline(), &CapturePipeline::arrived, m_status,
            &StatusPanel::recordArrived);
    connect(&m_session.pipeline(), &CapturePipeline::callsStored, this, &TFrm_Blt::showStoredCalls);
    auto *watcher = new StoreWatcher(m_session.store(), this);
    connect(watcher, &StoreWatcher::changed, this, &TFrm_Blt::followOtherStations);
    connect(watcher, &StoreWatcher::changed, m_status, &StatusPanel::callsChanged);
    connect(&m_session.pipeline(), &CapturePipeline::callsStored, m_status,
            &StatusPanel::callsChanged);
    // Reading the whole list when storing starts takes in the calls that showStoredCalls() passed
    // over until then. The watcher is started last, so that its first signal finds a list already
    // loaded. When storing stops, the list is left as it is.
    connect(&m_session.pipeline(), &CapturePipeline::storingChanged, this,
            [this, watcher](bool storing) {
                if (!storing)
                    return;
                reloadCalls();
                refreshLinkToolTip();
                m_status->callsChanged();
                watcher->start();
            });
}

void TFrm_Blt::setColumnWidths()
{
    const QFontMetrics metrics = m_ui->DBGrid1->fontMetrics();
    const QFontMetrics titleMetrics = m_ui->DBGrid1->horizontalHeader()->fontMetrics();
    auto dateTimeWidth = [&](int column) {
        // Room for ten digits or for the column's title, whichever is wider, plus 4 pixels. With
        // digits 7 pixels wide and a title of 60, the column gets max(74, 64) = 74.
        return std::max(10 * metrics.horizontalAdvance(u'0') + 4,
                        titleMetrics.horizontalAdvance(CallListModel::columnName(column)) + 4);
    };
    // One width for each column, in the model's order. The loop below runs to ColumnCount, so a
    // column added to the model needs its width here, or the loop reads past the end of the array.
    const int widths[] = {80,
                          73,
                          58,
                          dateTimeWidth(CallListModel::DataFinal),
                          dateTimeWidth(CallListModel::HoraFinal),
                          69,
                          212,
                          88,
                          34};
    for (int column = 0; column < CallListModel::ColumnCount; ++column)
        m_ui->DBGrid1->setColumnWidth(column, widths[column]);
}

void TFrm_Blt::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Sent after the base class has accepted the event, so listeners hear of a close that is going
    // ahead.
    emit closed();
}

// Who captures, and when each station last received a record: a quiet one stands out.
void TFrm_Blt::refreshLinkToolTip()
{
    // Kept outside the try block, so the line saying who captures still appears when reading the
    // stations throws.
    QStringList lines;
    if (!m_session.captures())
        lines << QStringLiteral("A captura desta estação está com %1.")
                     .arg(m_session.captureHolder());
    try {
        // A closed store is not queried: it counts as having no stations, and the heading is left
        // out too.
        const auto stations = m_session.store().isOpen()
                                  ? CapturedCalls(m_session.store()).stationActivity()
                                  : QList<QPair<QString, QDateTime>>();
        if (!stations.isEmpty())
            lines << QStringLiteral("Último registro recebido:");
        for (const auto &[station, last] : stations) {
            lines << QStringLiteral("  %1: %2")
                         .arg(station, last.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        }
    } catch (const Failure &) {
        // The store's trouble is told elsewhere; the tip just says less.
    }
    m_ui->GroupBox2->setToolTip(lines.join(u'\n'));
}

bool TFrm_Blt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift and Alt do not matter, but Ctrl+F and Meta+F go on to the widget. Returning true
        // below keeps the letter from the list, which would otherwise use it to search its rows.
        const bool plainOrAlt = !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (key->key() == Qt::Key_F && plainOrAlt) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrm_Blt::ComPortAfterOpen()
{
    m_ui->Bot_Porta->setText(QStringLiteral("Fechar Porta"));
}

void TFrm_Blt::ComPortAfterClose()
{
    m_ui->Bot_Porta->setText(QStringLiteral("Abrir Porta"));
}

void TFrm_Blt::showSettings()
{
    SettingsWindow window(m_settingsPath, this);
    // Connected before exec(), which does not return until the window closes, so a save takes
    // effect while it is still open. The mask digits are the only saved setting applied here, and
    // the query window is told after the store has the new number.
    connect(&window, &SettingsWindow::saved, this, [this](const AppSettings &settings) {
        m_session.store().setMaskDigits(settings.store.maskDigits);
        m_queryWindow->followStoredCalls();
    });
    window.exec();
}

// The assistant over the settings the program runs with; what it writes counts from the next
// start, as the settings window's changes to the link and the store do.
void TFrm_Blt::showFirstSteps()
{
    // A copy, so the path can be set without touching the session's own settings.
    AppSettings settings = m_session.settings();
    settings.filePath = m_settingsPath;
    FirstSteps assistant(settings, FirstSteps::Purpose::Edit, this);
    if (assistant.exec() != QDialog::Accepted)
        return;
    QMessageBox::information(this, assistant.windowTitle(),
                             QStringLiteral("As respostas foram gravadas em %1. A central, a "
                                            "ligação e o local valem quando o programa abrir "
                                            "de novo.")
                                 .arg(m_settingsPath));
}

namespace {

// The settings dialog of the link's kind; what is accepted applies to the link at once.
class LinkSettingsDialog : public CallLinkVisitor
{
public:
    explicit LinkSettingsDialog(QWidget *parent) : m_parent(parent) {}

    // The link's accept() calls the overload for its own class, so the right dialog is found
    // without a cast or a test of the kind. A further class of link would need its own overload
    // here.
    void visit(ComPort &port) override { edit<SetupDialog>(port); }
    void visit(NetworkInput &network) override { edit<NetworkDialog>(network); }
    void visit(FolderInput &folder) override { edit<FolderDialog>(folder); }

private:
    // The three dialogs share these steps but no base class with settings(), hence the template.
    // Each Dialog must take and return the settings type its Link uses. A cancelled dialog leaves
    // the link untouched.
    template <typename Dialog, typename Link> void edit(Link &link)
    {
        Dialog dialog(link.settings(), m_parent);
        if (dialog.exec() == QDialog::Accepted)
            guarded(m_parent, [&] { link.applySettings(dialog.settings()); });
    }

    QWidget *m_parent;
};

} // namespace

void TFrm_Blt::SpeedButton1Click()
{
    LinkSettingsDialog dialog(this);
    m_session.link().accept(dialog);
}

void TFrm_Blt::SpeedButton2Click()
{
    guarded(this, [&] {
        // The state of the link decides, not the caption of the button. Opening goes through the
        // session, while closing goes straight to the link.
        if (m_session.link().connected())
            m_session.link().close();
        else
            m_session.openLink();
    });
}

void TFrm_Blt::SpeedButton3Click()
{
    // show() does nothing for a window that is already open, perhaps behind this one, so raise()
    // brings it to the front and activateWindow() asks for the keyboard focus. The users, tariffs
    // and query windows open in the same way.
    m_reportDialog->show();
    m_reportDialog->raise();
    m_reportDialog->activateWindow();
}

void TFrm_Blt::showUsers()
{
    m_usersWindow->show();
    m_usersWindow->raise();
    m_usersWindow->activateWindow();
}

void TFrm_Blt::showTariffs()
{
    m_tariffsWindow->show();
    m_tariffsWindow->raise();
    m_tariffsWindow->activateWindow();
}

void TFrm_Blt::showQuery()
{
    m_queryWindow->show();
    m_queryWindow->raise();
    m_queryWindow->activateWindow();
}

void TFrm_Blt::DBGrid1KeyDown()
{
    if (!m_session.store().isOpen() || m_model->rowCount() == 0)
        return;
    // The row selected now is the one deleted, whatever arrives while the box is open.
    const qint64 cod = m_model->codAt(m_ui->DBGrid1->currentIndex().row());
    // Without a current cell the index above has row -1. A cod of 0 is taken as no call, and the
    // question is not asked.
    if (cod == 0)
        return;
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"),
                        QStringLiteral("Deseja deletar o registro corrente ?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    keepOkCancelCaptions(confirm);
    // Enter deletes; Esc or closing the box counts as Cancel.
    confirm.setDefaultButton(QMessageBox::Ok);
    confirm.setEscapeButton(QMessageBox::Cancel);
    if (confirm.exec() != QMessageBox::Ok)
        return;
    // exec() ran an event loop of its own, in which showStoredCalls() may have moved the current
    // row and followOtherStations() may have reloaded the list. The row could now be another
    // call's, but the cod is not.
    guarded(this, [&] { m_model->deleteCall(cod); });
}

void TFrm_Blt::showStoredCalls(const QList<qint64> &cods)
{
    // While the pipeline catches up the list is read again once it is done.
    if (!m_session.pipeline().isStoring())
        return;
    m_model->appendCalls(cods);
    m_queryWindow->followStoredCalls();
    refreshLinkToolTip();
    // The selection moves to the newest call but stays in its column: with 40 calls and 2 more
    // appended, row 41 becomes current. Without a current cell the column is -1, and max() makes
    // it the first.
    const int column = std::max(0, m_ui->DBGrid1->currentIndex().column());
    m_ui->DBGrid1->setCurrentIndex(m_model->index(m_model->rowCount() - 1, column));
}

// Calls stored or deleted elsewhere: the list is read again, the selection kept on its call, or
// on the newest call when it was there.
void TFrm_Blt::followOtherStations()
{
    refreshLinkToolTip();
    m_queryWindow->followStoredCalls();
    // The row and its cod have to be read before the reload, which resets the model and with it
    // the current cell.
    const int row = m_ui->DBGrid1->currentIndex().row();
    // In a list of 40 calls row 39 is the newest. No selection, row -1, is treated the same way.
    const bool onNewest = row < 0 || row == m_model->rowCount() - 1;
    const qint64 cod = m_model->codAt(row);
    if (onNewest) {
        reloadCalls();
        return;
    }
    // reloadCalls() is not used here, as it would scroll to the top and then move the selection to
    // the newest call.
    m_model->reload();
    const int found = m_model->rowOf(cod);
    // The call may have a new row after the reload. If it was deleted elsewhere there is no row to
    // return to, and none is selected here.
    if (found >= 0)
        m_ui->DBGrid1->setCurrentIndex(m_model->index(found, 0));
}

void TFrm_Blt::reloadCalls()
{
    m_model->reload();
    // A reset header starts at the top while the view may keep its scroll position: move both.
    m_ui->DBGrid1->scrollToTop();
    // The list opens on the most recent call, in view once the reset list is laid out again.
    if (m_model->rowCount() > 0) {
        m_ui->DBGrid1->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
        // A zero timer fires once control is back in the event loop. The grid is its context, so
        // nothing runs if the grid is gone by then, and the current cell is read at that moment,
        // so a selection moved meanwhile is the one brought into view.
        QTimer::singleShot(0, m_ui->DBGrid1,
                           [grid = m_ui->DBGrid1] { grid->scrollTo(grid->currentIndex()); });
    }
}
