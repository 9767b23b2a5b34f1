/*
 * Builds a full set of invented trading data in memory from a seed, a number of invoice positions
 * and a year, and holds the money arithmetic of its orders, invoices and credit notes. buildModel
 * derives the sizes, fills in manufacturers, articles, customers, rules and sales organisation,
 * then lets DocumentBuilder add the documents. Records point to one another by zero-based index
 * into the model's vectors; document keys and numbers are given out after sorting. Certain fixed
 * indexes carry special roles that several parts share, so the build steps must keep their order
 * and the minimum sizes must cover those indexes.
 */
#include "demo/DemoModel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "demo/DemoNames.h"
#include "demo/DemoRandom.h"

namespace qav::demo {

// Rounds to two decimals, halves away from zero, negative amounts mirrored. For example 1.005 *
// 100 is held as 100.49999999999999; the nudge lifts it over the half, so the result is 1.01 and
// not 1.00.
double cents(double amount)
{
    // The small nudge keeps decimal halves (0.125) from rounding down through binary error.
    const double scaled = amount * 100.0 + (amount >= 0 ? 1e-7 : -1e-7);
    return double(std::llround(scaled)) / 100.0;
}

double Position::unitGross() const { return cents(vkNetto * (1 + mwst / 100)); }
// Rounded once, after multiplying by the quantity. 0.99 with 5 % discount and quantity 20 gives
// 18.81; rounding the unit price to 0.94 first would give 18.80.
double Position::lineNet() const { return cents(vkNetto * (1 - rabatt / 100) * qty); }
// Starts from the rounded net line, so the printed net and gross of a line agree: 18.81 at 19 %
// becomes 22.38.
double Position::lineGross() const { return cents(lineNet() * (1 + mwst / 100)); }

double CreditPosition::unitGross() const { return cents(vkNetto * (1 + mwst / 100)); }
double CreditPosition::lineNet() const { return cents(vkNetto * (1 - rabatt / 100) * qty); }
double CreditPosition::lineGross() const { return cents(lineNet() * (1 + mwst / 100)); }

double Order::net() const
{
    double s = 0;
    for (auto& p : positions)
        s += p.lineNet();
    return cents(s);
}

// Adds up line amounts that are already rounded, so the total matches the lines shown. It can
// differ by cents from net() plus tax.
double Order::gross() const
{
    double s = 0;
    for (auto& p : positions)
        s += p.lineGross();
    return cents(s);
}

// A voucher worth more than the order brings the amount down to zero, never below it.
double Order::payable() const { return cents(std::max(0.0, gross() - voucher)); }

// Down payments are left out, so an invoice with nothing but a down payment counts as paid with 0.
double Invoice::paidAmount() const
{
    double s = 0;
    for (auto& p : payments)
        if (!p.downPayment)
            s += p.amount;
    return cents(s);
}

double CreditNote::net() const
{
    double s = 0;
    for (auto& p : positions)
        s += p.lineNet();
    return cents(s);
}

double CreditNote::gross() const
{
    double s = 0;
    for (auto& p : positions)
        s += p.lineGross();
    return cents(s);
}

// The ids are what Customer::zahlungsart and Payment::method hold. kCash and kTransfer and the
// literals in buildCustomers and addInvoicedOrder repeat them, so a renumbering has to reach those
// places too.
const std::vector<PaymentMethod>& paymentMethods()
{
    static const std::vector<PaymentMethod> m = {
        {1, "Überweisung"}, {2, "PayPal"}, {3, "Lastschrift"}, {4, "Barzahlung"}, {5, "Kreditkarte"}};
    return m;
}

// Order::cancelReason counts from 1 in this list: 1 stands for the first text. Reordering the
// texts changes the meaning of the stored numbers.
const std::vector<std::string>& cancelReasons()
{
    static const std::vector<std::string> r = {"Kunde hat storniert", "Artikel nicht lieferbar",
                                               "Doppelte Bestellung", "Zahlung nicht erhalten"};
    return r;
}

namespace {

using names::Place;

// The documents' currency factor turns an amount of the document's currency into euros
// (amount × factor): one franc is worth this many euros.
constexpr double kChfFactor = 1.07;
// Cash is taken for small amounts only; larger ones are paid by transfer.
constexpr double kLargestCashPayment = 250.0;
// Ids from paymentMethods().
constexpr int kCash = 4, kTransfer = 1;
// Customers with a fixed role in the demo (their indexes).
constexpr int kCustomerOfAgent0 = 0, kCustomerOfAgent0b = 1, kCustomerOfAgent0c = 2;
// No agent is entered for this customer in buildSalesOrganisation; the list stays empty.
constexpr int kCustomerWithoutAgent = 3;
constexpr int kCustomerOfAgentWithoutLeader = 4;
constexpr int kCustomerWithTwoAgents = 5;
constexpr int kSwissCustomer = 6;
constexpr int kCustomerOfInactiveAgent = 7;
// Customers below this index get a set country; from here on the country is drawn. The smallest
// model has 30 customers, so the roles above exist in each model.
constexpr int kFixedCustomers = 8;
// Articles with a fixed role.
constexpr int kExcludedArticle = 0, kRatedArticle = 1, kArticleWithoutCost = 2, kSecondRatedArticle = 5;
// Manufacturers with a limit discount, and the limit of the first one.
constexpr double kLimitOfManufacturer0 = 20.0;
// Agent 0's discount threshold for the reduced rate.
constexpr double kThresholdOfAgent0 = 15.0;

// If lo were greater than hi, lo would win, because the lower bound is applied last.
template <typename T>
T clampValue(T v, T lo, T hi)
{
    return std::max(lo, std::min(hi, v));
}

// The first digit is drawn from 1 to 9, so the number has no leading zero and keeps its length
// when read as a number.
std::string digits(DemoRandom& r, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + r.between(i == 0 ? 1 : 0, 9));
    return s;
}

std::string twoDigits(int v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

const Place& placeFor(DemoRandom& r, const std::string& iso)
{
    if (iso == "CH")
        return names::swissPlaces[r.between(0, names::swissPlaceCount - 1)];
    if (iso == "AT")
        return names::austrianPlaces[r.between(0, names::austrianPlaceCount - 1)];
    return names::germanPlaces[r.between(0, names::germanPlaceCount - 1)];
}

Address makeAddress(DemoRandom& r, const std::string& iso)
{
    // Postcode, town, state and dialling code are taken from one and the same place, so they fit
    // together; phone() later relies on the dialling code set here.
    const Place& pl = placeFor(r, iso);
    Address a;
    a.strasse = std::string(names::streets[r.between(0, names::streetCount - 1)]) + " "
                + std::to_string(r.between(1, 140)) + (r.chance(0.1) ? "a" : "");
    a.plz = pl.plz;
    a.ort = pl.ort;
    a.bundesland = pl.bundesland;
    a.vorwahl = pl.vorwahl;
    a.iso = iso;
    a.land = iso == "CH" ? "Schweiz" : iso == "AT" ? "Österreich" : "Deutschland";
    return a;
}

std::string phone(DemoRandom& r, const Address& a) { return a.vorwahl + " " + digits(r, r.between(6, 7)); }

std::string mobile(DemoRandom& r)
{
    static const char* prefixes[] = {"0151", "0160", "0170", "0171", "0176", "0157"};
    return std::string(r.pick(prefixes)) + " " + digits(r, 8);
}

std::string surname(DemoRandom& r) { return names::surnames[r.between(0, names::surnameCount - 1)]; }

void nameOf(DemoRandom& r, std::string& anrede, std::string& vorname, std::string& name)
{
    const bool female = r.chance(0.5);
    anrede = female ? "Frau" : "Herr";
    vorname = female ? names::femaleFirstNames[r.between(0, names::femaleFirstNameCount - 1)]
                     : names::maleFirstNames[r.between(0, names::maleFirstNameCount - 1)];
    name = surname(r);
}

std::string birthday(DemoRandom& r)
{
    // Year and month must be drawn before the day, whose upper bound depends on them, 29 February
    // included.
    const int y = r.between(1950, 2000), m = r.between(1, 12), d = r.between(1, daysInMonth(y, m));
    return twoDigits(d) + "." + twoDigits(m) + "." + std::to_string(y);
}

std::string vatId(DemoRandom& r, const std::string& iso)
{
    if (iso == "CH")
        return "CHE-" + digits(r, 3) + "." + digits(r, 3) + "." + digits(r, 3);
    if (iso == "AT")
        return "ATU" + digits(r, 8);
    return "DE" + digits(r, 9);
}

// Easter Sunday of a year (Gregorian calendar).
int32_t easterSunday(int y)
{
    // The well-known closed formula in integer arithmetic; the divisions must truncate. For 2024:
    // a = 10, h = 4, l = 5, m = 0, so month = 123 / 31 = 3 and day = 123 % 31 + 1 = 31, which is
    // 31 March.
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451, month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return dayNumber(y, month, day);
}

// Monday to Friday, except the public holidays of all German states.
bool isWorkingDay(int32_t day)
{
    const int weekday = dayOfWeek(day);
    if (weekday == 0 || weekday == 6)
        return false;
    const int y = qav::year(day), mo = qav::month(day), d = qav::day(day);
    // Holidays with a fixed date; the movable ones follow below as distances from Easter.
    if ((mo == 1 && d == 1) || (mo == 5 && d == 1) || (mo == 10 && d == 3) || (mo == 12 && (d == 25 || d == 26)))
        return false;
    const int32_t easter = easterSunday(y);
    // With Easter on 31 March 2024 these are 29 March, 1 April, 9 May and 20 May.
    for (int offset : {-2, 1, 39, 50}) // Good Friday, Easter Monday, Ascension, Whit Monday
        if (day == easter + offset)
            return false;
    return true;
}

// Returns the day itself when it is a working day, otherwise the next one. It moves forwards only
// and can cross the end of a month or year: 25 December on a Thursday leads past the second
// holiday and the weekend to the 29th.
int32_t workingDayFrom(int32_t day)
{
    while (!isWorkingDay(day))
        ++day;
    return day;
}

Stamp randomStamp(DemoRandom& r, int fromYear, int toYear)
{
    // The day is drawn first and then moved to a working day, so days after weekends and holidays
    // come up more often.
    const int32_t from = dayNumber(fromYear, 1, 1), to = dayNumber(toYear, 12, 31);
    return Stamp::at(workingDayFrom(from + r.between(0, to - from)), r.between(8, 17), r.between(0, 59),
                     r.between(0, 59));
}

// Puts the family name in place of the "%s" of a pattern. Each pattern has to contain that marker,
// since the cut on both sides is made at its position.
std::string firmName(DemoRandom& r, const std::string& family)
{
    const std::string pattern = names::firmPatterns[r.between(0, names::firmPatternCount - 1)];
    const size_t at = pattern.find("%s");
    return pattern.substr(0, at) + family + pattern.substr(at + 2);
}

// ---------------------------------------------------------------- master data

void buildManufacturers(DemoModel& m)
{
    // The id counts from 1, but articles, agents and limit discounts refer to a manufacturer by
    // its position in the vector, which equals the product line's index.
    for (int i = 0; i < names::productLineCount; ++i) {
        const names::ProductLine& line = names::productLines[i];
        m.manufacturers.push_back(Manufacturer{i + 1, line.manufacturer, line.code, line.homepage});
    }
}

// A shop price near the usual one: a few per cent either way, with the usual endings.
double shelfPrice(DemoRandom& r, double usual)
{
    static const double endings[] = {0.99, 0.95, 0.49, 0.90};
    // Between 8 % below and 8 % above the usual price.
    const double raw = usual * (0.92 + 0.16 * r.unit());
    // From 100 on the price is cut to full tens before the ending is added: 134.20 becomes 139.00
    // or 139.90. Below that only the cents are replaced, 23.70 becoming for instance 23.99.
    if (raw >= 100)
        return cents(std::floor(raw / 10) * 10 + (r.chance(0.5) ? 9.00 : 9.90)); // 129.00, 139.90
    return cents(std::max(0.49, std::floor(raw) + r.pick(endings)));
}

// Twelve digits and a check digit. The digits are weighted 1, 3, 1, 3 and so on from the left, and
// the check digit fills the sum up to a multiple of ten.
std::string ean13(DemoRandom& r)
{
    std::string s = "400638" + digits(r, 6);
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i)
        sum += (s[i] - '0') * (i % 2 ? 3 : 1);
    // A sum of 87 gives 3. For a sum of 90 the inner term is 10, and the second modulo turns it
    // into the single digit 0.
    return s + char('0' + (10 - sum % 10) % 10);
}

// Takes the random stream by value: draws here do not advance the caller's generator. The helpers
// take it by reference, so that successive calls continue the same stream.
void buildArticles(DemoModel& m, DemoRandom r, int count)
{
    const int lines = names::productLineCount;
    for (int i = 0; i < count; ++i) {
        // Neighbouring articles go round the product lines, so even a short list covers many
        // manufacturers. After one turn the next product of each line follows, and after eight
        // products a new round of variants begins.
        const names::ProductLine& line = names::productLines[i % lines];
        const int product = (i / lines) % 8;
        const int round = i / (lines * 8);
        Article a;
        a.k = i + 1;
        a.manufacturer = i % lines;
        a.artNr = std::string(line.code) + "-" + std::to_string(1001 + i);
        a.name = line.products[product];
        if (round > 0)
            a.name += std::string(" ") + names::productVariants[(round - 1) % names::productVariantCount];
        // Once the variants are used up they start again from the first; the round number then
        // keeps the names apart.
        if (round > names::productVariantCount)
            a.name += " " + std::to_string(round);
        a.shortText = a.name + " von " + line.manufacturer;
        double usual = line.prices[product];
        if (round > 0)
            usual *= names::productVariantFactors[(round - 1) % names::productVariantCount];
        a.vkNetto = shelfPrice(r, usual);
        // The tax class below is derived from this rate. The exact comparison with 7.0 holds
        // because the value is assigned from the same literal and not computed.
        a.mwst = std::string(line.code) == "RF" ? 7.0 : 19.0;
        a.steuerklasse = a.mwst == 7.0 ? 2 : 1;
        // Cost lies between 38 % and 68 % of the selling price, and must be drawn after vkNetto is
        // set.
        a.ekNetto = cents(a.vkNetto * (0.38 + 0.3 * r.unit()));
        // One article has no purchase price on purpose: the runs' rules for it need a case.
        if (i == kArticleWithoutCost)
            a.ekNetto = 0;
        // The first 36 articles are active without a draw. Together with the same limit in
        // buildRules this leaves articles 12 to 35 free of special cases, which regularArticle()
        // depends on.
        a.active = i < 36 || r.chance(0.95);
        // The product of two draws favours light articles; the range is about 0.1 to 12.1.
        a.weight = cents(0.1 + 12 * r.unit() * r.unit());
        a.ean = ean13(r);
        a.created = randomStamp(r, m.year - 4, m.year - 1);
        a.stock = r.between(0, 500);
        m.articles.push_back(std::move(a));
    }
}

// Creates the customers with their fixed roles first. Their order matters, because
// buildSalesOrganisation and fixedPlans address them by index.
void buildCustomers(DemoModel& m, DemoRandom r, int count)
{
    for (int i = 0; i < count; ++i) {
        Customer c;
        c.k = i + 1;
        c.nr = std::to_string(10001 + i);
        std::string iso = "DE";
        if (i == kSwissCustomer)
            iso = "CH";
        else if (i >= kFixedCustomers)
            iso = r.chance(0.05) ? "CH" : r.chance(0.03) ? "AT" : "DE";
        c.address = makeAddress(r, iso);
        // The first customer is a firm, the second a private person: both forms of the
        // customer text of a commission row occur.
        c.firm = i == 0 ? true : i == 1 ? false : r.chance(0.6);
        nameOf(r, c.anrede, c.vorname, c.name);
        if (r.chance(0.06))
            c.titel = "Dr.";
        if (c.firm) {
            c.firma = firmName(r, surname(r));
            // Names under .example and example.com are reserved and belong to no real mailbox or
            // site.
            c.email = "info@" + names::asciiLower(c.firma).substr(0, 24) + ".example";
            if (r.chance(0.5))
                c.www = "www." + names::asciiLower(c.firma).substr(0, 24) + ".example";
            c.ustid = vatId(r, iso);
            c.kategorie = r.between(1, 4);
            c.fax = r.chance(0.4) ? phone(r, c.address) : "";
        } else {
            c.email = names::asciiLower(c.vorname) + "." + names::asciiLower(c.name) + "@example.com";
            // Category 5 is given to private customers alone; firms draw 1 to 4.
            c.kategorie = 5;
            if (r.chance(0.5))
                c.geburtstag = birthday(r);
        }
        c.tel = phone(r, c.address);
        if (r.chance(0.5))
            c.mobil = mobile(r);
        // Group 2 follows from category 2 and so occurs among firms only. Besides the 5 % discount
        // here it brings lower prices and doubled quantities in articlePosition.
        c.gruppe = c.kategorie == 2 ? 2 : 1;
        c.rabatt = c.gruppe == 2 ? 5.0 : r.chance(0.1) ? 3.0 : 0.0;
        // Ends two years before the model's year, while the earliest orders date from December of
        // the year before it, so a customer exists before its first order.
        c.created = randomStamp(r, m.year - 4, m.year - 2);
        c.debitorNr = 10000 + i + 1;
        if (iso == "CH") {
            c.currency = "CHF";
            // The factor and the currency go together: both are copied to orders, and inCurrency()
            // converts the prices with this factor.
            c.factor = kChfFactor;
        }
        // Transfer and direct debit above all; cash now and then.
        const double u = r.unit();
        // Running limits: 45 % transfer, 20 % PayPal, 20 % direct debit, 5 % cash and 10 % credit
        // card. A draw of 0.87, for instance, is cash.
        c.zahlungsart = u < 0.45 ? 1 : u < 0.65 ? 2 : u < 0.85 ? 3 : u < 0.9 ? kCash : 5;
        m.customers.push_back(std::move(c));
    }
}

// ---------------------------------------------------------------- sales organisation

void fillPerson(Person& p, DemoRandom& r, int year, bool withFirm)
{
    nameOf(r, p.anrede, p.vorname, p.name);
    if (withFirm && r.chance(0.4))
        p.firma = "Handelsvertretung " + p.name;
    p.address = makeAddress(r, "DE");
    p.tel = phone(r, p.address);
    p.mobil = mobile(r);
    p.email = names::asciiLower(p.vorname) + "." + names::asciiLower(p.name) + "@demo-gmbh.example";
    p.geburtstag = birthday(r);
    p.vatLiable = r.chance(0.7);
    if (p.vatLiable)
        p.ustid = vatId(r, "DE");
    p.steuerNr = digits(r, 3) + "/" + digits(r, 3) + "/" + digits(r, 5);
    p.created = randomStamp(r, year - 3, year - 1);
}

// Builds the chain from agent to team leader to manager, then assigns agents to customers. The
// links are vector indexes, with -1 for none. The customers must exist already, because
// customerAgents gets one list per customer.
void buildSalesOrganisation(DemoModel& m, DemoRandom r, int agentCount, int leaderCount)
{
    static const double managerRates[] = {1.0, 1.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        SalesManager s;
        s.id = i + 1;
        s.nr = "VL" + std::to_string(1000 + i);
        fillPerson(s, r, m.year, false);
        s.rate = managerRates[i];
        s.rateOnline = 0.5;
        s.active = i < 2; // the third one is inactive
        s.debitorNr = 70000 + i + 1;
        m.managers.push_back(std::move(s));
    }

    static const double leaderRates[] = {2.0, 2.5, 3.0};
    static const double leaderOnline[] = {1.0, 1.5};
    for (int i = 0; i < leaderCount; ++i) {
        TeamLeader t;
        t.id = i + 1;
        t.nr = "TL" + std::to_string(1000 + i);
        fillPerson(t, r, m.year, false);
        t.rate = r.pick(leaderRates);
        t.rateOnline = r.pick(leaderOnline);
        t.debitorNr = 80000 + i + 1;
        // Two leaders under the first manager, one under the inactive manager, the last
        // one under nobody, the others alternating between the two active managers.
        if (i == leaderCount - 1)
            t.manager = -1;
        else if (i == leaderCount - 2)
            t.manager = 2;
        else
            t.manager = i < 2 ? 0 : (i % 2 == 0 ? 1 : 0);
        m.teamLeaders.push_back(std::move(t));
    }

    static const double agentRates[] = {4.0, 5.0, 6.0, 7.5, 8.0, 10.0};
    static const double agentOnline[] = {2.0, 2.5, 3.0, 4.0};
    static const double thresholds[] = {10.0, 15.0, 20.0};
    static const double tierQty[6] = {10, 25, 50, 100, 250, 1000};
    static const double tierValue[6] = {1.50, 1.25, 1.00, 0.80, 0.60, 0.50};
    for (int i = 0; i < agentCount; ++i) {
        Agent a;
        a.id = i + 1;
        a.nr = "BE" + std::to_string(1000 + i);
        fillPerson(a, r, m.year, true);
        // Agent 0 has fixed rates and a fixed threshold, as the fixed documents of its customers
        // are built around them.
        a.rate = i == 0 ? 8.0 : r.pick(agentRates);
        a.rateOnline = i == 0 ? 3.0 : r.pick(agentOnline);
        a.debitorNr = 90000 + i + 1;
        a.active = i != agentCount - 1; // the last agent is inactive
        a.noBonus = i % 7 == 6;
        // The others are dealt out in turn. With 8 agents and 5 leaders, agent 6 goes to leader 1,
        // who therefore still has an agent although agent 1 is left out.
        a.teamLeader = i == 1 ? -1 : i % leaderCount; // agent 1 has no team leader
        if (i == 0 || r.chance(0.5)) {
            a.discountThreshold = i == 0 ? kThresholdOfAgent0 : r.pick(thresholds);
            // Half the normal rate, 7.5 becoming 3.75. It is set along with the threshold; agents
            // without a threshold keep the defaults of both.
            a.rateReduced = cents(a.rate / 2);
        }
        // Every third agent has quantity tiers: the limits rise while the value per tier falls.
        if (i % 3 == 0)
            for (int t = 0; t < 6; ++t) {
                a.tierQty[t] = tierQty[t];
                a.tierValue[t] = tierValue[t];
            }
        a.customerCategory = r.between(1, 5);
        if (i == 0)
            a.manufacturers = {0, 1, 2, 5};
        else
            for (int mf = 0; mf < names::productLineCount; ++mf)
                if (r.chance(0.25))
                    a.manufacturers.push_back(mf);
        m.agents.push_back(std::move(a));
    }

    const int agents = int(m.agents.size());
    // Parallel to m.customers: the same index means the same customer, and an empty list means no
    // agent.
    m.customerAgents.resize(m.customers.size());
    for (size_t c = 0; c < m.customers.size(); ++c) {
        std::vector<int>& list = m.customerAgents[c];
        // These cases rest on the properties given to the agents above: agent 1 has no team leader
        // and the last agent is inactive. Changing either there changes what these customers stand
        // for.
        switch (int(c)) {
        case kCustomerOfAgent0:
        case kCustomerOfAgent0b:
        case kCustomerOfAgent0c: list = {0}; break;
        case kCustomerWithoutAgent: break;
        case kCustomerOfAgentWithoutLeader: list = {1}; break;
        case kCustomerWithTwoAgents: list = {0, 2}; break;
        case kSwissCustomer: list = {2}; break;
        case kCustomerOfInactiveAgent: list = {agents - 1}; break;
        default:
            if (r.chance(0.08))
                break;
            list = {r.between(0, agents - 1)};
            if (r.chance(0.03)) {
                const int second = r.between(0, agents - 1);
                // A second draw that hits the same agent is dropped, so no agent appears twice for
                // a customer.
                if (second != list[0])
                    list.push_back(second);
            }
        }
    }
}

// Needs articles and manufacturers, whose names go into the remarks. Below index 36 only the
// articles with a fixed role get a rule.
void buildRules(DemoModel& m, DemoRandom r)
{
    static const double rates[] = {3.0, 5.0, 8.0, 10.0, 12.0};
    static const char* rateRemarks[] = {"Aktionsartikel", "Sonderkondition Hersteller", "Neuheit",
                                        "Abverkauf"};
    for (size_t i = 0; i < m.articles.size(); ++i) {
        const int a = int(i);
        const bool random = a >= 36;
        if (a == kExcludedArticle || (random && r.chance(0.03))) {
            // The remark says why this article earns nothing: a remainder that is sold
            // off, or a price the manufacturer leaves no margin in.
            const Article& art = m.articles[i];
            const std::string maker = m.manufacturers[size_t(art.manufacturer)].name;
            m.exclusions.push_back({a, !art.active ? "Restposten " + art.name + ": keine Provision"
                                                   : "Aktionspreis " + maker + ": keine Provision auf " + art.name});
            // An excluded article gets no rate of its own, so the two lists never name the same
            // article.
            continue;
        }
        if (a == kRatedArticle || a == kSecondRatedArticle || (random && r.chance(0.07))) {
            const double rate = r.pick(rates);
            m.articleRates.push_back({a, rate, cents(rate / 2), r.pick(rateRemarks)});
        }
    }
    // Manufacturer index and limit in per cent. The first limit is the one featurePositions tests
    // from both sides.
    m.limitDiscounts = {{0, kLimitOfManufacturer0}, {1, 25.0}, {2, 30.0}, {4, 15.0}};
    m.bonusSteps = {{"Stufe 1", "BR", 10000, 100, "Einstieg"},
                    {"Stufe 2", "BR", 25000, 300, ""},
                    {"Stufe 3", "BR", 50000, 750, ""},
                    {"Stufe 4", "BR", 100000, 2000, "Spitzenumsatz"},
                    {"Team 1", "TL", 50000, 500, ""},
                    {"Team 2", "TL", 100000, 1200, ""},
                    {"Team 3", "TL", 250000, 3500, ""}};
}

// ---------------------------------------------------------------- documents

enum class Pay { SameDay, Later, TwoSameDay, TwoDays, Unpaid, DownPayment };
enum class Feature { None, ArticleRules, Discounts };

// Recipe for one invoiced order, which addInvoicedOrder turns into order, invoice and payments. A
// feature replaces the random positions by a prepared list.
struct Plan {
    Pay pay = Pay::Later;
    int customer = 0;
    bool online = false;
    bool voucher = false;
    bool cancelled = false;
    bool previousYear = false;
    const char* hint = "";
    Feature feature = Feature::None;
    bool creditNote = false;
};

// The documents every demo tenant holds, whatever its seed, so that each rule of the
// calculation runs meets its case even in the smallest tenant.
std::vector<Plan> fixedPlans()
{
    std::vector<Plan> p(18);
    // Assigning the braces resets the whole plan to its defaults, so the extra flags have to be
    // set afterwards.
    p[0] = {Pay::SameDay, kCustomerOfAgent0};
    p[0].feature = Feature::ArticleRules;
    p[1] = {Pay::Later, kCustomerOfAgent0b};
    p[1].feature = Feature::Discounts;
    p[1].creditNote = true;
    p[2] = {Pay::TwoSameDay, kCustomerOfAgent0c};
    p[2].creditNote = true;
    p[3] = {Pay::TwoDays, kCustomerOfAgent0};
    p[4] = {Pay::Unpaid, kCustomerOfAgent0b};
    p[5] = {Pay::Unpaid, kCustomerOfAgent0c};
    // The month is ignored for this plan; orderStamp puts it into December of the year before.
    p[5].previousYear = true;
    p[6] = {Pay::DownPayment, kCustomerOfAgent0};
    p[7] = {Pay::Later, kSwissCustomer};
    p[7].creditNote = true;
    p[8] = {Pay::SameDay, kCustomerOfAgent0b};
    p[8].online = true;
    p[9] = {Pay::Later, kCustomerOfAgent0c};
    p[9].voucher = true;
    p[10] = {Pay::Later, kCustomerOfAgent0};
    p[10].hint = "Gutschrift verrechnet";
    p[11] = {Pay::Later, kCustomerOfAgent0b};
    p[11].hint = "RK Rücklastschrift ausgeglichen";
    p[12] = {Pay::Later, kCustomerOfAgent0c};
    p[12].cancelled = true;
    p[13] = {Pay::Later, kCustomerWithoutAgent};
    p[14] = {Pay::Later, kCustomerOfAgentWithoutLeader};
    p[15] = {Pay::Later, kCustomerWithTwoAgents};
    p[16] = {Pay::Later, kCustomerOfInactiveAgent};
    p[17] = {Pay::SameDay, kSwissCustomer};
    p[17].online = true;
    return p;
}

// Invoices are paid as a rule; the open ones are mostly those of the last weeks of the year.
Plan randomPlan(DemoRandom& r, int customers, int month)
{
    Plan p;
    const double u = r.unit();
    const double unpaid = month >= 10 ? 0.12 : 0.025;
    // Running limits that shift with the month. In December a draw from 0.78 to below 0.90 stays
    // unpaid and one up to 0.91 has a down payment; in April these ranges end at 0.805 and 0.815.
    // What remains is paid later.
    p.pay = u < 0.2    ? Pay::SameDay
            : u < 0.7  ? Pay::Later
            : u < 0.73 ? Pay::TwoSameDay
            : u < 0.78 ? Pay::TwoDays
            : u < 0.78 + unpaid ? Pay::Unpaid
            : u < 0.79 + unpaid ? Pay::DownPayment
                               : Pay::Later;
    p.customer = r.between(0, customers - 1);
    p.online = r.chance(0.3);
    p.voucher = r.chance(0.04);
    p.cancelled = r.chance(0.01);
    const double h = r.unit();
    p.hint = h < 0.01 ? "Gutschrift verrechnet" : h < 0.015 ? "RK Rückbuchung" : "";
    p.creditNote = r.chance(0.03);
    return p;
}

// Adds the documents to a model whose master data and rules are complete. build() first appends
// orders and invoices in the order of the plans, then sorts and numbers them, then derives the
// credit notes, which need the final invoice numbers. It is meant for one build() per object,
// since the credit note flags stay set. The model is held by reference and must outlive the
// builder.
class DocumentBuilder {
public:
    DocumentBuilder(DemoModel& m, DemoRandom r) : m_(m), r_(r) {}

