#pragma once
// An installed report page loaded headless in a web engine page (the test executable links
// the web engine and defines ORVEX_HAVE_WEBENGINE): what it shows, read through its script.
#ifdef ORVEX_HAVE_WEBENGINE
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "support/testsupport.h"

namespace reportpagetext {

// As root the web engine runs only without its sandbox; no GPU under Xvfb.
inline void prepareWebEngine() {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

// Runs `script` in the page and returns its value (invalid after 10 s).
inline QVariant evaluate(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    testsupport::pumpEventsUntil([&] { return done; }, 10000);
    return result;
}

// Loads the page at `path` (local files readable) and waits until its script has built it
// ("data-ready"). False when it did not load or build in time; `loadedOk` gets the load's
// own result.
inline bool loadPage(QWebEnginePage& page, const QString& path, bool* loadedOk = nullptr) {
    page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    bool loaded = false, ok = false;
    QObject guard;  // ends the connection with this call
    QObject::connect(&page, &QWebEnginePage::loadFinished, &guard, [&](bool b) {
        loaded = true;
        ok = b;
    });
    page.load(QUrl::fromLocalFile(path));
    if (!testsupport::pumpEventsUntil([&] { return loaded; }, 60000)) return false;
    if (loadedOk) *loadedOk = ok;
    return testsupport::pumpEventsUntil(
        [&] { return evaluate(page, "document.body.getAttribute('data-ready')").toString() == "1"; }, 20000);
}

}  // namespace reportpagetext
#endif
