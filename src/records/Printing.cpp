/*
 * Turns the current address into labelled text lines and sends them, followed by its photo, to a
 * print job. PrintRecord drives the order: header lines, the lines from PrintLinesFor, the
 * picture, then EndDoc, with the wait window shown around it. Column reads go through Read and the
 * calls on the job through Try, so a standard exception in one step costs that step's output and
 * not the rest of the page.
 */
#include "records/Printing.h"

#include <QDate>
#include <QImageReader>
#include <QLocale>
#include <QTime>
#include <exception>

#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"

namespace {

struct PrintedColumn {
    const char* column;
    const char* label;
};

// The text columns after the gender line, in the order they are printed.
constexpr PrintedColumn kAfterGender[] = {
    {"Titel", "Titel= "},
    {"Firma", "Firma= "},
    {"Abteilung", "Abteilung= "},
    {"Position", "Position= "},
    {"Straße", "Straße und Nummer= "},
    {"PLZ", "PLZ= "},
    {"Ort", "Ort= "},
    {"Land", "Land= "},
    {"TelefonPrivat", "Telefon (privat)= "},
    {"TelefonDienst", "Telefon (Dienst)= "},
    {"Fax", "Fax= "},
    {"EMail", "EMail= "},
    {"URL", "URL= "},
    {"Kennung", "Kennung= "},
    {"Hinweis", "Hinweis= "},
};
// Stops the build when the table fails the schema check. Without it a misspelt column would go
// unnoticed, because Read turns the failure into null and the line is just left out.
static_assert(qv::NamesDistinctColumns(kAfterGender, &PrintedColumn::column,
                                       [](const qv::ColumnDef& c) {
                                           return c.type == qv::FieldType::Text;
                                       }));

// A column that cannot be read counts as null: its line is left out.
qv::Value Read(qv::TableCursor* set, const char* column) {
    try {
        return set->GetField(column);
    } catch (const std::exception&) {
        return {};
    }
}

void AddColumnLine(QStringList& lines, qv::TableCursor* set, const char* column,
                   const char* label) {
    const qv::Value v = Read(set, column);
    if (!v.IsNull()) lines << QString::fromUtf8(label) + Q(v.ToText());
}

QString StoredPhoto(qv::TableCursor* set) {
    const qv::Value v = Read(set, "FotoFile");
    return v.IsNull() ? QString() : Q(v.ToText());
}

// The desktop's time format with seconds: the locale's long format without its time zone.
QString TimeWithSeconds(const QLocale& locale, const QTime& time) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    // Each quote mark flips the flag, so a t inside quoted text stays while a bare t, the time
    // zone, is dropped: "HH:mm:ss t" becomes "HH:mm:ss" once the trailing blank is trimmed.
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        kept += c;
    }
    return locale.toString(time, kept.trimmed());
}

QStringList HeaderLines() {
    const QLocale locale;
    return {QStringLiteral("***** Quorvane *****"),
            "Datum: " + locale.toString(QDate::currentDate(), QLocale::ShortFormat) +
                "    Zeit: " + TimeWithSeconds(locale, QTime::currentTime()),
            QStringLiteral(" "), QStringLiteral(" ")};
}

// Swallows what derives from std::exception and goes on after the step; any other exception still
// passes through.
template <typename Step>
void Try(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

QStringList PrintLinesFor(qv::TableCursor* set) {
    QStringList lines;
    if (!set) return lines;
    bool current = false;
    // A cursor that throws here counts as having no current record, which gives an empty list.
    Try([&] { current = set->HasCurrent(); });
    if (!current) return lines;
    AddColumnLine(lines, set, "Vorname", "Vorname= ");
    AddColumnLine(lines, set, "Zuname", "Zuname= ");
    const qv::Value gender = Read(set, "Geschlecht");
    if (!gender.IsNull()) {
        static const char* const kGender[] = {"Männlich", "Weiblich", "Firma"};
        const std::int64_t g = gender.ToInt(-1);
        // Only 0 to 2 index the table, so 1 prints "Geschlecht= Weiblich"; another number prints
        // no gender line instead of reading past the array.
        if (g >= 0 && g <= 2) lines << "Geschlecht= " + QString::fromUtf8(kGender[g]);
    }
    for (const PrintedColumn& c : kAfterGender) AddColumnLine(lines, set, c.column, c.label);
    if (!StoredPhoto(set).isEmpty()) lines << QStringLiteral("Foto:");
    return lines;
}

void PrintRecord() {
    AppState& app = App();
    if (!app.BookOpen || !app.AddressSet) return;
    Try([] { ShowWait(QStringLiteral("Adresse wird ausgedruckt ....")); });
    std::unique_ptr<PrintJob> job;
    // When this throws or gives no job, nothing is printed, but control still reaches HideWait
    // below.
    Try([&] { job = TheDesktop().StartPrint(); });
    if (job) {
        qv::TableCursor* set = app.AddressSet.get();
        QStringList lines = HeaderLines();
        Try([&] { lines << PrintLinesFor(set); });
        // One Try for each line, so a line that fails does not hold back the ones after it.
        for (const QString& line : lines) Try([&] { job->PrintLine(line); });
        const QString stored = StoredPhoto(set);
        if (!stored.isEmpty()) {
            Try([&] {
                QImageReader reader(ResolvePhotoPath(stored));
                // The format is taken from the file's bytes, so a picture with the wrong extension
                // still loads.
                reader.setDecideFormatFromContent(true);
                const QImage picture = reader.read();
                if (!picture.isNull()) job->PrintPicture(picture);
            });
        }
        // Reached also when lines or the picture failed, so a job once started is still ended.
        Try([&] { job->EndDoc(); });
    }
    Try([] { HideWait(); });
}

void ChoosePrinter() {
    Try([] { TheDesktop().PrinterSetup(); });
}
