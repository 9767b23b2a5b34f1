#include "import/Stores.h"

#include "data/FileManager.h"
#include "data/Tables.h"
#include "masterdata/AgentStore.h"
#include "masterdata/TenantWork.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::import {

std::string destinationTable(Destination d)
{
    switch (d) {
    case Destination::ArticleExclusion: return "QAVArtikelAusschluss";
    case Destination::ArticleRate: return "QAVArtikelProvision";
    case Destination::AgentCustomer: return "QAVVertreterKunde";
    }
    return {};
}

std::string importRemark() { return "Importiert am " + formatPicture(Value(int64_t(today())), "@D17"); }

ImportBatch::ImportBatch(data::DataContext& ctx, Destination destination) : ctx_(ctx), destination_(destination) {}

ImportBatch::~ImportBatch() { rollback(); }

bool ImportBatch::begin(bool emptyFirst)
{
    error_.clear();
    work_ = std::make_unique<masterdata::TenantWork>(ctx_);
    if (!work_->ok()) {
        error_ = work_->error();
        return false;
    }
    table_ = ctx_.table(destinationTable(destination_));
    if (table_->access().open() != data::LevelBenign) {
        error_ = table_->fileError().empty() ? table_->errorText() : table_->fileError();
        return false;
    }
    opened_ = true;
    if (destination_ == Destination::AgentCustomer)
        ctx_.VER.access().open();
    try {
        work_->begin();
        if (emptyFirst)
            work_->exec("DELETE FROM " + work_->table(destinationTable(destination_)));
    } catch (const std::exception& e) {
        error_ = masterdata::failureText(e);
        rollback();
        return false;
    }
    active_ = true;
    emptied_ = emptyFirst;
    written_.clear();
    nextId_ = 0;
    return true;
}

bool ImportBatch::commit()
{
    if (!active_)
        return false;
    try {
        work_->commit();
    } catch (const std::exception& e) {
        error_ = masterdata::failureText(e);
        rollback();
        return false;
    }
    active_ = false;
    rollback(); // closes the tables
    return true;
}

void ImportBatch::rollback()
{
    active_ = false;
    work_.reset(); // a transaction not committed is rolled back
    if (opened_) {
        table_->access().cancelAutoInc();
        table_->access().close();
        if (destination_ == Destination::AgentCustomer)
            ctx_.VER.access().close();
        opened_ = false;
    }
}

// The first new row of an import takes its number from the file manager's auto-number
// (the highest number plus one, the row added at once). While the transaction holds that
// row, another user's numbering waits for it, so the following rows count on from it;
// should a number be taken after all, the auto-number is asked again.
WriteResult ImportBatch::insertNumbered(data::Table& t)
{
    data::Field& id = *t.fields().front();
    if (nextId_ > 0) {
        id.set(Value(nextId_));
        t.add();
        if (t.errorCode() == data::NoError) {
            ++nextId_;
            return {WriteOutcome::Added, {}};
        }
        if (t.errorCode() != data::DupKeyErr)
            return {WriteOutcome::Failed, t.fileError()};
        std::string err = t.fileError();
        auto clash = data::clashingKey(t.decl(), err);
        if (!clash || !clash->primary())
            return {WriteOutcome::Refused, err};
    }
    auto& fm = t.access();
    if (fm.tryPrimeAutoInc() != data::LevelBenign)
        return {WriteOutcome::Failed, t.fileError()};
    int64_t number = id.get().toInt();
    if (fm.tryInsert() != data::LevelBenign) {
        std::string err = t.fileError();
        bool duplicate = t.errorCode() == data::DupKeyErr;
        fm.cancelAutoInc();
        return {duplicate ? WriteOutcome::Refused : WriteOutcome::Failed, err};
    }
    nextId_ = number + 1;
    return {WriteOutcome::Added, {}};
}

WriteResult ImportBatch::updateFound(data::Table& t)
{
    t.put();
    if (t.errorCode() == data::NoError)
        return {WriteOutcome::Updated, {}};
    return {t.errorCode() == data::DupKeyErr ? WriteOutcome::Refused : WriteOutcome::Failed, t.fileError()};
}

namespace {
std::string cut(std::string_view s, size_t n) { return std::string(cutToChars(clip(s), n)); }
} // namespace

bool ImportBatch::mayExist(const std::string& key)
{
    return !emptied_ || !written_.insert(upper(key)).second;
}

std::optional<WriteResult> ImportBatch::getArticle(data::Table& t, const data::KeyRef& key, const std::string& number,
                                                  bool& found)
{
    if (mayExist(number))
        t.get(key);
    else
        t.setError(data::NoRecordErr);
    found = t.errorCode() == data::NoError;
    if (!found && t.errorCode() != data::NoRecordErr)
        return WriteResult{WriteOutcome::Failed, t.fileError()};
    return std::nullopt;
}

WriteResult ImportBatch::writeExclusion(std::string_view number, std::string_view remark)
{
    auto& A = ctx_.ARTAUS;
    A.clear();
    A.cArtikelNr = cut(number, 30);
    bool found = false;
    if (auto failed = getArticle(A, A.QAVArtAusArtikelNr, A.cArtikelNr.str(), found))
        return *failed;
    if (!found)
        A.clear();
    A.cArtikelNr = cut(number, 30);
    A.cBemerkung = std::string(remark);
    return found ? updateFound(A) : insertNumbered(A);
}

WriteResult ImportBatch::writeRate(std::string_view number, const RateValues& rates, std::string_view remark)
{
    auto& P = ctx_.ARTPROV;
    P.clear();
    P.cArtikelNr = cut(number, 30);
    bool found = false;
    if (auto failed = getArticle(P, P.QAVArtProvArtikelNr, P.cArtikelNr.str(), found))
        return *failed;
    if (!found)
        P.clear();
    P.cArtikelNr = cut(number, 30);
    if (rates.direct)
        P.ProvSatz = *rates.direct;
    if (rates.online)
        P.ProvSatzO = *rates.online;
    if (rates.fixed)
        P.ProvSatzFest = *rates.fixed;
    P.cBemerkung = std::string(remark);
    return found ? updateFound(P) : insertNumbered(P);
}

WriteResult ImportBatch::writeAssignment(int32_t agentId, std::string_view customer, bool severalAgents)
{
    auto& K = ctx_.VERKUND;
    K.clear();
    K.ID_REL = agentId;
    K.cKundenNr = cut(customer, 30);
    if (severalAgents)
        K.get(K.QAVVerbzIDKunde);
    else
        K.get(K.QAVVerbzKunde);
    bool found = K.errorCode() == data::NoError;
    if (!found && K.errorCode() != data::NoRecordErr)
        return {WriteOutcome::Failed, K.fileError()};
    if (found) {
        K.ID_REL = agentId;
        return updateFound(K);
    }
    K.clear();
    K.ID_REL = agentId;
    K.cKundenNr = cut(customer, 30);
    return insertNumbered(K);
}

int32_t ImportBatch::agentId(std::string_view number)
{
    if (clip(number).empty())
        return 0;
    auto& V = ctx_.VER;
    V.clear();
    V.cVertreterNr = clip(number);
    V.get(V.QAVVertreterNr);
    if (V.errorCode() == data::NoError)
        return int32_t(V.ID);
    return masterdata::GetBeraterID(ctx_, number);
}

} // namespace qav::import
