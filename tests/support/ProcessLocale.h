#pragma once
// The process's locale set to another one for a scope and the one before put back after:
// every category of the C library's locale, as a QApplication sets them from LANG, and
// the C++ global locale the streams take, as a library may set it.
#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace qav::test {

// The locales the number tests run under: the C locale and a German one, whose decimal
// separator is a comma and whose thousands separator is a period.
inline const char* const NumberLocales[] = {"C", "de_DE.UTF-8"};

class ProcessLocale {
public:
    explicit ProcessLocale(const std::string& name) : savedC_(std::setlocale(LC_ALL, nullptr))
    {
        try {
            std::locale::global(std::locale(name)); // sets the C library's locale too
            set_ = true;
        } catch (const std::runtime_error&) {
            set_ = false; // not installed: the process keeps the locale it had
        }
    }
    ~ProcessLocale()
    {
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    bool set() const { return set_; }

private:
    std::locale savedCpp_;
    std::string savedC_;
    bool set_ = false;
};

} // namespace qav::test
