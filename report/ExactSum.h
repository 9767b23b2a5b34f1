#pragma once
// A sum of amounts without rounding error, so that one sum prints the same on every
// statement whatever order its rows come in. Each amount is taken as the decimal it reads
// as (its shortest decimal text, as pictures show it) to a millionth, which keeps every
// digit an amount really has and drops the binary noise of a computed value; the sum is
// then exact. value() is the double nearest that exact sum: its shortest text is the sum
// itself, so a picture rounds it once, halves away from zero (4799,755 prints 4.799,76).
namespace qav::report {

class ExactSum {
public:
    void add(double amount);
    void reset() { millionths_ = 0; }
    double value() const;

private:
    __int128 millionths_ = 0;
};

} // namespace qav::report
