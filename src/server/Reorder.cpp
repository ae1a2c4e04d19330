// "ordnen": the address table of a server book rewritten in surname order.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "storage/server/PgEngine.h"
#include "storage/server/ServerMaintenance.h"
#include "storage/server/ServerRoles.h"

int Reorder(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "Aufruf: quorvane-server ordnen DATEI.QVS\n";
        return 2;
    }
    const qv::ServerLink link = qv::ReadLinkFile(args[0]);
    std::cerr << "Die Adressen werden nach Zuname geordnet; bis zum Ende ist das Buch für alle "
                 "Benutzer gesperrt ...\n";
    qv::ReorderResult done;
    // A guarded book is reordered as its owner role; the earlier form by the link's own role.
    qv::AsBookOwner(link, [&](qv::PgDatabase& db) { done = qv::ReorderAddresses(db); });
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", done.seconds);
    std::string shown = seconds;
    for (char& c : shown)
        if (c == '.') c = ',';
    std::cout << done.addresses << " Adressen im Schema \"" << link.schema
              << "\" nach Zuname geordnet (" << done.pages << " Seiten, je zu " << done.fillPercent
              << " % gefüllt) in " << shown << " Sekunden.\n";
    return 0;
}