    void build(int invoicePositions);

private:
    bool isRegular(int article) const;
    int regularArticle(int manufacturer = -1, int besides = -1);
    Position articlePosition(int article, const Customer& c);
    Position shippingPosition(const Customer& c) const;
    std::vector<Position> randomPositions(const Customer& c, int count);
    std::vector<Position> featurePositions(Feature f, const Customer& c);
    Stamp orderStamp(int month, bool previousYear);
    Stamp laterStamp(const Stamp& after, int minDays, int maxDays);
    void addInvoicedOrder(const Plan& plan, int month, int& remaining);
    void addOpenOrder(int customer, int month, bool cancelled, bool online, bool previousYear, int type);
    void sortAndNumber();
    void addCreditNotes();

    DemoModel& m_;
    DemoRandom r_;
    // One flag per invoice at the same index as in m_.invoices. Whatever appends or reorders
    // invoices must do the same here.
    std::vector<char> wantsCreditNote_;
};

bool DocumentBuilder::isRegular(int a) const
{
    // Articles below 12 are left out whole, which keeps those with a fixed role away. The cost is
    // compared with exactly 0 because that value is assigned, not computed.
    if (a < 12 || m_.articles[size_t(a)].ekNetto == 0 || !m_.articles[size_t(a)].active)
        return false;
    for (auto& e : m_.exclusions)
        if (e.article == a)
            return false;
    for (auto& ar : m_.articleRates)
        if (ar.article == a)
            return false;
    return true;
}

// An article without special rules, of the given manufacturer when one is given, other
// than `besides` when another one exists.
int DocumentBuilder::regularArticle(int manufacturer, int besides)
{
    const int n = int(m_.articles.size());
    // Searches once round from a random start: with 48 articles and start 40 it looks at 40 to 47
    // and then 0 to 39.
    const int start = r_.between(0, n - 1);
    int found = -1;
    for (int i = 0; i < n; ++i) {
        const int a = (start + i) % n;
        if ((manufacturer < 0 || m_.articles[size_t(a)].manufacturer == manufacturer) && isRegular(a)) {
            if (a != besides)
                return a;
            // The article to be avoided is kept as a reserve in case no other one fits.
            found = a;
        }
    }
    // Article 12 is regular in each model, though it need not belong to the manufacturer asked
    // for.
    return found >= 0 ? found : 12;
}

// A euro price in the customer's currency, keeping the cents ending of larger prices
// (149.90 € → 140.90 CHF).
double inCurrency(double euros, const Customer& c)
{
    if (c.factor == 1.0 || euros == 0)
        return euros;
    // The factor is euros per unit of the currency, hence the division. Small amounts are
    // converted to the cent: 4.90 € gives 4.58 CHF. The limit of 10 applies to the converted
    // amount.
    const double converted = euros / c.factor;
    if (converted < 10)
        return cents(converted);
    return cents(std::floor(converted) + (euros - std::floor(euros)));
}

Position DocumentBuilder::articlePosition(int a, const Customer& c)
{
    // Repeated entries are weights: a quantity of 1 comes up in five of eighteen draws.
    static const double quantities[] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 5, 10, 10, 12, 20, 25};
    static const double discounts[] = {2, 3, 5, 10, 15, 20, 25, 30};
    const Article& art = m_.articles[size_t(a)];
    Position p;
    p.article = a;
    p.artNr = art.artNr;
    p.name = art.name;
    p.qty = r_.pick(quantities) * (c.gruppe == 2 ? 2 : 1);
    // The group's 10 % is taken off in euros before the conversion, so 149.90 € becomes 134.91 €.
    // The line discount below comes on top.
    p.vkNetto = inCurrency(c.gruppe == 2 ? cents(art.vkNetto * 0.9) : art.vkNetto, c);
    p.mwst = art.mwst;
    // The customer's own discount applies to about half of the lines. The rest, like customers
    // without one, still have a 30 % chance of a drawn discount.
    if (c.rabatt > 0 && r_.chance(0.5))
        p.rabatt = c.rabatt;
    else if (r_.chance(0.3))
        p.rabatt = r_.pick(discounts);
    p.ekNetto = inCurrency(art.ekNetto, c);
    return p;
}

