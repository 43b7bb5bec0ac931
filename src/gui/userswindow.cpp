/*
 * Shows four directory pages as tabs over one shared store, and imports old tables on request.
 * Showing the window, a change signalled by the watcher and the end of an import lead to the same
 * reload, which refreshes all four pages. The import opens a second store from the window's own
 * copy of the configuration and runs inside the click handler, so it pumps events itself while it
 * works.
 */
#include "userswindow.h"

#include "departmentspage.h"
#include "directorypage.h"
#include "legacy/paradoximport.h"
#include "look.h"
#include "portaluserspage.h"
#include "showerror.h"
#include "store/callstore.h"
#include "store/storewatcher.h"

#include <climits>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// The pages are made without a parent; the tab widget takes them over in addTab, and the layout
// hands the tab widget to the window, so no destructor has to delete them. The watcher is the
// window's child from the start.
UsersWindow::UsersWindow(CallStore &store, const StoreConfig &config, QWidget *parent)
    : QWidget(parent, Qt::Window), m_config(config),
      m_users(new DirectoryPage(store, Directory::Kind::Users)),
      m_extensions(new DirectoryPage(store, Directory::Kind::Extensions)),
      m_departments(new DepartmentsPage(store)), m_portal(new PortalUsersPage(store)),
      m_watcher(new StoreWatcher(store, this))
{
    setObjectName(QStringLiteral("UsersWindow"));
    setWindowTitle(QStringLiteral("Usuários"));
    setFont(interfaceFont());
    resize(560, 420);
    auto *tabs = new QTabWidget;
    tabs->addTab(m_users, QStringLiteral("&Usuários"));
    tabs->addTab(m_extensions, QStringLiteral("&Ramais"));
    tabs->addTab(m_departments, QStringLiteral("&Setores"));
    tabs->addTab(m_portal, QStringLiteral("&Portal"));
    auto *importOld = new QPushButton(QStringLiteral("Importar &tabelas antigas…"));
    importOld->setObjectName(QStringLiteral("importOldTables"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(importOld, 0, Qt::AlignLeft);

    // What another desk changes shows here too.
    connect(m_watcher, &StoreWatcher::changed, this, &UsersWindow::reload);
    connect(importOld, &QPushButton::clicked, this, &UsersWindow::importOldTables);
}

void UsersWindow::showEvent(QShowEvent *event)
{
    // Watching begins when the window is shown, not when it is built, and start is called again on
    // each later show.
    m_watcher->start();
    reload();
    QWidget::showEvent(event);
}

void UsersWindow::reload()
{
    m_users->reload();
    m_extensions->reload();
    m_departments->reload();
    m_portal->reload();
}

void UsersWindow::importOldTables()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("A pasta com Usuarios.DB e Tbl_Simples.db"));
    // An empty path means the folder dialog was cancelled.
    if (folder.isEmpty())
        return;
    // The null button text leaves the dialog without a cancel button.
    QProgressDialog progress(QStringLiteral("Importando as chamadas de %1…").arg(folder), QString(),
                             0, 100, this);
    progress.setWindowTitle(QStringLiteral("Importar tabelas antigas"));
    progress.setWindowModality(Qt::WindowModal);
    // Without this the dialog would wait some seconds before appearing.
    progress.setMinimumDuration(0);
    guarded(this, [&] {
        // A connection of its own: capture goes on storing between the import's batches.
        CallStore importing(m_config, QStringLiteral("importacao"));
        const ParadoxImportResult result =
            importParadoxFolder(importing, folder, [&](qint64 done, qint64 total) {
                progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
                progress.setValue(int(done));
                // The import holds the interface's thread, so the windows repaint only if events
                // are handled here.
                QCoreApplication::processEvents();
            });
        progress.close();
        // Reloaded directly, so the imported entries are in the pages before the summary is shown.
        reload();
        QMessageBox::information(this, QStringLiteral("Importar tabelas antigas"),
                                 result.summary());
    });
}
