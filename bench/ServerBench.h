// What the server cases share (ServerCases.cpp, ServerLoadCases.cpp).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "BenchCases.h"
#include "storage/server/PgEngine.h"

namespace qv::bench {

// Starts a program (args[0] a path) with its standard output, and with errorsToo its errors,
// into the file output; WaitProgram gives its exit code, -1 when it did not end normally.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& output,
                   bool errorsToo = false);
int WaitProgram(pid_t pid);
// The throwaway server of scripts/bench, as its superuser, in the schema.
ServerLink BenchServerLink(const std::string& schema);
// The server book of the book's N addresses (made once per size, ordered by surname as
// "quorvane-server ordnen" does); gives its link file.
std::string BenchServerBook(const Book& book);
// Restarts the throwaway server with the pages of its files dropped from the operating
// system's cache too, as after a start of the computer: a case measured after it reads from
// the disk. Does nothing when scripts/bench did not say how.
void RestartServerCold();
// The seconds the program's own import of the N addresses into an empty server book takes
// (the case server-import, in a process of its own).
double ServerImportSeconds(const Book& book);

}  // namespace qv::bench