Position DocumentBuilder::shippingPosition(const Customer& c) const
{
    Position p;
    // Type 2 marks a line without goods; addCreditNotes credits type 1 only.
    p.type = 2;
    p.name = "Versandkosten DHL Paket";
    p.vkNetto = c.address.iso == "DE" ? 4.90 : c.currency == "CHF" ? 16.90 : 14.90;
    p.mwst = 19;
    return p;
}

// Draws from the whole list, so excluded, rated and inactive articles can turn up, and the same
// article more than once.
std::vector<Position> DocumentBuilder::randomPositions(const Customer& c, int count)
{
    std::vector<Position> out;
    for (int i = 0; i < count; ++i)
        out.push_back(articlePosition(r_.between(0, int(m_.articles.size()) - 1), c));
    if (r_.chance(0.25))
        out.push_back(shippingPosition(c));
    return out;
}

std::vector<Position> DocumentBuilder::featurePositions(Feature f, const Customer& c)
{
    std::vector<Position> out;
    // Removes the drawn discount, so that each prepared line shows just the case it is there for.
    auto plain = [&](int a) {
        Position p = articlePosition(a, c);
        p.rabatt = 0;
        return p;
    };
    if (f == Feature::ArticleRules) {
        out.push_back(plain(kExcludedArticle));
        out.push_back(plain(kRatedArticle));
        out.push_back(plain(kArticleWithoutCost)); // no purchase price anywhere
        Position missing;                          // article no longer in the master
        missing.artNr = "ALT-4711";
        missing.name = "Auslaufartikel Thermoskanne";
        missing.vkNetto = 12.90;
        missing.ekNetto = 5.10;
        out.push_back(missing);
        out.push_back(shippingPosition(c)); // empty article number
        Position blanks;                    // article number of blanks only
        blanks.artNr = "   ";
        blanks.name = "Sonderanfertigung nach Absprache";
        blanks.vkNetto = 45.00;
        out.push_back(blanks);
        out.push_back(plain(regularArticle()));
    } else if (f == Feature::Discounts) {
        Position atThreshold = plain(regularArticle());
        atThreshold.rabatt = kThresholdOfAgent0;
        out.push_back(atThreshold);
        // Exactly 20 % and, below, 20.01 % for the same manufacturer: one line on each side of the
        // comparison. The second call avoids the first article where it can.
        Position atLimit = plain(regularArticle(0));
        atLimit.rabatt = kLimitOfManufacturer0;
        out.push_back(atLimit);
        Position aboveLimit = plain(regularArticle(0, atLimit.article));
        aboveLimit.rabatt = kLimitOfManufacturer0 + 0.01;
        out.push_back(aboveLimit);
        // Differs from kArticleWithoutCost: the article has a cost in the master data, because
        // regularArticle() rejects articles without one.
        Position costFromMaster = plain(regularArticle()); // the position carries no cost
        costFromMaster.ekNetto = 0;
        out.push_back(costFromMaster);
        out.push_back(plain(regularArticle()));
    }
    return out;
}

