/*
 * Runs the user's side of an export or import: it checks that there is something to work on, asks
 * for the file and hands the pipeline a CommandHost, through which the pipeline runs its steps,
 * reports progress and asks questions. The wait window goes up only after the file dialog and is
 * hidden again when the pipeline returns. After an import the address counters and the display are
 * brought in line with the table.
 */
#include "search/ExchangeRunner.h"

#include <QFile>
#include <QStringList>

#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/WaitProgress.h"
#include "storage/Database.h"

namespace {

// The error rule of the commands, message boxes and the wait window for the pipelines.
class CommandHost : public qv::ExchangeHost {
public:
    explicit CommandHost(const QString& waitText) : waitText_(waitText), progress_(waitText) {}

    bool Step(const std::function<void()>& step) override { return RunStep(kIoErrorTitle, step); }

    // Translates the shell's outcome into the pipeline's; whatever is neither done nor a fresh
    // start counts as cancelled.
    qv::FileStep WriteStep(const std::function<void()>& step) override {
        switch (RunWriteStep(kIoErrorTitle, step)) {
            case WriteOutcome::Done:
                return qv::FileStep::Done;
            case WriteOutcome::StartOver:
                return qv::FileStep::StartOver;
            default:
                return qv::FileStep::Cancelled;
        }
    }

    // Nothing the user can retry: the box has only O K.
    void Refuse(qv::Refusal kind, int number, const std::string& text) override {
        HideWait();
        ShowMessage(
            Q(text),
            ErrorTitle(kind == qv::Refusal::Format ? kFormatErrorTitle : kInputErrorTitle, number),
            MsgButtons::Ok, MsgIcon::Critical);
    }

    void Progress(double done) override { progress_.Report(done); }

    qv::DuplicateAnswer AskDuplicates(std::int64_t count,
                                      const std::vector<std::string>& names) override {
        HideWait();
        QString text = Num(count) + " Adressen sind schon im Adreßbuch vorhanden:";
        for (const std::string& name : names) text += "\n" + Q(name);
        const auto listed = static_cast<std::int64_t>(names.size());
        // The names may be only a part of the duplicates: a count of 12 with 10 names adds a line
        // for the 2 others.
        if (count > listed) text += "\nund" + Num(count - listed) + " weitere";
        text += "\n\nSollen diese übersprungen werden?";
        const MsgAnswer answer =
            ShowMessage(text, title_, MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::Yes);
        // On cancel the wait window stays hidden; the other two answers bring it back, because the
        // import goes on.
        if (answer == MsgAnswer::Cancel) return qv::DuplicateAnswer::Cancel;
        ShowWait(waitText_);
        return answer == MsgAnswer::Yes ? qv::DuplicateAnswer::Skip : qv::DuplicateAnswer::Add;
    }

    // Used by AskDuplicates alone, so RunImportCommand sets it before the run and an export leaves
    // it empty.
    QString title_;

private:
    QString waitText_;
    WaitProgress progress_;
};

}  // namespace

QString ExportDoneText(const std::pair<QString, std::int64_t>& done) {
    return Num(done.second) + " Adressen wurden mit Erfolg in die " + "Datei: " + done.first +
           " exportiert!";
}

std::optional<std::pair<QString, std::int64_t>> RunExportCommand(const ExportCommand& command) {
    AppState& app = App();
    if (!app.BookDb) return std::nullopt;
    if (command.count < 1 || !command.cursor) {
        ShowMessage(command.emptyText, command.emptyTitle, MsgButtons::Ok, MsgIcon::Critical);
        return std::nullopt;
    }
    FileDialogRequest request = command.dialog;
    request.save = true;
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.pathMustExist = true;
    request.noReadOnlyReturn = true;
    int type = 0;
    // A filter is made of pairs "text|pattern": one file type has one bar, two types have three.
    // With a single type the choice is not asked for and type stays 0.
    if (request.filter.count('|') > 1) request.chosenType = &type;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    const QString path = *chosen;

    ShowWait(command.waitText);
    std::optional<std::int64_t> written;
    {
        // The block ends the host, and with it its WaitProgress, before the wait window is hidden.
        CommandHost host(command.waitText);
        written = qv::RunExport(*app.BookDb, *command.cursor, command.count,
                                QFile::encodeName(path).toStdString(), command.format(type), host);
    }
    HideWait();
    if (!written) return std::nullopt;
    return std::make_pair(path, *written);
}

std::optional<qv::ImportOutcome> RunImportCommand(const ImportCommand& command) {
    AppState& app = App();
    if (!app.BookDb || !app.AddressSet) return std::nullopt;
    qv::TableCursor& cursor = *app.AddressSet;

    FileDialogRequest request = command.dialog;
    request.save = false;
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.noReadOnlyReturn = true;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return std::nullopt;

    std::int64_t before = 0;
    // Counted before the pipeline starts, so that a later difference shows whether rows were
    // added. A failure here ends the command with nothing imported.
    if (!RunStep(kIoErrorTitle, [&] { before = cursor.RecordCount(); })) return std::nullopt;
    ShowWait(command.waitText);
    qv::ImportOutcome outcome;
    {
        CommandHost host(command.waitText);
        host.title_ = command.questionTitle;
        outcome = qv::RunImport(*app.BookDb, cursor, QFile::encodeName(*chosen).toStdString(),
                                *command.format, host, command.options);
    }
    HideWait();

    // The counters follow the table, also when the import stopped halfway.
    std::int64_t after = before;
    // If the count cannot be read, after still equals before and the old counters stay. If only
    // MoveFirst fails, after is already new and the display is still refreshed below.
    try {
        after = cursor.RecordCount();
        app.AddressCount = static_cast<std::int32_t>(after);
        // An import stopped halfway, say from 40 to 55 addresses, also goes back to the first
        // record; one that changed nothing keeps the user's place.
        if (outcome.done || after != before) {
            if (after > 0) {
                cursor.MoveFirst();
                app.AddressPos = 1;
            } else {
                // Positions count from 1, so 0 stands for an empty book.
                app.AddressPos = 0;
            }
        }
    } catch (const qv::EngineError&) {
    }
    if (outcome.done || after != before) ShowRecord();
    return outcome;
}
