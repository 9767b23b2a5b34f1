#pragma once
// Pools of German names, places and products for the demo data.
#include <string>

namespace qav::demo::names {

struct Place {
    const char* plz;
    const char* ort;
    const char* bundesland;
    const char* vorwahl;
};

struct ProductLine {
    const char* manufacturer; // manufacturer name
    const char* code;         // article number prefix
    const char* homepage;
    const char* products[8];  // article base names
    double prices[8];         // their usual net sales prices
};

extern const char* const maleFirstNames[];
extern const int maleFirstNameCount;
extern const char* const femaleFirstNames[];
extern const int femaleFirstNameCount;
extern const char* const surnames[];
extern const int surnameCount;
extern const char* const streets[];
extern const int streetCount;
extern const Place germanPlaces[];
extern const int germanPlaceCount;
extern const Place swissPlaces[];
extern const int swissPlaceCount;
extern const Place austrianPlaces[];
extern const int austrianPlaceCount;
// Firm name patterns: "%s" is replaced by a surname.
extern const char* const firmPatterns[];
extern const int firmPatternCount;
extern const ProductLine productLines[];
extern const int productLineCount;
extern const char* const productVariants[];
extern const double productVariantFactors[]; // price of a variant against the base article
extern const int productVariantCount;

// Lower-case ASCII for e-mail addresses: "Jürgen Weiß" -> "juergen.weiss".
std::string asciiLower(const std::string& text);

} // namespace qav::demo::names