// The month counts from 0, so 4 means May. For the previous year the day ends at the 20th, and the
// move to a working day stays within December.
Stamp DocumentBuilder::orderStamp(int month, bool previousYear)
{
    const int y = previousYear ? m_.year - 1 : m_.year;
    const int mo = previousYear ? 12 : month + 1;
    const int d = r_.between(1, previousYear ? 20 : daysInMonth(y, mo));
    return Stamp::at(workingDayFrom(dayNumber(y, mo, d)), r_.between(8, 18), r_.between(0, 59), r_.between(0, 59));
}

// Gives a time that is not before `after`, provided minDays is not negative. Documents are dated
// through it one after another: order, invoice, payment, credit note.
Stamp DocumentBuilder::laterStamp(const Stamp& after, int minDays, int maxDays)
{
    const int days = r_.between(minDays, maxDays);
    Stamp s = Stamp::at(workingDayFrom(after.day + days), r_.between(8, 16), r_.between(0, 59), r_.between(0, 59));
    // The time of day is drawn afresh, so on the same day it can come out too early. After 15:00 a
    // draw of 10:00 is replaced by a time 5 to 60 minutes past 15:00, at most the last second of
    // the day.
    if (s < after) // same day: keep the order of events
        s.seconds = std::min(86399, after.seconds + r_.between(300, 3600));
    return s;
}

