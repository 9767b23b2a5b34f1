// A DECIMAL field keeps its places; a large amount keeps every digit the double holds.
#include <gtest/gtest.h>

#include "data/Field.h"
#include "data/Record.h"

using namespace qav;
using namespace qav::data;

namespace {

struct DecimalCase {
    int places;
    double stored;
    double expected;
};

class OneDecimal : public Record {
public:
    explicit OneDecimal(int places) : d{this, "fBetrag", FieldType::Decimal, 15, places} {}
    NumberField d;
};

} // namespace

TEST(DecimalField, RoundsToItsPlacesAndKeepsTheDigitsOfLargeAmounts)
{
    const DecimalCase cases[] = {
        {2, 1.5, 1.5},
        {2, 0.126, 0.13},
        {2, -0.126, -0.13},
        {0, 2.5, 3},
        {2, 1234567890123.125, 1234567890123.13},   // still below the double's spacing: rounded
        {2, 123456789012345.67, 123456789012345.67}, // …345.671875: no digit beyond the cents
        {14, 123456789012345.67, 123456789012345.67},
        {14, 99999999999999.99, 99999999999999.99},
        {15, 19.99, 19.99},
        {4, 4503599627370495.5, 4503599627370495.5},
    };
    for (const DecimalCase& c : cases) {
        OneDecimal r(c.places);
        r.d = c.stored;
        EXPECT_EQ(r.d.get().toReal(), c.expected) << c.stored << " with " << c.places << " places";
    }
}
