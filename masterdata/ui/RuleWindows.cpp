/*
 * Builds the maintenance windows for four tables of rules: commission rates per article, ignored
 * articles, limit-discount rates per manufacturer and the bonus scale, together with the picker
 * for the article master. Each list starts on a fresh data context and passes that context on to
 * the form it opens for a row, so list and form work on the same record buffers. The forms bind
 * their controls to those buffers and end in a common layout with one tab and a button bar. The
 * picker returns its choice in the same way, through the article number left in the VST buffer,
 * where empty means that nothing was chosen.
 */
#include "masterdata/ui/RuleWindows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/ButtonLookup.h"
#include "masterdata/ui/ManufacturerList.h"
#include "masterdata/ui/Replaceable.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "ui/querywizard/ListQuery.h"
#include "ui/querywizard/QueryFields.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::LocatorKind;
using qav::ui::Request;
using qav::ui::Response;
using qav::ui::SortOrder;
using qav::ui::UpdateCall;

namespace {

// Counted in characters of the std::string. It has to agree with the "@s30" picture of the article
// entries and with the rule fields behind them, because pickArticle() refuses anything longer.
constexpr size_t kArticleField = 30; // what the rules' article number holds

// Shared by every caller in the process. While it holds no function, SelectArtikel01() opens its
// own window.
Replaceable<ArticlePicker> otherPicker;

// Arguments left out stay empty strings, so a step order needs only its tab, key and locator. The
// last argument names a locator field and is given only by the turnover order of the bonus list.
SortOrder order(const char* tab, const char* key, LocatorKind locator, const char* prompt = "",
                const char* picture = "", const char* field = "")
{
    SortOrder o;
    o.tab = tab;
    o.key = key;
    o.locator = locator;
    o.locatorPrompt = prompt;
    o.locatorPicture = picture;
    o.locatorField = field;
    return o;
}

// The entry comes back without a field behind it: the caller has to bind it, otherwise what is
// typed never reaches the record. Prompts go through fromUtf8() because they contain umlauts.
QLineEdit* addEntry(QFormLayout* form, QWidget* page, const char* prompt, const char* tip = "")
{
    auto* entry = new QLineEdit(page);
    if (*tip)
        entry->setToolTip(QString::fromUtf8(tip));
    form->addRow(QString::fromUtf8(prompt), entry);
    return entry;
}

// As with addEntry(), binding the box to a field is left to the caller.
TextBox* addText(QFormLayout* form, QWidget* page, const char* prompt)
{
    auto* text = new TextBox(page);
    text->setMinimumHeight(80);
    form->addRow(QString::fromUtf8(prompt), text);
    return text;
}

// Gives back two things: the page as the result and its layout through `form`, which the add
// functions need for every row. The page starts as a child of `parent` and moves into the tab
// widget in RuleForm::finishLayout().
QWidget* formPage(QWidget* parent, QFormLayout*& form)
{
    auto* page = new QWidget(parent);
    form = new QFormLayout(page);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    return page;
}

} // namespace

// Looks the number up in the article master through the VST record of the given context and so
// overwrites that buffer: a caller must not expect its own article record to survive the call. A
// table that does not open, a blank number and a failed fetch all give ArticleNotFound, so the
// lists can show the result as it is.
std::string articleName(data::DataContext& ctx, const std::string& articleNumber)
{
    auto& A = ctx.VST;
    if (A.access().open() != data::LevelBenign)
        return ArticleNotFound;
    A.cArtNr = articleNumber;
    std::string name = ArticleNotFound;
    // The blank test comes first and spares the fetch for rules without a number. The cut to 80
    // matches the "@s80" picture of the name column. An article that exists with an empty name
    // gives an empty text, not ArticleNotFound.
    if (!clip(articleNumber).empty() && A.access().tryFetch(A.RowKeyArtikelNr) == data::LevelBenign)
        name = clip(A.cName.str()).substr(0, 80);
    // Pairs with the open() above on both the found and the not found path; only a failed open()
    // returns without it.
    A.access().close();
    return name;
}

