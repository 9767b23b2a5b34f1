// The ERP side of a demo tenant. Column names are the ERP's; the declarations name most
// of them, the rest are columns the program reads through SQL text or that the ERP
// fills anyway (see WriteLog).
#include <algorithm>

#include "demo/DemoModel.h"
#include "demo/DemoWriters.h"

namespace qav::demo {

namespace {

using Mode = TableWriter::Columns;

// The fixed keys below are written into the documents as references and into the tables they point
// to, such as tfirma and tSpracheUsed, so both sides follow when a value changes here.
constexpr int kBenutzer = 1;  // the ERP user who created everything
constexpr int kFirma = 1;     // the one firm of the tenant
constexpr int kSprache = 1;   // German
constexpr int kPlattformWawi = 1, kPlattformShop = 2;
constexpr int kShopOnline = 1; // the shop key the calculation runs treat as online business

// Indexed directly by the category key 1 to 5; the empty entry at 0 only shifts the names into
// place. A customer's kategorie is used as an index without a range check, so a new key needs a
// name here and a higher limit in the loop that writes tKundenKategorie.
const char* const kCategories[] = {"", "Einzelhandel", "Großhandel", "Handwerk", "Gastronomie", "Privatkunde"};
const char* const kGroups[] = {"", "Endkunden", "Händler"};
// Unlike the two lists above this one starts at 0, because it is indexed with the customer key
// modulo 4. Changing the number of entries means changing that divisor in both customer tables.
const char* const kOrigins[] = {"Messe", "Empfehlung", "Internet", "Außendienst"};

// What the writers look up more than once.
struct Facts {
    // A reference, not a copy: the model must outlive this object, and the pointers that invoice()
    // returns point into it.
    const DemoModel& m;
    // The index is the position's key k itself, not its place in the order. With one slot per
    // position plus the unused slot 0, this works as long as the keys of all orders together run
    // from 1 to the number of positions without gaps.
    std::vector<double> creditedQty;   // by order position key
    // Indexed by the place of the invoice in model.invoices, which is what Order::invoice and
    // CreditNote::invoice hold, and not by the invoice key.
    std::vector<double> creditedGross; // by invoice index

    explicit Facts(const DemoModel& model) : m(model), creditedGross(model.invoices.size(), 0.0)
    {
        // Positions of orders of every type are counted, because tAuftragPositionEckdaten later
        // looks up each of them, credited or not.
        int64_t positions = 0;
        for (auto& o : m.orders)
            positions += int64_t(o.positions.size());
        creditedQty.assign(size_t(positions) + 1, 0.0);
        // Amounts are added up, so several credit notes for one invoice or one position give their
        // total. A credit note with a negative invoice index adds nothing to creditedGross, but
        // its positions still count toward creditedQty if they name an order.
        for (auto& cn : m.creditNotes) {
            if (cn.invoice >= 0)
                creditedGross[size_t(cn.invoice)] += cn.gross();
            for (auto& cp : cn.positions)
                if (cp.order >= 0)
                    creditedQty[size_t(m.orders[size_t(cp.order)].positions[size_t(cp.position)].k)] += cp.qty;
        }
    }

