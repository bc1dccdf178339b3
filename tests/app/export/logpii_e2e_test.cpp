// The log of a consultation names no client: a client with a known name and phone number
// (the phone is the client's id and the name of the client's folder), the scan opened, a
// picture of the view (key P, a file named after the client), the OBJ export and the print
// file (named after the client); then the program's output and its log file hold neither
// the name nor the phone, and the folders made for those files are the user's only. Writes build/test-artifacts/log-pii.txt: "name_lines=<n>",
// "phone_lines=<n>". Screenshot: log-pii-opened.png.
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

using namespace programdriver;

using ClientLog = SeededPairTest;

namespace {

const QString kClientPhone = QStringLiteral("13812345678");
const QString kClientName = QString::fromUtf8("林晓梅");

// Lines of `text` that hold `word`.
int linesWith(const QString& text, const QString& word) {
    int n = 0;
    for (const QString& line : text.split('\n'))
        if (line.contains(word)) ++n;
    return n;
}

// Files under `folder` whose name holds `word`.
int filesNamedWith(const QString& folder, const QString& word) {
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (it.next().contains(word)) ++n;
    return n;
}

}  // namespace

TEST_F(ClientLog, NeitherTheClientsNameNorPhoneIsLoggedAndTheirFoldersAreOwnerOnly) {
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString home = usePrivateHome("Desktop");
    scanpair::Options options;
    options.customer = kClientPhone;
    options.name = kClientName;
    ASSERT_NO_FATAL_FAILURE(seed(options));
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("log-pii-opened.png")) << program.tail().toStdString();

    // Key P: a picture of the view, named after the client.
    int from = program.mark();
    ASSERT_TRUE(keyUntil(screen, program, window, "p", "capture written: ", 20000, 3, &from)) << program.tail().toStdString();
    const QString capture = program.restAfter("capture written: ", from);
    EXPECT_TRUE(capture.contains("<client>")) << capture.toStdString();

    // The export panel: the OBJ and the print file.
    const QString basic = QString::fromUtf8("基础工具");
    const int category = toolCategories(program).indexOf(basic);
    ASSERT_GE(category, 0);
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "0-2", toolframe::categoryButton(category), basic));
    for (int button : {0, 3}) {
        ASSERT_TRUE(clickUntil(screen, program, toolframe::stackedButton(button), "export written: ", 60000, 3, &from))
            << program.tail().toStdString();
    }
    // The name was in play: the files the program wrote carry it.
    EXPECT_GT(filesNamedWith(home, kClientName), 0) << "no file of the run is named after the client";
    EXPECT_EQ(notOwnerOnly({home + "/Pictures", home + "/Pictures/orvex", home + "/Desktop/ORVEXFiles",
                            home + "/Desktop/3dPrinter"}),
              QStringList());

    ASSERT_TRUE(program.running());
    const QString output = program.output();
    program.stop();
    QString logged = output;
    QFile log(program.installation().dir() + "/bin/logs/myeasylog.log");
    if (log.open(QIODevice::ReadOnly)) logged += QString::fromUtf8(log.readAll());
    ASSERT_GT(linesWith(logged, "Open Model Success!"), 0) << "the log of the run is missing";

    const int nameLines = linesWith(logged, kClientName), phoneLines = linesWith(logged, kClientPhone);
    testsupport::updateReport(testsupport::artifactsDir() + "/log-pii.txt",
                              QString("name_lines=%1\nphone_lines=%2\n").arg(nameLines).arg(phoneLines));
    for (const QString& line : logged.split('\n'))
        if (line.contains(kClientName) || line.contains(kClientPhone)) ADD_FAILURE() << "logged: " << line.toStdString();
    EXPECT_EQ(nameLines, 0);
    EXPECT_EQ(phoneLines, 0);
}
