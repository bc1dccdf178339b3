// The comparison backend's report material: the data files of the analysis and comparison
// reports, their title and logo, the doctor note, the free text labels and the suggestion.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <utility>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/system/languagessetting.h"
#include "core/database/scanrecordtable.h"
#include "core/records/doctornote.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "core/io/exportnames.h"
#include "core/image/reportpictures.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/capture/reportpicturerender.h"
#include "core/report/reportmaterial.h"

using reportmaterial::Report;

namespace {

// The key is the Chinese text itself, which userMessageText maps to the text that is shown. 3000
// is the fade time in milliseconds.
void alertUser(const char* key) { emit getLabelDelegate()->labelAlert(userMessageText(key), 3000); }

// The busy cursor while a report is made.
struct BusyCursor {
    // Built after a report's first checks have passed. The destructor restores the arrow on each
    // later return, so a new early exit in a report method needs no cursor code of its own.
    BusyCursor() { emit getBackends()->emitOverallCur(QStringLiteral("WaitCursor"), 0, 0); }
    ~BusyCursor() { emit getBackends()->emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0); }
};

// The flag is read inside withMarks, not straight from the renderer. Without a mark renderer the
// answer is false, so a wait on this function then runs into its time limit.
bool faceAnalysisReady() {
    markRender* marks = getMarkRender();
    if (!marks) return false;
    bool shown = false;
    marks->withMarks([&](markRender& m) { shown = m.profileAnalysisShown; });
    return shown;
}


}  // namespace

// An empty working folder means the process's current directory, looked up anew on each call. The
// data, title, logo and picture paths all start here, so they agree as long as neither value
// changes in between.
QString ContrastAnalysis::reportFolderBase() const {
    return reportWorkingFolder.isEmpty() ? QDir::currentPath() : reportWorkingFolder;
}

