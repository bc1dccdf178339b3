/*
 * Prints one report page through an off-screen web page and tells the comparison backend how it
 * went. The installed hook checks the request, creates the page with a time limit, and starts
 * loading; the load answer then leads either to the print dialog or to a PDF. Every route that got
 * a page ends in one shared job object, whose first outcome wins and which then schedules the
 * page's deletion. The timer and the signal connections belong to the page and go with it.
 */
#include "reportpageprinter.h"

#include <QApplication>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <memory>

#include <easylogging++.h>

#include "app/comparison/contrastanalysis.h"

namespace {

// Turns null by itself when the page is destroyed. Since that happens through deleteLater, a new
// request is still refused until the event loop has run the deletion.
QPointer<QWebEnginePage> pageBeingPrinted;

const QPageLayout& reportLayout() {
    static const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                QPageLayout::Millimeter);
    return a4;
}

// Reports the outcome once and lets the page go.
class PagePrint {
public:
    // Holds the page weakly: the page's connections hold the job, so neither keeps the other
    // alive.
    explicit PagePrint(QWebEnginePage* page) : page_(page) {}
    void finish(bool printed, const QString& target, const QString& error) {
        // The time limit, the PDF signal and the print callback can each arrive after another has
        // already reported.
        if (done_) return;
        done_ = true;
        getContrastAnalysis()->reportPrintDone(printed, target, error);
        if (page_) page_->deleteLater();
    }
    bool done() const { return done_; }
    bool loaded = false;  // the first load answer came

private:
    QPointer<QWebEnginePage> page_;
    bool done_ = false;
};

void sendToPrinter(QWebEnginePage* page, const std::shared_ptr<PagePrint>& job) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(reportLayout());
    printer->setDocName(page->title().isEmpty() ? QStringLiteral("ORVEX report") : page->title());
    QPrintDialog dialog(printer.get());
    if (dialog.exec() != QDialog::Accepted) {
        // An empty error marks a cancelled dialog; the failures all carry a text.
        job->finish(false, QString(), QString());
        return;
    }
    const QString target = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName()
                                                                           : printer->printerName();
    // Printing is asynchronous, so the callback captures the printer to keep it alive until the
    // answer comes.
    page->print(printer.get(), [job, printer, target](bool printed) {
        job->finish(printed, target, printed ? QString() : QStringLiteral("the printer refused the page"));
    });
}

void printReportPage(const QString& pagePath, const QString& pdfPath) {
    if (pageBeingPrinted) {
        getContrastAnalysis()->reportPrintDone(false, QString(), QStringLiteral("a report is being printed"));
        return;
    }
    if (!QFileInfo(pagePath).isFile()) {
        getContrastAnalysis()->reportPrintDone(false, QString(), QStringLiteral("no report page ") + pagePath);
        return;
    }
    auto* page = new QWebEnginePage(qApp);
    pageBeingPrinted = page;
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    auto job = std::make_shared<PagePrint>(page);

    auto* limit = new QTimer(page);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, page, [job, pagePath] {
        job->finish(false, QString(), QStringLiteral("the page was not printed within the time limit: ") + pagePath);
    });
    limit->start(kReportPageLimitMs);

    QObject::connect(page, &QWebEnginePage::pdfPrintingFinished, page, [job](const QString& file, bool written) {
        job->finish(written, file, written ? QString() : QStringLiteral("the PDF could not be written: ") + file);
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page, job, limit, pagePath, pdfPath](bool loaded) {
        // Ignores a load answer after the time limit has reported, and a repeated one, which would
        // open a second dialog or write the PDF twice.
        if (job->done() || job->loaded) return;
        job->loaded = true;
        // Stopped before the dialog, whose own event loop would otherwise let the limit fire while
        // the user is still choosing. Only the PDF branch starts it again, with a full new period.
        limit->stop();
        if (!loaded) {
            job->finish(false, QString(), QStringLiteral("the page did not load: ") + pagePath);
            return;
        }
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            LOG(INFO) << "report printing: no printer on this system; the page goes to " << pdfPath.toStdString();
            limit->start(kReportPageLimitMs);
            page->printToPdf(pdfPath, reportLayout());
        } else {
            sendToPrinter(page, job);
        }
    });
    page->load(QUrl::fromLocalFile(pagePath));
}

}  // namespace

void installReportPagePrinter() { getContrastAnalysis()->reportPagePrinter = printReportPage; }
