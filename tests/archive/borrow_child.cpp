// A program on libkivofunc.so with a Qt application and a message service of its own, as the
// main program is: it lends its services and connects the library to the tenant given (whose
// archive tables are missing), then stores a zip that is not there. Prints what reached its
// own message service and result window, one line each.
#include <QApplication>
#include <cstdio>

#include "archive/Kivofunc.h"
#include "data/ProgramServices.h"
#include "data/StructureUpdate.h"
#include "runtime/MessageService.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    qav::RecordingMessageService messages;
    qav::setMessageService(&messages);
    qav::data::setStructureResultViewer([](const qav::data::StructureUpdateReport& report) {
        std::printf("result: %zu tables made\n", report.missingTables.size());
    });
    qav::data::lendProgramServices();
    SRC_CONNECT2DATABASE(argv[1]);
    std::printf("PUTARCHIVEFILE=%d\n", int(PUTARCHIVEFILE("/nonexistent/none.zip", nullptr)));
    for (const qav::MessageRequest& m : messages.shown())
        std::printf("message: [%s]\n", m.caption.c_str());
    return 0;
}
