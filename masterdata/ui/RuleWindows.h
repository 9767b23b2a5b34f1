#pragma once
// The rule tables of the commission calculation and their windows:
// - article commission rates (QAVArtikelProvision): ListArtikelProvision, EditArtikelProvision;
// - excluded articles (QAVArtikelAusschluss): ListArtikelAusschluss with its query,
//   EditArtikelAusschluss;
// - the article picker over the ERP's articles (vStandardArtikel): SelectArtikel01;
// - limit-discount rates per manufacturer (QAVHerstRabSatz): ListGrenzRabHerst,
//   Frm_QAVHerstRabSatz;
// - the bonus scale (QAVBonus): ListBonus, EditBonus.
// Lists are started on a new thread (a window and data context of their own); forms and
// the picker run modally on the caller's context.
#include <QString>
#include <functional>
#include <string>

#include "runtime/widgets/TextBox.h"
#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qav::querywizard {
class ListQuery;
}

namespace qav::masterdata::ui {

// The name a rule list shows for an article number that the ERP does not hold.
inline constexpr const char* ArticleNotFound = "----- AN nicht gefunden ----";

// The article's name as the rule lists show it: the ERP name cut to 80 characters, or
// ArticleNotFound. Uses the context's vStandardArtikel buffer.
std::string articleName(data::DataContext& ctx, const std::string& articleNumber);

// A rule form: after a field of a new or changed row was altered, cancelling asks first
// (the article forms whether to save, the limit-discount and bonus forms whether to
// abort; UpdateForm::CancelQuestion).
class RuleForm : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    RuleForm(std::string procedureName, qav::ui::ContextRef context, std::string_view tableLabel,
             qav::ui::UpdateCall call, CancelQuestion ask, QWidget* parent = nullptr);

protected:
    QWidget* finishLayout(QWidget* page, const QString& tabText, const QString& okText, const QString& cancelText);
};

// ---- article picker
class SelectArtikel01Window : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit SelectArtikel01Window(qav::ui::ContextRef context, QWidget* parent = nullptr);
};
// Opens the picker; on Completed VST:cArtNr and VST:cName hold the chosen article, on
// Cancelled VST:cArtNr is empty.
qav::ui::Response SelectArtikel01(data::DataContext& ctx, QWidget* parent = nullptr);
// Tests and other callers may put another picker in its place.
using ArticlePicker = std::function<qav::ui::Response(data::DataContext&, QWidget*)>;
void setArticlePicker(ArticlePicker picker);

// ---- article rates and exclusions
class ArticleRuleForm : public RuleForm {
    Q_OBJECT
public:
    // rates: the rate form (QAVArtikelProvision); else the exclusion form.
    ArticleRuleForm(bool rates, qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QLineEdit* articleEntry() const { return article_; }
    QPushButton* pickButton() const { return pick_; }
    QLineEdit* rateEntry() const { return rate_; }
    QLineEdit* onlineRateEntry() const { return online_; }
    TextBox* remarkText() const { return remark_; }
    // "...": the picker; a chosen article number goes into the rule's field. A number
    // longer than the field holds is refused with a message (the rule would not match).
    void pickArticle();

private:
    bool rates_;
    QLineEdit* article_ = nullptr;
    QPushButton* pick_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QLineEdit* online_ = nullptr;
    TextBox* remark_ = nullptr;
};

class ArticleRuleList : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    ArticleRuleList(bool rates, qav::ui::ContextRef context, qav::ui::Request request = qav::ui::Request::None,
                    QWidget* parent = nullptr);
    QPushButton* button(const QString& text) const;
    querywizard::ListQuery* query() const { return query_; }

private:
    std::vector<QPushButton*> buttons_;
    querywizard::ListQuery* query_ = nullptr;
    std::string name_; // LOC:Bezeichnung of the row in the buffer
};

bool ListArtikelProvision(qav::ui::MdiHost* host = nullptr);
bool ListArtikelAusschluss(qav::ui::MdiHost* host = nullptr);
qav::ui::Response EditArtikelProvision(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);
qav::ui::Response EditArtikelAusschluss(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);
// The query-builder fields of the exclusion list: the two columns the table holds.
std::string exclusionQueryFields();

// ---- limit-discount rates
class Frm_QAVHerstRabSatzWindow : public RuleForm {
    Q_OBJECT
public:
    Frm_QAVHerstRabSatzWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QComboBox* manufacturers() const { return combo_; }
    QLineEdit* rateEntry() const { return rate_; }

protected:
    bool init() override;
    // A typed name is matched against the ERP's manufacturers without regard to case;
    // one that matches none empties the field (no manufacturer is ever added).
    bool validate() override;

private:
    // The name in the record matched against the manufacturers (or emptied) and shown.
    void matchTypedManufacturer();
    QComboBox* combo_;
    QLineEdit* rate_;
    std::vector<std::string> names_; // as stored: cut to 50 characters
};

class ListGrenzRabHerstWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit ListGrenzRabHerstWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
};

bool ListGrenzRabHerst(qav::ui::MdiHost* host = nullptr);
qav::ui::Response Frm_QAVHerstRabSatz(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

// ---- bonus scale
class EditBonusWindow : public RuleForm {
    Q_OBJECT
public:
    EditBonusWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QComboBox* typeList() const { return type_; }
    QLineEdit* entry(int index) const { return entries_[size_t(index)]; } // Bezeichnung, Umsatz, Bonus
    TextBox* remarkText() const { return remark_; }

protected:
    bool primeFields() override;

private:
    QComboBox* type_;
    std::vector<QLineEdit*> entries_;
    TextBox* remark_ = nullptr;
};

class ListBonusWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit ListBonusWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
};

bool ListBonus(qav::ui::MdiHost* host = nullptr);
qav::ui::Response EditBonus(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

} // namespace qav::masterdata::ui