// Turns a plan into one order with its invoice and payments, and takes the number of positions off
// `remaining`.
void DocumentBuilder::addInvoicedOrder(const Plan& plan, int month, int& remaining)
{
    const Customer& c = m_.customers[size_t(plan.customer)];
    Order o;
    o.customer = plan.customer;
    o.currency = c.currency;
    o.factor = c.factor;
    o.online = plan.online;
    o.created = orderStamp(month, plan.previousYear);
    static const int counts[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6};
    o.positions = plan.feature != Feature::None ? featurePositions(plan.feature, c)
                                                : randomPositions(c, r_.pick(counts));
    // Cuts the last document so that the invoices together hit the requested number of positions
    // exactly.
    if (int(o.positions.size()) > remaining)
        o.positions.resize(size_t(remaining));
    if (o.positions.empty())
        return;
    remaining -= int(o.positions.size());
    if (plan.voucher) {
        static const double vouchers[] = {5.0, 10.0, 20.0, 25.0};
        o.voucher = plan.customer == kCustomerOfAgent0c ? 10.0 : r_.pick(vouchers);
        // Needs the final positions, so it comes after the cut and before payable() is read. A
        // voucher over half the gross amount is dropped: 10.00 on 19.99 becomes 0.
        if (o.voucher * 2 > o.gross())
            o.voucher = 0;
    }

    Invoice inv;
    // The index the order will have once it is appended at the end. No other order may be added in
    // between, and the same goes for o.invoice below.
    inv.order = int(m_.orders.size());
    inv.created = laterStamp(o.created, 0, 3);
    const double payable = o.payable();
    // Online orders use PayPal. Cash is kept up to 250.00 inclusive; from 250.01 on a cash
    // customer pays by transfer.
    const int method = o.online ? 2 : c.zahlungsart == kCash && payable > kLargestCashPayment ? kTransfer : c.zahlungsart;
    auto pay = [&](const Stamp& when, double amount, bool down = false) {
        Payment p;
        p.date = when;
        p.amount = cents(amount);
        p.downPayment = down;
        p.method = method;
        inv.payments.push_back(p);
    };
    switch (plan.pay) {
    case Pay::SameDay: pay(laterStamp(inv.created, 0, 0), payable); break;
    case Pay::Later: pay(laterStamp(inv.created, 3, 45), payable); break;
    case Pay::TwoSameDay: {
        const Stamp day = laterStamp(inv.created, 5, 30);
        const double first = cents(payable * 0.4);
        pay(day, first);
        // The remainder is computed, not a rounded 60 %, so both parts add up to the amount due:
        // 100.01 splits into 40.00 and 60.01.
        pay(Stamp{day.day, std::min(86399, day.seconds + 1800)}, payable - first);
        break;
    }
    case Pay::TwoDays: {
        const Stamp d1 = laterStamp(inv.created, 2, 10);
        const double first = cents(payable * (0.3 + 0.2 * r_.unit()));
        pay(d1, first);
        pay(laterStamp(d1, 5, 20), payable - first);
        break;
    }
    case Pay::Unpaid: break;
    // Dated on the day of the order, so it can come before the invoice.
    case Pay::DownPayment: pay(laterStamp(o.created, 0, 0), payable * 0.3, true); break;
    }
    if (plan.pay != Pay::Unpaid && plan.pay != Pay::DownPayment) {
        // Relies on the payments having been added in order of time, which makes the last entry
        // the settling one. addCreditNotes reads this date.
        inv.paid = inv.payments.back().date;
        inv.payments.back().hinweis = plan.hint;
    }
    if (plan.cancelled) {
        // The invoice and its payments stay; the cancellation is dated after the invoice.
        o.cancelled = true;
        o.cancelledAt = laterStamp(inv.created, 2, 20);
        o.cancelReason = r_.between(1, int(cancelReasons().size()));
    }
    o.invoice = int(m_.invoices.size());
    wantsCreditNote_.push_back(plan.creditNote);
    m_.invoices.push_back(std::move(inv));
    m_.orders.push_back(std::move(o));
}

