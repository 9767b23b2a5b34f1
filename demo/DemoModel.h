#pragma once
// The demo tenant's content before it is written: the ERP's customers, articles,
// orders, invoices, payments and credit notes, and the sales organisation with its
// rules. Built deterministically from a seed; the writers map it onto the tables of one
// ERP schema generation.
#include <cstdint>
#include <string>
#include <vector>

#include "demo/DemoCalendar.h"

namespace qav::demo {

struct Address {
    std::string strasse, plz, ort, land, iso, bundesland, vorwahl;
};

struct Customer {
    int64_t k = 0;
    std::string nr;
    bool firm = false;
    std::string firma, anrede, titel, vorname, name;
    Address address;
    std::string tel, fax, mobil, email, www, ustid, geburtstag;
    int kategorie = 0; // tKundenKategorie
    int gruppe = 1;    // tKundenGruppe: 1 Endkunden, 2 Händler
    double rabatt = 0;
    Stamp created;
    int64_t debitorNr = 0;
    std::string currency = "EUR";
    double factor = 1.0;
    int zahlungsart = 1;
};

struct Manufacturer {
    int64_t k = 0;
    std::string name, code, homepage;
};

struct Article {
    int64_t k = 0;
    std::string artNr, name, shortText;
    int manufacturer = 0;
    double vkNetto = 0, mwst = 19, ekNetto = 0, weight = 0;
    bool active = true;
    std::string ean;
    Stamp created;
    int steuerklasse = 1; // 1: 19 %, 2: 7 %
    int stock = 0;
};

struct Position {
    int64_t k = 0;        // kAuftragPosition (1.6), kBestellPos (1.5)
    int64_t invoiceK = 0; // kRechnungPosition (1.6) when the order has an invoice
    int article = -1;     // index into articles; -1 when the master has no such article
    std::string artNr, name;
    int type = 1; // 1 article, 2 shipping
    double qty = 1, vkNetto = 0, mwst = 19, rabatt = 0, ekNetto = 0;

    double lineNet() const;
    double lineGross() const;
    double unitGross() const;
};

struct Payment {
    int64_t k = 0;
    Stamp date;
    double amount = 0;
    bool downPayment = false;
    int method = 0; // index into paymentMethods()
    std::string hinweis;
};

struct Order {
    int64_t k = 0;
    std::string nr;
    int type = 1; // 1 order, 0 offer
    int customer = 0;
    Stamp created;
    bool online = false;
    std::string shopNr; // the shop's order number of an online order
    std::string currency = "EUR";
    double factor = 1.0;
    bool cancelled = false;
    Stamp cancelledAt;
    int cancelReason = 0;
    double voucher = 0;
    std::vector<Position> positions;
    int invoice = -1; // index into invoices

    double net() const;
    double gross() const;
    double payable() const; // gross less the voucher
};

struct Invoice {
    int64_t k = 0;
    std::string nr;
    int order = 0;
    Stamp created;
    Stamp paid; // settled on (the last payment's stamp); empty while open
    std::vector<Payment> payments;

    double paidAmount() const; // without down payments
};

struct CreditPosition {
    int64_t k = 0;
    int order = -1, position = -1; // source order position; -1 for a goodwill position
    int article = -1;
    std::string artNr, name;
    double qty = 1, vkNetto = 0, mwst = 19, rabatt = 0;

    double unitGross() const;
    double lineNet() const;
    double lineGross() const;
};

struct CreditNote {
    int64_t k = 0;
    std::string nr;
    int invoice = -1; // -1: goodwill credit without invoice
    int customer = 0;
    Stamp created;
    std::string currency = "EUR";
    double factor = 1.0;
    std::string text;
    std::vector<CreditPosition> positions;

    double net() const;
    double gross() const;
};

// A person of the sales organisation.
struct Person {
    int64_t id = 0;
    std::string nr;
    std::string firma, anrede, titel, vorname, name;
    Address address;
    std::string tel, fax, mobil, email, ustid, steuerNr, geburtstag;
    double rate = 0, rateOnline = 0;
    bool active = true;
    bool noBonus = false;
    bool vatLiable = true;
    Stamp created;
    int64_t debitorNr = 0;
};

struct SalesManager : Person {};

struct TeamLeader : Person {
    int manager = -1; // index into managers; -1 when none
};

struct Agent : Person {
    int teamLeader = -1; // index into teamLeaders; -1 when none
    double rateReduced = 0, discountThreshold = 0;
    double tierQty[6] = {}, tierValue[6] = {};
    int customerCategory = 0;
    std::vector<int> manufacturers;
};

struct ArticleRate {
    int article = 0;
    double rate = 0, rateOnline = 0;
    std::string remark;
};

struct ArticleExclusion {
    int article = 0;
    std::string remark;
};

struct LimitDiscount {
    int manufacturer = 0;
    double rate = 0;
};

struct BonusStep {
    std::string name, type; // type "BR" agents, "TL" team leaders
    double turnover = 0, bonus = 0;
    std::string remark;
};

struct DemoModel {
    int year = 2026;
    std::vector<Manufacturer> manufacturers;
    std::vector<Article> articles;
    std::vector<Customer> customers;
    std::vector<Order> orders;     // in order of creation; offers included
    std::vector<Invoice> invoices; // in order of creation
    std::vector<CreditNote> creditNotes;

    std::vector<SalesManager> managers;
    std::vector<TeamLeader> teamLeaders;
    std::vector<Agent> agents;
    std::vector<std::vector<int>> customerAgents; // per customer: indexes into agents
    std::vector<ArticleRate> articleRates;
    std::vector<ArticleExclusion> exclusions;
    std::vector<LimitDiscount> limitDiscounts;
    std::vector<BonusStep> bonusSteps;
};

struct PaymentMethod {
    int k;
    const char* name;
};
const std::vector<PaymentMethod>& paymentMethods();

// Cancellation reasons of orders and invoices.
const std::vector<std::string>& cancelReasons();

// Money rounded to cents, halves away from zero.
double cents(double amount);

// Builds the whole content for `invoicePositions` invoice positions with documents spread
// over `year`.
DemoModel buildModel(uint64_t seed, int invoicePositions, int year);

} // namespace qav::demo
