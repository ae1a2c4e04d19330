#include <QPrinter>

#include "TestSupport.h"
#include "shell/QtDesktop.h"

namespace {

// Records into the desktop's lists and, for a PDF, prints through the real printer path too.
class RecordingJob : public PrintJob {
public:
    RecordingJob(ScriptedDesktop* desktop, std::size_t index, std::unique_ptr<PrintJob> real)
        : desktop_(desktop), index_(index), real_(std::move(real)) {}

    void PrintLine(const QString& line) override {
        desktop_->printedLines[index_] << line;
        if (real_) real_->PrintLine(line);
    }
    void PrintPicture(const QImage& picture) override {
        desktop_->printedPictures[index_].push_back(picture);
        if (real_) real_->PrintPicture(picture);
    }
    void EndDoc() override {
        if (ended_) return;
        ended_ = true;
        if (real_) real_->EndDoc();
        ++desktop_->printJobsEnded;
    }

private:
    ScriptedDesktop* desktop_;
    std::size_t index_;
    std::unique_ptr<PrintJob> real_;
    bool ended_ = false;
};

}  // namespace

MsgAnswer ScriptedDesktop::Message(const MessageRequest& request) {
    messages.push_back(request);
    if (answers.empty()) return request.defaultButton;
    const MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDesktop::FileDialog(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (files.empty()) return std::nullopt;
    std::optional<QString> path = files.front();
    files.pop_front();
    return path;
}

std::unique_ptr<PrintJob> ScriptedDesktop::StartPrint() {
    if (noPrinter) return nullptr;
    std::unique_ptr<PrintJob> real;
    if (!pdfPath.isEmpty()) {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        real = StartPrinterJob(printer);
        if (!real) return nullptr;
    }
    printedLines.emplace_back();
    printedPictures.emplace_back();
    return std::make_unique<RecordingJob>(this, printedLines.size() - 1, std::move(real));
}