// Adds an order (type 1) or an offer (type 0) without an invoice. Its positions do not count
// towards the requested number.
void DocumentBuilder::addOpenOrder(int customer, int month, bool cancelled, bool online, bool previousYear,
                                   int type)
{
    const Customer& c = m_.customers[size_t(customer)];
    Order o;
    o.type = type;
    o.customer = customer;
    o.currency = c.currency;
    o.factor = c.factor;
    o.online = online;
    o.created = orderStamp(month, previousYear);
    o.positions = randomPositions(c, r_.between(1, 4));
    if (cancelled) {
        o.cancelled = true;
        o.cancelledAt = laterStamp(o.created, 1, 10);
        o.cancelReason = r_.between(1, int(cancelReasons().size()));
    }
    m_.orders.push_back(std::move(o));
}

void DocumentBuilder::build(int invoicePositions)
{
    int remaining = invoicePositions;
    const std::vector<Plan> fixed = fixedPlans();
    const int customers = int(m_.customers.size());
    int i = 0;
    // The budget of positions ends the loop, not the number of plans. Each document uses up at
    // least one position, so the loop ends.
    for (; remaining > 0; ++i) {
        // The fixed documents fall into January to October, so that even their latest
        // payments are made within the year.
        if (i < int(fixed.size()))
            addInvoicedOrder(fixed[size_t(i)], i % 10, remaining);
        else
            addInvoicedOrder(randomPlan(r_, customers, i % 12), i % 12, remaining);
    }

    // Orders without invoice: open, cancelled, one of last year, online ones; and offers.
    const int invoiced = int(m_.orders.size());
    // At least six, so that the special cases for j from 0 to 4 occur; 200 invoiced orders give
    // 16. `invoiced` must be read before the loop adds further orders.
    const int open = std::max(6, invoiced * 8 / 100);
    for (int j = 0; j < open; ++j) {
        const int customer = j < 5 ? j % 3 : r_.between(0, customers - 1);
        const bool cancelled = j == 1 || j == 2 || (j >= 5 && r_.chance(0.25));
        const bool online = j == 4 || (j >= 5 && r_.chance(0.3));
        // Steps of 5, and of 7 for the offers, share no factor with 12, so successive documents
        // spread over all the months before one repeats.
        addOpenOrder(customer, (j * 5) % 12, cancelled, online, j == 3, 1);
    }
    const int offers = 2 + invoiced / 100;
    for (int j = 0; j < offers; ++j)
        addOpenOrder(r_.between(0, customers - 1), (j * 7) % 12, false, false, false, 0);

    sortAndNumber();
    addCreditNotes();
}

