/*
 * Supplies the fixed word pools for invented people, firms, places and products, and a function
 * that reduces such text to lower-case ASCII. Each pool is a constant array followed by a count
 * taken from the array itself, so valid indexes run from 0 to count minus one. Position is the
 * sole key to an entry, so inserting or reordering rows moves later entries to other indexes and
 * can change what a given seed yields. asciiLower shares no state with the pools, but its
 * replacement table has to cover the special letters they contain.
 */
#include "demo/DemoNames.h"

#include <iterator>

namespace qav::demo::names {

// Keep the comma after each literal: C++ joins adjacent string literals, so a missing one would
// merge two names and lower the count by one without an error.
const char* const maleFirstNames[] = {
    "Jürgen", "Jörg",   "Björn",  "Sören",   "Günther", "Thomas",  "Michael", "Andreas", "Stefan",
    "Frank",  "Markus", "Klaus",  "Uwe",     "Matthias", "Tobias", "Lukas",   "Jonas",   "Maximilian",
    "Dieter", "Bernd",  "Horst",  "Rüdiger", "Volker",  "Sebastian", "Florian", "René", "Jan"};
// std::size works on the array type, so the count follows edits to the list. It would not compile
// on a plain pointer.
const int maleFirstNameCount = int(std::size(maleFirstNames));

// This list is one shorter than the male one (26 against 27), so an index drawn for one list must
// not be used on the other: 26 is "Jan" there and past the end here.
const char* const femaleFirstNames[] = {
    "Käthe",   "Jördis", "Sabine",   "Petra",  "Claudia", "Andrea", "Susanne", "Monika", "Birgit",
    "Katrin",  "Julia",   "Anna",     "Lena",   "Sophie",  "Marie",  "Ursula",  "Heike",  "Brigitte",
    "Renée",   "Gülsen",  "Hannelore", "Dörte", "Christiane", "Nicole", "Stefanie", "Miriam"};
const int femaleFirstNameCount = int(std::size(femaleFirstNames));

// "Günther" and "Frank" are also male first names, so a surname does not identify itself by its
// text. A new name with a letter that asciiLower does not map, such as "ğ", loses that letter
// there.
const char* const surnames[] = {
    "Müller",    "Schmidt",  "Schneider", "Fischer",  "Weber",    "Meyer",    "Wagner",  "Becker",
    "Schulz",    "Hoffmann", "Schäfer",   "Koch",     "Bauer",    "Richter",  "Klein",   "Wolf",
    "Schröder",  "Neumann",  "Schwarz",   "Zimmermann", "Braun",  "Krüger",   "Hofmann", "Hartmann",
    "Lange",     "Schmitt",  "Werner",    "Schmitz",  "Krause",   "Meier",    "Lehmann", "Schmid",
    "Schulze",   "Maier",    "Köhler",    "Herrmann", "König",    "Walter",   "Mayer",   "Huber",
    "Kaiser",    "Fuchs",    "Peters",    "Lang",     "Scholz",   "Möller",   "Weiß",    "Jung",
    "Hahn",      "Schubert", "Vogel",     "Friedrich", "Keller",  "Günther",  "Frank",   "Berger",
    "Winkler",   "Roth",     "Beck",      "Lorenz",   "Baumann",  "Franke",   "Albrecht", "Böhm",
    "Jäger",     "Groß",     "Öztürk",    "Yılmaz",   "Nowak",    "Kowalski", "Dürr",    "Süß"};
const int surnameCount = int(std::size(surnames));

const char* const streets[] = {
    "Hauptstraße",    "Bahnhofstraße", "Schloßallee",   "Lindenweg",     "Am Mühlbach",
    "Gartenstraße",   "Königsallee",   "Kirchgasse",    "Schulstraße",   "Birkenweg",
    "Marktplatz",     "Rosenstraße",   "Bergstraße",    "Waldstraße",    "Goethestraße",
    "Schillerstraße", "Friedhofstraße", "Am Sportplatz", "Industriestraße", "Mühlenweg",
    "Brückenstraße",  "Kastanienallee", "Zur Post",     "Lessingstraße", "Höhenweg",
    "Uferstraße",     "Tannenstraße",  "Im Grünen Winkel", "Fährstraße",  "Wiesengrund"};
const int streetCount = int(std::size(streets));

// Each row holds postcode, town, federal state and dialling code, in that order. Codes are strings
// because leading zeros count: "01067" and "089" would lose theirs as numbers.
const Place germanPlaces[] = {
    {"80331", "München", "Bayern", "089"},
    {"50667", "Köln", "Nordrhein-Westfalen", "0221"},
    {"20095", "Hamburg", "Hamburg", "040"},
    {"10115", "Berlin", "Berlin", "030"},
    {"60311", "Frankfurt am Main", "Hessen", "069"},
    {"70173", "Stuttgart", "Baden-Württemberg", "0711"},
    {"40213", "Düsseldorf", "Nordrhein-Westfalen", "0211"},
    {"04109", "Leipzig", "Sachsen", "0341"},
    {"01067", "Dresden", "Sachsen", "0351"},
    {"90402", "Nürnberg", "Bayern", "0911"},
    {"30159", "Hannover", "Niedersachsen", "0511"},
    {"28195", "Bremen", "Bremen", "0421"},
    {"44135", "Dortmund", "Nordrhein-Westfalen", "0231"},
    {"45127", "Essen", "Nordrhein-Westfalen", "0201"},
    {"33602", "Bielefeld", "Nordrhein-Westfalen", "0521"},
    {"53111", "Bonn", "Nordrhein-Westfalen", "0228"},
    {"48143", "Münster", "Nordrhein-Westfalen", "0251"},
    {"76133", "Karlsruhe", "Baden-Württemberg", "0721"},
    {"68159", "Mannheim", "Baden-Württemberg", "0621"},
    {"86150", "Augsburg", "Bayern", "0821"},
    {"65183", "Wiesbaden", "Hessen", "0611"},
    {"41061", "Mönchengladbach", "Nordrhein-Westfalen", "02161"},
    {"38100", "Braunschweig", "Niedersachsen", "0531"},
    {"24103", "Kiel", "Schleswig-Holstein", "0431"},
    {"18055", "Rostock", "Mecklenburg-Vorpommern", "0381"},
    {"99084", "Erfurt", "Thüringen", "0361"},
    {"39104", "Magdeburg", "Sachsen-Anhalt", "0391"},
    {"66111", "Saarbrücken", "Saarland", "0681"},
    {"79098", "Freiburg im Breisgau", "Baden-Württemberg", "0761"},
    {"93047", "Regensburg", "Bayern", "0941"},
    {"97070", "Würzburg", "Bayern", "0931"},
    {"89073", "Ulm", "Baden-Württemberg", "0731"},
    {"49074", "Osnabrück", "Niedersachsen", "0541"},
    {"26122", "Oldenburg", "Niedersachsen", "0441"},
    {"37073", "Göttingen", "Niedersachsen", "0551"},
    {"14467", "Potsdam", "Brandenburg", "0331"},
    {"23552", "Lübeck", "Schleswig-Holstein", "0451"},
    {"55116", "Mainz", "Rheinland-Pfalz", "06131"},
    {"54290", "Trier", "Rheinland-Pfalz", "0651"},
    {"87435", "Kempten (Allgäu)", "Bayern", "0831"}};
const int germanPlaceCount = int(std::size(germanPlaces));

// The third value is the canton here. Rows carry no country, so whoever picks one has to take it
// from the choice of table.
const Place swissPlaces[] = {{"8001", "Zürich", "Zürich", "044"},
                             {"3011", "Bern", "Bern", "031"},
                             {"4051", "Basel", "Basel-Stadt", "061"},
                             {"6003", "Luzern", "Luzern", "041"},
                             {"9000", "St. Gallen", "St. Gallen", "071"}};
const int swissPlaceCount = int(std::size(swissPlaces));

const Place austrianPlaces[] = {{"1010", "Wien", "Wien", "01"},
                                {"5020", "Salzburg", "Salzburg", "0662"},
                                {"6020", "Innsbruck", "Tirol", "0512"},
                                {"8010", "Graz", "Steiermark", "0316"}};
const int austrianPlaceCount = int(std::size(austrianPlaces));

// Each pattern has exactly one %s, where the name goes, and no other percent sign. It may stand at
// either end or inside: "Weber" in "%s & Söhne KG" gives "Weber & Söhne KG".
const char* const firmPatterns[] = {
    "%s GmbH",           "%s & Söhne KG",       "Bäckerei %s",         "Autohaus %s GmbH",
    "%s Elektrotechnik e.K.", "Gärtnerei %s",   "Möbelhaus %s",        "%s Haustechnik GmbH & Co. KG",
    "Schreinerei %s",    "%s Bürobedarf OHG",   "Hotel %s",            "Landgasthof %s",
    "%s Werkzeughandel GmbH", "Malerbetrieb %s", "%s Feinkost",        "Blumen %s",
    "Optik %s",          "%s Sanitär & Heizung", "Zweirad %s",         "%s IT-Service UG (haftungsbeschränkt)"};
const int firmPatternCount = int(std::size(firmPatterns));

// In each row the eight product names and eight prices pair up by position: "Schlagbohrmaschine"
// is second, and so is its 89.00. Removing a name without its price would shift later prices onto
// the wrong products. The two-letter codes are unique across rows. The web hosts end in .example,
// a domain reserved for documentation, so they cannot reach a real site.
const ProductLine productLines[] = {
    {"Müller Werkzeuge GmbH", "MW", "www.mueller-werkzeuge.example",
     {"Akku-Bohrschrauber", "Schlagbohrmaschine", "Winkelschleifer", "Stichsäge", "Werkzeugkoffer",
      "Steckschlüsselsatz", "Wasserwaage", "Schraubendreher-Set"},
     {129.00, 89.00, 69.00, 79.00, 149.00, 49.00, 19.90, 24.90}},
    {"Schäfer Gartentechnik", "SG", "www.schaefer-garten.example",
     {"Rasenmäher", "Heckenschere", "Gartenschlauch", "Laubbläser", "Rasentrimmer", "Gartenschere",
      "Bewässerungscomputer", "Vertikutierer"},
     {349.00, 119.00, 29.90, 99.00, 79.00, 19.90, 59.00, 229.00}},
    {"Bergmann Haushaltswaren", "BH", "www.bergmann-haushalt.example",
     {"Bratpfanne", "Kochtopf-Set", "Messerblock", "Schneidebrett", "Wasserkocher", "Küchenwaage",
      "Salatschüssel", "Espressokanne"},
     {39.90, 99.00, 79.00, 12.90, 34.90, 19.90, 14.90, 29.90}},
    {"Köhler Elektro", "KE", "www.koehler-elektro.example",
     {"Steckdosenleiste", "LED-Deckenleuchte", "Verlängerungskabel", "Bewegungsmelder", "Funkschalter",
      "Zeitschaltuhr", "Installationskabel", "Sicherungsautomat"},
     {14.90, 49.00, 9.90, 19.90, 24.90, 7.90, 39.90, 6.49}},
    {"Alpenholz AG", "AH", "www.alpenholz.example",
     {"Massivholztisch", "Gartenbank", "Hochbeet", "Regal Eiche", "Schneidebrett Zirbe", "Holzstuhl",
      "Pflanzkübel", "Kaminholzregal"},
     {749.00, 249.00, 189.00, 329.00, 24.90, 129.00, 59.00, 99.00}},
    {"Nordlicht Leuchten", "NL", "www.nordlicht-leuchten.example",
     {"Stehleuchte", "Tischleuchte", "Wandleuchte", "Pendelleuchte", "Außenleuchte", "Lichterkette",
      "Nachtlicht", "Strahler"},
     {149.00, 59.00, 49.00, 119.00, 69.00, 19.90, 12.90, 39.90}},
    {"Weißwerk Porzellan", "WP", "www.weisswerk.example",
     {"Speiseteller", "Kaffeetasse mit Untertasse", "Suppenschale", "Servierplatte", "Milchkännchen",
      "Dessertteller", "Teekanne", "Tafelservice 12-tlg."},
     {9.90, 12.90, 8.90, 34.90, 14.90, 7.90, 39.90, 229.00}},
    {"Fränkische Textil", "FT", "www.fraenkische-textil.example",
     {"Geschirrtuch", "Tischdecke", "Badetuch", "Bettwäsche-Garnitur", "Kissenbezug", "Schürze",
      "Frottier-Handtuch", "Wolldecke"},
     {4.90, 29.90, 24.90, 59.00, 12.90, 16.90, 9.90, 49.00}},
    {"Rheinbrau Feinkost", "RF", "www.rheinbrau-feinkost.example",
     {"Senf mittelscharf", "Apfelchutney", "Bratwurstgewürz", "Rapsöl kaltgepresst", "Weinessig",
      "Geschenkkorb", "Kräutersalz", "Honig aus der Region"},
     {2.49, 4.90, 3.90, 6.90, 4.49, 39.90, 3.49, 7.90}},
    {"Hanse Bürobedarf", "HB", "www.hanse-buero.example",
     {"Ordner breit", "Kopierpapier A4", "Kugelschreiber", "Schreibtischlampe", "Locher",
      "Heftgerät", "Haftnotizen", "Bürostuhl"},
     {2.99, 5.49, 1.29, 39.90, 9.90, 12.90, 2.49, 249.00}},
    {"Schwarzwälder Uhren", "SU", "www.schwarzwaelder-uhren.example",
     {"Kuckucksuhr", "Wanduhr", "Tischuhr", "Wecker", "Armbanduhr", "Taschenuhr", "Standuhr",
      "Funkuhr"},
     {289.00, 79.00, 119.00, 24.90, 149.00, 99.00, 1290.00, 39.90}},
    {"Ostsee Kosmetik", "OK", "www.ostsee-kosmetik.example",
     {"Handcreme", "Duschgel", "Gesichtscreme", "Haarshampoo", "Körperlotion", "Lippenbalsam",
      "Badesalz", "Sonnencreme"},
     {5.90, 3.90, 14.90, 4.90, 8.90, 2.99, 6.90, 12.90}}};
const int productLineCount = int(std::size(productLines));

const char* const productVariants[] = {"Basic", "Comfort", "Premium", "Pro", "Classic", "Eco",
                                       "XL",    "Mini",    "Plus",    "Edition 2026", "Compact", "Deluxe"};
// Runs parallel to productVariants: index 2 is "Premium" with 1.45, which turns 129.00 into
// 187.05. "Classic" is the neutral entry at 1.0.
const double productVariantFactors[] = {0.8, 1.15, 1.45, 1.3, 1.0, 0.95, 1.25, 0.7, 1.1, 1.2, 0.85, 1.6};
// Lets productVariantCount bound both arrays. It compares lengths, not order, so a swapped pair
// still compiles.
static_assert(std::size(productVariantFactors) == std::size(productVariants));
const int productVariantCount = int(std::size(productVariants));

// Walks the text once, first trying the replacement table at each position, then handling a single
// byte. Letters and digits are kept in lower case; space, hyphen and dot each become a hyphen;
// other bytes are dropped. Hyphens are not merged: "Weber & Söhne KG" becomes "weber--soehne-kg",
// since the "&" vanishes between two spaces. Empty input, or input made up of dropped characters,
// gives an empty string.
std::string asciiLower(const std::string& text)
{
    // Strings rather than chars, because these letters take several bytes in UTF-8. Input must use
    // the same encoding as these literals. Capital umlauts map straight to lower case, as replaced
    // text skips the case conversion below.
    static const struct {
        const char* from;
        const char* to;
    } map[] = {{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "ae"}, {"Ö", "oe"}, {"Ü", "ue"},
               {"ß", "ss"}, {"é", "e"},  {"ı", "i"},  {"ş", "s"},  {"ç", "c"}};
    std::string out;
    // No increment here: i moves by the length of a match or by one byte, so each pass makes
    // progress.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (auto& m : map) {
            const std::string from = m.from;
            // compare shortens the range at the end of the text, so a sequence cut off there
            // simply fails to match.
            if (text.compare(i, from.size(), from) == 0) {
                out += m.to;
                // Skips the whole sequence, so its trailing bytes are not looked at again as
                // single characters.
                i += from.size();
                replaced = true;
                break;
            }
        }
        // The break left just the inner loop. Without this, the byte after a match would be
        // consumed unchecked against the table: in "üß" the first byte of "ß" would be lost, and
        // with it the "ss".
        if (replaced)
            continue;
        // ASCII by hand: the C library's classes depend on the locale.
        const char c = text[i++];
        // Bytes of an unmapped multi-byte letter lie outside these ranges whether char is signed
        // or not, so each is dropped in its own pass.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if (c == ' ' || c == '-' || c == '.')
            out += '-';
    }
    return out;
}

} // namespace qav::demo::names
