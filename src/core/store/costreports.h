#pragma once

#include "store/reportrows.h"

#include <memory>
#include <QDate>

class CallStore;

// What the calls of a period cost, per user and per department. A call's department is its
// user's, else its extension's, as the calls query has it: a code used in two departments has a
// row in each. Durations that do not read as times count as
// nothing; calls without a cost count in the calls but not in the cost.
//
// Per user, most expensive first: Cod_Usuario, Nome, Setor, Chamadas, Duracao, Custo.
std::unique_ptr<ReportRows> costsByUser(CallStore &store, QDate inicio, QDate fim);
// Per department, most expensive first, a row for the department (Setor, Chamadas_Setor,
// Duracao_Setor, Custo_Setor) followed by a row for each of its users (Usuario, Chamadas,
// Duracao, Custo). With `onlySetor`, that department alone.
std::unique_ptr<ReportRows> costsByDepartment(CallStore &store, QDate inicio, QDate fim,
                                              const QString &onlySetor = {});
