#pragma once

#include "call/callrow.h"
#include "regional/regionalsettings.h"
#include "store/reportrows.h"

#include <functional>
#include <memory>
#include <optional>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

class CallStore;

// The calls a person may see, whatever they ask for: those of the departments given (a call's
// department is its user's, else its extension's, as every front has it), of the extensions
// given and of the user codes given. A scope that gives none of them shows no call.
struct CallScope
{
    QStringList setores;
    QStringList ramais;
    QStringList codigos;
};

// Which calls a question is about: a period, both days included, and optionally one extension,
// one user code, one department, part of the dialled number, one class, one station, one
// direction (a call of unknown direction counts as outgoing, as it is priced) and only the
// calls not answered.
// What a row of the answer is: a call (its legs added up, shown beneath it), or each leg the
// exchange wrote of it (a ring group's extensions, each side of a transfer).
enum class CallView { Calls, Legs };
// "chamadas" and "pernas", as the portal's parameter `ver` and the query window name them.
QString callViewName(CallView view);
std::optional<CallView> callViewNamed(QStringView name);

struct CallFilter
{
    QDate inicio;
    QDate fim;
    QString ramal;
    QString codUsuario;
    QString setor; // the user's department, else the extension's
    QString numberPart;
    QString classe;
    QString estacao;
    QString direcao; // a Direction; empty for every direction
    bool onlyUnanswered = false;
    // Among the missed calls (incoming, not answered): every one, those returned, those not.
    enum class Missed { Any, All, Returned, NotReturned };
    Missed missed = Missed::Any;
    // Set: only the calls it allows, added to every other condition; unset: every call.
    std::optional<CallScope> scope;
    // Calls: a call is picked by its first leg and adds up those of its legs the filter picks.
    CallView view = CallView::Calls;

    // Every condition, the scope's included, as bytes that differ whenever the question does.
    QByteArray key() const;
};

// A call as the query shows it: with its station, class, cost and the names the directory gives.
struct QueriedCall
{
    CallRow call;
    QString estacao;
    QString classe;
    std::optional<qint64> custo; // ten-thousandths of a real
    QString nome;                // the user's name, else the extension's
    QString setor;
    // A missed call returned: the seconds from it to the call back. See CallQuery::returnText().
    std::optional<qint64> retorno;
    // A call of the calls view: its legs, the extension of the leg that answered last and of the
    // answered leg before it, which passed the call on. A leg as it is: 1 and its own extension
    // when answered.
    int pernas = 1;
    QString atendidaPor;
    QString transferidaPor;
};

// Answers about the calls a filter selects, from the store, without loading them all: a page of
// rows in any order, the totals, and the aggregates the charts draw.
class CallQuery
{
public:
    enum Column {
        Cod,
        Ramal,
        Tronco,
        DataFinal,
        HoraFinal,
        Duracao,
        NumeroDisc,
        CodUsuario,
        TipoChamada,
        Estacao,
        Classe,
        Custo,
        Nome,
        Setor,
        Pernas,
        AtendidaPor,
        TransferidaPor,
        ColumnCount
    };

    struct Totals
    {
        qint64 calls = 0;
        qint64 seconds = 0;
        qint64 costUnits = 0;
        qint64 incoming = 0;
        qint64 internal = 0;
        qint64 unanswered = 0;
        qint64 outgoing() const { return calls - incoming - internal; }
    };

    // A code (extension or user) with its name and what it adds up to.
    struct Ranked
    {
        QString code;
        QString nome;
        qint64 calls = 0;
        qint64 seconds = 0;
        qint64 costUnits = 0;
    };

    // What the calls of one user code in one department add up to.
    struct UserInDepartment
    {
        QString setor; // empty: none
        QString code;  // empty: calls made without a code
        QString nome;  // the user's
        qint64 calls = 0;
        qint64 seconds = 0;
        qint64 costUnits = 0;
    };

    // The missed calls of one extension in one department, and how many of them were returned.
    struct MissedFigures
    {
        QString setor; // empty: none
        QString ramal;
        QString nome; // the extension's
        qint64 missed = 0;
        qint64 returned = 0;
        qint64 returnSeconds = 0; // from each returned call to its call back, added up
        qint64 notReturned() const { return missed - returned; }
        // The mean time to return, in seconds; nothing when none was returned.
        std::optional<qint64> meanReturnSeconds() const;
    };

    enum class Measure { Calls, Seconds, Cost };

    CallQuery(CallStore &store, const CallFilter &filter);

    const CallFilter &filter() const { return m_filter; }

    // A column of a call as a screen shows it: dates and times in these formats, the cost as
    // money.
    static QString cellText(const QueriedCall &queried, Column column, const QString &dateFormat,
                            const QString &timeFormat);

    // Whether a missed call was returned, and how soon: "retornada em 0:05:12", "não retornada";
    // empty for a call that was not missed.
    static QString returnText(const QueriedCall &queried);

    // The export's header names, one a column.
    static QString columnName(Column column);
    // Over the column in a list: "Número discado".
    static QString columnTitle(Column column);