// Brings orders and invoices into order of time, repairs the indexes between them, and then hands
// out keys and numbers. Numbering before the sorting would tie the numbers to the order of the
// plans.
void DocumentBuilder::sortAndNumber()
{
    // Orders in order of creation; invoices likewise.
    std::vector<size_t> order(m_.orders.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorts indexes, not the orders, so that the old position stays known for the invoices. Equal
    // times keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return m_.orders[a].created < m_.orders[b].created; });
    std::vector<Order> orders;
    orders.reserve(m_.orders.size());
    std::vector<int> newIndex(m_.orders.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // If old order 2 comes first, order[0] is 2 and newIndex[2] becomes 0; an invoice pointing
        // to 2 then points to 0.
        newIndex[order[i]] = int(i);
        orders.push_back(std::move(m_.orders[order[i]]));
    }
    m_.orders = std::move(orders);
    for (auto& inv : m_.invoices)
        inv.order = newIndex[size_t(inv.order)];

    std::vector<size_t> byDate(m_.invoices.size());
    std::iota(byDate.begin(), byDate.end(), size_t(0));
    std::stable_sort(byDate.begin(), byDate.end(),
                     [&](size_t a, size_t b) { return m_.invoices[a].created < m_.invoices[b].created; });
    std::vector<Invoice> invoices;
    std::vector<char> wants;
    for (size_t i = 0; i < byDate.size(); ++i) {
        invoices.push_back(std::move(m_.invoices[byDate[i]]));
        wants.push_back(wantsCreditNote_[byDate[i]]);
        // Until here the orders still hold the old invoice indexes. Orders without an invoice are
        // not touched.
        m_.orders[size_t(invoices.back().order)].invoice = int(i);
    }
    m_.invoices = std::move(invoices);
    wantsCreditNote_ = std::move(wants);

    int64_t orderNo = 0, offerNo = 0, posK = 0;
    for (auto& o : m_.orders) {
        o.k = int64_t(&o - m_.orders.data()) + 1;
        // Orders and offers count separately, both from 10001, whereas the key k runs through
        // both.
        o.nr = o.type == 1 ? "AU" + std::to_string(10001 + orderNo++) : "AN" + std::to_string(10001 + offerNo++);
        if (o.online)
            o.shopNr = "WS-" + std::to_string(m_.year) + "-" + std::to_string(100000 + o.k);
        for (auto& p : o.positions)
            p.k = ++posK;
    }
    // A second count over the same positions, in the order of the invoices and only for invoiced
    // orders.
    int64_t invPosK = 0;
    for (auto& inv : m_.invoices) {
        inv.k = int64_t(&inv - m_.invoices.data()) + 1;
        inv.nr = "RE" + std::to_string(10000 + inv.k);
        for (auto& p : m_.orders[size_t(inv.order)].positions)
            p.invoiceK = ++invPosK;
    }

    // Payment keys in the order in which the payments came in.
    std::vector<Payment*> payments;
    for (auto& inv : m_.invoices)
        for (auto& p : inv.payments)
            payments.push_back(&p);
    std::stable_sort(payments.begin(), payments.end(),
                     [](const Payment* a, const Payment* b) { return a->date < b->date; });
    for (size_t i = 0; i < payments.size(); ++i)
        payments[i]->k = int64_t(i) + 1;
}

// Runs after sortAndNumber, as it copies order indexes and invoice numbers that must not change
// any more.
void DocumentBuilder::addCreditNotes()
{
    for (size_t i = 0; i < m_.invoices.size(); ++i) {
        if (!wantsCreditNote_[i])
            continue;
        const Invoice& inv = m_.invoices[i];
        const Order& o = m_.orders[size_t(inv.order)];
        std::vector<int> candidates;
        for (size_t p = 0; p < o.positions.size(); ++p)
            if (o.positions[p].type == 1 && o.positions[p].article >= 0)
                candidates.push_back(int(p));
        if (candidates.empty())
            continue;
        CreditNote cn;
        cn.invoice = int(i);
        cn.customer = o.customer;
        cn.currency = o.currency;
        cn.factor = o.factor;
        // At least three days after the last payment, or after the invoice when it has not been
        // paid.
        cn.created = laterStamp(inv.paid.empty() ? inv.created : inv.paid, 3, 30);
        cn.text = "Gutschrift zu Rechnung " + inv.nr;
        // Discounted positions first, so that credited discounts occur.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return o.positions[size_t(a)].rabatt > o.positions[size_t(b)].rabatt;
        });
        // Credits one or two positions, but no more than there are.
        const size_t take = std::min(candidates.size(), size_t(r_.between(1, 2)));
        for (size_t t = 0; t < take; ++t) {
            const Position& src = o.positions[size_t(candidates[t])];
            CreditPosition cp;
            cp.order = inv.order;
            // Index within the order's positions, not the key of the position.
            cp.position = candidates[t];
            cp.article = src.article;
            cp.artNr = src.artNr;
            cp.name = src.name;
            // Limited by the quantity sold, so a line sold once is credited once at most.
            cp.qty = std::min(src.qty, double(r_.between(1, 2)));
            cp.vkNetto = src.vkNetto;
            cp.mwst = src.mwst;
            cp.rabatt = src.rabatt;
            cn.positions.push_back(cp);
        }
        m_.creditNotes.push_back(std::move(cn));
    }

    // A goodwill credit without invoice.
    CreditNote goodwill;
    goodwill.customer = kCustomerOfAgent0;
    goodwill.created = orderStamp(5, false);
    goodwill.text = "Kulanzgutschrift";
    CreditPosition cp;
    // A regular article keeps the exclusions and special rates out of this case. Its price is used
    // as it stands, since customer 0 is billed in euros.
    cp.article = regularArticle();
    cp.artNr = m_.articles[size_t(cp.article)].artNr;
    cp.name = m_.articles[size_t(cp.article)].name;
    cp.vkNetto = m_.articles[size_t(cp.article)].vkNetto;
    cp.mwst = m_.articles[size_t(cp.article)].mwst;
    goodwill.positions.push_back(cp);
    m_.creditNotes.push_back(std::move(goodwill));

    // Sorted before numbering, as with the invoices. No index needs repair here, because the notes
    // point to others and are not pointed to.
    std::stable_sort(m_.creditNotes.begin(), m_.creditNotes.end(),
                     [](const CreditNote& a, const CreditNote& b) { return a.created < b.created; });
    int64_t posK = 0;
    for (size_t i = 0; i < m_.creditNotes.size(); ++i) {
        CreditNote& cn = m_.creditNotes[i];
        cn.k = int64_t(i) + 1;
        cn.nr = "GU" + std::to_string(10000 + cn.k);
        for (auto& p : cn.positions)
            p.k = ++posK;
    }
}

} // namespace

