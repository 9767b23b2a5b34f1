#pragma once
// LadeUebersetzung: gives the translator (AppTranslator) the pairs of two translation
// files, so that window texts laid out in one language appear in another.
#include <string>

namespace qav::shell {

// Line n of the target file translates line n of the source file ("ORIGINAL.TRN" and
// "GERMAN.TRN" at start). Lines are taken without trailing blanks; "<code>" (one to four
// digits, the first not 0) stands for the character of that code. A file in the code
// page of earlier installations (not UTF-8) is read in that code page. A pair is added
// when both texts are there and differ. A file that cannot be opened shows "Error opening
// translation file:|" and the error (nothing is loaded); a read error shows "Error
// reading translation file:|" and the error, and the lines read so far count.
void LadeUebersetzung(const std::string& sourceFile, const std::string& targetFile);

} // namespace qav::shell