// ---------------------------------------------------------------- RuleForm

RuleForm::RuleForm(std::string procedureName, qav::ui::ContextRef context, std::string_view tableLabel, UpdateCall call,
                   CancelQuestion ask, QWidget* parent)
    : UpdateForm(std::move(procedureName), context, tableLabel, std::move(call), parent)
{
    // The article rule forms pass SaveChanges here, the limit-discount and bonus forms
    // ReallyAbort.
    setCancelQuestion(ask);
}

// Sets the form's own layout, so a subclass constructor calls it once, after its page is filled.
// The calls to okButton() and cancelButton() in the constructors below come after it, since the
// button bar is created here.
QWidget* RuleForm::finishLayout(QWidget* page, const QString& tabText, const QString& okText, const QString& cancelText)
{
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(page, tabText);
    // The one tab chooses nothing: Tab goes from the last field straight to OK.
    tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar(okText, cancelText));
    return tabs;
}

// ---------------------------------------------------------------- SelectArtikel01

SelectArtikel01Window::SelectArtikel01Window(qav::ui::ContextRef context, QWidget* parent)
    : BrowseWindow("SelectArtikel01", context, "vStandardArtikel", Request::Select, parent)
{
    setWindowTitle(QStringLiteral("Artikelstamm"));
    qav::ui::BrowseList& l = list();
    // Added first, so the picker has the order by name at index 0 and the order by number at index
    // 1.
    l.addSortOrder(order("Name", "RowKeyArtikelName", LocatorKind::Entry, "Name:", "@s255"));
    // The locator accepts up to 100 characters although the column below shows 30. A number chosen
    // here may therefore be too long for a rule, which is why pickArticle() checks the length
    // itself.
    l.addSortOrder(order("ArtikelNr", "RowKeyArtikelNr", LocatorKind::Entry, "ArtNr:", "@s100"));
    l.addColumn({.caption = "Artikel-Nr.", .field = "VST:cArtNr", .picture = "@s30", .width = 21});
    l.addColumn({.caption = "Name", .field = "VST:cName", .picture = "@s80", .width = 40});
    addButton(QStringLiteral("&Select"), BrowseAction::Select);
    addCloseButton(QStringLiteral("&Close"));
    resize(760, 460);
}

// The result is in two places: the response, and the chosen article in ctx.VST. Any response other
// than Completed empties the article number, so a caller may look at the number alone, as
// pickArticle() does.
Response SelectArtikel01(data::DataContext& ctx, QWidget* parent)
{
    // A copy is taken so that the lock inside get() is released before the picker runs; a picker
    // can stay open for long, and setArticlePicker() must not wait for it.
    const ArticlePicker other = otherPicker.get();
    Response response = Response::Cancelled;
    if (other) {
        response = other(ctx, parent);
    } else {
        SelectArtikel01Window picker(ctx, parent);
        response = picker.run();
    }
    // The picker works on the caller's own VST buffer, so a number left there would read as a
    // choice.
    if (response != Response::Completed)
        ctx.VST.cArtNr = std::string(); // closed without choosing
    return response;
}

// Passing an empty function brings back the built-in window.
void setArticlePicker(ArticlePicker picker) { otherPicker.set(std::move(picker)); }

// ---------------------------------------------------------------- article rule form

