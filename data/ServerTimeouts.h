#pragma once
// The statement time-outs of the installation's settings: "[Datenbank]" in QAVAddOn.INI,
// "Zeitlimit" (seconds a statement waits for the database server, 60 when not set) and
// "ZeitlimitBerechnung" (the reads of the calculation and bonus runs, 600).
namespace qav::data {

// Reads both from AppIni (already opened) and hands them to the ODBC layer; a value that is
// missing, not a number or below 1 keeps its default.
void applyStatementTimeoutSettings();

} // namespace qav::data
