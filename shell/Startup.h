#pragma once
#include <functional>
#include <string>

namespace qav::shell {

// What the start-up hands over to parts built elsewhere: the main frame (returns when the
// frame closes, with the process's exit code), the translation loader and the query
// wizard's texts. Unset hooks are skipped; the main frame defaults to a plain window.
struct StartupHooks {
    std::function<int()> mainFrame;
    std::function<void(const std::string& sourceFile, const std::string& targetFile)> loadTranslations;
    std::function<void()> setQueryWizardTexts;
};

StartupHooks& startupHooks();

// The program's entry: sets up the process-wide objects in their order, runs the main
// frame and shuts the objects down in order. Returns the process's exit code.
int runProgram(int argc, char** argv);

} // namespace qav::shell
