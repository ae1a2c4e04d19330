// Runs one step of a command and reports its engine or file failure with Retry and Cancel:
// Retry runs the same step again, Cancel gives up.
#pragma once

#include <QString>
#include <new>
#include <utility>

#include "search/SearchWindows.h"
#include "search/core/TextFormats.h"
#include "shell/AppState.h"
#include "storage/Database.h"

// True when the step succeeded, false when the user cancelled after a failure.
template <typename Step>
bool Attempt(const QString& titlePrefix, Step&& step) {
    for (;;) {
        int number = 0;
        QString description;
        try {
            step();
            return true;
        } catch (const qv::EngineError& e) {
            number = e.Number();
            description = Q(e.Description());
        } catch (const qv::FileError& e) {
            number = e.Number();
            description = Q(e.Description());
        } catch (const qv::ImportLineError& e) {
            number = e.number;
            description = Q(e.description);
        } catch (const std::bad_alloc&) {
            number = 7;
            description = "Nicht genügend Arbeitsspeicher";
        }
        if (!AskRetry(titlePrefix, number, description)) return false;
    }
}
