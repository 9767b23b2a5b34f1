/* A plain C program on the archive library, without any Qt application: archives the
 * page files named on its command line, previews the stored run and the page files, and
 * prints each function's result as "name=code". With "--file zip" it previews that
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
