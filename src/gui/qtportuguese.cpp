/*
 * Loads Qt's Brazilian Portuguese catalogue into the application, and sets fixed captions on the
 * OK and Cancel buttons of single boxes.
 */
#include "qtportuguese.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

bool installQtPortuguese(QCoreApplication &application)
{
    // The application owns the translator, which must outlive this call because Qt looks texts up
    // in it for as long as it is installed.
    auto *translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_pt_BR"), folder)) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("O catálogo qtbase_pt_BR.qm do Qt não está em %1 (pacote "
                                    "qt6-translations-l10n): os diálogos do Qt falam inglês.")
                         .arg(folder)
                         .toLocal8Bit()
                         .constData());
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void keepOkCancelCaptions(QMessageBox &box)
{
    // button() returns null for a button the box was not given, so boxes with only one of the two
    // are accepted.
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("OK"));
    if (QAbstractButton *cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("Cancel"));
}

void keepOkCancelCaptions(QDialogButtonBox &buttons)
{
    if (QPushButton *ok = buttons.button(QDialogButtonBox::Ok))
        ok->setText(QStringLiteral("OK"));
    if (QPushButton *cancel = buttons.button(QDialogButtonBox::Cancel))
        cancel->setText(QStringLiteral("Cancel"));
}
