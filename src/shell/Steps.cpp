#include "shell/Steps.h"

#include <new>

#include "exchange/TextFormats.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/frmWarten.h"
#include "storage/Database.h"

StepFailure CurrentFailure() {
    try {
        throw;
    } catch (const qv::EngineError& e) {
        return {e.Number(), Q(e.Description())};
    } catch (const qv::FileError& e) {
        return {e.Number(), Q(e.Description())};
    } catch (const qv::ImportLineError& e) {
        return {e.number, Q(e.description)};
    } catch (const std::bad_alloc&) {
        return {7, QStringLiteral("Nicht genügend Arbeitsspeicher")};
    } catch (const std::exception& e) {
        return {0, QString::fromUtf8(e.what())};
    } catch (...) {
        return {0, QStringLiteral("Unbekannter Fehler")};
    }
}

QString ErrorTitle(const QString& prefix, int number) { return prefix + Num(number); }

bool AskRetry(const QString& prefix, const StepFailure& failure) {
    // The box stands alone: a wait window left behind it would say that work goes on. After
    // the answer it is back as it was; the command hides it when it ends.
    const frmWarten* wait = WaitWindow();
    const bool waiting = wait && wait->isVisible();
    const QString caption = waiting ? wait->windowTitle() : QString();
    if (waiting) HideWait();
    const bool retry = ShowMessage(failure.description, ErrorTitle(prefix, failure.number),
                                   MsgButtons::RetryCancel, MsgIcon::Critical,
                                   MsgAnswer::Retry) == MsgAnswer::Retry;
    if (waiting) ShowWait(caption);
    return retry;
}
