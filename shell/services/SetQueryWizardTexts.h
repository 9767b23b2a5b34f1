#pragma once
// The display texts of the query wizard. The query builder reads them from a process-wide
// store; SetQueryWizardTexts fills it with the German texts at start (the program and the
// archive viewer both do).
#include <string>
#include <string_view>

namespace qav::shell {

// Sets the text of one entry (a "|" in a text is a line break of the wizard's messages).
void setQueryWizardDisplayText(int number, std::string_view text);
// The text of an entry; empty when none was set.
std::string queryWizardDisplayText(int number);
// True when the entry was set (also to an empty text).
bool hasQueryWizardDisplayText(int number);

// Sets every German display text of the query wizard, once each.
void SetQueryWizardTexts();

} // namespace qav::shell