// Polls until `ready` holds and the render hub is idle, both in the same check. It returns at once
// if that is already so. The limit is tested between polls, so the wait can overrun it by about
// one poll: with a limit of 1000 ms and a poll of 50 ms it may give up near 1050 ms.
bool ContrastAnalysis::waitForReport(const std::function<bool()>& ready, int limitMs, const char* what) {
    QElapsedTimer waited;
    waited.start();
    // Sleeping on the application's main thread would stop the timers and queued calls that the
    // awaited work may depend on, so that thread spins a local event loop instead. Other threads,
    // or a process without an application object, sleep.
    const bool eventLoop =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    renderHubs* scene = getRenderHubs();
    // `ready` is asked first, and a missing scene counts as idle. A caller whose predicate is
    // constantly true therefore waits for the render hub alone.
    while (!(ready() && (!scene || scene->isIdle()))) {
        if (waited.elapsed() > limitMs) {
            LOG(ERROR) << what << ": not ready within " << limitMs << " ms";
            return false;
        }
        if (eventLoop) {
            // Frames and timers go on; clicks and keys wait until the report is made.
            QEventLoop loop;
            // The loop is the receiver, so a timer that is still pending when the loop object goes
            // away calls nothing.
            QTimer::singleShot(reportLimits.pollMs, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            QThread::msleep(static_cast<unsigned long>(reportLimits.pollMs));
        }
    }
    return true;
}

// The order matters: the face analysis must be shown before its pictures are taken, and the
// pictures must be done before the data file is written and the page printed. True means that the
// data file was written; the result of printing does not enter it.
bool ContrastAnalysis::writeAnalysisReport(bool print) {
    renderHubs* scene = getRenderHubs();
    if (!scene || !scene->currentModel()) {
        LOG(ERROR) << "analysis report: no scan open; nothing written";
        alertUser("请先打开一个扫描。");
        return false;
    }
    BusyCursor busy;
    if (!waitForReport(faceAnalysisReady, reportLimits.analysisMs, "analysis report: face analysis")) {
        alertUser("报告生成超时，未写入报告。");
        return false;
    }
    getFaceDataCaptures();
    // getFaceDataCaptures only posts a render task and returns. The constant predicate turns this
    // call into a wait for the render hub to go idle, which is when the posted pictures are done.
    if (!waitForReport([] { return true; }, reportLimits.picturesMs, "analysis report: pictures")) {
        alertUser("报告生成超时，未写入报告。");
        return false;
    }
    markRender* marks = getMarkRender();
    if (!marks) return false;
    const QString path = reportmaterial::dataFilePath(reportFolderBase(), Report::Analysis);
    if (!reportmaterial::writeDataFile(path, marks->faceAnalysisDataJson())) {
        alertUser("报告数据无法写入。");
        return false;
    }
    // The path may be empty for a language without a report page; printReportPage tells the user,
    // and the data file stays in place.
    if (print) printReportPage(reportPagePath(false));
    return true;
}

// Follows the same steps as writeAnalysisReport, but needs two scans and waits for an analysis
// flag of the second one instead of the mark renderer's flag.
bool ContrastAnalysis::writeComparisonReport(bool print) {
    jsonHubs* hub = jsonHubs::getInstance();
    renderHubs* scene = getRenderHubs();
    if (!hub || !scene || !scene->currentModel() || !scene->secondModel()) {
        LOG(ERROR) << "comparison report: no second scan; nothing written";
        alertUser("请先选择对比的模型。");
        return false;
    }
    BusyCursor busy;
    // The later scan's values: its facial analysis is computed only for the comparison's
    // overlays, so the report asks for it (the current scan's comes with its binding).
    const std::shared_ptr<std::atomic<bool>> analysed = analyseSecondModel(scene->secondModel());
    // The lambda holds its own reference to the shared flag, so the flag outlives a wait that
    // gives up while the analysis is still running.
    if (!waitForReport([analysed] { return analysed->load(); }, reportLimits.analysisMs,
                       "comparison report: face analysis of the second scan")) {
        alertUser("报告生成超时，未写入报告。");
        return false;
    }
    // Posts two render tasks for each entry of the picture table; the wait below lasts until the
    // hub has worked through them.
    getContrastCaptures();
    if (!waitForReport([] { return true; }, reportLimits.picturesMs, "comparison report: pictures")) {
        alertUser("报告生成超时，未写入报告。");
        return false;
    }
    markRender* marks = getMarkRender();
    if (!marks) return false;
    const QString path = reportmaterial::dataFilePath(reportFolderBase(), Report::Comparison);
    if (!reportmaterial::writeDataFile(path, marks->diffModelsDataJson())) {
        alertUser("报告数据无法写入。");
        return false;
    }
    if (print) printReportPage(reportPagePath(true));
    return true;
}

// These four entry points differ in two choices: analysis or comparison, and data file alone or
// data file followed by printing.
bool ContrastAnalysis::anaFaceData() { return writeAnalysisReport(false); }
bool ContrastAnalysis::printReport() { return writeAnalysisReport(true); }
bool ContrastAnalysis::contarastDiffModelsData() { return writeComparisonReport(false); }
bool ContrastAnalysis::printDiffModelsReport() { return writeComparisonReport(true); }

// A folder set in reportPdfFolderOverride wins; otherwise the PDFs go to a subfolder of the
// desktop folder.
QString ContrastAnalysis::reportPdfFolder() const {
    return reportPdfFolderOverride.isEmpty() ? ExportNames::desktopFolder() + QStringLiteral("/ORVEX")
                                             : reportPdfFolderOverride;
}

// True means that the page was handed to the printer callback, not that it was printed. The
// outcome is handled separately in reportPrintDone.
bool ContrastAnalysis::printReportPage(const QString& page) {
    if (page.isEmpty()) {
        LOG(ERROR) << "report printing: no report page for this language";
        alertUser("报告打印失败。");
        return false;
    }
    if (!reportPagePrinter) {
        LOG(ERROR) << "report printing: this build has no page printer (no web engine); page " << page.toStdString();
        alertUser("此版本无法打印报告。");
        return false;
    }
    const QString folder = reportPdfFolder();
    if (!makeOwnerOnlyPath(folder)) LOG(ERROR) << "report printing: cannot make the folder " << folder.toStdString();
    LOG(INFO) << "report page handed to printing: " << page.toStdString();
    // The target path is built from the folder, the page and the present time, so the name is
    // settled before printing starts.
    reportPagePrinter(page, reportmaterial::printedPdfPath(folder, page, QDateTime::currentDateTime()));
    return true;
}

// Tells four outcomes apart. A printed target ending in .pdf, in upper or lower case, is a file
// whose path is shown for 5000 ms; another printed target is taken as a printer name. Not printed
// with an empty error means cancelled, which is logged without an alert, and not printed with an
// error text is a failure.
void ContrastAnalysis::reportPrintDone(bool printed, const QString& target, const QString& error) {
    if (printed && target.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        LOG(INFO) << "report printed to PDF: " << target.toStdString();
        emit getLabelDelegate()->labelAlert(userMessageText("报告已保存为PDF：") + target, 5000);
    } else if (printed) {
        LOG(INFO) << "report sent to the printer " << target.toStdString();
        alertUser("报告已发送到打印机。");
    } else if (error.isEmpty()) {
        LOG(INFO) << "report printing cancelled";
    } else {
        LOG(ERROR) << "report printing failed: " << error.toStdString();
        alertUser("报告打印失败。");
    }
}

// Builds the page path from the language and the edition. For en-US without the education edition,
// the analysis page ends in Anai_Report_US.html and the comparison page in ContrasModel_US.html.
// An unsupported language, or missing language settings, gives an empty path.
QString ContrastAnalysis::reportPagePath(bool comparison) const {
    const QString language = getLanguagesSetting() ? getLanguagesSetting()->getLanguagesTransferMode() : QString();
    QString suffix;
    if (language == QLatin1String("zh-CN")) suffix = QStringLiteral("CN");
    else if (language == QLatin1String("zh-HK")) suffix = QStringLiteral("HK");
    else if (language == QLatin1String("en-US")) suffix = QStringLiteral("US");
    else return QString();
    // Comes after the language test, so the education edition has one page for the three
    // languages, and a language outside them still yields no page.
    if (educationEdition) suffix = QStringLiteral("EDU");
    const QString folder = comparison ? QStringLiteral("/../meshdesk/res/ContrasModel_Data/ContrasModel_")
                                      : QStringLiteral("/../meshdesk/res/Analysis_Data/Anai_Report_");
    return QCoreApplication::applicationDirPath() + folder + suffix + QStringLiteral(".html");
}

void ContrastAnalysis::changeTableTitle2Json(QString title, QString titleColor) {
    // size() counts UTF-16 units. A longer title leaves the files as they are.
    if (title.size() > reportmaterial::kMaxTitleLength) return;
    if (!reportmaterial::writeTitleFiles(reportFolderBase(), title, titleColor)) alertUser("报告数据无法写入。");
}

// Gives two entries, the title and then its colour, read from the analysis report's title file.
QStringList ContrastAnalysis::readTableTitlefromJson() {
    const reportmaterial::ReportTitle t =
        reportmaterial::readTitleFile(reportmaterial::titleFilePath(reportFolderBase(), Report::Analysis));
    return {t.title, t.colour};
}

void ContrastAnalysis::copyImgFile2LocalForAna(QString path) {
    // An empty path changes nothing and raises no alert.
    if (path.isEmpty()) return;
    if (!reportmaterial::installReportLogos(reportFolderBase(), path)) alertUser("所选图片无法读取。");
}

// An empty note returns true without touching the side file, so the note stored there stays.
// Otherwise true means that setValue accepted the note.
bool ContrastAnalysis::saveDoctorsNote2Json(QString note) {
    if (note.isEmpty()) return true;
    jsonHubs* hub = jsonHubs::getInstance();
    if (!hub) return false;
    const QString path = hub->getJsonPath();
    LOG(INFO) << "jsonpath " << path.toStdString();
    // The limit is in UTF-8 bytes, not characters: a common Chinese character takes three bytes,
    // so such a note reaches the limit at about a third as many characters as plain English text.
    if (!doctorNoteFits(note)) {
        // The side file keeps the note it had.
        LOG(ERROR) << "doctor note not saved: " << note.toUtf8().size() << " bytes, above the limit of "
                   << kDoctorNoteMaxBytes;
        alertUser("医生备注超过64KB，未保存。");
        return false;
    }
    // The empty path is tested first, so setValue is not called without a file.
    if (path.isEmpty() || !JsonDocumentCls::instance().setValue(path, QStringLiteral("DoctorNote"), note)) {
        alertUser("医生备注无法保存。");
        return false;
    }
    return true;
}

QString ContrastAnalysis::readDoctorsNote2Json() {
    // Cleared before the early returns, so a notice from a previously read note cannot stay beside
    // another scan's note.
    doctorNoteCutNotice_.clear();
    jsonHubs* hub = jsonHubs::getInstance();
    if (!hub) return QString();
    const QString path = hub->getJsonPath();
    LOG(INFO) << "jsonpath " << path.toStdString();
    if (path.isEmpty()) return QString();
    const QVariant note = JsonDocumentCls::instance().getVariant(path, QStringLiteral("DoctorNote"));
    // A stored value of another type, such as a number, reads as no note and is not converted.
    if (note.type() != QVariant::String) return QString();
    BoundedDoctorNote bounded = boundDoctorNote(note.toString());
    // The cut applies to the returned text alone; this method does not write the side file. The
    // notice is kept in a member for the panel to fetch.
    if (bounded.cut) {
        LOG(ERROR) << "doctor note of " << bounded.storedBytes << " bytes in the side file: shown cut to "
                   << kDoctorNoteMaxBytes << " bytes";
        doctorNoteCutNotice_ = userMessageText("医生备注超过64KB，只显示前64KB，不可修改。");
    }
    // A member of a local object is not moved implicitly on return, so without std::move the text
    // would be copied.
    return std::move(bounded.text);
}

void ContrastAnalysis::saveNote2JsonAndUpdate(QString) {}

QStringList ContrastAnalysis::readModelMarkingfromJson(QString index) {
    // toInt gives 0 for text that is not a number, so without `ok` an input such as "abc" would
    // pick the model at index 0.
    bool ok = false;
    const int position = index.toInt(&ok, 10);
    jsonHubs* hub = jsonHubs::getInstance();
    if (!ok || !hub) return {};
    const QString model = hub->getKIQpathbyIndex(position);
    if (model.isEmpty()) return {};
    return reportmaterial::freeTextLabels(reportmaterial::sideFileOfModelFile(model));
}

// The signal goes out in each case, with an empty text when there is no hub, the query fails or no
// row matches, so a listener can replace the suggestion of the scan before. With several rows the
// first one counts.
void ContrastAnalysis::getSuggestInfofromDB() {
    jsonHubs* hub = jsonHubs::getInstance();
    QString suggestion;
    if (hub) {
        QVector<ScanRecordTable> rows;
        if (ScanRecordTableOps::instance().queryByCustomerAndId(rows, hub->getPhoneNum(), hub->getModelId()) &&
            !rows.isEmpty())
            suggestion = rows.first().value(QStringLiteral("suggestion"));
    }
    emit getSuggestsignal(suggestion);
}

void ContrastAnalysis::setSuggestInfotoDB(QString info) {
    jsonHubs* hub = jsonHubs::getInstance();
    if (!hub || !ScanRecordTableOps::instance().updateSuggestion(hub->getPhoneNum(), hub->getModelId(), info))
        alertUser("建议无法保存。");
}

// ---------------------------------------------------------------- report pictures

namespace {

// Looks the renderers up at the moment of the call, which for the picture tasks is when the task
// runs and not when it is posted.
ReportPictureRenderers pictureRenderers() { return {getMeshRender(), getMarkRender()}; }

// The earlier and the later scan of the scene's pair (render thread or GUI thread).
bool pairInOrder(MeshOperationCls*& earlier, MeshOperationCls*& later) {
    // On false the two output pointers are left untouched, so callers initialise them to null.
    renderHubs* scene = getRenderHubs();
    jsonHubs* hub = jsonHubs::getInstance();
    if (!scene || !hub) return false;
    MeshOperationCls* current = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!current || !second) return false;
    const bool currentEarlier = hub->isJSMEarlierThanDiffMesh();
    earlier = currentEarlier ? current : second;
    later = currentEarlier ? second : current;
    return true;
}

}  // namespace

