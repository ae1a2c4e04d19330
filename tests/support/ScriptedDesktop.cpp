/*
 * Plays the desktop for tests: message boxes and file dialogs are recorded and answered from
 * queues without being shown. Message records the box, runs onMessage, checks kMessageLimit and
 * only then looks at the queued answers. StartPrint adds one entry to each of the two print lists
 * and gives their index to a RecordingJob, which fills them and can also pass each call to a real
 * print job.
 */
#include <QPrinter>
#include <QTest>

#include "TestSupport.h"
#include "shell/QtDesktop.h"

namespace {

// Records a job's lines and pictures into the desktop's lists.
class RecordingJob : public PrintJob {
public:
    // With an inner job every call also goes through the real print path.
    RecordingJob(ScriptedDesktop* desktop, std::size_t index, std::unique_ptr<PrintJob> inner)
        : desktop_(desktop), index_(index), inner_(std::move(inner)) {}

    void PrintLine(const QString& line) override {
        // Reached by index because the outer list may move its entries when a later job is added;
        // the first job writes to entry 0.
        desktop_->printedLines[index_] << line;
        if (inner_) inner_->PrintLine(line);
    }
    void PrintPicture(const QImage& picture) override {
        desktop_->printedPictures[index_].push_back(picture);
        if (inner_) inner_->PrintPicture(picture);
    }
    void EndDoc() override {
        // A repeated EndDoc does nothing, so printJobsEnded counts a job once. A job destroyed
        // without EndDoc is not counted.
        if (ended_) return;
        ended_ = true;
        if (inner_) inner_->EndDoc();
        ++desktop_->printJobsEnded;
    }

private:
    // Not owned; the desktop must outlive the job.
    ScriptedDesktop* desktop_;
    std::size_t index_;
    std::unique_ptr<PrintJob> inner_;
    bool ended_ = false;
};

}  // namespace

namespace {

// Whether a box with these buttons can give this answer: Cancel fits RetryCancel and YesNoCancel,
// but not YesNo.
bool Fits(MsgAnswer answer, MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            return answer == MsgAnswer::Ok;
        case MsgButtons::YesNo:
            return answer == MsgAnswer::Yes || answer == MsgAnswer::No;
        case MsgButtons::RetryCancel:
            return answer == MsgAnswer::Retry || answer == MsgAnswer::Cancel;
        case MsgButtons::YesNoCancel:
            return answer == MsgAnswer::Yes || answer == MsgAnswer::No ||
                   answer == MsgAnswer::Cancel;
    }
    return false;
}

}  // namespace

MsgAnswer ScriptedDesktop::Message(const MessageRequest& request) {
    messages.push_back(request);
    // Runs before the queue is read, so the callback can still queue the answer for this very box.
    if (onMessage) onMessage(request);
    if (messages.size() > kMessageLimit) {
        // Reported once, at box 1001; later boxes skip the report and are still cancelled.
        if (messages.size() == kMessageLimit + 1) {
            const QByteArray what = "more than " + QByteArray::number(qulonglong(kMessageLimit)) +
                                    " message boxes; the last: " + request.title.toUtf8() + ": " +
                                    request.text.toUtf8();
            QTest::qFail(what.constData(), __FILE__, __LINE__);
        }
        // Boxes without a Cancel button go on to the queue and the default button below, even past
        // the limit.
        if (request.buttons == MsgButtons::RetryCancel ||
            request.buttons == MsgButtons::YesNoCancel)
            return MsgAnswer::Cancel;
    }
    // A queued answer the box cannot give (Yes for an OK box) is meant for a later box.
    if (answers.empty() || !Fits(answers.front(), request.buttons)) return request.defaultButton;
    const MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDesktop::FileDialog(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    // A queued type is used up only by a dialog that asks for one, even if that dialog then
    // returns no path. Without a queued type the dialog reports 0.
    if (request.chosenType) {
        *request.chosenType = fileTypes.empty() ? 0 : fileTypes.front();
        if (!fileTypes.empty()) fileTypes.pop_front();
    }
    // An empty queue and a queued nullopt both return no path, but the queued one keeps its place
    // in order, so a later dialog can still get a file.
    if (files.empty()) return std::nullopt;
    std::optional<QString> path = files.front();
    files.pop_front();
    return path;
}

std::unique_ptr<PrintJob> ScriptedDesktop::StartPrint() {
    // Returns before the lists grow, so a refused job leaves no empty entry.
    if (noPrinter) return nullptr;
    std::unique_ptr<PrintJob> inner;
    if (!pdfPath.isEmpty()) {
        // Recorded, and also into the PDF through the real print path.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        inner = StartPrinterJob(printer);
    }
    // Both lists grow together, which keeps one index valid for a job's lines and its pictures.
    printedLines.emplace_back();
    printedPictures.emplace_back();
    return std::make_unique<RecordingJob>(this, printedLines.size() - 1, std::move(inner));
}
