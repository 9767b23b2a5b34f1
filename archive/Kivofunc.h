#pragma once
// The C-callable exports of the report archive library (libkivofunc.so), bound by name by
// the main program and the archive viewer.
#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_EXPORT __attribute__((visibility("default")))

// Keeps the tenant's connection string (at most 255 characters) as the owner of the two
// archive tables, chooses their names for the database kind and creates missing archive
// tables. Called once per process before any other function of the library; calling it
// again replaces the string and names and runs the structure update again. When the
// database reports an error on connecting, it shows the message and ends the process.
KIVO_EXPORT void SRC_CONNECT2DATABASE(const char* connectString);

#ifdef __cplusplus
}
#endif