// The folder is captured by value because the task runs after this method has returned. The
// current scan is looked up inside the task, so it is the one open at that time.
void ContrastAnalysis::getFaceDataCaptures() {
    const QString folder = reportmaterial::reportFolder(reportFolderBase(), Report::Analysis) + "/img/capture/";
    getRenderHubs()->addTask([folder] {
        const int written = getAnalysisCaptures(pictureRenderers(), getRenderHubs()->currentModel(), folder);
        LOG(INFO) << "analysis report pictures written: " << written;
    });
}

// Takes the pair when posting, so a scan may close before its picture's turn; diffModelCapture
// checks for that again.
void ContrastAnalysis::getContrastCaptures() {
    const QString folder = reportmaterial::reportFolder(reportFolderBase(), Report::Comparison) + "/img/capture/";
    MeshOperationCls *earlier = nullptr, *later = nullptr;
    if (!pairInOrder(earlier, later)) {
        LOG(ERROR) << "comparison report pictures: two scans are needed; none written";
        return;
    }
    // The folder is made before the first task is posted; if that fails, no picture is attempted.
    if (!reportpictures::makePictureFolder(folder)) return;
    for (const reportpictures::ComparisonPicture& p : reportpictures::kComparisonPictures) {
        // The file prefix follows the scans' age, not their role: when the second scan is the
        // earlier one, it gets the "before-" pictures.
        diffModelCapture(earlier, p.kind, p.viewCode, folder + "before-" + QLatin1String(p.name));
        diffModelCapture(later, p.kind, p.viewCode, folder + "after-" + QLatin1String(p.name));
    }
}

