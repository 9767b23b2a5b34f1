/* A plain C program on the archive library, without any Qt application: archives the
 * page files named on its command line, previews the stored run and the page files, and
 * prints each function's result as "name=code". With "--every connect-string target page" it
 * calls every export of the library once, the fetched archive going to target. With "--file zip" it previews that
 * archive file only, after a line "FILEPREVIEWER" (flushed); with "--pages page..." it previews
 * those page files only, after a line "REPORTPREVIEWER" (flushed); with "--no-code connect-string page"
 * it archives the page without a report code, which is refused, after a line "REPORTARCHIVER". */
#include <stdio.h>
#include <string.h>

#include "archive/Kivofunc.h"

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--file") == 0) {
        printf("FILEPREVIEWER\n");
        fflush(stdout);
        printf("FILEPREVIEWER=%d\n", (int)FILEPREVIEWER(argv[2]));
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--pages") == 0) {
        printf("REPORTPREVIEWER\n");
        fflush(stdout);
        printf("REPORTPREVIEWER=%d\n", (int)REPORTPREVIEWER((const char* const*)(argv + 2), (int32_t)(argc - 2), NULL));
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "--no-code") == 0) {
        const char* page = argv[3];
        SRC_CONNECT2DATABASE(argv[2]);
        printf("REPORTARCHIVER\n");
        fflush(stdout);
        printf("REPORTARCHIVER=%d\n",
               (int)REPORTARCHIVER("", "Ohne Code", 80000, 100, &page, 1, "c_caller", "", "C", "ohne Code"));
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "--every") == 0) {
        /* connect-string, target file, page: stores the page, then calls the other exports on it. */
        const char* page = argv[4];
        SRC_CONNECT2DATABASE(argv[2]);
        printf("REPORTARCHIVER=%d\n", (int)REPORTARCHIVER("CTEST", "Aus C", 80000, 100, &page, 1, "c_caller", "", "C",
                                                         "jede Funktion"));
    {
        int32_t runDate = 0, runTime = 0, pageCount = 0;
        uint32_t titleId = 0, size = 0;
        int16_t found = GETARCHIVEDETAILS(1, &runDate, &runTime, &pageCount, &titleId, &size);
        printf("GETARCHIVEDETAILS=%d %d %d %d %u %s\n", (int)found, (int)runDate, (int)runTime, (int)pageCount,
               (unsigned)titleId, size > 0 ? "sized" : "empty");
        printf("GETARCHIVEDETAILS(missing)=%d\n",
               (int)GETARCHIVEDETAILS(999, &runDate, &runTime, &pageCount, &titleId, &size));
    }
    printf("GETARCHIVEFILE=%d\n", (int)GETARCHIVEFILE(1, argv[3]));
    printf("GETARCHIVEFILE(missing)=%d\n", (int)GETARCHIVEFILE(999, NULL));
    /* A zip without its description beside it: refused with a code (and a line on stderr). */
    printf("PUTARCHIVEFILE=%d\n", (int)PUTARCHIVEFILE("/nonexistent/none.zip", NULL));
    {
        char hex[5] = "????";
        LONG2HEX(0x1234ABCDu, hex);
        printf("LONG2HEX=%s\n", hex);
    }
        printf("FILEPREVIEWER=%d\n", (int)FILEPREVIEWER(argv[3]));
        return 0;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s connect-string page...\n", argv[0]);
        return 2;
    }
    SRC_CONNECT2DATABASE(argv[1]);
    const char* const* pages = (const char* const*)(argv + 2);
    int32_t count = (int32_t)(argc - 2);
    printf("REPORTARCHIVER=%d\n", (int)REPORTARCHIVER("CTEST", "Aus C", 80000, 100, pages, count, "c_caller", "",
                                                     "C", "ohne Qt"));
    printf("ARCHIVEPREVIEWER=%d\n", (int)ARCHIVEPREVIEWER(1));
    printf("REPORTPREVIEWER=%d\n", (int)REPORTPREVIEWER(pages, count, NULL));
    return 0;
}
