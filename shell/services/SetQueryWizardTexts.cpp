/*
 * Keeps the query wizard's display texts in one process-wide map from entry number to text, and
 * fills it with German texts from a constant table. SetQueryWizardTexts walks the table and passes
 * each entry through setQueryWizardDisplayText, the same way in that other callers use; the two
 * reading functions look entries up by number. All three accessors take the same mutex, so texts
 * may be set and read from different threads. Until the table has been loaded or an entry set
 * singly, a lookup finds nothing and yields an empty text.
 */
#include "shell/services/SetQueryWizardTexts.h"

#include <map>
#include <mutex>

namespace qav::shell {

namespace {

// Guards the map returned by store(). It is not recursive, so a function that holds it must not
// call one of the accessors below, which lock it again.
std::mutex storeMutex;
// Hands out the map without locking: the caller must hold storeMutex for as long as it uses the
// reference or an iterator into the map. The map is built on the first call, so it exists however
// early that call comes.
std::map<int, std::string>& store()
{
    static std::map<int, std::string> texts;
    return texts;
}

// One row of the constant table. The text points to a string literal, which lives as long as the
// program; it must not be null, because it is turned into a string_view when the table is loaded.
struct DisplayText {
    int number;
    const char* text;
};

// The wizard's German texts. Entries given as a number (font sizes) pass that number as
// text; the entries left empty clear the wizard's own texts.
const DisplayText germanTexts[] = {
    {1, "Ist Gleich"},
    {2, "Ist NICHT Gleich"},
    {3, "Ist Größer Als"},
    {4, "Ist Kleiner Als"},
    {5, "Ist Größer oder Gleich"},
    {6, "Ist Kleiner oder Gleich"},
    {7, "Beginnt mit"},
    {8, "Enthält"},
    {9, "Beginnt NICHT mit"},
    {10, "Enthält NICHT"},
    {11, "Ist Gewählt"},
    {12, "Ist Nicht Gewählt"},
    {31, "Abfrage-Ladefehler"},
    {32, "Ein Fehler verhinderte, daß QueryWizard Ihre Abfrage jetzt laden konnte."},
    {33, "Ungültige Abfrage"},
    {34, "Die von Ihnen definierte Abfrage ist ungültig.|Bitte überarbeiten Sie die Abfrage um das Problem zu lösen."},
    {35, "Abfrage überschreiben"},
    {36, "Möchten Sie die Abfrage, die Sie gerade bearbeiten, überschreiben?"},
    {37, "Die Abfrage ist nicht mehr gültig"},
    {38, "Diese Abfrage ist nicht länger gültig, weil Felder |und/oder Ausdrücke umbenannt oder aus der "
         "Datenbank gelöscht wurden,|seit Sie die Abfrage erstellt haben.| |Bitte überarbeiten Sie die Abfrage "
         "und führen Sie die nötigen |Korrekturen aus, um die Abfrage zu korrigieren."},
    {39, "Gesperrte Abfrage"},
    {40, "Diese Abfrage ist leider gesperrt und darf nicht bearbeitet werden!"},
    {41, "Abfrage speichern"},
    {42, "Möchten Sie die Abfrage speichern?"},
    {71, "MS Sans Serif"},
    {72, "8"},
    {73, "MS Sans Serif"},
    {74, "10"},
    {75, "MS Sans Serif"},
    {76, "8"},
    {77, "MS Sans Serif"},
    {78, "8"},
    {79, "MS Sans Serif"},
    {80, "12"},
    {100, ""},
    {101, "Ein neues UND Abfrage-Element zufügen"},
    {102, "Neue UND Bedingung"},
    {103, "UND"},
    {104, "Zurück zur vorherigen Seite"},
    {105, "Gehe zur vorherigen Seite"},
    {106, "< &Zurück"},
    {107, "Änderungen abbrechen und Wizard verlassen"},
    {108, "Änderungen verwerfen"},
    {109, "Abbruch"},
    {110, "Abfrage Element ändern"},
    {111, "Element ändern"},
    {112, "&Ändern"},
    {113, "Abfrage Element löschen"},
    {114, "Element löschen"},
    {115, "&Löschen"},
    {116, "Wizard beenden und Abfrage ausführen"},
    {117, "Abfrage ausführen"},
    {118, "&Beenden"},
    {119, "Manuelle Eingabe der Abfrage Bedingung"},
    {120, "Manuelle Abfrage Erfassung"},
    {121, "&Manuell"},
    {122, "Zur nächsten Seite gehen"},
    {123, "Weiter mit der nächsten Seite"},
    {124, "&Weiter >"},
    {125, "Ein neues ODER Abfrage Element zufügen"},
    {126, "Neue ODER Bedingung"},
    {127, "ODER"},
    {151, "&Konstante"},
    {152, "&Ausdruck"},
    {153, "Anderes &Feld"},
    {154, "Aktuelle Abfrage"},
    {155, "Fügen Sie Bedingungen durch Auswahl der Schalter UND/ODER hinzu."},
    {156, "Drücken Sie Ändern oder Löschen um die Bedingung zu überarbeiten."},
    {157, "Vervollständigen Sie die Abfrage durch Werteingabe."},
    {158, "Feld Auswahl"},
    {159, "Auswertbare Felder"},
    {160, "Manuelles Überschreiben"},
    {161, "Vergleich der Absolutwerte"},
    {162, "Vergleich unter Berücksichtigung von|Groß-/Kleinschreibung"},
    {163, "(Neue Abfrage)"},
    {164, "Operator Auswahl"},
    {165, "Abfage Operationen"},
    {166, "Wählen Sie ein Feld aus der folgenden Liste."},
    {167, "Wählen Sie eine der folgenen Optionen"},
    {168, "Bitte wählen Sie einen Operator für die Felder."},
    {169, "Wert Erfassung"},
    {170, "1"},
    {171, "Abfrage Wizard"},
    {200, ""},
    {201, "Beschreibung der Abfrage"},
    {202, "Gespeicherte Abfragen"},
    {203, "Selektierte Abfrage bearbeiten"},
    {204, "Abfrage bearbeiten"},
    {205, "&Ändern"},
    {206, "Die Auswahl einer gespeicherten Abfrage abbrechen"},
    {207, "Abfrage Ausführung abbrechen"},
    {208, "Schließen"},
    {209, "Die gewählte Abfrage entfernen"},
    {210, "Abfrage Entfernen"},
    {211, "&Löschen"},
    {212, "Eine neue Abfrage zufügen"},
    {213, "Abfrage zufügen"},
    {214, "&Neu"},
    {215, "Ausgewählte Abfrage ausführen"},
    {216, "Abfrage ausführen"},
    {217, "&Wählen"},
    {218, "MS Sans Serif"},
    {219, "8"},
    {220, "Abfrage nicht mehr gültig"},
    {221, "Diese Abfrage ist nicht länger gültig, weil Felder |und/oder Ausdrücke umbenannt oder aus der "
          "Datenbank gelöscht wurden,|seit Sie die Abfrage erstellt haben.| |Bitte überarbeiten Sie die Abfrage "
          "und führen die nötigen |Korrekturen aus, bevor Sie die Abfrage verwenden."},
    {230, ""},
    {231, "Erfassen Sie einen neuen Beschreibungstext oder drücken Sie OK um den derzeitigen Text zu übernehmen."},
    {232, "Geben Sie eine Beschreibung für die neue Abfrage ein."},
    {233, "Bestehende Abfrage ändern"},
    {234, "Gespeicherte Abfrage löschen"},
    {235, "Neue Abfrage hinzufügen"},
    {236, "Abfrage Beschreibung:"},
    {237, "Speichern abbrechen und zurück zur Bearbeitung der Abfrage"},
    {238, "Speichern abbrechen"},
    {239, "Abbruch"},
    {240, "Beschreibung übernehmen und Abfrage speichern"},
    {241, "Abfrage speichern"},
    {242, "OK"},
    {243, "MS Sans Serif"},
    {244, "8"},
    {245, ""},
    {246, ""},
    {247, ""},
    {300, "Konvertierung der gespeicherten Abfrage-Daten. Bitte warten ..."},
    {301, "Konvertierung des Dateiformats. Bitte warten..."},
    {302, "Alle Datensätze"},
    {303, "Standard Abfrage..."},
};

} // namespace

// Adds the entry or replaces the text it had, so the last call for a number wins. The text is
// copied into the map, so the caller's buffer need not outlive the call. An empty text is stored
// as an entry too, not treated as a removal.
void setQueryWizardDisplayText(int number, std::string_view text)
{
    std::lock_guard lock(storeMutex);
    store()[number] = std::string(text);
}

// Returns a copy, made while the lock is held, so a later change of the entry cannot touch what
// the caller got. The lookup uses find rather than operator[], which would add an empty entry for
// each unknown number and make hasQueryWizardDisplayText report it as set.
std::string queryWizardDisplayText(int number)
{
    std::lock_guard lock(storeMutex);
    auto it = store().find(number);
    return it == store().end() ? std::string() : it->second;
}

// Tells apart the two cases that both read as an empty text: after loading the table, entry 100 is
// set to "" and gives true, while 13, which has no row, gives false.
bool hasQueryWizardDisplayText(int number)
{
    std::lock_guard lock(storeMutex);
    return store().count(number) > 0;
}

void SetQueryWizardTexts()
{
    // The lock is taken anew for each entry, so a reader on another thread can meet a partly
    // loaded table. Calling this again puts the German texts back over entries changed since;
    // numbers that are not in the table keep what they had.
    for (const DisplayText& entry : germanTexts)
        setQueryWizardDisplayText(entry.number, entry.text);
}

} // namespace qav::shell