DemoModel buildModel(uint64_t seed, int invoicePositions, int year)
{
    DemoModel m;
    m.year = year;
    DemoRandom root(seed);
    // Each part draws from its own stream: a different size changes the documents but
    // not the customers' names or the articles' prices of the part they share.
    DemoRandom articles = root.fork(1), customers = root.fork(2), organisation = root.fork(3),
               rules = root.fork(4), documents = root.fork(5);

    const int positions = std::max(1, invoicePositions);
    // For 6000 positions this gives 240 customers, 100 articles, 24 agents and 6 team leaders. The
    // lower bounds are more than a matter of size: the fixed customers, the first 36 articles and
    // the special agents and leaders need them.
    const int customerCount = clampValue(positions / 25, 30, 4000);
    const int articleCount = clampValue(positions / 60, 48, 1500);
    const int agentCount = clampValue(customerCount / 10, 8, 60);
    const int leaderCount = clampValue(agentCount / 4, 5, 15);

    // Each step reads what earlier ones stored: the rules need manufacturers and articles, the
    // sales organisation needs the customers, and the documents need all of these, including the
    // exclusions that isRegular() checks.
    buildManufacturers(m);
    buildArticles(m, articles, articleCount);
    buildCustomers(m, customers, customerCount);
    buildRules(m, rules);
    buildSalesOrganisation(m, organisation, agentCount, leaderCount);
    DocumentBuilder(m, documents).build(positions);
    return m;
}

} // namespace qav::demo
