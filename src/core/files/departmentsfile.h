#pragma once

#include "store/departments.h"

// A spreadsheet file of departments (Setor;Email_Gestor;Orcamento_Mensal), a header line first,
// the budget in reais ("1500,00", or empty for none). All or nothing: a bad line throws Failure
// naming the file, the line and the reason, and nothing changes.
Departments::Counts importDepartmentsFile(Departments &departments, const QString &path);
