// Plays a second user of a book in a process of its own, for the tests of shared books.
// Reads one command per line and answers each with one line:
//   open <path>                  opens the book with the built-in book password
//   set <IDNo> <column> <text>   changes one column of an address and stores it
//   delete <IDNo>                deletes an address
//   add <Zuname>                 stores a new address
//   begin / commit               a write transaction of its own: it holds the book's write lock
//   get <IDNo> <column>          reads a column
//   quit
// Answers: "ok", "ok <value>", "gone" (no such address) or "error <number> <description>".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "storage/Database.h"
#include "storage/Settings.h"

namespace {

std::unique_ptr<qv::Database> g_db;

// The address numbered id, or nullptr.
std::unique_ptr<qv::TableCursor> Find(std::int64_t id) {
    auto cursor = g_db->OpenTable("Daten");
    cursor->SetIndex("PrimaryKey");
    cursor->Seek("=", qv::Value(id));
    if (cursor->NoMatch()) return nullptr;
    return cursor;
}

std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
        std::string path;
        std::getline(in >> std::ws, path);
        g_db = qv::Database::OpenDatabase(path, qv::ProgramSettings{}.BookDbPassword);
        return "ok";
    }
    if (command == "begin") {
        g_db->BeginTransaction();
        return "ok";
    }
    if (command == "commit") {
        g_db->CommitTransaction();
        return "ok";
    }
    if (command == "add") {
        std::string zuname;
        std::getline(in >> std::ws, zuname);
        auto cursor = g_db->OpenTable("Daten");
        cursor->AddNew();
        cursor->SetField("Zuname", zuname);
        cursor->Update();
        return "ok";
    }
    std::int64_t id = 0;
    in >> id;
    auto cursor = Find(id);
    if (!cursor) return "gone";
    if (command == "delete") {
        cursor->Delete();
        return "ok";
    }
    std::string column;
    in >> column;
    if (command == "get") return "ok " + cursor->GetField(column).ToText();
    if (command == "set") {
        std::string text;
        std::getline(in >> std::ws, text);
        cursor->Edit();
        cursor->SetField(column, text);
        cursor->Update();
        return "ok";
    }
    return "error 0 unknown command";
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::string answer;
        try {
            answer = Run(line);
        } catch (const qv::EngineError& e) {
            answer = "error " + std::to_string(e.Number()) + " " + e.Description();
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
