#pragma once

#include <QList>
#include <QStringList>

class QDialog;
class QFormLayout;
class QPushButton;
class QTableWidget;
class QWidget;

// What the pages that keep a list of records share: a read-only table a row of which is chosen,
// the buttons under it, and the dialog that asks for one record.

// A table of these columns, named `objectName`, whose rows are chosen whole.
QTableWidget *makeRecordTable(const QString &objectName, const QStringList &columns);
// The page: the table, then the buttons in a row.
void layOutRecordPage(QWidget *page, QTableWidget *table, const QList<QPushButton *> &buttons);
// The dialog: the form, then OK and Cancel.
void layOutRecordDialog(QDialog *dialog, QFormLayout *form);
// Fills the table, a row each, and fits its columns.
void fillRecordTable(QTableWidget *table, const QList<QStringList> &rows);
// The spreadsheet to import, chosen by the user; empty when they cancel.
QString askForSpreadsheet(QWidget *parent, const QString &title);