    Totals totals();
    // `limit` calls from `offset` in the order given; ties go by Cod.
    QList<QueriedCall> page(Column sortColumn, bool ascending, qint64 offset, int limit);
    // The same, for a result of `count` calls: past the middle the page is read backwards from the
    // end, so that the last pages come as fast as the first.
    QList<QueriedCall> pageOf(Column sortColumn, bool ascending, qint64 offset, int limit,
                              qint64 count);
    // The Cods of every call the filter selects, in the order given: a question's order kept so
    // that each page of it reads only its own calls.
    QList<qint64> orderedCods(Column sortColumn, bool ascending);
    // These calls, in this order; a Cod no longer stored is left out.
    QList<QueriedCall> callsWithCods(const QList<qint64> &cods);
    // Every call in time order, one at a time, without holding them.
    void forEach(const std::function<void(const QueriedCall &)> &visit);
    // The legs of a call the calls view shows, in the order the exchange wrote them: those the
    // filter's scope allows. A call of one leg is that leg.
    QList<QueriedCall> legsOf(const QueriedCall &call);

    // The calls in time order as report rows: the general report's columns.
    std::unique_ptr<ReportRows> reportRows(const RegionalSettings &regional);
    // The filter in words, for a report's heading: "Ramal 2001; setor Vendas".
    QString description() const;

    QList<QPair<QDate, qint64>> callsPerDay();
    QList<qint64> callsPerHour(); // 24 values
    // Each hour's incoming and outgoing calls.
    QList<QPair<qint64, qint64>> incomingOutgoingPerHour(); // 24 values
    // The `count` extensions or users with the most of the measure.
    QList<Ranked> topExtensions(Measure measure, int count);
    QList<Ranked> topUsers(Measure measure, int count);
    // Cost per department, the largest first.
    QList<QPair<QString, qint64>> costPerDepartment();
    // Each department's calls by user code, in no order: the cost reports' figures.
    QList<UserInDepartment> usersPerDepartment();
    // The missed calls by department and extension, in that order: the filter's, all of them
    // when it does not choose among missed calls.
    QList<MissedFigures> missedPerExtension();
    // The same figures added up by department, or by extension (over its departments).
    static QList<MissedFigures> missedByDepartment(const QList<MissedFigures> &figures);
    static QList<MissedFigures> missedByExtension(const QList<MissedFigures> &figures);

private:
    // Whether the calls' summary answers the filter's aggregates: it keeps neither the numbers
    // nor each call's answer.
    bool summarized() const;
    // Whether the calls per hour come from their summary: only the period and the direction.
    bool hourly() const;
    // Calls: the calls view's calls (a call's first leg); Legs: every leg the filter picks;
    // LaterLegSums: the summary of later legs, by their own key.
    enum class Source { Calls, CallsInTimeOrder, Aggregates, Hours, Legs, LaterLegSums };
    // Whether a question of this kind reads a summary of the calls rather than the calls.
    bool readsSummary(Source source) const;
    // How many calls meet the condition (all with none), in the table the question reads.
    QString callCount(Source source, const QString &condition = {}) const;
    // `unindexed` ("+" or nothing) goes before the columns whose index the condition may use.
    QString inDepartments(const QStringList &setores, QVariantList &values,
                          const QString &unindexed) const;
    QString inScope(const CallScope &scope, QVariantList &values, const QString &unindexed) const;
    // " FROM ... WHERE ..." with the filter's values in order: the calls, or their summary where
    // it answers an aggregate.
    QString fromWhere(bool withDirectory, QVariantList &values,
                      Source source = Source::Calls) const;
    // The seconds from the call `c` to the first call that returns it, when it is a missed call
    // and one does within [Calls] callbackHours (NULL otherwise), with its values: only a call
    // the filter's scope shows can return one.
    QString returnSeconds(QVariantList &values) const;
    QString missedCondition(QVariantList &values) const;
    static QString orderBy(Column sortColumn, bool ascending);
    // The legs after the first of the calls the filter picks, by call (its key and station),
    // those that meet `condition` too.
    struct LaterLegs;
    LaterLegs laterLegs(const QString &condition, const QVariantList &conditionValues);
    // The calls view's calls with their later legs added up.
    void addLaterLegs(QList<QueriedCall> &calls);
    // What the calls view takes off the legs' totals.
    void takeLaterLegs(Totals &totals);
    // The same from the summary of later legs; false, and nothing taken, when it cannot tell.
    bool takeSummedLaterLegs(Totals &totals);
    // What the calls view takes off an aggregate's groups: by the value of `group` (an
    // expression of the calls' row c, and of the directory's u and r with `withDirectory`), the
    // later legs picked, and the seconds and cost of those whose first leg is not picked.
    struct LaterInGroup
    {
        QVariant group;
        qint64 legs = 0;
        qint64 seconds = 0;
        qint64 costUnits = 0;
    };
    QList<LaterInGroup> laterLegsBy(const QString &group, bool withDirectory);
    // "1 when the first leg of c's call is not picked, else 0", its values added to `values`.
    QString firstLegNotPicked(QVariantList &values) const;
    // "SELECT c.Cod ... ORDER BY ...": the calls the filter selects, in that order.
    QString chosenCods(Column sortColumn, bool ascending, QVariantList &values) const;
    // The whole calls whose Cod is among `cods` (a list of marks or a query), in `order`.
    QList<QueriedCall> callsAmong(const QString &cods, const QVariantList &values,
                                  const QString &order);
    QList<Ranked> top(const QString &codeColumn, const QString &nameColumn, Measure measure,
                      int count);

    CallStore &m_store;
    CallFilter m_filter;
};