    const Customer& customer(const Order& o) const { return m.customers[size_t(o.customer)]; }
    // Null when the order has no invoice (negative index). The writers use this to choose between
    // a date or amount and its empty value, so a new column that reads the invoice needs the same
    // test.
    const Invoice* invoice(const Order& o) const { return o.invoice >= 0 ? &m.invoices[size_t(o.invoice)] : nullptr; }
    // Gives key 0 for a line that has no article (negative index), so such lines are still
    // written, with a reference that means none.
    int64_t articleKey(int article) const { return article >= 0 ? m.articles[size_t(article)].k : 0; }
};

double allPayments(const Invoice& inv)
{
    // The plain sum goes through cents() once at the end, not payment by payment. No payments give
    // 0.
    double s = 0;
    for (auto& p : inv.payments)
        s += p.amount;
    return cents(s);
}

// 0 open, 1 partly paid, 2 paid.
int paymentState(const Invoice* inv)
{
    // The order of the tests matters: no invoice counts as open, a set paid date wins whatever the
    // payments are, and payments without a paid date mean partly paid. An invoice with a single
    // down payment and no paid date gives 1.
    if (!inv)
        return 0;
    if (!inv->paid.empty())
        return 2;
    return inv->payments.empty() ? 0 : 1;
}

// Returns the keys that writeReferenceTables stores in tSteuerCache: 2 for 7 percent, 1 for 19. A
// rate other than exactly 7.0 falls into class 1, a zero rate included.
int taxClass(double mwst) { return mwst == 7.0 ? 2 : 1; }

const char* methodName(int k)
{
    // A linear search over the payment methods; an unknown key gives an empty text, so the payment
    // or invoice row is still written, just without a method name.
    for (auto& pm : paymentMethods())
        if (pm.k == k)
            return pm.name;
    return "";
}

// ---------------------------------------------------------------- customers

void writeCustomers(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    // All tables are filled in this way: writeTable hands a writer to the lambda, each w(column,
    // value) adds a column to the current row, and endRow() closes it. Where a row is spread over
    // several statements the breaks mean nothing; what matters is that endRow() comes exactly once
    // per row, after the last column.
    writeTable(db, log, "main", "tKundenKategorie", Mode::AddMissing, [&](TableWriter& w) {
        for (int k = 1; k <= 5; ++k)
            w("kKundenKategorie", k)("cName", kCategories[k]).endRow();
    });
    // Group 1 is the standard group with gross prices and no discount, group 2 gets 5 percent and
    // net prices. The customer rows rely on the same meaning of 2 when they set cHaendler.
    writeTable(db, log, "main", "tKundenGruppe", Mode::AddMissing, [&](TableWriter& w) {
        for (int k = 1; k <= 2; ++k)
            w("kKundenGruppe", k)("cName", kGroups[k])("fRabatt", k == 2 ? 5.0 : 0.0)("cStandard", k == 1 ? "Y" : "N")(
                 "nNettoPreise", k == 2 ? 1 : 0)
                .endRow();
    });

    writeTable(db, log, "main", "tkunde", Mode::AddMissing, [&](TableWriter& w) {
        for (const Customer& c : m.customers) {
            const Address& a = c.address;
            // Values that the model doesn't carry are derived from the key, so the same model
            // gives the same rows each time. Every fourth customer gets a web shop key: customer 8
            // gets 5008, customer 7 gets 0.
            w("kKunde", c.k)("kInetKunde", c.k % 4 == 0 ? 5000 + c.k : int64_t(0))("kKundenKategorie", c.kategorie);
            w("cKundenNr", c.nr)("cFirma", c.firma)("cAnrede", c.anrede)("cTitel", c.titel)("cVorname", c.vorname);
            w("cName", c.name)("cStrasse", a.strasse)("cPLZ", a.plz)("cOrt", a.ort)("cLand", a.land)("cTel", c.tel);
            w("cFax", c.fax)("cEMail", c.email)("cAnmerkung", c.k % 9 == 0 ? "Bitte nur vormittags anliefern." : "");
            w("dErstellt", c.created)("cAktiv", "Y")("cMobil", c.mobil)("cHaendler", c.gruppe == 2 ? "Y" : "N");
            w("fRabatt", c.rabatt)("cUSTID", c.ustid)("cNewsletter", c.k % 3 == 0 ? "Y" : "N")("cZusatz", "");
            // The contact person is filled in for firms only. The explicit std::string() gives
            // both branches of the conditional one type.
            w("cZHaenden", c.firm ? c.vorname + " " + c.name : std::string())("cEbayName", "")("kBuyer", 0);
            w("cAdressZusatz", "")("cGeburtstag", c.geburtstag)("cWWW", c.www)("cSperre", "N")("cPostID", "");
            w("kKundenGruppe", c.gruppe)("nDrittland", a.iso == "CH" ? 1 : 0)("nZahlungsziel", 14)("kSprache", kSprache);
            w("cISO", a.iso)("cBundesland", a.bundesland)("cHerkunft", kOrigins[c.k % 4])("cKassenKunde", "N");
            // The modulo binds before the addition, which keeps the number within 10000 to 99999:
            // customer 3 gives 10000 + 111 = 10111, customer 3000 gives 10000 + 111000 % 90000 =
            // 31000.
            w("cStatus", "")("cHRNr", c.firm ? "HRB " + std::to_string(10000 + c.k * 37 % 90000) : std::string());
            w("kZahlungsart", c.zahlungsart)("nDebitorennr", c.debitorNr)("cSteuerNr", "")("nKreditlimit", 0);
            w("kKundenDrucktext", 0)("nMahnstopp", 0)("nMahnrhytmus", 14).endRow();
        }
    });

    // The customer view of the ERP, here a table with the same content.
    writeTable(db, log, "Kunde", "lvKunde", Mode::AddMissing, [&](TableWriter& w) {
        // The derived values repeat the formulas of tkunde above and have to be changed in both
        // places, or the two tables disagree about the same customer. Some columns differ in form:
        // the newsletter flag is 1 or 0 here but "Y" or "N" there, and category and group appear
        // as names as well as keys.
        for (const Customer& c : m.customers) {
            const Address& a = c.address;
            w("kKunde", c.k)("cKundenNr", c.nr)("cEbayName", "")("cGeburtstag", c.geburtstag)("cWWW", c.www);
            w("cName", c.name)("cVorname", c.vorname)("cTel", c.tel)("cFax", c.fax)("cEMail", c.email);
            w("cFirma", c.firma)("cPLZ", a.plz)("cOrt", a.ort)("cLand", a.land)("cZusatz", "")("cAnrede", c.anrede);
            w("cTitel", c.titel)("cStrasse", a.strasse)("cAdressZusatz", "")("dErstellt", c.created);
            w("cMobil", c.mobil)("fRabatt", c.rabatt)("cUSTID", c.ustid)("Newsletter", c.k % 3 == 0 ? 1 : 0);
            w("cPostID", "")("nZahlungsziel", 14)("cBundesland", a.bundesland)("cHerkunft", kOrigins[c.k % 4]);
            w("KassenKunde", 0)("Gesperrt", 0)("kBuyer", 0)("kInetKunde", c.k % 4 == 0 ? 5000 + c.k : int64_t(0));
            w("cHRNr", c.firm ? "HRB " + std::to_string(10000 + c.k * 37 % 90000) : std::string());
            w("nDebitorennr", c.debitorNr)("KundenKategorie", kCategories[c.kategorie])("KundenGruppe", kGroups[c.gruppe]);
            w("kKundenKategorie", c.kategorie)("kKundenGruppe", c.gruppe).endRow();
        }
    });

    // One address per customer, under the customer's own key. The order headers and credit notes
    // depend on this, since they write the customer key into their address columns, as in
    // kLieferAdresse and kRechnungsAdresse. Separate address keys would need a lookup there.
    writeTable(db, log, "main", "tAdresse", Mode::AddMissing, [&](TableWriter& w) {
        for (const Customer& c : m.customers) {
            const Address& a = c.address;
            w("kAdresse", c.k)("kKunde", c.k)("cFirma", c.firma)("cAnrede", c.anrede)("cTitel", c.titel);
            w("cVorname", c.vorname)("cName", c.name)("cStrasse", a.strasse)("cPLZ", a.plz)("cOrt", a.ort);
            w("cLand", a.land)("cISO", a.iso)("cBundesland", a.bundesland)("cTel", c.tel)("cMobil", c.mobil);
            w("cFax", c.fax)("cMail", c.email)("nStandard", 1)("nTyp", 1).endRow();
        }
    });
}

// ---------------------------------------------------------------- articles

void articleColumns(TableWriter& w, const DemoModel& m, const Article& a)
{
    // Adds the columns that tArtikel and vStandardArtikel have in common and leaves the row open:
    // the caller appends its own columns and calls endRow(). The manufacturer index is used
    // unchecked, so every article needs a valid one.
    const Manufacturer& mf = m.manufacturers[size_t(a.manufacturer)];
    // The other gross prices start from this rounded value, not from the net price. With a net
    // price of 100 and 19 percent, brutto is 119.00, fUVP 130.90 and fVKHaendlerBrutto 107.10,
    // while fVKHaendlerNetto comes from the net price and is 90.00.
    const double brutto = cents(a.vkNetto * (1 + a.mwst / 100));
    w("kArtikel", a.k)("cArtNr", a.artNr)("cName", a.name)("fVKBrutto", brutto)("fVKNetto", a.vkNetto);
    w("fUVP", cents(brutto * 1.1))("cPreisliste", "Y")("cAktiv", a.active ? "Y" : "N")("nLagerbestand", double(a.stock));
    w("fMwSt", a.mwst)("cEinheit", "Stk")("nMindestbestellmaenge", 1.0)("cBarcode", a.ean)("cErloeskonto", "8400");
    w("fVKHaendlerBrutto", cents(brutto * 0.9))("fVKHaendlerNetto", cents(a.vkNetto * 0.9))("cTopArtikel", "N");
    w("cInet", "Y")("cDelInet", "N")("fGewicht", a.weight)("cNeu", "N")("cKurzBeschreibung", a.shortText);
    w("cLagerArtikel", "Y")("cTeilbar", "N")("cLagerAktiv", "Y")("cLagerKleinerNull", "N")("nMidestbestand", 0.0);
    w("fEKNetto", a.ekNetto)("cHersteller", mf.name)("fEbayPreis", 0.0)("cLagerVariation", "N")("nDelete", 0);
    w("dMod", a.created.plusDays(30))("fPackeinheit", 1.0)("nVPE", 0)("fVPEWert", 0.0)("cVPEEinheit", "");
    w("cLieferstatus", "sofort lieferbar")("cSuchbegriffe", a.name)("cTaric", "")("cHerkunftsland", "Deutschland");
    w("kSteuerklasse", a.steuerklasse)("dErstelldatum", a.created)("cSeo", "")("dErscheinungsdatum", a.created);
    // The maker's article number is the manufacturer's code followed by 70000 plus the article
    // key, so article 12 ends in 70012. As the key is part of it, two articles of one manufacturer
    // can't get the same number.
    w("nSort", int(a.k))("kVersandklasse", 1)("fArtGewicht", a.weight)("cHAN", mf.code + std::to_string(70000 + a.k));
    w("cSerie", "")("cISBN", "")("cUNNummer", "")("cGefahrnr", "")("cASIN", "")("kEigenschaftKombi", 0);
    w("kVaterArtikel", 0)("nIstVater", 0)("nIstMindestbestand", 0)("fAbnahmeintervall", 0.0)("kStueckliste", 0);
    // The goods group is the manufacturer's index plus one, so that 0 stays free. It is not the
    // manufacturer's key, which goes into kHersteller below.
    w("cUPC", "")("kWarengruppe", a.manufacturer + 1)("cEPID", "")("nMHD", 0)("nCharge", 0)("nNichtBestellbar", 0);
    w("fAmazonVK", 0.0)("nPufferTyp", 0)("nPuffer", 0)("nProzentualePreisStaffelAktiv", 0);
    w("nSeriennummernVerfolgung", 0)("kHersteller", mf.k)("kLieferStatus", 1)("kMassEinheit", 0)("fMassMenge", 0.0);
    w("kGrundPreisEinheit", 0)("fGrundpreisMenge", 0.0)("fBreite", 0.0)("fHoehe", 0.0)("fLaenge", 0.0);
    w("kVPEEinheit", 0)("nLiefertageWennAusverkauft", 5)("kVerkaufsEinheit", 1)("nBearbeitungszeit", 1);
    w("dZulaufVerfuegbarAm", Stamp{})("nAutomatischeLiefertageberechnung", 0)("dNeuImSortiment", a.created);
}

void writeArticles(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    // The articles refer to these rows twice, by key in kHersteller and by name in cHersteller;
    // both come from the same model entry.
    writeTable(db, log, "main", "tHersteller", Mode::AddMissing, [&](TableWriter& w) {
        for (const Manufacturer& mf : m.manufacturers)
            w("kHersteller", mf.k)("cName", mf.name)("cHomepage", mf.homepage)("nSort", int(mf.k))(
                 "cMetaTitle", mf.name)("cMetaKeywords", "")("cMetaDescription", "")(
                 "cBeschreibung", "Markenartikel von " + mf.name)
                .endRow();
    });
    writeTable(db, log, "main", "tArtikel", Mode::AddMissing, [&](TableWriter& w) {
        for (const Article& a : m.articles) {
            // The shared columns must come first and the rest of the row right after them, because
            // articleColumns() doesn't close the row it begins.
            articleColumns(w, m, a);
            w("cBeschreibung", a.shortText)("cAnmerkung", "")("fLetzterEK", a.ekNetto)("dLetzterEK", a.created);
            w("kBenutzerLetzteAenderung", kBenutzer)("nZulaufVerfuegbarMenge", 0.0).endRow();
        }
    });
    // The article view of the ERP, here a table with the same content.
    writeTable(db, log, "main", "vStandardArtikel", Mode::AddMissing, [&](TableWriter& w) {
        for (const Article& a : m.articles) {
            articleColumns(w, m, a);
            w("cAnmerkung", "")("CBESCHREIBUNG", a.shortText)("cAmazonFNSKU", "")("cJfsku", "");
            w("nIstTeilmengenArtikel", 0).endRow();
        }
    });
    // One description per article, in the single language of the tenant, for the ERP's own
    // platform and with shop 0, thus not tied to the web shop.
    writeTable(db, log, "main", "tArtikelBeschreibung", Mode::AddMissing, [&](TableWriter& w) {
        for (const Article& a : m.articles)
            w("kArtikel", a.k)("kSprache", kSprache)("kPlattform", kPlattformWawi)("kShop", 0)("cName", a.name)(
                 "cKurzBeschreibung", a.shortText)("cUrlPfad", "")("cTitleTag", a.name)("cMetaKeywords", "")(
                 "cMetaDescription", a.shortText)("CBESCHREIBUNG", a.shortText)
                .endRow();
    });
}

// ---------------------------------------------------------------- firm, version, settings

void writeFirmAndSettings(SqliteDb& db, WriteLog& log, Generation g, const std::string& databaseName)
{
    // The single firm row, whose key the orders, invoices and credit notes repeat in kFirma or
    // kFirmaHistory.
    writeTable(db, log, "main", "tfirma", Mode::AddMissing, [&](TableWriter& w) {
        w("kFirma", kFirma)("cName", "Demo GmbH")("cUnternehmer", "Katrin Sommer")("cStrasse", "Industriestraße 12");
        w("cPLZ", "50996")("cOrt", "Köln")("cLand", "Deutschland")("cTel", "0221 987654-0")("cFax", "0221 987654-99");
        w("cEMail", "info@demo-gmbh.example")("cWWW", "www.demo-gmbh.example")("cBLZ", "37040044");
        w("cKontoNr", "0532013000")("cBank", "Commerzbank Köln")("cSteuerNr", "DE812345679")("cInet", "Y");
        w("cIntrashipKdNr", "")("cUPSKdNr", "")("cIBAN", "DE89 3704 0044 0532 0130 00")("cBIC", "COBADEFFXXX");
        w("cKopfGrafik", "")("cFusszeile", "Demo GmbH · Geschäftsführerin Katrin Sommer · Amtsgericht Köln HRB 4711");
        w("cKontoInhaber", "Demo GmbH")("cAktiv", "Y")("cGlaeubigerID", "DE98ZZZ09999999999")("cLandISO", "DE").endRow();
    });
    writeTable(db, log, "main", "tversion", Mode::AddMissing, [&](TableWriter& w) {
        // Must agree with the tables that writeErpData creates: V16 gets a 1.6 number along with
        // the Verkauf and Rechnung tables, and any other generation a 1.5 number without them.
        w("cVersion", g == Generation::V16 ? "1.6.47.2" : "1.5.55.4").endRow();
    });
    // Read at start-up: "Select nRunden from tEinstellungen where kEinstellungen = 1".
    writeTable(db, log, "main", "tEinstellungen", Mode::AddMissing, [&](TableWriter& w) {
        w("kEinstellungen", 1)("nRunden", 0).endRow();
    });
    // The ERP's tenant list, which the check of the command-line parameter MAND reads.
    writeTable(db, log, "main", "tMandant", Mode::AddMissing, [&](TableWriter& w) {
        // cDB takes the name passed in by the caller, so it has to be the name under which this
        // tenant's database is known to the program.
        w("kMandant", 1)("cName", "Demo GmbH")("cDB", databaseName).endRow();
    });
}

// Small reference tables that the diagnostic export reads.
void writeReferenceTables(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    writeTable(db, log, "main", "tSpracheUsed", Mode::AddMissing, [&](TableWriter& w) {
        w("kSprache", kSprache)("cNameEnglisch", "German")("cNameDeutsch", "Deutsch")("cISO", "ger")(
             "cWawiStandard", "Y")("cShopStandard", "Y")
            .endRow();
    });
    writeTable(db, log, "main", "tLieferStatus", Mode::AddMissing, [&](TableWriter& w) {
        // The array starts at 0 and the keys at 1, hence k - 1. Key 1 has to stay "sofort
        // lieferbar", as each article is written with kLieferStatus 1 and that same text in
        // cLieferstatus.
        const char* states[] = {"sofort lieferbar", "1-3 Werktage", "2-3 Wochen"};
        for (int k = 1; k <= 3; ++k)
            w("kLieferStatus", k)("kSprache", kSprache)("cName", states[k - 1]).endRow();
    });
    writeTable(db, log, "main", "tEinheitSprache", Mode::AddMissing, [&](TableWriter& w) {
        w("kEinheit", 1)("kSprache", kSprache)("cName", "Stk").endRow();
    });
    writeTable(db, log, "main", "tSteuerCache", Mode::AddMissing, [&](TableWriter& w) {
        // The two classes mirror taxClass(): a rate added here needs a branch there, or its
        // positions are written with class 1.
        w("kSteuerklasse", 1)("kSteuerzone", 1)("fSteuersatz", 19.0)("cISO", "DE").endRow();
        w("kSteuerklasse", 2)("kSteuerzone", 1)("fSteuersatz", 7.0)("cISO", "DE").endRow();
    });
    writeTable(db, log, "main", "tLieferant", Mode::AddMissing, [&](TableWriter& w) {
        for (const Manufacturer& mf : m.manufacturers)
            w("kLieferant", mf.k)("cFirma", mf.name)("cLand", "Deutschland")("cWWW", mf.homepage)(
                 "cEMail", "vertrieb@" + mf.homepage.substr(4))
                .endRow();
    });
}

// ---------------------------------------------------------------- documents, both generations

void writePayments(SqliteDb& db, WriteLog& log, const Facts& f)
{
    // Keeps a payment together with the invoice that holds it, since the row also needs the
    // invoice key and, through the invoice, the order key. The pointers go into the model, which
    // isn't changed while they are in use.
    struct Ref {
        const Payment* p;
        const Invoice* inv;
    };
    std::vector<Ref> payments;
    for (auto& inv : f.m.invoices)
        for (auto& p : inv.payments)
            payments.push_back({&p, &inv});
    // Payments are collected invoice by invoice, where keys needn't ascend, for instance when a
    // later payment belongs to an earlier invoice. Sorting writes the table in key order.
    std::sort(payments.begin(), payments.end(), [](const Ref& a, const Ref& b) { return a.p->k < b.p->k; });

    writeTable(db, log, "main", "tZahlung", Mode::AddMissing, [&](TableWriter& w) {
        for (const Ref& r : payments) {
            const Payment& p = *r.p;
            const Order& o = f.m.orders[size_t(r.inv->order)];
            const bool paypal = p.method == 2;
            w("kZahlung", p.k)("cName", methodName(p.method))("dDatum", p.date)("fBetrag", p.amount);
            w("kBestellung", o.k)("kBenutzer", kBenutzer)("nAnzahlung", p.downPayment ? 1 : 0)("cHinweis", p.hinweis);
            w("kZahlungsart", p.method)("nKeinExport", 0)("cSKRManuell", "");
            // Only method 2 gets a transaction number, derived from the payment key: payment 5
            // gives 7100000 + 65, thus "PAYID-7100065". The factor 13 spreads the numbers without
            // letting two keys collide.
            w("cExternalTransactionId", paypal ? "PAYID-" + std::to_string(7100000 + p.k * 13) : std::string());
            w("kZahlungsabgleichUmsatz", 0)("nZuweisungstyp", 0)("nZahlungstyp", 0)("cZuweisungsinfo", "");
            w("nZuweisungswertung", 0)("kRechnung", r.inv->k)("kGutschrift", 0)("kEingangsrechnung", 0).endRow();
        }
    });
}

void writeCreditNotes(SqliteDb& db, WriteLog& log, const Facts& f)
{
    const DemoModel& m = f.m;
    writeTable(db, log, "main", "tgutschrift", Mode::AddMissing, [&](TableWriter& w) {
        for (const CreditNote& cn : m.creditNotes) {
            // A credit note can stand without an invoice; the pointer is then null and kRechnung
            // becomes 0. The customer is taken from the credit note itself, so it is known in both
            // cases.
            const Invoice* inv = cn.invoice >= 0 ? &m.invoices[size_t(cn.invoice)] : nullptr;
            w("kGutschrift", cn.k)("kRechnung", inv ? inv->k : int64_t(0))("kKunde", m.customers[size_t(cn.customer)].k);
            w("cGutschriftNr", cn.nr)("cKurzText", cn.text)("cText", cn.text + ". Betrag wird erstattet.");
            // fMwSt holds the tax amount here, 19.00 for 119.00 gross and 100.00 net, whereas the
            // column of the same name in tGutschriftPos below holds the rate in percent.
            w("fPreis", cn.gross())("fMwSt", cents(cn.gross() - cn.net()))("dErstellt", cn.created);
            w("cErloeskonto", "8400")("nErweitert", 1)("cWaehrung", cn.currency)("fFaktor", cn.factor);
            w("kFirma", kFirma)("kSprache", kSprache)("kBenutzer", kBenutzer)("cStatus", "");
            w("kRechnungsAdresse", m.customers[size_t(cn.customer)].k)("kPlattform", kPlattformWawi).endRow();
        }
    });
    writeTable(db, log, "main", "tGutschriftPos", Mode::AddMissing, [&](TableWriter& w) {
        for (const CreditNote& cn : m.creditNotes)
            for (const CreditPosition& p : cn.positions) {
                // The credited line is found in two steps, by order index and then by place within
                // that order, and its key is stored. A line that credits no order position has a
                // negative order index and gets 0.
                const int64_t source = p.order >= 0 ? m.orders[size_t(p.order)].positions[size_t(p.position)].k : 0;
                w("kGutschriftPos", p.k)("tArtikel_kArtikel", f.articleKey(p.article))("tGutschrift_kGutschrift", cn.k);
                w("fVKPreis", p.unitGross())("fMwSt", p.mwst)("nAnzahl", p.qty)("fRabatt", p.rabatt)("cString", p.name);
                w("fVKNetto", p.vkNetto)("cArtNr", p.artNr)("nLager", 1)("kBestellPos", source);
                w("kGutschriftStueckliste", 0).endRow();
            }
    });
    writeTable(db, log, "main", "tGutschriftStornogrund", Mode::AddMissing, [&](TableWriter& w) {
        // Keys are the list index plus one. The other tables of cancel reasons number the same
        // list in the same way, so a key means the same reason in all of them; inserting a reason
        // in the middle shifts the keys after it.
        for (size_t i = 0; i < cancelReasons().size(); ++i)
            w("kGutschriftStornogrund", int(i) + 1)("CSTORNOGRUND", cancelReasons()[i]).endRow();
    });
}

// dbo.tBestellung: the orders of the 1.5 schema; the 1.6 schema keeps it beside its own
// order tables (the 1.6 run counts it for display).
void writeOrderHeaders(SqliteDb& db, WriteLog& log, const Facts& f)
{
    writeTable(db, log, "main", "tBestellung", Mode::AddMissing, [&](TableWriter& w) {
        for (const Order& o : f.m.orders) {
            // This table takes orders of type 1 only, while Verkauf.tAuftrag takes all types and
            // stores the type in nType. The position table tbestellpos applies the same filter;
            // the two must stay alike, or positions would lack their header.
            if (o.type != 1)
                continue;
            const Customer& c = f.customer(o);
            const Invoice* inv = f.invoice(o);
            // The method of the first payment wins; without an invoice or without payments the
            // customer's usual method is used. The null test has to come first, as the rest of the
            // condition reads the invoice.
            const int method = inv && !inv->payments.empty() ? inv->payments.front().method : c.zahlungsart;
            w("kBestellung", o.k)("tRechnung_kRechnung", inv ? inv->k : int64_t(0))("tBenutzer_kBenutzer", kBenutzer);
            w("tAdresse_kAdresse", c.k)("tText_kText", 0)("tKunde_kKunde", c.k)("cBestellNr", o.nr)("cType", "B");
            w("cAnmerkung", "")("dErstellt", o.created)("nZahlungsziel", 14)("tVersandArt_kVersandArt", 1);
            // Online orders get a shop key of 100000 plus the order key, so order 42 gets 100042,
            // and others get 0. The 1.6 column kShopauftrag uses the same formula, which lets both
            // tables name the same shop order.
            w("fVersandBruttoPreis", 0.0)("fRabatt", 0.0)("kInetBestellung", o.online ? 100000 + o.k : int64_t(0));
            // Dispatch, printing and mailing have no data of their own in the model: they take the
            // date of the invoice, and an order without one gets an empty stamp. Delivery is set
            // two days after the invoice.
            w("cVersandInfo", "")("dVersandt", inv ? inv->created : Stamp{});
            // The fixed nine digits are followed by 10000000 plus the order key, which keeps the
            // code 17 digits long: order 42 gives 00340434110000042.
            w("cIdentCode", inv ? "003404341" + std::to_string(10000000 + o.k) : std::string());
            w("cBeschreibung", "")("cInet", o.online ? "Y" : "N")("dLieferdatum", inv ? inv->created.plusDays(2) : Stamp{});
            w("kBestellHinweis", 0)("cErloeskonto", "8400")("cWaehrung", o.currency)("fFaktor", o.factor);
            w("kShop", o.online ? kShopOnline : 0)("kFirma", kFirma)("kLogistik", 1);
            w("nPlatform", o.online ? kPlattformShop : kPlattformWawi)("kSprache", kSprache)("fGutschein", o.voucher);
            w("dGedruckt", inv ? inv->created : Stamp{})("dMailVersandt", o.online ? o.created : Stamp{});
            w("cInetBestellNr", o.shopNr)("kZahlungsArt", method)("kLieferAdresse", c.k)("kRechnungsAdresse", c.k);
            w("nIGL", 0)("nUStFrei", c.address.iso == "CH" ? 1 : 0)("cStatus", "");
            w("dVersandMail", inv ? inv->created : Stamp{})("dZahlungsMail", inv ? inv->paid : Stamp{});
            w("cUserName", "demo")("cVerwendungszweck", inv ? inv->nr : o.nr)("fSkonto", 0.0)("kColor", 0);
            w("nStorno", o.cancelled ? 1 : 0)("cModulID", "")("nZahlungsTyp", 0)("nHatUpload", 0);
            // Invoiced counts as completely delivered unless the order was cancelled. tAuftrag
            // uses the same condition, so both tables report the same state.
            w("fZusatzGewicht", 0.0)("nKomplettAusgeliefert", inv && !o.cancelled ? 1 : 0);
            w("dBezahlt", inv ? inv->paid : Stamp{})("kSplitBestellung", 0)("nPrio", 0)("cVersandlandISO", c.address.iso);
            w("cUstId", c.ustid)("nPremium", 0)("cVersandlandWaehrung", o.currency);
            w("fVersandlandWaehrungFaktor", o.factor)("kRueckhalteGrund", 0).endRow();
        }
    });
}

// ---------------------------------------------------------------- dbo positions and invoices

void writeDocuments15(SqliteDb& db, WriteLog& log, const Facts& f)
{
    const DemoModel& m = f.m;
    writeTable(db, log, "main", "tbestellpos", Mode::AddMissing, [&](TableWriter& w) {
        for (const Order& o : m.orders) {
            if (o.type != 1)
                continue;
            // Starts again for each order; the increment before use gives the first line nSort 1.
            // Lines keep the sequence they have in the model.
            int sort = 0;
            for (const Position& p : o.positions) {
                // The position key p.k is shared with the 1.6 table tAuftragPosition, and the
                // credit note positions refer to it through kBestellPos. So one key stands for the
                // same line in both schemas.
                w("kBestellPos", p.k)("tArtikel_kArtikel", f.articleKey(p.article))("tBestellung_kBestellung", o.k);
                w("fVKPreis", p.unitGross())("fMwSt", p.mwst)("nAnzahl", p.qty)("fRabatt", p.rabatt)("cString", p.name);
                w("fVKNetto", p.vkNetto)("cArtNr", p.artNr)("nType", p.type)("cHinweis", "")("nHatUpload", 0);
                w("cUnique", "")("kKonfigitem", 0)("nDropshipping", 0)("fEKNetto", p.ekNetto)("cOrderItemId", "");
                w("cItemID", "")("cTransactionID", "")("kAmazonBestellungPos", 0)("nSort", ++sort);
                w("kBestellStueckliste", 0)("cStringStandard", p.name).endRow();
            }
        }
    });
    writeTable(db, log, "main", "trechnung", Mode::AddMissing, [&](TableWriter& w) {
        // There is no filter on the order type here: every invoice is written. Its
        // tBestellung_kBestellung finds a header in tBestellung as long as invoices belong to
        // orders of type 1.
        for (const Invoice& inv : m.invoices) {
            const Order& o = m.orders[size_t(inv.order)];
            w("kRechnung", inv.k)("tBenutzer_kBenutzer", kBenutzer)("tBestellung_kBestellung", o.k);
            w("tKunde_kKunde", f.customer(o).k)("cRechnungsNr", inv.nr)("cBezahlt", inv.paid.empty() ? "N" : "Y");
            w("dErstellt", inv.created)("nZahlungsziel", 14)("cStatus", "")("cErloeskonto", "8400")("kFirma", kFirma);
            w("nInkassoStatus", 0)("dEmailversandt", o.online ? inv.created : Stamp{})("dDruckdatum", inv.created).endRow();
        }
    });
}

// ---------------------------------------------------------------- 1.6: schemas Verkauf and Rechnung

void writeOrders16(SqliteDb& db, WriteLog& log, const Facts& f)
{
    const DemoModel& m = f.m;
    writeTable(db, log, "Verkauf", "tAuftrag", Mode::AddMissing, [&](TableWriter& w) {
        // All orders go in, whatever their type, with the same keys as in tBestellung. The tables
        // that follow loop over the orders without a type filter too, so header, totals and
        // positions match.
        for (const Order& o : m.orders) {
            const Customer& c = f.customer(o);
            const Invoice* inv = f.invoice(o);
            w("kAuftrag", o.k)("kBenutzer", kBenutzer)("kKunde", c.k)("cAuftragsNr", o.nr)("nType", o.type);
            w("dErstellt", o.created)("kShopauftrag", o.online ? 100000 + o.k : int64_t(0))("nBeschreibung", 0);
            w("cInet", o.online ? "Y" : "N")("cWaehrung", o.currency)("fFaktor", o.factor);
            w("kShop", o.online ? kShopOnline : 0)("kFirmaHistory", kFirma);
            w("kPlattform", o.online ? kPlattformShop : kPlattformWawi)("kSprache", kSprache);
            w("cExterneAuftragsnummer", o.shopNr)("nSteuereinstellung", 0)("cEbayUsername", "");
            w("cShopZahlungsmodul", o.online ? "PayPal Checkout" : "")("nHatUpload", 0)("fZusatzGewicht", 0.0);
            w("cVersandlandISO", c.address.iso)("cVersandlandBundeslandKuerzel", "")("cVersandlandWaehrung", o.currency);
            w("fVersandlandWaehrungFaktor", o.factor)("kVersandArt", 1)("nZahlungszielTage", 14);
            w("dVoraussichtlichesLieferdatum", o.created.plusDays(3))("dAuslieferdatum", inv ? inv->created : Stamp{});
            w("fSkonto", 0.0)("nSkontoTage", 0)("kVorgangsstatus", 0)("nStorno", o.cancelled ? 1 : 0);
            w("nKomplettAusgeliefert", inv && !o.cancelled ? 1 : 0)("nLieferPrioritaet", 0)("nPremiumVersand", 0);
            // This is the customer's usual method, even if a payment used another one; the method
            // of the first payment goes into tBestellung and Rechnung.tRechnung instead.
            w("kRueckhaltegrund", 0)("kZahlungsart", c.zahlungsart)("kWarenlager", 1)("nIstExterneRechnung", 0);
            w("nIstReadOnly", 0)("nMaxLiefertage", 3)("cOutboundId", "")("kFulfillmentLieferant", 0);
            w("cUstId", c.ustid)("nArchiv", 0)("nReserviert", 0)("nDebitorennr", c.debitorNr);
            w("nAuftragStatus", inv ? 2 : 0)("cKundenAuftragsnummer", "")("cAmazonServiceLevel", "");
            w("dExternesErstelldatum", o.online ? o.created : Stamp{})("kFarbe", 0)("fFinanzierungskosten", 0.0);
            w("kAuftragQuelle", 0)("nAuftragQuelleAktion", 0)("kArtikelKarton", 0)("kAmazonUser", 0);
            w("cKundenNr", c.nr)("kKundengruppe", c.gruppe)("dErstelltWawi", o.created)("dAuslieferungAb", Stamp{});
            w("cKundeUstId", c.ustid)("nPending", 0).endRow();
        }
    });
    writeTable(db, log, "Verkauf", "tAuftragEckdaten", Mode::AddMissing, [&](TableWriter& w) {
        for (const Order& o : m.orders) {
            const Invoice* inv = f.invoice(o);
            const double paid = inv ? allPayments(*inv) : 0.0;
            // creditedGross may be indexed only behind the test for an invoice, because o.invoice
            // is negative without one and the cast to size_t would turn it into a huge index.
            const double credit = inv ? cents(f.creditedGross[size_t(o.invoice)]) : 0.0;
            w("kAuftrag", o.k)("dLetzterVersand", inv ? inv->created : Stamp{})("dGedruckt", inv ? inv->created : Stamp{});
            w("dGemailt", o.online ? o.created : Stamp{})("dVersandMail", inv ? inv->created : Stamp{});
            w("dZahlungsMail", inv ? inv->paid : Stamp{})("fWertNetto", o.net())("fWertBrutto", o.gross());
            w("fZahlung", paid)("fGutschrift", credit)("nIstNachnahme", 0)("dBezahlt", inv ? inv->paid : Stamp{});
            w("nIstKomplettRetourniert", 0)("nRechnungStatus", inv ? 2 : 0)("nZahlungStatus", paymentState(inv));
            w("nAnzahlPakete", 1)("nAnzahlVersendetePakete", inv ? 1 : 0);
            w("fWertRechnungNetto", inv ? o.net() : 0.0)("fWertRechnungBrutto", inv ? o.gross() : 0.0);
            w("nIstFuerAuslieferungGesperrt", 0);
            // A plain if, not a conditional expression, because the branches pass different types:
            // the invoice number as text or Null{} for a database null. The column is thus null,
            // not empty, for orders that aren't invoiced.
            if (inv)
                w("cRechnungsnummern", inv->nr);
            else
                w("cRechnungsnummern", Null{});
            // Open is the payable amount less the payments: 119.00 payable and 50.00 paid leave
            // 69.00. Credits are shown in fGutschrift but not deducted here, and an overpayment
            // gives a negative value. Both columns get the same amount.
            w("fOffenerWert", cents(o.payable() - paid))("fOffenerWertOhneStorno", cents(o.payable() - paid)).endRow();
        }
    });
    writeTable(db, log, "Verkauf", "tAuftragPosition", Mode::AddMissing, [&](TableWriter& w) {
        for (const Order& o : m.orders) {
            int sort = 0;
            for (const Position& p : o.positions) {
                // Header, position and totals rows are tied by keys alone: kAuftrag is the key of
                // the order and kAuftragPosition that of the line, and the mustExistRules for TAU3
                // and TAU4 look these values up in their parent tables.
                w("kAuftragPosition", p.k)("kArtikel", f.articleKey(p.article))("kAuftrag", o.k)("cArtNr", p.artNr);
                w("nReserviert", 0)("cName", p.name)("cHinweis", "")("fAnzahl", p.qty)("fEkNetto", p.ekNetto);
                w("fVkNetto", p.vkNetto)("fRabatt", p.rabatt)("fMwSt", p.mwst)("nSort", ++sort)("cNameStandard", p.name);
                w("kSteuerklasse", taxClass(p.mwst))("nType", p.type)("cEinheit", "Stk")("nHatUpload", 0);
                w("kKonfigVater", 0)("kKonfigItem", 0)("kAmazonBestellungPos", 0)("kAuftragStueckliste", 0);
                w("kEbayTransaction", 0)("fFaktor", 1.0)("kSteuerschluessel", 0);
                w("fWertNettoGesamtFixiert", p.lineNet())("fWertBruttoGesamtFixiert", p.lineGross())("cFNSKU", "").endRow();
            }
        }
    });
    writeTable(db, log, "Verkauf", "tAuftragPositionEckdaten", Mode::AddMissing, [&](TableWriter& w) {
        for (const Order& o : m.orders) {
            // An order is invoiced as a whole or not at all, so the quantities never split. For a
            // quantity of 3 the open, delivered and invoiced amounts are 0, 3, 3 with an invoice
            // and 3, 0, 0 without. Credited quantities are reported separately and don't lower the
            // delivered one.
            const bool invoiced = o.invoice >= 0;
            for (const Position& p : o.positions) {
                w("kAuftragPosition", p.k)("nArtikelTyp", p.type == 1 ? 1 : 0)("fAnzahlOffen", invoiced ? 0.0 : p.qty);
                w("fAnzahlGeliefert", invoiced ? p.qty : 0.0)("fAnzahlGutgeschrieben", f.creditedQty[size_t(p.k)]);
                w("nIstDropshippingLieferbar", 0)("nIstKomplettRetourniert", 0)("fAnzahlAufRechnung", invoiced ? p.qty : 0.0);
                w("fWertNetto", p.lineNet())("fWertBrutto", p.lineGross())("fTeilmengenfaktorLager", 1.0);
                w("kArtikel", f.articleKey(p.article))("nIstStuecklistenvater", 0)("nIstUmlagerung", 0)("kAuftrag", o.k);
                w("nAuftragStatus", invoiced ? 2 : 0)("nPrio", 0)("nPrioDatum", 0).endRow();
            }
        }
    });
    // Supplies the parent rows for tAuftragStorno below, whose kAuftragStornogrund must exist here
    // according to mustExistRules.
    writeTable(db, log, "Verkauf", "tAuftragStornogrund", Mode::AddMissing, [&](TableWriter& w) {
        for (size_t i = 0; i < cancelReasons().size(); ++i)
            w("kAuftragStornogrund", int(i) + 1)("cStornogrund", cancelReasons()[i])("nAmazonMapping", 0)(
                 "cScxMapping", "")
                .endRow();
    });
    writeTable(db, log, "Verkauf", "tAuftragStorno", Mode::AddMissing, [&](TableWriter& w) {
        // Only cancelled orders get a row. Their cancelReason counts from 1, like the keys of the
        // table above, so the text is found at cancelReason - 1. A cancelled order must therefore
        // have a reason of at least 1; 0 would index far outside the list.
        for (const Order& o : m.orders)
            if (o.cancelled)
                w("kAuftrag", o.k)("kBenutzer", kBenutzer)("kAuftragStornogrund", o.cancelReason)(
                     "dStorniert", o.cancelledAt)("cKommentar", cancelReasons()[size_t(o.cancelReason - 1)])
                    .endRow();
    });
}

void writeInvoices16(SqliteDb& db, WriteLog& log, const Facts& f)
{
    const DemoModel& m = f.m;
    writeTable(db, log, "Rechnung", "tRechnung", Mode::AddMissing, [&](TableWriter& w) {
        for (const Invoice& inv : m.invoices) {
            const Order& o = m.orders[size_t(inv.order)];
            const Customer& c = f.customer(o);
            // Chosen as in tBestellung: the first payment's method, otherwise the customer's usual
            // one. Key and name are both stored, and methodName() derives the name from this key,
            // so the two can't disagree.
            const int method = inv.payments.empty() ? c.zahlungsart : inv.payments.front().method;
            w("kRechnung", inv.k)("kBenutzer", kBenutzer)("kKunde", c.k)("cRechnungsnr", inv.nr);
            w("dErstellt", inv.created)("dValutadatum", inv.created)("cKundennr", c.nr)("cKundengruppe", kGroups[c.gruppe]);
            w("kKundengruppe", c.gruppe)("cFirma", c.firma)("kFirmaHistory", kFirma)("nZahlungszielTage", 14);
            w("fSkonto", 0.0)("nSkontoInTage", 0)("nMahnstop", 0)("nStatus", 0)("cVersandlandISO", c.address.iso);
            w("cVersandlandBundeslandkuerzel", "")("cVersandlandWaehrung", o.currency);
            w("fVersandlandWaehrungsfaktor", o.factor)("cWaehrung", o.currency)("fWaehrungsfaktor", o.factor);
            w("kZahlungsart", method)("cZahlungsart", methodName(method))("kSprache", kSprache)("kFarbe", 0);
            w("nSteuereinstellung", 0)("cUstId", c.ustid)("nIstExterneRechnung", 0)("nExistierendeRechnungDrucken", 0);
            w("nArchiv", 0)("cVersandart", "DHL Paket")("dLeistungsdatum", inv.created)("nRechnungStatus", 0);
            w("kPlattform", o.online ? kPlattformShop : kPlattformWawi)("cExterneAuftragsnummer", o.shopNr);
            w("kVersandArt", 1)("nIstProforma", 0)("nStorno", 0)("nIstEntwurf", 0)("cKundeUstId", c.ustid).endRow();
        }
    });
    writeTable(db, log, "Rechnung", "tRechnungEckdaten", Mode::AddMissing, [&](TableWriter& w) {
        for (const Invoice& inv : m.invoices) {
            const Order& o = m.orders[size_t(inv.order)];
            const double paid = allPayments(inv);
            w("kRechnung", inv.k)("dDruckdatum", inv.created)("dMaildatum", o.online ? inv.created : Stamp{});
            // The 14 days must match the payment terms written as nZahlungszielTage in tRechnung.
            w("nIstAngemahnt", 0)("nMahnstufe", 0)("dMahndatum", Stamp{})("dZahlungsziel", inv.created.plusDays(14));
            w("fOffenerWert", cents(o.payable() - paid))("dBezahlt", inv.paid)("fVkBruttoGesamt", o.gross());
            w("fVkNettoGesamt", o.net())("fZahlung", paid)("dZahlungsMail", inv.paid);
            // The credit total is found through the order's own invoice index. This needs order
            // and invoice to point at each other: the order that inv.order names must hold the
            // index of this very invoice.
            w("fGutschrift", cents(f.creditedGross[size_t(o.invoice)]))("nZahlungStatus", paymentState(&inv));
            w("nRechnungTyp", 0)("cAuftragsnummern", o.nr)("nHasRechnungskorrektur", 0)("nKorrigiert", 0);
            w("fMahngebuehr", 0.0)("fOffeneMahngebuehr", 0.0).endRow();
        }
    });
    writeTable(db, log, "Rechnung", "tRechnungPosition", Mode::AddMissing, [&](TableWriter& w) {
        for (const Invoice& inv : m.invoices) {
            const Order& o = m.orders[size_t(inv.order)];
            int sort = 0;
            // An invoice has no lines of its own in the model; it bills all positions of its
            // order. The same Position supplies two keys, invoiceK for the invoice line and k for
            // the order line it refers to.
            for (const Position& p : o.positions) {
                // The weight here is that of one piece; lines without an article weigh 0. The
                // totals table below multiplies it by the quantity, so a weight of 0.5 and a
                // quantity of 3 give 0.5 here and 1.5 there.
                const double weight = p.article >= 0 ? m.articles[size_t(p.article)].weight : 0.0;
                w("kRechnungPosition", p.invoiceK)("kRechnung", inv.k)("kAuftrag", o.k)("kAuftragPosition", p.k);
                w("kArtikel", f.articleKey(p.article))("cArtNr", p.artNr)("cName", p.name)("cEinheit", "Stk");
                w("fAnzahl", p.qty)("fMwSt", p.mwst)("fVkNetto", p.vkNetto)("fRabatt", p.rabatt)("nType", p.type);
                w("kKonfigVaterRechnungPos", 0)("kStuecklisteRechnungPos", 0)("fGewicht", weight);
                w("fVersandgewicht", weight)("fEkNetto", p.ekNetto)("nSort", ++sort)("kSteuerschluessel", 0);
                w("kSteuerklasse", taxClass(p.mwst))("fWertNettoGesamtFixiert", p.lineNet());
                w("fWertBruttoGesamtFixiert", p.lineGross()).endRow();
            }
        }
    });
    writeTable(db, log, "Rechnung", "tRechnungPositionEckdaten", Mode::AddMissing, [&](TableWriter& w) {
        // Walks invoices and positions exactly as the table above does, giving one totals row per
        // invoice line under the same invoiceK.
        for (const Invoice& inv : m.invoices)
            for (const Position& p : m.orders[size_t(inv.order)].positions) {
                const double weight = p.article >= 0 ? m.articles[size_t(p.article)].weight * p.qty : 0.0;
                w("kRechnungPosition", p.invoiceK)("fVKBrutto", p.unitGross())("fVKBruttoGesamt", p.lineGross());
                w("fVKNettoGesamt", p.lineNet())("fMwStBetrag", cents(p.lineGross() - p.lineNet()));
                // The discount is the part taken off the net line value: 3 pieces at 20.00 with 10
                // percent give 6.00. The tax amount above is the difference of the line totals,
                // which makes net plus tax agree with gross.
                w("fRabattbetrag", cents(p.vkNetto * p.qty * p.rabatt / 100))("fGewichtGesamt", cents(weight));
                w("fVersandgewichtGesamt", cents(weight)).endRow();
            }
    });
    writeTable(db, log, "Rechnung", "tRechnungStornogrund", Mode::AddMissing, [&](TableWriter& w) {
        for (size_t i = 0; i < cancelReasons().size(); ++i)
            w("kRechnungStornogrund", int(i) + 1)("CSTORNOGRUND", cancelReasons()[i]).endRow();
    });
}

} // namespace

// Fills the ERP tables of one tenant from the finished model, which is only read. Tables shared by
// both generations come first, then the Verkauf and Rechnung tables for V16. Keys are taken from
// the model or derived from it, never from the database, so the writers need nothing back from one
// another; what they have in common is the model and the Facts lookup.
void writeErpData(SqliteDb& db, const DemoModel& model, Generation generation, const std::string& databaseName,
                  WriteLog& log)
{
    // Built once, before the document writers, because totalling the credits runs over all credit
    // notes. It isn't updated afterwards, so the model must be complete at this point.
    const Facts facts(model);
    writeCustomers(db, log, model);
    writeArticles(db, log, model);
    writeFirmAndSettings(db, log, generation, databaseName);
    writeReferenceTables(db, log, model);
    writePayments(db, log, facts);
    writeCreditNotes(db, log, facts);
    writeOrderHeaders(db, log, facts);
    // The dbo positions and invoices exist in both generations: the order turnover and
    // the order bonus read them on 1.6 as well.
    writeDocuments15(db, log, facts);
    // The 1.6 tables come on top of the 1.5 ones and describe the same orders and invoices under
    // the same keys. A value that exists in both schemas, such as the shop key or the cancelled
    // flag, therefore has to be changed in both writers.
    if (generation == Generation::V16) {
        writeOrders16(db, log, facts);
        writeInvoices16(db, log, facts);
    }
}

} // namespace qav::demo
