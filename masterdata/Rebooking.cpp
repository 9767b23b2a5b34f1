/*
 * Moves marked customer assignments or commission rows from one agent to another, each call in one
 * transaction. Both public functions hand a lambda to rebook, which finds the two agents first and
 * turns exceptions into a result. The lambda opens its tables, begins the transaction, locks and
 * checks the marked rows, writes, registers a query that can prove the commit, and commits last.
 * Leaving it earlier, by a refusal or an exception, drops what was written. The checks and inserts
 * work through the context's own table buffers, so what those held before is put back on success
 * and on a refusal.
 */
#include "masterdata/Rebooking.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/SharedServices.h"
#include "data/UnconfirmedCommits.h"
#include "masterdata/OpenedTable.h"
#include "masterdata/TenantWork.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"

namespace qav::masterdata {

namespace {

// Limits the typed target as well as the prefixed order, customer and agent numbers. "Storno von "
// takes 11 of the 30 characters and leaves 19 for the number, "Umbuchung von " takes 14 and leaves
// 16.
constexpr int kNumberLength = 30;

struct Agent {
    int32_t id = 0;
    std::string number;
    int32_t teamLeader = 0; // from QAVTeamleiterBerater; 0 without one
};

std::string targetText(const std::string& typed) { return std::string(cutToChars(upper(clip(typed)), kNumberLength)); }

// The first agent (by ID) meeting the condition; ID 0 when there is none.
Agent readAgent(TenantWork& work, const std::string& condition, const odbc::Param& value)
{
    Agent a;
    auto q = work.run(work.dialect().selectFirst("ID, cVertreterNr FROM " + work.table("QAVVertreter") + " WHERE "
                                                 + condition + " ORDER BY ID"),
                      {value});
    if (q->next()) {
        a.id = int32_t(q->integer(1));
        a.number = clip(q->text(2));
    }
    q->close();
    return a;
}

Agent agentById(TenantWork& work, int32_t id) { return readAgent(work, "ID = ?", data::intParam(id)); }

// The number must arrive in upper case, as targetText makes it, because the column is compared in
// upper case. Should several agents share a number, the lowest ID wins.
Agent agentByNumber(TenantWork& work, const std::string& number)
{
    return readAgent(work, "UPPER(cVertreterNr) = ?", data::textParam(number));
}

// The agent's team leader as the calculation finds it: by the agent's number.
int32_t teamLeaderOf(TenantWork& work, const std::string& agentNumber)
{
    return int32_t(work.integer(work.dialect().selectFirst("ID_REL FROM " + work.table("QAVTeamleiterBerater")
                                                           + " WHERE UPPER(cBeraterNr) = ? ORDER BY ID"),
                                {data::textParam(upper(agentNumber))})
                       .value_or(0));
}

RebookResult refused(std::string message, std::string caption) { return {false, std::move(message), std::move(caption)}; }

// For failures known to have stored nothing; the overload for exceptions decides whether that may
// be said.
RebookResult failed(const std::string& reason)
{
    return refused("Die Umbuchung ist fehlgeschlagen; es wurde nichts geändert.|" + reason, "Umbuchung");
}

// A commit the server never confirmed may have stored the re-booking: the message does not
// say that nothing changed.
RebookResult failed(const std::exception& e)
{
    if (outcomeUnknown(e))
        return refused(data::unknownOutcomeText("die Umbuchung") + "|" + failureText(e), "Umbuchung");
    return failed(failureText(e));
}

// Table calls leave their errors in the table instead of throwing. Calling this after each one
// turns an error into an exception, so that the work ends uncommitted. The file error is preferred
// as text when there is one.
void check(data::Table& t, const std::string& what)
{
    if (t.errorCode() != 0)
        throw data::DatabaseError(what + ": " + (t.fileError().empty() ? t.errorText() : t.fileError()));
}

// What both rebookings share: nothing marked, no connection or an unknown target agent
// refuse before anything changes; a database failure while `move` runs is reported and,
// the work not committed, changes nothing.
using RebookMove = std::function<RebookResult(TenantWork&, Agent& source, Agent& to, const std::string& target)>;

// Runs both agent lookups before the transaction, which `move` begins itself. A refusal returned
// by `move` needs no rollback call: `work` is destroyed uncommitted on the way out.
RebookResult rebook(data::DataContext& ctx, const MarkedRows& marked, int32_t sourceAgentId,
                    const std::string& typed, const RebookMove& move)
{
    // Besides sparing the work, this guarantees a last element to rebookCustomers, which reads
    // marked.back().
    if (marked.empty())
        return refused("Keine DS markiert", "Fehler");
    TenantWork work(ctx);
    if (!work.ok())
        return failed(work.error());
    const std::string target = targetText(typed);
    try {
        Agent source = agentById(work, sourceAgentId);
        Agent to = agentByNumber(work, target);
        if (to.id == 0)
            return refused("BeraterNr " + target + " existiert nicht", "Berater");
        return move(work, source, to, target);
    } catch (const std::exception& e) {
        return failed(e);
    }
}

// The words of a form's save that another workstation overtook (the first line of the
// error manager's message), the row named, and that nothing was re-booked.
RebookResult overtaken(data::Table& t, Err err, const std::string& row)
{
    AppErrors().setFile(t.name());
    std::string text = AppErrors().messageText(err);
    // Without a '|' find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('|'));
    return refused(text + "|Betroffen: " + row + ".|Es wurde nichts umgebucht.", "Umbuchung");
}

// Inside the transaction: locks a marked row and checks that it is still stored as its
// list showed it and still belongs to the source agent. Nothing when so (the buffer then
// holds the row), else the refusal. `describe` names the row in the buffer.
std::optional<RebookResult> checkMarked(data::Table& t, const MarkedRow& m, int32_t sourceAgentId,
                                        const std::function<std::string()>& describe)
{
    const data::KeyRef& key = *t.key(t.decl().primaryKey());
    t.clear();
    t.field("ID")->set(Value(m.id));
    // Stands in as the name until the buffer holds a record: a row without a shown copy that is
    // already deleted is reported as "ID 17", for instance.
    std::string row = "ID " + std::to_string(m.id);
    if (!m.asShown.empty()) {
        // The shown copy goes into the buffer first, so that describe can name the row even when
        // it is no longer stored.
        t.restore(m.asShown);
        row = describe();
        const int level = t.access().checkUnchanged(m.asShown, false);
        if (level == data::LevelChangedElsewhere)
            return overtaken(t, Err::ChangedElsewhere, row);
        // A missing record is an ordinary refusal. Other levels are database failures: check
        // throws when the table carries an error code, and the throw below it covers a bad level
        // without one.
        if (level != data::LevelBenign) {
            if (t.errorCode() == data::NoRecordErr)
                return overtaken(t, Err::DeletedElsewhere, row);
            check(t, t.name());
            throw data::DatabaseError(t.name() + ": " + t.errorText());
        }
    }
    // Reads the row as stored now. The callers and the agent check below work on this buffer, not
    // on the shown copy.
    t.get(key);
    if (t.errorCode() == data::NoRecordErr)
        return overtaken(t, Err::DeletedElsewhere, row);
    check(t, t.name());
    // Without a shown copy checkUnchanged was skipped, so naming and holding the row are done
    // here.
    if (m.asShown.empty()) {
        row = describe();
        t.hold(); // no other station changes it before the transaction ends
        check(t, t.name());
    }
    // Applies with and without a shown copy: a row that has moved to another agent in the meantime
    // must not be re-booked from the old one.
    if (t.field("ID_REL")->get().toInt() != sourceAgentId)
        return overtaken(t, Err::ChangedElsewhere, row);
    return std::nullopt;
}

} // namespace

int32_t newestCommissionRow(data::DataContext& ctx)
{
    TenantWork work(ctx);
    if (!work.ok())
        return 0;
    try {
        // MAX over an empty table is null, which becomes 0 like a failed read. rebookTurnover
        // takes 0 as "not known" and skips its search for a later re-booking.
        return int32_t(work.integer("SELECT MAX(ID) FROM " + work.table("QAVVertreterUmsatz")).value_or(0));
    } catch (const std::exception&) {
        return 0;
    }
}

// The rate is a percentage: with "ProvNetto", a net sum of 150 and a rate of 10 give 15 before
// rounding. Negative sums give a negative commission, which the reversal rows rely on. An unknown
// basis gives 0.
double teamLeaderCommission(const TeamLeaderCommission& s, double gross, double net, double margin, double rate)
{
    double base = 0;
    if (s.provBasis == "ProvBrutto")
        base = gross;
    else if (s.provBasis == "ProvNetto")
        base = net;
    else if (s.provBasis == "ProvDB")
        base = margin;
    else
        return 0;
    return RundeBetrag(s.rounding, base * rate / 100);
}

RebookResult rebookCustomers(data::DataContext& ctx, const MarkedRows& marked, int32_t sourceAgentId,
                             const std::string& typed)
{
    auto& K = ctx.VERKUND;
    return rebook(ctx, marked, sourceAgentId, typed,
                  [&](TenantWork& work, Agent& source, Agent& to, const std::string& target) -> RebookResult {
        OpenedTable opened(K);
        if (!opened.ok())
            return failed("Die Kundenzuordnungen können nicht geöffnet werden.");
        // checkMarked overwrites the buffer, so its contents are saved here and restored by the
        // guard on every way out. The guard is declared after `opened` and therefore runs before
        // the table is closed.
        const std::vector<Value> kept = K.snapshot();
        struct Restore {
            data::Table& t;
            const std::vector<Value>& values;
            ~Restore() { t.restore(values); }
        } restore{K, kept};
        const std::string assignments = work.table("QAVVertreterKunde");
        work.begin();
        // A first pass locks and checks all marked rows before the second changes the first of
        // them.
        for (const MarkedRow& m : marked)
            if (auto refusal = checkMarked(K, m, sourceAgentId, [&] { return "Kunde " + K.cKundenNr.clip(); }))
                return *refusal;
        for (const MarkedRow& m : marked) {
            auto q = work.run("SELECT cKundenNr FROM " + assignments + " WHERE ID = ?", {data::intParam(m.id)});
            if (!q->next())
                throw data::DatabaseError("QAVVertreterKunde: ID " + std::to_string(m.id));
            std::string customer = q->text(1);
            q->close();
            // Refuses when the target already has the customer under another assignment. The query
            // also sees the updates of earlier passes: if two marked rows name the same customer,
            // the second is refused and the first is undone with it. The row's own ID is left out,
            // so that it does not count as its own duplicate when source and target are the same
            // agent.
            if (work.integer("SELECT COUNT(*) FROM " + assignments + " WHERE ID_REL = ? AND cKundenNr = ? AND ID <> ?",
                             {data::intParam(to.id), data::textParam(customer), data::intParam(m.id)})
                    .value_or(0)
                > 0)
                return refused("Der Kunde " + clip(customer) + " ist dem Berater " + target
                                   + " bereits zugeordnet.|Es wurde nichts umgebucht.",
                               "Umbuchung");
            work.exec("UPDATE " + assignments + " SET ID_REL = ? WHERE ID = ?",
                      {data::intParam(to.id), data::intParam(m.id)});
        }
        // Every marked assignment goes to the target or none: the last one tells the next
        // start, should the server never confirm the commit.
        const int32_t last = marked.back().id;
        // Has to be registered before the commit, since it serves the case where the commit's
        // outcome stays unknown.
        work.proveCommitBy({"die Kundenumbuchung vom Berater " + source.number + " zu Berater " + target
                                + " (Zuordnung " + std::to_string(last) + " in QAVVertreterKunde)",
                            "SELECT COUNT(*) FROM " + assignments + " WHERE ID = ? AND ID_REL = ?",
                            {Value(int64_t(last)), Value(int64_t(to.id))}});
        work.commit();
        return {true, "Kunden vom Berater " + source.number + " zu Berater " + target + " umgebucht", "Umbuchung"};
    });
}

// Works in two stages within the transaction: it first checks the marked rows and sums them per
// period and order, then writes the reversal and booking rows for each group. The marked rows
// themselves are not changed.
RebookResult rebookTurnover(data::DataContext& ctx, const MarkedRows& marked, int32_t sourceAgentId,
                            const std::string& typed, const TeamLeaderCommission& settings)
{
    auto& U = ctx.VERUM;
    auto& T = ctx.TEAUM;
    return rebook(ctx, marked, sourceAgentId, typed,
                  [&](TenantWork& work, Agent& source, Agent& to, const std::string& target) -> RebookResult {
        try {
            source.teamLeader = teamLeaderOf(work, source.number);
            to.teamLeader = teamLeaderOf(work, to.number);
            OpenedTable rows(U), leaderRows(T);
            if (!rows.ok() || !leaderRows.ok())
                return failed("Die Umsatztabellen können nicht geöffnet werden.");

            // The marked rows, per period and order in the order they first appear.
            struct Group {
                double quantity = 0, net = 0, gross = 0, margin = 0, commission = 0; // negated sums
                std::vector<Value> last; // the group's marked row read last
            };
            // The map sorts by key, so this list keeps the order of first appearance, in which the
            // new rows get their IDs.
            std::vector<std::pair<std::string, std::string>> order;
            std::map<std::pair<std::string, std::string>, Group> groups;
            const std::vector<Value> kept = U.snapshot();
            work.begin();
            for (const MarkedRow& m : marked) {
                auto describe = [&] { return "Beleg " + U.cAuftragsNr.clip() + " im Zeitraum " + U.CZeitraum.clip(); };
                if (auto refusal = checkMarked(U, m, sourceAgentId, describe)) {
                    // There is no restoring guard here as in rebookCustomers, so each return after
                    // the snapshot puts the buffer back itself.
                    U.restore(kept);
                    return *refusal;
                }
                auto key = std::make_pair(U.CZeitraum.clip(), U.cAuftragsNr.clip());
                // A re-booking of its order written since the row was marked (by another
                // workstation) would be booked over a second time.
                if (m.newestRow > 0
                    && work.integer("SELECT COUNT(*) FROM " + work.table("QAVVertreterUmsatz")
                                        + " WHERE ID_REL = ? AND CZeitraum = ? AND cAuftragsNr = ? AND ID > ?",
                                    {data::intParam(sourceAgentId), data::textParam(key.first),
                                     data::textParam(std::string(cutToChars("Storno von " + key.second, kNumberLength))),
                                     data::intParam(m.newestRow)})
                               .value_or(0)
                           > 0) {
                    // The name is taken before the restore, because describe reads the buffer.
                    const std::string row = describe();
                    U.restore(kept);
                    return refused(row + " wurde inzwischen an einem anderen Arbeitsplatz umgebucht.|Es wurde nichts "
                                         "umgebucht.",
                                   "Umbuchung");
                }
                if (!groups.count(key))
                    order.push_back(key);
                Group& g = groups[key];
                // Subtracting from 0 yields negated sums: net amounts of 100 and 50 make g.net
                // -150. Sign +1 then writes -150 to the source agent, and sign -1 writes +150 to
                // the target.
                g.quantity -= U.nAnzahl;
                g.net -= U.fNetto;
                g.gross -= U.fBrutto;
                g.margin -= U.fDB;
                g.commission -= U.fProvision;
                g.last = U.snapshot();
            }

            int32_t newest = 0;
            std::string newestOrder; // the order number of the row `newest`, as written
            for (const auto& key : order) {
                const Group& g = groups[key];
                U.restore(g.last);
                // These values are copied out of the buffer before the loop below overwrites its
                // fields with the prefixed texts.
                const std::string orderNumber = U.cAuftragsNr.clip();
                const std::string customer = U.cKundenNr.clip();
                const int32_t invoiceDate = int32_t(U.dRechDat_DATE);
                const std::string note = "Umsatzumbuchung von Berater " + source.number + " Auftrag " + orderNumber;
                struct Side {
                    int sign;
                    const char* text;
                    int32_t agent;
                    int32_t teamLeader;
                };
                for (const Side& side : {Side{+1, "Storno von ", source.id, source.teamLeader},
                                         Side{-1, "Umbuchung von ", to.id, to.teamLeader}}) {
                    // The row starts as the marked row read last: period, dates, status and
                    // currency fields stay as they were.
                    U.restore(g.last);
                    // The copied row still carries the marked row's ID and needs a new one before
                    // it is added.
                    U.ID = work.nextNumber("QAVVertreterUmsatz", "ID");
                    U.ID_REL = side.agent;
                    U.cAuftragsNr = std::string(cutToChars(side.text + orderNumber, kNumberLength));
                    U.cKundenNr = std::string(cutToChars(side.text + customer, kNumberLength));
                    U.cKunde = "";
                    U.cArtNr = "";
                    U.cBez = "";
                    U.cINet = "";
                    U.nAnzahl = side.sign * g.quantity;
                    U.fNetto = side.sign * g.net;
                    U.fBrutto = side.sign * g.gross;
                    U.fDB = side.sign * g.margin;
                    U.fProvision = side.sign * g.commission;
                    U.cAnmerkung = note;
                    U.dRechDat_TIME = 0;
                    U.dErstellt_TIME = 0;
                    U.dAuftrag_TIME = 0;
                    U.DSTyp = "A";
                    U.add();
                    check(U, "QAVVertreterUmsatz");
                    // Keeps the highest ID together with its order number as stored. Both go into
                    // the proof query, and the ID is returned as newestRow.
                    if (int32_t(U.ID) > newest) {
                        newest = int32_t(U.ID);
                        newestOrder = U.cAuftragsNr.clip();
                    }
                }
                // Team-leader rows carry the group's sums too, but the commission is computed anew
                // from the leader's rate instead of being taken over from the agent's rows.
                for (const Side& side : {Side{+1, "Storno von ", source.id, source.teamLeader},
                                         Side{-1, "Umbuchung von ", to.id, to.teamLeader}}) {
                    if (side.teamLeader == 0)
                        continue; // an agent without a team leader books no team-leader row
                    auto rate = work.run("SELECT fProvSatz FROM " + work.table("QAVTeamleiter") + " WHERE ID = ?",
                                         {data::intParam(side.teamLeader)});
                    if (!rate->next())
                        continue; // the assignment names no team leader
                    double r = rate->real(1);
                    rate->close();
                    // Unlike the commission row, this one starts empty, so nothing carries over
                    // from the previous side or group.
                    T.clear();
                    T.ID = work.nextNumber("QAVTeamleiterUmsatz", "ID");
                    T.DSTyp = "A";
                    T.ID_REL = side.teamLeader;
                    T.CZeitraum = key.first;
                    // Both sides name the source agent, so the target's team leader sees where the
                    // turnover came from.
                    T.CBERATERNR = std::string(cutToChars(side.text + source.number, kNumberLength));
                    T.fNetto = side.sign * g.net;
                    T.fBrutto = side.sign * g.gross;
                    T.fDB = side.sign * g.margin;
                    // The amounts already carry their sign. With "ProvNetto", net sums of -150 and
                    // +150 and a rate of 10 for both leaders, the commissions are -15 and +15
                    // before rounding.
                    T.fProvision = teamLeaderCommission(settings, T.fBrutto, T.fNetto, T.fDB, r);
                    T.cAnmerkung = side.text + source.number;
                    T.dErstellt_DATE = invoiceDate;
                    T.dErstellt_TIME = 0;
                    T.add();
                    check(T, "QAVTeamleiterUmsatz");
                }
            }
            // The rows are stored together or not at all: the newest, the target's booking row,
            // tells the next start, should the server never confirm the commit.
            const std::string commissionRows = work.table("QAVVertreterUmsatz");
            // Matching ID, agent and order number together ties the proof to this very row, not
            // merely to some row with that ID.
            work.proveCommitBy({"die Umsatzumbuchung vom Berater " + source.number + " zu Berater " + target + " (Zeile "
                                    + std::to_string(newest) + " in QAVVertreterUmsatz)",
                                "SELECT COUNT(*) FROM " + commissionRows + " WHERE ID = ? AND ID_REL = ? AND cAuftragsNr = ?",
                                {Value(int64_t(newest)), Value(int64_t(to.id)), Value(newestOrder)}});
            work.commit();
            // The message and `newest` do not depend on the buffer, so it can be restored before
            // the result is built.
            U.restore(kept);
            return {true, "Umsatz Berater " + target + " zugebucht", "Umbuchung", newest};
        } catch (...) {
            U.clear(); // the buffer holds a half-built row
            // Passes the exception on to rebook, which words the message according to whether the
            // commit's outcome is known.
            throw;
        }
    });
}

} // namespace qav::masterdata