void ContrastAnalysis::diffModelCapture(MeshOperationCls* model, int kind, int viewCode, const QString& path) {
    // The raw pointer does not keep the scan alive. The task compares it with the scene's two
    // scans before using what it points to.
    getRenderHubs()->addTask([model, kind, viewCode, path] {
        renderHubs* scene = getRenderHubs();
        // The model may have been closed since the post: only a scan of the scene is drawn.
        if (!model || (model != scene->currentModel() && model != scene->secondModel())) {
            LOG(ERROR) << "comparison report picture " << path.toStdString() << ": the scan was closed; not written";
            return;
        }
        renderComparisonPicture(pictureRenderers(), model, kind, viewCode, path);
    });
}

void ContrastAnalysis::getComparedModeCaptureonSixView() {
    const QString folder = reportmaterial::reportFolder(reportFolderBase(), Report::Comparison) + "/img/SixViews/";
    if (!reportpictures::makePictureFolder(folder)) return;
    // Here the pair is resolved inside the task, so a scan closed since the call is noticed by
    // pairInOrder and needs no further check.
    getRenderHubs()->addTask([folder] {
        MeshOperationCls *earlier = nullptr, *later = nullptr;
        if (!pairInOrder(earlier, later)) {
            LOG(ERROR) << "six-view pictures: two scans are needed; none written";
            return;
        }
        const int written = saveSixViewCaptures(pictureRenderers(), earlier, folder + "before_") +
                            saveSixViewCaptures(pictureRenderers(), later, folder + "after_");
        LOG(INFO) << "six-view pictures written: " << written;
    });
}
