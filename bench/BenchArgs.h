#pragma once
// The command line every benchmark reads: named options with a value ("--rows 1000"),
// switches ("--keep"), "--help" printing the usage, and a bad or missing argument refused
// with the usage and exit code 2 before anything is made or measured.
//
//   BenchArgs args(argc, argv, "calc_bench", "Misst ... (Beschreibung)");
//   int rows = args.integer("--rows", 100000, 1, 100000000, "Zahl der Zeilen");
//   std::string db = args.text("--db", "", "Tenant-Datei");
//   bool keep = args.flag("--keep", "Ordner behalten");
//   args.finish();   // --help, unknown options and bad values end the program here
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "runtime/NumberText.h"

namespace qav::bench {

class BenchArgs {
public:
    BenchArgs(int argc, char** argv, std::string program, std::string purpose)
        : program_(std::move(program)), purpose_(std::move(purpose))
    {
        // The program's locale, as it sets it right after its QApplication (most benchmarks
        // make none): every category from the environment, then LC_NUMERIC back to "C".
        // They measure the code the users run, under their locale.
        std::setlocale(LC_ALL, "");
        keepCNumericLocale();
        for (int i = 1; i < argc; ++i)
            words_.emplace_back(argv[i]);
    }

    // The value after `name`, or `fallback` when the option is not given.
    std::string text(const std::string& name, const std::string& fallback, const std::string& help)
    {
        usage_.push_back("  " + name + " WERT   " + help + (fallback.empty() ? "" : " (Vorgabe: " + fallback + ")"));
        std::string value;
        return take(name, value) ? value : fallback;
    }

    // A whole number in [low, high] after `name`, or `fallback`.
    long long integer(const std::string& name, long long fallback, long long low, long long high,
                      const std::string& help)
    {
        usage_.push_back("  " + name + " ZAHL   " + help + " (" + std::to_string(low) + " bis "
                         + std::to_string(high) + ", Vorgabe: " + std::to_string(fallback) + ")");
        std::string value;
        if (!take(name, value))
            return fallback;
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE || n < low || n > high) {
            errors_.push_back(name + ": \"" + value + "\" ist keine Zahl von " + std::to_string(low) + " bis "
                              + std::to_string(high));
            return fallback;
        }
        return n;
    }

    // True when the switch `name` is given.
    bool flag(const std::string& name, const std::string& help)
    {
        usage_.push_back("  " + name + "   " + help);
        for (size_t i = 0; i < words_.size(); ++i)
            if (words_[i] == name) {
                used_[i] = true;
                return true;
            }
        return false;
    }

    // A positional argument (the first word not taken by an option), or `fallback`.
    // Call it after every option has been declared.
    std::string positional(const std::string& label, const std::string& fallback, const std::string& help)
    {
        usage_.push_back("  " + label + "   " + help);
        for (size_t i = 0; i < words_.size(); ++i)
            if (!used_[i] && words_[i].rfind("--", 0) != 0) {
                used_[i] = true;
                return words_[i];
            }
        return fallback;
    }

    void fail(const std::string& message) { errors_.push_back(message); }

    // Ends the program on --help (exit 0), on an unknown word or a bad value (exit 2).
    void finish()
    {
        for (const auto& w : words_)
            if (w == "--help" || w == "-h") {
                printUsage(stdout);
                std::exit(0);
            }
        for (size_t i = 0; i < words_.size(); ++i)
            if (!used_[i])
                errors_.push_back("unbekanntes Argument: " + words_[i]);
        if (!errors_.empty()) {
            for (const auto& e : errors_)
                std::fprintf(stderr, "%s: %s\n", program_.c_str(), e.c_str());
            printUsage(stderr);
            std::exit(2);
        }
    }

private:
    bool take(const std::string& name, std::string& value)
    {
        for (size_t i = 0; i < words_.size(); ++i) {
            if (words_[i] != name)
                continue;
            used_[i] = true;
            if (i + 1 >= words_.size()) {
                errors_.push_back(name + " verlangt einen Wert");
                return false;
            }
            used_[i + 1] = true;
            value = words_[i + 1];
            return true;
        }
        return false;
    }

    void printUsage(FILE* out) const
    {
        std::fprintf(out, "Aufruf: %s [Optionen]\n%s\n", program_.c_str(), purpose_.c_str());
        for (const auto& line : usage_)
            std::fprintf(out, "%s\n", line.c_str());
        std::fprintf(out, "  --help   diese Hilfe\n");
    }

    std::string program_;
    std::string purpose_;
    std::vector<std::string> words_;
    std::map<size_t, bool> used_;
    std::vector<std::string> usage_;
    std::vector<std::string> errors_;
};

} // namespace qav::bench
