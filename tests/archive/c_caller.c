/* A plain C program on the archive library, without any Qt application: archives the
 * page files named on its command line, previews the stored run and the page files, and
 * prints each function's result as "name=code". */
#include <stdio.h>

#include "archive/Kivofunc.h"

int main(int argc, char** argv)
{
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