ArticleRuleForm::ArticleRuleForm(bool rates, qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : RuleForm(rates ? "EditArtikelProvision" : "EditArtikelAusschluss", context,
               rates ? "QAVArtikelProvision" : "QAVArtikelAusschluss", std::move(call), CancelQuestion::SaveChanges,
               parent),
      rates_(rates)
{
    // One class serves both tables: `rates` selects the procedure name, the table, the title and
    // the bound fields. The article row with its picker button is common to both; the two rate
    // entries are created only for commission rates.
    setWindowTitle(rates ? QStringLiteral("Provisionssatz Artikel") : QStringLiteral("Artikel ignorieren"));
    QFormLayout* form = nullptr;
    QWidget* page = formPage(this, form);
    auto* articleRow = new QWidget(page);
    auto* row = new QHBoxLayout(articleRow);
    row->setContentsMargins(0, 0, 0, 0);
    article_ = new QLineEdit(articleRow);
    // Wide enough for 30 digits in the current font, the full length of a rule's article number.
    article_->setMinimumWidth(article_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30);
    pick_ = new QPushButton(QStringLiteral("..."), articleRow);
    pick_->setObjectName(QStringLiteral("AUSWAHL"));
    pick_->setToolTip(QStringLiteral("Artikel aus dem Artikelstamm wählen"));
    row->addWidget(article_);
    row->addWidget(pick_);
    form->addRow(QStringLiteral("ArtikelNr:"), articleRow);
    connect(pick_, &QPushButton::clicked, this, &ArticleRuleForm::pickArticle);
    auto& ctxRef = ctx();
    if (rates) {
        auto& P = ctxRef.ARTPROV;
        bindings().entry(article_, P.cArtikelNr, "@s30");
        // The fixed rate is kept as stored: shown nowhere, never taken from a control.
        auto* fixedLabel = new QLabel(QStringLiteral("Provisions-Satz (Fest)"), page);
        auto* fixed = new QLineEdit(page);
        fixed->setToolTip(QStringLiteral("Provisionsprozentsatz (Direktgeschäft) noch nicht aktiviert"));
        form->addRow(fixedLabel, fixed);
        fixedLabel->hide();
        fixed->hide();
        fixed->setEnabled(false);
        rate_ = addEntry(form, page, "Provisions-Satz in % (Direkt)", "Provisionsprozentsatz (Direktgeschäft)");
        // Six positions including the sign and two decimals: -99,99 fills them exactly.
        bindings().entry(rate_, P.ProvSatz, "@n-6.`2");
        online_ = addEntry(form, page, "Provisions-Satz in % (Online)");
        bindings().entry(online_, P.ProvSatzO, "@n-6.`2");
        remark_ = addText(form, page, "Bemerkung");
        bindings().text(remark_, P.cBemerkung);
    } else {
        auto& X = ctxRef.ARTAUS;
        bindings().entry(article_, X.cArtikelNr, "@s30");
        remark_ = addText(form, page, "Bemerkung");
        bindings().text(remark_, X.cBemerkung);
    }
    finishLayout(page, QStringLiteral("General"), QStringLiteral("&OK"), QStringLiteral("&Cancel"));
    resize(520, 300);
}

// Moves the picker's choice into the rule's record and not into the entry; the controls follow
// from the record at the end.
void ArticleRuleForm::pickArticle()
{
    // Saves what has been typed so far into the record. Without it, displayAll() below would
    // overwrite the entries with the old field values.
    bindings().takeAll();
    auto& A = ctx().VST;
    // Emptied beforehand so that a number left from an earlier lookup, for instance by
    // articleName(), cannot pass for a choice.
    A.cArtNr = std::string();
    SelectArtikel01(ctx(), this);
    const std::string chosen = clip(A.cArtNr.str());
    if (!chosen.empty()) {
        // Measured after clipping: a number of 30 characters is stored, one of 31 brings the
        // message and leaves the rule's previous number in place.
        if (chosen.size() > kArticleField) {
            // Cut, the number would name another (or no) article: the rule would never match.
            Message("Die Artikelnummer \"" + chosen + "\" ist länger als " + std::to_string(kArticleField)
                        + " Zeichen und kann hier nicht gespeichert werden.|Eine gekürzte Nummer würde den Artikel "
                          "in der Provisionsberechnung nicht finden.",
                    "Artikelnummer zu lang", Icon::Exclamation);
        } else if (rates_) {
            ctx().ARTPROV.cArtikelNr = chosen;
        } else {
            ctx().ARTAUS.cArtikelNr = chosen;
        }
    }
    // Runs on every path. After a cancelled or refused choice it shows the values taken at the
    // start.
    bindings().displayAll();
}

// ---------------------------------------------------------------- article rule lists

std::string exclusionQueryFields()
{
    using querywizard::FieldType;
    // Both entries are joined into one string, which the exclusion list hands to its ListQuery.
    // The field names carry the same ARTAUS prefix as the list's columns.
    return querywizard::fieldEntry("ArtNr", "ARTAUS:cArtikelNr", "@s30", 31, FieldType::Text)
           + querywizard::fieldEntry("Bemerkung", "ARTAUS:cBemerkung", "@s255", 256, FieldType::Text);
}

// Lists either rule table, with `rates` choosing the table, keys, columns and buttons. The
// article's name is not stored in the rule: it is looked up for each row and kept in name_ while
// that row is being built.
ArticleRuleList::ArticleRuleList(bool rates, qav::ui::ContextRef context, Request request, QWidget* parent)
    : BrowseWindow(rates ? "ListArtikelProvision" : "ListArtikelAusschluss", context,
                   rates ? "QAVArtikelProvision" : "QAVArtikelAusschluss", request, parent)
{
    qav::ui::BrowseList& l = list();
    const std::string prefix = rates ? "ARTPROV:" : "ARTAUS:";
    if (rates) {
        setWindowTitle(QStringLiteral("Provisionsatz Artikel"));
        // The hint stands on the tab "ArtikelNr.", beside its locator entry.
        auto* hint = new QLabel(QStringLiteral("Suchen mit Tasten: Strg F"));
        hint->setObjectName(QStringLiteral("searchHint"));
        if (auto* row = qobject_cast<QHBoxLayout*>(l.locatorEntry()->parentWidget()->layout()))
            row->addWidget(hint);
        // Index 0 is the order by article number, so that order has to remain the first one added
        // below. With the hint as context object the connection ends when the label is destroyed.
        connect(&l, &qav::ui::BrowseList::listReset, hint, [&l, hint] { hint->setVisible(l.currentOrder() == 0); });
        SortOrder byNumber = order("ArtikelNr.", "QAVArtProvArtikelNr", LocatorKind::Entry, "", "@s30");
        byNumber.locatorTip = "Artikelnummer";
        // Has to stay ahead of the ID order: the search hint is tied to index 0.
        l.addSortOrder(byNumber);
        l.addSortOrder(order("ID", "PK_QAVArtProv", LocatorKind::Entry, "", "@n-14"));
    } else {
        setWindowTitle(QStringLiteral("Artikel ignorieren"));
        l.addSortOrder(order("ID", "QAVArtAus_PK", LocatorKind::Entry, "ID:", "@n-14"));
        SortOrder byNumber = order("ArtikelNr", "QAVArtAusArtikelNr", LocatorKind::Entry, "ArtNr:", "@s30");
        byNumber.locatorTip = "Artikelnummer";
        l.addSortOrder(byNumber);
    }
    l.setColours(qav::ui::salesListColours());
    data::DataContext* c = &ctx();
    data::Table& table = l.table();
    // Fills name_ for the current row from the rule's article number. The column and the
    // LOC:Bezeichnung name only read name_, so they are right only after the hook has run for that
    // row. Each run makes a lookup in the article master and changes the VST buffer of the list's
    // context.
    l.setRowHook([this, c, &table, prefix] {
        name_ = articleName(*c, table.field("cArtikelNr")->get().toText());
    });
    // Makes the looked-up name available under the field name that the "Name" column uses,
    // although no table has such a field.
    l.names().bind("LOC:Bezeichnung", [this] { return Value(name_); });
    auto name = [this] { return Value(name_); };
    l.addColumn({.caption = "ArtNr", .field = prefix + "cArtikelNr", .picture = "@s30", .width = 23});
    l.addColumn({.caption = "Name", .field = "LOC:Bezeichnung", .picture = "@s80", .width = 34, .value = name});
    if (rates) {
        l.addColumn({.caption = "Prov.-Satz (Fest)", .field = "ARTPROV:ProvSatz", .picture = "@n-9.`2",
                     .rightAligned = true});
        l.addColumn({.caption = "Provisions-Satz (Online)", .field = "ARTPROV:ProvSatzO", .picture = "@n-9.`2",
                     .rightAligned = true});
    } else {
        l.addColumn({.caption = "Bemerkung", .field = "ARTAUS:cBemerkung", .picture = "@s255", .width = 30});
    }
    // The form gets the list's own context, so it edits the row through the record buffers the
    // list uses.
    l.setUpdateProcedure([this, rates](const UpdateCall& call) {
        return rates ? EditArtikelProvision(ctx(), call, this) : EditArtikelAusschluss(ctx(), call, this);
    });
    l.setDeleteWithoutForm(true);

    QPushButton* queryButton = nullptr;
    QPushButton* resetButton = nullptr;
    if (!rates) {
        // Created here, with handlers that do nothing, so that they come first in the button row.
        // The query that drives them is attached at the end, once the list has its orders and
        // columns.
        queryButton = addButton(QStringLiteral("&Query"), [] {});
        resetButton = addButton(QStringLiteral("&Reset"), [] {});
        resetButton->hide();
        buttons_.push_back(queryButton);
    }
    buttons_.push_back(addButton(QStringLiteral("&Neu"), BrowseAction::Insert));
    buttons_.push_back(addButton(QStringLiteral("&Bearbeiten"), BrowseAction::Change));
    buttons_.push_back(addButton(QStringLiteral("&Löschen"), BrowseAction::Delete));
    QPushButton* select = addButton(QStringLiteral("&Select"), BrowseAction::Select);
    // The button always exists but shows only when the list was opened to choose a row.
    select->setVisible(selectMode());
    buttons_.push_back(select);
    buttons_.push_back(addCloseButton());
    if (!rates) {
        query_ = new querywizard::ListQuery(l, exclusionQueryFields(), "ListArtikelAusschluss", this);
        query_->attach(queryButton, resetButton);
    }
    resize(rates ? 820 : 900, 480);
}

// Searches the buttons collected in buttons_ by the constructor, where the texts include the "&"
// of the shortcut.
QPushButton* ArticleRuleList::button(const QString& text) const
{
    return buttonByText(buttons_, text);
}

// Opens on a fresh context instead of a caller's, so browsing here leaves other windows' record
// buffers alone.
bool ListArtikelProvision(qav::ui::MdiHost* host)
{
    return (new ArticleRuleList(true, qav::ui::ContextRef::fresh()))->start(host);
}

bool ListArtikelAusschluss(qav::ui::MdiHost* host)
{
    return (new ArticleRuleList(false, qav::ui::ContextRef::fresh()))->start(host);
}

// The form lives on the stack: run() returns only when it is finished, and the caller's context
// must outlive the call.
Response EditArtikelProvision(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    ArticleRuleForm form(true, ctx, call, parent);
    return form.run();
}

Response EditArtikelAusschluss(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    ArticleRuleForm form(false, ctx, call, parent);
    return form.run();
}

// ---------------------------------------------------------------- limit-discount rates

namespace {
// The rate with one decimal in at most four characters (up to 99,9 %).
constexpr const char* kLimitRatePicture = "@n4.`1";
// Length of a manufacturer's name in the rate table. Names are cut to it both when the choices are
// built and when a typed name is compared; the two have to agree, or long names would never match.
constexpr size_t kManufacturerField = 50;
} // namespace

// Only creates and binds the controls. The manufacturers are read later in init(), so until then
// the box has no choices and no binding.
Frm_QAVHerstRabSatzWindow::Frm_QAVHerstRabSatzWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : RuleForm("Frm_QAVHerstRabSatz", context, "QAVHerstRabSatz", std::move(call), CancelQuestion::ReallyAbort, parent)
{
    switch (request()) {
    case Request::Insert: setWindowTitle(QStringLiteral("Datensatz anlegen")); break;
    case Request::View: setWindowTitle(QStringLiteral("Datensatz anschauen")); break;
    default: setWindowTitle(QStringLiteral("Datensatz bearbeiten")); break;
    }
    QFormLayout* form = nullptr;
    QWidget* page = formPage(this, form);
    combo_ = new QComboBox(page);
    combo_->setEditable(true);
    combo_->setMinimumWidth(combo_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 50);
    // In view mode the box is disabled, while the rate is merely read-only and can still be
    // selected and copied.
    combo_->setEnabled(request() != Request::View);
    form->addRow(QStringLiteral("Hersteller"), combo_);
    rate_ = addEntry(form, page, "Grenzrabattsatz:");
    rate_->setReadOnly(request() == Request::View);
    bindings().entry(rate_, ctx().HERSTRAB.Grenzrabattsatz, kLimitRatePicture);
    finishLayout(page, QStringLiteral("General"), QStringLiteral("&OK"), QStringLiteral("&Abbrechen"));
    okButton()->setToolTip(QStringLiteral("Datensatz sichern"));
    cancelButton()->setToolTip(QStringLiteral("Bearbeitung abbrechen"));
}

bool Frm_QAVHerstRabSatzWindow::init()
{
    // The ERP's manufacturers in the order the database returns them, each under its
    // name as the rate table stores it (cut to 50 characters, what the calculation looks up).
    const std::vector<Manufacturer> manufacturers = readManufacturers(ctx());
    std::vector<std::pair<QString, Value>> choices;
    for (const Manufacturer& m : manufacturers) {
        names_.push_back(m.name.substr(0, kManufacturerField));
        // The box shows the full name and stores the cut one: a name of 60 characters appears
        // whole, but its value is the first 50.
        choices.emplace_back(QString::fromStdString(m.name), Value(names_.back()));
    }
    bindings().dropList(combo_, ctx().HERSTRAB.CHersteller, choices);
    showManufacturerColumns(combo_, manufacturers, QStringLiteral("ID"));
    // A typed name is matched as soon as it is entered, so the box never shows a name
    // that is not stored.
    connect(&bindings(), &qav::ui::Bindings::accepted, this, [this](QWidget* control) {
        // The signal comes for other bound controls too, such as the rate, which need no matching.
        if (control == combo_)
            matchTypedManufacturer();
    });
    // Called last, when the drop list is bound and the matching is connected.
    return RuleForm::init();
}

// Replaces the typed name by the stored spelling, ignoring case: "abc gmbh" becomes "ABC GmbH" if
// that is the name read from the database. The first match in names_ wins. Without a match the
// field is emptied, and the box is redrawn from the field so that both agree.
void Frm_QAVHerstRabSatzWindow::matchTypedManufacturer()
{
    auto& R = ctx().HERSTRAB;
    const std::string typed = upper(clip(R.CHersteller.str()));
    std::string stored;
    // The second comparison cuts the typed text as the names were cut: a full name of 60
    // characters is reduced to its first 50 and so finds its stored form.
    for (const std::string& name : names_)
        if (upper(name) == typed || upper(clip(name)) == typed.substr(0, kManufacturerField)) {
            stored = name;
            break;
        }
    R.CHersteller = stored;
    bindings().display(combo_);
}

// Matches once more, so that the record is saved with a name from names_ or with none, even if the
// box was never left. It holds nothing back: the result is true in both cases.
bool Frm_QAVHerstRabSatzWindow::validate()
{
    matchTypedManufacturer();
    return true;
}

ListGrenzRabHerstWindow::ListGrenzRabHerstWindow(qav::ui::ContextRef context, QWidget* parent)
    : BrowseWindow("ListGrenzRabHerst", context, "QAVHerstRabSatz", Request::None, parent)
{
    setWindowTitle(QStringLiteral("Grenzrabattsatz"));
    qav::ui::BrowseList& l = list();
    l.addSortOrder(order("ID", "QAVHERSTRAB_PK", LocatorKind::Step));
    l.addSortOrder(order("Hersteller", "QAVVHERSTRABHersteller", LocatorKind::Step));
    l.addColumn({.caption = "Hersteller", .field = "HERSTRAB:CHersteller", .picture = "@s50", .width = 30});
    l.addColumn({.caption = "Grenzrabattsatz", .field = "HERSTRAB:Grenzrabattsatz", .picture = kLimitRatePicture,
                 .width = 16, .rightAligned = true});
    // The edit form runs on this list's context and is a child of this window.
    l.setUpdateProcedure([this](const UpdateCall& call) { return Frm_QAVHerstRabSatz(ctx(), call, this); });
    l.setDeleteWithoutForm(true);
    l.setStandardPopupItems(false);
    const struct {
        const char* text;
        BrowseAction action;
        const char* icon;
        const char* tip;
    } buttons[] = {{"&Neu", BrowseAction::Insert, "Add.ICO", "Datensatz anlegen"},
                   {"&Bearbeiten", BrowseAction::Change, "Edit.ICO", "Datensatz bearbeiten"},
                   {"&Löschen", BrowseAction::Delete, "Delete.ICO", "Datensatz löschen"}};
    // The buttons appear in the order of the table above; a further one needs just another row
    // there.
    for (const auto& b : buttons) {
        QPushButton* button = addButton(QString::fromUtf8(b.text), b.action);
        button->setIcon(qav::ui::namedIcon(QString::fromUtf8(b.icon)));
        button->setToolTip(QString::fromUtf8(b.tip));
    }
    QPushButton* close = addCloseButton();
    close->setIcon(qav::ui::namedIcon(QStringLiteral("Cancel.ico")));
    close->setToolTip(QStringLiteral("Schließen"));
    resize(560, 420);
}

bool ListGrenzRabHerst(qav::ui::MdiHost* host)
{
    return (new ListGrenzRabHerstWindow(qav::ui::ContextRef::fresh()))->start(host);
}

Response Frm_QAVHerstRabSatz(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    Frm_QAVHerstRabSatzWindow form(ctx, call, parent);
    return form.run();
}

// ---------------------------------------------------------------- bonus scale

EditBonusWindow::EditBonusWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : RuleForm("EditBonus", context, "QAVBonus", std::move(call), CancelQuestion::ReallyAbort, parent)
{
    // The title follows the request, and requests without a case of their own get the neutral one.
    switch (request()) {
    case Request::Insert: setWindowTitle(QStringLiteral("Record Will Be Added")); break;
    case Request::Change: setWindowTitle(QStringLiteral("Record Will Be Changed")); break;
    case Request::View: setWindowTitle(QStringLiteral("View Record")); break;
    default: setWindowTitle(QStringLiteral("Bonus anlegen/ bearbeiten")); break;
    }
    const bool view = request() == Request::View;
    auto& B = ctx().BON;
    QFormLayout* form = nullptr;
    QWidget* page = formPage(this, form);
    QLineEdit* name = addEntry(form, page, "Bezeichnung");
    bindings().entry(name, B.Bezeichnung, "@s30");
    type_ = new QComboBox(page);
    type_->setToolTip(QStringLiteral("Bonus Teamleiter = TL oder Berater = BR"));
    type_->setEnabled(!view);
    form->addRow(QStringLiteral("Bonustyp:"), type_);
    // The two codes are both what is shown and what is stored, so the list needs no translation in
    // its type column.
    bindings().dropList(type_, B.Bonustyp, {{QStringLiteral("BR"), Value("BR")}, {QStringLiteral("TL"), Value("TL")}});
    QLineEdit* turnover = addEntry(form, page, "Umsatz");
    bindings().entry(turnover, B.Umsatz, "@n12.`2");
    QLineEdit* bonus = addEntry(form, page, "Bonus");
    bindings().entry(bonus, B.Bonus, "@n10.`2");
    // Collected so that view mode can lock the one-line entries together; they become read-only,
    // not disabled, and their text can still be copied.
    entries_ = {name, turnover, bonus};
    for (QLineEdit* e : entries_)
        e->setReadOnly(view);
    remark_ = addText(form, page, "Bemerkung");
    bindings().text(remark_, B.cBemerkung);
    finishLayout(page, QStringLiteral("Info"), QStringLiteral("&OK"), QStringLiteral("&Abbrechen"));
    okButton()->setToolTip(QStringLiteral("Accept data and close the window"));
    cancelButton()->setToolTip(QStringLiteral("Cancel operation"));
    // Has to come after finishLayout(), because the button bar is reached through the OK button's
    // parent. The button stays disabled.
    auto* help = new QPushButton(QStringLiteral("&Hilfe"), okButton()->parentWidget());
    help->setToolTip(QStringLiteral("See Help Window"));
    help->setEnabled(false);
    if (auto* bar = qobject_cast<QBoxLayout*>(okButton()->parentWidget()->layout()))
        bar->addWidget(help);
}

// Writes the default type into the record, not into the drop list; "BR" is one of the two values
// the list offers.
bool EditBonusWindow::primeFields()
{
    ctx().BON.Bonustyp = std::string("BR");
    return true;
}

ListBonusWindow::ListBonusWindow(qav::ui::ContextRef context, QWidget* parent)
    : BrowseWindow("ListBonus", context, "QAVBonus", Request::None, parent)
{
    setWindowTitle(QStringLiteral("Bonusbeträge"));
    qav::ui::BrowseList& l = list();
    l.view()->setToolTip(QStringLiteral("Browsing the QAVBonus file"));
    l.addSortOrder(order("ID", "PK_QAVBON", LocatorKind::Step));
    l.addSortOrder(order("Bezeichnung", "QAVBONBezeich", LocatorKind::Step));
    // The only order with a locator field of its own: it sorts by the turnover key but names the
    // bonus type as the field to search.
    l.addSortOrder(order("Umsatz", "QAVBONUmsatz", LocatorKind::Step, "", "", "BON:Bonustyp"));
    l.setColours(qav::ui::salesListColours());
    l.addColumn({.caption = "Bezeichnung", .field = "BON:Bezeichnung", .picture = "@s30", .width = 30});
    l.addColumn({.caption = "Typ", .field = "BON:Bonustyp", .picture = "@s2", .width = 4, .rightAligned = true});
    l.addColumn({.caption = "Umsatz", .field = "BON:Umsatz", .picture = "@n12.`2", .rightAligned = true});
    l.addColumn({.caption = "Bonus", .field = "BON:Bonus", .picture = "@n10.`2", .rightAligned = true});
    l.addColumn({.caption = "Bemerkung", .field = "BON:cBemerkung", .picture = "@s255", .width = 24});
    l.setUpdateProcedure([this](const UpdateCall& call) { return EditBonus(ctx(), call, this); });
    l.setDeleteWithoutForm(true);
    const struct {
        const char* text;
        BrowseAction action;
        const char* tip;
    } buttons[] = {{"&Neu", BrowseAction::Insert, "Insert a Record"},
                   {"&Bearbeiten", BrowseAction::Change, "Change the Record"},
                   {"&Löschen", BrowseAction::Delete, "Delete the Record"}};
    for (const auto& b : buttons)
        addButton(QString::fromUtf8(b.text), b.action)->setToolTip(QString::fromUtf8(b.tip));
    addCloseButton()->setToolTip(QStringLiteral("Close Window"));
    // Has an empty handler and is disabled, as in the bonus form.
    QPushButton* help = addButton(QStringLiteral("&Hilfe"), [] {});
    help->setToolTip(QStringLiteral("See Help Window"));
    help->setEnabled(false);
    resize(820, 420);
}

bool ListBonus(qav::ui::MdiHost* host)
{
    return (new ListBonusWindow(qav::ui::ContextRef::fresh()))->start(host);
}

// Takes the context of the calling list and returns after the form has closed, with its response.
Response EditBonus(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    EditBonusWindow form(ctx, call, parent);
    return form.run();
}

} // namespace qav::masterdata::ui
