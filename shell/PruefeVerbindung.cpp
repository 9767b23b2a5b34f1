/*
 * Tests the connection string held in the globals and, when it fails, runs the steps that lead to
 * a new one: message, tenant list, rebuild. The result stays false even after the rebuild, as the
 * new string is not tried here.
 */
#include "shell/PruefeVerbindung.h"

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "shell/ConnectString.h"
#include "shell/ListMandant.h"

namespace qav::shell {

void rebuildConnection(data::DataContext& ctx)
{
    auto& man = ctx.MAN;
    // Kept aside because clear() empties the record and the fetch by KeyID needs the number back
    // in it.
    int64_t id = man.ID;
    bool opened = man.access().open() == data::LevelBenign;
    man.clear();
    man.ID = id;
    if (opened) {
        man.access().fetch(man.KeyID);
        man.access().close();
    }
    std::string cs = buildConnectString(man);
    // One lock covers all three values, so a reader holding it never sees a new string beside an
    // old server.
    std::lock_guard lock(globalsMutex());
    GLO().ConnectString = cs;
    GLO().Datenbank = clip(man.Datenbank.str());
    GLO().Server = clip(man.Server.str());
}

bool PruefeVerbindung(data::DataContext& ctx, QWidget* parent)
{
    std::string cs;
    {
        std::lock_guard lock(globalsMutex());
        cs = GLO().ConnectString;
    }
    odbc::Error error;
    // Only a connection that fails counts: whatever follows is the tables' business.
    if (ctx.odbcConnection(cs, error))
        return true;
    const std::string code = std::to_string(data::FileSystemErr);
    std::string text = "Fehler des Dateitreibers (" + code + ") ||" + error.message() + " (" + error.state() + ") ||"
                       + "Überprüfen und korrigieren Sie ggf. die Zugangsdaten.";
    Message(text, "Verbindungs-Fehler", Icon::Exclamation, BtnOk);
    ListMandant(ctx, parent);
    rebuildConnection(ctx);
    return false;
}

} // namespace qav::shell
